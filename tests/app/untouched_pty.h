// A pty nobody has opened, which tells whether someone opened it since: a
// port that opens makes its line raw, and closing restores the settings, so
// only the open itself tells (inotify's IN_OPEN).
#pragma once

#include <string>

class UntouchedPty {
 public:
  UntouchedPty();
  ~UntouchedPty();
  UntouchedPty(const UntouchedPty&) = delete;
  UntouchedPty& operator=(const UntouchedPty&) = delete;

  const std::string& SlavePath() const { return slave_; }
  // Whether anything opened the line since the last call.
  bool OpenedSince() const;

 private:
  int master_ = -1;
  int opens_ = -1;
  std::string slave_;
};
