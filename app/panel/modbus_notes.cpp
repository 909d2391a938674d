#include "app/panel/modbus_notes.h"

#include <span>

#include "app/modbus/modbus_layout.h"

namespace {

struct RequestsState : notes::NoterState {
  explicit RequestsState(modbus::ModbusDecoder::Memory m) : memory(std::move(m)) {}
  size_t HeldBytes() const override {
    // With the shared pointer's own block, which it was made with.
    const size_t own = sizeof(*this) + 2 * sizeof(void*);
    return own + (memory ? memory->HeldBytes() + 2 * sizeof(void*) : 0);
  }
  modbus::ModbusDecoder::Memory memory;
};

bool Decoded(const LineShape& shape) {
  return !shape.spacer && shape.hex && shape.tag != LogTag::Event;
}

std::span<const std::uint8_t> Frame(const LineShape& shape) {
  return {reinterpret_cast<const std::uint8_t*>(shape.bytes.data()), size_t(shape.bytes.size())};
}

}  // namespace

bool ModbusNotes::Wants(const LineShape& shape) const {
  return Decoded(shape) && size_t(shape.size) <= modbus::kLongestFrame;
}

void ModbusNotes::Pass(const LineShape& shape) {
  if (Decoded(shape) && shape.tag == LogTag::Sent) decoder_.Sent(Frame(shape));
}

notes::SavedState ModbusNotes::Save() const {
  const auto* last = static_cast<const RequestsState*>(saved_.get());
  if (!last || last->memory != decoder_.Remembered()) {
    saved_ = std::make_shared<RequestsState>(decoder_.Remembered());
  }
  return saved_;
}

void ModbusNotes::Restore(const notes::SavedState& state) {
  const auto* requests = dynamic_cast<const RequestsState*>(state.get());
  decoder_.Recall(requests ? requests->memory : nullptr);
  // Saved again unchanged, it is the same state: a checkpoint after a replay shares it.
  if (requests) saved_ = state;
}

std::vector<NoteRow> ModbusNotes::Note(const LineShape& shape) {
  if (!Decoded(shape)) return {};
  const std::span<const std::uint8_t> bytes = Frame(shape);
  const modbus::Decode d =
      shape.tag == LogTag::Sent ? decoder_.Sent(bytes) : decoder_.Received(bytes);
  // Lines that are no frame stay as they are: a hex log holds much besides Modbus.
  if (!d.whole_frame) return {};
  std::vector<NoteRow> rows;
  rows.reserve(d.lines.size());
  const QString crc_wrong = QStringLiteral(u"CRC 错误");
  for (const std::string& line : d.lines) {
    const QString text = QString::fromStdString(line);
    rows.push_back(NoteRow{text, !d.crc_ok && text.startsWith(crc_wrong)});
  }
  return rows;
}
