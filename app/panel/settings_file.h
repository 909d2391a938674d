// The panel's one settings file: JSON, replaced atomically, never written
// before the user changed something, and a damaged one never overwritten.
#pragma once

#include <QByteArray>
#include <QString>

#include "app/panel/bench_settings.h"

// $XDG_CONFIG_HOME/quillary/panel.json, ~/.config when it is unset or empty;
// empty when neither is known.
QString DefaultSettingsPath();

QByteArray SettingsToJson(const BenchSettings& settings);
// False on anything but a settings object; `why` says what was wrong.
bool SettingsFromJson(const QByteArray& json, BenchSettings& settings, QString& why);

class SettingsFile {
 public:
  explicit SettingsFile(QString path) : path_(std::move(path)) {}

  // The stored settings, or the defaults. A file that cannot be read or is
  // damaged is moved aside and named in one line on stderr.
  BenchSettings Load();
  // Writes through a temporary file renamed over the old one; one line on
  // stderr for the first failure.
  bool Save(const BenchSettings& settings);
  // Whether a file was there to load (so that later changes of the panel's
  // visibility alone keep it up to date).
  bool Existed() const { return existed_; }
  const QString& Path() const { return path_; }

 private:
  void SetAside(const QString& why);

  QString path_;
  bool existed_ = false;
  // A file that could not be read or set aside is not replaced.
  bool blocked_ = false;
  bool told_failure_ = false;
};
