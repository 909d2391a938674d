// Logging what the port delivers.
#include <QCheckBox>
#include <QDateTime>

#include "app/log/log_render.h"
#include "app/window/Unit1.h"

TrafficLine TForm1::StampedLine(LogTag tag, QByteArray bytes) const {
  const qint64 now = LocalNowMsecs();
  return TrafficLine{now, LocaleTimeSeparator(), tag, CheckBox1->isChecked(), std::move(bytes)};
}

void TForm1::Comm1ReceiveData(serial::TObject*, void* Buffer, serial::WORD BufferLength) {
  viewstring.clear();
  const auto* data = static_cast<const std::uint8_t*>(Buffer);
  rbuf.assign(data, data + BufferLength);
  const TrafficLine line = StampedLine(
      LogTag::Received, QByteArray(reinterpret_cast<const char*>(rbuf.data()), rbuf.size()));
  // The store renders its lines with the same function, so the two cannot differ.
  viewstring = RenderLine(line);
  Memo1->AppendTraffic(line);
  Memo1->AppendSpacer();
  hooks_->ChunkReceived();
}
