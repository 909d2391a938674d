// Outside text printed in a line of ours (the trace, quillary-ports) stays
// in that line and sends nothing to the terminal.
#include "platform/win/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(Printable, ControlCharactersBecomeQuestionMarks) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/tmp/a\nCOM9   /dev/ttyS0   opens", "/tmp/a?COM9   /dev/ttyS0   opens"},
      {"\x1b[2J\r\t", "?[2J??"},
      {std::string("a\0b", 3), "a?b"},
      {"\x7f\x1f ~", "?? ~"},
      {"/dev/串口", "/dev/串口"},  // UTF-8 stays
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::Printable(c.in), c.out) << c.in;
}

}  // namespace
