/*
 * Checks that a decoder turns Modbus RTU frames, passed in as sent or received, into flags, field
 * values and Chinese text lines. Small helpers build frames with a right or wrong CRC, and tables
 * pair frames with the exact lines expected. Sent requests feed a memory that Received consults,
 * because a read reply carries no address of its own; so a request has to go in before its reply.
 * The later tests follow that memory: which requests enter it, which are ignored, and how a
 * snapshot taken with Remembered comes back through Recall.
 */
#include "app/modbus/modbus_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame/crc16.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// The frame with its check value, low-order byte first, as the line carries it.
Bytes F(Bytes bytes) {
  // The range runs from 0 to size - 1, so the CRC has to be computed before its own two bytes are
  // appended.
  const std::uint16_t crc = ComputeCRC16(bytes, 0, static_cast<std::int32_t>(bytes.size()) - 1);
  // 0x0FD4 goes out as D4 0F.
  bytes.push_back(crc & 0xFF);
  bytes.push_back(crc >> 8);
  return bytes;
}

// With a check value that cannot be right.
Bytes BadCrc(Bytes bytes) {
  Bytes frame = F(bytes);
  // Flipping every bit of the last byte changes the high half of the CRC for any input, so the
  // result never matches by chance.
  frame[frame.size() - 1] ^= 0xFF;
  return frame;
}

// Takes the first part by value, so shared frames such as kTwoRegisters can be extended without
// being changed.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct RequestCase {
  const char* name;
  Bytes frame;
  Lines lines;
};

