/*
 * Opens a pseudo-terminal and readies both ends for binary traffic. Open must grant and unlock the
 * master before the slave can be opened by name. A failure midway leaves the descriptors to the
 * destructor.
 */
#include "tools/vdev/pty_pair.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vdev {

namespace {

// No byte may be translated or swallowed: 0x00, 0x0D, 0x11, 0x13, 0xFF pass.
bool MakeRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  // CLOCAL ignores modem lines and CREAD enables input; VMIN 1 with VTIME 0 makes a blocking read
  // wait for one byte, with no timer.
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

std::string Failed(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

PtyPair::~PtyPair() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool PtyPair::Open(std::string& error) {
  // O_NOCTTY keeps the terminal from becoming the process's controlling one.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return error = Failed("posix_openpt"), false;
  if (grantpt(master_) != 0) return error = Failed("grantpt"), false;
  if (unlockpt(master_) != 0) return error = Failed("unlockpt"), false;
  const char* name = ptsname(master_);
  if (name == nullptr) return error = Failed("ptsname"), false;
  slave_path_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return error = Failed(name), false;
  if (!MakeRaw(slave_) || !MakeRaw(master_)) return error = Failed("tcsetattr"), false;
  int flags = fcntl(master_, F_GETFL);
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
    return error = Failed("fcntl"), false;
  return true;
}

}  // namespace vdev
