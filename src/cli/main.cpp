/*
 * Hands the arguments after the program name to RunMorvia and returns its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return morvia::RunMorvia(args, std::cout, std::cerr);
}
