// A stored line as it renders, case-folded, built from its bytes by table
// rather than character by character through the rendering, so that finding
// in a long log runs at memory speed. Equal to RenderLine(line).toCaseFolded().
#pragma once

#include <QString>
#include <QStringView>
#include <array>

#include "app/log/log_store.h"

class FoldedLine {
 public:
  explicit FoldedLine(const LogStore& store);
  // Valid until the next call.
  QStringView Render(const LineShape& shape);

 private:
  void Prefix(const LineShape& shape);

  const LogStore& store_;
  QString text_;
  std::array<char16_t, 256> text_fold_;
  // A hex byte's two digits and space, and one unit more, as one word.
  std::array<quint64, 256> hex_units_;
  // Lines of one second share their stamp but for its milliseconds.
  bool cached_ = false;
  qint64 cached_second_ = 0;
  quint16 cached_separator_ = 0;
  LogTag cached_tag_ = LogTag::Received;
  QString prefix_;
  qsizetype msecs_at_ = 0;
};

// Where the folded `needle` occurs in the folded `text`, left to right, the
// matches not overlapping; appended to `out`.
void FoldedMatches(QStringView text, QStringView needle, std::vector<qsizetype>& out);
