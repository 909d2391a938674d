// The options, parsed and as the real binary answers them with no display:
// --help and --version print and end, anything else unknown is a usage error.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

struct ParseCase {
  std::vector<std::string> args;
  Action action;
  std::string log_file;
};

CommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "quillary");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseCommandLine(int(argv.size() - 1), argv.data());
}

TEST(CommandLineParse, TellsWhatToDo) {
  const ParseCase cases[] = {
      {{}, Action::Run, ""},
      {{"--log", "a.log"}, Action::Run, "a.log"},
      {{"--log=/tmp/b c.log"}, Action::Run, "/tmp/b c.log"},
      {{"--help"}, Action::Help, ""},
      {{"--version"}, Action::Version, ""},
      {{"--log", "x", "--version"}, Action::Version, "x"},
      {{"--help", "--version"}, Action::Help, ""},
      {{"--bogus"}, Action::Usage, ""},
      {{"-h"}, Action::Usage, ""},
      {{"--log"}, Action::Usage, ""},
      {{"--log="}, Action::Usage, ""},
      {{"stray"}, Action::Usage, ""},
  };
  for (const ParseCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, c.action);
    if (c.action != Action::Usage) {
      EXPECT_EQ(line.log_file, c.log_file);
    }
  }
}

struct Outcome {
  int exit_code;
  QString out;
  QString err;
};

// The binary with no display at all and a port table that would complain on stderr if read.
Outcome RunBinary(const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    env.remove(QString::fromLatin1(name));
  }
  env.insert(QStringLiteral("QUILLARY_PORTS"), QStringLiteral("/nonexistent/quillary-ports"));
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(QUILLARY_BINARY), args);
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return {-1, {}, QStringLiteral("did not end")};
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromLocal8Bit(process.readAllStandardOutput()),
          QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(CommandLineBinary, HelpAndVersionPrintAndExitWithoutADisplay) {
  const Outcome help = RunBinary({QStringLiteral("--help")});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: quillary [--log FILE]\n")))
      << help.out.toStdString();
  for (const char* option : {"--log FILE", "--help", "--version"}) {
    EXPECT_TRUE(help.out.contains(QString::fromLatin1(option))) << option;
  }
  EXPECT_EQ(help.err, QString());

  const Outcome version = RunBinary({QStringLiteral("--version")});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, QStringLiteral("quillary " QUILLARY_VERSION "\n"));
  EXPECT_EQ(version.err, QString());
}

TEST(CommandLineBinary, UnknownOptionOrMissingFileIsAUsageErrorOnStderr) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("never.log"));
  const QStringList cases[] = {{QStringLiteral("--bogus")},
                               {QStringLiteral("--log")},
                               {QStringLiteral("--log"), log, QStringLiteral("stray")}};
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    const Outcome run = RunBinary(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, QString());
    EXPECT_TRUE(run.err.contains(QStringLiteral("Usage: quillary"))) << run.err.toStdString();
    // The first line is getopt's or our own reason, naming the program.
    EXPECT_TRUE(run.err.startsWith(QStringLiteral(QUILLARY_BINARY ": "))) << run.err.toStdString();
  }
  EXPECT_FALSE(QFile::exists(log)) << "a usage error started recording";
}

}  // namespace
