// Paints a pane of hex rows of random bytes, scrolled to another place for
// each paint, with the pairs copied and with every glyph drawn by Qt, in
// alternating rounds, and prints what a paint takes either way.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "app/log/log_store.h"
#include "app/log/log_view.h"

namespace {

constexpr int kLines = 2000;
constexpr int kChunk = 2048;
constexpr int kPaints = 200;
constexpr int kRounds = 5;

// Mean milliseconds a paint, over as many places spread through the log.
double PaintMs(LogView& view, bool copied) {
  view.SetSprites(copied);
  QScrollBar* bar = view.verticalScrollBar();
  QElapsedTimer clock;
  qint64 ns = 0;
  for (int i = 0; i < kPaints; ++i) {
    bar->setValue(int(qint64(bar->maximum()) * ((i * 37) % kPaints) / kPaints));
    clock.start();
    view.viewport()->repaint();
    ns += clock.nsecsElapsed();
  }
  return double(ns) / kPaints / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  LogStore store;
  LogView view(store);
  view.resize(900, 700);
  view.show();
  QElapsedTimer waited;
  waited.start();
  while (!(view.windowHandle() && view.windowHandle()->isExposed()) && waited.elapsed() < 10000) {
    app.processEvents(QEventLoop::AllEvents, 10);
  }
  std::mt19937 random(7);
  QByteArray bytes(kChunk, 0);
  for (int line = 0; line < kLines; ++line) {
    for (char& b : bytes) b = char(random());
    store.Append(TrafficLine{1709647629042 + line, ":", LogTag::Received, true, bytes});
  }
  view.LinesAppended();
  view.Refresh();
  PaintMs(view, true);  // the glyphs and pairs met once, as a running pane has
  std::vector<double> drawn, copied;
  for (int round = 0; round < kRounds; ++round) {
    drawn.push_back(PaintMs(view, false));
    copied.push_back(PaintMs(view, true));
  }
  const double d = Median(drawn), c = Median(copied);
  std::printf(
      "hex pane paint: drawn %.3f ms, copied %.3f ms, ratio %.2f (%dx%d pane, %zu KiB kept)\n", d,
      c, c / d, view.viewport()->width(), view.viewport()->height(),
      view.SpritesHeldBytes() / 1024);
  return 0;
}
