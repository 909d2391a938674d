// Floods the window's receive handler with random bytes in hex mode, the event
// loop turning between chunks, and prints how fast the log takes them, what
// they cost in memory and how long the loop stalls, for the plain pane, for
// the store pane and for the store pane recording into a file. Then finds a
// text in 64 MiB and in 256 MiB received in hex, beside the search of the
// rendered lines timed on the same lines. Last a long log (4 GiB unless the
// argument gives MiB) received in hex: the resident size past the store's
// bound, a find whose first match lies in the paged-out part, and a save of
// all of it. Each pass runs in a child process so memory left behind by one
// pass cannot hide the growth of the next.
#include <stdio.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/log/find_bar.h"
#include "app/log/folded_line.h"
#include "app/log/log_render.h"
#include "app/log/log_save.h"
#include "app/log/log_view.h"
#include "app/log/store_log_pane.h"
#include "app/paging/resident.h"
#include "app/panel/modbus_notes.h"
#include "app/widgets/dialogs.h"
#include "app/window/Unit1.h"
#include "bench/log/plain_log_pane.h"
#include "bench/log/stall_meter.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFloodBytes = 8u << 20;
// The plain pane slows as its document grows; small chunks get a shorter flood.
constexpr std::size_t kPlainSmallChunkBytes = 1u << 20;
constexpr std::size_t kWarmUpBytes = 64u << 10;
constexpr std::size_t kFindMiB[] = {64, 256};
constexpr std::size_t kFindChunk = 2048;

struct Figures {
  double mb_per_s = 0;
  double bytes_per_byte = 0;
  // Growth over the flood's second half only: what the window allocates once
  // (its backing store at a first paint, say) lands in the first.
  double second_half_bytes_per_byte = 0;
  double stall_ms = 0;
  double longest_events_ms = 0;
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Signed, so that a shrink shows as one.
long ResidentBytes() {
  return long(paging::ResidentBytes());
}

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
  std::mt19937_64 random(2048);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = std::uint8_t(random());
  return out;
}

void Settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::unique_ptr<LogPane> MakePane(const std::string& kind, const QString& record_to) {
  if (kind == "plain") return std::make_unique<PlainLogPane>();
  auto pane = std::make_unique<StoreLogPane>();
  if (kind == "recording" && !pane->StartRecording(record_to)) return nullptr;
  return pane;
}

Figures Flood(const std::string& kind, std::size_t chunk, std::size_t total) {
  const std::vector<std::uint8_t> data = RandomBytes(total);
  QTemporaryDir record_dir;
  std::unique_ptr<LogPane> pane = MakePane(kind, record_dir.filePath(QStringLiteral("log.txt")));
  if (!pane) return {};
  auto* recorder = kind == "recording" ? &static_cast<StoreLogPane&>(*pane).Recorder() : nullptr;
  TForm1 form(std::move(pane));
  form.show();
  // A short flood, then the clear button, so code and glyphs are paged in and
  // the growth measured is the log's.
  for (std::size_t at = 0; at < kWarmUpBytes; at += chunk) {
    form.Comm1ReceiveData(nullptr, const_cast<std::uint8_t*>(data.data() + at),
                          serial::WORD(chunk));
    QCoreApplication::processEvents();
  }
  form.CornerButton2Click(form.CornerButton2);
  Settle(200);
  const long before = ResidentBytes();
  StallMeter meter;
  Clock::duration longest_events{};
  const Clock::time_point start = Clock::now();
  meter.Start();
  const std::size_t half = total / 2 / chunk * chunk;
  long at_half = 0;
  for (std::size_t at = 0; at < total; at += chunk) {
    if (at == half) at_half = ResidentBytes();
    const auto n = serial::WORD(std::min(chunk, total - at));
    form.Comm1ReceiveData(nullptr, const_cast<std::uint8_t*>(data.data() + at), n);
    const Clock::time_point events = Clock::now();
    QCoreApplication::processEvents();
    longest_events = std::max(longest_events, Clock::now() - events);
  }
  // Taken is not yet kept: the flood ends when the file holds it all.
  if (recorder) recorder->Flush();
  const double seconds = Ms(Clock::now() - start) / 1000;
  Figures f;
  f.stall_ms = meter.Stop();
  f.longest_events_ms = Ms(longest_events);
  f.mb_per_s = double(total) / 1e6 / seconds;
  Settle(100);  // the last coalesced repaint, so what stays is measured
  const long after = ResidentBytes();
  f.bytes_per_byte = double(after - before) / double(total);
  f.second_half_bytes_per_byte = double(after - at_half) / double(total - half);
  return f;
}

