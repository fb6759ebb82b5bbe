// The options that say where used units are found, shared by the commands
// that take them besides the listing's own: --delphi-root DIR,
// --search-path PATH, -I DIR (or -IDIR), --ignore-stamps and
// --no-ignore-stamps.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "listing/listing_api.h"

namespace morvia {

enum class TOptionTake { NotOne, Taken, Failed };

// Takes the option at Args[K] into Library, K moved past its value. Failed:
// the value is missing, which is said on Err.
TOptionTake TakeLibraryOption(const std::vector<std::string>& Args, size_t& K, TLibrarySettings& Library,
                              std::ostream& Err);

}  // namespace morvia
