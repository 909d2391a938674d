/*
 * Turns log lines into UTF-8 file lines, one line feed at the end of each. Append sends events and
 * decoded text through RenderLine and AppendFileLine; hex and seed-encoded lines it writes itself,
 * from a cached stamp and tag with the milliseconds patched in, then the data byte by byte. Both
 * ways must escape the same characters, or a line's file form would depend on the way taken.
 */
#include "app/log/log_file_line.h"

#include <algorithm>

#include "app/log/log_render.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Rounds down for a negative a too, given a positive b: -1 ms falls in second -1 with 999 ms left,
// where plain division would leave -1, which has no digits.
qint64 FloorDiv(qint64 a, qint64 b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

bool NeedsEscape(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == 0 || u == u'\\';
}

}  // namespace

QString EscapedForFile(QStringView rendered) {
  QString out;
  out.reserve(rendered.size());
  for (QChar c : rendered) {
    switch (c.unicode()) {
      case u'\n':
        out += u"\\n";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case 0:
        out += u"\\0";
        break;
      case u'\\':
        out += u"\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void AppendFileLine(QByteArray& out, QStringView rendered) {
  // Hex lines, most of a log, never need an escape: no copy for them.
  if (std::any_of(rendered.begin(), rendered.end(), NeedsEscape)) {
    out += EscapedForFile(rendered).toUtf8();
  } else {
    out += rendered.toUtf8();
  }
  out += '\n';
}

void FileLineRenderer::Prefix(const TrafficLine& line, qint64 second) {
  if (cached_ && second == cached_second_ && line.tag == cached_tag_ &&
      line.time_separator == cached_separator_) {
    return;
  }
  // Escaped before it is measured, since an escape in the separator lengthens the stamp and shifts
  // the milliseconds.
  const QByteArray stamp =
      EscapedForFile(RenderTimestamp(second * 1000, line.time_separator)).toUtf8();
  // "...ss-zzz  ": the milliseconds are the stamp's last digits.
  msecs_at_ = stamp.size() - 5;
  prefix_ = stamp + (line.tag == LogTag::Sent ? kSentTag : kReceivedTag).toUtf8();
  cached_ = true;
  cached_second_ = second;
  cached_separator_ = line.time_separator;
  cached_tag_ = line.tag;
}

void FileLineRenderer::Append(QByteArray& out, const TrafficLine& line) {
  if (line.tag == LogTag::Event || (!line.hex && line.encoding != text::Encoding::kSeed)) {
    AppendFileLine(out, RenderLine(line));  // rare, or decoded: through the rendering
    return;
  }
  const qint64 second = FloorDiv(line.local_msecs, 1000);
  Prefix(line, second);
  const qsizetype start = out.size();
  out += prefix_;
  const int msecs = int(line.local_msecs - second * 1000);
  out[start + msecs_at_] = char('0' + msecs / 100);
  out[start + msecs_at_ + 1] = char('0' + msecs / 10 % 10);
  out[start + msecs_at_ + 2] = char('0' + msecs % 10);
  const auto* bytes = reinterpret_cast<const quint8*>(line.bytes.constData());
  const qsizetype n = line.bytes.size();
  // At most three bytes of file per byte logged, and the line feed.
  const qsizetype data = out.size();
  // Sized before p is taken, as resizing can move the buffer. Hex bytes 0A FF fill it exactly: six
  // characters and the line feed, 3 * 2 + 1.
  out.resize(data + 3 * n + 1);
  char* p = out.data() + data;
  for (qsizetype i = 0; i < n; ++i) {
    const quint8 b = bytes[i];
    if (line.hex) {
      *p++ = kHexDigits[b >> 4];
      *p++ = kHexDigits[b & 0x0F];
      *p++ = ' ';
    } else if (b == '\n' || b == '\r' || b == 0 || b == '\\') {
      *p++ = '\\';
      *p++ = b == '\n' ? 'n' : b == '\r' ? 'r' : b == 0 ? '0' : '\\';
    } else if (b < 0x80) {
      *p++ = char(b);
    } else {
      // U+0080 to U+00FF.
      *p++ = char(0xC0 | (b >> 6));
      *p++ = char(0x80 | (b & 0x3F));
    }
  }
  *p++ = '\n';
  // Text takes one or two bytes per byte logged, so the unwritten rest is cut off.
  out.resize(p - out.constData());
}
