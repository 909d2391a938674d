// The real window on a pty: first an 8 MiB burst, timed until the window has
// logged it all; then a writer at full speed for 10 s while a 10 ms timer
// measures how late the event loop runs, until the window has caught up.
// Then the window against a plain reader of the same kind of pty in
// alternating rounds, the two at 115200 baud, and the window idle.
// usage: quillary-bench-flood [flood_seconds=10] [versus_cat_seconds=60]
//                             [paced_seconds=20] [idle_seconds=5]
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/widgets/dialogs.h"
#include "app/window/Unit1.h"
#include "bench/flood/cat_reader.h"
#include "bench/flood/proc_cpu.h"
#include "platform/win/messages.h"
#include "tests/support/ports_dir.h"
#include "tests/support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBurstBytes = 8u << 20;
constexpr int kProbeMs = 10;
constexpr int kCatchUpLimitMs = 60000;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The stream from byte n on: byte n is n % 251 * 73 + n / 251, a period that no
// chunk size divides, so chunks delivered out of order or twice show as a
// mismatch. Kept without a division per byte.
class StreamCursor {
 public:
  explicit StreamCursor(std::uint64_t n) : rem_(unsigned(n % 251)), quot_(n / 251) {}
  std::uint8_t Next() {
    const auto byte = std::uint8_t(rem_ * 73 + quot_);
    if (++rem_ == 251) rem_ = 0, ++quot_;
    return byte;
  }

 private:
  unsigned rem_;
  std::uint64_t quot_;
};

// The stream repeats every 251 * 256 bytes (n / 251 wraps at 256): one period,
// plus a chunk's worth, laid out once, so that a chunk is checked with one
// memcmp. The check runs in the window's thread and must not weigh on its figures.
class StreamCheck {
 public:
  static constexpr std::uint64_t kPeriod = 251 * 256;
  StreamCheck() : expected_(kPeriod + 65536) {
    StreamCursor stream(0);
    for (auto& b : expected_) b = stream.Next();
  }
  // Bytes of `p` that differ from the stream at `offset`.
  std::uint64_t Mismatched(std::uint64_t offset, const std::uint8_t* p, std::size_t n) const {
    const std::uint8_t* want = expected_.data() + offset % kPeriod;
    if (n <= expected_.size() - kPeriod && std::memcmp(p, want, n) == 0) return 0;
    std::uint64_t wrong = 0;
    StreamCursor expected(offset);
    for (std::size_t i = 0; i < n; ++i) wrong += p[i] != expected.Next();
    return wrong;
  }

 private:
  std::vector<std::uint8_t> expected_;
};

// Writes the stream from `first` on, in 64 KiB pieces, until `total` bytes
// or until stopped; counts what the pty accepted.
class Writer {
 public:
  Writer(test_support::PtyPair& pty, std::uint64_t first, std::uint64_t total)
      : pty_(pty), next_(first) {
    thread_ = std::thread([this, total] { Run(total); });
  }
  ~Writer() { Join(); }
  void Stop() { stop_.store(true); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t Written() const { return written_.load(); }
  bool Done() const { return done_.load(); }
  Clock::time_point Ended() const { return ended_; }  // after Done()

 private:
  void Run(std::uint64_t total) {
    std::vector<std::uint8_t> piece(64u << 10);
    std::uint64_t sent = 0;
    while (sent < total && !stop_.load()) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(piece.size(), total - sent));
      StreamCursor stream(next_);
      for (std::size_t i = 0; i < n; ++i) piece[i] = stream.Next();
      if (!pty_.WriteAll(piece.data(), n)) break;  // blocks while the line is full
      next_ += n;
      sent += n;
      written_.store(sent);
    }
    ended_ = Clock::now();
    done_.store(true);
  }
  test_support::PtyPair& pty_;
  std::uint64_t next_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<std::uint64_t> written_{0};
  Clock::time_point ended_;
  std::thread thread_;
};

// What the window's receive handler got, checked against the stream.
struct Received {
  std::uint64_t bytes = 0;
  std::uint64_t mismatched = 0;
  std::size_t queued_peak = 0;
};

