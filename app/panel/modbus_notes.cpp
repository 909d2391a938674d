#include "app/panel/modbus_notes.h"

#include <span>

std::vector<NoteRow> ModbusNotes::Note(const LineShape& shape) {
  if (shape.spacer || !shape.hex || shape.tag == LogTag::Event) return {};
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(shape.bytes.data()), size_t(shape.bytes.size()));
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
