/*
 * Checks the translation between a DCB and Linux terminal settings in both directions, on plain
 * values and without opening a device. The tests start from DefaultDcb, change a few members, and
 * those for line settings convert with DcbToTermios on top of deliberately unsuitable settings.
 * They compare the flags under a mask, then pass the result to TermiosToDcb along with the DCB it
 * came from, which supplies what termios cannot express. The last two tests cover the DTR and RTS
 * lines, which travel as modem bits instead of termios flags. Each test builds its own values, so
 * their order does not matter.
 */
#include "platform/device/detail/dcb_termios.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

namespace platform::detail {
namespace {

// Starting settings that are wrong for a raw port: line editing, echo, signals, newline
// translation, seven bits with parity, and hang-up on close. A conversion that merely adds flags
// and forgets to clear old ones fails, as with 5/none/1, where CS7 or PARENB left over would spoil
// the expected CS5. CLOCAL is absent, so the conversion has to add it.
Termios2 Cooked() {
  Termios2 t{};
  t.c_iflag = ICRNL | IXON | BRKINT | PARMRK;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS7 | PARENB | CREAD | HUPCL | 0000015;  // B9600
  t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  t.c_ispeed = t.c_ospeed = 9600;
  return t;
}

TEST(DcbTermios, LineFormatTable) {
  struct Case {
    BYTE size, parity, stop;
    tcflag_t expect;
  } cases[] = {
      {5, NOPARITY, ONESTOPBIT, CS5},
      {6, ODDPARITY, ONESTOPBIT, CS6 | PARENB | PARODD},
      {7, EVENPARITY, TWOSTOPBITS, CS7 | PARENB | CSTOPB},
      {8, MARKPARITY, ONE5STOPBITS, CS8 | PARENB | PARODD | CMSPAR | CSTOPB},
      {8, SPACEPARITY, ONESTOPBIT, CS8 | PARENB | CMSPAR},
      {8, NOPARITY, TWOSTOPBITS, CS8 | CSTOPB},
  };
  // CSIZE is a field of several bits, so it is masked whole. CMSPAR turns odd parity into mark and
  // even parity into space.
  const tcflag_t kFormat = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  for (const Case& c : cases) {
    DCB dcb = DefaultDcb();
    dcb.ByteSize = c.size;
    dcb.Parity = c.parity;
    dcb.StopBits = c.stop;
    Termios2 t = DcbToTermios(dcb, Cooked());
    SCOPED_TRACE(::testing::Message() << int(c.size) << "/" << int(c.parity) << "/" << int(c.stop));
    EXPECT_EQ(t.c_cflag & kFormat, c.expect);
    // CSTOPB is a single bit that stands for both 1.5 and 2 stop bits, so the DCB passed in is
    // needed to tell which was asked for.
    DCB back = TermiosToDcb(t, dcb);
    EXPECT_EQ(back.ByteSize, c.size);
    EXPECT_EQ(back.Parity, c.parity);
    EXPECT_EQ(back.StopBits, c.stop);
  }
}

TEST(DcbTermios, FlowControlTable) {
  struct Case {
    bool cts;
    DWORD rts;
    bool outx, inx, parity;
    // CTS flow and RTS handshake share the one CRTSCTS flag, and either alone turns it on. IXON is
    // for output and IXOFF for input. Cooked() has IXON and PARMRK set, so the rows expecting 0
    // also prove that they are cleared.
    tcflag_t cflag, iflag;
  } cases[] = {
      {false, RTS_CONTROL_ENABLE, false, false, false, 0, 0},
      {true, RTS_CONTROL_ENABLE, false, false, false, CRTSCTS, 0},
      {false, RTS_CONTROL_HANDSHAKE, false, false, false, CRTSCTS, 0},
      {false, RTS_CONTROL_TOGGLE, true, false, false, 0, IXON},
      {false, RTS_CONTROL_DISABLE, false, true, true, 0, IXOFF | INPCK | PARMRK},
      {true, RTS_CONTROL_HANDSHAKE, true, true, true, CRTSCTS, IXON | IXOFF | INPCK | PARMRK},
  };
  for (const Case& c : cases) {
    DCB dcb = DefaultDcb();
    dcb.fOutxCtsFlow = c.cts;
    dcb.fRtsControl = c.rts;
    dcb.fOutX = c.outx;
    dcb.fInX = c.inx;
    dcb.fParity = c.parity;
    Termios2 t = DcbToTermios(dcb, Cooked());
    SCOPED_TRACE(::testing::Message() << c.cts << c.rts << c.outx << c.inx << c.parity);
    EXPECT_EQ(t.c_cflag & CRTSCTS, c.cflag);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK | IGNPAR | PARMRK), c.iflag);
    // With CRTSCTS set, the flags alone cannot say whether CTS flow, RTS handshake or both were
    // asked for. The original DCB settles it, so the second and third rows read back differently.
    DCB back = TermiosToDcb(t, dcb);
    EXPECT_EQ(back.fOutxCtsFlow, dcb.fOutxCtsFlow);
    EXPECT_EQ(back.fRtsControl, dcb.fRtsControl);
    EXPECT_EQ(back.fOutX, dcb.fOutX);
    EXPECT_EQ(back.fInX, dcb.fInX);
    EXPECT_EQ(back.fParity, dcb.fParity);
  }
}