TEST(ModbusDecoderTest, RequestsFieldByField) {
  // Coil bits read from the lowest bit up: 0xCD is 1100 1101 and shows as 1 0 1 1 0 0 1 1. A
  // quantity of 10 uses two bytes, and only two bits of the second are shown. When the byte count
  // disagrees with the quantity, values are numbered by position instead of by address. Quantities
  // out of range are marked, but the frame still counts as whole.
  const std::vector<RequestCase> cases = {
      {"read holding registers",
       F({0x01, 0x03, 0x00, 0x11, 0x00, 0x01}),
       {"从站 1", "功能 0x03 读保持寄存器", "起始地址 17 (0x0011)", "数量 1", "CRC 正确"}},
      {"read coils",
       F({0x11, 0x01, 0x00, 0x13, 0x00, 0x25}),
       {"从站 17", "功能 0x01 读线圈", "起始地址 19 (0x0013)", "数量 37", "CRC 正确"}},
      {"read discrete inputs, none asked",
       F({0x01, 0x02, 0x00, 0xC4, 0x00, 0x00}),
       {"从站 1", "功能 0x02 读离散输入", "起始地址 196 (0x00C4)", "数量 0（超出 1–2000）",
        "CRC 正确"}},
      {"read input registers, too many",
       F({0x01, 0x04, 0xFF, 0xFF, 0x00, 0x7E}),
       {"从站 1", "功能 0x04 读输入寄存器", "起始地址 65535 (0xFFFF)", "数量 126（超出 1–125）",
        "CRC 正确"}},
      {"write coil on",
       F({0x01, 0x05, 0x00, 0xAC, 0xFF, 0x00}),
       {"从站 1", "功能 0x05 写单个线圈", "地址 172 (0x00AC)", "值 0xFF00（通）", "CRC 正确"}},
      {"write coil off",
       F({0x01, 0x05, 0x00, 0xAC, 0x00, 0x00}),
       {"从站 1", "功能 0x05 写单个线圈", "地址 172 (0x00AC)", "值 0x0000（断）", "CRC 正确"}},
      {"write coil, value neither on nor off",
       F({0x01, 0x05, 0x00, 0xAC, 0x12, 0x34}),
       {"从站 1", "功能 0x05 写单个线圈", "地址 172 (0x00AC)",
        "值 0x1234（无效，应为 0xFF00 或 0x0000）", "CRC 正确"}},
      {"write register",
       F({0x01, 0x06, 0x00, 0x01, 0xBE, 0xEF}),
       {"从站 1", "功能 0x06 写单个寄存器", "地址 1 (0x0001)", "值 48879 (0xBEEF)", "CRC 正确"}},
      {"write coils",
       F({0x01, 0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01}),
       {"从站 1", "功能 0x0F 写多个线圈", "起始地址 19 (0x0013)", "数量 10", "字节数 2",
        "地址 19–26 (0x0013–0x001A)：1 0 1 1 0 0 1 1", "地址 27–28 (0x001B–0x001C)：1 0",
        "CRC 正确"}},
      {"write coils, count not the quantity's",
       F({0x01, 0x0F, 0x00, 0x13, 0x00, 0x0A, 0x01, 0xCD}),
       {"从站 1", "功能 0x0F 写多个线圈", "起始地址 19 (0x0013)", "数量 10", "字节数 1",
        "字节数与数量不符，应为 2", "第 1–8 位：1 0 1 1 0 0 1 1", "CRC 正确"}},
      {"write registers",
       F({0x01, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02}),
       {"从站 1", "功能 0x10 写多个寄存器", "起始地址 1 (0x0001)", "数量 2", "字节数 4",
        "地址 1 (0x0001) 值 10 (0x000A)", "地址 2 (0x0002) 值 258 (0x0102)", "CRC 正确"}},
      {"write registers, odd count",
       F({0x01, 0x10, 0x00, 0x01, 0x00, 0x02, 0x03, 0x00, 0x0A, 0x01}),
       {"从站 1", "功能 0x10 写多个寄存器", "起始地址 1 (0x0001)", "数量 2", "字节数 3",
        "字节数与数量不符，应为 4", "第 1 个寄存器 值 10 (0x000A)", "多出 1 字节 01", "CRC 正确"}},
      {"mask write",
       F({0x01, 0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25}),
       {"从站 1", "功能 0x16 屏蔽写寄存器", "地址 4 (0x0004)", "与屏蔽 0x00F2", "或屏蔽 0x0025",
        "CRC 正确"}},
      {"read and write registers",
       F({0x01, 0x17, 0x00, 0x03, 0x00, 0x06, 0x00, 0x0E, 0x00, 0x03, 0x06, 0x00, 0xFF, 0x00, 0xFF,
          0x00, 0xFF}),
       {"从站 1", "功能 0x17 读写多个寄存器", "读起始地址 3 (0x0003)", "读数量 6",
        "写起始地址 14 (0x000E)", "写数量 3", "字节数 6", "地址 14 (0x000E) 值 255 (0x00FF)",
        "地址 15 (0x000F) 值 255 (0x00FF)", "地址 16 (0x0010) 值 255 (0x00FF)", "CRC 正确"}},
      {"broadcast",
       F({0x00, 0x06, 0x00, 0x01, 0x00, 0x03}),
       {"从站 0（广播）", "功能 0x06 写单个寄存器", "地址 1 (0x0001)", "值 3 (0x0003)",
        "CRC 正确"}},
  };
  for (const RequestCase& c : cases) {
    // A new decoder for each case keeps one request from influencing the next.
    modbus::ModbusDecoder decoder;
    const modbus::Decode d = decoder.Sent(c.frame);
    EXPECT_TRUE(d.whole_frame) << c.name;
    EXPECT_TRUE(d.crc_ok) << c.name;
    EXPECT_EQ(d.slave, c.frame[0]) << c.name;
    EXPECT_EQ(d.function, c.frame[1]) << c.name;
    EXPECT_FALSE(d.is_exception) << c.name;
    EXPECT_EQ(d.lines, c.lines) << c.name;
  }
}

struct ReplyCase {
  const char* name;
  Bytes request;  // sent first; empty: nothing sent
  Bytes reply;
  Lines lines;
};

