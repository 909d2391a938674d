// The window's start on a busy machine: N live ports (ptys linked as COM1..
// COMN) and P extra processes holding ten descriptors each. The window is
// made and shown until its first paint, in rounds alternating with a start
// that finds no port at all, and the medians are printed.
// usage: quillary-bench-startup [ports=32] [processes=5000] [rounds=3]
#include <QApplication>
#include <QComboBox>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/widgets/dialogs.h"
#include "app/window/Unit1.h"
#include "bench/open/process_crowd.h"
#include "tests/support/ports_dir.h"
#include "tests/support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

// From the window's making to its first paint; -1 when it listed fewer
// ports than it should.
double WindowUp(int expected_ports) {
  const Clock::time_point start = Clock::now();
  TForm1 form;
  form.show();
  QApplication::processEvents();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return form.ComboBox1->count() == expected_ports ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int ports = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 32) : 32;
  const int wanted = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  // Before Qt starts a thread and before any pty: the children inherit neither.
  bench::ProcessCrowd crowd(wanted, 10);
  if (!crowd.shortfall().empty())
    std::fprintf(stderr, "startup: only %d of %d processes (%s)\n", crowd.size(), wanted,
                 crowd.shortfall().c_str());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::vector<std::unique_ptr<test_support::PtyPair>> lines;
  test_support::PortsDir table;
  for (int n = 1; n <= ports; ++n) {
    lines.push_back(
        std::make_unique<test_support::PtyPair>(test_support::PtyPair::Slave::kHeldOpen));
    table.Link("COM" + std::to_string(n), lines.back()->slave());
  }
  QApplication app(argc, argv);
  SetDialogHandler([](DialogKind, const QString&) {});

  std::vector<double> live_ms, none_ms;
  for (int round = 0; round < rounds; ++round) {
    live_ms.push_back(WindowUp(ports));
    test_support::PortsDir empty;  // for this start only
    none_ms.push_back(WindowUp(0));
  }
  if (*std::min_element(live_ms.begin(), live_ms.end()) < 0 ||
      *std::min_element(none_ms.begin(), none_ms.end()) < 0) {
    std::fprintf(stderr, "startup: the window did not list the ports it should\n");
    return 1;
  }
  std::printf(
      "startup: %d live ports, %d processes, %u cores, window up %.0f ms; with no ports %.0f ms "
      "(medians of %d rounds)\n",
      ports, crowd.size(), bench::UsableCores(), bench::Median(live_ms), bench::Median(none_ms),
      rounds);
  return 0;
}
