// A log line as a file keeps it: the rendering, with the characters that
// would break it into several file lines written as escapes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include "app/log/log_pane.h"

// LF, CR and NUL become \n, \r and \0, and a backslash \\, so that one log
// line stays one file line and the file reads back unambiguously.
QString EscapedForFile(QStringView rendered);
// Appends the escaped line in UTF-8 and its line feed.
void AppendFileLine(QByteArray& out, QStringView rendered);

// The same for a line not yet rendered, straight from its bytes by table, as
// fast as a recording must be to keep up with a flood. Equal to
// AppendFileLine(out, RenderLine(line)).
class FileLineRenderer {
 public:
  void Append(QByteArray& out, const TrafficLine& line);
  void AppendSpacer(QByteArray& out) { out += " \n"; }

 private:
  void Prefix(const TrafficLine& line, qint64 second);

  // Lines of one second share their stamp but for its milliseconds.
  bool cached_ = false;
  qint64 cached_second_ = 0;
  QString cached_separator_;
  LogTag cached_tag_ = LogTag::Received;
  QByteArray prefix_;
  qsizetype msecs_at_ = 0;
};
