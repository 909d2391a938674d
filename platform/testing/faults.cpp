/*
 * Keeps one fault slot per service and decides, call by call, whether that service should fail
 * now. InjectFault installs the hooks and arms a slot; FaultNow, reached through those hooks,
 * counts the call for its thread, uses up the skips and then the failures.
 */
#include "platform/testing/faults.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/testing/hooks.h"
#include "platform/win/errors.h"

namespace platform::testing {

namespace {

struct Fault {
  bool armed = false;
  DWORD error = 0;
  unsigned skip = 0;
  unsigned times = 0;  // 0: without end
};

struct Faults {
  std::mutex mutex;
  std::array<Fault, static_cast<std::size_t>(Service::Count_)> table{};
  // Lets FaultNow leave the mutex alone while nothing is armed. Written only under the mutex,
  // together with the table it sums up.
  std::atomic<bool> any{false};
};

Faults& State() {
  static Faults* faults = new Faults;  // never destroyed: usable during exit
  return *faults;
}

thread_local std::array<unsigned, static_cast<std::size_t>(Service::Count_)> t_calls{};

void RecomputeAnyLocked(Faults& f) {
  bool any = false;
  for (const Fault& fault : f.table) any = any || fault.armed;
  f.any.store(any, std::memory_order_relaxed);
}

}  // namespace

void InjectFault(Service service, DWORD error, unsigned skip, unsigned times) {
  InstallHooks();
  auto index = static_cast<std::size_t>(service);
  if (index >= static_cast<std::size_t>(Service::Count_)) return;
  Faults& f = State();
  std::lock_guard<std::mutex> lock(f.mutex);
  // Replaces a fault still armed for this service, along with what was left of its counts.
  f.table[index] = Fault{true, error, skip, times};
  f.any.store(true, std::memory_order_relaxed);
}

void ClearFaults() {
  Faults& f = State();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.table.fill(Fault{});
  f.any.store(false, std::memory_order_relaxed);
}

unsigned CallsOnThisThread(Service service) {
  auto index = static_cast<std::size_t>(service);
  return index < t_calls.size() ? t_calls[index] : 0;
}

bool FaultNow(Service service) {
  auto index = static_cast<std::size_t>(service);
  if (index >= static_cast<std::size_t>(Service::Count_)) return false;
  ++t_calls[index];
  Faults& f = State();
  if (!f.any.load(std::memory_order_relaxed)) return false;
  DWORD error;
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    Fault& fault = f.table[index];
    if (!fault.armed) return false;
    if (fault.skip > 0) {
      --fault.skip;
      return false;
    }
    error = fault.error;
    // With skip 1 and times 2, call 1 passes, calls 2 and 3 fail, and call 3 clears the slot. With
    // times 0 the countdown is never entered, so the fault lasts until it is replaced or cleared.
    if (fault.times > 0 && --fault.times == 0) {
      fault = Fault{};
      RecomputeAnyLocked(f);
    }
  }
  SetLastError(error);
  return true;
}

}  // namespace platform::testing