// Asks slave 1 for two registers from address 17; kTwoRegisters is the fitting answer, with 2 * 2
// = 4 data bytes.
const Bytes kReadTwo = F({0x01, 0x03, 0x00, 0x11, 0x00, 0x02});
const Bytes kTwoRegisters = F({0x01, 0x03, 0x04, 0x10, 0x11, 0x10, 0x12});
// Reads six registers from 3 and writes three from 14 in one frame. The reply's values belong to
// the read half, so their addresses run from 3 to 8.
const Bytes kReadWrite = F({0x01, 0x17, 0x00, 0x03, 0x00, 0x06, 0x00, 0x0E, 0x00, 0x03, 0x06, 0x00,
                            0xFF, 0x00, 0xFF, 0x00, 0xFF});

TEST(ModbusDecoderTest, RepliesReadAgainstTheirRequest) {
  // A read reply gets addresses only when the remembered request has the same slave and function
  // and its quantity fits the byte count: 9 coils need 2 bytes, so a reply with 1 falls back to
  // positions. The quantity also tells padding from data: of 37 coils, 32 fill four bytes and the
  // fifth byte gives 5 bits. Write replies carry their own address and are compared with the
  // request instead; function 0x0F echoes just address and quantity, so 00 13 00 09 is set against
  // the request's 00 13 00 0A.
  const std::vector<ReplyCase> cases = {
      {"registers",
       kReadTwo,
       kTwoRegisters,
       {"从站 1", "功能 0x03 读保持寄存器", "字节数 4", "地址 17 (0x0011) 值 4113 (0x1011)",
        "地址 18 (0x0012) 值 4114 (0x1012)", "CRC 正确"}},
      {"registers, nothing asked",
       {},
       kTwoRegisters,
       {"从站 1", "功能 0x03 读保持寄存器", "字节数 4", "没有对应的请求，地址未知",
        "第 1 个寄存器 值 4113 (0x1011)", "第 2 个寄存器 值 4114 (0x1012)", "CRC 正确"}},
      {"registers, asked of another slave",
       F({0x02, 0x03, 0x00, 0x11, 0x00, 0x02}),
       kTwoRegisters,
       {"从站 1", "功能 0x03 读保持寄存器", "字节数 4", "没有对应的请求，地址未知",
        "第 1 个寄存器 值 4113 (0x1011)", "第 2 个寄存器 值 4114 (0x1012)", "CRC 正确"}},
      {"registers, more than asked",
       F({0x01, 0x03, 0x00, 0x11, 0x00, 0x01}),
       kTwoRegisters,
       {"从站 1", "功能 0x03 读保持寄存器", "字节数 4",
        "字节数与请求不符：请求 1 个寄存器，应为 2 字节", "第 1 个寄存器 值 4113 (0x1011)",
        "第 2 个寄存器 值 4114 (0x1012)", "CRC 正确"}},
      {"input register",
       F({0x01, 0x04, 0x00, 0x08, 0x00, 0x01}),
       F({0x01, 0x04, 0x02, 0x00, 0x0A}),
       {"从站 1", "功能 0x04 读输入寄存器", "字节数 2", "地址 8 (0x0008) 值 10 (0x000A)",
        "CRC 正确"}},
      {"coils, padding left out",
       F({0x11, 0x01, 0x00, 0x13, 0x00, 0x25}),
       F({0x11, 0x01, 0x05, 0xCD, 0x6B, 0xB2, 0x0E, 0x1B}),
       {"从站 17", "功能 0x01 读线圈", "字节数 5", "地址 19–26 (0x0013–0x001A)：1 0 1 1 0 0 1 1",
        "地址 27–34 (0x001B–0x0022)：1 1 0 1 0 1 1 0",
        "地址 35–42 (0x0023–0x002A)：0 1 0 0 1 1 0 1",
        "地址 43–50 (0x002B–0x0032)：0 1 1 1 0 0 0 0", "地址 51–55 (0x0033–0x0037)：1 1 0 1 1",
        "CRC 正确"}},
      {"one discrete input",
       F({0x01, 0x02, 0x00, 0x07, 0x00, 0x01}),
       F({0x01, 0x02, 0x01, 0x01}),
       {"从站 1", "功能 0x02 读离散输入", "字节数 1", "地址 7 (0x0007)：1", "CRC 正确"}},
      {"discrete inputs, nothing asked",
       {},
       F({0x01, 0x02, 0x01, 0x05}),
       {"从站 1", "功能 0x02 读离散输入", "字节数 1", "没有对应的请求，地址未知",
        "第 1–8 位：1 0 1 0 0 0 0 0", "CRC 正确"}},
      {"coils, fewer bytes than asked",
       F({0x01, 0x01, 0x00, 0x00, 0x00, 0x09}),
       F({0x01, 0x01, 0x01, 0x05}),
       {"从站 1", "功能 0x01 读线圈", "字节数 1", "字节数与请求不符：请求 9 位，应为 2 字节",
        "第 1–8 位：1 0 1 0 0 0 0 0", "CRC 正确"}},
      {"write coil echoed",
       F({0x01, 0x05, 0x00, 0xAC, 0xFF, 0x00}),
       F({0x01, 0x05, 0x00, 0xAC, 0xFF, 0x00}),
       {"从站 1", "功能 0x05 写单个线圈", "地址 172 (0x00AC)", "值 0xFF00（通）", "CRC 正确"}},
      {"write register echoed wrong",
       F({0x01, 0x06, 0x00, 0x01, 0x00, 0x03}),
       F({0x01, 0x06, 0x00, 0x01, 0x00, 0x04}),
       {"从站 1", "功能 0x06 写单个寄存器", "地址 1 (0x0001)", "值 4 (0x0004)",
        "与请求不符：请求为 00 01 00 03", "CRC 正确"}},
      {"write registers",
       F({0x01, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02}),
       F({0x01, 0x10, 0x00, 0x01, 0x00, 0x02}),
       {"从站 1", "功能 0x10 写多个寄存器", "起始地址 1 (0x0001)", "数量 2", "CRC 正确"}},
      {"write coils echoed wrong",
       F({0x01, 0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01}),
       F({0x01, 0x0F, 0x00, 0x13, 0x00, 0x09}),
       {"从站 1", "功能 0x0F 写多个线圈", "起始地址 19 (0x0013)", "数量 9",
        "与请求不符：请求为 00 13 00 0A", "CRC 正确"}},
      {"mask write",
       F({0x01, 0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25}),
       F({0x01, 0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25}),
       {"从站 1", "功能 0x16 屏蔽写寄存器", "地址 4 (0x0004)", "与屏蔽 0x00F2", "或屏蔽 0x0025",
        "CRC 正确"}},
      {"read and write registers",
       kReadWrite,
       F({0x01, 0x17, 0x0C, 0x00, 0xFE, 0x0A, 0xCD, 0x00, 0x01, 0x00, 0x03, 0x00, 0x0D, 0x00,
          0xFF}),
       {"从站 1", "功能 0x17 读写多个寄存器", "字节数 12", "地址 3 (0x0003) 值 254 (0x00FE)",
        "地址 4 (0x0004) 值 2765 (0x0ACD)", "地址 5 (0x0005) 值 1 (0x0001)",
        "地址 6 (0x0006) 值 3 (0x0003)", "地址 7 (0x0007) 值 13 (0x000D)",
        "地址 8 (0x0008) 值 255 (0x00FF)", "CRC 正确"}},
  };
  for (const ReplyCase& c : cases) {
    modbus::ModbusDecoder decoder;
    if (!c.request.empty()) decoder.Sent(c.request);
    const modbus::Decode d = decoder.Received(c.reply);
    // A reply that disagrees with its request is still a whole frame with a right CRC; the
    // disagreement appears only in the lines.
    EXPECT_TRUE(d.whole_frame) << c.name;
    EXPECT_TRUE(d.crc_ok) << c.name;
    EXPECT_EQ(d.lines, c.lines) << c.name;
  }
}

