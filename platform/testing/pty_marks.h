// Ptys spared the input marks (PARMRK) that only a real line can need; this
// gives them back, for a test that watches the marks undone through the port.
#pragma once

namespace platform::testing {

// While one lives, ports on ptys set up afterwards mark as a real line does.
class PtyMarks {
 public:
  PtyMarks();
  ~PtyMarks();
  PtyMarks(const PtyMarks&) = delete;
  PtyMarks& operator=(const PtyMarks&) = delete;
};

}  // namespace platform::testing
