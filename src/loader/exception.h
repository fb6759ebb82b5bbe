// Errors of the loader and the listing. Every malformed-file condition is an
// Exception whose message carries the position report of the input cursor.
#pragma once

#include <exception>
#include <string>

namespace morvia {

class Exception : public std::exception {
 public:
  explicit Exception(std::string Message) : Message_(std::move(Message)) {}
  const char* what() const noexcept override { return Message_.c_str(); }
  const std::string& Message() const { return Message_; }
  virtual const char* ClassName() const { return "Exception"; }

 private:
  std::string Message_;
};

// A file that cannot be opened or read.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EInOutError"; }
};

// A record of the wrong class where a declaration was required.
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception("Invalid class typecast") {}
  const char* ClassName() const override { return "EInvalidCast"; }
};

// The text that reports an exception to the user: Class: "Message".
std::string DescribeException(const Exception& E);

}  // namespace morvia
