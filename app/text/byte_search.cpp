/*
 * Searches raw bytes for a text as it would appear in their rendering, without building that
 * rendering. Each constructor turns the text into a per-byte test and picks an anchor, a position
 * that few byte values satisfy; Find then jumps from anchor to anchor and checks the whole pattern
 * only there. In hex one byte spans three units, so a text may start at several phases, and their
 * hits are merged before overlaps are dropped. One unit per byte needs no phases, so there
 * overlaps are skipped during the scan. Results are appended to the caller's vector, which is not
 * cleared.
 */
#include "app/text/byte_search.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace text {
namespace {

// Takes folded digits only: an upper-case letter gives -1, like any other non-digit.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Keeps the matches a left-to-right search would: each starts past the last one's end.
void AppendGreedy(const std::vector<std::ptrdiff_t>& at, std::size_t units,
                  std::vector<std::ptrdiff_t>& out) {
  // `at` must ascend. Seeking "11 11" (5 units) in bytes 11 11 11 gives 0 and 3; 0 is kept,
  // free_from becomes 5, and 3 is dropped.
  std::ptrdiff_t free_from = 0;
  for (const std::ptrdiff_t p : at) {
    if (p < free_from) continue;
    out.push_back(p);
    free_from = p + std::ptrdiff_t(units);
  }
}

}  // namespace

// Tries the text at each phase and keeps those where digits and spaces fall in their places. "a b"
// fits phase 1 only: its units land at 1, 2 and 3, giving masks 0F F0 and values 0A B0. An empty
// text keeps no alignment, so Never() is true for it.
HexPattern::HexPattern(std::u16string_view folded) : units_(folded.size()) {
  if (folded.empty()) return;
  for (int phase = 0; phase < 3; ++phase) {
    Alignment a{phase, {}, {}, 0};
    const std::size_t bytes = (phase + folded.size() - 1) / 3 + 1;
    a.mask.assign(bytes, 0);
    a.value.assign(bytes, 0);
    bool fits = true;
    for (std::size_t i = 0; i < folded.size() && fits; ++i) {
      const std::size_t at = phase + i;
      const std::size_t byte = at / 3;
      // The third unit of a byte is its space, which fixes no bits. A byte covered by its space
      // alone keeps mask 0 and matches any value, but must still be present.
      if (at % 3 == 2) {
        fits = folded[i] == u' ';
        continue;
      }
      const int v = HexValue(folded[i]);
      fits = v >= 0;
      const int shift = at % 3 == 0 ? 4 : 0;
      a.mask[byte] |= std::uint8_t(0x0F << shift);
      a.value[byte] |= std::uint8_t(std::max(v, 0) << shift);
    }
    if (!fits) continue;
    a.anchor = std::find(a.mask.begin(), a.mask.end(), 0xFF) - a.mask.begin();
    alignments_.push_back(std::move(a));
  }
}

// Appends the hits of one alignment in ascending order, overlaps included. Byte place k becomes
// rendering position k * 3 + phase: "a b" at phase 1 in bytes 1A B2 matches at k = 0, so position
// 1.
void HexPattern::FindAt(const Alignment& a, const std::uint8_t* data, std::size_t size,
                        std::vector<std::ptrdiff_t>& out) const {
  const std::size_t span = a.mask.size();
  if (size < span) return;
  const std::size_t last = size - span;
  auto fits = [&](std::size_t k) {
    for (std::size_t i = 0; i < span; ++i) {
      if ((data[k + i] & a.mask[i]) != a.value[i]) return false;
    }
    return true;
  };
  // Two bytes fixed whole side by side: sought together, sixteen places at a
  // time, they rarely stop the scan where memchr would stop every 256 bytes.
  std::size_t pair = a.anchor;
  while (pair + 1 < span && !(a.mask[pair] == 0xFF && a.mask[pair + 1] == 0xFF)) ++pair;
  if (pair + 1 < span) {
    const std::uint8_t first = a.value[pair], second = a.value[pair + 1];
    const std::uint8_t* at = data + pair;
    // The pair's first byte lies before `end`, its second before the data's end.
    const std::uint8_t* const end = data + last + pair + 1;
    auto found = [&](const std::uint8_t* q) {
      const std::size_t k = std::size_t(q - data) - pair;
      if (fits(k)) out.push_back(std::ptrdiff_t(k * 3) + a.phase);
    };
#if defined(__SSE2__)
    const __m128i firsts = _mm_set1_epi8(char(first));
    const __m128i seconds = _mm_set1_epi8(char(second));
    // Loading from at + 1 reads one byte past the sixteen places. That stays inside the data,
    // because `end` is at most its last byte.
    for (; end - at >= 16; at += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
      unsigned both = unsigned(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(here, firsts), _mm_cmpeq_epi8(next, seconds))));
      // Clears the lowest set bit each round, so hits come out in ascending order.
      for (; both != 0; both &= both - 1) found(at + __builtin_ctz(both));
    }
