// Where a case-folded text occurs in a stored line as it renders, found in
// the line's bytes where they decide it and in the rendering where they do
// not: the stamp and the tag, and text that is decoded rather than shown a
// unit a byte. The same matches as FoldedMatches over FoldedLine, faster.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "app/log/folded_line.h"
#include "app/log/log_store.h"
#include "app/text/byte_search.h"

class LineMatcher {
 public:
  explicit LineMatcher(const LogStore& store);
  ~LineMatcher();

  // `folded` is the text sought, already case-folded.
  void SetNeedle(const QString& folded);
  // Replaces `out` with where the text starts in the line, left to right.
  void Matches(const LineShape& shape, std::vector<qsizetype>& out);

 private:
  // The folded stamp and tag of lines in one second, and whether the text
  // could start inside them whatever the milliseconds and the data.
  struct Prefix {
    bool valid = false;
    qint64 second = 0;
    quint16 separator = 0;
    LogTag tag = LogTag::Received;
    QString text;
    qsizetype msecs_at = 0;
    bool may_match = false;
  };
  const Prefix& PrefixOf(const LineShape& shape);
  bool MayStartInPrefix(const Prefix& p) const;
  // Whether the text starts in this line's stamp or tag.
  bool StartsInPrefix(const LineShape& shape, const Prefix& p);
  void Rendered(const LineShape& shape, std::vector<qsizetype>& out);
  // For decoded lines: the text as ASCII bytes, when nothing but those bytes
  // can decode to it; null otherwise.
  const text::BytePattern* AsciiPattern();
  // For UTF-8 lines: whether the bytes hold a character that folds to one of
  // the text's, which every match needs.
  bool MayHoldInUtf8(const LineShape& shape);

  const LogStore& store_;
  FoldedLine folded_;
  QString needle_;
  text::FoldTable fold_;
  std::unique_ptr<text::HexPattern> hex_;
  std::unique_ptr<text::BytePattern> bytes_;
  enum class Ascii { kUnknown, kNone, kReady } ascii_state_ = Ascii::kUnknown;
  bool utf8_known_ = false;
  // The UTF-8 of each character that folds to one of the text's characters.
  std::vector<QByteArray> utf8_anchor_;
  QByteArray boundary_;
  Prefix prefix_;
  QString head_;
  std::vector<std::ptrdiff_t> found_;
};
