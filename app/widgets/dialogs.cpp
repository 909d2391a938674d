/*
 * Routes both kinds of box through one function, which calls the installed handler if there is one
 * and otherwise blocks in a modal box.
 */
#include "app/widgets/dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// Built on first use, so a handler can be set even during static initialization.
DialogHandler& Handler() {
  static DialogHandler handler;
  return handler;
}

void ShowBox(DialogKind kind, const QString& text) {
  if (Handler()) {
    Handler()(kind, text);
    return;
  }
  const auto icon = kind == DialogKind::Error ? QMessageBox::Critical : QMessageBox::Information;
  QMessageBox box(icon, QStringLiteral("Quillary"), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

}  // namespace

void SetDialogHandler(DialogHandler handler) {
  Handler() = std::move(handler);
}

void ShowMessage(const QString& text) {
  ShowBox(DialogKind::Message, text);
}

void ShowErrorBox(const QString& text) {
  ShowBox(DialogKind::Error, text);
}
