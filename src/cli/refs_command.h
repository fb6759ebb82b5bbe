// morvia refs NAME PATH... [-r] [-I DIR]... [--json]: the declaration of a
// name and every place that refers to it, over the units of the PATHs and
// the units they use; morvia refs --unused PATH...: the interface routines
// nothing refers to. The status is 0 when something matched, 1 when nothing
// did and 2 on an error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "listing/reference_index.h"

namespace morvia {

// Runs the subcommand with the arguments after "refs".
int RunRefs(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

// The answer as text, one line a declaration and a reference, and as a JSON
// document (indent as nlohmann's dump). Name is empty for the unused routines.
std::string RefsText(const ReferenceIndex& Index, const std::vector<uint32_t>& Decls, bool WithReferences);
std::string RefsJson(const ReferenceIndex& Index, const std::vector<uint32_t>& Decls, const std::string& Name,
                     bool WithReferences, int Indent);

}  // namespace morvia
