// The error line of an output file that could not be written ends with what
// the system said about it ("Permission denied", "No space left on device"),
// so that the user knows whether to look at the folder, the disk or the path.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace morvia {

// Line and, where the call that failed set errno, ": " and its text. Errno
// is taken as the caller saved it right after the failure.
inline std::string WithReason(std::string Line, int Errno) {
  if (Errno != 0) Line += std::string(": ") + std::strerror(Errno);
  return Line;
}

// "PATH: cannot write the file", with the reason.
inline std::string CannotWriteFile(const std::string& Path, int Errno) {
  return WithReason(Path + ": cannot write the file", Errno);
}

// The same for standard output: "standard output: cannot write", and the
// reason where there is one.
inline std::string CannotWriteStandardOutput(int Errno) { return WithReason("standard output: cannot write", Errno); }

}  // namespace morvia
