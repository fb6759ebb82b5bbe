// The error line of an output file that could not be written ends with what
// the system said about it ("Permission denied", "No space left on device"),
// so that the user knows whether to look at the folder, the disk or the path.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace morvia {

// "PATH: cannot write the file" and, where the call that failed set errno,
// ": " and its text. Errno is taken as the caller saved it right after the
// failure.
inline std::string CannotWriteFile(const std::string& Path, int Errno) {
  std::string line = Path + ": cannot write the file";
  if (Errno != 0) line += std::string(": ") + std::strerror(Errno);
  return line;
}

// The same for standard output: "standard output: cannot write", and the
// reason where there is one.
inline std::string CannotWriteStandardOutput(int Errno) {
  std::string line = "standard output: cannot write";
  if (Errno != 0) line += std::string(": ") + std::strerror(Errno);
  return line;
}

}  // namespace morvia
