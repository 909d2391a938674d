#include "app/command_line.h"

#include <getopt.h>

CommandLine ParseCommandLine(int argc, char** argv) {
  enum { kLog = 1, kHelp, kVersion };
  static const option kOptions[] = {{"log", required_argument, nullptr, kLog},
                                    {"help", no_argument, nullptr, kHelp},
                                    {"version", no_argument, nullptr, kVersion},
                                    {nullptr, 0, nullptr, 0}};
  CommandLine line;
  optind = 0;  // a fresh scan, also when called again
  int option;
  // getopt's own messages on stderr are the usual ones.
  while ((option = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    switch (option) {
      case kLog:
        if (*optarg == '\0') {
          std::fprintf(stderr, "%s: option '--log' needs a file name\n", argv[0]);
          line.action = CommandLine::Action::Usage;
          return line;
        }
        line.log_file = optarg;
        break;
      case kHelp:
        if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Help;
        break;
      case kVersion:
        if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Version;
        break;
      default:
        line.action = CommandLine::Action::Usage;
        return line;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "%s: unexpected argument '%s'\n", argv[0], argv[optind]);
    line.action = CommandLine::Action::Usage;
  }
  return line;
}

void PrintUsage(std::FILE* out) {
  std::fputs(
      "Usage: quillary [--log FILE]\n"
      "       quillary --help | --version\n"
      "A serial-port console: pick a port, send frames, watch the traffic log.\n"
      "\n"
      "Options:\n"
      "  --log FILE   record the log to FILE from the first line, appending\n"
      "  --help       show this help and exit\n"
      "  --version    show the version and exit\n",
      out);
}

void PrintVersion(std::FILE* out) {
  std::fputs("quillary " QUILLARY_VERSION "\n", out);
}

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
