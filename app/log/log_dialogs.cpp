/*
 * Shows the log's questions and error boxes, or hands them to the replacements held in one shared
 * LogDialogs, and words the log's file errors.
 */
#include "app/log/log_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <cstring>

namespace {

// Built on first use, so replacements can be set even during static initialisation.
LogDialogs& Dialogs() {
  static LogDialogs dialogs;
  return dialogs;
}

}  // namespace

void SetLogDialogs(LogDialogs dialogs) {
  Dialogs() = std::move(dialogs);
}

QString ChooseLogFile(QWidget* parent, const QString& caption, bool append) {
  if (Dialogs().choose_file) return Dialogs().choose_file(parent, caption, append);
  return QFileDialog::getSaveFileName(
      parent, caption, QString(), QString(), nullptr,
      append ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options());
}

void ShowLogError(const QString& text) {
  if (Dialogs().error) return Dialogs().error(text);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Quillary"), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

QString LogFileError(const QString& what, const QString& path, int error) {
  return LogFileError(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

QString LogFileError(const QString& what, const QString& path, const QString& reason) {
  // The multi-argument arg() fills the places in one pass, so a path that itself holds %3 is left
  // as it is.
  return QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason);
}