TEST(ModbusDecoderTest, EachExceptionByName) {
  const std::vector<std::pair<std::uint8_t, std::string>> codes = {
      {0x01, "非法功能"},
      {0x02, "非法数据地址"},
      {0x03, "非法数据值"},
      {0x04, "从站设备故障"},
      {0x05, "确认（处理需要较长时间）"},
      {0x06, "从站设备忙"},
      {0x07, "否定确认"},
      {0x08, "存储奇偶校验错误"},
      {0x09, "未定义"},
      {0x0A, "网关路径不可用"},
      {0x0B, "网关目标设备无响应"},
      {0x0C, "未知异常码"},
      {0x00, "未知异常码"},
  };
  for (const auto& [code, name] : codes) {
    modbus::ModbusDecoder decoder;
    decoder.Sent(kReadTwo);
    const modbus::Decode d = decoder.Received(F({0x01, 0x83, code}));
    EXPECT_TRUE(d.whole_frame) << name;
    EXPECT_TRUE(d.is_exception) << name;
    // The function field keeps the byte as received, 0x83 = 0x80 | 0x03, while the name is that of
    // the plain 0x03.
    EXPECT_EQ(d.function, 0x83) << name;
    EXPECT_EQ(d.function_name, "读保持寄存器") << name;
    EXPECT_EQ(d.exception_code, code) << name;
    EXPECT_EQ(d.exception_name, name);
    // The code is rebuilt as two hex digits: 0x0B gives "0x0" and then 'B'. One digit after the
    // prefix is enough, as each code in the table is below 0x10.
    EXPECT_EQ(d.lines, (Lines{"从站 1", "功能 0x83 异常应答（读保持寄存器）",
                              "异常码 " + std::string(code < 0x10 ? "0x0" : "0x") +
                                  "0123456789ABCDEF"[code & 0xF] + " " + name,
                              "CRC 正确"}));
  }
  modbus::ModbusDecoder decoder;
  // 0xC1 is 0x80 | 0x41, an exception to a function without a name. Nothing was sent before, so an
  // exception reply doesn't need a request to be decoded.
  const modbus::Decode unknown = decoder.Received(F({0x07, 0xC1, 0x01}));
  EXPECT_EQ(unknown.lines, (Lines{"从站 7", "功能 0xC1 异常应答（未知功能）",
                                  "异常码 0x01 非法功能", "CRC 正确"}));
}

