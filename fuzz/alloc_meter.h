// Peak of the memory held through operator new, for the replay programs of
// the normal build (the sanitizer builds keep their own allocator and limits).
#pragma once

#include <cstddef>

namespace morvia::fuzz {

// False when the meter is not built in.
bool AllocMeterActive();
// Starts a new peak at the bytes held now.
void AllocMeterReset();
// The most bytes held since the reset, beyond those held at the reset.
size_t AllocMeterPeak();

}  // namespace morvia::fuzz
