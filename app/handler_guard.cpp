/*
 * Runs a handler's body and turns a std::exception it throws into an error box and a false result.
 */
#include "app/handler_guard.h"

#include <exception>

#include "app/widgets/dialogs.h"

QString ErrorDisplayText(const QString& message) {
  // Compares character codes: "failed" gains a full stop, "failed!" does not.
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

bool RunHandler(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    ShowErrorBox(ErrorDisplayText(QString::fromUtf8(e.what())));
    return false;
  }
}
