// A log line as a file keeps it: the rendering, with the characters that
// would break it into several file lines written as escapes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// LF, CR and NUL become \n, \r and \0, and a backslash \\, so that one log
// line stays one file line and the file reads back unambiguously.
QString EscapedForFile(QStringView rendered);
// Appends the escaped line in UTF-8 and its line feed.
void AppendFileLine(QByteArray& out, QStringView rendered);
