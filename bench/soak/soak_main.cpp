// The component under a long run on ptys: a large stream both ways, many
// open/close cycles with traffic, far ends that vanish while the port is
// open. Every byte is checked against its keyed stream. The last line gives
// the figures; the exit status is 0 only when they all hold.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/soak/far_end.h"
#include "bench/soak/port_session.h"
#include "bench/soak/process_figures.h"
#include "bench/soak/watchdog.h"
#include "serial/comm.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr int kWarmUpCycles = 10;
constexpr auto kStall = 30000ms;  // no byte moved for this long: the session failed
constexpr auto kHangupWait = 10000ms;
constexpr auto kStepLimit = 120s;  // a step that has not returned by then hangs

struct Plan {
  std::uint64_t in_bytes = 1024 * kMiB;
  std::uint64_t out_bytes = 256 * kMiB;
  int cycles = 2000;
  int vanishes = 50;
};

// Read by the watchdog's thread when it has to report a hang.
struct Totals {
  std::atomic<std::uint64_t> in{0}, out{0}, lost{0}, close_gap_bytes{0};
  std::atomic<int> close_gaps{0};
  std::atomic<int> cycles{0}, vanishes{0}, hangups{0}, hung{0}, reopen_failures{0};
  soak::ProcessFigures base;
  soak::ProcessFigures now;
};

unsigned long long ull(std::uint64_t v) {
  return v;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void PrintLast(const Totals& t) {
  std::printf(
      "soak: %llu MiB in, %llu MiB out, lost %llu, cycles %d (fds %+d, threads %+d, rss %+.1f "
      "MiB), vanishes %d (hang-ups %d, hung %d), reopen %s\n",
      ull(t.in / kMiB), ull(t.out / kMiB), ull(t.lost), t.cycles.load(), t.now.fds - t.base.fds,
      t.now.threads - t.base.threads, t.now.rss_mib - t.base.rss_mib, t.vanishes.load(),
      t.hangups.load(), t.hung.load(), t.reopen_failures == 0 ? "ok" : "FAILED");
  std::fflush(stdout);
}

class Soak {
 public:
  Soak(const Plan& plan, Totals& totals, soak::Watchdog& watchdog)
      : plan_(plan), t_(totals), dog_(watchdog), rng_(20261221) {
    comm_.SetOutx_XonXoffFlow(false);  // binary streams: no byte is a control character
    comm_.SetInx_XonXoffFlow(false);
    comm_.SetBaudRate(115200);
  }

  // Both streams whole: what was sent must all arrive.
  void Stream() {
    const auto start = Clock::now();
    Session s(*this, plan_.out_bytes);
    if (!s.open) return;
    s.far.Start(plan_.in_bytes);
    s.port.PumpUntil(
        [&] {
          return s.port.in_received() >= plan_.in_bytes && s.far.received() >= plan_.out_bytes;
        },
        kStall);
    const double secs = Seconds(start);
    const std::uint64_t in = s.port.in_received(), out = s.far.received();
    s.Close(plan_.in_bytes, plan_.out_bytes);
    std::printf("stream: %.0f MiB in, %.0f MiB out, both at once in %.1f s (%.1f MB/s in)\n",
                in / double(kMiB), out / double(kMiB), secs, in / 1e6 / secs);
  }

  // Some bytes both ways must arrive; then the port closes at a random
  // moment while both streams still flow.
  void Cycle() {
    Session s(*this, soak::kEndless);
    ++t_.cycles;
    if (!s.open) return;
    const std::uint64_t in_min = 1 + rng_() % (64 << 10), out_min = 1 + rng_() % (32 << 10);
    s.far.Start();
    s.port.PumpUntil([&] { return s.port.in_received() >= in_min && s.far.received() >= out_min; },
                     kStall);
    s.port.PumpFor(std::chrono::microseconds(rng_() % 10000));
    s.Close(in_min, out_min);
  }

  // The far end goes at a random moment; a hang-up must follow, and the
  // next line must open and carry bytes both ways.
  void Vanish() {
    {
      Session s(*this, soak::kEndless);
      ++t_.vanishes;
      if (!s.open) return;
      s.far.Start();
      s.port.PumpFor(std::chrono::microseconds(rng_() % 200000));
      s.port.FarEndGoes();
      s.far.CloseMaster();
      s.port.PumpUntil([&] { return s.port.hangups() > 0; }, kHangupWait);
      t_.hangups += s.port.hangups() > 0;
      s.Close(0, 0);
    }
    Session s(*this, 4096);
    const std::uint64_t lost_before = t_.lost;
    if (s.open) {
      s.far.Start(4096);
      s.port.PumpUntil([&] { return s.port.in_received() >= 4096 && s.far.received() >= 4096; },
                       kStall);
      s.Close(4096, 4096);
    }
    if (!s.open || t_.lost != lost_before) ++t_.reopen_failures;
  }

 private:
  // One pty and one session of the component on it.
  struct Session {
    Session(Soak& soak, std::uint64_t out_bytes)
        : owner(soak),
          key(++soak.sessions_),
          far(2 * key, 2 * key + 1),
          port(soak.comm_, far, 2 * key, 2 * key + 1, out_bytes, soak.rng_()) {
      owner.dog_.Arm("StartComm", kStepLimit);
      open = far.ok() && port.Open();
      owner.dog_.Arm("session", kStepLimit);
      if (!open) ++owner.t_.lost;  // a line that never opened carried nothing
    }
    ~Session() { owner.dog_.Disarm(); }

    // Wrong bytes are lost, and so is any shortfall below what had to come.
    void Close(std::uint64_t in_due, std::uint64_t out_due) {
      owner.dog_.Arm("StopComm", kStepLimit);
      far.AllowGap();
      port.Close();
      far.Stop();
      const std::uint64_t in = port.in_received(), out = far.received();
      const std::uint64_t in_short = in < in_due ? in_due - in : 0;
      const std::uint64_t out_short = out < out_due ? out_due - out : 0;
      const std::uint64_t lost = port.in_wrong() + far.wrong() + in_short + out_short;
      owner.t_.in += in;
      owner.t_.out += out;
      owner.t_.lost += lost;
      const std::uint64_t skipped = port.in_skipped() + far.skipped();
      owner.t_.close_gaps += skipped > 0;
      owner.t_.close_gap_bytes += skipped;
      if (lost > 0)
        std::fprintf(
            stderr,
            "session %llu: in %llu (%llu wrong from %llu, %llu short), out %llu (%llu wrong, %llu "
            "short)\n",
            ull(key), ull(in), ull(port.in_wrong()), ull(port.in_first_wrong()), ull(in_short),
            ull(out), ull(far.wrong()), ull(out_short));
    }

    Soak& owner;
    const std::uint64_t key;  // names the session's two streams
    soak::FarEnd far;
    soak::PortSession port;
    bool open = false;
  };

  const Plan plan_;
  Totals& t_;
  soak::Watchdog& dog_;
  std::mt19937_64 rng_;
  serial::TComm comm_{nullptr};
  std::uint64_t sessions_ = 0;
};

Plan ParsePlan(int argc, char** argv) {
  Plan plan;
  if (argc > 1) plan.in_bytes = std::strtoull(argv[1], nullptr, 10) * kMiB;
  if (argc > 2) plan.out_bytes = std::strtoull(argv[2], nullptr, 10) * kMiB;
  if (argc > 3) plan.cycles = std::max(kWarmUpCycles, std::atoi(argv[3]));
  if (argc > 4) plan.vanishes = std::atoi(argv[4]);
  return plan;
}

bool Passed(const Totals& t, const Plan& plan) {
  return t.lost == 0 && t.now.fds == t.base.fds && t.now.threads == t.base.threads &&
         t.now.rss_mib - t.base.rss_mib <= 5.0 && t.hangups == t.vanishes && t.hung == 0 &&
         t.reopen_failures == 0 && t.cycles == plan.cycles && t.vanishes == plan.vanishes &&
         t.in >= plan.in_bytes && t.out >= plan.out_bytes;
}

}  // namespace

