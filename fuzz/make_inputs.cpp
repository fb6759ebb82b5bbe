// Writes the generated inputs of the fuzz targets:
//   morvia-fuzz-inputs seeds DIR        DIR/unit, DIR/x86, DIR/used_units: the seed corpora
//   morvia-fuzz-inputs regressions DIR  DIR/unit, ...: the inputs of the faults built by hand
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_inputs.h"

int main(int argc, char** argv) {
  const std::string what = argc == 3 ? argv[1] : "";
  if (what != "seeds" && what != "regressions") {
    std::fprintf(stderr, "usage: morvia-fuzz-inputs seeds|regressions DIR\n");
    return 2;
  }
  try {
    for (const char* target : {"unit", "x86", "used_units"}) {
      std::filesystem::path dir = std::filesystem::path(argv[2]) / target;
      std::filesystem::create_directories(dir);
      auto inputs = what == "seeds" ? morvia::fuzz::GeneratedSeeds(target) : morvia::fuzz::RegressionInputs(target);
      for (const auto& in : inputs) {
        std::ofstream f(dir / in.Name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(in.Bytes.data()), static_cast<std::streamsize>(in.Bytes.size()));
        if (!f) throw std::runtime_error("cannot write " + (dir / in.Name).string());
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morvia-fuzz-inputs: %s\n", e.what());
    return 1;
  }
  return 0;
}
