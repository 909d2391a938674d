/*
 * Turns a typed line into the bytes of a frame, read as hex pairs or as text. CleanInput prepares
 * the text that HexFrame and the two TextFrame forms take. Bad hex leaves as an exception, while a
 * character the encoding cannot hold comes back in the result with ok false.
 */
#include "app/frame/frame_input.h"

namespace {

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  return -1;
}

// Needs two characters, which HexFrame's count guarantees. "4F" gives 4 * 16 + 15 = 79.
std::uint8_t HexPair(const QString& pair) {
  const int high = HexDigit(pair[0]);
  const int low = HexDigit(pair[1]);
  if (high < 0 || low < 0) {
    const QString message =
        QStringLiteral(u"'$") + pair + QStringLiteral(u"' is not a valid integer value");
    throw EConvertError(message.toStdString());
  }
  return std::uint8_t(high * 16 + low);
}

}  // namespace

QString CleanInput(const QString& text, bool keep_spaces) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  QString cleaned = text.mid(begin, end - begin);
  if (!keep_spaces) cleaned.remove(u' ');
  return cleaned;
}

std::vector<std::uint8_t> HexFrame(const QString& cleaned) {
  const qsizetype n = cleaned.size() / 2;
  std::vector<std::uint8_t> bytes(n);
  // Pairs are cut by position, so inner spaces must be gone already: "01 02" would give "01" and
  // then " 0", which throws.
  for (qsizetype i = 0; i < n; ++i) bytes[i] = HexPair(cleaned.mid(2 * i, 2));
  return bytes;
}

std::vector<std::uint8_t> TextFrame(const QString& cleaned) {
  std::vector<std::uint8_t> bytes(cleaned.size());
  // U+4E2D, for one, becomes 0x2D.
  for (qsizetype i = 0; i < cleaned.size(); ++i) bytes[i] = std::uint8_t(cleaned[i].unicode());
  return bytes;
}

TextFrameResult TextFrame(const QString& cleaned, const TextRules& rules) {
  text::EncodeResult encoded =
      text::Encode(std::u16string_view(reinterpret_cast<const char16_t*>(cleaned.utf16()),
                                       size_t(cleaned.size())),
                   rules.encoding);
  if (!encoded.ok) return TextFrameResult{false, {}, encoded.bad_char};
  // Added after encoding, so the ending's bytes go out as they are in every encoding.
  for (const char* end = text::LineEndingBytes(rules.line_ending); *end; ++end) {
    encoded.bytes.push_back(std::uint8_t(*end));
  }
  return TextFrameResult{true, std::move(encoded.bytes), 0};
}
