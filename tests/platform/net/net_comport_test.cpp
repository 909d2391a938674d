/*
 * Tests the translation between a Windows DCB and the messages of the Telnet COM-PORT-OPTION, with
 * no connection involved. SettingsFor maps a DCB into the option's numbering or refuses it, and
 * Requests lists the resulting payloads in order. In the other direction Parse turns a server
 * payload into a Message, Confirmed collects the accepted ones, and ConfirmedDcb lays them over
 * the block that was asked for. Modem and line state bytes are mapped separately to Windows
 * status, event and error flags.
 */
#include "platform/net/detail/telnet_comport.h"

#include <gtest/gtest.h>

#include "platform/device/detail/dcb_termios.h"

namespace platform::detail::comport {
namespace {

DCB Dcb(DWORD baud, BYTE size, BYTE parity, BYTE stop) {
  DCB dcb = DefaultDcb();
  dcb.BaudRate = baud;
  dcb.ByteSize = size;
  dcb.Parity = parity;
  dcb.StopBits = stop;
  return dcb;
}

TEST(ComPortCodec, RequestsCarryTheFrameInTheOptionsNumbering) {
  struct Case {
    DCB dcb;
    // The rate goes out as four bytes, highest first: 250000 is 0x0003D090. Parity is the Windows
    // number plus one, but stop bits follow another order: TWOSTOPBITS becomes 2 and ONE5STOPBITS
    // becomes 3.
    std::vector<Payload> expected;
  } cases[] = {
      {Dcb(9600, 8, NOPARITY, ONESTOPBIT),
       {{1, 0, 0, 0x25, 0x80}, {2, 8}, {3, 1}, {4, 1}, {5, 1}, {5, 14}, {5, 8}, {5, 11}}},
      {Dcb(250000, 7, EVENPARITY, TWOSTOPBITS),
       {{1, 0, 3, 0xD0, 0x90}, {2, 7}, {3, 3}, {4, 2}, {5, 1}, {5, 14}, {5, 8}, {5, 11}}},
      // A rate with 0xFF bytes: escaping them is the Telnet layer's job.
      {Dcb(0x00FFFFFF, 5, SPACEPARITY, ONE5STOPBITS),
       {{1, 0, 0xFF, 0xFF, 0xFF}, {2, 5}, {3, 5}, {4, 3}, {5, 1}, {5, 14}, {5, 8}, {5, 11}}},
  };
  for (const Case& c : cases) {
    auto s = SettingsFor(c.dcb);
    ASSERT_TRUE(s);
    EXPECT_EQ(Requests(*s), c.expected) << c.dcb.BaudRate;
  }
}

TEST(ComPortCodec, FlowAndLineControlTable) {
  struct Case {
    const char* what;
    void (*set)(DCB&);
    // Values for the option's control command. A 0 means that no request is sent for that line,
    // because a line used for handshake is already covered by the inbound flow request.
    BYTE out_flow, in_flow, dtr, rts;
  } cases[] = {
      {"none", [](DCB&) {}, 1, 14, 8, 11},
      {"xon/xoff both ways", [](DCB& d) { d.fOutX = d.fInX = 1; }, 2, 15, 8, 11},
      {"cts out, rts handshake in",
       [](DCB& d) {
         d.fOutxCtsFlow = 1;
         d.fRtsControl = RTS_CONTROL_HANDSHAKE;
       },
       3, 16, 8, 0},
      {"dsr out, dtr handshake in",
       [](DCB& d) {
         d.fOutxDsrFlow = 1;
         d.fDtrControl = DTR_CONTROL_HANDSHAKE;
       },
       19, 18, 0, 11},
      {"lines dropped",
       [](DCB& d) {
         d.fDtrControl = DTR_CONTROL_DISABLE;
         d.fRtsControl = RTS_CONTROL_DISABLE;
       },
       1, 14, 9, 12},
  };
  for (const Case& c : cases) {
    DCB dcb = DefaultDcb();
    c.set(dcb);
    auto s = SettingsFor(dcb);
    ASSERT_TRUE(s) << c.what;
    EXPECT_EQ(s->out_flow, c.out_flow) << c.what;
    EXPECT_EQ(s->in_flow, c.in_flow) << c.what;
    EXPECT_EQ(s->dtr, c.dtr) << c.what;
    EXPECT_EQ(s->rts, c.rts) << c.what;
    // Rate, data size, parity, stop bits and the two flow directions make six; DTR and RTS add one
    // each unless they are 0. With the RTS handshake the count is 6 + 1 + 0 = 7.
    EXPECT_EQ(Requests(*s).size(), 6u + (c.dtr != 0) + (c.rts != 0)) << c.what;
  }
}

TEST(ComPortCodec, BlocksTheOptionCannotCarryAreRefused) {
  // A rate of 0 can't be passed through, since in the option it asks for the current rate instead
  // of setting one.
  EXPECT_FALSE(SettingsFor(Dcb(0, 8, NOPARITY, ONESTOPBIT)));
  EXPECT_FALSE(SettingsFor(Dcb(9600, 4, NOPARITY, ONESTOPBIT)));
  EXPECT_FALSE(SettingsFor(Dcb(9600, 9, NOPARITY, ONESTOPBIT)));
  // One past SPACEPARITY (4), the last parity Windows defines; the 3 below is likewise one past
  // TWOSTOPBITS.
  EXPECT_FALSE(SettingsFor(Dcb(9600, 8, 5, ONESTOPBIT)));
  EXPECT_FALSE(SettingsFor(Dcb(9600, 8, NOPARITY, 3)));
}

TEST(ComPortCodec, ParseTable) {
  struct Case {
    std::vector<BYTE> in;
    bool ok;
    Command command;
    // Stays 0 for messages that carry no number, such as suspend and the signature, whose text
    // does not go into the value.
    DWORD value;
  } cases[] = {
      {{101, 0, 3, 0xD0, 0x90}, true, kSetBaudRate, 250000},
      {{101, 0xFF, 0xFF, 0xFF, 0xFF}, true, kSetBaudRate, 0xFFFFFFFF},
      {{102, 7}, true, kSetDataSize, 7},
      {{105, 16}, true, kSetControl, 16},
      {{106, 8}, true, kNotifyLineState, 8},
      {{107, 0x90}, true, kNotifyModemState, 0x90},
      {{108}, true, kFlowSuspend, 0},
      {{112, 3}, true, kPurgeData, 3},
      {{100, 'h', 'i'}, true, kSignature, 0},
      {{}, false, {}, 0},
      {{1, 0, 0, 0, 0}, false, {}, 0},       // a client command
      {{101, 0, 3}, false, {}, 0},           // short rate
      {{101, 0, 3, 0, 0, 0}, false, {}, 0},  // long rate
      {{102}, false, {}, 0},                 // no value
      {{102, 7, 7}, false, {}, 0},           // two values
      {{108, 1}, false, {}, 0},              // suspend has no value
      {{113, 0}, false, {}, 0},              // unknown
      {{255, 0}, false, {}, 0},
  };
  for (const Case& c : cases) {
    auto m = Parse(c.in.data(), c.in.size());
    ASSERT_EQ(m.has_value(), c.ok) << c.in.size() << " bytes from " << (c.in.empty() ? 0 : c.in[0]);
    if (!m) continue;
    EXPECT_EQ(m->command, c.command);
    EXPECT_EQ(m->value, c.value);
  }
}

TEST(ComPortCodec, TheBlockReportsWhatTheServerConfirmed) {
  DCB asked = Dcb(115200, 8, NOPARITY, ONESTOPBIT);
  asked.fOutX = asked.fInX = 1;
  Confirmed c;
  EXPECT_EQ(ConfirmedDcb(asked, c).BaudRate, 115200u);  // nothing confirmed yet
  // Each message replaces one part of what was asked: hardware flow out sets fOutxCtsFlow and
  // clears the fOutX asked for above. No message mentions RTS, so it keeps the asked setting.
  for (Message m : {Message{kSetBaudRate, 57600}, Message{kSetDataSize, 7}, Message{kSetParity, 3},
                    Message{kSetStopSize, 3}, Message{kSetControl, kOutFlowHardware},
                    Message{kSetControl, kInFlowNone}, Message{kSetControl, kDtrOff}})
    EXPECT_TRUE(c.Take(m));
  DCB got = ConfirmedDcb(asked, c);
  EXPECT_EQ(got.BaudRate, 57600u);
  EXPECT_EQ(got.ByteSize, 7);
  EXPECT_EQ(got.Parity, EVENPARITY);
  EXPECT_EQ(got.StopBits, ONE5STOPBITS);
  EXPECT_EQ(got.fOutxCtsFlow, 1u);
  EXPECT_EQ(got.fOutX, 0u);
  EXPECT_EQ(got.fInX, 0u);
  EXPECT_EQ(got.fDtrControl, DTR_CONTROL_DISABLE);
  EXPECT_EQ(got.fRtsControl, RTS_CONTROL_ENABLE);

  // Values outside the option's range are not taken.
  for (Message m : {Message{kSetBaudRate, 0}, Message{kSetDataSize, 9}, Message{kSetParity, 0},
                    Message{kSetStopSize, 4}, Message{kSetControl, kAskDtr},
                    Message{kSetControl, 200}, Message{kPurgeData, 1}})
    EXPECT_FALSE(c.Take(m));
  // The refused size of 9 left the earlier 7 in place.
  EXPECT_EQ(ConfirmedDcb(asked, c).ByteSize, 7);
}

TEST(ComPortCodec, ModemAndLineStateBecomeStatusEventsAndErrors) {
  EXPECT_EQ(ModemStatusOf(kModemCd | kModemCts), MS_RLSD_ON | MS_CTS_ON);
  EXPECT_EQ(ModemStatusOf(kModemRi | kModemDsr), MS_RING_ON | MS_DSR_ON);
  // The first argument is the previous state and the second the new one; a delta bit or a changed
  // level is enough for an event.
  EXPECT_EQ(ModemEvents(0, kModemCd | kModemDeltaCd).events, EV_RLSD);
  EXPECT_EQ(ModemEvents(kModemCd, 0).events, EV_RLSD);  // change without the delta bit
  // The ring ends here: the level drops and the trailing bit is set, which together give one
  // EV_RING.
  EXPECT_EQ(ModemEvents(kModemRi, kModemRiTrailing).events, EV_RING);
  // An unchanged level without a delta bit raises nothing, so a repeated notification is not a new
  // event.
  EXPECT_EQ(ModemEvents(kModemCd, kModemCd).events, 0u);
  EXPECT_EQ(ModemEvents(0, kModemCts | kModemDsr).events, EV_CTS | EV_DSR);

  LineEvents e = LineStateEvents(kLineFraming | kLineOverrun);
  EXPECT_EQ(e.errors, CE_FRAME | CE_OVERRUN);
  EXPECT_EQ(e.events, EV_ERR);
  // A break raises EV_BREAK on top of EV_ERR and has an error flag of its own.
  e = LineStateEvents(kLineBreak | kLineParity);
  EXPECT_EQ(e.errors, CE_BREAK | CE_RXPARITY);
  EXPECT_EQ(e.events, EV_ERR | EV_BREAK);
  EXPECT_EQ(LineStateEvents(0x61).events, 0u);  // data ready, registers empty: no error
}

}  // namespace
}  // namespace platform::detail::comport
