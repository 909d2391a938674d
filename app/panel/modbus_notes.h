// Modbus RTU decodes under the log's hex lines: sent lines are requests,
// received ones replies read against them, in log order.
#pragma once

#include "app/log/log_notes.h"
#include "app/modbus/modbus_decoder.h"

class ModbusNotes : public LogNoter {
 public:
  std::vector<NoteRow> Note(const LineShape& shape) override;
  // Hex lines short enough for a frame, events apart.
  bool Wants(const LineShape& shape) const override;
  // A reply changes nothing remembered: only requests are decoded.
  void Pass(const LineShape& shape) override;
  void Restart() override { decoder_ = {}; }
  notes::SavedState Save() const override;
  void Restore(const notes::SavedState& state) override;

 private:
  modbus::ModbusDecoder decoder_;
  // The last state handed out, handed out again while the requests remembered are the same.
  mutable notes::SavedState saved_;
};
