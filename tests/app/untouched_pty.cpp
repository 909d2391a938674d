/*
 * Opens only the master side of a new pty and lets inotify queue every open of the slave's path.
 */
#include "tests/app/untouched_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

UntouchedPty::UntouchedPty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  grantpt(master_);
  unlockpt(master_);
  slave_ = ptsname(master_);
  opens_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  inotify_add_watch(opens_, slave_.c_str(), IN_OPEN);
}

UntouchedPty::~UntouchedPty() {
  close(opens_);
  close(master_);
}

// Reading drains the queue, and the non-blocking descriptor ends the loop once it is empty.
bool UntouchedPty::OpenedSince() const {
  alignas(inotify_event) char events[4096];
  bool opened = false;
  while (read(opens_, events, sizeof events) > 0) opened = true;
  return opened;
}
