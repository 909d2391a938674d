// The options, parsed and as the real binary answers them with no display:
// --help and --version print and end, Qt's options go to Qt, anything else is
// a usage error before Qt exists, and no display is one line.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

struct ParseCase {
  std::vector<std::string> args;
  Action action;
  std::string log_file;
  std::vector<std::string> qt_args;
  std::string language = {};
};

CommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "quillary");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseCommandLine(int(argv.size() - 1), argv.data());
}

TEST(CommandLineParse, TellsWhatToDoAndWhatGoesToQt) {
  using S = std::vector<std::string>;
  const ParseCase cases[] = {
      {{}, Action::Run, "", {}},
      {{"--log", "a.log"}, Action::Run, "a.log", {}},
      {{"--log=/tmp/b c.log"}, Action::Run, "/tmp/b c.log", {}},
      // A file named like an option is still the file, and never Qt's.
      {{"--log", "-reverse"}, Action::Run, "-reverse", {}},
      {{"--log", "--help"}, Action::Run, "--help", {}},
      {{"--help"}, Action::Help, "", {}},
      {{"-h"}, Action::Help, "", {}},
      {{"--version"}, Action::Version, "", {}},
      {{"-V"}, Action::Version, "", {}},
      {{"--log", "x", "--version"}, Action::Version, "x", {}},
      {{"--help", "--version"}, Action::Help, "", {}},
      {{"--lang", "en"}, Action::Run, "", {}, "en"},
      {{"--lang=zh_CN.UTF-8", "--log", "f"}, Action::Run, "f", {}, "zh_CN.UTF-8"},
      {{"--lang", "-reverse"}, Action::Usage, "", {}},
      {{"--lang", "fr"}, Action::Usage, "", {}},
      {{"--lang"}, Action::Usage, "", {}},
      {{"--lang="}, Action::Usage, "", {}},
      {{"--lan", "en"}, Action::Usage, "", {}},
      // Qt's options, with the value each takes, in their order.
      {{"-platform", "offscreen"}, Action::Run, "", S{"-platform", "offscreen"}},
      {{"-style", "fusion", "--log", "f", "-reverse"},
       Action::Run,
       "f",
       S{"-style", "fusion", "-reverse"}},
      {{"-style=fusion", "-stylesheet=a.qss", "-stylesheet", "b.qss"},
       Action::Run,
       "",
       S{"-style=fusion", "-stylesheet=a.qss", "-stylesheet", "b.qss"}},
      {{"-display", ":1", "-geometry", "640x480+0+0", "-qwindowgeometry", "1x1"},
       Action::Run,
       "",
       S{"-display", ":1", "-geometry", "640x480+0+0", "-qwindowgeometry", "1x1"}},
      {{"-session", "s", "-plugin", "p", "-platformpluginpath", "/d", "-platformtheme", "t"},
       Action::Run,
       "",
       S{"-session", "s", "-plugin", "p", "-platformpluginpath", "/d", "-platformtheme", "t"}},
      {{"-title", "T", "-name", "N", "-qwindowtitle", "Q", "-qwindowicon", "i.png"},
       Action::Run,
       "",
       S{"-title", "T", "-name", "N", "-qwindowtitle", "Q", "-qwindowicon", "i.png"}},
      {{"-widgetcount", "-nograb", "-dograb", "-sync", "-qmljsdebugger=port:1234"},
       Action::Run,
       "",
       S{"-widgetcount", "-nograb", "-dograb", "-sync", "-qmljsdebugger=port:1234"}},
      // A Qt option's value is taken whatever it looks like.
      {{"-title", "--log"}, Action::Run, "", S{"-title", "--log"}},
      {{"-platform", "offscreen", "--version"}, Action::Version, "", S{"-platform", "offscreen"}},
      // Refused: unknown, abbreviated, missing or unwanted values, stray words.
      {{"--bogus"}, Action::Usage, "", {}},
      {{"--lgo", "f"}, Action::Usage, "", {}},
      {{"--he"}, Action::Usage, "", {}},
      {{"--ver"}, Action::Usage, "", {}},
      {{"--lo", "f"}, Action::Usage, "", {}},
      {{"-help"}, Action::Usage, "", {}},
      {{"-v"}, Action::Usage, "", {}},
      {{"-hV"}, Action::Usage, "", {}},
      {{"--help=yes"}, Action::Usage, "", {}},
      {{"--log"}, Action::Usage, "", {}},
      {{"--log="}, Action::Usage, "", {}},
      {{"--log", ""}, Action::Usage, "", {}},
      {{"stray"}, Action::Usage, "", {}},
      {{"-"}, Action::Usage, "", {}},
      {{"--"}, Action::Usage, "", {}},
      {{"-platform"}, Action::Usage, "", {}},
      {{"-style"}, Action::Usage, "", {}},
      {{"-platform=offscreen"}, Action::Usage, "", {}},
      {{"--platform", "offscreen"}, Action::Usage, "", {}},
      {{"-plat", "offscreen"}, Action::Usage, "", {}},
      {{"-qmljsdebugger"}, Action::Usage, "", {}},
      {{"-reverse=1"}, Action::Usage, "", {}},
      {{"-reverse", "stray"}, Action::Usage, "", {}},
  };
  for (const ParseCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, c.action);
    if (c.action != Action::Usage) {
      EXPECT_EQ(line.log_file, c.log_file);
      EXPECT_EQ(line.qt_args, c.qt_args);
      EXPECT_EQ(line.language, c.language);
    }
  }
}

struct Outcome {
  int exit_code;  // -1: killed by a signal (Qt's abort) or by the test
  QString out;
  QString err;
  bool was_running = false;  // still running when `until` held
};

