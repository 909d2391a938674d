// Chinese names of the functions and exception codes.
#pragma once

#include <cstdint>

namespace modbus {

// Null for a function the decoder does not know.
const char* FunctionName(std::uint8_t function);
// Codes 01 to 0B; "未知异常码" for any other.
const char* ExceptionName(std::uint8_t code);

}  // namespace modbus
