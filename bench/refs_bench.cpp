// The reference index of the runtime folder against batch mode listing the
// same folder, on the same cores, in the same run.
//
//   build/bench/morvia_refs_bench [benchmark options]
//
// The folder is MORVIA_REFS_LIB in the environment, else the generation-5
// runtime folder of the corpus the build was configured with. Batch mode
// lists every unit of it into files under a temporary folder (morvia -o OUT
// lib); the index is built from the same folder (its used units are all in
// it). Both run with one thread and with one per core the process may run
// on (taskset decides which), taking turns with --benchmark_repetitions and
// --benchmark_enable_random_interleaving.
//
// The summary gives the best run of each and the ratio of the index to batch
// mode (goal: below 2 on all cores); the time of a dozen lookups in the
// built index, each a name looked up and its references gone through (goal:
// each under 10 ms); and the memory of the index set against the unit files:
// what each building thread built against the unit files it held, and what
// the whole index takes, counted and as the heap grew for it (goal: the
// index of one thread no larger than the unit files it holds).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "listing/reference_index.h"

namespace {

namespace fs = std::filesystem;
using namespace morvia;

fs::path Library() {
  if (const char* env = std::getenv("MORVIA_REFS_LIB")) return env;
  return fs::path(MORVIA_CORPUS_DIR) / "v5/Moobylicious+delphi5compiler/lib";
}

fs::path WorkDir() {
  static const fs::path dir = [] {
    fs::path p = fs::temp_directory_path() / ("morvia-refs-bench-" + std::to_string(getpid()));
    fs::create_directories(p);
    return p;
  }();
  return dir;
}

std::string Key(const char* What, unsigned Jobs) {
  std::string s = What;
  s += " -j";
  s += std::to_string(Jobs);
  return s;
}

struct Measured {
  double Seconds = 1e300;
  size_t Units = 0;
  uint64_t Bytes = 0;
};
std::map<std::string, Measured> Results;
// What each thread of the last index built on all cores held and built.
std::vector<ReferenceWorkerFigures> AllCoresWorkers;

double Since(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

void BM_Batch(benchmark::State& State) {
  const auto jobs = static_cast<unsigned>(State.range(0));
  BatchOptions o;
  o.Paths = {Library().string()};
  o.Jobs = jobs;
  o.OutDir = (WorkDir() / ("out-j" + std::to_string(jobs))).string();
  Measured& m = Results[Key("batch", jobs)];
  BatchSummary s;
  for (auto _ : State) {
    std::ostringstream err;
    const auto start = std::chrono::steady_clock::now();
    RunBatch(o, err, &s);
    const double t = Since(start);
    m.Seconds = std::min(m.Seconds, t);
    State.SetIterationTime(t);
  }
  m.Units = s.Units;
  m.Bytes = s.Bytes;
}

ReferenceIndexOptions IndexOptions(unsigned Jobs) {
  ReferenceIndexOptions o;
  o.Paths = {Library().string()};
  o.Jobs = Jobs;
  return o;
}

void BM_Index(benchmark::State& State) {
  const auto jobs = static_cast<unsigned>(State.range(0));
  Measured& m = Results[Key("index", jobs)];
  for (auto _ : State) {
    const auto start = std::chrono::steady_clock::now();
    ReferenceIndex index = BuildReferenceIndex(IndexOptions(jobs));
    const double t = Since(start);
    m.Seconds = std::min(m.Seconds, t);
    State.SetIterationTime(t);
    m.Units = index.Units().size();
    m.Bytes = 0;
    for (const ReferenceWorkerFigures& w : index.Workers()) m.Bytes += w.FileBytes;
    if (jobs == AvailableCores()) AllCoresWorkers = index.Workers();
  }
}

void JobCounts(benchmark::internal::Benchmark* B) {
  const int64_t cores = AvailableCores();
  B->Arg(1);
  if (cores > 1) B->Arg(cores);
}

BENCHMARK(BM_Batch)->Apply(JobCounts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Index)->Apply(JobCounts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The names of the corpus test, and some that match many declarations.
const char* const kLookups[] = {
    "Classes.TList.Add", "SysUtils.Exception",    "System.@LStrAsg",       "Forms.Application",
    "Classes.TStrings",  "Classes.TList.Grow",    "SysUtils.Format",       "Controls.TControl.Click",
    "System.TObject",    "Windows.GetTickCount",  "Add",                   "Create"};

void Lookups(const ReferenceIndex& Index) {
  std::printf("  lookups (a name found and its references gone through, best of 5 each):\n");
  double worst = 0;
  for (const char* name : kLookups) {
    double best = 1e300;
    size_t decls = 0, refs = 0;
    for (int k = 0; k < 5; ++k) {
      const auto start = std::chrono::steady_clock::now();
      std::vector<uint32_t> found = Index.Find(name);
      size_t n = 0;
      uint64_t sum = 0;
      for (uint32_t d : found)
        for (const RefEntry& e : Index.ReferencesTo(d)) {
          sum += e.From + e.Line();
          ++n;
        }
      benchmark::DoNotOptimize(sum);
      best = std::min(best, Since(start));
      decls = found.size();
      refs = n;
    }
    worst = std::max(worst, best);
    std::printf("    %-24s %4zu declarations %6zu references %8.3f ms\n", name, decls, refs, best * 1e3);
  }
  // The window's questions about one place: what declaration holds a line
  // and what refers to it, what a name written there stands for.
  const uint32_t unit = Index.UnitOfFile((Library() / "classes.dcu").string());
  double place = 1e300;
  for (int k = 0; k < 5 && unit != kNoEntry; ++k) {
    const auto start = std::chrono::steady_clock::now();
    size_t n = 0;
    for (uint32_t line = 1; line <= 1000; ++line) {
      const uint32_t d = Index.DeclAt(unit, line * 7);
      n += d != kNoEntry ? Index.ReferencesTo(d).size() : 0;
    }
    n += Index.FindFrom(unit, "Exception") != kNoEntry;
    benchmark::DoNotOptimize(n);
    place = std::min(place, Since(start));
  }
  if (unit != kNoEntry)
    std::printf("    1000 lines of classes.dcu: the declaration of each and its references, %.3f ms (%.4f ms a line)\n",
                place * 1e3, place * 1e3 / 1000);
  std::printf("  the slowest lookup: %.3f ms (goal under 10 ms, %s)\n", worst * 1e3, worst < 0.010 ? "met" : "missed");
}

void Memory() {
  auto heapInUse = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  const size_t before = heapInUse();
  ReferenceIndex index = BuildReferenceIndex(IndexOptions(1));
  const size_t after = heapInUse();
  const ReferenceWorkerFigures& w = index.Workers().front();
  const double files = static_cast<double>(w.FileBytes) / 1e6;
  const double held = static_cast<double>(w.PeakHeldBytes) / 1e6;
  const double part = static_cast<double>(w.IndexBytes) / 1e6;
  const double whole = static_cast<double>(index.MemoryBytes()) / 1e6;
  const double heap = static_cast<double>(after - before) / 1e6;
  std::printf("  memory, one thread: %zu units, %.1f MB of unit files indexed, %.1f MB held at most;\n",
              w.Units, files, held);
  std::printf("    the index %.1f MB (%.2f of the files held), the heap grew by %.1f MB for it (%.2f): %s;\n", whole,
              whole / held, heap, heap / held, std::max(whole, heap) <= held ? "met" : "missed");
  std::printf("    while it was built, its part before the parts were joined: %.1f MB (%.2f)\n", part, part / held);
  if (!AllCoresWorkers.empty()) {
    double worst = 0;
    std::printf("  memory, a thread per core: each thread's part of the index against the unit files it held:\n   ");
    for (const ReferenceWorkerFigures& t : AllCoresWorkers) {
      const double ratio = t.PeakHeldBytes ? static_cast<double>(t.IndexBytes) / static_cast<double>(t.PeakHeldBytes) : 0;
      worst = std::max(worst, ratio);
      std::printf(" %.1f/%.1f MB", static_cast<double>(t.IndexBytes) / 1e6, static_cast<double>(t.PeakHeldBytes) / 1e6);
    }
    std::printf("; at most %.2f: %s\n", worst, worst <= 1 ? "met" : "missed");
  }
  Lookups(index);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!fs::is_directory(Library())) {
    std::fprintf(stderr, "no runtime folder at %s\n", Library().string().c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(WorkDir(), ec);

  const unsigned cores = AvailableCores();
  std::printf("\nSummary (best of the runs; %u cores available)\n", cores);
  for (const auto& [name, m] : Results)
    std::printf("  %-10s %4zu units %6.1f MB in %7.3f s\n", name.c_str(), m.Units, static_cast<double>(m.Bytes) / 1e6,
                m.Seconds);
  for (unsigned j : {1u, cores}) {
    auto b = Results.find(Key("batch", j));
    auto i = Results.find(Key("index", j));
    if (b == Results.end() || i == Results.end()) continue;
    const double ratio = i->second.Seconds / b->second.Seconds;
    std::printf("  -j%u: the index takes %.2f times as long as batch mode", j, ratio);
    if (j == cores) std::printf(" (goal below 2, %s)", ratio < 2 ? "met" : "missed");
    std::printf("\n");
    if (j == 1 && cores == 1) break;
  }
  Memory();
  return 0;
}