void HookReceive(TForm1& form, Received& got) {
  static const StreamCheck check;
  form.Comm1->SetOnReceiveData([&form, &got](serial::TObject* sender, void* buffer,
                                             serial::WORD length) {
    got.queued_peak = std::max(got.queued_peak, platform::QueuedReceivedBytes());
    got.mismatched += check.Mismatched(got.bytes, static_cast<const std::uint8_t*>(buffer), length);
    got.bytes += length;
    form.Comm1ReceiveData(sender, buffer, length);
  });
}

// Runs the event loop until `done` holds or `limit_ms` passed; false on the limit.
bool RunUntil(const std::function<bool()>& done, int limit_ms, int check_ms = 1) {
  QEventLoop loop;
  QTimer check;
  QElapsedTimer clock;
  clock.start();
  bool met = false;
  QObject::connect(&check, &QTimer::timeout, [&] {
    met = done();
    if (met || clock.elapsed() >= limit_ms) loop.quit();
  });
  check.start(check_ms);
  loop.exec();
  return met;
}

// Runs the event loop for `ms` with no timer of its own but the end.
void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A single-shot chain: each tick notes how late it came and asks for the next.
class LatenessProbe {
 public:
  LatenessProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() { Arm(); }
  void Stop() { timer_.stop(); }
  double Median() { return Quantile(0.5); }
  double Max() {
    return late_ms_.empty() ? 0 : *std::max_element(late_ms_.begin(), late_ms_.end());
  }

 private:
  void Arm() {
    due_ = Clock::now() + std::chrono::milliseconds(kProbeMs);
    timer_.start(kProbeMs);
  }
  void Tick() {
    late_ms_.push_back(std::max(0.0, Ms(Clock::now() - due_)));
    Arm();
  }
  double Quantile(double q) {
    if (late_ms_.empty()) return 0;
    std::vector<double> v = late_ms_;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(q * double(v.size() - 1)), v.end());
    return v[std::size_t(q * double(v.size() - 1))];
  }
  QTimer timer_;
  Clock::time_point due_;
  std::vector<double> late_ms_;
};

bool OpenPort(TForm1& form) {
  const int index = form.ComboBox1->findText(QStringLiteral("COM3"));
  if (index < 0) return false;
  form.ComboBox1->setCurrentIndex(index);
  form.CornerButton1->click();
  return form.Comm1->Handle() != 0;
}

// The burst's rate in MB/s, or a negative figure when it did not arrive.
double Burst(test_support::PtyPair& pty, TForm1& form, Received& got) {
  const Clock::time_point start = Clock::now();
  Writer writer(pty, got.bytes, kBurstBytes);
  const std::uint64_t target = got.bytes + kBurstBytes;
  if (!RunUntil([&] { return got.bytes >= target; }, kCatchUpLimitMs)) return -1;
  writer.Join();
  const double seconds = Ms(Clock::now() - start) / 1000;
  // Start the flood with an empty log, as the burst started.
  form.CornerButton2->click();
  return double(kBurstBytes) / 1e6 / seconds;
}

