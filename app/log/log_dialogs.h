// The log's own questions and boxes. Like the window's, they can be replaced,
// since a test has nobody to answer them.
#pragma once

#include <QString>
#include <functional>

class QWidget;

struct LogDialogs {
  // The file to save to or record into; empty when the user declined.
  // `append` says the file is added to, so no overwrite question applies.
  std::function<QString(QWidget* parent, const QString& caption, bool append)> choose_file;
  std::function<void(const QString& text)> error;
};

// Empty members bring the real dialogs back.
void SetLogDialogs(LogDialogs dialogs);

QString ChooseLogFile(QWidget* parent, const QString& caption, bool append);
void ShowLogError(const QString& text);
// "<what> FILE: reason", the reason being the system's text for `error`.
QString LogFileError(const QString& what, const QString& path, int error);
QString LogFileError(const QString& what, const QString& path, const QString& reason);
