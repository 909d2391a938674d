/*
 * Hooks the dialog handler for the object's lifetime; the lambda captures `this`, so destruction
 * must unhook it.
 */
#include "tests/app/dialog_recorder.h"

DialogRecorder::DialogRecorder() {
  SetDialogHandler([this](DialogKind kind, const QString& text) {
    shown_.push_back({kind, text});
    if (on_show_) on_show_();
  });
}

DialogRecorder::~DialogRecorder() {
  SetDialogHandler({});
}
