// A Modbus poller's requests and replies logged into a view with its Modbus
// notes on, as a bench left polling for hours: what the process grows by and
// what painting costs at the tail and far back, beside the same log in a view
// without notes, each in a child process of its own.
#include <stdio.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/frame/crc16.h"
#include "app/log/log_notes.h"
#include "app/log/log_view.h"
#include "app/paging/resident.h"
#include "app/panel/modbus_notes.h"
#include "bench/log/stall_meter.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBatchLines = 1000;
constexpr int kPaints = 20;
constexpr int kFarPlaces = 8;
constexpr int kPageSteps = 200;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Signed, so that a shrink shows as one.
long ResidentBytes() {
  return long(paging::ResidentBytes());
}

QByteArray Frame(std::vector<std::uint8_t> bytes) {
  const std::uint16_t crc = ComputeCRC16(bytes, 0, std::int32_t(bytes.size()) - 1);
  bytes.push_back(std::uint8_t(crc & 0xFF));
  bytes.push_back(std::uint8_t(crc >> 8));
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Pair `k` of a poller going round three slaves: a read of two holding
// registers, a read of one input register, a write of one register; every
// hundredth reply has its CRC damaged.
std::pair<QByteArray, QByteArray> Pair(std::uint64_t k) {
  const auto slave = std::uint8_t(1 + k % 3);
  const auto v = std::uint8_t(k);
  QByteArray request, reply;
  switch (k / 3 % 3) {
    case 0:
      request = Frame({slave, 0x03, 0x00, 0x10, 0x00, 0x02});
      reply = Frame({slave, 0x03, 0x04, 0x10, v, 0x20, std::uint8_t(v ^ 0x5A)});
      break;
    case 1:
      request = Frame({slave, 0x04, 0x00, 0x20, 0x00, 0x01});
      reply = Frame({slave, 0x04, 0x02, 0x30, v});
      break;
    default:
      request = Frame({slave, 0x06, 0x00, 0x30, 0x00, v});
      reply = request;
      break;
  }
  if (k % 100 == 99) reply[reply.size() - 1] = char(reply.back() ^ 0x5A);
  return {request, reply};
}

struct Figures {
  double grown_mib = 0;
  double held_kib = 0;  // the notes' own count; -1 where there are none
  double log_ms = 0;
  double tail_ms = 0;
  double far_first_ms = 0;
  double far_again_ms = 0;
  double page_up_ms = 0;
  // Notes switched on over the log logged without them, then off.
  double on_gap_ms = 0;
  double on_ms = 0;
  double off_ms = 0;
};

double PaintMs(LogView& view, int times) {
  const Clock::time_point start = Clock::now();
  // A grab goes through the pane's paint, as a repaint on screen would.
  for (int i = 0; i < times; ++i) view.viewport()->grab();
  return Ms(Clock::now() - start) / times;
}

// Every line noted before the notes show, the event loop turning meanwhile.
void SwitchNotes(LogView& view, ModbusNotes& noter, Figures& f) {
  StallMeter meter;
  meter.Start();
  const Clock::time_point on = Clock::now();
  view.SetNoter(&noter);
  QElapsedTimer limit;
  limit.start();
  while (view.Noting() && limit.elapsed() < 600000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  f.on_ms = view.Noting() ? -1 : Ms(Clock::now() - on);
  f.on_gap_ms = meter.Stop();
  view.viewport()->grab();
  const Clock::time_point off = Clock::now();
  view.SetNoter(nullptr);
  f.off_ms = Ms(Clock::now() - off);
}

Figures Run(bool notes, std::uint64_t pairs) {
  LogStore store;
  LogView view(store);
  view.resize(900, 700);
  view.show();
  ModbusNotes noter;
  if (notes) view.SetNoter(&noter);
  // Code and glyphs paged in first, so the growth measured is the log's.
  view.viewport()->grab();
  const long before = ResidentBytes();
  const qint64 t0 = 1709647629042;
  const Clock::time_point start = Clock::now();
  for (std::uint64_t k = 0; k < pairs; ++k) {
    const auto [request, reply] = Pair(k);
    store.Append(TrafficLine{t0 + qint64(k), ":", LogTag::Sent, true, request});
    store.Append(TrafficLine{t0 + qint64(k), ":", LogTag::Received, true, reply});
    if (store.Count() % kBatchLines == 0) view.Refresh();
  }
  view.Refresh();
  Figures f;
  f.log_ms = Ms(Clock::now() - start);
  f.grown_mib = double(ResidentBytes() - before) / (1 << 20);
  f.held_kib = notes ? double(view.NotesHeldBytes()) / 1024 : -1;
  f.tail_ms = PaintMs(view, kPaints);
  QScrollBar* bar = view.verticalScrollBar();
  double first = 0, again = 0;
  for (int i = 0; i < kFarPlaces; ++i) {
    // Spread over the log's older half, none near another.
    bar->setValue(int(qint64(bar->maximum()) * (2 * i + 1) / (4 * kFarPlaces)));
    first += PaintMs(view, 1);
    again += PaintMs(view, kPaints);
  }
  f.far_first_ms = first / kFarPlaces;
  f.far_again_ms = again / kFarPlaces;
  // Paging up from the middle: each page may start a block of its own.
  bar->setValue(bar->maximum() / 2);
  view.viewport()->grab();
  const Clock::time_point paging = Clock::now();
  for (int i = 0; i < kPageSteps; ++i) {
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    view.viewport()->grab();
  }
  f.page_up_ms = Ms(Clock::now() - paging) / kPageSteps;
  if (!notes) SwitchNotes(view, noter, f);
  return f;
}

int RunPass(int argc, char** argv) {
  if (argc != 4) return 2;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int app_argc = 1;
  QApplication app(app_argc, argv);
  const Figures f = Run(std::string(argv[2]) == "notes", std::stoull(argv[3]));
  printf("%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", f.grown_mib, f.held_kib, f.log_ms,
         f.tail_ms, f.far_first_ms, f.far_again_ms, f.page_up_ms, f.on_gap_ms, f.on_ms, f.off_ms);
  return 0;
}

bool RunChild(const char* kind, std::uint64_t pairs, Figures& f) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = 0;
  const std::string command =
      "'" + std::string(self) + "' --pass " + kind + " " + std::to_string(pairs);
  FILE* child = popen(command.c_str(), "r");
  if (!child) return false;
  const int read = fscanf(child, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &f.grown_mib,
                          &f.held_kib, &f.log_ms, &f.tail_ms, &f.far_first_ms, &f.far_again_ms,
                          &f.page_up_ms, &f.on_gap_ms, &f.on_ms, &f.off_ms);
  return pclose(child) == 0 && read == 10 && f.on_ms >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--pass") return RunPass(argc, argv);
  // Request/reply pairs; a million is about three hours of a poller at 100 a second.
  const std::uint64_t pairs = argc > 1 ? std::stoull(argv[1]) : 1000000;
  Figures plain, noted;
  if (!RunChild("plain", pairs, plain) || !RunChild("notes", pairs, noted)) {
    fprintf(stderr, "a pass failed\n");
    return 1;
  }
  const std::uint64_t lines = 2 * pairs;
  const std::string held =
      noted.held_kib < 0 ? "uncounted" : std::to_string(std::lround(noted.held_kib)) + " KiB";
  printf(
      "modbus notes: %llu lines noted, notes held %s, resident +%.1f MiB (without notes "
      "+%.1f MiB, ratio %.2f), tail paint %.2f ms (without notes %.2f ms, ratio %.2f), far paint "
      "%.2f ms first and %.2f ms again (without notes %.2f ms), a page up %.2f ms (without notes "
      "%.2f ms), logged in %.0f ms (without notes %.0f ms, ratio %.2f); switched on over the "
      "log without them, shown after %.0f ms (longest gap between 1 ms ticks %.1f ms), off in "
      "%.1f ms\n",
      (unsigned long long)lines, held.c_str(), noted.grown_mib, plain.grown_mib,
      noted.grown_mib / std::max(plain.grown_mib, 0.1), noted.tail_ms, plain.tail_ms,
      noted.tail_ms / plain.tail_ms, noted.far_first_ms, noted.far_again_ms, plain.far_again_ms,
      noted.page_up_ms, plain.page_up_ms, noted.log_ms, plain.log_ms, noted.log_ms / plain.log_ms,
      plain.on_ms, plain.on_gap_ms, plain.off_ms);
  return 0;
}
