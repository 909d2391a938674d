// Modbus RTU decodes under the log's hex lines: sent lines are requests,
// received ones replies read against them, in log order.
#pragma once

#include "app/log/log_notes.h"
#include "app/modbus/modbus_decoder.h"

class ModbusNotes : public LogNoter {
 public:
  std::vector<NoteRow> Note(const LineShape& shape) override;
  void Restart() override { decoder_ = {}; }

 private:
  modbus::ModbusDecoder decoder_;
};
