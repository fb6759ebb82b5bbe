// Writes the sample unit that the quick start lists.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string_view>

#include "writer/sample_unit.h"

int main(int argc, char** argv) {
  // An option given by mistake ("--help") is not a file to write.
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: morvia-make-sample OUT.dcu\n");
    return argc == 2 && std::string_view(argv[1]) == "--help" ? 0 : 2;
  }
  try {
    std::vector<uint8_t> image = morvia::testing::SampleUnitImage();
    std::ofstream f(argv[1], std::ios::binary);
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!f) {
      std::fprintf(stderr, "morvia-make-sample: cannot write %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morvia-make-sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
