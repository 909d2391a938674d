/*
 * Checks text::Decode, which turns a chunk of bytes into UTF-16 text and hands back as carry the
 * bytes of a character that the chunk left unfinished. The caller passes that carry in with the
 * next chunk, so the tests that split a stream feed each result's carry to the following call.
 * Sweeps over byte sequences check what Find relies on, tables check whole and invalid input, and
 * the last tests cover long input and several threads at once.
 */
#include "app/text/decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using text::Decode;
using text::Encoding;

// The length is passed along with the pointer, so a nul in the view is decoded as data and does
// not end it.
text::Decoded DecodeString(std::string_view carry, std::string_view bytes, Encoding e) {
  return Decode(carry, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), e);
}

// Find rules out ASCII text in a decoded line by its bytes: that holds only
// while an ASCII character comes from its own byte and from nothing else.
TEST(DecodeTest, AsciiComesOnlyFromItsOwnByte) {
  for (const Encoding e : {Encoding::kUtf8, Encoding::kGbk}) {
    for (int b = 0; b < 0x80; ++b) {
      const std::string one(1, char(b));
      EXPECT_EQ(DecodeString("", one, e).text, std::u16string(1, char16_t(b))) << b;
    }
    // Every lead byte with every second byte, and the overlong forms UTF-8 forbids.
    for (const std::string& lead : {std::string(), std::string("\xe0"), std::string("\xf0\x80")}) {
      // Without a lead, first runs over all bytes with the high bit set. Behind a lead it keeps to
      // the continuation bytes 0x80 to 0xBF.
      for (int first = 0x80; first < (lead.empty() ? 0x100 : 0xC0); ++first) {
        for (int next = 0; next < 0x100; ++next) {
          const std::string bytes = lead + char(first) + char(next);
          // The carry is not looked at, since a sequence left unfinished yields no unit that could
          // be ASCII.
          const std::u16string text = DecodeString("", bytes, e).text;
          // Anything ASCII in it is the last byte, decoded on its own.
          for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] >= 0x80) continue;
            EXPECT_EQ(i + 1, text.size()) << lead.size() << " " << first << " " << next;
            // An overlong form would fail here: C1 81 carries the bits of 0x41, and decoding it as
            // "A" would give a unit that differs from the last byte, 0x81.
            EXPECT_EQ(text[i], char16_t(next)) << lead.size() << " " << first << " " << next;
          }
        }
      }
    }
  }
}

// Find rules out a character in a UTF-8 line by looking for its encoding:
// that holds only while a character decodes from its own shortest form alone.
TEST(DecodeTest, Utf8DecodesOnlyFromShortestForms) {
  // The two-byte sequences also hold pairs that are not one character, such as a stray
  // continuation byte before ASCII. They are dropped below if they decode to a replacement or
  // leave a carry.
  std::vector<std::string> sequences;
  for (int a = 0x80; a < 0x100; ++a) {
    for (int b = 0; b < 0x100; ++b) sequences.push_back({char(a), char(b)});
  }
  for (int a = 0xE0; a < 0xF0; ++a) {
    for (int b = 0x80; b < 0xC0; ++b) {
      for (int c = 0x80; c < 0xC0; ++c) sequences.push_back({char(a), char(b), char(c)});
    }
  }
  for (int a = 0xF0; a < 0xF8; ++a) {
    for (int b = 0x80; b < 0xC0; ++b) {
      // Three samples of the third byte and a fixed fourth keep this to 8 * 64 * 3 = 1536
      // sequences, where all combinations would be over two million.
      for (const int c : {0x80, 0x9F, 0xBF})
        sequences.push_back({char(a), char(b), char(c), '\x80'});
    }
  }
  // UTF-8 allows 1920 of the two-byte sequences, 61440 of the three-byte ones and 768 of the
  // four-byte ones here. The bound of 60000 at the end is therefore out of reach unless nearly all
  // three-byte forms decode.
  int valid = 0;
  for (const std::string& bytes : sequences) {
    const text::Decoded decoded = DecodeString("", bytes, Encoding::kUtf8);
    // This also skips EF BF BD, the proper encoding of U+FFFD itself, because its text cannot be
    // told from a replacement.
    if (!decoded.carry.empty() || decoded.text.find(u'\uFFFD') != std::u16string::npos) continue;
    ++valid;
    // Encoding writes the shortest form, so a longer form that had decoded would come back as
    // other bytes: C1 81 read as "A" would return as 41.
    const text::EncodeResult back = text::Encode(decoded.text, Encoding::kUtf8);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(std::string(back.bytes.begin(), back.bytes.end()), bytes);
  }
  // The valid ones are there: the forms that must not decode did not hide them.
  EXPECT_GT(valid, 60000);
}

struct WholeCase {
  const char* name;
  // A std::string with an explicit length can hold a nul, which the seed case needs.
  std::string bytes;
  Encoding encoding;
  std::u16string text;
};

