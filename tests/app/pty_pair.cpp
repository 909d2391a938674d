/*
 * Creates a pseudo-terminal and moves bytes through its non-blocking master. Write retries until
 * everything is taken, Read until enough came or its deadline passed, and Drain stops at the first
 * read that yields nothing. A closed master is marked -1.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // The slave can be opened only after grantpt and unlockpt.
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  slave_path_ = ptsname(master_);
  slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) close(master_);
  // Keeps the destructor from closing the descriptor twice.
  master_ = -1;
}

PtyPair::~PtyPair() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PtyPair::Write(const QByteArray& bytes) {
  if (master_ < 0) return;
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.constData() + done, bytes.size() - done);
    if (n > 0) {
      done += n;
    } else {
      usleep(1000);
    }
  }
}

QByteArray PtyPair::Read(qsizetype count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  QByteArray got;
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      // May exceed count: with 10 bytes waiting, Read(3) returns all 10.
      got.append(buffer, n);
    } else {
      usleep(1000);
    }
  }
  return got;
}

QByteArray PtyPair::Drain() {
  QByteArray got;
  char buffer[4096];
  ssize_t n;
  while ((n = read(master_, buffer, sizeof buffer)) > 0) got.append(buffer, n);
  return got;
}
