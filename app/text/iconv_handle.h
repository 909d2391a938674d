// One iconv descriptor, owned by one call: iconv_t keeps conversion state
// and must not be shared between threads.
#pragma once

#include <iconv.h>

#include <cstddef>

#include "app/text/encoding.h"

namespace text {

// The C library's name for an encoding other than kSeed.
const char* IconvName(Encoding e);

class IconvHandle {
 public:
  // Throws std::runtime_error naming both encodings when iconv lacks them.
  IconvHandle(const char* to, const char* from);
  ~IconvHandle();
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  // iconv(3) itself: (size_t)-1 with errno on failure.
  std::size_t Convert(char** in, std::size_t* in_left, char** out, std::size_t* out_left);
  // Back to the initial shift state after an error.
  void Reset();

 private:
  iconv_t cd_;
};

}  // namespace text
