// The termios a real tty driver ends up with. A pty's master reports its
// slave's settings; a pty keeps speed, stop bits and flow control but forces
// 8 data bits and no parity, so those are checked on the in-memory device.
#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include "tests/serial/serial_test_util.h"

using namespace serial;
using namespace serial_test;

namespace {

termios2 SlaveTermios(const PtyPair& pty) {
  termios2 t{};
  EXPECT_EQ(ioctl(pty.master(), TCGETS2, &t), 0);
  return t;
}

class PtySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty.slave().empty());
    comm.SetCommName(Wide(pty.slave()));
  }
  void TearDown() override { comm.StopComm(); }
  PtyPair pty;
  TComm comm{nullptr};
};

TEST_F(PtySettingsTest, DefaultsGiveRaw8N1WithXonXoffAt9600) {
  comm.StartComm();
  const termios2 t = SlaveTermios(pty);
  EXPECT_EQ(t.c_ospeed, 9600u);
  EXPECT_EQ(t.c_ispeed, 9600u);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_NE(t.c_cflag & CREAD, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IUCLC), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cc[VSTART], 0x11);
  EXPECT_EQ(t.c_cc[VSTOP], 0x13);
}

TEST_F(PtySettingsTest, NonStandardBaudRateReachesTheDriver) {
  comm.SetBaudRate(123457);
  comm.StartComm();
  EXPECT_EQ(SlaveTermios(pty).c_ospeed, 123457u);
  comm.SetBaudRate(31250);
  EXPECT_EQ(SlaveTermios(pty).c_ospeed, 31250u);
}

TEST_F(PtySettingsTest, StopBitsAndFlowControlFollowWritesWhileOpen) {
  comm.StartComm();
  comm.SetStopBits(TStopBits::_2);
  comm.SetOutx_CtsFlow(true);
  comm.SetRtsControl(TRtsControl::RtsHandshake);
  comm.SetOutx_XonXoffFlow(false);
  comm.SetInx_XonXoffFlow(false);
  const termios2 t = SlaveTermios(pty);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

}  // namespace