TEST(ModbusDecoderTest, WrongCrcIsShownWithTheValueItShouldHave) {
  modbus::ModbusDecoder decoder;
  const Bytes frame = {0x01, 0x03, 0x00, 0x11, 0x00, 0x01, 0x00, 0x00};
  const modbus::Decode d = decoder.Sent(frame);
  EXPECT_TRUE(d.whole_frame);
  EXPECT_FALSE(d.crc_ok);
  EXPECT_EQ(d.crc_expected, 0x0FD4);
  EXPECT_EQ(d.crc_got, 0x0000);
  // The fields are still shown: they tell what went wrong.
  EXPECT_EQ(d.lines, (Lines{"从站 1", "功能 0x03 读保持寄存器", "起始地址 17 (0x0011)", "数量 1",
                            "CRC 错误：应为 D4 0F（0x0FD4），实为 00 00（0x0000）"}));

  // High-order byte first: the usual mistake.
  const modbus::Decode swapped =
      decoder.Sent(Bytes{0x01, 0x03, 0x00, 0x11, 0x00, 0x01, 0x0F, 0xD4});
  // The bytes 0F D4 are read low byte first, hence 0xD40F.
  EXPECT_FALSE(swapped.crc_ok);
  EXPECT_EQ(swapped.crc_got, 0xD40F);
  EXPECT_EQ(swapped.lines.back(), "CRC 错误：应为 D4 0F（0x0FD4），实为 0F D4（0xD40F）");

  // A wrong CRC doesn't hide the kind of reply: the high bit of the function still marks an
  // exception.
  const modbus::Decode reply = decoder.Received(BadCrc({0x01, 0x83, 0x02}));
  EXPECT_TRUE(reply.is_exception);
  EXPECT_FALSE(reply.crc_ok);
  // With position 0, rfind can match only at the start, so this tests the prefix and leaves the
  // computed values open.
  EXPECT_EQ(reply.lines.back().rfind("CRC 错误：", 0), 0u) << reply.lines.back();
}

