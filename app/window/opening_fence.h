// Tells whether a notice of the serial component belongs to the current
// opening of the port. Notices carry nothing of their own, and those posted
// before a closing can be delivered after it, even after the next opening.
// A marker posted to the same thread queue at each closing and opening goes
// behind every notice of the threads just stopped and ahead of every notice
// of the threads about to start; until it is delivered, what comes belongs
// to an earlier opening.
#pragma once

#include <cstdint>

#include "platform/types.h"

class OpeningFence {
 public:
  // In the thread that receives the component's notices.
  OpeningFence();
  ~OpeningFence();
  OpeningFence(const OpeningFence&) = delete;
  OpeningFence& operator=(const OpeningFence&) = delete;

  // After the port was stopped, before it is started again.
  void Advance();
  // Whether a notice delivered now was posted since the last Advance.
  bool Passed() const { return delivered_ == posted_; }

 private:
  platform::HWND window_ = 0;
  std::uint64_t posted_ = 0;
  std::uint64_t delivered_ = 0;
};
