// The Telnet side on its own: negotiation, escaping, and random, truncated
// and hostile input, which may break the link but never turns into data
// beyond what came in, and never into unbounded output.
#include "platform/net/detail/telnet_link.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace platform::detail {
namespace {

using Bytes = std::vector<BYTE>;

struct Recorder : TelnetLink::Handler {
  Bytes data, sent;
  std::vector<Bytes> comport;
  int accepted = 0;
  void OnData(const BYTE* p, std::size_t n) override { data.insert(data.end(), p, p + n); }
  void OnComPort(const BYTE* p, std::size_t n) override { comport.emplace_back(p, p + n); }
  void OnSend(const BYTE* p, std::size_t n) override { sent.insert(sent.end(), p, p + n); }
  void OnAccepted() override { ++accepted; }
};

bool Contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(TelnetLink, OffersTheOptionAndSplitsDataFromComPortMessages) {
  Recorder r;
  TelnetLink link(r);
  link.Start();
  EXPECT_TRUE(Contains(r.sent, {255, 251, 44}));  // WILL COM-PORT-OPTION
  EXPECT_TRUE(Contains(r.sent, {255, 253, 0}));   // DO BINARY
  const Bytes in = {255, 253, 44, 'a', 255, 255, 'b', 13,  0,   255, 250,
                    44,  101, 0,  0,   255, 255, 128, 255, 240, 'c'};
  ASSERT_TRUE(link.Receive(in.data(), in.size()));
  EXPECT_TRUE(link.Accepted());
  EXPECT_EQ(r.accepted, 1);
  EXPECT_EQ(r.data, (Bytes{'a', 255, 'b', 13, 0, 'c'}));
  ASSERT_EQ(r.comport.size(), 1u);
  EXPECT_EQ(r.comport[0], (Bytes{101, 0, 0, 255, 128}));

  r.sent.clear();
  const Bytes out = {1, 255, 2};
  link.SendData(out.data(), out.size());
  EXPECT_EQ(r.sent, (Bytes{1, 255, 255, 2}));
  r.sent.clear();
  link.SendComPort({1, 0, 0, 255, 255});
  EXPECT_EQ(r.sent, (Bytes{255, 250, 44, 1, 0, 0, 255, 255, 255, 255, 255, 240}));
}

TEST(TelnetLink, TheOptionWithdrawnOnceAgreedBreaksTheLink) {
  Recorder r;
  TelnetLink link(r);
  link.Start();
  const Bytes agree = {255, 253, 44, 'a'};
  ASSERT_TRUE(link.Receive(agree.data(), agree.size()));
  const Bytes withdraw = {255, 254, 44, 'b'};
  EXPECT_FALSE(link.Receive(withdraw.data(), withdraw.size()));
  EXPECT_EQ(r.data, (Bytes{'a'}));
}

// DONT for the option before the server agreed is a refusal: told apart,
// and the end of the link. The same bytes as data or inside a
// subnegotiation are none, nor is WONT, which answers no offer of ours.
TEST(TelnetLink, ARefusalBeforeAgreementIsToldApart) {
  struct Case {
    const char* what;
    std::vector<Bytes> chunks;
    bool refused, broken, accepted;
    Bytes data;
  } cases[] = {
      {"ser2net's plain telnet", {{255, 254, 44, 255, 252, 44, 'a'}}, true, true, false, {}},
      {"refusal cut into pieces", {{'a', 255}, {254}, {44, 'b'}}, true, true, false, {'a'}},
      {"refusal, then agreement", {{255, 254, 44, 255, 253, 44}}, true, true, false, {}},
      {"WONT alone", {{255, 252, 44, 255, 253, 44, 'a'}}, false, false, true, {'a'}},
      {"agreement, then withdrawal",
       {{255, 253, 44, 'a', 255, 254, 44, 'b'}},
       false,
       true,
       true,
       {'a'}},
      {"another option refused", {{255, 254, 0, 'a'}}, false, false, false, {'a'}},
      {"escaped IAC before 254 44", {{255, 255, 254, 44}}, false, false, false, {255, 254, 44}},
      {"inside a subnegotiation",
       {{255, 250, 44, 254, 44, 255, 255, 254, 44, 255, 240, 'a'}},
       false,
       false,
       false,
       {'a'}},
  };
  for (const Case& c : cases) {
    Recorder r;
    TelnetLink link(r);
    link.Start();
    for (const Bytes& chunk : c.chunks) link.Receive(chunk.data(), chunk.size());
    EXPECT_EQ(link.Refused(), c.refused) << c.what;
    EXPECT_EQ(link.Broken(), c.broken) << c.what;
    EXPECT_EQ(link.Accepted(), c.accepted) << c.what;
    EXPECT_EQ(r.data, c.data) << c.what;
  }
}

TEST(TelnetLink, BrokenByOversizedSubnegotiationWithNothingAfterItAsData) {
  Recorder r;
  TelnetLink link(r);
  Bytes in = {255, 250, 44};
  in.insert(in.end(), 100000, 'X');
  in.insert(in.end(), {255, 240, 'Y'});
  EXPECT_FALSE(link.Receive(in.data(), in.size()));
  EXPECT_TRUE(link.Broken());
  EXPECT_TRUE(r.data.empty());
  const Bytes more = {'Z'};
  EXPECT_FALSE(link.Receive(more.data(), more.size()));
  EXPECT_TRUE(r.data.empty());
}

// Random streams biased towards Telnet's special bytes, fed whole and cut at
// random points; a fixed seed keeps every run the same.
TEST(TelnetLink, RandomAndTruncatedInput) {
  std::mt19937 rng(20261221);
  const BYTE specials[] = {255, 250, 240, 251, 252, 253, 254, 44, 0, 1, 3, 86, 101, 107, 13};
  std::size_t broken = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes in(rng() % 600);
    for (BYTE& b : in)
      b = (rng() % 3 == 0) ? specials[rng() % sizeof specials] : static_cast<BYTE>(rng());
    if (round % 2) in.insert(in.begin(), {255, 253, 44, 255, 250, 44});
    Recorder r;
    TelnetLink link(r);
    link.Start();
    const std::size_t start_sent = r.sent.size();
    std::size_t fed = 0;
    while (fed < in.size()) {
      std::size_t n = 1 + rng() % (in.size() - fed);
      link.Receive(in.data() + fed, n);
      fed += n;
    }
    broken += link.Broken();
    EXPECT_LE(r.data.size(), in.size());
    EXPECT_LE(r.sent.size() - start_sent, in.size() + 16);  // one reply per request at most
    for (const Bytes& m : r.comport) EXPECT_LE(m.size(), in.size());
    // Whatever state it is in, it still sends without crashing.
    link.SendComPort({12, 3});
    link.SendData(in.data(), std::min<std::size_t>(in.size(), 8));
  }
  EXPECT_GT(broken, 0u);  // the generator does reach the error paths
}

}  // namespace
}  // namespace platform::detail
