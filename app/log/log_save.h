// Writing the whole log to a file, in slices so the window keeps running,
// with a progress dialog that can cancel it. The file appears under its name
// only once complete.
#pragma once

#include <QString>
#include <functional>

#include "app/log/log_store.h"

class QWidget;

struct SaveOutcome {
  enum Kind { Saved, Cancelled, Failed } kind;
  QString error;  // the system's reason, for Failed
};

// Saves the lines the store holds now; `cleared` says the store was emptied
// meanwhile, which cancels the save.
SaveOutcome SaveLog(const LogStore& store, const QString& path, QWidget* parent,
                    const std::function<bool()>& cleared);