struct FindFigures {
  double first_ms = 0;
  double all_ms = 0;
  long long matches = 0;
  double longest_gap_ms = 0;
  // The same search over the same lines, each rendered and folded first, as
  // the finder did before it read the bytes; no slices, no event loop.
  double rendered_first_ms = 0;
  double rendered_all_ms = 0;
  long long rendered_matches = 0;
  // One byte's pair sought: a match every few hundred bytes to count.
  double common_ms = 0;
  long long common_matches = 0;
  double rendered_common_ms = 0;
  long long rendered_common_matches = 0;
};

// The search of the rendered lines, first to the match and then on over all of them.
void RenderedFind(const LogStore& store, const QString& needle, FindFigures& f) {
  const QString folded = needle.toCaseFolded();
  FoldedLine rendering(store);
  std::vector<qsizetype> at;
  long long matches = 0;
  const Clock::time_point start = Clock::now();
  store.VisitShapes(0, [&](const LineShape& shape) {
    at.clear();
    FoldedMatches(rendering.Render(shape), folded, at);
    if (matches == 0 && !at.empty()) f.rendered_first_ms = Ms(Clock::now() - start);
    matches += (long long)at.size();
    return true;
  });
  f.rendered_all_ms = Ms(Clock::now() - start);
  f.rendered_matches = matches;
}

// `mib` received in hex, then a text typed into the find bar whose first
// match lies three quarters down the log.
FindFigures Find(std::size_t mib) {
  const std::size_t total = mib << 20;
  const std::vector<std::uint8_t> data = RandomBytes(total);
  auto owned = std::make_unique<StoreLogPane>();
  StoreLogPane& pane = *owned;
  TForm1 form(std::move(owned));
  form.show();
  const qint64 now = LocalNowMsecs();
  for (std::size_t at = 0; at < total; at += kFindChunk) {
    const QByteArray bytes(reinterpret_cast<const char*>(data.data() + at), kFindChunk);
    pane.AppendTraffic(TrafficLine{now, LocaleTimeSeparator(), LogTag::Received, true, bytes});
    pane.AppendSpacer();
  }
  Settle(200);
  const std::size_t find_at = total / 4 * 3 + 1000;
  const QString needle =
      RenderData(QByteArray(reinterpret_cast<const char*>(data.data() + find_at), 4), true)
          .trimmed()
          .toLower();
  FindBar& bar = *pane.Bar();
  QKeyEvent find(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
  QApplication::sendEvent(pane.View(), &find);
  bar.Edit()->setText(needle);
  // The bar's first layout and paint are the opening's, not the search's.
  Settle(100);
  StallMeter meter;
  FindFigures f;
  const Clock::time_point start = Clock::now();
  meter.Start();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(bar.Edit(), &enter);
  while (bar.Finder().Seeking()) QCoreApplication::processEvents();
  f.first_ms = Ms(Clock::now() - start);
  while (!bar.Finder().Counted()) QCoreApplication::processEvents();
  f.all_ms = Ms(Clock::now() - start);
  f.longest_gap_ms = meter.Stop();
  f.matches = bar.Finder().HasMatch() ? bar.Finder().Total() : -1;
  const QString common = needle.left(2);
  bar.Edit()->setText(common);
  const Clock::time_point common_start = Clock::now();
  QApplication::sendEvent(bar.Edit(), &enter);
  while (!bar.Finder().Counted()) QCoreApplication::processEvents();
  f.common_ms = Ms(Clock::now() - common_start);
  f.common_matches = bar.Finder().Total();
  // The yardstick gets the same lines in a store of its own.
  LogStore store;
  for (std::size_t at = 0; at < total; at += kFindChunk) {
    const QByteArray bytes(reinterpret_cast<const char*>(data.data() + at), kFindChunk);
    store.Append(TrafficLine{now, LocaleTimeSeparator(), LogTag::Received, true, bytes});
    store.AppendSpacer();
  }
  RenderedFind(store, needle, f);
  FindFigures rendered_common;
  RenderedFind(store, common, rendered_common);
  f.rendered_common_ms = rendered_common.rendered_all_ms;
  f.rendered_common_matches = rendered_common.rendered_matches;
  return f;
}

// The next chunk of a stream no memory holds: generated as it is logged.
void FillChunk(std::uint64_t& state, std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    out[i] = std::uint8_t(state >> 24);
  }
}

