/*
 * Builds the text of a log line as timestamp, direction tag and data, the data as hex or as
 * characters. Times travel as milliseconds with the zone offset already added, so rendering needs
 * no zone. The separator between hours and minutes is cut out of a time format and handed in with
 * each line.
 */
#include "app/log_render.h"

#include <QRegularExpression>
#include <QTimeZone>

#include "app/log_pane.h"

namespace {

const char16_t kHexDigits[] = u"0123456789ABCDEF";

// Pads with zeros, so 7 in width 3 gives "007"; a longer number is not cut.
void AppendNumber(QString& out, int value, int width) {
  out += QString::number(value).rightJustified(width, u'0');
}

}  // namespace

void AppendRenderedByte(QString& out, quint8 byte, bool hex) {
  if (!hex) {
    out += QChar(char16_t(byte));
    return;
  }
  out += QChar(kHexDigits[byte >> 4]);
  out += QChar(kHexDigits[byte & 0x0F]);
  out += u' ';
}

// At UTC+8, midnight UTC gains 28,800,000 ms and so reads as 08:00 when taken for UTC.
qint64 LocalMsecs(const QDateTime& time) {
  return time.toMSecsSinceEpoch() + qint64(time.offsetFromUtc()) * 1000;
}

QString TimeSeparatorOf(const QString& time_format) {
  const qsizetype hour = time_format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
  if (hour < 0) return {};
  // Steps over the whole run of hour letters, then takes what stands before the first m, without
  // quotes: "HH:mm" gives ":" and "H'h'mm" gives "h".
  qsizetype i = hour;
  while (i < time_format.size() && (time_format[i] == u'h' || time_format[i] == u'H')) ++i;
  QString separator;
  for (; i < time_format.size() && time_format[i] != u'm'; ++i) {
    if (time_format[i] != u'\'') separator += time_format[i];
  }
  return separator;
}

QString LocaleTimeSeparator(const QLocale& locale) {
  return TimeSeparatorOf(locale.timeFormat(QLocale::LongFormat));
}

QString RenderTimestamp(qint64 local_msecs, const QString& time_separator) {
  // Read back as UTC so that no zone rule shifts the already-local clock.
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(local_msecs, QTimeZone::utc());
  const QDate d = t.date();
  const QTime h = t.time();
  QString out;
  // Date 10, gap 2, time 8 with one-character separators, dash 1, milliseconds 3, gap 2.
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

QString RenderLine(const TrafficLine& line) {
  return RenderTimestamp(line.local_msecs, line.time_separator) +
         (line.tag == LogTag::Received ? kReceivedTag : kSentTag) +
         RenderData(line.bytes, line.hex);
}
