// The fuzz target as a plain program, for the test runs without libFuzzer:
// it runs the target over files, folders and the generated starting inputs, or runs the
// boundary sweep over them, and fails on a fault, a slow input or (in the
// normal build) memory out of proportion to the input.
//
//   REPLAY [--generated | --generated-first N] [--sweep] [--once] [--units]
//          [--smallest N] [--shard K/N] [--time-factor F] [--memory-factor M] [PATH...]
//
// --generated adds the generated starting inputs of the target (--generated-first N the
// first N of them); --units takes only *.dcu files from folders; --smallest N
// only the N smallest files of each PATH; --sweep runs the boundary sweep over
// the inputs instead of the inputs; --shard K/N runs the K-th of N parts;
// --once lists each input once per option set (as the sweep does), without
// the repeated listing.
//
// A PATH that does not exist is reported and skipped, so that the corpus of
// real units may be absent. On a fault the input is written to
// replay-fault-TARGET.bin in the current folder.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alloc_meter.h"
#include "fuzz_common.h"
#include "fuzz_inputs.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVIA_REPLAY_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MORVIA_REPLAY_ASAN 1
#endif
#if defined(MORVIA_REPLAY_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

#ifndef MORVIA_FUZZ_TARGET
#error "MORVIA_FUZZ_TARGET names the target: unit, x86 or used_units"
#endif

namespace fs = std::filesystem;
using morvia::fuzz::NamedInput;

namespace {

const char kTarget[] = MORVIA_FUZZ_TARGET;

// The input running now, for the report of a fault that ends the process.
char CurrentName[1024] = "";
const uint8_t* CurrentData = nullptr;
size_t CurrentSize = 0;

void WriteAll(int Fd, const void* P, size_t N) {
  const char* c = static_cast<const char*>(P);
  while (N > 0) {
    ssize_t k = write(Fd, c, N);
    if (k <= 0) return;
    c += k;
    N -= static_cast<size_t>(k);
  }
}

void ReportCurrent() {
  static bool reported = false;
  if (reported || !CurrentName[0]) return;
  reported = true;
  char file[64];
  std::snprintf(file, sizeof file, "replay-fault-%s.bin", kTarget);
  int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    WriteAll(fd, CurrentData, CurrentSize);
    close(fd);
  }
  const char* parts[] = {"\nfuzz_", kTarget, " replay: fault on input ", CurrentName, "\nits bytes are in ", file,
                         "\n"};
  for (const char* s : parts) WriteAll(2, s, std::strlen(s));
}

void OnSignal(int Sig) {
  ReportCurrent();
  signal(Sig, SIG_DFL);
  raise(Sig);
}

void InstallReporters() {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, OnSignal);
#if defined(MORVIA_REPLAY_ASAN)
  __sanitizer_set_death_callback(ReportCurrent);
#endif
}

struct Settings {
  bool Generated = false;
  size_t GeneratedFirst = 0;  // 0: all
  bool Sweep = false;
  bool Once = false;
  bool UnitsOnly = false;
  size_t Smallest = 0;
  size_t Shard = 0, Shards = 1;
  double TimeFactor = 4;
  double MemoryFactor = 200;
  std::vector<std::string> Paths;
};

struct Tally {
  size_t Inputs = 0;
  size_t Runs = 0;
  double Slowest = 0;
  std::string SlowestName;
  size_t PeakBytes = 0;
  std::string PeakName;
  int Failures = 0;
};

bool IsUnitFile(const fs::path& P) {
  std::string ext = P.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".dcu";
}

std::vector<uint8_t> ReadFile(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The files under Path (or Path itself), sorted by path, or by size when only
// the smallest are wanted.
std::vector<fs::path> FilesUnder(const std::string& Path, const Settings& S) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_regular_file(Path, ec)) {
    files.push_back(Path);
  } else if (fs::is_directory(Path, ec)) {
    for (auto it = fs::recursive_directory_iterator(Path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec) && (!S.UnitsOnly || IsUnitFile(it->path())) && it->path().filename() != "README.md" &&
          it->path().filename().string()[0] != '.')
        files.push_back(it->path());
  } else {
    std::printf("fuzz_%s replay: %s is absent, skipped\n", kTarget, Path.c_str());
  }
  std::sort(files.begin(), files.end());
  if (S.Smallest > 0 && files.size() > S.Smallest) {
    std::stable_sort(files.begin(), files.end(), [](const fs::path& A, const fs::path& B) {
      std::error_code e1, e2;
      return fs::file_size(A, e1) < fs::file_size(B, e2);
    });
    files.resize(S.Smallest);
  }
  return files;
}

