#include "app/log/log_render.h"

#include <QTimeZone>
#include <ctime>

namespace {

const char16_t kHexDigits[] = u"0123456789ABCDEF";

void AppendNumber(QString& out, int value, int width) {
  out += QString::number(value).rightJustified(width, u'0');
}

// One byte: "XX " in hex mode, the code unit of the same value otherwise.
void AppendRenderedByte(QString& out, quint8 byte, bool hex) {
  if (!hex) {
    out += QChar(char16_t(byte));
    return;
  }
  out += QChar(kHexDigits[byte >> 4]);
  out += QChar(kHexDigits[byte & 0x0F]);
  out += u' ';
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

QString RenderData(const QByteArray& bytes, bool hex) {
  QString out;
  out.reserve(hex ? bytes.size() * 3 : bytes.size());
  for (char c : bytes) AppendRenderedByte(out, quint8(c), hex);
  return out;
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
  return RenderTimestamp(line.local_msecs, line.time_separator) + TagText(line.tag) +
         (line.tag == LogTag::Event ? QString::fromUtf8(line.bytes)
                                    : RenderData(line.bytes, line.hex));
}