long ResidentHighWaterKib() {
  FILE* status = fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kib = 0;
  while (fgets(line, sizeof line, status)) {
    if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  fclose(status);
  return kib;
}

struct LongFigures {
  double resident_mib = 0;
  double peak_mib = 0;
  double paged_mib = 0;
  double log_mb_per_s = 0;
  double first_ms = 0;
  double after_find_mib = 0;
  double save_mb_per_s = 0;
  double saved_mib = 0;
  double after_save_mib = 0;
  double stall_ms = 0;
  double rewrap_ms = 0;
  double rewrap_done_ms = 0;
  double notes_gap_ms = 0;
  double notes_on_ms = 0;
};

// `total` bytes into the window in 2048-byte chunks, hex as it starts; a text
// met first a quarter of the way in, sought from the top; then a save, and a
// wider window.
LongFigures LongLog(std::size_t total) {
  auto owned = std::make_unique<StoreLogPane>();
  StoreLogPane& pane = *owned;
  TForm1 form(std::move(owned));
  form.show();
  const std::size_t needle_chunk = total / kFindChunk / 4;
  std::uint8_t needle_bytes[8] = {};
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::vector<std::uint8_t> chunk(kFindChunk);
  LongFigures f;
  StallMeter meter;
  const Clock::time_point start = Clock::now();
  meter.Start();
  for (std::size_t at = 0, k = 0; at < total; at += kFindChunk, ++k) {
    FillChunk(state, chunk.data(), chunk.size());
    if (k == needle_chunk) std::copy(chunk.begin() + 1000, chunk.begin() + 1008, needle_bytes);
    form.Comm1ReceiveData(nullptr, chunk.data(), serial::WORD(kFindChunk));
    if (k % 16 == 0) QCoreApplication::processEvents();
  }
  f.log_mb_per_s = double(total) / 1e6 / (Ms(Clock::now() - start) / 1000);
  f.stall_ms = meter.Stop();
  Settle(200);
  f.resident_mib = double(ResidentBytes()) / (1 << 20);
  f.paged_mib = double(pane.Store().PagedBytes()) / (1 << 20);

  // Eight bytes: four could well occur by chance earlier in 4 GiB.
  const QString needle =
      RenderData(QByteArray(reinterpret_cast<const char*>(needle_bytes), 8), true)
          .trimmed()
          .toLower();
  FindBar& bar = *pane.Bar();
  bar.Finder().Search(needle, LogView::Pos{0, 0});
  const Clock::time_point find = Clock::now();
  while (bar.Finder().Seeking()) QCoreApplication::processEvents();
  f.first_ms = bar.Finder().HasMatch() ? Ms(Clock::now() - find) : -1;
  bar.Finder().Reset();
  f.after_find_mib = double(ResidentBytes()) / (1 << 20);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("long.log"));
  const Clock::time_point save = Clock::now();
  const SaveOutcome saved = SaveLog(pane.Store(), path, &form, [] { return false; });
  const double seconds = Ms(Clock::now() - save) / 1000;
  const qint64 size = QFileInfo(path).size();
  f.saved_mib = double(size) / (1 << 20);
  f.save_mb_per_s = saved.kind == SaveOutcome::Saved ? double(size) / 1e6 / seconds : -1;
  QFile::remove(path);
  f.after_save_mib = double(ResidentBytes()) / (1 << 20);

  // A wider window lays every line out again.
  LogView& view = *pane.View();
  const int columns = view.Columns();
  StallMeter rewrap;
  rewrap.Start();
  const Clock::time_point wider = Clock::now();
  form.resize(form.width() + 97, form.height());
  QElapsedTimer limit;
  limit.start();
  while ((view.Columns() == columns || view.Rewrapping()) && limit.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  f.rewrap_done_ms = view.Columns() == columns ? -1 : Ms(Clock::now() - wider);
  f.rewrap_ms = rewrap.Stop();

  // Modbus notes switched on: no chunk of a flood is short enough for a frame.
  ModbusNotes notes;
  StallMeter noting;
  noting.Start();
  const Clock::time_point on = Clock::now();
  view.SetNoter(&notes);
  limit.restart();
  while (view.Noting() && limit.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  f.notes_on_ms = view.Noting() ? -1 : Ms(Clock::now() - on);
  f.notes_gap_ms = noting.Stop();
  view.SetNoter(nullptr);
  f.peak_mib = double(ResidentHighWaterKib()) / 1024;
  return f;
}

int RunLong(std::size_t mib) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir ports;
  qputenv("QUILLARY_PORTS", ports.path().toLocal8Bit());
  int argc = 1;
  char name[] = "log_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  SetDialogHandler([](DialogKind, const QString&) {});
  const LongFigures f = LongLog(mib << 20);
  printf("%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n", f.resident_mib,
         f.peak_mib, f.paged_mib, f.log_mb_per_s, f.first_ms, f.after_find_mib, f.save_mb_per_s,
         f.saved_mib, f.after_save_mib, f.stall_ms, f.rewrap_ms, f.rewrap_done_ms, f.notes_gap_ms,
         f.notes_on_ms);
  return 0;
}

bool RunLongChild(std::size_t mib, std::string& line, std::string& detail) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = 0;
  FILE* child = popen(("'" + std::string(self) + "' --long " + std::to_string(mib)).c_str(), "r");
  if (!child) return false;
  LongFigures f;
  const int read =
      fscanf(child, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &f.resident_mib,
             &f.peak_mib, &f.paged_mib, &f.log_mb_per_s, &f.first_ms, &f.after_find_mib,
             &f.save_mb_per_s, &f.saved_mib, &f.after_save_mib, &f.stall_ms, &f.rewrap_ms,
             &f.rewrap_done_ms, &f.notes_gap_ms, &f.notes_on_ms);
  if (pclose(child) != 0 || read != 14 || f.rewrap_done_ms < 0 || f.first_ms < 0 ||
      f.save_mb_per_s < 0 || f.notes_on_ms < 0)
    return false;
  char text[768];
  snprintf(text, sizeof text,
           "%zu MiB logged, resident %.0f MiB, find first match %.0f ms, save %.0f MB/s", mib,
           f.resident_mib, f.first_ms, f.save_mb_per_s);
  line = text;
  snprintf(text, sizeof text,
           "logged at %.1f MB/s in 2048-byte hex chunks (longest gap between 1 ms timer ticks "
           "%.1f ms), %.0f MiB paged out, peak resident %.0f MiB; resident %.0f MiB after the find "
           "(first match 1/4 down, sought from the top) "
           "and %.0f MiB after saving %.0f MiB; a wider window (longest gap between ticks "
           "%.1f ms) laid out anew after %.0f ms; Modbus notes switched on (longest gap %.1f ms) "
           "shown after %.0f ms",
           f.log_mb_per_s, f.stall_ms, f.paged_mib, f.peak_mib, f.after_find_mib, f.after_save_mib,
           f.saved_mib, f.rewrap_ms, f.rewrap_done_ms, f.notes_gap_ms, f.notes_on_ms);
  detail = text;
  return true;
}

