#include "app/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_signal{0};
// The self-pipe, made once and kept for the process's life: a handler
// running in another thread as it closed could write to a reused number.
std::atomic<int> g_pipe_write{-1};
int g_pipe_read = -1;

void OnSignal(int signal_number) {
  const int saved = errno;
  // The next one of any of them ends the program at once, should the
  // clean-up hang.
  for (int s : kSignals) ::signal(s, SIG_DFL);
  int none = 0;
  g_signal.compare_exchange_strong(none, signal_number);
  const char byte = static_cast<char>(signal_number);
  [[maybe_unused]] const ssize_t n = write(g_pipe_write.load(), &byte, 1);
  errno = saved;
}

bool MakePipe() {
  if (g_pipe_read >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_pipe_read = fds[0];
  g_pipe_write.store(fds[1]);
  return true;
}

}  // namespace

QuitSignals::QuitSignals() {
  // Without a pipe the signals keep their default action: the program ends
  // at once, as before.
  if (!MakePipe()) return;
  notifier_ = new QSocketNotifier(g_pipe_read, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Quit(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) sigaction(s, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  // Nothing reads the pipe any more.
  if (notifier_)
    for (int s : kSignals) ::signal(s, SIG_DFL);
}

bool QuitSignals::Requested() {
  return g_signal.load() != 0;
}

int QuitSignals::ExitStatus(int normal) {
  const int signal_number = g_signal.load();
  return signal_number ? 128 + signal_number : normal;
}

void QuitSignals::Quit() {
  char drained[16];
  while (read(g_pipe_read, drained, sizeof drained) > 0) {
  }
  if (!Requested()) return;
  notifier_->setEnabled(false);
  // The window's close runs its close handler, which stops the port; an
  // open box closes too, so that its loop returns.
  QApplication::closeAllWindows();
  // Every loop running, a box's included; one started later returns at once.
  // The status is main's to give: closing the last window may post a quit
  // of its own.
  QCoreApplication::exit();
}