// Marks only where a line can err: without one (a pty), checking stays on
// and reads back so, while the kernel may pass the bytes straight through.
TEST(DcbTermios, ParityCheckingMarksOnlyWhereErrorsCanArrive) {
  struct Case {
    bool parity;
    LineErrors errors;
    tcflag_t iflag;
  } cases[] = {
      {true, LineErrors::kPossible, INPCK | PARMRK},
      {true, LineErrors::kNone, INPCK | IGNPAR},
      {false, LineErrors::kPossible, 0},
      {false, LineErrors::kNone, 0},
  };
  for (const Case& c : cases) {
    DCB dcb = DefaultDcb();
    dcb.fParity = c.parity;
    Termios2 t = DcbToTermios(dcb, Cooked(), c.errors);
    SCOPED_TRACE(::testing::Message() << c.parity << int(c.errors));
    // BRKINT is in the mask but in no expected value. Cooked() sets it, so every row also checks
    // that it is cleared.
    EXPECT_EQ(t.c_iflag & (INPCK | IGNPAR | PARMRK | BRKINT | IGNBRK | ISTRIP), c.iflag);
    // INPCK is set in both rows with parity checking on, whether errors are marked or ignored, so
    // fParity reads back the same.
    EXPECT_EQ(TermiosToDcb(t, dcb).fParity, dcb.fParity);
  }
}

// Other programs read the rate from the code; only a rate without one goes
// as BOTHER with the number.
TEST(DcbTermios, StandardRatesGoAsTheirCodes) {
  struct Case {
    DWORD rate;
    tcflag_t code;
  } cases[] = {
      {50, B50},           {1200, B1200},     {9600, B9600},     {19200, B19200},
      {38400, B38400},     {57600, B57600},   {115200, B115200}, {921600, B921600},
      {4000000, B4000000}, {250000, kBother}, {9601, kBother},   {31250, kBother},
  };
  for (const Case& c : cases) {
    DCB dcb = DefaultDcb();
    dcb.BaudRate = c.rate;
    Termios2 t = DcbToTermios(dcb, Cooked());
    EXPECT_EQ(t.c_cflag & kCbaud, c.code) << c.rate;
    // An empty input rate field means that input runs at the output rate, so no second code may be
    // left there.
    EXPECT_EQ(t.c_cflag & kCibaud, 0u) << c.rate;
    // The number is stored even when a code exists: 9600 gives B9600 in the flags and 9600 here.
    EXPECT_EQ(t.c_ospeed, c.rate);
    EXPECT_EQ(TermiosToDcb(t, dcb).BaudRate, c.rate);
  }
}

TEST(DcbTermios, RawModeAnyBaudAndFlowCharacters) {
  DCB dcb = DefaultDcb();
  dcb.BaudRate = 250000;
  dcb.XonChar = 0x05;
  dcb.XoffChar = 0x07;
  Termios2 t = DcbToTermios(dcb, Cooked());
  EXPECT_EQ(t.c_cflag & kCbaud, kBother);
  EXPECT_EQ(t.c_cflag & kCibaud, 0u);
  EXPECT_EQ(t.c_ospeed, 250000u);
  EXPECT_EQ(t.c_ispeed, 250000u);
  EXPECT_EQ(t.c_cc[VSTART], 0x05);
  EXPECT_EQ(t.c_cc[VSTOP], 0x07);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | BRKINT), 0u);
  // CREAD turns the receiver on, and CLOCAL makes the port ignore the carrier line. Both must be
  // present, hence the comparison with the pair and not with zero.
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
  // With HUPCL left on, the last close would drop the modem lines.
  EXPECT_EQ(t.c_cflag & HUPCL, 0u);
  // One byte and no timer: a blocking read waits until at least one byte is there.
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