int RunFind(const char* mib) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir ports;
  qputenv("QUILLARY_PORTS", ports.path().toLocal8Bit());
  int argc = 1;
  char name[] = "log_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  SetDialogHandler([](DialogKind, const QString&) {});
  const FindFigures f = Find(std::stoul(mib));
  printf("%.1f %.1f %lld %.1f %.1f %.1f %lld %.1f %lld %.1f %lld\n", f.first_ms, f.all_ms,
         f.matches, f.longest_gap_ms, f.rendered_first_ms, f.rendered_all_ms, f.rendered_matches,
         f.common_ms, f.common_matches, f.rendered_common_ms, f.rendered_common_matches);
  return 0;
}

bool RunFindChild(std::size_t mib, std::string& line) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = 0;
  const std::string command = "'" + std::string(self) + "' --find " + std::to_string(mib);
  FILE* child = popen(command.c_str(), "r");
  if (!child) return false;
  FindFigures f;
  const int read = fscanf(child, "%lf %lf %lld %lf %lf %lf %lld %lf %lld %lf %lld", &f.first_ms,
                          &f.all_ms, &f.matches, &f.longest_gap_ms, &f.rendered_first_ms,
                          &f.rendered_all_ms, &f.rendered_matches, &f.common_ms, &f.common_matches,
                          &f.rendered_common_ms, &f.rendered_common_matches);
  if (pclose(child) != 0 || read != 11 || f.matches < 1) return false;
  if (f.matches != f.rendered_matches || f.common_matches != f.rendered_common_matches) {
    fprintf(stderr, "find in %zu MiB: %lld and %lld matches, the rendered search %lld and %lld\n",
            mib, f.matches, f.common_matches, f.rendered_matches, f.rendered_common_matches);
    return false;
  }
  const double gb = double(mib << 20) / 1e9;
  char text[512];
  snprintf(text, sizeof text,
           "%zu MiB, first match %.1f ms (rendered %.1f ms, ratio %.2f), all %lld matches counted "
           "at %.2f GB/s (rendered %.2f GB/s), longest GUI slice %.1f ms "
           "(received in hex, first match 3/4 down); one pair's %lld matches counted at %.2f GB/s "
           "(rendered %.2f GB/s)",
           mib, f.first_ms, f.rendered_first_ms, f.first_ms / f.rendered_first_ms, f.matches,
           gb / (f.all_ms / 1000), gb / (f.rendered_all_ms / 1000), f.longest_gap_ms,
           f.common_matches, gb / (f.common_ms / 1000), gb / (f.rendered_common_ms / 1000));
  line = text;
  return true;
}

