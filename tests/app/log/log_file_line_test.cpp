// The recording renders lines on its own, by table: it must write what
// saving the rendered line writes, for every kind of line.
#include "app/log/log_file_line.h"

#include <gtest/gtest.h>

#include <random>

#include "app/log/log_render.h"

namespace {

TEST(FileLineRenderer, WritesWhatTheRenderedLineSaves) {
  QByteArray every_byte;
  for (int b = 0; b < 256; ++b) every_byte.append(char(b));
  std::mt19937 random(11);
  QByteArray noise(300, 0);
  for (char& c : noise) c = char(random());
  const qint64 march5 = 1709647629042;
  const TrafficLine lines[] = {
      {march5, ":", LogTag::Received, true, every_byte},
      {march5 + 5, ":", LogTag::Received, false, every_byte},
      {march5 + 957, ":", LogTag::Sent, false, noise},
      {march5 + 958, ":", LogTag::Sent, true, noise},
      {march5 + 86'400'000, ".", LogTag::Received, true, QByteArray()},
      {march5, "", LogTag::Received, false, "a\\b\r\n"},
      {march5, u"時"_qs, LogTag::Sent, false, "\xb5\xc0\xdf\xff"},
      {march5, "\\", LogTag::Sent, true, "\x5c"},
      {march5 + 958, ":", LogTag::Event, false, u"串口 COM3 已断开"_qs.toUtf8()},
      {march5 + 959, ":", LogTag::Sent, false, noise},  // the cached stamp after an event
      {march5, ":", LogTag::Event, true, "a\\b\r\n"},
      {-1, ":", LogTag::Received, true, "\x0a"},
      {-1001, ":", LogTag::Sent, false, QByteArray("\0", 1)},
  };
  FileLineRenderer renderer;
  QByteArray fast, saved;
  for (const TrafficLine& line : lines) {
    renderer.Append(fast, line);
    AppendFileLine(saved, RenderLine(line));
    renderer.AppendSpacer(fast);
    AppendFileLine(saved, u" ");
  }
  EXPECT_EQ(fast, saved);
  // One file line per log line: the line feeds are the 2 per case and no more.
  EXPECT_EQ(fast.count('\n'), qsizetype(2 * std::size(lines)));
}

}  // namespace