// A driver that keeps less than it was given (a pty forces CS8 and drops
// parity and may drop CRTSCTS): the block read back tells what the line has,
// and keeps the members termios has no place for.
TEST(DcbTermios, ReadBackReportsWhatTheDriverKept) {
  DCB applied = DefaultDcb();
  applied.ByteSize = 7;
  applied.Parity = EVENPARITY;
  applied.fRtsControl = RTS_CONTROL_HANDSHAKE;
  applied.fDtrControl = DTR_CONTROL_DISABLE;
  applied.XonLim = 123;
  applied.fNull = 1;
  Termios2 kept = DcbToTermios(applied, Cooked());
  // Plays the driver's part by dropping the size, parity and hardware flow control just converted,
  // then forcing eight bits.
  kept.c_cflag &= ~(CSIZE | PARENB | CRTSCTS);
  kept.c_cflag |= CS8;
  DCB back = TermiosToDcb(kept, applied);
  EXPECT_EQ(back.ByteSize, 8);
  EXPECT_EQ(back.Parity, NOPARITY);
  // Handshake was asked for, but with CRTSCTS gone it must not be reported, so RTS falls back to
  // plain enable.
  EXPECT_EQ(back.fRtsControl, RTS_CONTROL_ENABLE);
  EXPECT_EQ(back.fOutxCtsFlow, 0u);
  // From here on the values have no place in termios and can only come from the applied DCB.
  EXPECT_EQ(back.fDtrControl, DTR_CONTROL_DISABLE);
  EXPECT_EQ(back.XonLim, 123);
  EXPECT_EQ(back.fNull, 1u);
  EXPECT_EQ(back.fBinary, 1u);
}

TEST(DcbTermios, ModemLinesTable) {
  struct Case {
    DWORD dtr, rts;
    // A line under handshake or toggle appears in neither mask. DTR enable with RTS toggle
    // therefore sets DTR alone and does not mention RTS.
    int set, clear;
  } cases[] = {
      {DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE, TIOCM_DTR | TIOCM_RTS, 0},
      {DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 0, TIOCM_DTR | TIOCM_RTS},
      {DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE, 0, 0},
      {DTR_CONTROL_ENABLE, RTS_CONTROL_TOGGLE, TIOCM_DTR, 0},
      {DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE, TIOCM_RTS, TIOCM_DTR},
  };
  for (const Case& c : cases) {
    DCB dcb = DefaultDcb();
    dcb.fDtrControl = c.dtr;
    dcb.fRtsControl = c.rts;
    ModemLines lines = ModemLinesFor(dcb);
    EXPECT_EQ(lines.set, c.set) << c.dtr << "/" << c.rts;
    EXPECT_EQ(lines.clear, c.clear) << c.dtr << "/" << c.rts;
  }
}

// What the driver reports wins over what was asked, except where
// handshaking owns the line.
TEST(DcbTermios, ControlLinesReadBackTable) {
  struct Case {
    DWORD dtr, rts;
    // The bits as the driver would report them. TIOCM_CTS in the fourth row is an input line and
    // must not affect either result.
    int bits;
    DWORD dtr_back, rts_back;
  } cases[] = {
      {DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE, TIOCM_DTR | TIOCM_RTS, DTR_CONTROL_ENABLE,
       RTS_CONTROL_ENABLE},
      {DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE},
      {DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, TIOCM_DTR, DTR_CONTROL_ENABLE,
       RTS_CONTROL_DISABLE},
      {DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE, TIOCM_RTS | TIOCM_CTS, DTR_CONTROL_DISABLE,
       RTS_CONTROL_ENABLE},
      {DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE, 0, DTR_CONTROL_HANDSHAKE,
       RTS_CONTROL_HANDSHAKE},
      {DTR_CONTROL_ENABLE, RTS_CONTROL_TOGGLE, TIOCM_RTS, DTR_CONTROL_DISABLE, RTS_CONTROL_TOGGLE},
  };
  for (const Case& c : cases) {
    DCB dcb = DefaultDcb();
    dcb.fDtrControl = c.dtr;
    dcb.fRtsControl = c.rts;
    // Changes the DCB in place. In the last row DTR was enabled but its bit is clear, so it
    // becomes disabled, while RTS stays on toggle although its bit is set.
    ReadBackControlLines(c.bits, &dcb);
    EXPECT_EQ(dcb.fDtrControl, c.dtr_back) << c.dtr << "/" << c.rts << " " << c.bits;
    EXPECT_EQ(dcb.fRtsControl, c.rts_back) << c.dtr << "/" << c.rts << " " << c.bits;
    EXPECT_EQ(dcb.BaudRate, 9600u);  // nothing else touched
  }
}

}  // namespace
}  // namespace platform::detail