// The direction decides the length rule: a request for function 0x03 is a fixed 8 bytes, while the
// length of its reply follows from the byte count.
struct NotWholeCase {
  const char* name;
  bool sent;
  Bytes frame;
  std::string line;
};

TEST(ModbusDecoderTest, NoWholeFrameSaysSoAndNothingElse) {
  // Apart from its data, a request for function 0x10 takes 9 bytes: slave, function, address (2),
  // quantity (2), byte count and CRC (2). With a count of 4 that makes 13, so the frame of 11 is
  // rejected. Two frames run together are rejected too, not split. The last two cases come to 2 +
  // 253 + 2 = 257 bytes, one over the limit.
  const Bytes read = F({0x01, 0x03, 0x00, 0x11, 0x00, 0x01});
  const std::vector<NotWholeCase> cases = {
      {"nothing", true, {}, "不是完整的帧：只有 0 字节，一帧至少 4 字节（从站、功能、CRC）"},
      {"three bytes",
       false,
       {0x01, 0x83, 0x02},
       "不是完整的帧：只有 3 字节，一帧至少 4 字节（从站、功能、CRC）"},
      {"request without its crc",
       true,
       {0x01, 0x03, 0x00, 0x11, 0x00, 0x01},
       "不是完整的帧：功能 0x03 的请求应为 8 字节，实有 6 字节"},
      {"request with a byte more", true, Cat(read, {0x00}),
       "不是完整的帧：功能 0x03 的请求应为 8 字节，实有 9 字节"},
      {"two requests at once", true, Cat(read, read),
       "不是完整的帧：功能 0x03 的请求应为 8 字节，实有 16 字节"},
      {"request cut before its count",
       true,
       {0x01, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04},
       "不是完整的帧：功能 0x10 的请求至少 9 字节，实有 7 字节"},
      {"request shorter than its count", true,
       F({0x01, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A}),
       "不是完整的帧：功能 0x10 的请求字节数为 4，帧应为 13 字节，实有 11 字节"},
      {"reply cut short", false, Bytes(kTwoRegisters.begin(), kTwoRegisters.end() - 1),
       "不是完整的帧：功能 0x03 的应答字节数为 4，帧应为 9 字节，实有 8 字节"},
      {"two replies at once", false, Cat(kTwoRegisters, kTwoRegisters),
       "不是完整的帧：功能 0x03 的应答字节数为 4，帧应为 9 字节，实有 18 字节"},
      {"write reply with a byte more", false, Cat(F({0x01, 0x06, 0x00, 0x01, 0x00, 0x03}), {0xFF}),
       "不是完整的帧：功能 0x06 的应答应为 8 字节，实有 9 字节"},
      {"exception with a byte more", false, Cat(F({0x01, 0x83, 0x02}), {0x00}),
       "不是完整的帧：异常应答应为 5 字节，实有 6 字节"},
      // A function of no known layout would take any length for one frame.
      {"unknown function past the longest frame", false, F(Cat({0x01, 0x41}, Bytes(253, 0x5A))),
       "不是完整的帧：有 257 字节，一帧至多 256 字节"},
      {"request past the longest frame", true, F(Cat({0x01, 0x41}, Bytes(253, 0x5A))),
       "不是完整的帧：有 257 字节，一帧至多 256 字节"},
  };
  for (const NotWholeCase& c : cases) {
    modbus::ModbusDecoder decoder;
    // A remembered request is in place, so a broken reply could find one to match; the result must
    // still hold just the one line.
    decoder.Sent(kReadTwo);
    const modbus::Decode d = c.sent ? decoder.Sent(c.frame) : decoder.Received(c.frame);
    EXPECT_FALSE(d.whole_frame) << c.name;
    // The fields stay zero or empty even where the first bytes could be read, so whole_frame has
    // to be checked before them.
    EXPECT_EQ(d.slave, 0) << c.name;
    EXPECT_EQ(d.function, 0) << c.name;
    EXPECT_EQ(d.function_name, "") << c.name;
    EXPECT_FALSE(d.is_exception) << c.name;
    EXPECT_FALSE(d.crc_ok) << c.name;
    EXPECT_EQ(d.lines, Lines{c.line}) << c.name;
  }
}

