// The whole listing against objdump's bare disassembly of the same code.
//
// Lists every unit of the corpus in full (declarations, values, routine
// bodies; the runtime library on the search path; the units of one folder
// sharing one unit table) in this process, and, in the same run, has
// `objdump -D -b binary -m i386 -M intel` disassemble the code of all their
// routines, concatenated into one file. Prints MB of routine code per second
// for both and their ratio, by processor time (the machine may be shared).
//
// The same listing is also run through the listing facade on threads that
// take the units largest first, each with a session of its own (as batch mode
// does, without writing files): with one thread and with one per core. Those
// runs count elapsed time, set against objdump's processor time.
//
//   build/bench/morvia_listing_bench [corpus folder] [benchmark options]
//
// The corpus folder defaults to MORVIA_CORPUS, else the one the build knows.
//
// Each generation's units (those of the corpus and of the corpus of
// generations 6 and 7, MORVIA_CORPUS67) are also listed on their own, with
// their generation's runtime library, and timed as MB of unit file per
// second; generation 6 against generation 5 is the cost of its readers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "cli/batch.h"
#include "code/code_listing.h"
#include "code/data_block.h"
#include "listing/listing_api.h"
#include "listing/unit_listing.h"
#include "loader/exception.h"
#include "loader/format_traits.h"
#include "loader/unit.h"
#include "loader/unit_set.h"
#include "output/options.h"
#include "output/printer.h"
#include "records/proc_decls.h"

namespace {

namespace fs = std::filesystem;
using namespace morvia;

fs::path CorpusDir;
fs::path LibDir;
std::map<fs::path, std::vector<fs::path>> Folders;  // units by folder
std::vector<std::string> LargestFirst;              // every unit, as batch mode orders them
fs::path CodeFile;
// The units of one generation with the runtime library they are listed with.
struct TGenerationUnits {
  std::map<fs::path, std::vector<fs::path>> Folders;
  fs::path LibDir;
  uint64_t FileBytes = 0;
};
std::map<int32_t, TGenerationUnits> Generations;
uint64_t CodeBytes = 0;
uint64_t ListedLines = 0;

std::vector<fs::path> FindUnits(const fs::path& Dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(Dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".dcu") out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What a run does with each unit.
enum TWork { wkList, wkLoadOnly, wkCodeOnly };

// Lists every unit once; Each is called with every unit listed (before the
// next one of its folder is opened).
template <class EachFn>
uint64_t ListFolders(const std::map<fs::path, std::vector<fs::path>>& Of, const fs::path& Lib, bool DebugMode,
                     EachFn&& Each, TWork Work = wkList) {
  uint64_t lines = 0;
  for (const auto& [folder, units] : Of) {
    TLibrarySettings library;
    if (!Lib.empty()) library.ExtraDirs = {Lib.string()};
    TUnitSet set(library);
    for (const fs::path& path : units) {
      ResetOptionsToDefaults();
      Options.DebugMode = DebugMode;
      ClearAllLists();
      Printer = TPrinterState{};
      ResetPrinter();
      TUnit* u = nullptr;
      try {
        u = set.OpenFile(path.string());
        set.BeginResolution(u, u->FileName);
        if (Work == wkList) ShowUnit(u);
        if (Work == wkCodeOnly) {
          for (TDCURec* r : u->AddrTable)
            if (auto* p = dynamic_cast<TProcDecl*>(r))
              ListProcCode(u, p->CodeOfs, static_cast<int32_t>(p->Sz), p->AddrIndex);
          FlushLine();
        }
      } catch (const std::exception&) {
        Printer.DryRun = false;
      }
      lines += Lists.MainLines.size();
      if (u) Each(u);
    }
  }
  ClearAllLists();
  return lines;
}

template <class EachFn>
uint64_t ListAll(bool DebugMode, EachFn&& Each, TWork Work = wkList) {
  return ListFolders(Folders, LibDir, DebugMode, Each, Work);
}

// The generation a unit file's magic names (0 for none).
int32_t GenerationOf(const fs::path& Path) {
  uint8_t b[4] = {};
  std::ifstream in(Path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(b), 4)) return 0;
  const TFormatTraits* t = FormatTraitsByMagic(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
  return t ? t->Generation : 0;
}

void AddGenerations(const fs::path& Dir, const fs::path& Lib) {
  for (const fs::path& p : FindUnits(Dir)) {
    TGenerationUnits& g = Generations[GenerationOf(p)];
    g.Folders[p.parent_path()].push_back(p);
    g.LibDir = Lib;
    std::error_code ec;
    g.FileBytes += fs::file_size(p, ec);
  }
  Generations.erase(0);
}

// The code of every routine of the listed units, one after the other.
void WriteCodeFile() {
  std::vector<uint8_t> code;
  ListAll(false, [&](TUnit* U) {
    for (TDCURec* r : U->AddrTable) {
      auto* p = dynamic_cast<TProcDecl*>(r);
      if (!p || p->CodeOfs < 0) continue;
      int32_t n = 0;
      const uint8_t* b = BlockBytes(U, p->CodeOfs, static_cast<int32_t>(p->Sz), n);
      if (b && n > 0) code.insert(code.end(), b, b + n);
    }
  });
  CodeBytes = code.size();
  CodeFile = fs::temp_directory_path() / ("morvia_bench_code_" + std::to_string(::getpid()) + ".bin");
  std::ofstream(CodeFile, std::ios::binary).write(reinterpret_cast<const char*>(code.data()),
                                                  static_cast<std::streamsize>(code.size()));
}

void BM_Listing(benchmark::State& State, bool DebugMode, TWork Work) {
  for (auto _ : State) ListedLines = ListAll(DebugMode, [](TUnit*) {}, Work);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * CodeBytes));
  State.counters["lines"] = static_cast<double>(ListedLines);
}

