// Notifications reach the GUI thread in event-loop turns of bounded length.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <vector>

#include "app/message_bridge.h"
#include "platform/win/messages.h"

namespace {

// Each notice holds the GUI thread 2 ms, 100 ms in all: delivered in one turn,
// a timer could not run before the last.
TEST(MessageBridgeTest, ATimerRunsWhileALongQueueDrainsAndEveryNoticeArrivesInOrder) {
  MessageBridge bridge;
  constexpr platform::WPARAM kPosts = 50;
  std::vector<platform::WPARAM> got;
  const platform::HWND hwnd = platform::AllocateHWnd([&](platform::TMessage& m) {
    got.push_back(m.WParam);
    QThread::msleep(2);
  });
  for (platform::WPARAM i = 0; i < kPosts; ++i)
    ASSERT_TRUE(platform::PostMessageW(hwnd, platform::WM_USER, i, 0));

  std::size_t delivered_at_tick = kPosts;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&] { delivered_at_tick = got.size(); });
  timer.start(1);

  QDeadlineTimer deadline(10000);
  while (got.size() < kPosts && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(got.size(), kPosts);
  for (platform::WPARAM i = 0; i < kPosts; ++i) EXPECT_EQ(got[i], i);
  EXPECT_LT(delivered_at_tick, kPosts);
  platform::DeallocateHWnd(hwnd);
}

}  // namespace
