// Writes the generated inputs of the fuzz targets:
//   morvia-fuzz-inputs starts DIR        DIR/unit, DIR/x86, DIR/used_units: the starting corpora
//   morvia-fuzz-inputs regressions DIR  DIR/unit, ...: the inputs of the faults built by hand
//   morvia-fuzz-inputs used-units CORPUS DIR
//                                       DIR: fuzz_used_units inputs of real units of CORPUS that use
//                                       other units of CORPUS, each with up to two of those
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_common.h"
#include "fuzz_inputs.h"
#include "listing/listing_api.h"

namespace fs = std::filesystem;

namespace {

// Sizes that keep a whole input within the campaign's -max_len of 64 KB.
constexpr uintmax_t kMaxMain = 24 * 1024;
constexpr uintmax_t kMaxUsed = 20 * 1024;
constexpr size_t kMaxInputs = 40;

std::vector<uint8_t> ReadFile(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& P, const std::vector<uint8_t>& Bytes) {
  std::ofstream f(P, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + P.string());
}

bool IsUnitFile(const fs::path& P) {
  std::string ext = P.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".dcu";
}

// Real units that load other real units: each listed with its own folder on
// the search path, the used units found as the listing finds them.
int WriteUsedUnitInputs(const fs::path& Corpus, const fs::path& Out) {
  std::error_code ec;
  if (!fs::is_directory(Corpus, ec)) {
    std::printf("morvia-fuzz-inputs: %s is absent, no used-unit inputs\n", Corpus.string().c_str());
    return 0;
  }
  std::vector<std::pair<uintmax_t, fs::path>> mains;
  std::vector<std::string> dirs;
  for (auto it = fs::recursive_directory_iterator(Corpus, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec)) dirs.push_back(it->path().string());
    if (!it->is_regular_file(ec) || !IsUnitFile(it->path())) continue;
    uintmax_t size = it->file_size(ec);
    if (size <= kMaxMain) mains.emplace_back(size, it->path());
  }
  std::sort(mains.begin(), mains.end());
  fs::create_directories(Out);
  size_t written = 0;
  for (const auto& [size, path] : mains) {
    if (written >= kMaxInputs) break;
    morvia::ListingOptions o;
    o.Library.ExtraDirs = {path.parent_path().string()};
    for (const std::string& d : dirs)
      if (d.find("Moobylicious+delphi5compiler/lib") != std::string::npos) o.Library.ExtraDirs.push_back(d);
    morvia::ListingResult r = morvia::ListUnitFile(path.string(), o);
    if (!r.Unit) continue;
    std::vector<morvia::fuzz::UnitImage> images = {{"Main", ReadFile(path)}};
    for (const morvia::UsedUnitSummary& u : r.Unit->Uses) {
      if (images.size() >= morvia::fuzz::kMaxUsedUnitImages) break;
      if (!u.Loaded || u.Section == 2) continue;
      auto found = morvia::FindUsedUnit(u.Name, r.Unit->Version, u.Stamp, path.string(), o);
      if (!found || found->FileName.empty() || fs::file_size(found->FileName, ec) > kMaxUsed) continue;
      images.push_back({u.Name, ReadFile(found->FileName)});
    }
    if (images.size() < 2) continue;
    WriteFile(Out / (path.stem().string() + "-" + std::to_string(written)), morvia::fuzz::JoinImages(images));
    ++written;
  }
  std::printf("morvia-fuzz-inputs: %zu used-unit inputs from %s\n", written, Corpus.string().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc >= 2 ? argv[1] : "";
  try {
    if (what == "used-units" && argc == 4) return WriteUsedUnitInputs(argv[2], argv[3]);
    if ((what != "starts" && what != "regressions") || argc != 3) {
      std::fprintf(stderr, "usage: morvia-fuzz-inputs starts|regressions DIR | used-units CORPUS DIR\n");
      return 2;
    }
    for (const char* target : {"unit", "x86", "used_units"}) {
      fs::path dir = fs::path(argv[2]) / target;
      fs::create_directories(dir);
      auto inputs =
          what == "starts" ? morvia::fuzz::GeneratedStartInputs(target) : morvia::fuzz::RegressionInputs(target);
      for (const auto& in : inputs) WriteFile(dir / in.Name, in.Bytes);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morvia-fuzz-inputs: %s\n", e.what());
    return 1;
  }
  return 0;
}