void BM_Generation(benchmark::State& State, int32_t Generation) {
  const TGenerationUnits& g = Generations[Generation];
  uint64_t lines = 0;
  for (auto _ : State) lines = ListFolders(g.Folders, g.LibDir, true, [](TUnit*) {});
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * g.FileBytes));
  State.counters["lines"] = static_cast<double>(lines);
}

// The listing through the facade on Threads threads, each with its own
// session (its set of units kept loaded), taking the units largest first;
// Alone: each unit listed alone, with the units it uses read anew.
void BM_Threads(benchmark::State& State, bool DebugMode, unsigned Threads, bool Alone) {
  ListingOptions o;
  o.DebugMode = DebugMode;
  o.RawBytes = true;       // the lines as the single-thread runs leave them
  o.ResolveUses = false;   // only what the listing needs, as batch mode lists
  if (!LibDir.empty()) o.Library.ExtraDirs = {LibDir.string()};
  std::atomic<uint64_t> lines{0};
  for (auto _ : State) {
    std::atomic<size_t> next{0};
    lines = 0;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < Threads; ++t)
      workers.emplace_back([&] {
        ListingSession session;
        uint64_t n = 0;
        for (size_t k; (k = next.fetch_add(1)) < LargestFirst.size();) {
          ListingResult r = Alone ? ListUnitFile(LargestFirst[k], o) : session.ListUnitFile(LargestFirst[k], o);
          n += r.Source.size();
        }
        lines += n;
      });
    for (std::thread& w : workers) w.join();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * CodeBytes));
  State.counters["lines"] = static_cast<double>(lines.load());
}

double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// objdump's own processor time (the machine may be shared): the time of the
// child processes, as the manual time of the run.
void BM_Objdump(benchmark::State& State) {
  const std::string cmd = "objdump -D -b binary -m i386 -M intel '" + CodeFile.string() + "' > /dev/null";
  for (auto _ : State) {
    const double before = ChildCpuSeconds();
    if (std::system(cmd.c_str()) != 0) {
      State.SkipWithError("objdump failed");
      return;
    }
    State.SetIterationTime(ChildCpuSeconds() - before);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * CodeBytes));
}

