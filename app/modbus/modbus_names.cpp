/*
 * Maps function and exception codes to Chinese names by switching over string literals, so the
 * returned pointers hold for the whole run and nobody frees them.
 */
#include "app/modbus/modbus_names.h"

namespace modbus {

const char* FunctionName(std::uint8_t function) {
  switch (function) {
    case 0x01:
      return "读线圈";
    case 0x02:
      return "读离散输入";
    case 0x03:
      return "读保持寄存器";
    case 0x04:
      return "读输入寄存器";
    case 0x05:
      return "写单个线圈";
    case 0x06:
      return "写单个寄存器";
    case 0x0F:
      return "写多个线圈";
    case 0x10:
      return "写多个寄存器";
    case 0x16:
      return "屏蔽写寄存器";
    case 0x17:
      return "读写多个寄存器";
  }
  // Null rather than a placeholder, so a caller must test the result before making a string of it.
  return nullptr;
}

const char* ExceptionName(std::uint8_t code) {
  switch (code) {
    case 0x01:
      return "非法功能";
    case 0x02:
      return "非法数据地址";
    case 0x03:
      return "非法数据值";
    case 0x04:
      return "从站设备故障";
    case 0x05:
      return "确认（处理需要较长时间）";
    case 0x06:
      return "从站设备忙";
    case 0x07:
      return "否定确认";
    case 0x08:
      return "存储奇偶校验错误";
    case 0x09:
      return "未定义";
    case 0x0A:
      return "网关路径不可用";
    case 0x0B:
      return "网关目标设备无响应";
  }
  return "未知异常码";
}

}  // namespace modbus
