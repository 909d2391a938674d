// Shared helpers of the serial tests: pty pairs, a ports directory, resource
// counts, pumping until something happened, and an event recorder.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/comm.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/testing/faults.h"
#include "platform/testing/memory_device.h"
#include "serial/comm.h"

namespace serial_test {

inline std::u16string U16(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

// Opens a port the way the component does: read-write, exclusive, overlapped.
inline platform::HANDLE OpenOverlapped(const std::u16string& name) {
  return platform::CreateFileW(name.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                               nullptr, platform::OPEN_EXISTING,
                               platform::FILE_ATTRIBUTE_NORMAL | platform::FILE_FLAG_OVERLAPPED, 0);
}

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
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::PumpMessages(10);
  }
  return true;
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

// Waits (without pumping) for a state another thread brings about.
inline bool WaitUntil(const std::function<bool()>& done, unsigned timeout_ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(200);
  }
  return true;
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
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (CountCalls(dev, service) < times) {
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(1000);
  }
  return true;
}

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slave_ = ptsname(master_);
  }
  ~Pty() { Close(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  const std::string& slave() const { return slave_; }
  void Close() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  bool WriteAll(const void* data, std::size_t size) {
    auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
      const ssize_t n = write(master_, p, size);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads what the port sent until `size` bytes came or the time is up.
  std::vector<std::uint8_t> Read(std::size_t size, unsigned timeout_ms = 20000);

 private:
  int master_ = -1;
  std::string slave_;
};

inline std::vector<std::uint8_t> Pty::Read(std::size_t size, unsigned timeout_ms) {
  std::vector<std::uint8_t> out;
  const int flags = fcntl(master_, F_GETFL);
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::uint8_t buf[4096];
  while (out.size() < size && std::chrono::steady_clock::now() < end) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0)
      out.insert(out.end(), buf, buf + n);
    else
      usleep(1000);
  }
  fcntl(master_, F_SETFL, flags);
  return out;
}

// A QUILLARY_PORTS directory for the test's lifetime.
class PortsDir {
 public:
  PortsDir() {
    char tmpl[] = "/tmp/quillary-ports-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("QUILLARY_PORTS", dir_.c_str(), 1);
  }
  ~PortsDir() {
    unsetenv("QUILLARY_PORTS");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PortsDir(const PortsDir&) = delete;
  PortsDir& operator=(const PortsDir&) = delete;

  void Link(const std::string& com, const std::string& target) {
    const std::string path = dir_ + "/" + com;
    unlink(path.c_str());
    if (symlink(target.c_str(), path.c_str()) != 0) std::abort();
  }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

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
