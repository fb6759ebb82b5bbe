// The unit as Object Pascal source that a compiler accepts: the interface
// part as a source declares it (uses, constants with their values, types,
// variables, routine headings), the implementation part with its own
// declarations and every routine with an empty body, and the initialisation
// and finalisation sections. It is written from the declarations model and
// the unit's type records, never from the listing's text; a declaration that
// Pascal cannot express becomes a comment that says why.
#pragma once

#include <string>
#include <vector>

#include "listing/decl_model.h"

namespace morvia {

class TUnit;

// The lines of U's Pascal source; U is read, and its used units resolved, in
// the current listing run, and Decls is its model (BuildDeclarations).
// Error: why reading the unit stopped, written as the last comment (the
// source then holds what was read).
std::vector<std::string> PascalUnitLines(TUnit* U, const std::vector<DeclInfo>& Decls,
                                         const std::string& Error = std::string());

}  // namespace morvia