int Flood(test_support::PtyPair& pty, Received& got, int seconds, double burst_rate) {
  const std::uint64_t base = got.bytes;
  const std::size_t peak_before = got.queued_peak;
  got.queued_peak = 0;
  LatenessProbe probe;
  const Clock::time_point start = Clock::now();
  Writer writer(pty, base, UINT64_MAX);
  probe.Start();
  RunUntil([&] { return Clock::now() - start >= std::chrono::seconds(seconds); }, seconds * 2000);
  writer.Stop();
  RunUntil([&] { return writer.Done(); }, kCatchUpLimitMs);
  const std::uint64_t written = writer.Written();
  const bool caught_up = RunUntil([&] { return got.bytes - base >= written; }, kCatchUpLimitMs);
  const double catch_up_ms = Ms(Clock::now() - writer.Ended());
  probe.Stop();
  const double writing_s = Ms(writer.Ended() - start) / 1000;
  const double rate = double(written) / 1e6 / writing_s;
  const std::uint64_t lost = written - std::min<std::uint64_t>(written, got.bytes - base);
  std::printf(
      "flood: %.1f MB written in %.2f s, %.1f MB received, bytes out of sequence %llu, "
      "burst queued peak %zu KiB; rate %.2f of the burst's\n",
      double(written) / 1e6, writing_s, double(got.bytes - base) / 1e6,
      (unsigned long long)got.mismatched, peak_before >> 10, rate / burst_rate);
  std::printf(
      "flood: %.1f MB/s for %d s, event-loop lateness median %.1f ms, max %.1f ms, "
      "catch-up %.0f ms, queued peak %zu KiB, lost %llu\n",
      rate, seconds, probe.Median(), probe.Max(), catch_up_ms, got.queued_peak >> 10,
      (unsigned long long)lost);
  return caught_up && got.mismatched == 0 ? 0 : 1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Writes the stream at a serial line's pace in small timed pieces; notes the
// CPU it used itself, so that it can be left out of its process's figure.
class PacedWriter {
 public:
  PacedWriter(test_support::PtyPair& pty, std::uint64_t first, double bytes_per_second, int seconds)
      : pty_(pty), next_(first) {
    thread_ = std::thread([this, bytes_per_second, seconds] { Run(bytes_per_second, seconds); });
  }
  ~PacedWriter() {
    if (thread_.joinable()) thread_.join();
  }
  void Join() { thread_.join(); }
  std::uint64_t Written() const { return written_; }  // after Join()
  double CpuSeconds() const { return cpu_s_; }        // after Join()

 private:
  void Run(double bytes_per_second, int seconds) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    std::vector<std::uint8_t> piece;
    for (Clock::time_point now = start; now < end; now = Clock::now()) {
      const auto due = std::uint64_t(bytes_per_second * Ms(now - start) / 1000);
      piece.resize(std::size_t(due - written_));
      StreamCursor stream(next_);
      for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = stream.Next();
      if (!piece.empty() && !pty_.WriteAll(piece.data(), piece.size())) break;
      next_ += piece.size();
      written_ += piece.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cpu_s_ = flood::ThreadCpuSeconds();
  }
  test_support::PtyPair& pty_;
  std::uint64_t next_;
  std::uint64_t written_ = 0;
  double cpu_s_ = 0;
  std::thread thread_;
};

// One round into the window: the rate at which it accepted a full-speed
// writer, counted until it had logged everything written.
double WindowRound(test_support::PtyPair& pty, TForm1& form, Received& got, int ms,
                   std::uint64_t& lost) {
  const std::uint64_t base = got.bytes;
  const Clock::time_point start = Clock::now();
  Writer writer(pty, base, UINT64_MAX);
  RunUntil([&] { return Clock::now() - start >= std::chrono::milliseconds(ms); }, ms * 2, 5);
  writer.Stop();
  RunUntil([&] { return writer.Done(); }, kCatchUpLimitMs, 5);
  const std::uint64_t written = writer.Written();
  RunUntil([&] { return got.bytes - base >= written; }, kCatchUpLimitMs, 5);
  const double seconds = Ms(Clock::now() - start) / 1000;
  lost += written - std::min<std::uint64_t>(written, got.bytes - base);
  form.CornerButton2->click();  // each round starts with an empty log
  return double(written) / 1e6 / seconds;
}

// One round into the plain reader, the window's event loop turning meanwhile.
double CatRound(test_support::PtyPair& pty, int ms) {
  flood::CatReader cat(pty.slave());
  if (!cat.Running()) return -1;
  const Clock::time_point start = Clock::now();
  Writer writer(pty, 0, UINT64_MAX);
  RunUntil([&] { return Clock::now() - start >= std::chrono::milliseconds(ms); }, ms * 2, 5);
  writer.Stop();
  RunUntil([&] { return writer.Done(); }, kCatchUpLimitMs, 5);
  return double(writer.Written()) / 1e6 / (Ms(writer.Ended() - start) / 1000);
}

void VersusCat(test_support::PtyPair& pty, TForm1& form, Received& got, int seconds) {
  constexpr int kRounds = 3;
  const int ms = seconds * 1000 / kRounds;
  test_support::PtyPair cat_pty(test_support::PtyPair::Slave::kHeldOpen);
  std::vector<double> window, cat;
  std::uint64_t lost = 0;
  LatenessProbe probe;
  for (int round = 0; round < kRounds; ++round) {
    probe.Start();
    window.push_back(WindowRound(pty, form, got, ms, lost));
    probe.Stop();
    cat.push_back(CatRound(cat_pty, ms));
  }
  const double w = Median(window), c = Median(cat);
  std::printf(
      "flood: window %.1f MB/s, cat %.1f MB/s, ratio %.2f, lateness max %.1f ms, lost %llu\n", w, c,
      c > 0 ? w / c : 0, probe.Max(), (unsigned long long)lost);
  std::fflush(stdout);
}

void Paced(test_support::PtyPair& pty, Received& got, int seconds, int idle_seconds) {
  constexpr double kBytesPerSecond = 115200 / 10;  // 8N1: ten bits a byte
  const pid_t self = getpid();
  const std::uint64_t base = got.bytes;
  const double cpu_before = flood::ProcessCpuSeconds(self);
  PacedWriter into_window(pty, got.bytes, kBytesPerSecond, seconds);
  RunFor(seconds * 1000);
  into_window.Join();
  RunUntil([&] { return got.bytes - base >= into_window.Written(); }, kCatchUpLimitMs, 5);
  const double window_cpu = flood::ProcessCpuSeconds(self) - cpu_before - into_window.CpuSeconds();

  test_support::PtyPair cat_pty(test_support::PtyPair::Slave::kHeldOpen);
  double cat_cpu = -1;
  {
    flood::CatReader cat(cat_pty.slave());
    PacedWriter into_cat(cat_pty, 0, kBytesPerSecond, seconds);
    RunFor(seconds * 1000);
    into_cat.Join();
    cat_cpu = flood::ProcessCpuSeconds(cat.Pid());
  }

  const long long wakes_before = flood::VoluntaryWakeups(self);
  RunFor(idle_seconds * 1000);
  const double wakes = double(flood::VoluntaryWakeups(self) - wakes_before) / idle_seconds;
  const double c1 = 100 * window_cpu / seconds, c2 = 100 * cat_cpu / seconds;
  std::printf("paced: quillary %.2f %% CPU, cat %.2f %%, ratio %.1f; idle wake-ups %.1f/s\n", c1,
              c2, c2 > 0 ? c1 / c2 : 0, wakes);
}

}  // namespace

