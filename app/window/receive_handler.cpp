// Logging what the port delivers.
#include <QCheckBox>
#include <QDateTime>

#include "app/log/log_render.h"
#include "app/text/decoder.h"
#include "app/text/split_after_lf.h"
#include "app/window/Unit1.h"

TrafficLine TForm1::StampedLine(LogTag tag, QByteArray bytes, text::Encoding encoding) const {
  const qint64 now = LocalNowMsecs();
  return TrafficLine{
      now, LocaleTimeSeparator(), tag, CheckBox1->isChecked(), std::move(bytes), encoding, {}};
}

text::Encoding TForm1::TextEncoding() const {
  return CheckBox1->isChecked() ? text::Encoding::kSeed : text_rules_.encoding;
}

void TForm1::SetTextRules(const TextRules& rules) {
  text_rules_ = rules;
}

void TForm1::Comm1ReceiveData(serial::TObject*, void* Buffer, serial::WORD BufferLength) {
  viewstring.resize(0);  // emptied; its buffer is kept for the next line
  const auto* data = static_cast<const std::uint8_t*>(Buffer);
  rbuf.assign(data, data + BufferLength);
  const text::Encoding encoding = TextEncoding();
  // A character begun in the last chunk ends in this one only in the same encoding.
  if (encoding != rx_encoding_) rx_carry_.clear();
  rx_encoding_ = encoding;
  const bool split = !CheckBox1->isChecked() && text_rules_.split_at_lf;
  const std::vector<std::size_t> ends =
      split ? text::SplitAfterLf(rbuf.data(), rbuf.size()) : std::vector<std::size_t>{rbuf.size()};
  // One stamp for the chunk, whatever number of lines it gives.
  TrafficLine line = StampedLine(LogTag::Received, {}, encoding);
  std::size_t begin = 0;
  for (const std::size_t end : ends) {
    line.bytes =
        QByteArray(reinterpret_cast<const char*>(rbuf.data() + begin), qsizetype(end - begin));
    line.carry = rx_carry_;
    if (encoding != text::Encoding::kSeed) {
      const text::Decoded decoded =
          text::Decode(std::string_view(rx_carry_.data(), size_t(rx_carry_.size())),
                       rbuf.data() + begin, end - begin, encoding);
      rx_carry_ = QByteArray(decoded.carry.data(), qsizetype(decoded.carry.size()));
    }
    // The store renders its lines with the same function, so the two cannot differ.
    RenderLineInto(viewstring, line);
    Memo1->AppendTraffic(line);
    begin = end;
  }
  Memo1->AppendSpacer();
  hooks_->Traffic(false, rbuf.size());
  hooks_->ChunkReceived();
}
