// What a listing tells of its used units besides the listing: a warning for
// each used unit's file that could not be read, and a note naming the used
// units that were not found. The tool writes them to standard error after
// "morvia: FILE: ", batch mode into OUTDIR/warnings.txt after "FILE: ", the
// window into its status bar.
#pragma once

#include <string>
#include <vector>

#include "listing/listing_api.h"

namespace morvia {

struct UsedUnitMessages {
  std::vector<std::string> Warnings;  // "warning: used unit lib/System.dcu: …: its names stay unresolved"
  // "note: used units not found: SysUtils, Classes (see -I)", or empty when
  // every used unit was found (or could not be read, which is a warning).
  std::string Note;
};

// Where the note points for each kind of unit not found: the command line's
// options by default.
struct UsedUnitHints {
  const char* NotOnPath = "see -I";
  const char* OtherStamp = "see --ignore-stamps";
};

// The messages of a result whose summary tells of every used unit
// (ListingOptions.ResolveUses or ProbeUses).
UsedUnitMessages UsedUnitMessagesOf(const ListingResult& R, const UsedUnitHints& Hints = {});

}  // namespace morvia
