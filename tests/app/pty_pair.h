// A pseudo-terminal: the console opens the slave as its port, the test
// plays the line on the master.
#pragma once

#include <QByteArray>
#include <string>

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return slave_path_; }
  void Write(const QByteArray& bytes);
  // Reads until `count` bytes came or 5 s passed; returns what came.
  QByteArray Read(qsizetype count);
  // Whatever has arrived by now.
  QByteArray Drain();
  // The device goes away, as a pulled adapter does: the port hangs up.
  void CloseMaster();

 private:
  int master_ = -1;
  // Kept open so that the master does not see a hang-up between opens.
  int slave_ = -1;
  std::string slave_path_;
};
