// Runs the serial component's notifications in the GUI thread: a post to one
// of this thread's hidden windows wakes Qt's event loop, which then delivers.
#pragma once

#include <QObject>
#include <atomic>

class MessageBridge : public QObject {
 public:
  // Installs the wake-up for the calling (GUI) thread.
  MessageBridge();
  ~MessageBridge() override;
  MessageBridge(const MessageBridge&) = delete;
  MessageBridge& operator=(const MessageBridge&) = delete;

 protected:
  void customEvent(QEvent* event) override;

 private:
  // One queued Qt event is enough however many posts arrive meanwhile.
  std::atomic<bool> pending_{false};
};
