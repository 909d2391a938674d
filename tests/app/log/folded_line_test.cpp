// The find's own rendering must be the rendering, case-folded, for every
// kind of line: it is what makes a match "as Copy gives it".
#include "app/log/folded_line.h"

#include <gtest/gtest.h>

#include <random>

#include "app/log/log_render.h"

namespace {

TEST(FoldedLine, EqualsTheRenderedLineFolded) {
  QByteArray every_byte;
  for (int b = 0; b < 256; ++b) every_byte.append(char(b));
  std::mt19937 random(7);
  QByteArray noise(300, 0);
  for (char& c : noise) c = char(random());
  const qint64 march5 = 1709647629042;
  // Consecutive lines in one second, across a second, a day, before 1970,
  // with separators of other kinds, in both modes and both directions.
  const TrafficLine lines[] = {
      {march5, ":", LogTag::Received, true, every_byte},
      {march5 + 5, ":", LogTag::Received, false, every_byte},
      {march5 + 957, ":", LogTag::Sent, false, noise},
      {march5 + 958, ":", LogTag::Sent, true, noise},
      {march5 + 958, ":", LogTag::Event, false, u"串口 COM12 已重新打开"_qs.toUtf8()},
      {march5 + 959, ":", LogTag::Sent, true, noise},  // the cached stamp after an event
      {march5 + 959, u"時"_qs, LogTag::Event, true, u"Ab 串口 ÄÖ"_qs.toUtf8()},
      {march5 + 86'400'000, ".", LogTag::Received, true, QByteArray()},
      {march5, "", LogTag::Received, false, "AbC"},
      {march5, u"時"_qs, LogTag::Sent, false, "\xb5\xc0\xdf\xff"},
      {-1, ":", LogTag::Received, true, "\x0a"},
      {-1001, ":", LogTag::Sent, false, "x"},
      {0, ":", LogTag::Sent, false, "Z"},
  };
  LogStore store;
  for (const TrafficLine& line : lines) {
    store.Append(line);
    store.AppendSpacer();
  }
  FoldedLine folded(store);
  for (qsizetype i = 0; i < store.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(folded.Render(store.Shape(i)).toString(), store.Line(i).toCaseFolded());
  }
  // And out of order, as a backward search asks for them.
  for (qsizetype i = store.Count() - 1; i >= 0; --i) {
    EXPECT_EQ(folded.Render(store.Shape(i)).toString(), store.Line(i).toCaseFolded()) << i;
  }
}

TEST(FoldedLine, MatchesAreLeftToRightAndDoNotOverlap) {
  struct Case {
    const char16_t* text;
    const char16_t* needle;
    std::vector<qsizetype> at;
  };
  const Case cases[] = {
      {u"aaaaa", u"aa", {0, 2}},
      {u"ab ab ab", u"ab", {0, 3, 6}},
      {u"abc", u"abcd", {}},
      {u"abc", u"", {}},
  };
  for (const Case& c : cases) {
    std::vector<qsizetype> at;
    FoldedMatches(QStringView(c.text), QStringView(c.needle), at);
    EXPECT_EQ(at, c.at) << QString::fromUtf16(c.text).toStdString();
  }
}

}  // namespace
