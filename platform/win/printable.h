// Text from outside (a port name, a link target) made fit to print as part of
// one line: each control character becomes '?', so that a newline in a link
// target cannot forge a line of its own, nor an escape sequence reach the
// terminal. Other bytes, UTF-8 among them, stay as they are.
#pragma once

#include <string>

namespace platform {

std::string Printable(std::string text);

}  // namespace platform
