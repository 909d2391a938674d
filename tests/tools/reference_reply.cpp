/*
 * Sends one raw request over a 9600 baud 8N1 line and collects the confirmation; each step that
 * fails leaves the reply empty.
 */
#include "tests/tools/reference_reply.h"

#include <modbus/modbus.h>

std::vector<std::uint8_t> ReferenceReply(const std::string& path,
                                         const std::vector<std::uint8_t>& request) {
  modbus_t* ctx = modbus_new_rtu(path.c_str(), 9600, 'N', 8, 1);
  std::vector<std::uint8_t> reply;
  // Emptiness is tested before request[0] is read below.
  if (ctx != nullptr && !request.empty() && modbus_connect(ctx) == 0) {
    modbus_set_slave(ctx, request[0]);  // the reply's address is checked against it
    modbus_set_response_timeout(ctx, 3, 0);
    std::uint8_t buffer[MODBUS_RTU_MAX_ADU_LENGTH];
    int n = -1;
    if (modbus_send_raw_request(ctx, request.data(), static_cast<int>(request.size())) > 0)
      n = modbus_receive_confirmation(ctx, buffer);
    if (n > 0) reply.assign(buffer, buffer + n);
    modbus_close(ctx);
  }
  // Reached after a failed connect too; modbus_free accepts null.
  modbus_free(ctx);
  return reply;
}
