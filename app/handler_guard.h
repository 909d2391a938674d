// The one place where an exception leaving an event handler ends up: it is
// shown in a modal error box, and the rest of the handler does not run.
#pragma once

#include <QString>
#include <functional>

// Returns false when the body threw (after the box was dismissed).
bool RunHandler(const std::function<void()>& body);

// The message as the error box shows it.
QString ErrorDisplayText(const QString& message);
