// The console's few options, read before Qt exists: --help and --version need
// no display and must not touch a port. Qt's own options are passed on to Qt
// by name; anything else is refused, so a mistyped option is never ignored.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct CommandLine {
  enum class Action { Run, Help, Version, Usage };
  Action action = Action::Run;
  // Empty when not recording from the start.
  std::string log_file;
  // --lang's value, one ParseLanguage knows; empty when not given.
  std::string language;
  // Qt's options with their values, in the order given.
  std::vector<std::string> qt_args;
};

// Unknown options, missing values and stray arguments give Action::Usage,
// with the reason on stderr.
CommandLine ParseCommandLine(int argc, char** argv);
void PrintUsage(std::FILE* out);
void PrintVersion(std::FILE* out);
// What main does for Help, Version and Usage: prints and gives the exit status.
int FinishWithoutWindow(const CommandLine& line);

// The argc and argv QApplication gets: the program's name and Qt's options,
// never ours, so a log file named like a Qt option stays a file name. Qt keeps
// references to both, so this outlives the application.
class QtArguments {
 public:
  QtArguments(const char* program, const std::vector<std::string>& qt_args);
  QtArguments(const QtArguments&) = delete;
  QtArguments& operator=(const QtArguments&) = delete;
  int& Count() { return argc_; }
  char** Values() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
  int argc_;
};
