// The unit listing: prints a loaded unit as Pascal text into MainLines, its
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

// What the four views show after a unit file was opened.
struct TListingViews {
  TTextList Source;
  TTextList AddrTable;
  TTextList TypeTable;
  TTextList FixupTable;
  TUnit* Unit = nullptr;  // owned by the unit table; none when not found
  bool NotFound = false;  // the unit table found no such file
  bool Failed = false;    // loading or listing raised an error
  std::string Error;      // Class: "Message"
};

// Frees all units, clears the lists, opens FileName through the unit table
// and lists it. An error ends the sequence with the partial listing kept.
TListingViews ShowUnitFile(const std::string& FileName);

}  // namespace morvia
