// QUILLARY_TRACE=1 writes one line per device service call to stderr, with
// the system's text on failure; unset, nothing at all. The calls run in a
// child (this binary again), so the variable is read as a user sets it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/platform/comm_test_util.h"

extern char** environ;

namespace {

using namespace commtest;
namespace fs = std::filesystem;

constexpr int kThreads = 4, kMasksEach = 200;

// The calls whose lines TraceLines checks; run only as the child.
TEST(TraceChild, DISABLED_Calls) {
  const char* port = std::getenv("QUILLARY_TEST_PORT");
  const char* missing = std::getenv("QUILLARY_TEST_MISSING");
  ASSERT_TRUE(port && missing);
  HANDLE h = OpenPort(port);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenPort(port), INVALID_HANDLE_VALUE);  // ours already: busy
  EXPECT_EQ(OpenPort(missing), INVALID_HANDLE_VALUE);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = ONESTOPBIT;
  ASSERT_TRUE(SetCommState(h, &dcb));
  // Events and waits are no device calls, and stay out of the trace.
  Request read;
  char buffer[16];
  DWORD n = 0;
  EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &n, &read.ov));
  EXPECT_FALSE(read.Signalled(0));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([h] {
      for (int i = 0; i < kMasksEach; ++i) SetCommMask(h, EV_RXCHAR);
    });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(CancelIoEx(h, &read.ov));
  EXPECT_FALSE(GetOverlappedResult(h, &read.ov, &n, TRUE));
  EXPECT_TRUE(CloseHandle(h));
}

struct ChildRun {
  int status = -1;
  std::string err, out;
};

// This binary's child test, with `trace` as QUILLARY_TRACE (unset when null).
ChildRun RunChild(const char* trace, const std::string& port, const std::string& missing) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("QUILLARY_TRACE=", 0) != 0) env.push_back(*e);
  if (trace) env.push_back(std::string("QUILLARY_TRACE=") + trace);
  env.push_back("QUILLARY_TEST_PORT=" + port);
  env.push_back("QUILLARY_TEST_MISSING=" + missing);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=TraceChild.DISABLED_Calls";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};

  ChildRun run;
  int err[2], out[2];
  if (pipe2(err, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  close(out[1]);
  // The child's output is small; stdout, then stderr, read to their ends.
  for (auto [fd, text] : {std::pair{out[0], &run.out}, std::pair{err[0], &run.err}}) {
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text->append(chunk, n);
    close(fd);
  }
  if (spawned == 0) waitpid(pid, &run.status, 0);
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The handle's value as H, and no holder: whether our own lock names us
// depends on a writable lock folder.
std::string Normalized(std::string call, const std::string& handle) {
  for (std::size_t at; (at = call.find(handle)) != std::string::npos;)
    call.replace(at, handle.size(), "H");
  const std::string held = ", held by pid ";
  if (std::size_t at = call.find(held);
      at != std::string::npos &&
      call.find_first_not_of("0123456789", at + held.size()) == std::string::npos)
    call.erase(at);
  return call;
}

class TraceLines : public ::testing::Test {
 protected:
  PtyPair pty;
  std::string missing = "/tmp/quillary-trace-none-" + std::to_string(getpid());
};

TEST_F(TraceLines, OneLinePerDeviceCallWithTheSystemText) {
  ChildRun run = RunChild("1", pty.slave(), missing);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<std::string> lines = Lines(run.err);
  const std::string opened = "quillary: CreateFileW(\"" + pty.slave() + "\") = ";
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines[0].rfind(opened, 0), 0u) << run.err;
  const std::string handle = lines[0].substr(opened.size());
  // A fresh pty is 38400 baud, 8N1.
  const std::string want[] = {
      "CreateFileW(\"" + pty.slave() + "\") = H",
      "CreateFileW(\"" + pty.slave() +
          "\") failed: error 5 (access denied), errno 16: Device or resource busy",
      "CreateFileW(\"" + missing +
          "\") failed: error 2 (file not found), errno 2: No such file or directory",
      "GetCommState(H) = 38400 8N1",
      "SetCommState(H, 9600 8E1) ok",
      "ReadFile(H, 16 bytes) pending",
      "GetOverlappedResult(H, wait) failed: error 995 (operation aborted)",
      "CloseHandle(H) ok",
  };
  std::size_t at = 0, masks = 0;
  for (const std::string& line : lines) {
    ASSERT_EQ(line.rfind("quillary: ", 0), 0u) << "not a trace line: " << line;
    std::string call = Normalized(line.substr(10), handle);
    if (call == "SetCommMask(H, 0x1) ok") {
      ++masks;
      continue;
    }
    ASSERT_LT(at, std::size(want)) << "unexpected: " << line;
    EXPECT_EQ(call, want[at]) << line;
    ++at;
  }
  EXPECT_EQ(at, std::size(want)) << run.err;
  EXPECT_EQ(masks, std::size_t{kThreads * kMasksEach}) << "lines of threads mixed";
}

TEST_F(TraceLines, SilentUnlessAskedFor) {
  for (const char* value : {static_cast<const char*>(nullptr), "", "0"}) {
    SCOPED_TRACE(value ? value : "unset");
    ChildRun run = RunChild(value, pty.slave(), missing);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
