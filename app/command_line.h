// The console's few options, read before Qt exists: --help and --version need
// no display and must not touch a port.
#pragma once

#include <cstdio>
#include <string>

struct CommandLine {
  enum class Action { Run, Help, Version, Usage };
  Action action = Action::Run;
  // Empty when not recording from the start.
  std::string log_file;
};

// Unknown options and stray arguments give Action::Usage; getopt has said why on stderr.
CommandLine ParseCommandLine(int argc, char** argv);
void PrintUsage(std::FILE* out);
void PrintVersion(std::FILE* out);
// What main does for Help, Version and Usage: prints and gives the exit status.
int FinishWithoutWindow(const CommandLine& line);