int RunPass(int argc, char** argv) {
  if (argc != 5) return 2;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // No ports: the scan at start finds nothing and its box is dismissed.
  QTemporaryDir ports;
  qputenv("QUILLARY_PORTS", ports.path().toLocal8Bit());
  QApplication app(argc, argv);
  SetDialogHandler([](DialogKind, const QString&) {});
  const Figures f = Flood(argv[2], std::stoul(argv[3]), std::stoul(argv[4]));
  printf("%.3f %.3f %.2f %.2f %.3f\n", f.mb_per_s, f.bytes_per_byte, f.stall_ms,
         f.longest_events_ms, f.second_half_bytes_per_byte);
  return 0;
}

bool RunChild(const std::string& kind, std::size_t chunk, std::size_t total, Figures& f) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = 0;
  const std::string command = "'" + std::string(self) + "' --pass " + kind + " " +
                              std::to_string(chunk) + " " + std::to_string(total);
  FILE* child = popen(command.c_str(), "r");
  if (!child) return false;
  const int read = fscanf(child, "%lf %lf %lf %lf %lf", &f.mb_per_s, &f.bytes_per_byte, &f.stall_ms,
                          &f.longest_events_ms, &f.second_half_bytes_per_byte);
  return pclose(child) == 0 && read == 5;
}

