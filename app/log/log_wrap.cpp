#include "app/log/log_wrap.h"

int CellsOf(QChar c) {
  const char16_t u = c.unicode();
  const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF && u != 0x303F) ||
                    (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                    (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                    (u >= 0xFFE0 && u <= 0xFFE6);
  return wide ? 2 : 1;
}

Cell Place(Cell& cursor, int width, int columns) {
  if (cursor.col > 0 && cursor.col + width > columns) cursor = Cell{cursor.row + 1, 0};
  const Cell start = cursor;
  cursor.col += width;
  return start;
}

Cell LayOut(QStringView text, int columns) {
  Cell cursor{0, 0};
  for (QChar c : text) Place(cursor, CellsOf(c), columns);
  return cursor;
}

qint64 RowsAfter(Cell cursor, qsizetype narrow, int columns) {
  if (narrow == 0) return cursor.row + 1;
  if (cursor.col > 0 && cursor.col >= columns) cursor = Cell{cursor.row + 1, 0};
  const qsizetype room = columns - cursor.col;
  if (narrow <= room) return cursor.row + 1;
  return cursor.row + 1 + (narrow - room + columns - 1) / columns;
}

QChar Shown(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x20) return QChar(char16_t(0x2400 + u));
  if (u == 0x7F) return QChar(char16_t(0x2421));
  return c;
}
