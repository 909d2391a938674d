// The one place where a handler's exception is shown.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/handler_guard.h"
#include "tests/app/dialog_recorder.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The last character decides by its code: "/" (0x2F) lies above "." (0x2E) and gets a stop, while
// "-" (0x2D), a space and the stop itself do not. An empty message stays empty.
TEST(ErrorDisplayTest, AddsAFullStopAfterCharactersAboveIt) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"Error opening serial port", "Error opening serial port."},
      {"File handle is not a comm handle ", "File handle is not a comm handle "},
      {"'$0x' is not a valid integer value", "'$0x' is not a valid integer value."},
      {"ends in a stop.", "ends in a stop."},
      {"ends in a hyphen-", "ends in a hyphen-"},
      {"ends in a slash/", "ends in a slash/."},
      {u"中文"_s, u"中文."_s},
      {"", ""},
  };
  for (const auto& [message, shown] : cases) {
    EXPECT_EQ(ErrorDisplayText(message), shown) << message.toStdString();
  }
}

TEST(ErrorDisplayTest, StopsTheHandlerAndShowsOneErrorBox) {
  DialogRecorder dialogs;
  int steps = 0;
  EXPECT_FALSE(RunHandler([&] {
    ++steps;
    throw std::runtime_error("Error opening serial port");
    ++steps;
  }));
  // The throw left the handler before its second increment.
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(dialogs.Shown(),
            (std::vector<ShownDialog>{{DialogKind::Error, u"Error opening serial port."_s}}));
  EXPECT_TRUE(RunHandler([&] { ++steps; }));
  EXPECT_EQ(steps, 2);
  // The handler that ran to its end returned true and added no box, so the one from the failure is
  // still the only one.
  EXPECT_EQ(dialogs.Shown().size(), 1u);
}

}  // namespace
