/*
 * Turns the panel's settings into JSON and back, and keeps them in one file. The Read helpers
 * leave a default alone when its key is absent and throw Damaged when a value is of the wrong
 * kind, which SettingsFromJson turns into false and a reason. Load renames a file it cannot use
 * out of the way; if that fails it sets blocked_, and Save then refuses to write. Load has to run
 * before the first Save, since nothing else finds out that the file must be left alone.
 */
#include "app/panel/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// Written to the file and compared on reading; a file with any other number is refused, so raising
// this sets existing files aside unless ReadSettings learns to take them.
constexpr int kVersion = 1;

// This table and the two below are indexed by the enum's value, both when writing and when
// reading. Their order must follow the enumerators, or stored settings change their meaning.
const char* const kLineEndings[] = {"none", "cr", "lf", "crlf"};
const char* const kEncodings[] = {"seed", "utf8", "gbk"};
const char* const kRepeats[] = {"once", "times", "until_stopped"};

// A value of the wrong kind: the file is not ours, or was cut.
struct Damaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A missing key comes back as undefined, which callers take as "keep the default". A key that is
// present with null has a type of its own and is refused.
QJsonValue Field(const QJsonObject& object, const char* key, QJsonValue::Type type) {
  const QJsonValue value = object.value(QLatin1StringView(key));
  if (value.isUndefined()) return value;
  if (value.type() != type) throw Damaged(std::string("\"") + key + "\" has the wrong type");
  return value;
}

void Read(const QJsonObject& o, const char* key, bool& out) {
  const QJsonValue v = Field(o, key, QJsonValue::Bool);
  if (!v.isUndefined()) out = v.toBool();
}

void Read(const QJsonObject& o, const char* key, QString& out) {
  const QJsonValue v = Field(o, key, QJsonValue::String);
  if (!v.isUndefined()) out = v.toString();
}

// A number out of range is brought into it rather than refused: an edited
// file still works.
void Read(const QJsonObject& o, const char* key, int& out, int low, int high) {
  const QJsonValue v = Field(o, key, QJsonValue::Double);
  // Clamped while still a double, because casting one that does not fit an int is undefined. With
  // a high limit of 1000, 1e12 becomes 1000; a fraction is cut off, so 250.7 becomes 250.
  if (!v.isUndefined()) out = int(std::clamp(v.toDouble(), double(low), double(high)));
}

// N is deduced from the table, so the loop follows its length. The position of the matching word
// becomes the enum value: "lf" is at 2 in kLineEndings and gives Enum(2). An unknown word has no
// nearest value to fall back on, so it counts as damage.
template <class Enum, size_t N>
void Read(const QJsonObject& o, const char* key, Enum& out, const char* const (&names)[N]) {
  const QJsonValue v = Field(o, key, QJsonValue::String);
  if (v.isUndefined()) return;
  for (size_t i = 0; i < N; ++i) {
    if (v.toString() == QLatin1StringView(names[i])) {
      out = Enum(i);
      return;
    }
  }
  throw Damaged(std::string("\"") + key + "\" has an unknown value");
}

// An absent section becomes an empty object, whose fields are all undefined, so the whole section
// keeps its defaults.
QJsonObject Object(const QJsonObject& o, const char* key) {
  return Field(o, key, QJsonValue::Object).toObject();
}

SavedFrame ReadFrame(const QJsonValue& value) {
  if (!value.isObject()) throw Damaged("a saved frame is not an object");
  const QJsonObject o = value.toObject();
  // The text is the one key a frame must have; the others fall back to the defaults in SavedFrame.
  if (!o.value(QLatin1StringView("text")).isString()) throw Damaged("a saved frame has no text");
  SavedFrame frame;
  Read(o, "name", frame.name);
  Read(o, "text", frame.text);
  Read(o, "hex", frame.hex);
  Read(o, "crc", frame.crc);
  Read(o, "sequence", frame.in_sequence);
  return frame;
}

BenchSettings ReadSettings(const QJsonObject& root) {
  // Starts at the current version, so a file that does not state one is read as current.
  int version = kVersion;
  Read(root, "version", version, 0, 1 << 30);
  if (version != kVersion) throw Damaged("version " + std::to_string(version) + " is not known");
  BenchSettings s;
  Read(root, "shown", s.shown);
  // One bad frame throws out of the loop and refuses the whole file, rather than dropping that
  // frame silently.
  for (const QJsonValue& frame : Field(root, "frames", QJsonValue::Array).toArray()) {
    s.frames.push_back(ReadFrame(frame));
  }
  Read(root, "interval_ms", s.interval_ms, kMinIntervalMs, kMaxIntervalMs);
  Read(root, "enter_sends", s.enter_sends);
  Read(root, "history_keys", s.history_keys);
  Read(root, "modbus", s.modbus);
  const QJsonObject text = Object(root, "text");
  Read(text, "line_ending", s.text.line_ending, kLineEndings);
  Read(text, "keep_spaces", s.text.keep_spaces);
  Read(text, "encoding", s.text.encoding, kEncodings);
  Read(text, "split_at_lf", s.text.split_at_lf);
  const QJsonObject seq = Object(root, "sequence");
  Read(seq, "gap_ms", s.sequence.gap_ms, 0, kMaxGapMs);
  Read(seq, "after_reply", s.sequence.after_reply);
  Read(seq, "reply_timeout_ms", s.sequence.reply_timeout_ms, 1, kMaxGapMs);
  Read(seq, "repeat", s.sequence.repeat, kRepeats);
  Read(seq, "times", s.sequence.times, 1, kMaxTimes);
  return s;
}

