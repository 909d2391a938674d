// quillary-vdev as a Modbus slave, seen by libmodbus's own master and by raw
// frames written to its port.
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "tests/tools/test_crc.h"
#include "tools/vdev/harness.h"
#include "tools/vdev/registers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Closes the port before freeing the context, since modbus_close still needs it. unique_ptr does
// not call this for a null pointer.
struct MasterFree {
  void operator()(modbus_t* ctx) const {
    modbus_close(ctx);
    modbus_free(ctx);
  }
};
using Master = std::unique_ptr<modbus_t, MasterFree>;

// Gives null when the context cannot be made or the port does not open, so callers assert on the
// result before using it. The slave number set here goes into each request the context builds.
Master ConnectMaster(const std::string& path, int slave) {
  Master ctx(modbus_new_rtu(path.c_str(), 9600, 'N', 8, 1));
  if (!ctx || modbus_connect(ctx.get()) != 0) return nullptr;
  modbus_set_slave(ctx.get(), slave);
  modbus_set_response_timeout(ctx.get(), 3, 0);
  return ctx;
}

TEST(VdevModbus, MasterReadsDocumentedValues) {
  vdev::VdevProcess device;
  ASSERT_TRUE(device.ready());
  Master master = ConnectMaster(device.link_path(), 1);
  ASSERT_TRUE(master);

  // Both ends of the table and two addresses between them; 0xFF is the last one served, as a
  // request for 0x100 gets an exception.
  for (int address : {0x00, 0x11, 0x7F, 0xFF}) {
    SCOPED_TRACE(address);
    std::uint16_t holding = 0, input = 0;
    ASSERT_EQ(modbus_read_registers(master.get(), address, 1, &holding), 1);
    EXPECT_EQ(holding, vdev::HoldingValue(address));
    ASSERT_EQ(modbus_read_input_registers(master.get(), address, 1, &input), 1);
    EXPECT_EQ(input, vdev::InputValue(address));
  }
  std::uint16_t reg = 0;
  // The loop compares with what HoldingValue computes; this literal pins one value, so a changed
  // formula cannot pass by agreeing with itself.
  ASSERT_EQ(modbus_read_registers(master.get(), 0x11, 1, &reg), 1);
  EXPECT_EQ(reg, 0x1011);

  std::uint8_t coils[4] = {}, discrete[4] = {};
  ASSERT_EQ(modbus_read_bits(master.get(), 0x10, 4, coils), 4);
  ASSERT_EQ(modbus_read_input_bits(master.get(), 0x10, 4, discrete), 4);
  // For addresses 0x10 to 0x13, coils are set at the even ones and discrete inputs at the odd
  // ones, so mixing up the two tables shows.
  EXPECT_EQ(Bytes(coils, coils + 4), (Bytes{1, 0, 1, 0}));
  EXPECT_EQ(Bytes(discrete, discrete + 4), (Bytes{0, 1, 0, 1}));
}

TEST(VdevModbus, WritesStickAndBadAddressesGetAnException) {
  vdev::VdevProcess device;
  ASSERT_TRUE(device.ready());
  Master master = ConnectMaster(device.link_path(), 1);
  ASSERT_TRUE(master);

  ASSERT_EQ(modbus_write_register(master.get(), 0x20, 0xBEEF), 1);
  std::uint16_t regs[2] = {};
  // Reads the written register and its neighbour in one request: 0x20 must hold the new value and
  // 0x21 its initial one.
  ASSERT_EQ(modbus_read_registers(master.get(), 0x20, 2, regs), 2);
  EXPECT_EQ(regs[0], 0xBEEF);
  EXPECT_EQ(regs[1], vdev::HoldingValue(0x21));

  // Addresses start at 0, so the count itself is the first address past the table. libmodbus
  // returns -1 and reports exception 02 as EMBXILADD in errno, which is checked before another
  // call can change it.
  EXPECT_EQ(modbus_read_registers(master.get(), vdev::kRegisterCount, 1, regs), -1);
  EXPECT_EQ(errno, EMBXILADD);
}

// Raw exchanges: each request followed by the exact reply, or by silence.
struct Exchange {
  Bytes request;
  Bytes reply;  // empty: no answer may come
};
// The exchanges of one case run in order on the same device, so a later one can show that the
// device recovered from an earlier one.
struct RawCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<Exchange> exchanges;
};

// Has no check value yet, while the reply below already carries its own. The request reads one
// register at 0x11; the reply holds 2 data bytes, 0x10 0x11, for the value 0x1011.
const Bytes kDefaultFrame = {0x01, 0x03, 0x00, 0x11, 0x00, 0x01};
const Bytes kDefaultReply = WithCrc({0x01, 0x03, 0x02, 0x10, 0x11});

class VdevRaw : public testing::TestWithParam<RawCase> {};

TEST_P(VdevRaw, RepliesExactlyOrNotAtAll) {
  vdev::VdevProcess device(GetParam().args);
  ASSERT_TRUE(device.ready());
  int fd = vdev::OpenRaw(device.link_path());
  ASSERT_GE(fd, 0);
  for (const Exchange& e : GetParam().exchanges) {
    ASSERT_TRUE(vdev::WriteBytes(fd, e.request));
    if (e.reply.empty()) {
      // Asks for a single byte, so even the start of an unwanted answer fails the case.
      EXPECT_EQ(vdev::ReadBytes(fd, 1, 500ms), Bytes{}) << "a frame that must go unanswered";
    } else {
      EXPECT_EQ(vdev::ReadBytes(fd, e.reply.size(), 3s), e.reply);
    }
  }
  close(fd);
}

// An exception reply sets the top bit of the function: reading address 0x0100 with function 0x03
// gives 0x83 and code 0x02. Input register 5 on slave 2 answers 0x2005, the address plus 0x2000.
INSTANTIATE_TEST_SUITE_P(
    Frames, VdevRaw,
    testing::Values(RawCase{"DefaultFrame", {}, {{WithCrc(kDefaultFrame), kDefaultReply}}},
                    RawCase{"DefaultFrameKnownCheckValue",
                            {},
                            {{{0x01, 0x03, 0x00, 0x11, 0x00, 0x01, 0xD4, 0x0F}, kDefaultReply}}},
                    RawCase{"WrongCrcSilentThenRecovers",
                            {},
                            {{{0x01, 0x03, 0x00, 0x11, 0x00, 0x01, 0x00, 0x00}, {}},
                             {WithCrc(kDefaultFrame), kDefaultReply}}},
                    RawCase{"OtherSlaveSilent", {"--slave", "2"}, {{WithCrc(kDefaultFrame), {}}}},
                    RawCase{"OwnSlaveId",
                            {"--slave", "2"},
                            {{WithCrc({0x02, 0x04, 0x00, 0x05, 0x00, 0x01}),
                              WithCrc({0x02, 0x04, 0x02, 0x20, 0x05})}}},
                    RawCase{"IllegalAddressException",
                            {},
                            {{WithCrc({0x01, 0x03, 0x01, 0x00, 0x00, 0x01}),
                              WithCrc({0x01, 0x83, 0x02})}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
