/*
 * Forks a child that opens the device, takes an exclusive flock on it and reports through one
 * pipe, then blocks on a second pipe until the parent closes its end.
 */
#include "tests/app/held_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

HeldDevice::HeldDevice(const std::string& path) {
  int ready[2];
  int release[2];
  if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls here: the parent has threads.
    close(ready[0]);
    // With its own copy of the write end open, the child's read below would never see end of file.
    close(release[1]);
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  char ok = 0;
  const bool answered = read(ready[0], &ok, 1) == 1;
  close(ready[0]);
  if (!answered || !ok) throw std::runtime_error("could not hold the device");
}

HeldDevice::~HeldDevice() {
  // End of file wakes the child, whose exit drops the lock; waiting for it makes sure of that
  // before returning.
  close(release_);
  int status = 0;
  waitpid(pid_, &status, 0);
}
