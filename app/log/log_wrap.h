// Where characters land when a line wraps in a grid of fixed-pitch cells, as
// a text pane wrapping at word boundaries or anywhere does. A word (a run of
// characters other than the space) that does not fit the rest of its row
// starts the next one; a word longer than a row is split by cell; a space
// that does not fit hangs past the row's end instead of starting a row. A hex
// byte "5A " is a word and its space, so its digits always share a row. Wide
// (CJK) characters take two cells; one that does not fit moves down.
#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QStringView>
#include <QtGlobal>

struct Cell {
  qint64 row;
  int col;
};

int CellsOf(QChar c);
// Places a character of `width` cells at `cursor`, splitting by cell; returns where it starts.
Cell Place(Cell& cursor, int width, int columns);

class Wrapper {
 public:
  explicit Wrapper(int columns, Cell start = {0, 0}) : columns_(columns), cursor_(start) {}
  // Where text[i] starts, for i = 0, 1, ... in turn; a hanging space starts at
  // or past the last column. text[-1] counts as a space.
  Cell Next(QStringView text, qsizetype i);
  // Where the next character would go, or the row of the last one.
  Cell Cursor() const { return cursor_; }

 private:
  int columns_;
  Cell cursor_;
};

// The cursor after laying out `text` from the top left.
Cell LayOut(QStringView text, int columns);
// Rows taken by a line whose first part ends at `cursor` after a space; no text is rendered.
// Followed by `groups` hex bytes "XX ":
qint64 RowsOfHex(Cell cursor, qsizetype groups, int columns);
// Followed by bytes shown one narrow character each, 0x20 being the space:
qint64 RowsOfText(Cell cursor, QByteArrayView bytes, int columns);
// What the pane draws for a character: control characters become visible pictures.
QChar Shown(QChar c);