TEST(DecodeTest, WholeChunks) {
  // Some literals are written in two parts because a hex escape takes in every hex digit that
  // follows: "\xBF" joined to "A" would be read as the single escape \xBFA.
  const std::vector<WholeCase> cases = {
      {"empty", "", Encoding::kUtf8, u""},
      {"seed is latin-1", "A\xE9\xFF\x80", Encoding::kSeed, u"A\u00E9\u00FF\u0080"},
      {"seed keeps a nul", std::string("a\0b", 3), Encoding::kSeed, std::u16string(u"a\0b", 3)},
      {"utf-8", "hello \xE4\xBD\xA0\xE5\xA5\xBD", Encoding::kUtf8, u"hello 你好"},
      {"utf-8 emoji", "\xF0\x9F\x98\x80!", Encoding::kUtf8, u"😀!"},
      {"utf-8 byte order mark kept",
       "\xEF\xBB\xBF"
       "A",
       Encoding::kUtf8, u"\uFEFFA"},
      {"gbk", "hi \xC4\xE3\xBA\xC3", Encoding::kGbk, u"hi 你好"},
      {"gbk euro", "\x80", Encoding::kGbk, u"€"},
  };
  for (const WholeCase& c : cases) {
    const text::Decoded d = DecodeString("", c.bytes, c.encoding);
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_EQ(d.carry, "") << c.name;
  }
}

