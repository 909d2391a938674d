#include "app/text/iconv_handle.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace text {

const char* IconvName(Encoding e) {
  switch (e) {
    case Encoding::kUtf8:
      return "UTF-8";
    case Encoding::kGbk:
      return "GBK";
    case Encoding::kSeed:
      break;
  }
  throw std::logic_error("the seed encoding has no iconv name");
}

namespace {

// glibc loads a conversion's modules on the first iconv_open and unloads
// them once the last descriptor is closed. Loading and unloading in
// several threads at once is what the sanitizers flag inside the dynamic
// loader, and it is work for nothing: one descriptor per direction, held
// until exit, keeps the modules loaded. A failed open here is reported by
// the caller's own open.
class LoadedModules {
 public:
  LoadedModules()
      : kept_{iconv_open("UTF-8", "UTF-16LE"), iconv_open("UTF-16LE", "UTF-8"),
              iconv_open("GBK", "UTF-16LE"), iconv_open("UTF-16LE", "GBK")} {}
  ~LoadedModules() {
    for (iconv_t cd : kept_) {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  }
  LoadedModules(const LoadedModules&) = delete;
  LoadedModules& operator=(const LoadedModules&) = delete;

 private:
  std::array<iconv_t, 4> kept_;
};

void KeepModulesLoaded() {
  static const LoadedModules modules;
}

}  // namespace

IconvHandle::IconvHandle(const char* to, const char* from)
    : cd_((KeepModulesLoaded(), iconv_open(to, from))) {
  if (cd_ == reinterpret_cast<iconv_t>(-1)) {
    const int error = errno;
    throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to + ": " +
                             std::strerror(error));
  }
}

IconvHandle::~IconvHandle() {
  iconv_close(cd_);
}

std::size_t IconvHandle::Convert(char** in, std::size_t* in_left, char** out,
                                 std::size_t* out_left) {
  return iconv(cd_, in, in_left, out, out_left);
}

void IconvHandle::Reset() {
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace text
