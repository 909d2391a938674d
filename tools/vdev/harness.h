// A quillary-vdev child in a private ports directory, for the tests and the
// benchmark, and the raw port access they share.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vdev {

class VdevProcess {
 public:
  // Starts the device as `--port port --ports-dir <fresh dir> extra...` and
  // waits (up to 10 s) for its ready line.
  explicit VdevProcess(std::vector<std::string> extra = {}, std::string port = "COM1");
  VdevProcess(const VdevProcess&) = delete;
  VdevProcess& operator=(const VdevProcess&) = delete;
  ~VdevProcess();

  bool ready() const { return !ready_line_.empty(); }
  const std::string& ready_line() const { return ready_line_; }
  const std::string& ports_dir() const { return dir_; }
  std::string link_path() const { return dir_ + "/" + port_; }
  pid_t pid() const { return pid_; }

  // Sends `sig` and waits up to `timeout`. The wait status, or -1 when the
  // device had to be killed.
  int Stop(int sig, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::string port_;
  std::string dir_;
  pid_t pid_ = -1;
  std::string ready_line_;
};

// A path opened for reading and writing with a raw line; -1 on failure.
int OpenRaw(const std::string& path);
bool WriteBytes(int fd, const std::vector<std::uint8_t>& bytes);
// Collects bytes until `want` arrived or nothing came for `quiet`.
std::vector<std::uint8_t> ReadBytes(int fd, std::size_t want, std::chrono::milliseconds quiet);

}  // namespace vdev
