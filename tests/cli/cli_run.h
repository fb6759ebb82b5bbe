// Runs the tool in the test's process, as its command line would.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace morvia::testing {

struct CliRun {
  int Status = -1;
  std::string Out, Err;
};

inline CliRun Morvia(const std::vector<std::string>& Args) {
  std::ostringstream out, err;
  const int status = RunMorvia(Args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace morvia::testing
