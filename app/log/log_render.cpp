#include "app/log/log_render.h"

#include <QTimeZone>
#include <ctime>

#include "app/text/decoder.h"

namespace {

const char16_t kHexDigits[] = u"0123456789ABCDEF";

void AppendNumber(QString& out, int value, int width) {
  out += QString::number(value).rightJustified(width, u'0');
}

}  // namespace

qint64 LocalNowMsecs() {
  // localtime_r loads the zone rules once; QDateTime re-checks them per call,
  // which costs more than the rest of a log line.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return (qint64(now.tv_sec) + local.tm_gmtoff) * 1000 + now.tv_nsec / 1000000;
}

qint64 LocalMsecs(const QDateTime& time) {
  return time.toMSecsSinceEpoch() + qint64(time.offsetFromUtc()) * 1000;
}

QString TimeSeparatorOf(const QString& time_format) {
  qsizetype hour = 0;
  while (hour < time_format.size() && time_format[hour] != u'h' && time_format[hour] != u'H')
    ++hour;
  if (hour == time_format.size()) return {};
  qsizetype i = hour;
  while (i < time_format.size() && (time_format[i] == u'h' || time_format[i] == u'H')) ++i;
  QString separator;
  for (; i < time_format.size() && time_format[i] != u'm'; ++i) {
    if (time_format[i] != u'\'') separator += time_format[i];
  }
  return separator;
}

QString LocaleTimeSeparator(const QLocale& locale) {
  // Asked once per log line: parse a format only when it changes.
  thread_local QString last_format;
  thread_local QString last_separator;
  const QString format = locale.timeFormat(QLocale::LongFormat);
  if (format != last_format || last_format.isNull()) {
    last_separator = TimeSeparatorOf(format);
    last_format = format;
  }
  return last_separator;
}

QString RenderTimestamp(qint64 local_msecs, const QString& time_separator) {
  // Read back as UTC so that no zone rule shifts the already-local clock.
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(local_msecs, QTimeZone::utc());
  const QDate d = t.date();
  const QTime h = t.time();
  QString out;
  out.reserve(26);
  AppendNumber(out, d.year(), 4);
  out += u'-';
  AppendNumber(out, d.month(), 2);
  out += u'-';
  AppendNumber(out, d.day(), 2);
  out += u"  ";
  AppendNumber(out, h.hour(), 2);
  out += time_separator;
  AppendNumber(out, h.minute(), 2);
  out += time_separator;
  AppendNumber(out, h.second(), 2);
  out += u'-';
  AppendNumber(out, h.msec(), 3);
  out += u"  ";
  return out;
}

// A byte is "XX " in hex mode, the code unit of the same value otherwise.
// Written straight into the string's buffer: a received chunk renders to
// thousands of characters, and appending them one by one was the cost of a line.
void AppendData(QString& out, QByteArrayView bytes, bool hex) {
  if (!hex) {
    out += QLatin1StringView(bytes.data(), bytes.size());
    return;
  }
  const qsizetype at = out.size();
  out.resize(at + bytes.size() * 3);
  char16_t* p = reinterpret_cast<char16_t*>(out.data()) + at;
  for (const char c : bytes) {
    const auto byte = quint8(c);
    *p++ = kHexDigits[byte >> 4];
    *p++ = kHexDigits[byte & 0x0F];
    *p++ = u' ';
  }
}

QString RenderData(const QByteArray& bytes, bool hex) {
  QString out;
  AppendData(out, bytes, hex);
  return out;
}

QString RenderData(QByteArrayView bytes, bool hex, text::Encoding encoding, QByteArrayView carry) {
  if (hex || encoding == text::Encoding::kSeed) {
    return RenderData(QByteArray::fromRawData(bytes.data(), bytes.size()), hex);
  }
  const text::Decoded decoded = text::Decode(std::string_view(carry.data(), size_t(carry.size())),
                                             reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             size_t(bytes.size()), encoding);
  return QString::fromUtf16(decoded.text.data(), qsizetype(decoded.text.size()));
}

const QString& TagText(LogTag tag) {
  switch (tag) {
    case LogTag::Received:
      return kReceivedTag;
    case LogTag::Sent:
      return kSentTag;
    case LogTag::Event:
      break;
  }
  return kEventTag;
}

QString RenderLine(const TrafficLine& line) {
  QString out = RenderTimestamp(line.local_msecs, line.time_separator);
  out += TagText(line.tag);
  if (line.tag == LogTag::Event) return out + QString::fromUtf8(line.bytes);
  if (line.hex || line.encoding == text::Encoding::kSeed) {
    // One buffer for the whole line, rather than the data's and then the sum's.
    out.reserve(out.size() + line.bytes.size() * (line.hex ? 3 : 1));
    AppendData(out, line.bytes, line.hex);
    return out;
  }
  return out + RenderData(line.bytes, line.hex, line.encoding, line.carry);
}
