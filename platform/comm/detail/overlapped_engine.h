// Overlapped reads, writes and port-event waits on one port, with Windows
// time-out semantics. One engine thread per open port polls the device and a
// wake-up eventfd; it touches a caller's buffer only under the engine lock,
// so cancelling under that lock is final. Results are kept here, keyed by the
// OVERLAPPED address; the record itself is never written.
// Internal to the platform layer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/device/detail/device.h"
#include "platform/device/detail/io_timing.h"
#include "platform/win/detail/handles.h"
#include "platform/win/detail/receive_backlog.h"

namespace platform::detail {

class OverlappedEngine {
 public:
  explicit OverlappedEngine(Device& device);
  ~OverlappedEngine();
  OverlappedEngine(const OverlappedEngine&) = delete;
  OverlappedEngine& operator=(const OverlappedEngine&) = delete;

  // Aborts every pending operation and stops the thread. Idempotent.
  void Shutdown();

  void SetTimeouts(const COMMTIMEOUTS& timeouts);
  COMMTIMEOUTS Timeouts();
  void SetDropNulls(bool drop);

  // ERROR_SUCCESS: done at once, *count holds the result. ERROR_IO_PENDING:
  // the record's event is set on completion. Anything else: failed at once.
  DWORD StartRead(OVERLAPPED* ov, void* buffer, DWORD size, DWORD* count);
  DWORD StartWrite(OVERLAPPED* ov, const void* data, DWORD size, DWORD* count);
  DWORD StartWait(OVERLAPPED* ov, DWORD* mask);

  // The operation's error code; ERROR_IO_INCOMPLETE while pending and !wait.
  DWORD Result(OVERLAPPED* ov, bool wait, DWORD* count);
  // Aborts the operation of `ov`, or all when null; false when none matched.
  bool Cancel(OVERLAPPED* ov);
  void Abort(DWORD purge_flags);

  // Completes a pending wait with mask 0, as Windows does.
  void SetMask(DWORD mask);
  DWORD Mask();
  // CE_* flags collected since the last call, then cleared.
  DWORD TakeErrors();

 private:
  struct Outcome {
    bool done = false;
    DWORD error = ERROR_SUCCESS;
    DWORD bytes = 0;
  };
  struct Op {
    OVERLAPPED* key;
    std::shared_ptr<Event> event;
  };
  struct ReadOp : Op {
    BYTE* buffer;
    ReadPlan plan;
    ReadState state;
    // While set, the device is not polled for input before then: a slow
    // line's bytes wait in the driver to be taken in one go.
    std::optional<Clock::time_point> settle;
  };
  struct WriteOp : Op {
    const BYTE* data;
    std::size_t target;
    std::size_t done;
    std::optional<Clock::time_point> deadline;
  };
  struct WaitOp : Op {
    DWORD* mask;
  };

  void Run();
  void Wake();
  std::optional<Clock::time_point> PollDeadline();
  bool PollEndsBy(Clock::time_point t) const;
  void Progress(Clock::time_point now, short revents);
  void ProgressRead(Clock::time_point now);
  void TakeRead(Clock::time_point now);
  void NoteEnd(const ReadPlan& plan, const ReadEnd& end);
  void FollowGate();
  bool ReadHeld() const;
  bool ReadSettling(Clock::time_point now) const;
  bool ProgressWrite(Clock::time_point now);  // true when the device took nothing
  void ProgressWait(Clock::time_point now);
  Millis SamplePeriod(const LineSampling& s) const;
  void Fold(const LineEvents& e);
  void MarkGone();
  void Begin(OVERLAPPED* ov, Op* op);
  void Finish(const Op& op, DWORD error, DWORD bytes);
  void FinishRead(DWORD error);
  void FinishWrite(DWORD error);
  void FinishWait(DWORD error, DWORD mask);
  DWORD Immediate(OVERLAPPED* ov, DWORD* count);

  Device& device_;
  int wake_fd_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool closed_ = false;
  bool gone_ = false;
  COMMTIMEOUTS timeouts_{};
  bool drop_nulls_ = false;
  DWORD mask_ = 0;
  DWORD events_ = 0;
  DWORD errors_ = 0;
  std::optional<ReadOp> read_;
  // The backlog that holds reads (messages.h): the one the reading thread
  // feeds, watched so that a delivery making room wakes this engine.
  std::shared_ptr<ReceiveBacklog> gate_;
  std::optional<WriteOp> write_;
  std::optional<WaitOp> wait_;
  std::optional<Clock::time_point> write_backoff_;
  // How the last read ended, for the read that follows it; and, when that
  // one may settle on it, the moment the engine wakes for it unasked.
  std::optional<ReadEnd> last_end_;
  std::optional<Clock::time_point> next_read_take_;
  // The latest the poll under way returns (none: only on an event). Set
  // before the engine lets go of the lock, so a starter holding it knows
  // whether the engine wakes in time without being woken.
  std::optional<Clock::time_point> poll_until_;
  Clock::time_point next_sample_;
  // Set by the device's kick (from any thread) and by a read that took
  // bytes: the lines are sampled at the next progress of a pending wait.
  std::atomic<bool> kicked_{false};
  bool lines_due_ = false;
  std::unordered_map<OVERLAPPED*, Outcome> results_;
  std::thread thread_;
};

}  // namespace platform::detail