// Replacements are counted per byte, not per broken sequence: ED A0 80 gives three. A byte that
// cannot continue a character is not swallowed with the lead before it, so GBK 81 7F gives U+FFFD
// and then U+007F.
TEST(DecodeTest, InvalidBytesBecomeOneReplacementEachAndDecodingResumes) {
  const std::vector<WholeCase> cases = {
      {"utf-8 stray ff",
       "A\xFF"
       "B",
       Encoding::kUtf8, u"A\uFFFDB"},
      {"utf-8 lead before ascii",
       "\xE4"
       "A",
       Encoding::kUtf8, u"\uFFFDA"},
      {"utf-8 lone continuations",
       "\x80\xBF"
       "A",
       Encoding::kUtf8, u"\uFFFD\uFFFDA"},
      {"utf-8 overlong nul", "\xC0\x80", Encoding::kUtf8, u"\uFFFD\uFFFD"},
      {"utf-8 encoded surrogate",
       "\xED\xA0\x80"
       "z",
       Encoding::kUtf8, u"\uFFFD\uFFFD\uFFFDz"},
      {"utf-8 above the last code point", "\xF4\x90\x80\x80", Encoding::kUtf8,
       u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      // A cut-off character followed by a whole one: the whole one survives.
      {"utf-8 resync", "\xE4\xBD\xE4\xBD\xA0", Encoding::kUtf8, u"\uFFFD\uFFFD你"},
      {"gbk stray ff",
       "\xFF"
       "A",
       Encoding::kGbk, u"\uFFFDA"},
      {"gbk lead before space", "\x81 ", Encoding::kGbk, u"\uFFFD "},
      {"gbk lead before del then cjk", "\x81\x7F\xC4\xE3", Encoding::kGbk, u"\uFFFD\u007F你"},
  };
  for (const WholeCase& c : cases) {
    const text::Decoded d = DecodeString("", c.bytes, c.encoding);
    EXPECT_EQ(d.text, c.text) << c.name;
    // Bytes that no later byte could complete must be replaced at once and not held back as carry.
    EXPECT_EQ(d.carry, "") << c.name;
  }
}

// A stream as its characters, each with its bytes.
struct Piece {
  std::string bytes;
  std::u16string text;
};
struct StreamCase {
  const char* name;
  Encoding encoding;
  std::vector<Piece> pieces;
};

// The streams are built once and shared by reference. They mix characters of one to four bytes in
// UTF-8 and of one and two in GBK, where 0x80 is a whole character although its high bit is set.
const std::vector<StreamCase>& Streams() {
  static const std::vector<StreamCase> streams = {
      {"utf-8",
       Encoding::kUtf8,
       {{"A", u"A"},
        {"\xC3\xA9", u"é"},
        {"\xE4\xBD\xA0", u"你"},
        {"\xF0\x9F\x98\x80", u"😀"},
        {"\xE5\xA5\xBD", u"好"},
        {"\n", u"\n"}}},
      {"gbk",
       Encoding::kGbk,
       {{"A", u"A"}, {"\xC4\xE3", u"你"}, {"\x80", u"€"}, {"\xBA\xC3", u"好"}, {"\n", u"\n"}}},
  };
  return streams;
}

TEST(DecodeTest, CharacterCutAtEveryByteComesOutWholeInTheSecondChunk) {
  for (const StreamCase& s : Streams()) {
    std::string all;
    for (const Piece& p : s.pieces) all += p.bytes;
    // Both ends are included, so cut 0 makes the first chunk empty and the last cut makes the
    // second one empty.
    for (std::size_t cut = 0; cut <= all.size(); ++cut) {
      // What the first chunk may show: the characters that end by the cut.
      std::u16string before, after;
      std::string lead;
      std::size_t start = 0;
      for (const Piece& p : s.pieces) {
        const std::size_t end = start + p.bytes.size();
        // With the UTF-8 stream cut at 5, "A" and "é" end at 1 and 3 and belong to before, while
        // "你" covers 3 to 6 and goes to after, leaving E4 BD as lead.
        if (end <= cut) {
          before += p.text;
        } else {
          after += p.text;
          // At most one character straddles the cut, so lead is set once at most and stays empty
          // when the cut falls between characters.
          if (start < cut) lead = p.bytes.substr(0, cut - start);
        }
        start = end;
      }
      const text::Decoded first =
          DecodeString("", std::string_view(all).substr(0, cut), s.encoding);
      const text::Decoded second =
          DecodeString(first.carry, std::string_view(all).substr(cut), s.encoding);
      const std::string where = std::string(s.name) + " cut at " + std::to_string(cut);
      EXPECT_EQ(first.text, before) << where;
      EXPECT_EQ(first.carry, lead) << where;
      EXPECT_EQ(second.text, after) << where;
      EXPECT_EQ(second.carry, "") << where;
    }
  }
}

TEST(DecodeTest, OneByteAtATime) {
  for (const StreamCase& s : Streams()) {
    std::u16string shown, expected;
    std::string carry;
    for (const Piece& p : s.pieces) {
      expected += p.text;
      for (std::size_t i = 0; i < p.bytes.size(); ++i) {
        // The carry grows with each call until the character is complete: for the emoji it is F0,
        // then F0 9F, then F0 9F 98, and the fourth byte releases the text and empties it.
        text::Decoded d = DecodeString(carry, p.bytes.substr(i, 1), s.encoding);
        // Nothing of a character shows before its last byte.
        const bool last = i + 1 == p.bytes.size();
        EXPECT_EQ(d.text, last ? p.text : u"") << s.name;
        shown += d.text;
        carry = std::move(d.carry);
      }
    }
    EXPECT_EQ(shown, expected) << s.name;
    EXPECT_EQ(carry, "") << s.name;
  }
}

// A held-back byte is treated as if it had arrived with the new chunk: E4 BD followed by "A" gives
// one replacement for each of the two bytes and then the "A".
TEST(DecodeTest, CarryThatTheNextChunkDoesNotCompleteIsReplaced) {
  const text::Decoded first = DecodeString("", "ok\xE4\xBD", Encoding::kUtf8);
  EXPECT_EQ(first.text, u"ok");
  EXPECT_EQ(first.carry, "\xE4\xBD");
  const text::Decoded second = DecodeString(first.carry, "A", Encoding::kUtf8);
  EXPECT_EQ(second.text, u"\uFFFD\uFFFDA");
  EXPECT_EQ(second.carry, "");

  const text::Decoded gbk = DecodeString("\xC4", "\xFF", Encoding::kGbk);
  EXPECT_EQ(gbk.text, u"\uFFFD\uFFFD");
  EXPECT_EQ(gbk.carry, "");
}

// With no new bytes the carry must come back unchanged, neither shown nor replaced, since a later
// chunk may still complete it.
TEST(DecodeTest, CarryAloneAndNullData) {
  const text::Decoded d = Decode("\xE4\xBD", nullptr, 0, Encoding::kUtf8);
  EXPECT_EQ(d.text, u"");
  EXPECT_EQ(d.carry, "\xE4\xBD");
  const text::Decoded seed = Decode("", nullptr, 0, Encoding::kSeed);
  EXPECT_EQ(seed.text, u"");
  EXPECT_EQ(seed.carry, "");
}

// The input is 20000 bytes and the output 12000 units. The FF after each emoji also makes decoding
// stop and resume 4000 times within one call.
TEST(DecodeTest, LongChunkComesOutWhole) {
  std::string bytes;
  std::u16string expected;
  for (int i = 0; i < 4000; ++i) {
    bytes += "\xF0\x9F\x98\x80\xFF";
    expected += u"😀\uFFFD";
  }
  const text::Decoded d = DecodeString("", bytes, Encoding::kUtf8);
  EXPECT_EQ(d.text, expected);
  EXPECT_EQ(d.carry, "");
}

TEST(DecodeTest, ThreadsDecodeAtOnce) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the vector is read after all threads have joined,
  // so no lock is needed.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 300; ++i) {
        // Adding t makes neighbouring threads use different encodings in the same round.
        const bool gbk = (i + t) % 2 == 0;
        // Each thread leaves a character half done; another's must not finish it.
        const text::Decoded a = DecodeString("", gbk ? "\xC4\xE3\xBA" : "\xE4\xBD\xA0\xE5",
                                             gbk ? Encoding::kGbk : Encoding::kUtf8);
        // The carry is BA for GBK or E5 for UTF-8, and these bytes complete it to "好".
        const text::Decoded b = DecodeString(a.carry, gbk ? "\xC3" : "\xA5\xBD",
                                             gbk ? Encoding::kGbk : Encoding::kUtf8);
        if (a.text != u"你" || b.text != u"好" || !b.carry.empty()) ++wrong[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
