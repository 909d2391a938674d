// The reference reader: a child process that reads a pty slave in raw mode
// and throws the bytes away, as `cat < slave > /dev/null` does.
#pragma once

#include <sys/types.h>

#include <string>

namespace flood {

class CatReader {
 public:
  explicit CatReader(const std::string& slave);
  ~CatReader();
  CatReader(const CatReader&) = delete;
  CatReader& operator=(const CatReader&) = delete;
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace flood
