// A console window over a port table of its own, with the boxes recorded.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/window/Unit1.h"
#include "tests/app/dialog_recorder.h"
#include "tests/app/held_device.h"
#include "tests/app/qt_pty_pair.h"
#include "tests/support/ports_dir.h"

// Polls the event loop until `done` holds or 20 s passed.
bool WaitUntil(const std::function<bool()>& done);

// stamp + tag + data, with the stamp in the expected pattern.
::testing::AssertionResult IsLogLine(const QString& line, const QString& tag, const QString& data);

// Every pty the fixture makes outlives the window: a window that went on
// after one was gone could open its path, and with it the next pty of that
// number, made by any program.
class ConsoleTest : public ::testing::Test {
 protected:
  void TearDown() override { form_.reset(); }
  // A pty linked as `com_name`, before or after CreateWindow.
  QtPtyPair& AddPort(const std::string& com_name);
  // A pty the test links itself.
  QtPtyPair& AddPty();
  TForm1& CreateWindow();
  // Selects the port and clicks the open button; expects it open.
  void OpenPort(const QString& com_name);
  void Select(const QString& com_name);
  void Click(QWidget* button);

  test_support::PortsDir ports_;
  std::vector<std::unique_ptr<QtPtyPair>> made_ptys_;
  std::map<std::string, QtPtyPair*> ptys_;  // the last one linked under each name
  DialogRecorder dialogs_;
  std::unique_ptr<TForm1> form_;
};

// The console with its line, a pty as COM3, open.
class OpenLineTest : public ConsoleTest {
 protected:
  void SetUp() override {
    line_ = &AddPort("COM3");
    CreateWindow();
    OpenPort("COM3");
  }
  QtPtyPair* line_ = nullptr;
};
