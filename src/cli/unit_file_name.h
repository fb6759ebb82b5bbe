// The unit file a name on the command line stands for. Used units are found
// without regard to case; the unit named by the user is too, and may be
// given without its extension:
//
//   lib/Classes.dcu  ->  lib/classes.dcu   (no lib/Classes.dcu)
//   lib/classes      ->  lib/classes.dcu   (no file lib/classes)
//   lib/Classes      ->  lib/classes.dcu
//
// A name that exists as written is taken as it is, whatever it is (a file, a
// folder, a device).
#pragma once

#include <string>

namespace morvia {

// The name as given when something of that name exists or nothing better is
// found; otherwise the first of: a file of the folder whose name differs only
// in the case of ASCII letters, the name with ".dcu" added, a file whose name
// differs from that only in case. Among files that differ only in case the
// first in name order is taken. Only regular files (or links to them) are
// found this way; the folder itself is taken as written.
std::string FindUnitFileName(const std::string& Given);

}  // namespace morvia
