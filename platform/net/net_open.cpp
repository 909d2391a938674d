/*
 * Opens network ports by URL and, while a port scan is alive, hands out connections that the scan
 * began in advance. A scan starts a connection for each distinct network name it is given and
 * parks it in a process-wide pool; an open takes the parked connection, or starts its own, and
 * then waits for the result. The pool's mutex is released before that wait, so opens on several
 * threads can wait side by side.
 */
#include "platform/net/detail/net_open.h"

#include <map>
#include <mutex>
#include <set>

#include "platform/net/detail/net_device.h"
#include "platform/net/net_scan.h"
#include "platform/ports/port_table.h"

namespace platform::detail {

namespace {

// Under the 3 s in which an unreachable port must have failed.
constexpr Millis kOpenTime{2500};

// The mutex guards the other fields. Scans may overlap: started and failed are emptied only when
// the count returns to zero.
struct ScanPool {
  std::mutex mutex;
  int scans = 0;
  std::map<std::string, std::unique_ptr<NetDevice>> started;
  std::set<std::string> failed;  // a second name for the same server fails at once
};

ScanPool& Pool() {
  static ScanPool* pool = new ScanPool;  // usable during exit
  return *pool;
}

// Blocks until the attempt settles; a failed device is destroyed, so a null pointer afterwards
// means that the open failed.
DWORD Finish(std::unique_ptr<NetDevice>& device) {
  DWORD error = device->WaitOpen();
  if (error != ERROR_SUCCESS) device.reset();
  return error;
}

}  // namespace

std::unique_ptr<Device> OpenNetDevice(const std::string& name, DWORD* error) {
  auto url = ParseNetUrl(name);
  if (!url) {
    *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  std::unique_ptr<NetDevice> device;
  ScanPool& pool = Pool();
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.scans > 0 && pool.failed.count(name)) {
      *error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    auto it = pool.started.find(name);
    if (it != pool.started.end()) {
      // Taking the entry out makes this caller the sole owner; a later open of the same name
      // starts a new connection.
      device = std::move(it->second);
      pool.started.erase(it);
    }
  }
  if (!device) device = NetDevice::Start(*url, Clock::now() + kOpenTime);
  *error = Finish(device);
  if (!device) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.scans > 0) pool.failed.insert(name);
  }
  return device;
}

}  // namespace platform::detail

namespace platform {

namespace {

std::vector<std::string> TableUrls() {
  std::vector<std::string> names;
  for (const PortEntry& entry : PortTable()) names.push_back(entry.device);
  return names;
}

}  // namespace

NetPortScan::NetPortScan() : NetPortScan(TableUrls()) {}

NetPortScan::NetPortScan(const std::vector<std::string>& names) {
  using namespace detail;
  // One deadline for all names: ten unreachable servers together cost 2.5 s, not 25 s.
  auto deadline = Clock::now() + kOpenTime;
  ScanPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  ++pool.scans;
  for (const std::string& name : names) {
    auto url = ParseNetUrl(name);
    if (url && !pool.started.count(name))
      pool.started.emplace(name, NetDevice::Start(*url, deadline));
  }
}

NetPortScan::~NetPortScan() {
  std::map<std::string, std::unique_ptr<detail::NetDevice>> unused;
  {
    detail::ScanPool& pool = detail::Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (--pool.scans > 0) return;
    unused.swap(pool.started);
    pool.failed.clear();
  }
  // Closed outside the lock: each joins its I/O thread.
}

}  // namespace platform
