/*
 * Counts the living PtyMarks objects, so with several overlapping the marks stay wanted until the
 * last is destroyed.
 */
#include "platform/testing/pty_marks.h"

#include <atomic>

#include "platform/testing/hooks.h"

namespace platform::testing {

namespace {
std::atomic<int> marking{0};
}  // namespace

PtyMarks::PtyMarks() {
  InstallHooks();
  marking.fetch_add(1);
}

PtyMarks::~PtyMarks() {
  marking.fetch_sub(1);
}

bool PtysMarked() {
  return marking.load() > 0;
}

}  // namespace platform::testing
