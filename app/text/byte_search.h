// Finding a case-folded text in stored bytes without rendering them: in the
// hex rendering "xx xx ... " (each byte three units, digits folded to lower
// case) and in a rendering of one unit a byte through a fold table. Matches
// are what a left-to-right search of the rendering finds, not overlapping,
// given as positions in the rendering.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace text {

class HexPattern {
 public:
  // `folded` is the text sought, already case-folded.
  explicit HexPattern(std::u16string_view folded);
  // Appends to `out` where the text occurs in the rendering of `data`.
  void Find(const std::uint8_t* data, std::size_t size, std::vector<std::ptrdiff_t>& out) const;
  // No placement of the text fits a hex rendering.
  bool Never() const { return alignments_.empty(); }

 private:
  // The text placed so that its first unit is at `phase` of a byte's three:
  // the bytes it covers, each with the bits it fixes.
  struct Alignment {
    int phase;
    std::vector<std::uint8_t> mask, value;
    std::size_t anchor;  // a byte fixed whole, or mask.size() if none
  };
  void FindAt(const Alignment& a, const std::uint8_t* data, std::size_t size,
              std::vector<std::ptrdiff_t>& out) const;

  std::size_t units_;
  std::vector<Alignment> alignments_;
  mutable std::vector<std::ptrdiff_t> scratch_[2];
};

// The unit each byte renders to, case-folded.
using FoldTable = std::array<char16_t, 256>;

class BytePattern {
 public:
  BytePattern(std::u16string_view folded, const FoldTable& fold);
  // Appends to `out` where the text occurs in the folded rendering of `data`.
  void Find(const std::uint8_t* data, std::size_t size, std::vector<std::ptrdiff_t>& out) const;
  bool Never() const { return never_; }

 private:
  bool MatchesAt(const std::uint8_t* at) const;
  // The next place at or after `from` where the anchor's byte class occurs, or `end`.
  const std::uint8_t* NextAnchor(const std::uint8_t* from, const std::uint8_t* end) const;

  // Per unit of the text, which bytes render to it.
  std::vector<std::array<bool, 256>> classes_;
  bool never_ = false;
  std::size_t anchor_ = 0;
  std::vector<std::uint8_t> anchor_bytes_;
};

// No byte of `data` has its high bit set.
bool IsAscii(const std::uint8_t* data, std::size_t size);

}  // namespace text
