// Logging what the port delivers.
#include <QCheckBox>
#include <QDateTime>

#include "app/Unit1.h"
#include "app/log_render.h"

// The time and its separator are read here once, so a line keeps the stamp of its arrival.
TrafficLine TForm1::StampedLine(LogTag tag, QByteArray bytes) const {
  const qint64 now = LocalNowMsecs();
  return TrafficLine{now, LocaleTimeSeparator(), tag, CheckBox1->isChecked(), std::move(bytes)};
}

void TForm1::Comm1ReceiveData(serial::TObject*, void* Buffer, serial::WORD BufferLength) {
  viewstring.clear();
  // Buffer is copied into rbuf before anything else, and the line copies it again.
  const auto* data = static_cast<const std::uint8_t*>(Buffer);
  rbuf.assign(data, data + BufferLength);
  for (const std::uint8_t byte : rbuf) AppendRenderedByte(viewstring, byte, CheckBox1->isChecked());
  const TrafficLine line = StampedLine(
      LogTag::Received, QByteArray(reinterpret_cast<const char*>(rbuf.data()), rbuf.size()));
  // Uses the stamp already in the line, so both renderings show the same time.
  viewstring = RenderTimestamp(line.local_msecs, line.time_separator) + kReceivedTag + viewstring;
  Memo1->AppendTraffic(line);
  Memo1->AppendSpacer();
}
