// The command-line tool: lists a unit file to standard output or a file.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace morvia {

// Runs the tool with the arguments after the program name; the result is the
// exit status.
int RunMorvia(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

}  // namespace morvia
