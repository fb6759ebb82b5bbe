// The unit listing: prints a loaded unit as Pascal text into Lists.MainLines, its
// type table, address table and fixup table into their own lists; and the
// open-and-show sequence that the tools run.
#pragma once

#include <cstdint>
#include <string>

#include "output/printer.h"

namespace morvia {

class TUnit;

void ShowUnit(TUnit* U);
void PrintUnitHeader(TUnit* U);
bool PrintUsesList(TUnit* U, std::string_view Title, uint8_t Section);

// A packed file date-time (date in the high 16 bits) as date and time text.
std::string FileTimeText(int32_t FileTime);

}  // namespace morvia