void Complain(const QString& line) {
  std::fprintf(stderr, "quillary: %s\n", line.toLocal8Bit().constData());
}

}  // namespace

QString DefaultSettingsPath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty()) {
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) return {};
    config = home + QStringLiteral("/.config");
  }
  return config + QStringLiteral("/quillary/panel.json");
}

QByteArray SettingsToJson(const BenchSettings& s) {
  QJsonArray frames;
  for (const SavedFrame& f : s.frames) {
    // The keys here and below must match those ReadFrame and ReadSettings look for: a misspelt
    // optional one would not fail, it would just load as the default.
    frames.append(QJsonObject{{"name", f.name},
                              {"text", f.text},
                              {"hex", f.hex},
                              {"crc", f.crc},
                              {"sequence", f.in_sequence}});
  }
  const QJsonObject text{{"line_ending", kLineEndings[int(s.text.line_ending)]},
                         {"keep_spaces", s.text.keep_spaces},
                         {"encoding", kEncodings[int(s.text.encoding)]},
                         {"split_at_lf", s.text.split_at_lf}};
  const QJsonObject sequence{{"gap_ms", s.sequence.gap_ms},
                             {"after_reply", s.sequence.after_reply},
                             {"reply_timeout_ms", s.sequence.reply_timeout_ms},
                             {"repeat", kRepeats[int(s.sequence.repeat)]},
                             {"times", s.sequence.times}};
  const QJsonObject root{{"version", kVersion},
                         {"shown", s.shown},
                         {"frames", frames},
                         {"interval_ms", s.interval_ms},
                         {"enter_sends", s.enter_sends},
                         {"history_keys", s.history_keys},
                         {"modbus", s.modbus},
                         {"text", text},
                         {"sequence", sequence}};
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool SettingsFromJson(const QByteArray& json, BenchSettings& settings, QString& why) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError) {
    why = QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset);
    return false;
  }
  if (!doc.isObject()) {
    why = QStringLiteral("it holds no settings object");
    return false;
  }
  try {
    // A throw leaves ReadSettings before the assignment, so the caller's settings are unchanged on
    // failure.
    settings = ReadSettings(doc.object());
  } catch (const Damaged& e) {
    why = QString::fromUtf8(e.what());
    return false;
  }
  return true;
}

BenchSettings SettingsFile::Load() {
  if (path_.isEmpty()) {
    // With no path there is nowhere to write, so every later Save returns false without a message.
    blocked_ = true;
    return {};
  }
  QFile file(path_);
  // No file is the normal first start: defaults, nothing reported, and Save may create it.
  if (!file.exists()) return {};
  existed_ = true;
  if (!file.open(QIODevice::ReadOnly)) {
    SetAside(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    return {};
  }
  const QByteArray json = file.readAll();
  // readAll returns whatever it got before an error, so the error is asked for separately; a
  // partial read would otherwise be reported as damaged JSON.
  if (file.error() != QFileDevice::NoError) {
    SetAside(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    return {};
  }
  BenchSettings settings;
  QString why;
  if (!SettingsFromJson(json, settings, why)) {
    SetAside(QStringLiteral("is damaged (%1)").arg(why));
    return {};
  }
  return settings;
}

void SettingsFile::SetAside(const QString& why) {
  existed_ = false;
  // Never over an earlier damaged file: that one may hold the frames.
  QString aside = path_ + QStringLiteral(".damaged");
  // Tries .damaged, then .damaged.2 up to .damaged.999. If all are taken, the check below fails
  // and the file stays where it is, with saving blocked.
  for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n) {
    aside = path_ + QStringLiteral(".damaged.%1").arg(n);
  }
  if (!QFileInfo::exists(aside) && QFile::rename(path_, aside)) {
    Complain(QStringLiteral("the panel's settings file %1 %2; kept as %3, using the defaults")
                 .arg(path_, why, aside));
    return;
  }
  blocked_ = true;
  Complain(
      QStringLiteral("the panel's settings file %1 %2 and cannot be set aside; using the defaults "
                     "and leaving it as it is")
          .arg(path_, why));
}

bool SettingsFile::Save(const BenchSettings& settings) {
  if (blocked_) return false;
  QString error;
  // mkpath also succeeds when the folder is already there.
  if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
    error = QStringLiteral("its folder cannot be made");
  } else {
    // Until commit succeeds the old file is untouched; leaving this block without it discards the
    // temporary one.
    QSaveFile file(path_);
    if (file.open(QIODevice::WriteOnly) && file.write(SettingsToJson(settings)) >= 0 &&
        file.commit()) {
      existed_ = true;
      return true;
    }
    error = file.errorString();
  }
  // The flag is not cleared by a later success, so repeated saves to a full disk give one line in
  // all.
  if (!told_failure_) {
    Complain(QStringLiteral("cannot write the panel's settings to %1: %2").arg(path_, error));
    told_failure_ = true;
  }
  return false;
}
