// The decoder against libmodbus itself: libmodbus's master sends, the
// virtual device (a libmodbus slave) answers, and a tap on the line between
// them hands the decoder exactly the bytes that crossed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/modbus/modbus_decoder.h"
#include "tests/support/pty_pair.h"
#include "tools/vdev/harness.h"
#include "tools/vdev/registers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// Loops because write may take only part of the buffer, and retries when a signal interrupts it.
// Any other error, or a write of zero bytes, gives false, possibly after part of the data has gone
// out.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Passes bytes both ways between the master's line and the device, keeping
// a copy of each direction.
class Tap {
 public:
  // The pipe must exist before the thread starts, since Run polls its read end from the first
  // round. The two line descriptors are borrowed: the caller keeps them open until the destructor
  // has returned, and closes them itself.
  Tap(int master_side, int device_side) : master_side_(master_side), device_side_(device_side) {
    if (pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    thread_ = std::thread([this] { Run(); });
  }
  // Run polls without a timeout, so the byte in the pipe is what wakes it. Closing the pipe before
  // the join would pull a descriptor from under a running poll.
  ~Tap() {
    const char byte = 0;
    (void)!write(stop_[1], &byte, 1);
    thread_.join();
    close(stop_[0]);
    close(stop_[1]);
  }
  Tap(const Tap&) = delete;
  Tap& operator=(const Tap&) = delete;

  // What crossed since the last call: to the device, from the device.
  std::pair<Bytes, Bytes> Take() {
    // Both directions are emptied under one lock, so each call returns only what was recorded
    // since the previous one.
    std::lock_guard<std::mutex> lock(mutex_);
    return {std::exchange(to_device_, {}), std::exchange(from_device_, {})};
  }

 private:
  void Run() {
    for (;;) {
      pollfd fds[3] = {{master_side_, POLLIN, 0}, {device_side_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked before the data descriptors: once a stop is asked for, bytes still waiting on
      // either side are neither recorded nor passed on.
      if (fds[2].revents != 0) return;
      // A failure in either direction ends the thread, and from then on nothing crosses in the
      // other direction either.
      if (!Pass(fds[0], device_side_, to_device_) || !Pass(fds[1], master_side_, from_device_))
        return;
    }
  }

  // Recorded before it is passed on, so it is there once the master has it.
  bool Pass(const pollfd& from, int to, Bytes& copy) {
    // POLLIN is looked at before the hang-up flags, because both can be set at once and the last
    // bytes must still be read.
    if (from.revents & POLLIN) {
      std::uint8_t buffer[512];
      const ssize_t n = read(from.fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
      if (n <= 0) return false;
      {
        // The lock covers the copy but not the write below, so a slow receiver cannot hold up
        // Take.
        std::lock_guard<std::mutex> lock(mutex_);
        copy.insert(copy.end(), buffer, buffer + n);
      }
      return WriteAll(to, buffer, static_cast<std::size_t>(n));
    }
    // Reached when nothing is readable: an idle descriptor has no flags set and counts as success,
    // a closed or broken one ends Run.
    return (from.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
  }

  const int master_side_;
  const int device_side_;
  int stop_[2] = {-1, -1};
  std::mutex mutex_;
  Bytes to_device_;
  Bytes from_device_;
  std::thread thread_;
};

// Deleter for the unique_ptr that owns the libmodbus context. The connection is closed first
// because modbus_free releases the context that holds its descriptor.
struct MasterFree {
  void operator()(modbus_t* ctx) const {
    modbus_close(ctx);
    modbus_free(ctx);
  }
};

// One row of the table: a call made on the master, the result it must return, and the decoder's
// lines for the bytes sent and for the bytes received.
struct Exchange {
  const char* name;
  // libmodbus's call; its result is checked against `rc`.
  std::function<int(modbus_t*)> call;
  // For the ordinary rows this is the number of registers or bits handled, 1 for a single write.
  // It is -1 where the device answers with an exception, and a frame length in the raw request
  // row.
  int rc;
  Lines request;
  Lines reply;
};

// The size of `want` sets how many registers are asked for. A mismatch is reported without
// stopping, so the caller still gets the result and goes on to compare the decoded lines.
int ReadRegisters(modbus_t* ctx, int address, const std::vector<std::uint16_t>& want) {
  std::vector<std::uint16_t> got(want.size());
  const int rc = modbus_read_registers(ctx, address, static_cast<int>(want.size()), got.data());
  EXPECT_EQ(got, want) << "as libmodbus read them";
  return rc;
}

// The rows share one device and run in this order, which matters: "write register" leaves 0xBEEF
// at 0x30, "mask write" changes it to 0x00E7, and "read and write registers" expects to read that
// value back.
const std::vector<Exchange>& Exchanges() {
  using vdev::HoldingValue;
  using vdev::InputValue;
  static const std::vector<Exchange> exchanges = {
      {"read holding registers",
       [](modbus_t* ctx) {
         return ReadRegisters(ctx, 0x11,
                              {HoldingValue(0x11), HoldingValue(0x12), HoldingValue(0x13)});
       },
       3,
       {"从站 1", "功能 0x03 读保持寄存器", "起始地址 17 (0x0011)", "数量 3", "CRC 正确"},
       {"从站 1", "功能 0x03 读保持寄存器", "字节数 6", "地址 17 (0x0011) 值 4113 (0x1011)",
        "地址 18 (0x0012) 值 4114 (0x1012)", "地址 19 (0x0013) 值 4115 (0x1013)", "CRC 正确"}},
      {"read input registers",
       [](modbus_t* ctx) {
         std::uint16_t got[2] = {};
         const int rc = modbus_read_input_registers(ctx, 0x05, 2, got);
         EXPECT_EQ(got[0], InputValue(0x05));
         EXPECT_EQ(got[1], InputValue(0x06));
         return rc;
       },
       2,
       {"从站 1", "功能 0x04 读输入寄存器", "起始地址 5 (0x0005)", "数量 2", "CRC 正确"},
       {"从站 1", "功能 0x04 读输入寄存器", "字节数 4", "地址 5 (0x0005) 值 8197 (0x2005)",
        "地址 6 (0x0006) 值 8198 (0x2006)", "CRC 正确"}},
      {"read coils",
       [](modbus_t* ctx) {
         // libmodbus unpacks the reply to one array element per coil. On the line the ten coils
         // take two bytes, eight in the first and two in the second, hence the two address ranges
         // in the expected reply.
         std::uint8_t bits[10] = {};
         const int rc = modbus_read_bits(ctx, 0x10, 10, bits);
         EXPECT_EQ(Bytes(bits, bits + 10), (Bytes{1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
         return rc;
       },
       10,
       {"从站 1", "功能 0x01 读线圈", "起始地址 16 (0x0010)", "数量 10", "CRC 正确"},
       {"从站 1", "功能 0x01 读线圈", "字节数 2", "地址 16–23 (0x0010–0x0017)：1 0 1 0 1 0 1 0",
        "地址 24–25 (0x0018–0x0019)：1 0", "CRC 正确"}},
      {"read discrete inputs",
       [](modbus_t* ctx) {
         std::uint8_t bits[4] = {};
         const int rc = modbus_read_input_bits(ctx, 0x03, 4, bits);
         EXPECT_EQ(Bytes(bits, bits + 4), (Bytes{1, 0, 1, 0}));
         return rc;
       },
       4,
       {"从站 1", "功能 0x02 读离散输入", "起始地址 3 (0x0003)", "数量 4", "CRC 正确"},
       {"从站 1", "功能 0x02 读离散输入", "字节数 1", "地址 3–6 (0x0003–0x0006)：1 0 1 0",
        "CRC 正确"}},
      {"write coil",
       [](modbus_t* ctx) { return modbus_write_bit(ctx, 0x21, 1); },
       1,
       {"从站 1", "功能 0x05 写单个线圈", "地址 33 (0x0021)", "值 0xFF00（通）", "CRC 正确"},
       {"从站 1", "功能 0x05 写单个线圈", "地址 33 (0x0021)", "值 0xFF00（通）", "CRC 正确"}},
      {"write register",
       [](modbus_t* ctx) { return modbus_write_register(ctx, 0x30, 0xBEEF); },
       1,
       {"从站 1", "功能 0x06 写单个寄存器", "地址 48 (0x0030)", "值 48879 (0xBEEF)", "CRC 正确"},
       {"从站 1", "功能 0x06 写单个寄存器", "地址 48 (0x0030)", "值 48879 (0xBEEF)", "CRC 正确"}},
      {"write coils",
       [](modbus_t* ctx) {
         // Packed with the lowest address in the lowest bit, the first eight coils make 1 + 2 + 16
         // + 64 = 0x53 and the last two make 0x03, which gives the byte count of 2.
         const std::uint8_t bits[10] = {1, 1, 0, 0, 1, 0, 1, 0, 1, 1};
         return modbus_write_bits(ctx, 0x40, 10, bits);
       },
       10,
       {"从站 1", "功能 0x0F 写多个线圈", "起始地址 64 (0x0040)", "数量 10", "字节数 2",
        "地址 64–71 (0x0040–0x0047)：1 1 0 0 1 0 1 0", "地址 72–73 (0x0048–0x0049)：1 1",
        "CRC 正确"},
       {"从站 1", "功能 0x0F 写多个线圈", "起始地址 64 (0x0040)", "数量 10", "CRC 正确"}},
      {"write registers",
       [](modbus_t* ctx) {
         const std::uint16_t values[2] = {1, 0xFFFF};
         return modbus_write_registers(ctx, 0x50, 2, values);
       },
       2,
       {"从站 1", "功能 0x10 写多个寄存器", "起始地址 80 (0x0050)", "数量 2", "字节数 4",
        "地址 80 (0x0050) 值 1 (0x0001)", "地址 81 (0x0051) 值 65535 (0xFFFF)", "CRC 正确"},
       {"从站 1", "功能 0x10 写多个寄存器", "起始地址 80 (0x0050)", "数量 2", "CRC 正确"}},
      {"mask write",
       [](modbus_t* ctx) { return modbus_mask_write_register(ctx, 0x30, 0x00F2, 0x0025); },
       1,
       {"从站 1", "功能 0x16 屏蔽写寄存器", "地址 48 (0x0030)", "与屏蔽 0x00F2", "或屏蔽 0x0025",
        "CRC 正确"},
       {"从站 1", "功能 0x16 屏蔽写寄存器", "地址 48 (0x0030)", "与屏蔽 0x00F2", "或屏蔽 0x0025",
        "CRC 正确"}},
      // 0xBEEF masked: (0xBEEF & 0x00F2) | (0x0025 & ~0x00F2) = 0x00E7.
      {"read and write registers",
       [](modbus_t* ctx) {
         const std::uint16_t values[2] = {7, 8};
         std::uint16_t got[2] = {};
         // Writes two registers at 0x60 and reads two at 0x30 in one request. The ranges do not
         // overlap, so the values read come from earlier rows and from the device's initial table,
         // not from this write.
         const int rc = modbus_write_and_read_registers(ctx, 0x60, 2, values, 0x30, 2, got);
         EXPECT_EQ(got[0], 0x00E7);
         EXPECT_EQ(got[1], HoldingValue(0x31));
         return rc;
       },
       2,
       {"从站 1", "功能 0x17 读写多个寄存器", "读起始地址 48 (0x0030)", "读数量 2",
        "写起始地址 96 (0x0060)", "写数量 2", "字节数 4", "地址 96 (0x0060) 值 7 (0x0007)",
        "地址 97 (0x0061) 值 8 (0x0008)", "CRC 正确"},
       {"从站 1", "功能 0x17 读写多个寄存器", "字节数 4", "地址 48 (0x0030) 值 231 (0x00E7)",
        "地址 49 (0x0031) 值 4145 (0x1031)", "CRC 正确"}},
      {"address past the device's table",
       [](modbus_t* ctx) {
         std::uint16_t got = 0;
         const int rc = modbus_read_registers(ctx, vdev::kRegisterCount, 1, &got);
         // errno is read straight after the failed call, before another library call can change
         // it.
         EXPECT_EQ(errno, EMBXILADD);
         return rc;
       },
       -1,
       {"从站 1", "功能 0x03 读保持寄存器", "起始地址 256 (0x0100)", "数量 1", "CRC 正确"},
       {"从站 1", "功能 0x83 异常应答（读保持寄存器）", "异常码 0x02 非法数据地址", "CRC 正确"}},
      {"function the device lacks",
       [](modbus_t* ctx) {
         // No data: libmodbus's slave frames an unknown function as just that.
         const std::uint8_t raw[] = {0x01, 0x41};
         // libmodbus adds the check value to the two raw bytes. The result -2 tells a failed send
         // from a failed receive, which gives -1. The expected 5 is the whole exception frame:
         // slave, function 0x41 | 0x80 = 0xC1, exception code and two check bytes.
         if (modbus_send_raw_request(ctx, raw, sizeof raw) < 0) return -2;
         std::uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
         return modbus_receive_confirmation(ctx, reply);
       },
       5,
       {"从站 1", "功能 0x41 未知功能", "CRC 正确"},
       {"从站 1", "功能 0xC1 异常应答（未知功能）", "异常码 0x01 非法功能", "CRC 正确"}},
      {"report server id, a function this decoder does not know",
       [](modbus_t* ctx) {
         std::uint8_t id[MODBUS_MAX_PDU_LENGTH];
         // The length of the id is the device's own affair, so any positive length is reduced to 1
         // for the comparison with `rc`.
         return modbus_report_slave_id(ctx, sizeof id, id) > 0 ? 1 : -1;
       },
       1,
       {"从站 1", "功能 0x11 未知功能", "CRC 正确"},
       {"从站 1", "功能 0x11 未知功能", "CRC 正确"}},
  };
  return exchanges;
}

TEST(ModbusLibmodbusTest, DecodesWhatLibmodbusSendsAndAnswers) {
  vdev::VdevProcess device;
  ASSERT_TRUE(device.ready());
  const int device_fd = vdev::OpenRaw(device.link_path());
  ASSERT_GE(device_fd, 0);
  test_support::PtyPair line(test_support::PtyPair::Slave::kHeldOpen);
  {
    // The inner scope ends the tap, and joins its thread, before device_fd is closed below. The
    // master is declared after the tap and so is closed while the tap still runs.
    Tap tap(line.master(), device_fd);
    std::unique_ptr<modbus_t, MasterFree> master(
        modbus_new_rtu(line.slave().c_str(), 9600, 'N', 8, 1));
    ASSERT_TRUE(master);
    ASSERT_EQ(modbus_connect(master.get()), 0) << modbus_strerror(errno);
    modbus_set_slave(master.get(), 1);
    // Only a hang runs into it.
    modbus_set_response_timeout(master.get(), 20, 0);

    // One decoder for the whole session, as the log has.
    modbus::ModbusDecoder decoder;
    for (const Exchange& e : Exchanges()) {
      SCOPED_TRACE(e.name);
      EXPECT_EQ(e.call(master.get()), e.rc) << modbus_strerror(errno);
      // The call returns once the master has read the reply, and Pass records bytes before
      // forwarding them, so both directions of this exchange are already in the tap.
      const auto [request, reply] = tap.Take();
      // The request must be decoded before the reply: a read reply carries only a byte count and
      // values, so an address such as 17 in its lines can come only from the request before it.
      EXPECT_EQ(decoder.Sent(request).lines, e.request);
      EXPECT_EQ(decoder.Received(reply).lines, e.reply);
    }
  }
  close(device_fd);
}

}  // namespace
