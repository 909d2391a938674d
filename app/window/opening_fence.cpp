#include "app/window/opening_fence.h"

#include "platform/win/messages.h"

namespace {

// Apart from the component's numbers: the receive backlog counts the bytes
// of every message numbered as received data.
constexpr platform::UINT kFenceMessage = platform::WM_USER + 0x100;

}  // namespace

OpeningFence::OpeningFence() {
  window_ = platform::AllocateHWnd([this](platform::TMessage& msg) {
    if (msg.Msg == kFenceMessage && msg.WParam > delivered_) delivered_ = msg.WParam;
  });
}

OpeningFence::~OpeningFence() {
  platform::DeallocateHWnd(window_);
}

void OpeningFence::Advance() {
  ++posted_;
  // Without a marker nothing can be told apart; the notices then count as current.
  if (window_ == 0 || !platform::PostMessageW(window_, kFenceMessage, posted_, 0)) {
    delivered_ = posted_;
  }
}
