// The box "Add port…" asks in: a device path or a network URL, and a COM
// number from the range the list holds.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;
class QSpinBox;

struct NewPortAnswer {
  QString target;  // trimmed
  unsigned number;
};

class AddPortDialog : public QDialog {
  Q_OBJECT

 public:
  AddPortDialog(const QString& target, unsigned number, QWidget* parent);

  NewPortAnswer Answer() const;

 private:
  QLineEdit* target_ = nullptr;
  QSpinBox* number_ = nullptr;
};

// Modal; nothing when the user cancels.
std::optional<NewPortAnswer> AskForNewPort(QWidget* parent, const NewPortAnswer& proposed);
