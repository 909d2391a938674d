#include "app/log/log_render.h"

#include <QTimeZone>
#include <algorithm>
#include <ctime>

#include "app/text/decoder.h"
#include "app/text/hex_cells.h"

namespace {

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

namespace {

// Year, month and day of a day count from 1970-01-01 (proleptic Gregorian).
struct Civil {
  int year, month, day;
};
Civil CivilFromDays(qint64 days) {
  days += 719468;  // from 0000-03-01, so that a leap day ends its year
  const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
  const qint64 doe = days - era * 146097;
  const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const qint64 mp = (5 * doy + 2) / 153;
  const int day = int(doy - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  return Civil{int(yoe + era * 400 + (month <= 2)), month, day};
}

char16_t* PutDigits(char16_t* p, int value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) p[i] = char16_t(u'0' + value % 10);
  return p + width;
}

char16_t* PutText(char16_t* p, const QString& text) {
  std::copy_n(reinterpret_cast<const char16_t*>(text.constData()), text.size(), p);
  return p + text.size();
}

// 0000-01-01 up to the end of 9999, where every field has its fixed width.
constexpr qint64 kFirstFourDigitMsecs = -62167219200000;
constexpr qint64 kEndFourDigitMsecs = 253402300800000;

void AppendSlowTimestamp(QString& out, qint64 local_msecs, const QString& time_separator) {
  // Read back as UTC so that no zone rule shifts the already-local clock.
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(local_msecs, QTimeZone::utc());
  const QDate d = t.date();
  const QTime h = t.time();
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
}

}  // namespace

void AppendTimestamp(QString& out, qint64 local_msecs, const QString& time_separator) {
  // QDate has no year 0 and QString::number would widen a fifth digit: those
  // rare instants take the general way.
  if (local_msecs < kFirstFourDigitMsecs + 366LL * 86400000 || local_msecs >= kEndFourDigitMsecs) {
    AppendSlowTimestamp(out, local_msecs, time_separator);
    return;
  }
  const qint64 day_ms = 86400000;
  const qint64 days = local_msecs >= 0 ? local_msecs / day_ms : -((-local_msecs - 1) / day_ms) - 1;
  const int in_day = int(local_msecs - days * day_ms);
  const Civil date = CivilFromDays(days);
  const qsizetype at = out.size();
  out.resize(at + 24 + 2 * time_separator.size());
  char16_t* p = reinterpret_cast<char16_t*>(out.data()) + at;
  p = PutDigits(p, date.year, 4);
  *p++ = u'-';
  p = PutDigits(p, date.month, 2);
  *p++ = u'-';
  p = PutDigits(p, date.day, 2);
  *p++ = u' ';
  *p++ = u' ';
  p = PutDigits(p, in_day / 3600000, 2);
  p = PutText(p, time_separator);
  p = PutDigits(p, in_day / 60000 % 60, 2);
  p = PutText(p, time_separator);
  p = PutDigits(p, in_day / 1000 % 60, 2);
  *p++ = u'-';
  p = PutDigits(p, in_day % 1000, 3);
  *p++ = u' ';
  *p++ = u' ';
}

QString RenderTimestamp(qint64 local_msecs, const QString& time_separator) {
  QString out;
  out.reserve(24 + 2 * time_separator.size());
  AppendTimestamp(out, local_msecs, time_separator);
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
  text::PutHexCells(reinterpret_cast<char16_t*>(out.data()) + at,
                    reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size()));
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

void RenderLineInto(QString& out, const TrafficLine& line) {
  // Emptied, not released: the next line of about the same size reuses the buffer.
  out.resize(0);
  const QString& tag = TagText(line.tag);
  const bool event = line.tag == LogTag::Event;
  const bool byte_wise = !event && (line.hex || line.encoding == text::Encoding::kSeed);
  // One buffer for the whole line, rather than the data's and then the sum's.
  // Asked only when it is short: reserve reallocates at a capacity just equal.
  const qsizetype needed = 24 + 2 * line.time_separator.size() + tag.size() +
                           (byte_wise ? line.bytes.size() * (line.hex ? 3 : 1) : 0);
  if (out.capacity() < needed) out.reserve(needed);
  AppendTimestamp(out, line.local_msecs, line.time_separator);
  out += tag;
  if (event) {
    out += QString::fromUtf8(line.bytes);
    return;
  }
  if (byte_wise) {
    AppendData(out, line.bytes, line.hex);
    return;
  }
  out += RenderData(line.bytes, line.hex, line.encoding, line.carry);
}

QString RenderLine(const TrafficLine& line) {
  QString out;
  RenderLineInto(out, line);
  return out;
}
