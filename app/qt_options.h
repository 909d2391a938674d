// The options Qt documents for QApplication and its platforms, which the
// console hands on to Qt untouched.
#pragma once

#include <string_view>

enum class QtOptionValue {
  None,      // -reverse
  Next,      // -platform offscreen
  NextOrEq,  // -style fusion, -style=fusion
  EqOnly,    // -qmljsdebugger=port:1234
};

struct QtOption {
  std::string_view name;
  QtOptionValue value;
};

// The entry `arg` names, alone or, where the option takes its value that
// way, followed by "=" and the value; nullptr for anything else.
const QtOption* FindQtOption(std::string_view arg);
