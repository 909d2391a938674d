// The pseudo-terminal the device sits behind: the console opens the slave
// path, the device works on the master.
#pragma once

#include <string>

namespace vdev {

class PtyPair {
 public:
  PtyPair() = default;
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  ~PtyPair();

  // Both ends raw; the master non-blocking. False with `error` set on failure.
  bool Open(std::string& error);

  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }

 private:
  int master_ = -1;
  // Held for the device's life: with no slave open, reads on the master fail
  // with EIO between two sessions of the console.
  int slave_ = -1;
  std::string slave_path_;
};

}  // namespace vdev
