// Every app test needs a QApplication; the offscreen platform needs no display.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The window reads the bench panel's settings: never the user's.
  const test_support::TempDir config("quillary-config");
  const test_support::EnvGuard xdg("XDG_CONFIG_HOME", config.path());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
