// Opening and closing: every failure with what it leaves behind, exclusive
// use, names, and the modem status of a closed port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tests/serial/serial_test_util.h"

using platform::testing::CallsOnThisThread;
using platform::testing::ClearFaults;
using platform::testing::InjectFault;
using platform::testing::MemoryDevice;
using platform::testing::Service;
using namespace serial;
using namespace serial_test;

namespace {

std::string StartError(TComm& comm) {
  try {
    comm.StartComm();
  } catch (const ECommsError& e) {
    return e.what();
  }
  return "";
}

struct OpenFailure {
  const char* name;
  Service service;
  unsigned skip;
  const char* message;
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailure> {
 protected:
  // Some runtimes (ThreadSanitizer) start a helper thread of their own on the
  // first thread a program creates; let that happen before the baseline count.
  static void SetUpTestSuite() {
    std::thread([] {}).join();
  }
  void TearDown() override {
    ClearFaults();
    comm.StopComm();
  }
  PtyPair pty;
  TComm comm{nullptr};
};

TEST_P(OpenFailureTest, RaisesItsMessageAndReleasesEverything) {
  comm.SetCommName(Wide(pty.slave()));
  const int fds = FdCount();
  const int threads = ThreadCount();
  InjectFault(GetParam().service, platform::ERROR_GEN_FAILURE, GetParam().skip);
  const unsigned waits = CallsOnThisThread(Service::WaitForSingleObject);
  EXPECT_EQ(StartError(comm), GetParam().message);
  // A never-started read thread is released without the 10 s stop wait.
  EXPECT_EQ(CallsOnThisThread(Service::WaitForSingleObject), waits);
  ClearFaults();
  EXPECT_EQ(comm.Handle(), 0u);
  EXPECT_TRUE(comm.SendDataEmpty());
  EXPECT_EQ(FdCount(), fds);
  // At most: a thread that had just been joined may still have been listed
  // when the baseline was read, on a loaded machine.
  EXPECT_TRUE(PumpUntil([&] { return ThreadCount() <= threads; }))
      << ThreadCount() << " threads, " << threads << " before";
  // Closing a component whose opening failed does nothing, and it opens.
  comm.StopComm();
  EXPECT_EQ(comm.Handle(), 0u);
  EXPECT_EQ(StartError(comm), "");
  EXPECT_NE(comm.Handle(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryMessage, OpenFailureTest,
    ::testing::Values(
        OpenFailure{"CreateFile", Service::CreateFile, 0, "Error opening serial port"},
        OpenFailure{"GetFileType", Service::GetFileType, 0, "File handle is not a comm handle "},
        OpenFailure{"SetupComm", Service::SetupComm, 0, "Cannot setup comm buffer"},
        OpenFailure{"CloseEvent", Service::CreateEvent, 0, "Unable to create event"},
        OpenFailure{"ReadThread", Service::CreateThread, 0, "Unable to create read thread"},
        OpenFailure{"WriteThread", Service::CreateThread, 1, "Unable to create write thread"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenTest, SecondStartCommRaisesAndThePortKeepsWorking) {
  PtyPair pty;
  TComm comm(nullptr);
  Recorder rec;
  rec.Attach(comm);
  comm.SetCommName(Wide(pty.slave()));
  comm.SetReadIntervalTimeout(5);
  comm.StartComm();
  const auto handle = comm.Handle();
  EXPECT_EQ(StartError(comm), "This serial port already opened");
  EXPECT_EQ(comm.Handle(), handle);
  ASSERT_TRUE(pty.WriteAll("ping", 4));
  EXPECT_TRUE(PumpUntil([&] { return rec.Bytes().size() >= 4; }));
  EXPECT_EQ(rec.Bytes(), (std::vector<std::uint8_t>{'p', 'i', 'n', 'g'}));
  comm.StopComm();
}

TEST(OpenTest, OpenIsExclusiveAgainstASecondComponent) {
  PtyPair pty;
  TComm first(nullptr);
  TComm second(nullptr);
  first.SetCommName(Wide(pty.slave()));
  second.SetCommName(Wide(pty.slave()));
  first.StartComm();
  EXPECT_EQ(StartError(second), "Error opening serial port");
  EXPECT_EQ(second.Handle(), 0u);
  first.StopComm();
  EXPECT_EQ(StartError(second), "");
  second.StopComm();
}

// Runs `flock` on the path in its own process group; returns its pid.
pid_t SpawnFlock(const std::vector<std::string>& args, int* out_fd) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("flock", argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  *out_fd = pipefd[0];
  return pid;
}

TEST(OpenTest, OpenIsExclusiveAgainstAnotherProcess) {
  PtyPair pty;
  TComm comm(nullptr);
  comm.SetCommName(Wide(pty.slave()));
  comm.StartComm();
  // Another program honouring the lock cannot take the open port.
  int out = -1;
  pid_t pid = SpawnFlock({"flock", "-n", pty.slave(), "true"}, &out);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(out);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  comm.StopComm();

  // And while another program holds the port, it does not open here.
  pid = SpawnFlock({"flock", "-n", "-o", pty.slave(), "-c", "echo locked; exec sleep 30"}, &out);
  char buf[8] = {};
  ASSERT_GT(read(out, buf, sizeof buf), 0);
  EXPECT_EQ(StartError(comm), "Error opening serial port");
  kill(-pid, SIGKILL);
  waitpid(pid, &status, 0);
  close(out);
  EXPECT_EQ(StartError(comm), "");
  comm.StopComm();
}

TEST(OpenTest, ComLinkToARegularFileIsNotACommHandle) {
  PortsDir ports;
  const std::string file = ports.path() + "/plain.txt";
  std::ofstream(file) << "not a tty";
  ports.Link("COM7", file);
  TComm comm(nullptr);
  comm.SetCommName(u"COM7");
  const int fds = FdCount();
  EXPECT_EQ(StartError(comm), "File handle is not a comm handle ");
  EXPECT_EQ(comm.Handle(), 0u);
  EXPECT_EQ(FdCount(), fds);
}

// COM10 must not be taken for COM1 followed by something.
TEST(OpenTest, Com10PassesUnchangedThroughTheMapping) {
  PortsDir ports;
  PtyPair pty;
  const std::string file = ports.path() + "/plain.txt";
  std::ofstream(file) << "decoy";
  ports.Link("COM1", file);
  ports.Link("COM10", pty.slave());
  TComm comm(nullptr);
  comm.SetCommName(u"COM10");
  EXPECT_EQ(StartError(comm), "");
  comm.StopComm();
}

TEST(OpenTest, NamePassesUnchangedToTheDevice) {
  auto dev = MemoryDevice::Create("COM10");
  TComm comm(nullptr);
  comm.SetCommName(u"COM10");
  comm.StartComm();
  EXPECT_TRUE(dev->IsOpen());
  comm.StopComm();
  EXPECT_FALSE(dev->IsOpen());
}

TEST(OpenTest, ModemStateIsZeroWhenClosedAndTheDeviceWordWhenOpen) {
  auto dev = MemoryDevice::Create("/mem/modem");
  dev->SetModemStatus(platform::MS_CTS_ON | platform::MS_RLSD_ON);
  TComm comm(nullptr);
  comm.SetCommName(u"/mem/modem");
  EXPECT_EQ(comm.GetModemState(), 0u);
  comm.StartComm();
  EXPECT_EQ(comm.GetModemState(), platform::MS_CTS_ON | platform::MS_RLSD_ON);
  comm.StopComm();
  EXPECT_EQ(comm.GetModemState(), 0u);
}

}  // namespace