// Keeps the best time per iteration of every run, to print the ratio.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& r : Runs) {
      // Single runs, or the medians when only aggregates are reported.
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if ((r.run_type != Run::RT_Iteration && !median) || r.iterations == 0) continue;
      // Processor time: of this process for the listing, of objdump for
      // objdump (its manual time).
      // Elapsed time for the threaded runs.
      const bool manual = r.run_name.function_name == "Objdump";
      const bool elapsed = r.run_name.function_name.rfind("Threads/", 0) == 0 ||
                           r.run_name.function_name.rfind("Alone/", 0) == 0;
      const double t = (manual || elapsed ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime()) /
                       benchmark::GetTimeUnitMultiplier(r.time_unit);
      auto it = Best.find(r.run_name.function_name);
      if (it == Best.end() || t < it->second) Best[r.run_name.function_name] = t;
    }
  }
  std::map<std::string, double> Best;  // seconds
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && argv[1][0] != '-') {
    CorpusDir = argv[1];
    --argc;
    ++argv;
  } else if (const char* env = std::getenv("MORVIA_CORPUS")) {
    CorpusDir = env;
  } else {
    CorpusDir = MORVIA_CORPUS_DIR;
  }
  if (!fs::is_directory(CorpusDir)) {
    std::fprintf(stderr, "no corpus folder %s\n", CorpusDir.string().c_str());
    return 1;
  }
  LibDir = CorpusDir / "v5/Moobylicious+delphi5compiler/lib";
  if (!fs::is_directory(LibDir)) LibDir.clear();
  for (const fs::path& p : FindUnits(CorpusDir)) Folders[p.parent_path()].push_back(p);
  AddGenerations(CorpusDir, LibDir);
  const char* env67 = std::getenv("MORVIA_CORPUS67");
  const fs::path corpus67 = env67 && *env67 ? fs::path(env67) : fs::path(MORVIA_CORPUS67_DIR);
  if (fs::is_directory(corpus67)) {
    fs::path lib67 = corpus67 / "v6/earthsiege2+borland-cpp-ide/LIB/Obj";
    if (!fs::is_directory(lib67)) lib67.clear();
    AddGenerations(corpus67, lib67);
  }
  std::vector<std::string> missing;
  for (BatchUnit& u : CollectBatchUnits({CorpusDir.string()}, true, missing)) LargestFirst.push_back(std::move(u.Path));
  const unsigned cores = AvailableCores();
  WriteCodeFile();
  std::printf("%zu folders, %.2f MB of routine code in %s\n", Folders.size(), CodeBytes / 1e6,
              CodeFile.string().c_str());

  benchmark::RegisterBenchmark("Listing/DebugMode", BM_Listing, true, wkList)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Listing/NoDebugMode", BM_Listing, false, wkList)->Unit(benchmark::kMillisecond);
  // Where the time goes: loading only, and the routine bodies only.
  benchmark::RegisterBenchmark("LoadOnly", BM_Listing, false, wkLoadOnly)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CodeOnly/DebugMode", BM_Listing, true, wkCodeOnly)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CodeOnly/NoDebugMode", BM_Listing, false, wkCodeOnly)->Unit(benchmark::kMillisecond);
  // One thread, eight (where there are more cores) and one per core.
  std::vector<unsigned> threadCounts = {1u};
  if (cores > 8) threadCounts.push_back(8u);
  if (cores > 1) threadCounts.push_back(cores);
  std::vector<std::string> threaded;
  for (unsigned n : threadCounts)
    for (bool debug : {true, false}) {
      threaded.push_back("Threads/" + std::to_string(n) + (debug ? "/DebugMode" : "/NoDebugMode"));
      benchmark::RegisterBenchmark(threaded.back().c_str(), BM_Threads, debug, n, false)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  for (bool debug : {true, false})
    benchmark::RegisterBenchmark(debug ? "Alone/1/DebugMode" : "Alone/1/NoDebugMode", BM_Threads, debug, 1u, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  std::vector<std::string> generations;
  for (const auto& [gen, units] : Generations) {
    generations.push_back("Generation/" + std::to_string(gen));
    benchmark::RegisterBenchmark(generations.back().c_str(), BM_Generation, gen)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Objdump", BM_Objdump)->Unit(benchmark::kMillisecond)->UseManualTime();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove(CodeFile, ec);

  const auto mbps = [&](const std::string& Name) {
    auto it = reporter.Best.find(Name);
    return it == reporter.Best.end() || it->second <= 0 ? 0.0 : CodeBytes / 1e6 / it->second;
  };
  const double obj = mbps("Objdump");
  std::vector<std::string> names = {"Listing/DebugMode", "Listing/NoDebugMode", "LoadOnly", "CodeOnly/DebugMode",
                                    "CodeOnly/NoDebugMode"};
  names.insert(names.end(), threaded.begin(), threaded.end());
  names.insert(names.end(), {"Alone/1/DebugMode", "Alone/1/NoDebugMode"});
  for (const std::string& name : names) {
    const double l = mbps(name);
    const bool elapsed = name.rfind("Threads/", 0) == 0 || name.rfind("Alone/", 0) == 0;
    if (l > 0 && obj > 0)
      std::printf("%-22s %8.2f MB/s of code, objdump %8.2f MB/s (%s, best run): ratio %.1f\n", name.c_str(), l, obj,
                  elapsed ? "elapsed time" : "processor time", l / obj);
  }
  // One thread and eight against objdump, and eight against one.
  const unsigned eight = std::min(8u, cores);
  for (const char* mode : {"DebugMode", "NoDebugMode"}) {
    const double one = mbps(std::string("Threads/1/") + mode);
    const double many = mbps("Threads/" + std::to_string(eight) + "/" + mode);
    if (one > 0 && many > 0 && obj > 0)
      std::printf("%s: 1 thread %.1f times objdump, %u threads %.1f times, %u threads against 1: %.2f per thread\n",
                  mode, one / obj, eight, many / obj, eight, many / one / eight);
  }
  for (const char* mode : {"DebugMode", "NoDebugMode"}) {
    const double kept = mbps(std::string("Threads/1/") + mode), alone = mbps(std::string("Alone/1/") + mode);
    if (kept > 0 && alone > 0)
      std::printf("units kept loaded in one set against each listed alone (%s): %.2f times as fast\n", mode,
                  kept / alone);
  }
  // Unit file per second, by processor time: each generation against generation 5.
  const auto fileMbps = [&](int32_t Gen) {
    auto it = reporter.Best.find("Generation/" + std::to_string(Gen));
    return it == reporter.Best.end() || it->second <= 0 ? 0.0 : Generations[Gen].FileBytes / 1e6 / it->second;
  };
  const double five = fileMbps(5);
  for (const auto& [gen, units] : Generations) {
    const double m = fileMbps(gen);
    if (m <= 0) continue;
    size_t n = 0;
    for (const auto& [folder, files] : units.Folders) n += files.size();
    std::printf("generation %d: %zu units, %.2f MB of unit file, %8.2f MB/s of unit file", gen, n,
                units.FileBytes / 1e6, m);
    if (five > 0 && gen != 5) std::printf(", %.2f times generation 5", m / five);
    std::printf("\n");
  }
  return 0;
}
