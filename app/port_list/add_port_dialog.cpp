/*
 * Runs a modal box that starts from a proposed target and number, and hands back what the fields
 * hold only if the user accepts. Nothing is checked here beyond the number's range, so an empty
 * target can come back.
 */
#include "app/port_list/add_port_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/port_list/port_range.h"

AddPortDialog::AddPortDialog(const QString& target, unsigned number, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(tr("添加串口"));
  auto* form = new QFormLayout(this);
  target_ = new QLineEdit(target, this);
  target_->setObjectName(QStringLiteral("target"));
  target_->setPlaceholderText(tr("/dev/ttyUSB0 或 rfc2217://主机:端口"));
  target_->setToolTip(
      tr("设备路径，如 /dev/ttyUSB0、/dev/serial/by-id/…\n网络地址，如 rfc2217://主机:端口、"
         "tcp://主机:端口"));
  target_->setMinimumWidth(320);
  form->addRow(tr("设备或网络地址："), target_);
  number_ = new QSpinBox(this);
  number_->setObjectName(QStringLiteral("number"));
  number_->setPrefix(QStringLiteral("COM"));
  number_->setRange(int(kFirstPort), int(kLastPort));
  // Set after the range, and clamped to it: a proposed 0 shows as COM1.
  number_->setValue(int(number));
  form->addRow(tr("串口号："), number_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(tr("添加"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

// Blanks around a pasted path go, those inside it stay.
NewPortAnswer AddPortDialog::Answer() const {
  return NewPortAnswer{target_->text().trimmed(), unsigned(number_->value())};
}

std::optional<NewPortAnswer> AskForNewPort(QWidget* parent, const NewPortAnswer& proposed) {
  // On the stack, so it is gone on return; closing only hides it, which leaves the fields readable
  // after exec().
  AddPortDialog dialog(proposed.target, proposed.number, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Answer();
}
