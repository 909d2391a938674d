// The panel's settings file: what is written reads back the same, nothing is
// written before the user changed something, and a file that cannot be used
// gives the defaults, is kept aside and is named once on stderr.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/panel/settings_file.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks saving and loading of the panel's settings on real files below a temporary folder, with
// stderr captured to count the messages. EverythingSet supplies a filled-in value to write, and a
// fresh SettingsFile reads it back, so the comparison rests on the file and not on an object's
// memory. Damaged input is put in place with WriteAll, loaded, and then looked for under its new
// name with ReadAll, which gives empty bytes for a file that does not open.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because gtest's ASSERT macros leave the function with a plain return. Opening with
// WriteOnly also truncates, so nothing of an earlier file remains.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

BenchSettings EverythingSet() {
  BenchSettings s;
  s.shown = true;
  // Covers a name outside ASCII, a quote and a backslash that JSON has to escape, and a frame
  // whose name and text are empty; the flags appear both set and clear.
  s.frames = {{QStringLiteral(u"读寄存器"), QStringLiteral("01 03 00 11 00 01"), true, true, true},
              {QStringLiteral("AT"), QStringLiteral("AT+GMR \"x\"\\"), false, false, false},
              {QString(), QString(), true, false, true}};
  s.interval_ms = 250;
  s.enter_sends = true;
  s.history_keys = true;
  s.modbus = true;
  s.text = {text::LineEnding::kCrLf, true, text::Encoding::kGbk, true};
  s.sequence = {5, true, 750, SequenceRepeat::kTimes, 7};
  return s;
}

class SettingsFileTest : public ::testing::Test {
 protected:
  QString Path() const { return QString::fromStdString(dir_.path()) + "/quillary/panel.json"; }
  test_support::TempDir dir_{"quillary-settings"};
};

TEST_F(SettingsFileTest, PathFollowsXdgConfigHomeAndFallsBackToHome) {
  {
    test_support::EnvGuard xdg("XDG_CONFIG_HOME", "/x/conf");
    EXPECT_EQ(DefaultSettingsPath(), QStringLiteral("/x/conf/quillary/panel.json"));
  }
  // An XDG_CONFIG_HOME that is set but empty counts as not set, so HOME decides.
  test_support::EnvGuard xdg("XDG_CONFIG_HOME", "");
  test_support::EnvGuard home("HOME", "/home/u");
  EXPECT_EQ(DefaultSettingsPath(), QStringLiteral("/home/u/.config/quillary/panel.json"));
  // With neither variable to go by, the path is empty and not a relative one.
  home.Set(std::nullopt);
  EXPECT_EQ(DefaultSettingsPath(), QString());
}

TEST_F(SettingsFileTest, WhatIsSavedLoadsBackAndAMissingFileGivesTheDefaultsSilently) {
  SettingsFile first(Path());
  testing::internal::CaptureStderr();
  EXPECT_EQ(first.Load(), BenchSettings());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(first.Existed());
  EXPECT_FALSE(QFileInfo::exists(Path())) << "loading wrote a file";
  ASSERT_TRUE(first.Save(EverythingSet()));
  // A second object has to take its values from the disk, and its Existed shows that the file was
  // found, where the first reported none.
  SettingsFile second(Path());
  EXPECT_EQ(second.Load(), EverythingSet());
  EXPECT_TRUE(second.Existed());
  // Nothing but the file itself is left in its folder (the save's temporary is gone).
  EXPECT_EQ(QDir(QFileInfo(Path()).absolutePath()).entryList(QDir::Files),
            QStringList{QStringLiteral("panel.json")});
}

TEST_F(SettingsFileTest, NumbersOutOfRangeAreBroughtIntoIt) {
  BenchSettings s;
  QString why;
  // Numbers outside the range are no damage: parsing succeeds and each takes the nearest limit, so
  // -3 becomes 0 and 0 rounds become 1. 1e12 is too large for a 32-bit int, so the limit has to be
  // applied before the value is narrowed.
  ASSERT_TRUE(SettingsFromJson(
      R"({"interval_ms": 5, "sequence": {"gap_ms": -3, "times": 0, "reply_timeout_ms": 1e12}})", s,
      why))
      << why.toStdString();
  EXPECT_EQ(s.interval_ms, kMinIntervalMs);
  EXPECT_EQ(s.sequence.gap_ms, 0);
  EXPECT_EQ(s.sequence.times, 1);
  EXPECT_EQ(s.sequence.reply_timeout_ms, kMaxGapMs);
}

