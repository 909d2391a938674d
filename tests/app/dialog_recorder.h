// Stands in for the user at the modal boxes: records each one and closes it.
#pragma once

#include <QString>
#include <vector>

#include "app/widgets/dialogs.h"

struct ShownDialog {
  DialogKind kind;
  QString text;
  bool operator==(const ShownDialog&) const = default;
};

class DialogRecorder {
 public:
  DialogRecorder();
  ~DialogRecorder();
  DialogRecorder(const DialogRecorder&) = delete;
  DialogRecorder& operator=(const DialogRecorder&) = delete;

  const std::vector<ShownDialog>& Shown() const { return shown_; }
  // Runs while a box is "open", as the event loop would let things happen.
  void OnShow(std::function<void()> action) { on_show_ = std::move(action); }
  void Clear() { shown_.clear(); }

 private:
  std::vector<ShownDialog> shown_;
  std::function<void()> on_show_;
};
