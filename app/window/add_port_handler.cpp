// "Add port…": a port linked by hand in the user's ports directory.
#include <QComboBox>
#include <cstring>

#include "app/port_list/add_port.h"
#include "app/port_list/add_port_dialog.h"
#include "app/widgets/dialogs.h"
#include "app/window/Unit1.h"

namespace {

// Gathers the port table, the listed numbers and the user's directory afresh on each call. The
// number offered and the check made when adding therefore each see the state of their own moment,
// which can change while the dialog is open.
PortsNow ReadPortsNow(const QComboBox& list) {
  PortsNow now{platform::PortTable(), {}, platform::UserPortsDirectory()};
  // Item texts are "COM" and a number, so dropping three characters leaves the number: "COM12"
  // gives 12.
  for (int i = 0; i < list.count(); ++i) now.listed.insert(list.itemText(i).mid(3).toUInt());
  return now;
}

}  // namespace

bool TForm1::AddPortAvailable() const {
  return !platform::UserPortsDirectory().empty();
}

unsigned TForm1::FreePortNumber() const {
  return LowestFreeNumber(ReadPortsNow(*ComboBox1));
}

void TForm1::AddPortByHand() {
  if (!AddPortAvailable()) return;
  const unsigned offered = FreePortNumber();
  // 0 stands for no free number, so it has to be caught before it could be offered as one.
  if (offered == 0) {
    ShowMessage(tr("COM1 到 COM32 都已有串口，无法再添加"));
    return;
  }
  // Asked again after a refusal, with what was given, until added or cancelled.
  NewPortAnswer answer{QString(), offered};
  while (const auto given = AskForNewPort(this, answer)) {
    if (AddPort(given->target, given->number)) return;
    answer = *given;
  }
}

// AddPortLink does the checking and linking; here its outcome becomes a return value or a box.
// Every refusal breaks out of the switch to the final false, on which AddPortByHand asks again.
bool TForm1::AddPort(const QString& target, unsigned number) {
  const QString given = target.trimmed();
  const AddPortOutcome outcome = AddPortLink(ReadPortsNow(*ComboBox1), given.toStdString(), number);
  const QString name = QString::fromStdString(outcome.name);
  switch (outcome.problem) {
    case AddPortProblem::kNone:
      // Listed by the port watch, as a link made by hand is.
      return true;
    case AddPortProblem::kNoDirectory:
      ShowMessage(tr("无法添加串口：没有用户的串口目录（设置了 QUILLARY_PORTS，或没有 HOME）"));
      break;
    case AddPortProblem::kEmpty:
      ShowMessage(tr("请输入设备路径或网络地址"));
      break;
    case AddPortProblem::kNotAbsolute:
      ShowMessage(tr("“%1”既不是以 / 开头的设备路径，也不是网络地址").arg(given));
      break;
    case AddPortProblem::kBadUrl:
      ShowMessage(
          tr("网络地址“%1”格式不正确，应为 rfc2217://主机:端口 或 tcp://主机:端口").arg(given));
      break;
    case AddPortProblem::kNoSuchPath:
      ShowMessage(tr("设备 %1 不存在").arg(given));
      break;
    case AddPortProblem::kNotSerial:
      ShowMessage(tr("%1 不是串口设备").arg(given));
      break;
    case AddPortProblem::kAlreadyNamed:
      // Both values go into one arg() call, so a typed target that itself holds "%2" is shown as
      // typed.
      ShowMessage(tr("%1 已是 %2：一个设备只有一个串口名").arg(given, name));
      break;
    case AddPortProblem::kNumberOutOfRange:
      ShowMessage(tr("串口号应在 COM1 到 COM32 之间"));
      break;
    case AddPortProblem::kNumberInUse:
      ShowMessage(tr("%1 已在使用，请选择其他串口号").arg(name));
      break;
    case AddPortProblem::kLinkFailed:
      // strerror gives its text in the system's 8-bit encoding, hence fromLocal8Bit rather than
      // fromStdString.
      ShowMessage(tr("无法在 %1 中建立 %2：%3")
                      .arg(QString::fromStdString(platform::UserPortsDirectory()), name,
                           QString::fromLocal8Bit(std::strerror(outcome.error))));
      break;
  }
  return false;
}