TEST_F(SettingsFileTest, ADamagedFileGivesTheDefaultsIsKeptAsideAndNamedOnce) {
  // Some of these are valid JSON with one wrong part. A single bad value rejects the whole file,
  // so no half-read settings are mixed with defaults.
  const std::vector<std::pair<const char*, QByteArray>> cases = {
      {"not JSON", "frames: none"},
      {"cut short", R"({"frames": [{"name": "a", "text": "01")"},
      {"an array", "[1, 2]"},
      {"frames not a list", R"({"frames": {"name": "a"}})"},
      {"a frame without text", R"({"frames": [{"name": "a"}]})"},
      {"a flag of the wrong kind", R"({"enter_sends": "yes"})"},
      {"an unknown encoding", R"({"text": {"encoding": "latin9"}})"},
      {"a later version", R"({"version": 2})"},
      {"empty", ""},
  };
  for (const auto& [what, content] : cases) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path()).absolutePath()));
    WriteAll(Path(), content);
    SettingsFile file(Path());
    testing::internal::CaptureStderr();
    EXPECT_EQ(file.Load(), BenchSettings());
    const std::string err = testing::internal::GetCapturedStderr();
    // One newline means one message, and that message has to name both the file and where it was
    // put.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(Path().toStdString()), std::string::npos) << err;
    EXPECT_NE(err.find("panel.json.damaged"), std::string::npos) << err;
    EXPECT_EQ(ReadAll(Path() + ".damaged"), content);
    // The damaged file is moved, not copied, which leaves the path free for the save that follows.
    EXPECT_FALSE(QFileInfo::exists(Path()));
    // A later save writes a new file and leaves the damaged one alone.
    ASSERT_TRUE(file.Save(EverythingSet()));
    EXPECT_EQ(ReadAll(Path() + ".damaged"), content);
    // The next damaged file does not replace the first.
    WriteAll(Path(), "}");
    testing::internal::CaptureStderr();
    EXPECT_EQ(SettingsFile(Path()).Load(), BenchSettings());
    // Called for its side effect: it ends the capture, and gtest allows one stderr capture at a
    // time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadAll(Path() + ".damaged"), content);
    // The name ".damaged" is taken by then, so the second file gets the suffix ".2" and both
    // contents survive.
    EXPECT_EQ(ReadAll(Path() + ".damaged.2"), "}");
    // Clears the folder for the next case; a ".damaged" left behind would push that case's file to
    // ".damaged.2".
    QDir(QFileInfo(Path()).absolutePath()).removeRecursively();
  }
}

TEST_F(SettingsFileTest, AnUnreadableFileIsKeptAsideToo) {
  // A folder where the file should be: it opens for no one, root included.
  ASSERT_TRUE(QDir().mkpath(Path() + "/inside"));
  SettingsFile file(Path());
  testing::internal::CaptureStderr();
  EXPECT_EQ(file.Load(), BenchSettings());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
  // The folder is moved with its contents, as "inside" shows, and the path is then free for an
  // ordinary save.
  EXPECT_TRUE(QFileInfo(Path() + ".damaged/inside").isDir());
  EXPECT_TRUE(file.Save(EverythingSet()));
  EXPECT_EQ(SettingsFile(Path()).Load(), EverythingSet());
}

TEST_F(SettingsFileTest, AFailedWriteIsToldOnceAndKeepsTheOldFile) {
  ASSERT_TRUE(SettingsFile(Path()).Save(EverythingSet()));
  // A plain file where the folder should be: no one, root included, can write below it.
  const QString blocked = QString::fromStdString(dir_.path()) + "/plain-file";
  WriteAll(blocked, "x");
  SettingsFile file(blocked + "/quillary/panel.json");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(file.Save(EverythingSet()));
  // The same object fails a second time and still returns false, but adds no second line to
  // stderr.
  EXPECT_FALSE(file.Save(EverythingSet()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(ReadAll(blocked), "x");
  EXPECT_EQ(SettingsFile(Path()).Load(), EverythingSet());
}

}  // namespace
