// What a log line looks like: the one rendering that the handlers, the store
// and every pane share.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include "app/log/log_pane.h"

inline const QString kReceivedTag = QStringLiteral(u"接收:  ");
inline const QString kSentTag = QStringLiteral(u"发送:  ");
inline const QString kEventTag = QStringLiteral(u"—— ");

// The tag a line of that kind carries after its stamp.
const QString& TagText(LogTag tag);

// "YYYY-MM-DD  hh:mm:ss-zzz  " with the given separator.
QString RenderTimestamp(qint64 local_msecs, const QString& time_separator);
void AppendTimestamp(QString& out, qint64 local_msecs, const QString& time_separator);
// Each byte as "XX " in hex mode, as the code unit of the same value otherwise.
QString RenderData(const QByteArray& bytes, bool hex);
// A text line in its encoding, its carried lead bytes first; a character cut
// at the end is left for the next line. Hex and the seed's encoding as above.
QString RenderData(QByteArrayView bytes, bool hex, text::Encoding encoding, QByteArrayView carry);
// Stamp + tag + data.
QString RenderLine(const TrafficLine& line);
// The same into `out`, replacing what it held and keeping its buffer.
void RenderLineInto(QString& out, const TrafficLine& line);

// The local wall clock as TrafficLine keeps it.
qint64 LocalMsecs(const QDateTime& time);
// The local wall-clock time now, in the same form.
qint64 LocalNowMsecs();

// What a time format puts between hours and minutes; may be empty.
QString TimeSeparatorOf(const QString& time_format);
QString LocaleTimeSeparator(const QLocale& locale = QLocale::system());
