// Finding COM names the port list does not hold yet, off the GUI thread:
// each name once for each change of what it stands for, and the names that
// were busy again when asked. Nothing is opened here: opening a real line
// raises DTR and RTS, which reset many boards, so a name joins the list when
// the table says it is a serial device that we may open and nobody holds,
// and the user's open click is the first open.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/port_list/port_range.h"
#include "serial/comm.h"

// What the start-up scan found, name by name.
class PortScanRecord {
 public:
  // Taken before the scan's first trial, so a change during the scan is
  // still a change afterwards.
  static PortScanRecord Before();
  void Opened(unsigned n);
  void Failed(unsigned n, bool busy);

 private:
  friend class PortTrials;
  std::map<unsigned, std::string> seen_;    // what each name stood for
  std::map<unsigned, std::string> device_;  // its device, from the same read
  std::set<unsigned> listed_;
  std::set<std::string> listed_devices_;
  std::set<unsigned> busy_;
};

// The failure of a port another program holds; to be asked right where it
// was caught, before anything else runs in that thread.
bool IsBusy(const serial::ECommsError& error);

struct PortFound {
  std::string com_name;  // "COM5"
  std::string tooltip;
};

class PortTrials {
 public:
  // `found` runs in the trials' thread, once for each name that may join.
  PortTrials(PortScanRecord start, std::function<void(const PortFound&)> found);
  // Waits for the trial under way, if any.
  ~PortTrials();
  PortTrials(const PortTrials&) = delete;
  PortTrials& operator=(const PortTrials&) = delete;

  // Reads the table again and checks what changed; with `busy_too` also the
  // names that were busy or not ours to open. Returns at once; requests made
  // while one runs are served by one more pass.
  void Refresh(bool busy_too);

 private:
  void Run();
  void Pass(bool busy_too);
  void Check(unsigned n, const std::string& device);

  std::function<void(const PortFound&)> found_;
  PortScanRecord state_;  // the trials' thread's alone once it runs
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool pending_busy_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once the rest exists
};