// quillary-bench-soak [IN_MIB [OUT_MIB [CYCLES [VANISHES]]]]; defaults 1024 256 2000 50.
int main(int argc, char** argv) {
  const Plan plan = ParsePlan(argc, argv);
  static Totals totals;
  soak::Watchdog watchdog([](const char* step) {
    std::printf("soak: %s did not return\n", step);
    totals.hung = 1;
    totals.now = soak::MeasureProcess();
    PrintLast(totals);
    _exit(1);
  });
  const auto start = Clock::now();
  Soak soak(plan, totals, watchdog);
  for (int i = 0; i < kWarmUpCycles; ++i) soak.Cycle();
  totals.base = soak::MeasureProcess();

  soak.Stream();
  const auto cycles_start = Clock::now();
  const int per_vanish = plan.vanishes > 0 ? (plan.cycles - kWarmUpCycles) / plan.vanishes : 0;
  for (int i = kWarmUpCycles, v = 0; i < plan.cycles; ++i) {
    soak.Cycle();
    if (v < plan.vanishes && (i - kWarmUpCycles + 1) % std::max(1, per_vanish) == 0) {
      soak.Vanish();
      ++v;
    }
  }
  while (totals.vanishes < plan.vanishes) soak.Vanish();
  std::printf(
      "cycles and vanishes: %.1f s; whole soak %.1f s; %d closes skipped input they purged "
      "(%.1f KiB in all)\n",
      Seconds(cycles_start), Seconds(start), totals.close_gaps.load(),
      totals.close_gap_bytes / 1024.0);

  totals.now = soak::MeasureProcess();
  PrintLast(totals);
  return Passed(totals, plan) ? 0 : 1;
}
