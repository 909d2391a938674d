/*
 * Forks a child that drains the slave until end of file, a read error or SIGTERM; the destructor
 * ends and reaps it, so its CPU time must be read before then.
 */
#include "bench/flood/cat_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace flood {

CatReader::CatReader(const std::string& slave) {
  pid_ = fork();
  if (pid_ != 0) return;
  // Only async-signal-safe calls from here: the parent has threads.
  const int fd = open(slave.c_str(), O_RDONLY | O_NOCTTY);
  if (fd < 0) _exit(1);
  termios raw{};
  if (tcgetattr(fd, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
  }
  static char buffer[64 << 10];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0 && !(n < 0 && errno == EINTR)) break;
  }
  _exit(0);
}

CatReader::~CatReader() {
  // A failed fork leaves -1 here, and kill(-1) would signal every process it may.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

}  // namespace flood