#endif
    // Handles the places left over, fewer than sixteen after the SSE2 loop, or all of them without
    // it.
    for (; at < end; ++at) {
      if (at[0] == first && at[1] == second) found(at);
    }
    return;
  }
  // With no byte fixed whole the text covers at most two bytes, since a byte between two others is
  // always whole. Every place is tested.
  if (a.anchor == span) {
    for (std::size_t k = 0; k <= last; ++k) {
      if (fits(k)) out.push_back(std::ptrdiff_t(k * 3) + a.phase);
    }
    return;
  }
  // A byte fixed whole is rare in most traffic: memchr skips to it.
  const std::uint8_t* from = data + a.anchor;
  const std::uint8_t* end = data + last + a.anchor + 1;
  while (from < end) {
    const auto* hit = static_cast<const std::uint8_t*>(
        std::memchr(from, a.value[a.anchor], std::size_t(end - from)));
    if (!hit) return;
    const std::size_t k = std::size_t(hit - data) - a.anchor;
    if (fits(k)) out.push_back(std::ptrdiff_t(k * 3) + a.phase);
    // Steps one byte, not a whole match, so overlapping hits survive for AppendGreedy to judge.
    from = hit + 1;
  }
}

// Overwrites scratch_ although it is const, so one object must not run two searches at once.
void HexPattern::Find(const std::uint8_t* data, std::size_t size,
                      std::vector<std::ptrdiff_t>& out) const {
  if (alignments_.empty()) return;
  std::vector<std::ptrdiff_t>& all = scratch_[0];
  all.clear();
  for (const Alignment& a : alignments_) {
    if (&a == &alignments_.front()) {
      FindAt(a, data, size, all);
      continue;
    }
    std::vector<std::ptrdiff_t>& more = scratch_[1];
    more.clear();
    FindAt(a, data, size, more);
    const std::size_t mid = all.size();
    all.insert(all.end(), more.begin(), more.end());
    // Merging needs both runs ascending. A lone digit fits phases 0 and 1: "1" in bytes 11 11
    // gives 0, 3 and 1, 4, merged to 0, 1, 3, 4.
    std::inplace_merge(all.begin(), all.begin() + std::ptrdiff_t(mid), all.end());
  }
  AppendGreedy(all, units_, out);
}

BytePattern::BytePattern(std::u16string_view folded, const FoldTable& fold) {
  classes_.resize(folded.size());
  // One more than a class can hold, so the first unit always becomes the anchor; later ones
  // replace it only with a strictly smaller class.
  std::size_t best = 257;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    std::size_t members = 0;
    for (int b = 0; b < 256; ++b) {
      classes_[i][std::size_t(b)] = fold[std::size_t(b)] == folded[i];
      members += classes_[i][std::size_t(b)];
    }
    // No byte renders to this unit, so the text cannot occur at all.
    if (members == 0) never_ = true;
    if (members < best) {
      best = members;
      anchor_ = i;
    }
  }
  if (never_ || folded.empty()) return;
  for (int b = 0; b < 256; ++b) {
    if (classes_[anchor_][std::size_t(b)]) anchor_bytes_.push_back(std::uint8_t(b));
  }
}

// Reads one byte per unit from `at`; the caller ensures that many remain.
bool BytePattern::MatchesAt(const std::uint8_t* at) const {
  for (std::size_t i = 0; i < classes_.size(); ++i) {
    if (!classes_[i][at[i]]) return false;
  }
  return true;
}

void BytePattern::Find(const std::uint8_t* data, std::size_t size,
                       std::vector<std::ptrdiff_t>& out) const {
  const std::size_t units = classes_.size();
  if (never_ || units == 0 || size < units) return;
  const std::uint8_t* const last = data + (size - units);
  // Where the anchor may lie: its offset into the text past each start.
  const std::uint8_t* const end = last + anchor_ + 1;
  const std::array<bool, 256>& anchor = classes_[anchor_];
  // Each anchor byte's next place, found by memchr once and kept until passed.
  constexpr std::size_t kSought = 3;
  const std::uint8_t* next[kSought] = {};
  const bool by_memchr = anchor_bytes_.size() <= kSought;
  const std::uint8_t* start = data;
  while (start <= last) {
    const std::uint8_t* from = start + anchor_;
    const std::uint8_t* hit = end;
    if (by_memchr) {
      for (std::size_t j = 0; j < anchor_bytes_.size(); ++j) {
        // A null entry was never sought, and one before `from` has been passed. An entry equal to
        // `end` stays, so a byte absent from the rest is not sought again.
        if (!next[j] || next[j] < from) {
          const void* found = std::memchr(from, anchor_bytes_[j], std::size_t(end - from));
          next[j] = found ? static_cast<const std::uint8_t*>(found) : end;
        }
        hit = std::min(hit, next[j]);
      }
    } else {
      hit = from;
      while (hit < end && !anchor[*hit]) ++hit;
    }
    if (hit >= end) return;
    const std::uint8_t* at = hit - anchor_;
    if (MatchesAt(at)) {
      out.push_back(at - data);
      // Resuming past the whole match is what keeps the results from overlapping.
      start = at + units;
    } else {
      start = at + 1;
    }
  }
}

// ORs all bytes together and tests the high bits once at the end, so byte order within a word does
// not matter. Empty data gives true.
bool IsAscii(const std::uint8_t* data, std::size_t size) {
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    any |= word;
  }
  for (; i < size; ++i) any |= data[i];
  return (any & 0x8080808080808080ull) == 0;
}

}  // namespace text