TEST(ModbusDecoderTest, OtherFunctionsShowTheirNumberAndCrc) {
  modbus::ModbusDecoder decoder;
  // Without a known layout the length can't be checked beyond the 4 to 256 bytes of a frame, and
  // the data bytes aren't shown.
  EXPECT_EQ(decoder.Sent(F({0x01, 0x41, 0x12, 0x34})).lines,
            (Lines{"从站 1", "功能 0x41 未知功能", "CRC 正确"}));
  // Report server ID: known to the protocol, not to this decoder.
  const modbus::Decode report = decoder.Received(F({0x01, 0x11, 0x02, 0x01, 0xFF}));
  EXPECT_TRUE(report.whole_frame);
  EXPECT_EQ(report.function, 0x11);
  EXPECT_EQ(report.function_name, "未知功能");
  EXPECT_EQ(report.lines, (Lines{"从站 1", "功能 0x11 未知功能", "CRC 正确"}));
  EXPECT_EQ(decoder.Sent(F({0x05, 0x2B})).lines,
            (Lines{"从站 5", "功能 0x2B 未知功能", "CRC 正确"}));
  // The longest frame there is: still one.
  const modbus::Decode longest = decoder.Received(F(Cat({0x01, 0x41}, Bytes(252, 0x5A))));
  // 2 + 252 + 2 = 256 bytes, the last length that is accepted.
  EXPECT_TRUE(longest.whole_frame);
  EXPECT_TRUE(longest.crc_ok);
  const modbus::Decode bad = decoder.Sent(BadCrc({0x01, 0x41, 0x12, 0x34}));
  EXPECT_TRUE(bad.whole_frame);
  EXPECT_FALSE(bad.crc_ok);
  EXPECT_EQ(bad.lines.size(), 3u);
}

// One register at `address` read from `slave` with function `function`.
Bytes ReadOne(std::uint8_t slave, std::uint8_t function, std::uint8_t address, bool good = true) {
  const Bytes data = {slave, function, 0x00, address, 0x00, 0x01};
  return good ? F(data) : BadCrc(data);
}
// The single value is 0x002A, 42. The reply carries no address, so any address in the decoded line
// comes from the decoder's memory.
Bytes OneRegister(std::uint8_t slave, std::uint8_t function) {
  return F({slave, function, 0x02, 0x00, 0x2A});
}

TEST(ModbusDecoderTest, RemembersTheLastGoodRequestPerSlaveAndFunction) {
  struct Step {
    Bytes sent;  // empty: none this step
    Bytes received;
    std::string line;  // the register's line in the reply
  };
  // The steps build on each other and can't be reordered. Requests to other slaves or with other
  // functions stand side by side; a new one for the same pair replaces the old, as 0x40 does 0x11.
  // A reply doesn't use up its request: 0x40 serves three replies in a row.
  const std::vector<Step> steps = {
      {ReadOne(1, 0x03, 0x11), {}, ""},
      {ReadOne(2, 0x03, 0x20), {}, ""},
      {ReadOne(1, 0x04, 0x30), OneRegister(1, 0x03), "地址 17 (0x0011) 值 42 (0x002A)"},
      {{}, OneRegister(2, 0x03), "地址 32 (0x0020) 值 42 (0x002A)"},
      {{}, OneRegister(1, 0x04), "地址 48 (0x0030) 值 42 (0x002A)"},
      {ReadOne(1, 0x03, 0x40), OneRegister(1, 0x03), "地址 64 (0x0040) 值 42 (0x002A)"},
      // A slave drops a frame with a wrong CRC: the reply still answers 0x40.
      {ReadOne(1, 0x03, 0x50, false), OneRegister(1, 0x03), "地址 64 (0x0040) 值 42 (0x002A)"},
      // So it does for a frame cut short.
      {Bytes{0x01, 0x03, 0x00, 0x60, 0x00, 0x01}, OneRegister(1, 0x03),
       "地址 64 (0x0040) 值 42 (0x002A)"},
      // A broadcast gets no reply.
      {ReadOne(0, 0x03, 0x70), OneRegister(0, 0x03), "没有对应的请求，地址未知"},
      {{}, OneRegister(3, 0x03), "没有对应的请求，地址未知"},
  };
  modbus::ModbusDecoder decoder;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].sent.empty()) decoder.Sent(steps[i].sent);
    if (steps[i].received.empty()) continue;
    const modbus::Decode d = decoder.Received(steps[i].received);
    ASSERT_GE(d.lines.size(), 4u) << "step " << i;
    EXPECT_EQ(d.lines[3], steps[i].line) << "step " << i;
  }
}

