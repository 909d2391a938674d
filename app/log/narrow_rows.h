// Rows of a line's part in which every character takes one cell, found a
// row at a time: where a row ends follows from its last space, so rows
// above the pane are passed over without placing their characters one by
// one. The rows are the ones Wrapper gives.
#pragma once

#include <QStringView>

#include "app/log/log_wrap.h"

// The index from which every character of `text` takes one cell.
qsizetype NarrowFrom(QStringView text);

class NarrowRows {
 public:
  // text[from..] takes one cell a character; `cursor` is where Wrapper
  // stands once it has placed text[from - 1].
  NarrowRows(QStringView text, qsizetype from, Cell cursor, int columns)
      : text_(text), next_(from), cursor_(cursor), columns_(columns) {}

  // Characters [from, to) sit side by side on `row` from `col` on; the
  // spaces after `to` that no row holds hang past its end.
  struct Row {
    qint64 row;
    int col;
    qsizetype from, to;
  };
  bool Done() const { return next_ >= text_.size(); }
  // The next row, which may hold nothing when a word moved down whole.
  Row Next();

 private:
  QStringView text_;
  qsizetype next_;
  Cell cursor_;
  int columns_;
};
