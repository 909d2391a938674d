// Modal boxes with one OK button. Tests replace them with a recorder, since
// nobody is there to press OK.
#pragma once

#include <QString>
#include <functional>

enum class DialogKind { Message, Error };

using DialogHandler = std::function<void(DialogKind kind, const QString& text)>;

// An empty handler brings the real boxes back.
void SetDialogHandler(DialogHandler handler);

void ShowMessage(const QString& text);
void ShowErrorBox(const QString& text);