// The register's line of a one-register reply read by `decoder`.
std::string RegisterLine(const modbus::ModbusDecoder& decoder, std::uint8_t slave,
                         std::uint8_t function) {
  // Received works on a const decoder: replies consult the memory, while Sent and Recall are what
  // change it.
  const modbus::Decode d = decoder.Received(OneRegister(slave, function));
  // A reply decoded into fewer lines gives an empty string, which fails the caller's comparison
  // instead of reading past the end.
  return d.lines.size() > 3 ? d.lines[3] : "";
}

TEST(ModbusDecoderTest, WhatIsRememberedDecodesLaterAsWhenItWasTaken) {
  modbus::ModbusDecoder decoder;
  EXPECT_EQ(decoder.Remembered(), nullptr);
  decoder.Sent(ReadOne(1, 0x03, 0x11));
  decoder.Sent(ReadOne(2, 0x04, 0x20));
  const modbus::ModbusDecoder::Memory taken = decoder.Remembered();
  ASSERT_NE(taken, nullptr);
  // The same request again is nothing new: the snapshot is still the one in use.
  decoder.Sent(ReadOne(1, 0x03, 0x11));
  // Compares identity, not content: an unchanged request must not lead to a new copy.
  EXPECT_EQ(decoder.Remembered(), taken);

  decoder.Sent(ReadOne(1, 0x03, 0x40));
  decoder.Sent(ReadOne(3, 0x03, 0x50));
  // The memory is copied on write: the two requests replace slave 1's entry and add slave 3's in a
  // new one, leaving address 0x11 in the snapshot.
  EXPECT_NE(decoder.Remembered(), taken);
  EXPECT_EQ(RegisterLine(decoder, 1, 0x03), "地址 64 (0x0040) 值 42 (0x002A)");

  modbus::ModbusDecoder again;
  // This decoder never saw the requests; all it knows comes from the snapshot. Slave 3 was asked
  // after that was taken, so its reply finds nothing.
  again.Recall(taken);
  const struct {
    std::uint8_t slave, function;
    const char* line;
  } cases[] = {{1, 0x03, "地址 17 (0x0011) 值 42 (0x002A)"},
               {2, 0x04, "地址 32 (0x0020) 值 42 (0x002A)"},
               {3, 0x03, "没有对应的请求，地址未知"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(RegisterLine(again, c.slave, c.function), c.line);
  }
  // A request after the recall goes into a copy: the snapshot stays as taken.
  again.Sent(ReadOne(2, 0x04, 0x60));
  EXPECT_EQ(RegisterLine(again, 2, 0x04), "地址 96 (0x0060) 值 42 (0x002A)");
  modbus::ModbusDecoder third;
  // A third decoder reads the snapshot afresh; it would show address 0x60 had the last request
  // been written into shared memory.
  third.Recall(taken);
  EXPECT_EQ(RegisterLine(third, 2, 0x04), "地址 32 (0x0020) 值 42 (0x002A)");
  // Two frames of 8 bytes are held, and the size must exceed their 16 bytes.
  EXPECT_GT(taken->HeldBytes(), 2 * ReadOne(1, 0x03, 0x11).size());

  // Recalling null empties the memory, even of slave 1's request, which the snapshot did hold.
  third.Recall(nullptr);
  EXPECT_EQ(RegisterLine(third, 1, 0x03), "没有对应的请求，地址未知");
}

}  // namespace
