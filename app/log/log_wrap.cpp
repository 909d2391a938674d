/*
 * Decides which cell each character takes when text wraps at spaces in a grid. Wrapper places
 * characters one by one and LayOut runs it to the end, while RowsOfText and RowsOfHex work out row
 * counts arithmetically. RowsOfText must follow the same rules as Wrapper::Next, or counts and
 * painted rows drift apart.
 */
#include "app/log/log_wrap.h"

#include <algorithm>
#include <cstring>

// Judges single UTF-16 units, so a surrogate pair takes two cells, one per half.
int CellsOf(QChar c) {
  const char16_t u = c.unicode();
  const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF && u != 0x303F) ||
                    (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                    (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                    (u >= 0xFFE0 && u <= 0xFFE6);
  return wide ? 2 : 1;
}

Cell Place(Cell& cursor, int width, int columns) {
  // At column 0 a too-wide character stays and overhangs; moving it would only leave an empty row.
  if (cursor.col > 0 && cursor.col + width > columns) cursor = Cell{cursor.row + 1, 0};
  const Cell start = cursor;
  cursor.col += width;
  return start;
}

// Call with i rising from 0, skipping none.
Cell Wrapper::Next(QStringView text, qsizetype i) {
  if (text[i] == u' ') {
    const Cell at = cursor_;
    // Stops at the edge, so further spaces hang there without starting a row.
    if (cursor_.col < columns_) ++cursor_.col;
    return at;
  }
  if (i == 0 || text[i - 1] == u' ') {
    int word = 0;
    // Measuring ends once the word exceeds a row.
    for (qsizetype j = i; j < text.size() && text[j] != u' ' && word <= columns_; ++j) {
      word += CellsOf(text[j]);
    }
    if (cursor_.col > 0 && cursor_.col + word > columns_) cursor_ = Cell{cursor_.row + 1, 0};
  }
  return Place(cursor_, CellsOf(text[i]), columns_);
}

Cell LayOut(QStringView text, int columns) {
  Wrapper wrap(columns);
  for (qsizetype i = 0; i < text.size(); ++i) wrap.Next(text, i);
  return wrap.Cursor();
}

qint64 RowsOfHex(Cell cursor, qsizetype groups, int columns) {
  if (groups == 0) return cursor.row + 1;
  constexpr int kDigits = 2;
  if (cursor.col > 0 && cursor.col + kDigits > columns) cursor = Cell{cursor.row + 1, 0};
  // Too narrow for a pair: each splits over two rows and its space hangs.
  if (columns < kDigits) return cursor.row + 2 * groups;
  // Pairs start every three cells; the last one of a row needs no room for its space.
  const qsizetype first_row = (columns - cursor.col - kDigits) / 3 + 1;
  // At 10 columns, from column 4, 7 pairs go 2, 3, 2: three rows.
  const qsizetype per_row = (columns - kDigits) / 3 + 1;
  const qsizetype rest = std::max<qsizetype>(0, groups - first_row);
  return cursor.row + 1 + (rest + per_row - 1) / per_row;
}

// Counts one cell per byte.
qint64 RowsOfText(Cell cursor, QByteArrayView bytes, int columns) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (*p == ' ') {
      const char* word = std::find_if(p, end, [](char c) { return c != ' '; });
      cursor.col = int(std::min<qint64>(columns, cursor.col + (word - p)));
      p = word;
      continue;
    }
    const auto* space = static_cast<const char*>(std::memchr(p, ' ', size_t(end - p)));
    const char* word_end = space ? space : end;
    const qint64 length = word_end - p;
    if (cursor.col > 0 && cursor.col + length > columns) cursor = Cell{cursor.row + 1, 0};
    const qint64 last = cursor.col + length - 1;
    // At 10 columns a 25-byte word from column 0 ends in row 2, cursor at 5.
    cursor = Cell{cursor.row + last / columns, int(last % columns) + 1};
    p = word_end;
  }
  return cursor.row + 1;
}

QChar Shown(QChar c) {
  const char16_t u = c.unicode();
  // One character for one, so offsets hold.
  if (u < 0x20) return QChar(char16_t(0x2400 + u));
  if (u == 0x7F) return QChar(char16_t(0x2421));
  return c;
}
