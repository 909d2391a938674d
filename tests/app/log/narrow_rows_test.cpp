#include "app/log/narrow_rows.h"

#include <gtest/gtest.h>

#include <QString>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

// Checks the rows from NarrowFrom(text) on against Wrapper, character by character.
void ExpectRowsOfWrapper(const QString& text, int columns) {
  const qsizetype from = NarrowFrom(text);
  Wrapper wrap(columns);
  for (qsizetype i = 0; i < from; ++i) wrap.Next(text, i);
  NarrowRows rows(text, from, wrap.Cursor(), columns);
  qsizetype i = from;
  qint64 last_row = wrap.Cursor().row - 1;
  // A row that holds nothing is followed by one that does.
  const qsizetype most_rows = 2 * (text.size() - from) + 1;
  for (qsizetype k = 0; !rows.Done(); ++k) {
    ASSERT_LT(k, most_rows) << "rows without end";
    const NarrowRows::Row row = rows.Next();
    ASSERT_GT(row.row, last_row);
    last_row = row.row;
    ASSERT_LE(row.from, row.to);
    ASSERT_GE(row.from, i);
    for (; i < row.from; ++i) {
      const Cell hung = wrap.Next(text, i);
      EXPECT_EQ(text[i], u' ') << "only spaces hang; at " << i;
      EXPECT_GE(hung.col, columns) << "at " << i;
    }
    for (; i < row.to; ++i) {
      const Cell at = wrap.Next(text, i);
      EXPECT_EQ(at.row, row.row) << "at " << i;
      EXPECT_EQ(at.col, row.col + (i - row.from)) << "at " << i;
      EXPECT_LT(at.col, columns) << "at " << i;
    }
  }
  for (; i < text.size(); ++i) EXPECT_GE(wrap.Next(text, i).col, columns) << "at " << i;
}

TEST(NarrowRows, GiveTheRowsOfTheWrapperForEveryShortLine) {
  // Every line of up to nine characters from a word letter, a space and a
  // wide character, at widths from one cell to past the line: words that
  // fit, move down or split, spaces that hang, and narrow parts that start
  // beside, after or past a wide character at the row's end.
  const QChar alphabet[] = {u'a', u' ', u'中'};
  for (int length = 0; length <= 9; ++length) {
    int count = 1;
    for (int k = 0; k < length; ++k) count *= 3;
    for (int n = 0; n < count; ++n) {
      QString text;
      for (int k = 0, m = n; k < length; ++k, m /= 3) text += alphabet[m % 3];
      for (int columns = 1; columns <= 7; ++columns) {
        SCOPED_TRACE("\"" + text.toStdString() + "\" at " + std::to_string(columns));
        ExpectRowsOfWrapper(text, columns);
        if (HasFailure()) return;
      }
    }
  }
}

struct LineCase {
  const char* name;
  QString text;
};

TEST(NarrowRows, GiveTheRowsOfTheWrapperForLoggedLines) {
  QString hex;
  for (int i = 0; i < 2048; ++i) hex += QString::asprintf("%02X ", i * 7 % 256);
  const QString stamp = u"2024-03-05  14:07:09-042  "_s;
  const LineCase cases[] = {
      {"a received chunk", stamp + u"接收:  "_s + hex},
      {"a sent line",
       stamp + u"发送:  "_s + u"hello,   {world} ~ abcdefghijklmnopqrstuvwxyz0123456789"_s},
      {"words longer than any row", stamp + QString(300, u'x') + u" y "_s + QString(97, u'z')},
      {"wide characters between", u"中文 ab 中"_s + QString(40, u'q') + u"  文 x y   "_s},
      {"spaces only", QString(250, u' ')},
  };
  for (const LineCase& c : cases) {
    for (int columns : {1, 2, 3, 26, 33, 34, 35, 80, 99, 100, 101}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(columns));
      ExpectRowsOfWrapper(c.text, columns);
    }
  }
}

TEST(NarrowRows, NarrowFromIsPastTheLastWideCharacter) {
  const struct {
    QString text;
    qsizetype from;
  } cases[] = {
      {u""_s, 0},
      {u"abc"_s, 0},
      {u"\u00ff\u0fff\u10ff\u3000"_s, 4},  // U+3000 is wide, U+10FF not
      {u"中"_s + QString(20, u'\u0fff'), 1},
      {QString(20, u'a') + u"中"_s + QString(7, u'\u1100'), 28},
      {QString(17, u'a') + u"\uff01"_s + QString(30, u'\u2400'), 18},
      {QString(100, u'a') + u"中"_s + QString(13, u'a'), 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(NarrowFrom(c.text), c.from);
  }
}

}  // namespace