// The binary with no display at all and a port table that would complain on
// stderr if read. With `until`, it is ended once its stderr satisfies that.
Outcome RunBinary(const QStringList& args, const QStringList& set_env = {},
                  const std::function<bool(const QString& err)>& until = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    env.remove(QString::fromLatin1(name));
  }
  env.insert(QStringLiteral("QUILLARY_PORTS"), QStringLiteral("/nonexistent/quillary-ports"));
  for (const QString& pair : set_env) {
    env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
  }
  QProcess process;
  process.setProcessEnvironment(env);
  // Qt's abort leaves no core behind.
  process.setChildProcessModifier([] {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  });
  process.start(QStringLiteral(QUILLARY_BINARY), args);
  Outcome outcome{-1, {}, {}};
  QByteArray err;
  QDeadlineTimer deadline(30000);
  while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    process.waitForReadyRead(100);
    err += process.readAllStandardError();
    if (until && until(QString::fromLocal8Bit(err))) {
      outcome.was_running = process.state() != QProcess::NotRunning;
      break;
    }
  }
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
  } else if (process.exitStatus() == QProcess::NormalExit) {
    outcome.exit_code = process.exitCode();
  }
  outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  outcome.err = QString::fromLocal8Bit(err + process.readAllStandardError());
  return outcome;
}

TEST(CommandLineBinary, HelpAndVersionPrintAndExitWithoutADisplay) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const Outcome help = RunBinary({QString::fromLatin1(option)});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: quillary [--log FILE]")))
        << help.out.toStdString();
    for (const char* named : {"--log FILE", "--lang LANG", "QUILLARY_LANG", "--help", "--version",
                              "-platform offscreen"}) {
      EXPECT_TRUE(help.out.contains(QString::fromLatin1(named))) << named;
    }
    EXPECT_EQ(help.err, QString());
  }
  for (const char* option : {"--version", "-V"}) {
    SCOPED_TRACE(option);
    const Outcome version = RunBinary({QString::fromLatin1(option)});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, QStringLiteral("quillary " QUILLARY_VERSION "\n"));
    EXPECT_EQ(version.err, QString());
  }
}

// With no display, reaching QApplication would end in exit status 1: a 2 shows
// the refusal came before it.
TEST(CommandLineBinary, UnknownOptionOrMissingValueIsAUsageErrorBeforeQt) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("never.log"));
  const QStringList cases[] = {{QStringLiteral("--bogus")},
                               {QStringLiteral("--log")},
                               {QStringLiteral("--log"), log, QStringLiteral("stray")},
                               {QStringLiteral("--lgo"), log},
                               {QStringLiteral("--he")},
                               {QStringLiteral("--ver")},
                               {QStringLiteral("-platform")},
                               {QStringLiteral("-p"), QStringLiteral("offscreen")},
                               {QStringLiteral("--log"), log, QStringLiteral("-style")},
                               {QStringLiteral("--lang"), QStringLiteral("fr")},
                               {QStringLiteral("--lang")}};
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    const Outcome run = RunBinary(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, QString());
    EXPECT_TRUE(run.err.contains(QStringLiteral("Usage: quillary"))) << run.err.toStdString();
    // The first line is the reason, naming the program and the argument.
    EXPECT_TRUE(run.err.startsWith(QStringLiteral(QUILLARY_BINARY ": "))) << run.err.toStdString();
    const QString reason = run.err.section(u'\n', 0, 0);
    EXPECT_TRUE(reason.contains(args.size() == 3 ? args[2] : args[0])) << reason.toStdString();
  }
  EXPECT_FALSE(QFile::exists(log)) << "a usage error started recording";
}

TEST(CommandLineBinary, NoDisplayIsOneLineSayingHowToGetOneAndStatusOne) {
  struct Case {
    const char* name;
    QStringList env;
    QString names;  // what the line must name besides the remedies
  };
  const Case cases[] = {
      {"nothing set", {}, QStringLiteral("DISPLAY")},
      // A display nobody serves: Qt's X11 platform cannot connect to it.
      {"an unreachable display",
       {QStringLiteral("DISPLAY=/nonexistent/quillary-x11:0")},
       QStringLiteral("'/nonexistent/quillary-x11:0'")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = RunBinary({}, c.env);
    EXPECT_EQ(run.exit_code, 1) << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith(u'\n')) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("quillary: "))) << run.err.toStdString();
    for (const QString& named : {c.names, QStringLiteral("-platform offscreen")}) {
      EXPECT_TRUE(run.err.contains(named))
          << named.toStdString() << " in " << run.err.toStdString();
    }
  }
}

// Qt's options reach Qt with their values: -platform offscreen runs the
// console with no display (it waits in its no-port box) and -style is
// answered by Qt itself. A platform chosen and broken keeps Qt's own words.
TEST(CommandLineBinary, QtsOptionsReachQt) {
  const QString style = QStringLiteral("quillary-no-such-style");
  const Outcome offscreen = RunBinary(
      {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style"), style},
      {}, [&](const QString& err) { return err.contains(style); });
  EXPECT_TRUE(offscreen.was_running) << offscreen.err.toStdString();
  EXPECT_TRUE(offscreen.err.contains(style)) << offscreen.err.toStdString();

  const QString platform = QStringLiteral("quillary-no-such-platform");
  const Outcome broken = RunBinary({QStringLiteral("-platform"), platform});
  EXPECT_NE(broken.exit_code, 0);
  EXPECT_NE(broken.exit_code, 1);
  EXPECT_TRUE(broken.err.contains(platform)) << broken.err.toStdString();
  EXPECT_FALSE(broken.err.contains(QStringLiteral("-platform offscreen")))
      << broken.err.toStdString();
}

}  // namespace
