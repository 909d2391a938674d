// Send/receive through quillary-vdev with the real window: the round trip of
// one click against its floor, and the GUI thread's longest stall while
// auto-send runs. usage: quillary-bench-roundtrip [auto_send_seconds=60] [clicks=20]
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/log/log_render.h"
#include "app/widgets/dialogs.h"
#include "app/window/Unit1.h"
#include "tools/vdev/harness.h"

namespace {

// Adds up to 216 ms, the figure the median is compared with.
constexpr double kFloorMs = 100 + 2 * 8 + 100;  // pause, 8 bytes at 2 ms, read interval

// Rescans the whole log on each call, so callers compare two counts rather than look for one
// particular line.
qsizetype ReceivedLines(TForm1& form) {
  qsizetype n = 0;
  for (qsizetype i = 0; i < form.Memo1->Count(); ++i)
    n += form.Memo1->Line(i).contains(kReceivedTag);
  return n;
}

// From the click to the reply's line; -1 when none came within 5 s.
double OneRoundTrip(TForm1& form) {
  // Counted before the click, so lines already in the log cannot end the wait.
  qsizetype before = ReceivedLines(form);
  QElapsedTimer clock;
  clock.start();
  form.CornerButton3->click();
  // Polls without sleeping, so no sleep interval is added to the measured time.
  while (clock.elapsed() < 5000) {
    QApplication::processEvents();
    if (ReceivedLines(form) > before) return clock.nsecsElapsed() / 1e6;
  }
  return -1;
}

void ReportRoundTrips(TForm1& form, int clicks) {
  std::vector<double> ms;
  for (int i = 0; i < clicks; ++i) {
    double t = OneRoundTrip(form);
    // Timeouts come back as -1 and are left out, so the figures cover answered clicks only.
    if (t >= 0) ms.push_back(t);
    QThread::msleep(50);
  }
  if (ms.empty()) return void(std::printf("round trip: no reply at all\n"));
  // Sorted order gives the minimum, median and maximum by position. With 20 samples the median is
  // index 10, the upper of the two middle values.
  std::sort(ms.begin(), ms.end());
  std::printf("round trip, click to reply line, %zu of %d answered:\n", ms.size(), clicks);
  std::printf("  min %.1f ms  median %.1f ms  max %.1f ms  (floor %.0f ms; median %+.1f ms over)\n",
              ms.front(), ms[ms.size() / 2], ms.back(), kFloorMs, ms[ms.size() / 2] - kFloorMs);
}

// A 1 ms timer's longest late start is the GUI thread's longest stall.
void ReportStall(TForm1& form, int seconds) {
  qsizetype before = ReceivedLines(form);
  form.CheckBox2->setChecked(true);
  form.CornerButton3->click();
  QElapsedTimer clock, gap;
  qint64 worst = 0;
  QTimer probe;
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // Time since the previous tick, so the probe's own 1 ms interval is included. Kept in
    // nanoseconds until printed.
    worst = std::max(worst, gap.nsecsElapsed());
    gap.restart();
  });
  clock.start();
  // Must run before the first tick, which reads the elapsed time of gap.
  gap.start();
  probe.start();
  // Sleeps between events; the probe's ticks wake it, so the deadline is checked even when the
  // window is idle. The LL factor keeps a large seconds value from overflowing int.
  while (clock.elapsed() < seconds * 1000LL)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  probe.stop();
  form.CheckBox2->setChecked(false);
  std::printf(
      "auto-send for %d s: %lld replies logged; longest GUI stall %.1f ms "
      "(one send holds it for at least %.0f ms by design)\n",
      seconds, static_cast<long long>(ReceivedLines(form) - before), worst / 1e6, 100 + 2 * 8.0);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin when QApplication is constructed, so this has to come first. A
  // value already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  int clicks = argc > 2 ? std::atoi(argv[2]) : 20;
  // Declared before the form, so it is destroyed after it.
  vdev::VdevProcess device;
  if (!device.ready()) return std::fprintf(stderr, "quillary-vdev did not start\n"), 1;
  qputenv("QUILLARY_PORTS", QByteArray::fromStdString(device.ports_dir()));
  SetDialogHandler([](DialogKind, const QString& text) {
    std::fprintf(stderr, "dialog: %s\n", text.toUtf8().constData());
  });
  TForm1 form;
  int index = form.ComboBox1->findText(QStringLiteral("COM1"));
  // findText gives -1 when there is no match.
  if (index < 0) return std::fprintf(stderr, "COM1 not listed\n"), 1;
  form.ComboBox1->setCurrentIndex(index);
  form.RadioButton2->setChecked(true);
  ReportRoundTrips(form, clicks);
  ReportStall(form, seconds);
  form.close();
  return 0;
}
