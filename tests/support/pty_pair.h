// A pseudo-terminal pair standing in for a serial line: the code under test
// opens the slave as its port, the test plays the far end on the master.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

class PtyPair {
 public:
  enum class Slave {
    kClosed,
    // Kept open by the pair, so that the master sees no hang-up while the
    // port is closed between opens.
    kHeldOpen,
  };
  enum class Master { kBlocking, kNonBlocking };

  // Throws std::runtime_error when the system gives no pseudo-terminal.
  explicit PtyPair(Slave slave = Slave::kClosed, Master master = Master::kBlocking);
  ~PtyPair();
  PtyPair(PtyPair&& other) noexcept;
  PtyPair& operator=(PtyPair&&) = delete;
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  const std::string& slave() const { return slave_path_; }

  // Writes everything, waiting while the line is full; false when the
  // master is gone or the deadline passed.
  bool WriteAll(const void* data, std::size_t size,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Reads what the port sent until `size` bytes came or the time is up.
  std::vector<std::uint8_t> Read(std::size_t size,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Whatever has arrived by now.
  std::vector<std::uint8_t> Drain();
  // The line goes away, as a pulled adapter does: the port hangs up.
  void CloseMaster();

 private:
  int master_ = -1;
  int held_slave_ = -1;
  std::string slave_path_;
};

}  // namespace test_support