int main(int argc, char** argv) {
  const auto arg = [&](int i, int fallback) {
    return argc > i ? std::max(1, std::atoi(argv[i])) : fallback;
  };
  const int seconds = arg(1, 10);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The slave stays open so that the master sees no hang-up while the window opens.
  test_support::PtyPair pty(test_support::PtyPair::Slave::kHeldOpen);
  test_support::PortsDir ports;
  ports.Link("COM3", pty.slave());
  QApplication app(argc, argv);
  SetDialogHandler([](DialogKind, const QString&) {});
  TForm1 form;
  form.show();
  if (!OpenPort(form)) {
    std::fprintf(stderr, "flood: COM3 did not open\n");
    return 1;
  }
  Received got;
  HookReceive(form, got);
  const double burst = Burst(pty, form, got);
  if (burst < 0) {
    std::fprintf(stderr, "flood: the burst did not arrive\n");
    return 1;
  }
  std::printf("burst: 8 MiB logged by the window at %.1f MB/s\n", burst);
  std::fflush(stdout);
  const int rc = Flood(pty, got, seconds, burst);
  std::fflush(stdout);
  form.CornerButton2->click();
  VersusCat(pty, form, got, arg(2, 60));
  Paced(pty, got, arg(3, 20), arg(4, 5));
  form.Comm1->StopComm();
  return rc;
}
