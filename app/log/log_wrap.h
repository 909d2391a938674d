// Where characters land when a line wraps in a grid of fixed-pitch cells. Wide
// (CJK) characters take two cells; one that does not fit moves to the next row.
#pragma once

#include <QChar>
#include <QStringView>
#include <QtGlobal>

struct Cell {
  qint64 row;
  int col;
};

int CellsOf(QChar c);
// Places a character of `width` cells at `cursor`; returns where it starts.
Cell Place(Cell& cursor, int width, int columns);
// The cursor after laying out `text` from the top left.
Cell LayOut(QStringView text, int columns);
// Rows taken by a line whose first part ends at `cursor`, followed by `narrow` one-cell
// characters; no text is looked at.
qint64 RowsAfter(Cell cursor, qsizetype narrow, int columns);
// What the pane draws for a character: control characters become visible pictures.
QChar Shown(QChar c);
