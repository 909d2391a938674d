// Shared helpers of the serial tests: resource counts, pumping until
// something happened, call counts of a test device, and event recorders.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/comm/comm.h"
#include "platform/testing/faults.h"
#include "platform/testing/memory_device.h"
#include "platform/win/memory.h"
#include "platform/win/messages.h"
#include "serial/comm.h"
#include "tests/support/open_port.h"
#include "tests/support/ports_dir.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

namespace serial_test {

using test_support::OpenPort;
using test_support::PortsDir;
using test_support::PtyPair;
using test_support::WaitUntil;
using test_support::Wide;

inline int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}
inline int FdCount() {
  return CountEntries("/proc/self/fd");
}
inline int ThreadCount() {
  return CountEntries("/proc/self/task");
}

// Pumps the calling thread's window messages until `done` or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, unsigned timeout_ms = 20000) {
  return WaitUntil(done, std::chrono::milliseconds(timeout_ms), [] { platform::PumpMessages(10); });
}

inline void PumpFor(unsigned ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) platform::PumpMessages(10);
}

inline bool HasCall(const platform::testing::MemoryDevice& dev, const std::string& service) {
  for (const auto& call : dev.Calls())
    if (call.service == service) return true;
  return false;
}

inline int CountCalls(const platform::testing::MemoryDevice& dev, const std::string& service) {
  int n = 0;
  for (const auto& call : dev.Calls()) n += call.service == service;
  return n;
}

// A write the device holds is pending in the engine (the call log's
// "WriteFile" comes before the write starts).
inline bool WaitForHeldWrite(const platform::testing::MemoryDevice& dev, std::size_t times = 1) {
  return WaitUntil([&] { return dev.HeldWriteAttempts() >= times; });
}

// A read that found nothing is pending in the engine; the reader issues it
// after its port-event wait, so both are outstanding.
inline bool WaitForPendingRead(const platform::testing::MemoryDevice& dev, std::size_t times = 1) {
  return WaitUntil([&] { return dev.EmptyReadAttempts() >= times; });
}

// Waits (without pumping) until the device has seen `service` `times` times.
inline bool WaitForCall(const platform::testing::MemoryDevice& dev, const std::string& service,
                        int times = 1) {
  return WaitUntil([&] { return CountCalls(dev, service) >= times; });
}

// Everything a TComm reported, in arrival order.
struct Recorder {
  std::vector<std::string> order;  // "data", "error", "modem", "hangup", "empty"
  std::vector<std::vector<std::uint8_t>> chunks;
  std::vector<bool> zero_after;
  std::vector<platform::DWORD> errors;
  std::vector<platform::DWORD> modem;
  int hangups = 0;
  int empties = 0;
  int zero_length = 0;

  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> all;
    for (const auto& c : chunks) all.insert(all.end(), c.begin(), c.end());
    return all;
  }

  void Attach(serial::TComm& comm) {
    comm.SetOnReceiveData([this](serial::TObject*, void* buffer, platform::WORD length) {
      auto* p = static_cast<const std::uint8_t*>(buffer);
      if (length == 0) ++zero_length;
      chunks.emplace_back(p, p + length);
      zero_after.push_back(p[length] == 0);
      order.push_back("data");
    });
    comm.SetOnReceiveError([this](serial::TObject*, platform::DWORD mask) {
      errors.push_back(mask);
      order.push_back("error");
    });
    comm.SetOnModemStateChange([this](serial::TObject*, platform::DWORD bits) {
      modem.push_back(bits);
      order.push_back("modem");
    });
    comm.SetOnRequestHangup([this](serial::TObject*) {
      ++hangups;
      order.push_back("hangup");
    });
    comm.SetOnSendDataEmpty([this](serial::TObject*) {
      ++empties;
      order.push_back("empty");
    });
  }
};

// A hidden window that records the notifications a bare worker thread posts.
class NotifyWindow {
 public:
  struct Note {
    platform::UINT msg;
    platform::WPARAM wparam;
    platform::LPARAM lparam;
    std::vector<std::uint8_t> bytes;  // PM_RX_DATA only
  };

  NotifyWindow() {
    hwnd_ = platform::AllocateHWnd([this](platform::TMessage& m) { Receive(m); }, Drop);
  }
  ~NotifyWindow() { platform::DeallocateHWnd(hwnd_); }
  NotifyWindow(const NotifyWindow&) = delete;
  NotifyWindow& operator=(const NotifyWindow&) = delete;

  platform::HWND hwnd() const { return hwnd_; }
  int Count(platform::UINT msg) const {
    int n = 0;
    for (const auto& note : notes) n += note.msg == msg;
    return n;
  }
  std::vector<Note> notes;

 private:
  void Receive(platform::TMessage& m);
  static void Drop(const platform::MSG& m) {
    if (m.message == serial::PM_RX_DATA)
      platform::LocalFree(reinterpret_cast<platform::HLOCAL>(m.lParam));
  }
  platform::HWND hwnd_;
};

inline void NotifyWindow::Receive(platform::TMessage& m) {
  Note note{m.Msg, m.WParam, m.LParam, {}};
  if (m.Msg == serial::PM_RX_DATA) {
    auto* p = reinterpret_cast<const std::uint8_t*>(m.LParam);
    note.bytes.assign(p, p + m.WParam);
    platform::LocalFree(reinterpret_cast<platform::HLOCAL>(m.LParam));
  }
  notes.push_back(std::move(note));
}

}  // namespace serial_test
