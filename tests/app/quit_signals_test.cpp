// SIGTERM, SIGINT and SIGHUP end the console as its close button does. In
// this process: the event loop, a box's loop inside it, and the action a
// second signal gets. The real binary: a signal during the start-up scan
// opens no further port. (With a port open, tests/app/quit_signal_test.sh.)
#include "app/quit_signals.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <string>

#include "tests/support/program.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using test_support::Program;
using test_support::WaitUntil;

class CountedWindow : public QWidget {
 public:
  int closes = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    ++closes;
    event->accept();
  }
};

// The signal comes while a box is up, as when it comes during the window's
// start-up box or a handler's message: the box closes, the window gets its
// close (where the console stops its port) and every loop ends.
TEST(QuitSignals, ASignalInABoxClosesTheWindowAndEndsEveryLoop) {
  const QuitSignals quit;
  CountedWindow window;
  window.show();
  QMessageBox box(QMessageBox::Information, QStringLiteral("Quillary"), QStringLiteral("box"),
                  QMessageBox::Ok, &window);
  bool box_returned = false;
  QTimer::singleShot(0, &window, [&] {
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(QuitSignals::Requested()) << "the handler itself only takes note";
    EXPECT_EQ(window.closes, 0) << "the window was closed from the handler";
    box.exec();
    box_returned = true;
  });
  // Only a hang trips this.
  QTimer::singleShot(test_support::kStateDeadline.count(), &window,
                     [] { QCoreApplication::exit(-1); });
  const int status = QApplication::exec();
  EXPECT_NE(status, -1) << "the loops did not end";
  EXPECT_EQ(QuitSignals::ExitStatus(status), 128 + SIGTERM);
  EXPECT_TRUE(box_returned);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(window.closes, 1);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction now {};
    ASSERT_EQ(sigaction(s, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "a second signal " << s << " is not the default";
  }
}

// Tells whether anything opened the pty's slave since the watch began.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        watch_(inotify_add_watch(fd_, path.c_str(), IN_OPEN)) {}
  ~OpenWatch() { close(fd_); }
  bool Watching() const { return fd_ >= 0 && watch_ >= 0; }
  bool Opened() const {
    alignas(inotify_event) char events[4096];
    bool opened = false;
    while (read(fd_, events, sizeof events) > 0) opened = true;
    return opened;
  }

 private:
  int fd_;
  int watch_;
};

// A server that takes the connection and never answers, so that the
// console's open of it waits out its time-out.
class SilentServer {
 public:
  SilentServer() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() {
    if (client_ >= 0) close(client_);
    close(fd_);
  }
  int port() const { return port_; }
  bool Accepted(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return false;
    client_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
  }

 private:
  int fd_;
  int client_ = -1;
  int port_ = 0;
};

bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

TEST(QuitSignalsBinary, DuringTheStartUpScanNoFurtherPortIsOpened) {
  test_support::TempDir ports("quillary-quit");
  test_support::PtyPair pty;
  OpenWatch watch(pty.slave());
  ASSERT_TRUE(watch.Watching());
  SilentServer server;
  ASSERT_NE(server.port(), 0);
  std::filesystem::create_symlink("rfc2217://127.0.0.1:" + std::to_string(server.port()),
                                  ports.path() + "/COM1");
  std::filesystem::create_symlink(pty.slave(), ports.path() + "/COM2");

  Program::Setup setup;
  setup.env = {"QUILLARY_PORTS=" + ports.path(), "QT_QPA_PLATFORM=offscreen"};
  Program console({QUILLARY_BINARY}, setup);
  ASSERT_TRUE(console.started()) << console.failure();
  // The scan connects to COM1 and waits for an answer that never comes.
  ASSERT_TRUE(server.Accepted(int(test_support::kStateDeadline.count())));
  ASSERT_EQ(kill(console.pid(), SIGTERM), 0);
  ASSERT_TRUE(WaitUntil([&] { return Ended(console.pid()); })) << "the console did not end";
  const int status = console.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_FALSE(watch.Opened()) << "COM2 was opened after the signal";
}

}  // namespace
