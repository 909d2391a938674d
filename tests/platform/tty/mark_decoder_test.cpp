/*
 * Checks the decoding of PARMRK input, where FF FF is a data FF, FF 00 x is a byte x that came
 * with an error, and FF 00 00 is a break. Decoding happens in place, and the start of a mark cut
 * off by the end of a read is held back. The caller leaves Held() bytes of room in front of the
 * next read, which Decode accounts for itself. The tests feed marks whole and cut, then switch off
 * or reset the decoder while it holds a piece.
 */
#include "platform/tty/detail/mark_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::detail {
namespace {

using Bytes = std::vector<BYTE>;

// Feeds `raw` in reads of the given sizes (the rest in one last read), the
// way the tty backend does: held bytes go back in front of the next read.
Bytes Feed(MarkDecoder& d, const Bytes& raw, const std::vector<std::size_t>& sizes) {
  Bytes out;
  std::size_t at = 0;
  auto read = [&](std::size_t n) {
    Bytes buf(d.Held() + n);
    std::copy(raw.begin() + at, raw.begin() + at + n, buf.begin() + d.Held());
    at += n;
    // n counts the new bytes alone, yet the result can be larger: with FF held, a new 41 gives two
    // bytes, FF 41.
    std::size_t got = d.Decode(buf.data(), n);
    EXPECT_LE(got, buf.size());
    out.insert(out.end(), buf.begin(), buf.begin() + got);
  };
  for (std::size_t n : sizes) read(std::min(n, raw.size() - at));
  // When the sizes already cover the input this read is empty, so Decode must also cope with a
  // length of 0.
  read(raw.size() - at);
  return out;
}

std::string Hex(const Bytes& b) {
  std::string s;
  for (BYTE c : b) s += "0123456789ABCDEF"[c >> 4], s += "0123456789ABCDEF"[c & 15], s += ' ';
  return s;
}

TEST(MarkDecoder, MarksTable) {
  struct Case {
    const char* name;
    Bytes raw;
    Bytes want;
  } cases[] = {
      {"plain bytes", {0x41, 0x00, 0x42}, {0x41, 0x00, 0x42}},
      {"doubled FF", {0x41, 0xFF, 0xFF, 0x42}, {0x41, 0xFF, 0x42}},
      {"byte with an error", {0x41, 0xFF, 0x00, 0x37, 0x42}, {0x41, 0x37, 0x42}},
      {"FF with an error", {0xFF, 0x00, 0xFF}, {0xFF}},
      {"break", {0xFF, 0x00, 0x00, 0x42}, {0x00, 0x42}},
      {"as a pty reads 41 FF 00 FF FF 42",
       {0x41, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x42},
       {0x41, 0xFF, 0x00, 0xFF, 0xFF, 0x42}},
      {"marks back to back",
       {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF},
       {0xFF, 0x00, 0xFF, 0xFF}},
      {"FF before a plain byte stands for itself", {0xFF, 0x41, 0x42}, {0xFF, 0x41, 0x42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkDecoder whole;
    whole.SetActive(true);
    EXPECT_EQ(Hex(Feed(whole, c.raw, {})), Hex(c.want));
    EXPECT_EQ(whole.Held(), 0u);
    // Every cut into two reads, and byte-by-byte reads, give the same bytes.
    for (std::size_t cut = 0; cut <= c.raw.size(); ++cut) {
      MarkDecoder split;
      split.SetActive(true);
      EXPECT_EQ(Hex(Feed(split, c.raw, {cut})), Hex(c.want)) << "cut at " << cut;
    }
    MarkDecoder bytewise;
    bytewise.SetActive(true);
    EXPECT_EQ(Hex(Feed(bytewise, c.raw, std::vector<std::size_t>(c.raw.size(), 1))), Hex(c.want));
  }
}

TEST(MarkDecoder, CutMarkIsHeldUntilItsRestComes) {
  struct Case {
    Bytes first;
    std::size_t held;
    Bytes second;
    Bytes want;
  } cases[] = {
      {{0x41, 0xFF}, 1, {0xFF, 0x42}, {0x41, 0xFF, 0x42}},
      {{0x41, 0xFF, 0x00}, 2, {0x37}, {0x41, 0x37}},
      {{0xFF}, 1, {0x00, 0x00}, {0x00}},
      {{0xFF, 0x00}, 2, {0xFF, 0x41}, {0xFF, 0x41}},
  };
  for (const Case& c : cases) {
    MarkDecoder d;
    d.SetActive(true);
    Bytes buf = c.first;
    std::size_t got = d.Decode(buf.data(), buf.size());
    EXPECT_EQ(got, c.first.size() - c.held);
    EXPECT_EQ(d.Held(), c.held);
    Bytes out(buf.begin(), buf.begin() + got);
    // EE occurs in none of the wanted results, so it would show up if Decode took the room in
    // front for input.
    Bytes next(d.Held(), 0xEE);
    next.insert(next.end(), c.second.begin(), c.second.end());
    got = d.Decode(next.data(), c.second.size());
    out.insert(out.end(), next.begin(), next.begin() + got);
    EXPECT_EQ(Hex(out), Hex(c.want));
    EXPECT_EQ(d.Held(), 0u);
  }
}

TEST(MarkDecoder, InactivePassesBytesAndReleasesAHeldPiece) {
  MarkDecoder d;
  Bytes raw = {0xFF, 0xFF, 0xFF, 0x00, 0x41};
  EXPECT_EQ(Hex(Feed(d, raw, {})), Hex(raw));
  d.SetActive(true);
  Bytes cut = {0x41, 0xFF, 0x00};
  EXPECT_EQ(d.Decode(cut.data(), cut.size()), 1u);
  // Switching off must not lose the held FF 00: the next read of one byte returns three, with the
  // held ones written over the EE filler.
  d.SetActive(false);
  Bytes next = {0xEE, 0xEE, 0x42};
  ASSERT_EQ(d.Decode(next.data(), 1), 3u);
  EXPECT_EQ(Hex(next), Hex({0xFF, 0x00, 0x42}));
}

TEST(MarkDecoder, ResetDropsAHeldPiece) {
  MarkDecoder d;
  d.SetActive(true);
  Bytes cut = {0x41, 0xFF};
  EXPECT_EQ(d.Decode(cut.data(), cut.size()), 1u);
  d.Reset();
  EXPECT_EQ(d.Held(), 0u);
  // Had the old FF survived the reset, it would pair with the first one here and the result would
  // be FF FF 42.
  Bytes next = {0xFF, 0xFF, 0x42};
  EXPECT_EQ(Hex(Feed(d, next, {})), Hex({0xFF, 0x42}));
}

}  // namespace
}  // namespace platform::detail
