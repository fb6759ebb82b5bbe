// Errors of the loader and the listing. Every malformed-file condition is an
// Exception whose message carries the position report of the input cursor.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace morvia {

class Exception : public std::exception {
 public:
  explicit Exception(std::string Message, int64_t Offset = -1) : Message_(std::move(Message)), Offset_(Offset) {}
  const char* what() const noexcept override { return Message_.c_str(); }
  const std::string& Message() const { return Message_; }
  // File offset of the read position of a format error; -1 when none.
  int64_t Offset() const { return Offset_; }
  virtual const char* ClassName() const { return "Exception"; }
  // The file of the used unit whose loading raised it; empty when it arose in
  // the unit being listed. The message and offset are then that file's.
  const std::string& UsedUnitFile() const { return UsedUnitFile_; }
  void SetUsedUnitFile(std::string Path) { UsedUnitFile_ = std::move(Path); }

 private:
  std::string Message_;
  int64_t Offset_ = -1;
  std::string UsedUnitFile_;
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

}  // namespace morvia