void RunOne(const std::string& Name, const std::vector<uint8_t>& Bytes, const Settings& S, Tally& T) {
  std::snprintf(CurrentName, sizeof CurrentName, "%s", Name.c_str());
  CurrentData = Bytes.data();
  CurrentSize = Bytes.size();
  morvia::fuzz::AllocMeterReset();
  auto t0 = std::chrono::steady_clock::now();
  LLVMFuzzerTestOneInput(Bytes.data(), Bytes.size());
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  size_t peak = morvia::fuzz::AllocMeterPeak();
  ++T.Runs;
  if (secs > T.Slowest) {
    T.Slowest = secs;
    T.SlowestName = Name;
  }
  if (peak > T.PeakBytes) {
    T.PeakBytes = peak;
    T.PeakName = Name;
  }
  // About a second per 300 KB per listing is the bound of a sound listing.
  double limit = S.TimeFactor * (1.0 + static_cast<double>(Bytes.size()) / 300000.0);
  if (secs > limit) {
    std::printf("FAULT slow: %s took %.2f s (limit %.2f s)\n", Name.c_str(), secs, limit);
    ++T.Failures;
  }
  double memLimit = 64.0 * 1024 * 1024 + S.MemoryFactor * static_cast<double>(Bytes.size());
  if (morvia::fuzz::AllocMeterActive() && static_cast<double>(peak) > memLimit) {
    std::printf("FAULT memory: %s held %zu bytes at once (limit %.0f)\n", Name.c_str(), peak, memLimit);
    ++T.Failures;
  }
  CurrentName[0] = 0;
}

// Writes every boundary form over every byte position of the input, cut at
// its end, and runs the target on each result.
void Sweep(const NamedInput& Base, const Settings& S, Tally& T) {
  const auto& forms = morvia::fuzz::BoundaryForms();
  std::vector<uint8_t> bytes;
  for (size_t pos = S.Shard; pos < Base.Bytes.size(); pos += S.Shards)
    for (size_t k = 0; k < forms.size(); ++k) {
      bytes = Base.Bytes;
      size_t n = std::min(forms[k].size(), bytes.size() - pos);
      std::copy(forms[k].begin(), forms[k].begin() + static_cast<std::ptrdiff_t>(n), bytes.begin() + static_cast<std::ptrdiff_t>(pos));
      RunOne(Base.Name + " with boundary form " + std::to_string(k) + " at " + std::to_string(pos), bytes, S, T);
    }
}

bool ParseArgs(int argc, char** argv, Settings& S) {
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    auto value = [&](const char* What) -> const char* {
      if (k + 1 >= argc) {
        std::fprintf(stderr, "%s needs %s\n", a.c_str(), What);
        std::exit(2);
      }
      return argv[++k];
    };
    if (a == "--generated")
      S.Generated = true;
    else if (a == "--generated-first") {
      S.Generated = true;
      S.GeneratedFirst = std::strtoul(value("a count"), nullptr, 10);
    }
    else if (a == "--sweep")
      S.Sweep = true;
    else if (a == "--once")
      S.Once = true;
    else if (a == "--units")
      S.UnitsOnly = true;
    else if (a == "--smallest")
      S.Smallest = std::strtoul(value("a count"), nullptr, 10);
    else if (a == "--shard") {
      // K/N: the K-th of N parts, so that CTest can run the parts at once.
      if (std::sscanf(value("K/N"), "%zu/%zu", &S.Shard, &S.Shards) != 2 || S.Shards == 0 || S.Shard >= S.Shards) {
        std::fprintf(stderr, "--shard needs K/N with K < N\n");
        std::exit(2);
      }
    } else if (a == "--time-factor")
      S.TimeFactor = std::strtod(value("a factor"), nullptr);
    else if (a == "--memory-factor")
      S.MemoryFactor = std::strtod(value("a factor"), nullptr);
    else if (a.rfind("--", 0) == 0)
      return false;
    else
      S.Paths.push_back(a);
  }
  return S.Generated || !S.Paths.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!ParseArgs(argc, argv, s)) {
    std::fprintf(stderr,
                 "usage: %s [--generated | --generated-first N] [--sweep] [--once] [--units]\n"
                 "          [--smallest N] [--shard K/N] [--time-factor F] [--memory-factor M] [PATH...]\n",
                 argv[0]);
    return 2;
  }
  InstallReporters();
  std::vector<NamedInput> inputs;
  if (s.Generated)
    for (NamedInput& in : morvia::fuzz::GeneratedStartInputs(kTarget))
      if (s.GeneratedFirst == 0 || inputs.size() < s.GeneratedFirst)
        inputs.push_back({"generated " + in.Name, std::move(in.Bytes)});
  for (const std::string& p : s.Paths)
    for (const fs::path& f : FilesUnder(p, s)) inputs.push_back({f.string(), ReadFile(f)});
  // A shard of a plain replay takes every N-th input; a shard of the sweep
  // every N-th byte position of each input.
  if (!s.Sweep && s.Shards > 1) {
    std::vector<NamedInput> part;
    for (size_t k = s.Shard; k < inputs.size(); k += s.Shards) part.push_back(std::move(inputs[k]));
    inputs.swap(part);
  }

  Tally t;
  auto t0 = std::chrono::steady_clock::now();
  morvia::fuzz::OncePerOptionSet = s.Sweep || s.Once;
  for (const NamedInput& in : inputs) {
    ++t.Inputs;
    if (s.Sweep)
      Sweep(in, s, t);
    else
      RunOne(in.Name, in.Bytes, s, t);
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("fuzz_%s replay: %zu inputs, %zu runs%s in %.1f s; slowest %.3f s (%s)", kTarget, t.Inputs, t.Runs,
              s.Sweep ? " of the boundary sweep" : "", secs, t.Slowest, t.SlowestName.c_str());
  if (morvia::fuzz::AllocMeterActive()) std::printf("; peak %zu KB held (%s)", t.PeakBytes / 1024, t.PeakName.c_str());
  std::printf("\n");
  if (t.Failures) {
    std::printf("fuzz_%s replay: %d faults\n", kTarget, t.Failures);
    return 1;
  }
  return 0;
}
