/*
 * Sorts the arguments into the program's own options and Qt's, and prints the help, version and
 * usage texts. ParseCommandLine walks argv with one Parser, which tries the table of own options
 * first, then Qt's list, and refuses what is in neither; the first refusal ends the walk. The
 * CommandLine it returns tells FinishWithoutWindow what to print, and its qt_args are what
 * QtArguments turns back into an argc and argv.
 */
#include "app/command_line.h"

#include <string>
#include <string_view>

#include "app/language.h"
#include "app/qt_options.h"

namespace {

using Action = CommandLine::Action;

// Our own options, matched by their whole name only: a prefix is no option.
struct OwnOption {
  const char* name;
  const char* short_name;  // nullptr where there is none
  const char* value_name;  // nullptr where it takes no value
  void (*apply)(CommandLine& line, const char* value);
};

// Action::Run doubles as "nothing chosen yet". Refuse sets its action directly instead, so a bad
// argument after --help still ends in Usage.
void SetAction(CommandLine& line, Action action) {
  if (line.action == Action::Run) line.action = action;  // the first one given wins
}

constexpr OwnOption kOwnOptions[] = {
    {"--log", nullptr, "a file name",
     [](CommandLine& line, const char* file) { line.log_file = file; }},
    {"--lang", nullptr, "a language, en or zh",
     [](CommandLine& line, const char* language) { line.language = language; }},
    {"--help", "-h", nullptr,
     [](CommandLine& line, const char*) { SetAction(line, Action::Help); }},
    {"--version", "-V", nullptr,
     [](CommandLine& line, const char*) { SetAction(line, Action::Version); }},
};

// `arg` is NUL-terminated, so a value joined with "=" is too.
const OwnOption* FindOwnOption(std::string_view arg, const char** joined_value) {
  for (const OwnOption& option : kOwnOptions) {
    const std::string_view name = option.name;
    if (arg == name || (option.short_name && arg == option.short_name)) return &option;
    // "--log=a.txt" matches here and the value starts at "a.txt", while "--logs" matches nothing.
    // The size test comes first so that the index stays inside `arg`. Short names have no joined
    // form.
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
      *joined_value = arg.data() + name.size() + 1;
      return &option;
    }
  }
  return nullptr;
}

struct Parser {
  int argc;
  char** argv;
  int at = 1;
  CommandLine line;

  bool Refuse(const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", argv[0], reason.c_str());
    line.action = Action::Usage;
    return false;
  }

  bool Own(const OwnOption& option, const char* joined_value) {
    const std::string name = option.name;
    // Even "--help=" is refused: its joined value is an empty string, not nullptr.
    if (!option.value_name) {
      if (joined_value) return Refuse("option '" + name + "' takes no value");
      option.apply(line, nullptr);
      return true;
    }
    // The next argument is taken whatever it looks like, so "--log --help" names a file "--help".
    // Moving `at` here keeps the main loop from reading the value as an option.
    const char* value = joined_value ? joined_value : at + 1 < argc ? argv[++at] : nullptr;
    // With "--log=" and an empty next argument both refused, an empty log_file or language can
    // only mean that the option was not given.
    if (!value || *value == '\0') {
      return Refuse("option '" + name + "' needs " + option.value_name);
    }
    option.apply(line, value);
    return true;
  }

  bool Qt(const QtOption& option) {
    line.qt_args.emplace_back(argv[at]);
    // A NextOrEq option takes the next argument only when it stands there as its bare name;
    // written with "=", it already carries its value.
    const bool needs_next = option.value == QtOptionValue::Next ||
                            (option.value == QtOptionValue::NextOrEq && argv[at] == option.name);
    if (!needs_next) return true;
    if (at + 1 >= argc) return Refuse("Qt's option '" + line.qt_args.back() + "' needs a value");
    line.qt_args.emplace_back(argv[++at]);
    return true;
  }

  // Handles the argument at `at` and leaves `at` on the last one it used, so the caller's
  // increment lands on the next unread one. False means refused, with the reason already printed.
  bool One() {
    const std::string_view arg = argv[at];
    const char* joined_value = nullptr;
    if (const OwnOption* own = FindOwnOption(arg, &joined_value)) return Own(*own, joined_value);
    if (const QtOption* qt = FindQtOption(arg)) return Qt(*qt);
    if (arg.starts_with('-')) return Refuse("unknown option '" + std::string(arg) + "'");
    return Refuse("unexpected argument '" + std::string(arg) + "'");
  }
};

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  Parser parser{argc, argv, 1, {}};
  for (; parser.at < argc; ++parser.at) {
    if (!parser.One()) break;
  }
  const std::string& language = parser.line.language;
  // Checked after the walk, so "--lang fr --help" still shows the help, and of several --lang
  // options only the last one's value is looked at.
  if (parser.line.action == Action::Run && !language.empty() && !ParseLanguage(language)) {
    parser.Refuse("option '--lang' takes en or zh, not '" + language + "'");
  }
  return parser.line;
}

void PrintUsage(std::FILE* out) {
  std::fputs(
      "Usage: quillary [--log FILE] [--lang LANG] [Qt options]\n"
      "       quillary --help | --version\n"
      "A serial-port console: pick a port, send frames, watch the traffic log.\n"
      "\n"
      "Options:\n"
      "  --log FILE     record the log to FILE from the first line, appending\n"
      "  --lang LANG    the window's language: en (English) or zh (Chinese, the\n"
      "                 default); QUILLARY_LANG gives it when this is not given\n"
      "  --help, -h     show this help and exit\n"
      "  --version, -V  show the version and exit\n"
      "\n"
      "Qt's own options are passed on to Qt, for example -platform offscreen,\n"
      "-style NAME, -display HOST:SCREEN, -geometry WxH+X+Y, -reverse.\n",
      out);
}

void PrintVersion(std::FILE* out) {
  std::fputs("quillary " QUILLARY_VERSION "\n", out);
}

// Text that was asked for goes to stdout with status 0; after a refused command line the usage
// goes to stderr with status 2. Run prints nothing.
int FinishWithoutWindow(const CommandLine& line) {
  switch (line.action) {
    case CommandLine::Action::Help:
      PrintUsage(stdout);
      return 0;
    case CommandLine::Action::Version:
      PrintVersion(stdout);
      return 0;
    case CommandLine::Action::Usage:
      PrintUsage(stderr);
      return 2;
    case CommandLine::Action::Run:
      break;
  }
  return 0;
}

QtArguments::QtArguments(const char* program, const std::vector<std::string>& qt_args)
    : argc_(int(qt_args.size()) + 1) {
  strings_.emplace_back(program);
  strings_.insert(strings_.end(), qt_args.begin(), qt_args.end());
  // Pointers are taken only once all strings are in place, since a growing vector moves its
  // strings and their data. The closing nullptr is not counted: one Qt option gives argc_ 2 and
  // three pointers.
  for (std::string& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}
