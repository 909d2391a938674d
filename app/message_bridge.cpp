#include "app/message_bridge.h"

#include <QCoreApplication>
#include <QEvent>

#include "app/handler_guard.h"
#include "platform/win/messages.h"

namespace {

const QEvent::Type kDeliverEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Delivery per event-loop turn; input, paint and timers run between turns. A
// turn may overrun by the one message it started last.
constexpr unsigned kTurnBudgetMs = 8;

}  // namespace

MessageBridge::MessageBridge() {
  platform::SetMessageWakeup([this] {
    if (!pending_.exchange(true)) QCoreApplication::postEvent(this, new QEvent(kDeliverEvent));
  });
}

MessageBridge::~MessageBridge() {
  platform::SetMessageWakeup({});
}

void MessageBridge::customEvent(QEvent* event) {
  if (event->type() != kDeliverEvent) return;
  // Cleared before delivering, so a post that lands meanwhile wakes us again.
  pending_.store(false);
  // A handler that threw leaves the later messages queued without a new wake.
  if (!RunHandler([] { platform::PumpMessages(0, kTurnBudgetMs); })) {
    pending_.store(true);
    QCoreApplication::postEvent(this, new QEvent(kDeliverEvent));
  }
}
