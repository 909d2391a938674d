/*
 * Drives a real console window from tests, with ptys standing in for serial ports. AddPort makes a
 * pty and links its slave path under a port name, CreateWindow builds the form, and OpenPort picks
 * that name in the combo box and clicks the open button. Select, OpenPort and Click use form_
 * directly, so CreateWindow must come first.
 */
#include "tests/app/console_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "app/log/log_render.h"
#include "tests/support/wait_until.h"

bool WaitUntil(const std::function<bool()>& done) {
  return test_support::WaitUntil(done, test_support::kStateDeadline, [] {
    // The sleep keeps polling from spinning, as processEvents returns at once when nothing is
    // queued.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qSleep(5);
  });
}

::testing::AssertionResult IsLogLine(const QString& line, const QString& tag, const QString& data) {
  // Escaped because a separator such as '.' would otherwise match any character. With ':' the time
  // part reads like 12:34:56-789.
  const QString sep = QRegularExpression::escape(LocaleTimeSeparator());
  const QRegularExpression stamp(
      QStringLiteral(R"(^\d{4}-\d\d-\d\d  \d\d%1\d\d%1\d\d-\d{3}  )").arg(sep));
  const auto match = stamp.match(line);
  if (!match.hasMatch())
    return ::testing::AssertionFailure() << "no stamp in: " << line.toStdString();
  const QString rest = line.mid(match.capturedLength());
  if (rest != tag + data) {
    return ::testing::AssertionFailure() << "after the stamp: [" << rest.toStdString()
                                         << "] wanted [" << (tag + data).toStdString() << "]";
  }
  return ::testing::AssertionSuccess();
}

QtPtyPair& ConsoleTest::AddPort(const std::string& com_name) {
  QtPtyPair& pty = AddPty();
  ports_.Link(com_name, pty.SlavePath());
  ptys_[com_name] = &pty;
  return pty;
}

QtPtyPair& ConsoleTest::AddPty() {
  // The vector holds pointers, so references handed out earlier stay valid when it grows.
  return *made_ptys_.emplace_back(std::make_unique<QtPtyPair>());
}

TForm1& ConsoleTest::CreateWindow() {
  form_ = std::make_unique<TForm1>();
  return *form_;
}

void ConsoleTest::Select(const QString& com_name) {
  const int index = form_->ComboBox1->findText(com_name);
  ASSERT_GE(index, 0) << com_name.toStdString() << " not listed";
  form_->ComboBox1->setCurrentIndex(index);
}

void ConsoleTest::OpenPort(const QString& com_name) {
  Select(com_name);
  Click(form_->CornerButton1);
  ASSERT_NE(form_->Comm1->Handle(), 0u) << "port did not open";
}

void ConsoleTest::Click(QWidget* button) {
  // The cast is unchecked: the widget must be a QAbstractButton.
  static_cast<QAbstractButton*>(button)->click();
}
