/*
 * Looks an argument up in a fixed table, alone or joined to its value by "=", as the entry's kind
 * allows.
 */
#include "app/qt_options.h"

namespace {

using enum QtOptionValue;

// QGuiApplication's, QApplication's and the X11 platform's documented options.
constexpr QtOption kQtOptions[] = {
    {"-platform", Next},
    {"-platformpluginpath", Next},
    {"-platformtheme", Next},
    {"-plugin", Next},
    {"-qmljsdebugger", EqOnly},
    {"-qwindowgeometry", Next},
    {"-qwindowicon", Next},
    {"-qwindowtitle", Next},
    {"-reverse", None},
    {"-session", Next},
    {"-style", NextOrEq},
    {"-stylesheet", NextOrEq},
    {"-widgetcount", None},
    {"-display", Next},
    {"-geometry", Next},
    {"-title", Next},
    {"-name", Next},
    {"-nograb", None},
    {"-dograb", None},
    {"-sync", None},
};

}  // namespace

const QtOption* FindQtOption(std::string_view arg) {
  for (const QtOption& option : kQtOptions) {
    // Bare "-qmljsdebugger" is refused, as its value can only be joined.
    if (arg == option.name) return option.value == EqOnly ? nullptr : &option;
    const bool joined = option.value == EqOnly || option.value == NextOrEq;
    // Something must follow the "=": "-style=" has 7 characters, not more than 6 + 1.
    // "-stylesheet=a" also starts with "-style", but has "s" at index 6 and goes on to its own
    // entry.
    if (joined && arg.size() > option.name.size() + 1 && arg.starts_with(option.name) &&
        arg[option.name.size()] == '=') {
      return &option;
    }
  }
  return nullptr;
}
