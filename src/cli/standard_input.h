// "-" as a unit file names the unit on standard input, for a listing and for
// either side of a diff.
#pragma once

#include <string>

#include "listing/listing_api.h"

namespace morvia {

inline bool IsStandardInput(const std::string& File) { return File == "-"; }

// The path the facade opens for File.
inline std::string OpenedPath(const std::string& File) { return IsStandardInput(File) ? "/dev/stdin" : File; }

// The name error lines give File, its control characters escaped.
inline std::string ShownName(const std::string& File) {
  return IsStandardInput(File) ? "standard input" : ShownText(File);
}

}  // namespace morvia
