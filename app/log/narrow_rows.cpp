#include "app/log/narrow_rows.h"

#include <algorithm>

qsizetype NarrowFrom(QStringView text) {
  // Below U+1100 every character is narrow: eight at a time while all are.
  const char16_t* p = text.utf16();
  qsizetype i = text.size();
  constexpr qsizetype kBlock = 8;
  for (; i >= kBlock; i -= kBlock) {
    char16_t any = 0;
    for (qsizetype k = 1; k <= kBlock; ++k) any |= p[i - k];
    if (any >= 0x1100) break;
  }
  while (i > 0 && CellsOf(text[i - 1]) == 1) --i;
  return i;
}

NarrowRows::Row NarrowRows::Next() {
  const qsizetype start = next_;
  Row row{cursor_.row, cursor_.col, start, start};
  const qsizetype end = start + std::max(0, columns_ - cursor_.col);
  cursor_ = Cell{cursor_.row + 1, 0};
  if (end >= text_.size()) {
    row.to = next_ = text_.size();
    return row;
  }
  if (text_[end] == u' ') {
    // The row is full; the spaces after it hang.
    row.to = end;
    next_ = end;
    while (next_ < text_.size() && text_[next_] == u' ') ++next_;
    return row;
  }
  // The word at the row's end does not fit: it moves down whole, unless no
  // row could hold more of it, and then it is split by cell.
  qsizetype space = end - 1;
  while (space >= start && text_[space] != u' ') --space;
  if (space >= start) {
    row.to = next_ = space + 1;
  } else if (row.col > 0 && (start == 0 || text_[start - 1] == u' ')) {
    next_ = start;
  } else {
    row.to = next_ = end;
  }
  return row;
}
