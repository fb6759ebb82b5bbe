// Raw disassembly: a linear sweep over any bytes as 32-bit x86 code, one
// region without fixups.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "loader/fixup_entry.h"

namespace morvia {

// Disassembles Base[Start, End) (End <= Size, Size below 2 GB) as one region
// beginning at Base, so that labels name offsets from Base. One line per
// instruction, three fields separated by tabs: the offset as 8 hex digits, the
// instruction bytes as hex pairs separated by spaces, and the instruction text.
// A byte that does not decode prints "?" and the sweep goes on with the next
// byte. The text reaches Sink in pieces of whole lines. The thread's printer
// and option state is put back afterwards.
void SweepRawX86(const uint8_t* Base, uint32_t Size, uint32_t Start, uint32_t End,
                 const std::function<void(std::string_view)>& Sink);

// The same sweep with a fixup list over the region: Fixups[0, Count), offsets
// from Base in ascending order, as the fixup table of a unit holds them. No
// unit stands behind the list, so fixed-up values print without target names.
void SweepRawX86(const uint8_t* Base, uint32_t Size, uint32_t Start, uint32_t End, const TFixupEntry* Fixups,
                 int32_t Count, const std::function<void(std::string_view)>& Sink);

// The same sweep over a part of a file that is all its caller holds: Bytes
// holds the bytes from offset Start to End (below 2 GB), and the offsets and
// labels are still those of the file.
void SweepRawX86Part(const uint8_t* Bytes, uint32_t Start, uint32_t End,
                     const std::function<void(std::string_view)>& Sink);

}  // namespace morvia
