// The comm services on real ttys: pty pairs, with the test on the master.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/claim/detail/process_walk.h"
#include "platform/device/detail/termios2.h"
#include "platform/testing/pty_marks.h"
#include "tests/platform/comm_test_util.h"

namespace {

using namespace commtest;
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opened before the port, so the test can still look at the termios.
    probe = open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    before = Termios();
    h = OpenPort(pty.slave());
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  }
  void TearDown() override {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    close(probe);
  }
  platform::detail::Termios2 Termios() {
    platform::detail::Termios2 t{};
    EXPECT_EQ(platform::detail::GetTermios2(probe, &t), 0);
    return t;
  }
  // At least `n` bytes as a plain reader of the slave gets them, marks and all.
  std::string ProbeRead(std::size_t n) {
    std::string raw;
    while (raw.size() < n) {
      pollfd p{probe, POLLIN, 0};
      if (poll(&p, 1, 10000) != 1) {
        ADD_FAILURE() << "no input on the slave after " << raw.size() << " bytes";
        break;
      }
      char c[16];
      const ssize_t k = read(probe, c, sizeof c);
      if (k <= 0) {
        ADD_FAILURE() << "the slave's read failed";
        break;
      }
      raw.append(c, std::size_t(k));
    }
    return raw;
  }
  void MasterWrite(const std::string& s) {
    ASSERT_EQ(write(pty.master(), s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // The outcome once the event is set: bytes, -error, or -1 when never set.
  long Collect(Request& r, DWORD ms = 5000) {
    if (!r.Signalled(ms)) return -1;
    DWORD n = 0;
    if (!GetOverlappedResult(h, &r.ov, &n, FALSE)) return -static_cast<long>(GetLastError());
    return n;
  }
  void SetReadTimeouts(DWORD interval, DWORD mult, DWORD constant) {
    COMMTIMEOUTS t = ReadTimeouts(interval, mult, constant);
    ASSERT_TRUE(SetCommTimeouts(h, &t));
  }

  // Reads `n` bytes through the port, in reads of `chunk` bytes.
  std::string ReadThroughPort(std::size_t n, std::size_t chunk) {
    std::string got;
    std::vector<char> buf(chunk);
    Request r;
    while (got.size() < n) {
      DWORD k = 0;
      if (!ReadFile(h, buf.data(), buf.size(), &k, &r.ov)) {
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        if (!r.Signalled(10000)) CancelIoEx(h, &r.ov);
        if (!GetOverlappedResult(h, &r.ov, &k, TRUE)) break;
      }
      if (k == 0) break;  // the interval ended a read with nothing: bytes are missing
      got.append(buf.data(), k);
    }
    return got;
  }

  PtyPair pty;
  int probe = -1;
  platform::detail::Termios2 before{};
  HANDLE h = INVALID_HANDLE_VALUE;
};

DCB ConsoleDefaults() {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 9600;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fTXContinueOnXoff = 1;
  dcb.fOutX = 1;
  dcb.fInX = 1;
  dcb.XonLim = dcb.XoffLim = 500;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

TEST_F(PtyPort, DefaultBlockReachesTheLine) {
  DCB dcb = ConsoleDefaults();
  ASSERT_TRUE(SetCommState(h, &dcb));
  auto t = Termios();
  EXPECT_EQ(t.c_ospeed, 9600u);
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
  EXPECT_EQ(t.c_cc[VSTART], 0x11);
  EXPECT_EQ(t.c_cc[VSTOP], 0x13);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  DCB back{};
  ASSERT_TRUE(GetCommState(h, &back));
  EXPECT_EQ(back.BaudRate, 9600u);
  EXPECT_EQ(back.fOutX, 1u);
  EXPECT_EQ(back.fInX, 1u);
  EXPECT_EQ(back.XonLim, 500);
  EXPECT_EQ(back.fDtrControl, DTR_CONTROL_ENABLE);
}

// The pty keeps speed, stop bits and CRTSCTS but forces 8 data bits and no
// parity; GetCommState then tells what the line really has.
TEST_F(PtyPort, AnyBaudAndReadBackOfWhatThePtyKept) {
  DCB dcb = ConsoleDefaults();
  dcb.BaudRate = 250000;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fOutxCtsFlow = 1;
  ASSERT_TRUE(SetCommState(h, &dcb));
  auto t = Termios();
  EXPECT_EQ(t.c_ospeed, 250000u);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  DCB back{};
  ASSERT_TRUE(GetCommState(h, &back));
  EXPECT_EQ(back.BaudRate, 250000u);
  EXPECT_EQ(back.StopBits, TWOSTOPBITS);
  EXPECT_EQ(back.fOutxCtsFlow, 1u);
  EXPECT_EQ(back.ByteSize, (t.c_cflag & CSIZE) == CS7 ? 7 : 8);
  EXPECT_EQ(back.Parity, (t.c_cflag & PARENB) ? EVENPARITY : NOPARITY);
}

// stty, a pty's far end and glibc read the rate from the code.
TEST_F(PtyPort, StandardRatesAreSeenByOtherPrograms) {
  struct Case {
    DWORD rate;
    speed_t code;
  } cases[] = {{9600, B9600}, {115200, B115200}, {4000000, B4000000}, {1200, B1200}};
  for (const Case& c : cases) {
    DCB dcb = ConsoleDefaults();
    dcb.BaudRate = c.rate;
    ASSERT_TRUE(SetCommState(h, &dcb));
    for (int fd : {probe, pty.master()}) {
      termios t{};
      ASSERT_EQ(tcgetattr(fd, &t), 0);
      EXPECT_EQ(cfgetospeed(&t), c.code) << c.rate << (fd == probe ? " here" : " far end");
      EXPECT_EQ(cfgetispeed(&t), c.code) << c.rate << (fd == probe ? " here" : " far end");
    }
    DCB back{};
    ASSERT_TRUE(GetCommState(h, &back));
    EXPECT_EQ(back.BaudRate, c.rate);
  }
}

// The next program finds the line as it was, not raw with PARMRK.
TEST_F(PtyPort, CloseRestoresTheSettingsFoundAtOpen) {
  ASSERT_NE(before.c_lflag & ICANON, 0u) << "a fresh pty starts cooked";
  DCB dcb = ConsoleDefaults();
  dcb.BaudRate = 115200;
  dcb.fParity = 1;
  ASSERT_TRUE(SetCommState(h, &dcb));
  ASSERT_EQ(Termios().c_lflag & ICANON, 0u);
  ASSERT_TRUE(CloseHandle(h));
  h = INVALID_HANDLE_VALUE;
  auto after = Termios();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_ospeed, before.c_ospeed);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
}

// A pty has no modem lines: setting them is no error, reading them says they
// are not there, and a break is taken and ignored, as the pty driver does.
TEST_F(PtyPort, NoModemLinesAreReportedNotMadeUp) {
  DCB dcb = ConsoleDefaults();
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  EXPECT_TRUE(SetCommState(h, &dcb));
  DWORD ms = 0xFFFF;
  EXPECT_FALSE(GetCommModemStatus(h, &ms));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(ms, 0xFFFFu);
  DCB back{};
  ASSERT_TRUE(GetCommState(h, &back));
  EXPECT_EQ(back.fDtrControl, DTR_CONTROL_DISABLE);  // nothing to read back: as asked
  EXPECT_EQ(back.fRtsControl, RTS_CONTROL_DISABLE);
  EXPECT_TRUE(SetupComm(h, 4096, 4096));
  EXPECT_EQ(GetFileType(h), FILE_TYPE_CHAR);

  EXPECT_TRUE(SetCommBreak(h));
  EXPECT_TRUE(ClearCommBreak(h));
  SetReadTimeouts(200, 0, 0);
  MasterWrite("after");
  EXPECT_EQ(ReadThroughPort(5, 64), "after");
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "ok", 2, &n, nullptr));
  std::string out;
  while (out.size() < 2) {
    pollfd p{pty.master(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char c[8];
    ssize_t k = read(pty.master(), c, sizeof c);
    ASSERT_GT(k, 0);
    out.append(c, k);
  }
  EXPECT_EQ(out, "ok");
}

TEST_F(PtyPort, ExclusiveInThisAndAnotherProcessAndReopenable) {
  EXPECT_EQ(OpenPort(pty.slave()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  pid_t child = fork();
  if (child == 0) {
    // The fork of a threaded process starts no threads of its own (TSan
    // refuses them): the holder scan walks on this one.
    platform::detail::SetWalkThreadsForTest(1);
    HANDLE other = OpenPort(pty.slave());
    _exit(other == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  CloseHandle(h);
  h = OpenPort(pty.slave());
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
}

TEST(CommOpen, FileTypesAndFailures) {
  char dir[] = "/tmp/quillary-open-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string file = std::string(dir) + "/disk", fifo = std::string(dir) + "/fifo";
  FILE* f = fopen(file.c_str(), "w");
  fclose(f);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string name;
    DWORD type;
  } cases[] = {{file, FILE_TYPE_DISK}, {fifo, FILE_TYPE_PIPE}};
  for (const Case& c : cases) {
    HANDLE h = OpenPort(c.name);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(GetFileType(h), c.type) << c.name;
    CloseHandle(h);
    DCB dcb{};
    EXPECT_FALSE(GetCommState(h, &dcb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  // Character devices that are no line are no ports.
  for (std::string missing :
       {std::string(dir) + "/none", std::string("NOPORT"), std::string("/dev/null"),
        std::string("/dev/zero"), std::string("/dev/ptmx")}) {
    EXPECT_EQ(OpenPort(missing), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << missing;
  }
  unlink(file.c_str());
  unlink(fifo.c_str());
  rmdir(dir);
}

TEST_F(PtyPort, ReadTimeoutsTheWindowsWay) {
  Request r;
  char buf[64];
  DWORD n = 0;

  // Interval only: nothing ends the read until a byte came and the line rested.
  SetReadTimeouts(50, 0, 0);
  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_FALSE(r.Signalled(300));
  MasterWrite("abc");
  EXPECT_EQ(Collect(r), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");

  // A total bound ends an empty read with nothing.
  SetReadTimeouts(0, 0, 150);
  auto start = Clock::now();
  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  EXPECT_EQ(Collect(r), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));

  // MAXDWORD interval: at once, with what is there.
  SetReadTimeouts(MAXDWORD, 0, 0);
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  EXPECT_EQ(n, 0u);
  MasterWrite("xy");
  for (int i = 0; i < 500 && n == 0; ++i) {
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(std::string(buf, n), "xy");
}

TEST_F(PtyPort, BurstComesInOrderInBufferSizedReads) {
  SetReadTimeouts(100, 0, 0);
  std::string sent;
  for (int i = 0; i < 5000; ++i) sent.push_back(static_cast<char>('A' + i % 26));
  std::thread writer([&] { MasterWrite(sent); });
  std::string got;
  Request r;
  while (got.size() < sent.size()) {
    char buf[2048];
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, &r.ov)) {
      ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
      ASSERT_TRUE(GetOverlappedResult(h, &r.ov, &n, TRUE));
    }
    ASSERT_GT(n, 0u);
    got.append(buf, n);
  }
  writer.join();
  EXPECT_EQ(got, sent);
}

// `n` printable bytes (the port may take control characters for flow
// control) with no period that a read or piece size divides.
std::string Stream(std::size_t n) {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(' ' + (i % 89 * 7 + i / 89) % 95);
  return s;
}

// Under an interval plan a read ends when its buffer is full or the line has
// rested for the interval, however the bytes come: a trickle that lasts
// longer than the interval is never cut short while the engine lets its
// bytes gather in the driver, and a fast line or a flood fills every buffer.
// The writer's pauses are the line's pace, not waits; a loaded machine may
// stretch one into a real rest, after which a short read is the rule.
TEST_F(PtyPort, IntervalReadsEndOnlyOnAFullBufferOrARestingLine) {
  using Clock = std::chrono::steady_clock;
  constexpr DWORD kInterval = 200;
  constexpr std::size_t kBuffer = 2048;
  const struct {
    const char* what;
    std::size_t piece;
    int pause_ms;
    std::size_t total;
  } lines[] = {
      {"a trickle, in one read", 8, 2, 1600},
      {"a fast line", 256, 1, 16 * kBuffer + 300},
      {"a flood", 64 * 1024, 0, 16 * kBuffer + 300},
  };
  SetReadTimeouts(kInterval, 0, 0);
  for (const auto& line : lines) {
    const std::string sent = Stream(line.total);
    std::atomic<bool> wrote_all{false};
    // The longest time between the starts of two writes so far, in ms.
    std::atomic<long> longest_gap_ms{0};
    std::jthread writer([&] {
      Clock::time_point last = Clock::now();
      for (std::size_t at = 0; at < sent.size(); at += line.piece) {
        const Clock::time_point now = Clock::now();
        const long gap =
            long(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
        if (at > 0 && gap > longest_gap_ms) longest_gap_ms = gap;
        last = now;
        const std::size_t n = std::min(line.piece, sent.size() - at);
        if (!pty.WriteAll(sent.data() + at, n)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(line.pause_ms));
      }
      wrote_all = true;
    });
    std::string got;
    std::vector<DWORD> reads;
    Request r;
    while (got.size() < sent.size()) {
      std::vector<char> buf(kBuffer);
      DWORD n = 0;
      if (!ReadFile(h, buf.data(), kBuffer, &n, &r.ov)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING) << line.what;
        const long k = Collect(r, 20000);
        ASSERT_GT(k, 0) << line.what << ": the read failed or hung";
        n = static_cast<DWORD>(k);
      }
      got.append(buf.data(), n);
      reads.push_back(n);
      // A read ends short only once the line rested: everything written, or
      // a pause of the writer long enough to count as a rest.
      if (n < kBuffer) {
        EXPECT_TRUE(wrote_all || longest_gap_ms >= long(kInterval / 2))
            << line.what << ": cut short at " << got.size() << " while the writer wrote on";
      }
    }
    writer.join();
    EXPECT_EQ(got, sent) << line.what;
    if (longest_gap_ms >= long(kInterval / 2)) continue;  // the line rested: reads may end short
    for (std::size_t i = 0; i + 1 < reads.size(); ++i)
      EXPECT_EQ(reads[i], kBuffer) << line.what << ": read " << i << " of " << reads.size();
  }
}

// The line goes away while a trickle's bytes gather in the driver: the read
// ends with the device gone, not with the trickle once its interval passed.
// The interval is long beside any stall of the trickle's pace.
TEST_F(PtyPort, HangUpDuringATrickleFailsThePendingRead) {
  SetReadTimeouts(5000, 0, 0);
  Request r;
  char buf[4096];
  DWORD n = 0;
  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  for (int i = 0; i < 20; ++i) {
    MasterWrite("12345678");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  close(probe);
  probe = -1;
  pty.CloseMaster();
  EXPECT_EQ(Collect(r, 20000), -static_cast<long>(ERROR_DEVICE_NOT_CONNECTED));
}

// A read that follows a full one on a trickling line starts out leaving the
// line's bytes in the driver, and the engine is not woken for it: it must
// still end on the interval with what was left over, and the read after the
// line stopped at the end of a full read must still take the reply that
// comes later.
TEST_F(PtyPort, AReadAfterAFullOneOnATrickleTakesWhatComesNext) {
  constexpr DWORD kBuffer = 2048;
  const struct {
    const char* what;
    std::size_t total;
  } lines[] = {
      {"bytes left over after the full reads", 2 * kBuffer + 300},
      {"the line stops at the end of a full read", 2 * kBuffer},
  };
  SetReadTimeouts(100, 0, 0);
  std::vector<char> buf(kBuffer);
  for (const auto& line : lines) {
    const std::string sent = Stream(line.total);
    // The pause paces the line into a trickle, the traffic under test; nothing waits on it.
    std::jthread writer([&] {
      for (std::size_t at = 0; at < sent.size(); at += 64) {
        if (!pty.WriteAll(sent.data() + at, std::min<std::size_t>(64, sent.size() - at))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    std::string got;
    Request r;
    while (got.size() < sent.size()) {
      DWORD n = 0;
      if (!ReadFile(h, buf.data(), kBuffer, &n, &r.ov)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING) << line.what;
        const long k = Collect(r, 20000);
        ASSERT_GT(k, 0) << line.what << ": the read failed or hung at " << got.size();
        n = static_cast<DWORD>(k);
      }
      got.append(buf.data(), n);
    }
    writer.join();
    EXPECT_EQ(got, sent) << line.what;
    DWORD n = 0;
    ASSERT_FALSE(ReadFile(h, buf.data(), kBuffer, &n, &r.ov)) << line.what;
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING) << line.what;
    EXPECT_FALSE(r.Signalled(150)) << line.what << ": an interval read ended with nothing";
    MasterWrite("reply");
    EXPECT_EQ(Collect(r, 20000), 5) << line.what << ": the reply was not taken";
    EXPECT_EQ(std::string(buf.data(), 5), "reply") << line.what;
  }
}

// Small reads take a larger piece from the driver; what is left over must
// still come next, and a receive purge must drop it with the driver's queue.
TEST_F(PtyPort, SmallReadsKeepTheStreamAndPurgeDropsWhatWasFetched) {
  SetReadTimeouts(MAXDWORD, 0, 0);
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  MasterWrite(sent);
  Request r;
  std::string got;
  char buf[7];
  DWORD n = 0;
  for (int i = 0; i < 500 && got.size() < 70; ++i) {
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
    got.append(buf, n);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(got, sent.substr(0, got.size()));
  ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR));
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  EXPECT_EQ(n, 0u);
  MasterWrite("after");
  got.clear();
  for (int i = 0; i < 500 && got.size() < 5; ++i) {
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
    got.append(buf, n);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(got, "after");
}

// A pty has no line to err: parity checking stays on, but the driver does
// not mark (which would send every byte down its slow path and double FF).
TEST_F(PtyPort, ParityCheckingOnAPtyPassesTheBytesUnmarked) {
  DCB dcb = ConsoleDefaults();
  dcb.fOutX = dcb.fInX = 0;
  dcb.fParity = 1;
  ASSERT_TRUE(SetCommState(h, &dcb));
  EXPECT_EQ(Termios().c_iflag & (INPCK | IGNPAR | PARMRK), tcflag_t(INPCK | IGNPAR));
  DCB back{};
  ASSERT_TRUE(GetCommState(h, &back));
  EXPECT_EQ(back.fParity, 1u);
  const std::string sample("\x41\xFF\x00\xFF\xFF\x42", 6);
  MasterWrite(sample);
  EXPECT_EQ(ProbeRead(sample.size()), sample);
  SetReadTimeouts(200, 0, 0);
  MasterWrite(sample);
  EXPECT_EQ(ReadThroughPort(sample.size(), 64), sample);
}

// With parity checking a real line's driver marks its input (PARMRK); the
// caller must get the bytes as sent, whatever the read sizes and wherever
// marks fall. The pty is made to mark as such a line does.
TEST_F(PtyPort, ParityCheckingKeepsEveryByteValue) {
  platform::testing::PtyMarks marks;
  DCB dcb = ConsoleDefaults();
  dcb.fOutX = dcb.fInX = 0;
  dcb.fParity = 1;
  ASSERT_TRUE(SetCommState(h, &dcb));
  ASSERT_NE(Termios().c_iflag & PARMRK, 0u);
  // The fixture really sees marks: the pty doubles FF for a plain reader.
  const std::string sample("\x41\xFF\x00\xFF\xFF\x42", 6);
  MasterWrite(sample);
  EXPECT_EQ(ProbeRead(9), std::string("\x41\xFF\xFF\x00\xFF\xFF\xFF\xFF\x42", 9));

  SetReadTimeouts(200, 0, 0);
  MasterWrite(sample);
  EXPECT_EQ(ReadThroughPort(sample.size(), 64), sample);

  // Runs of FF and every byte value, read in sizes that cut marks anywhere.
  std::string stream;
  for (int i = 0; i < 60000; ++i)
    stream.push_back(static_cast<char>(i % 7 < 3 ? 0xFF : (i * 37) & 0xFF));
  for (std::size_t chunk :
       {std::size_t{1}, std::size_t{7}, std::size_t{4099}, std::size_t{70000}}) {
    SCOPED_TRACE(chunk);
    std::atomic<bool> written{false};
    std::thread writer([&] {
      MasterWrite(stream);
      written = true;
    });
    std::string got = ReadThroughPort(stream.size(), chunk);
    // Bytes left over after a fault must not keep the writer blocked.
    while (!written) {
      tcflush(probe, TCIFLUSH);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    EXPECT_EQ(got.size(), stream.size());
    ASSERT_TRUE(got == stream);
  }
}

TEST_F(PtyPort, WriteWhileAReadAndAWaitArePending) {
  SetReadTimeouts(100, 0, 0);
  ASSERT_TRUE(SetCommMask(h, EV_RLSD | EV_ERR | EV_RING));
  Request rd, wt, wr;
  char buf[16];
  DWORD n = 0, mask = 0;
  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, &n, &rd.ov));
  ASSERT_FALSE(WaitCommEvent(h, &mask, &wt.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  std::string data(3000, 'w');
  if (!WriteFile(h, data.data(), data.size(), &n, &wr.ov)) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  }
  std::string out;
  while (out.size() < data.size()) {
    char chunk[4096];
    ssize_t k = read(pty.master(), chunk, sizeof chunk);
    ASSERT_GT(k, 0);
    out.append(chunk, k);
  }
  ASSERT_TRUE(GetOverlappedResult(h, &wr.ov, &n, TRUE));
  EXPECT_EQ(n, data.size());
  EXPECT_EQ(out, data);
  MasterWrite("r");
  EXPECT_EQ(Collect(rd), 1);
  // A pty raises no port events; the wait stays pending until the mask changes.
  EXPECT_FALSE(GetOverlappedResult(h, &wt.ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  ASSERT_TRUE(SetCommMask(h, EV_RLSD));
  EXPECT_EQ(Collect(wt), 0);
  EXPECT_EQ(mask, 0u);
}

// A write into a full line waits for room without spinning, takes all of it
// once the far end reads, and still ends at its total time-out.
TEST_F(PtyPort, WriteIntoAFullLineWaitsForRoomAndKeepsItsTimeOut) {
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 >> 3);
  DCB dcb = ConsoleDefaults();
  dcb.fOutX = dcb.fInX = 0;
  ASSERT_TRUE(SetCommState(h, &dcb));
  Request w;
  DWORD n = 0;
  ASSERT_FALSE(WriteFile(h, data.data(), data.size(), &n, &w.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  double cpu = CpuSeconds();
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LT(CpuSeconds() - cpu, 0.5 * wall);
  EXPECT_FALSE(w.Signalled(0));
  std::string out;
  while (out.size() < data.size()) {
    char chunk[1000];
    ssize_t k = read(pty.master(), chunk, sizeof chunk);
    ASSERT_GT(k, 0);
    out.append(chunk, k);
  }
  EXPECT_EQ(Collect(w), static_cast<long>(data.size()));
  EXPECT_TRUE(out == data);

  COMMTIMEOUTS t{0, 0, 0, 0, 300};
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  start = Clock::now();
  ASSERT_FALSE(WriteFile(h, data.data(), data.size(), &n, &w.ov));
  long wrote = Collect(w);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_GT(wrote, 0);
  EXPECT_LT(wrote, static_cast<long>(data.size()));
}

TEST_F(PtyPort, PurgeCancelAndCloseEndPendingReads) {
  SetReadTimeouts(100, 0, 0);
  Request r;
  char buf[16];
  DWORD n = 0;
  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  ASSERT_TRUE(PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR));
  EXPECT_EQ(Collect(r), -static_cast<long>(ERROR_OPERATION_ABORTED));

  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  ASSERT_TRUE(CancelIoEx(h, &r.ov));
  EXPECT_EQ(Collect(r), -static_cast<long>(ERROR_OPERATION_ABORTED));
  EXPECT_FALSE(CancelIoEx(h, &r.ov));

  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  std::thread waiter([&] {
    DWORD k = 0;
    EXPECT_FALSE(GetOverlappedResult(h, &r.ov, &k, TRUE));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(CloseHandle(h));
  waiter.join();
  EXPECT_TRUE(r.Signalled(5000));
  EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  h = INVALID_HANDLE_VALUE;
}

TEST_F(PtyPort, VanishedPeerFailsIoWithoutSpinning) {
  SetReadTimeouts(100, 0, 0);
  ASSERT_TRUE(SetCommMask(h, EV_RLSD | EV_ERR | EV_RING));
  Request r, w;
  char buf[16];
  DWORD n = 0, mask = 0;
  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  ASSERT_FALSE(WaitCommEvent(h, &mask, &w.ov));
  close(probe);
  probe = -1;
  pty.CloseMaster();
  EXPECT_EQ(Collect(r), -static_cast<long>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(Collect(w), -static_cast<long>(ERROR_DEVICE_NOT_CONNECTED));

  double cpu = CpuSeconds();
  auto start = Clock::now();
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LT(CpuSeconds() - cpu, 0.5 * wall);
}

TEST_F(PtyPort, IdlePendingIoCostsNoCpu) {
  SetReadTimeouts(100, 0, 0);
  ASSERT_TRUE(SetCommMask(h, EV_RLSD | EV_ERR | EV_RING));
  Request r, w;
  char buf[16];
  DWORD n = 0, mask = 0;
  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, &n, &r.ov));
  ASSERT_FALSE(WaitCommEvent(h, &mask, &w.ov));
  double cpu = CpuSeconds();
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LT(CpuSeconds() - cpu, 0.5 * wall);
  EXPECT_FALSE(r.Signalled(0));
  EXPECT_FALSE(w.Signalled(0));
}

}  // namespace
