// The support library's pty pair, spoken to in QByteArray: the console opens
// the slave as its port, the test plays the line on the master.
#pragma once

#include <QByteArray>
#include <string>

#include "tests/support/pty_pair.h"

class QtPtyPair {
 public:
  QtPtyPair();

  const std::string& SlavePath() const { return pty_.slave(); }
  void Write(const QByteArray& bytes);
  // Reads until `count` bytes came or 20 s passed; returns what came.
  QByteArray Read(qsizetype count);
  // Whatever has arrived by now.
  QByteArray Drain();
  // The device goes away, as a pulled adapter does: the port hangs up.
  void CloseMaster() { pty_.CloseMaster(); }

 private:
  test_support::PtyPair pty_;
};
