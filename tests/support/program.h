// A program of its own, started with exec: it has none of our descriptors
// (ours are all close-on-exec) but those it is given, so it never counts as
// the far end of a pty we hold. Killed and reaped when the object goes,
// unless it was waited for.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ProgramSetup {
  // Descriptor number and the file it has open read-write, without a
  // controlling terminal.
  std::vector<std::pair<int, std::string>> opens;
  // Descriptor number and which of ours it is; done before the opens.
  std::vector<std::pair<int, int>> dups;
  // NAME=value beside our environment.
  std::vector<std::string> env;
  // Runs as uid and gid 65534 without groups; switched after the opens.
  bool as_nobody = false;
};

class Program {
 public:
  using Setup = ProgramSetup;
  // What a child that never got to the program exits with.
  static constexpr int kCannotSwitch = 78;  // a descriptor or the uid
  static constexpr int kCannotExec = 77;

  // `args[0]` is looked up in PATH. Returns once the program runs, or once
  // it is known that it does not.
  explicit Program(std::vector<std::string> args, const Setup& setup = {});
  ~Program() { Stop(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // errno of what failed, 0 when it started.
  int error() const { return error_; }
  // Why it did not start, for a skip or a failure message.
  const std::string& failure() const { return failure_; }

  // Gone for good: killed and reaped, so its PID is dead.
  void Stop();
  // Its waitpid status once it ends by itself; -1 when it never started.
  int Wait();

 private:
  pid_t pid_ = -1;
  int error_ = 0;
  std::string failure_;
};

}  // namespace test_support
