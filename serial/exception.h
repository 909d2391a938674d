// The exception base of our components: carries a message, nothing else.
#pragma once

#include <exception>
#include <string>

namespace serial {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace serial
