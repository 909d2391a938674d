// UTF-16 names to the UTF-8 the file system takes. Internal to the layer.
#pragma once

#include <string>

namespace platform::detail {

std::string Utf8FromUtf16(const char16_t* text);

}  // namespace platform::detail
