// Pieces of the log-line rendering that the handlers build byte by byte.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QtGlobal>

// One byte: "XX " in hex mode, the code unit of the same value otherwise.
void AppendRenderedByte(QString& out, quint8 byte, bool hex);

// The local wall clock as TrafficLine keeps it.
qint64 LocalMsecs(const QDateTime& time);
// The local wall-clock time now, in the same form.
qint64 LocalNowMsecs();

// What a time format puts between hours and minutes; may be empty.
QString TimeSeparatorOf(const QString& time_format);
QString LocaleTimeSeparator(const QLocale& locale = QLocale::system());
