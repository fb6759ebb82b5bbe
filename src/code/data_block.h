// Bounded access to a unit's data block and labelled raw dumps of its ranges.
#pragma once

#include <cstdint>

namespace morvia {

class TUnit;

// Address of the range [Offset, Offset + Size) of U's data block, clipped to
// the block; none when nothing of it lies inside. Actual receives the size
// that is available.
const uint8_t* BlockBytes(const TUnit* U, int32_t Offset, int32_t Size, int32_t& Actual);

// Prints "raw[$first..$last-1]", "at $at" and a dump of the data-block bytes
// At+First .. At+Last with their fixups marked and named.
void ShowRawRange(TUnit* U, int32_t First, int32_t At, int32_t Last);

}  // namespace morvia
