// morvia diff OLD.dcu NEW.dcu [--json] [--all]: what changed between two
// versions of a unit, as Pascal text or as JSON. The status is 0 when the
// interfaces are equal (with --all: and the implementations), 1 when they
// differ and 2 on an error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "listing/unit_diff.h"

namespace morvia {

// Runs the subcommand with the arguments after "diff".
int RunDiff(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err, const UnitLister& List);

// The report as text, and as a JSON document (indent as nlohmann's dump).
std::string DiffText(const UnitDiff& D, const std::string& OldPath, const std::string& NewPath);
std::string DiffJson(const UnitDiff& D, const std::string& OldPath, const std::string& NewPath, int Indent);

}  // namespace morvia