std::string Summary(const Figures& big, const Figures& small) {
  char line[256];
  snprintf(line, sizeof line,
           "2048-byte chunks %.2f MB/s, %.2f bytes/byte, stall %.1f ms; "
           "64-byte chunks %.2f MB/s, %.2f bytes/byte, stall %.1f ms",
           big.mb_per_s, big.bytes_per_byte, big.stall_ms, small.mb_per_s, small.bytes_per_byte,
           small.stall_ms);
  return line;
}

std::string PassName(const std::string& kind) {
  return kind == "recording" ? "store pane recording to a file" : kind + " pane";
}

bool RunPane(const std::string& kind, std::size_t small_total, std::string& summary) {
  Figures figures[2];
  const std::size_t chunks[2] = {2048, 64};
  const std::size_t totals[2] = {kFloodBytes, small_total};
  for (int i = 0; i < 2; ++i) {
    if (!RunChild(kind, chunks[i], totals[i], figures[i])) {
      fprintf(stderr, "%s, %zu-byte chunks: the pass failed\n", PassName(kind).c_str(), chunks[i]);
      return false;
    }
    printf(
        "%s, %zu-byte chunks, %.1f MiB: %.2f MB/s, %.2f bytes of memory per byte (%.2f over "
        "the second half), longest gap between 1 ms timer ticks %.1f ms, longest processEvents "
        "%.1f ms\n",
        PassName(kind).c_str(), chunks[i], double(totals[i]) / (1 << 20), figures[i].mb_per_s,
        figures[i].bytes_per_byte, figures[i].second_half_bytes_per_byte, figures[i].stall_ms,
        figures[i].longest_events_ms);
    fflush(stdout);
  }
  summary = Summary(figures[0], figures[1]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--pass") return RunPass(argc, argv);
  if (argc > 2 && std::string(argv[1]) == "--find") return RunFind(argv[2]);
  if (argc > 2 && std::string(argv[1]) == "--long") return RunLong(std::stoul(argv[2]));
  // The long log's size in MiB; 0 leaves it out.
  const std::size_t long_mib = argc > 1 ? std::stoul(argv[1]) : 4096;
  std::string plain, store, recording, find[2];
  if (!RunPane("plain", kPlainSmallChunkBytes, plain)) return 1;
  if (!RunPane("store", kFloodBytes, store)) return 1;
  if (!RunPane("recording", kFloodBytes, recording)) return 1;
  for (int i = 0; i < 2; ++i) {
    if (!RunFindChild(kFindMiB[i], find[i])) {
      fprintf(stderr, "the find pass in %zu MiB failed\n", kFindMiB[i]);
      return 1;
    }
  }
  printf("plain log (64-byte pass on %.0f MiB): %s\n", double(kPlainSmallChunkBytes) / (1 << 20),
         plain.c_str());
  for (const std::string& line : find) printf("find: %s\n", line.c_str());
  printf("log with recording: %s\n", recording.c_str());
  printf("log: %s\n", store.c_str());
  fflush(stdout);
  if (long_mib == 0) return 0;
  std::string long_line, long_detail;
  if (!RunLongChild(long_mib, long_line, long_detail)) {
    fprintf(stderr, "the long log pass failed\n");
    return 1;
  }
  printf("long log: %s\n", long_line.c_str());
  printf("long log, details: %s\n", long_detail.c_str());
  return 0;
}
