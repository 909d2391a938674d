/*
 * Puts a message handler of its own in place while QApplication is made, so that Qt's messages can
 * be judged before they are shown. HoldBack stores them until a fatal one comes, which either ends
 * the process with one line or goes to the previous handler after the stored ones. If none comes,
 * StartQt restores that handler and replays the store. The state is static because Qt's handler is
 * a plain function that takes no object.
 */
#include "app/qt_start.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Owns copies of the texts, since the context's pointers need not outlive the handler's call.
struct HeldMessage {
  QtMsgType type;
  std::string file;
  int line;
  std::string function;
  std::string category;
  QString text;
};

struct Holding {
  std::mutex mutex;
  QtMessageHandler previous = nullptr;
  bool platform_chosen = false;
  std::vector<HeldMessage> held;
};

Holding& Held() {
  static Holding holding;
  return holding;
}

// A variable set to nothing counts as not set.
const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// With no platform chosen, Qt tries X11: a fatal message then means no
// display when none was named, or when X11 said it could not reach the one named.
bool NoDisplay(const Holding& holding) {
  if (holding.platform_chosen) return false;
  if (!Env("DISPLAY") && !Env("WAYLAND_DISPLAY")) return true;
  // The reason comes in an earlier message than the fatal one, so the store is searched.
  for (const HeldMessage& m : holding.held) {
    if (m.text.contains(QLatin1String("could not connect to display"))) return true;
  }
  return false;
}

[[noreturn]] void ExitForNoDisplay() {
  std::string line = "quillary: ";
  if (const char* display = Env("DISPLAY")) {
    line += "cannot connect to the display '" + std::string(display) +
            "'; check DISPLAY, or start with -platform offscreen to run without one\n";
  } else {
    line +=
        "no display to show the window on; set DISPLAY to an X server (or WAYLAND_DISPLAY), "
        "or start with -platform offscreen to run without one\n";
  }
  // Qt is half made: nothing of it may run on the way out.
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(1);
}

// Turns empty texts back into the null pointers HoldBack may have got.
void Pass(QtMessageHandler to, const HeldMessage& m) {
  const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                   m.function.empty() ? nullptr : m.function.c_str(),
                                   m.category.empty() ? nullptr : m.category.c_str());
  to(m.type, context, m.text);
}

void HoldBack(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  Holding& holding = Held();
  std::lock_guard lock(holding.mutex);
  if (type == QtFatalMsg) {
    if (NoDisplay(holding)) ExitForNoDisplay();
    // Oldest first, so that the reasons stand before the failure.
    for (const HeldMessage& m : holding.held) Pass(holding.previous, m);
    holding.held.clear();
    holding.previous(type, context, text);  // Qt aborts on return
    return;
  }
  holding.held.push_back(HeldMessage{type, context.file ? context.file : "", context.line,
                                     context.function ? context.function : "",
                                     context.category ? context.category : "", text});
}

bool PlatformChosen(int argc, char** argv) {
  if (Env("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<QApplication> StartQt(int& argc, char** argv) {
  Holding& holding = Held();
  // Read before QApplication is made, which takes its own options out of argv.
  holding.platform_chosen = PlatformChosen(argc, argv);
  holding.previous = qInstallMessageHandler(HoldBack);
  auto app = std::make_unique<QApplication>(argc, argv);
  // Restored before the replay, so that nothing new is stored once the store is emptied.
  qInstallMessageHandler(holding.previous);
  std::vector<HeldMessage> held;
  {
    std::lock_guard lock(holding.mutex);
    // Swapped out under the lock and replayed without it, so the handler runs with the mutex free.
    held.swap(holding.held);
  }
  for (const HeldMessage& m : held) Pass(holding.previous, m);
  return app;
}
