// Batch listing of the whole corpus, with one worker and with a worker per
// core, against objdump disassembling the routine code of the same units.
//
//   build/bench/morvia_batch_bench [benchmark options]
//
// The corpus is MORVIA_CORPUS in the environment, else the folder the build
// was configured with. Each batch run lists every unit in full (text with
// code, and the tables) into files under a temporary folder. The objdump run
// gets, for each unit, a file of its routines' code bytes (the ranges the
// unit's procedures hold in its data block, nothing else) and disassembles
// them all in one process, its text going to /dev/null. At the end a summary
// gives units/s, MB/s, the scaling ratio and the ratio to objdump.
//
// The command-line tool runs the same listing with 1 and 8 workers, each in
// a process of its own (its start, the files written and its exit included).
// The summary sets -j1 and -j8 against objdump and -j8 against -j1.
//
// Before the timed runs, each of -j1, -j8 and -j on all cores lists the
// corpus once in a child process of its own, whose peak resident memory is
// set against what its workers held: the goal is three times the unit files
// they held at once, plus the largest output each assembled; it is given per
// worker too (above a child process that lists nothing).
//
// On a virtual machine the host may run other guests on the processors this
// one was given: the summary tells, for each worker count, what share of the
// processor time of its runs the host took away (steal time).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "loader/unit.h"
#include "loader/unit_set.h"
#include "records/proc_decls.h"

namespace {

namespace fs = std::filesystem;
using namespace morvia;

fs::path Corpus() {
  if (const char* env = std::getenv("MORVIA_CORPUS")) return env;
  return MORVIA_CORPUS_DIR;
}

fs::path WorkDir() {
  static const fs::path dir = [] {
    fs::path p = fs::temp_directory_path() / ("morvia-batch-bench-" + std::to_string(getpid()));
    fs::create_directories(p);
    return p;
  }();
  return dir;
}

// "j" and the number of workers (built so as not to trip g++ 12's -Wrestrict).
std::string JobsKey(unsigned Jobs) {
  std::string s = std::to_string(Jobs);
  s.insert(0, 1, 'j');
  return s;
}

// The machine's processor time so far, in ticks: busy (user, nice, system,
// interrupts) and stolen by the host. Zero when /proc/stat cannot be read.
struct ProcessorTicks {
  uint64_t Busy = 0;
  uint64_t Steal = 0;
};

ProcessorTicks ReadProcessorTicks() {
  ProcessorTicks t;
  std::ifstream f("/proc/stat");
  std::string cpu;
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  if (f >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal && cpu == "cpu") {
    t.Busy = user + nice + system + irq + softirq;
    t.Steal = steal;
  }
  return t;
}

// Adds up the processor time of the runs between each Start and Stop.
class StealMeter {
 public:
  void Start() { before_ = ReadProcessorTicks(); }
  void Stop() {
    const ProcessorTicks now = ReadProcessorTicks();
    busy_ += now.Busy - before_.Busy;
    steal_ += now.Steal - before_.Steal;
  }
  // The host's share of it, or -1 when nothing was counted.
  double Share() const {
    return busy_ + steal_ ? static_cast<double>(steal_) / static_cast<double>(busy_ + steal_) : -1;
  }

 private:
  ProcessorTicks before_;
  uint64_t busy_ = 0, steal_ = 0;
};

// What the runs of one worker count (or objdump) gave, over all repetitions
// of the benchmark: with --benchmark_repetitions and
// --benchmark_enable_random_interleaving the counts take turns, so that a
// busy spell of the host does not fall on one of them alone.
struct Measured {
  double Seconds = 1e300;  // the best run
  size_t Units = 0;
  uint64_t Bytes = 0;
  StealMeter Steal;
};
std::map<std::string, Measured> Results;

BatchOptions CorpusBatch(unsigned Jobs) {
  BatchOptions o;
  o.Paths = {Corpus().string()};
  o.Recursive = true;
  o.Jobs = Jobs;
  o.Tables = true;
  o.OutDir = (WorkDir() / ("out-" + JobsKey(Jobs))).string();
  o.Listing.Library.ExtraDirs.push_back((Corpus() / "v5/Moobylicious+delphi5compiler/lib").string());
  return o;
}

void BM_Batch(benchmark::State& State) {
  const unsigned jobs = static_cast<unsigned>(State.range(0));
  BatchOptions o = CorpusBatch(jobs);
  BatchSummary s;
  double best = 1e300;
  Measured& m = Results[JobsKey(jobs)];
  for (auto _ : State) {
    std::ostringstream err;
    m.Steal.Start();
    RunBatch(o, err, &s);
    m.Steal.Stop();
    best = std::min(best, s.Seconds);
    State.SetIterationTime(s.Seconds);
  }
  State.counters["units/s"] = static_cast<double>(s.Units) / best;
  State.counters["MB/s"] = static_cast<double>(s.Bytes) / 1e6 / best;
  State.counters["failed"] = static_cast<double>(s.Failed);
  m.Seconds = std::min(m.Seconds, best);
  m.Units = s.Units;
  m.Bytes = s.Bytes;
}

// One file of routine code per unit, written once.
std::vector<std::string> CodeFiles(uint64_t& CodeBytes) {
  static std::vector<std::string> files;
  static uint64_t bytes = 0;
  if (files.empty()) {
    std::vector<std::string> missing;
    fs::path dir = WorkDir() / "code";
    fs::create_directories(dir);
    size_t k = 0;
    for (const BatchUnit& u : CollectBatchUnits({Corpus().string()}, true, missing)) {
      std::vector<uint8_t> code;
      try {
        std::unique_ptr<TUnit> unit = ConstructUnit(u.Path, nullptr);
        for (TDCURec* r : unit->AddrTable) {
          auto* p = dynamic_cast<TProcDecl*>(r);
          if (!p || p->CodeOfs < 0 || !unit->DataBlock) continue;
          uint64_t end = static_cast<uint64_t>(p->CodeOfs) + p->Sz;
          if (end > static_cast<uint64_t>(unit->DataBlockSize)) continue;
          code.insert(code.end(), unit->DataBlock + p->CodeOfs, unit->DataBlock + end);
        }
      } catch (const std::exception&) {
      }
      if (code.empty()) continue;
      std::string path = (dir / (std::to_string(k++) + ".bin")).string();
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(code.data()),
                                                  static_cast<std::streamsize>(code.size()));
      files.push_back(path);
      bytes += code.size();
    }
  }
  CodeBytes = bytes;
  return files;
}

void BM_Objdump(benchmark::State& State) {
  uint64_t codeBytes = 0;
  std::vector<std::string> files = CodeFiles(codeBytes);
  // One process for all files; xargs splits only where the command line is full.
  std::string list = (WorkDir() / "code-files.txt").string();
  {
    std::ofstream f(list);
    for (const std::string& p : files) f << p << "\n";
  }
  std::string cmd = "xargs objdump -D -b binary -m i386 -M intel < ";
  cmd += list;
  cmd += " > /dev/null 2>&1";
  double best = 1e300;
  Measured& m = Results["objdump"];
  for (auto _ : State) {
    auto start = std::chrono::steady_clock::now();
    m.Steal.Start();
    if (std::system(cmd.c_str()) != 0) State.SkipWithError("objdump failed");
    m.Steal.Stop();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, s);
    State.SetIterationTime(s);
  }
  State.counters["code MB/s"] = static_cast<double>(codeBytes) / 1e6 / best;
  m.Seconds = std::min(m.Seconds, best);
  m.Units = files.size();
  m.Bytes = codeBytes;
}

// The command-line tool in a process of its own, as a user runs it: the
// process's start, the listing, the files written and its exit, by elapsed
// time.
void BM_Process(benchmark::State& State) {
  const unsigned jobs = static_cast<unsigned>(State.range(0));
  const BatchOptions o = CorpusBatch(jobs);
  std::string cmd = std::string("'") + MORVIA_CLI_PATH + "' --tables -r -j " + std::to_string(jobs) + " -I '" +
                    o.Listing.Library.ExtraDirs[0] + "' -o '" + o.OutDir + "-process' '" + o.Paths[0] +
                    "' > /dev/null 2>&1";
  double best = 1e300;
  Measured& m = Results["process-" + JobsKey(jobs)];
  for (auto _ : State) {
    auto start = std::chrono::steady_clock::now();
    m.Steal.Start();
    // Status 1 is a unit that failed, which the corpus may have.
    const int status = std::system(cmd.c_str());
    m.Steal.Stop();
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) State.SkipWithError("morvia failed");
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, s);
    State.SetIterationTime(s);
  }
  m.Seconds = std::min(m.Seconds, best);
}

struct MemoryRun {
  unsigned Jobs = 0;
  double PeakMB = 0;  // the child's peak resident memory
  BatchSummary Summary;
};

// Lists the corpus with Jobs workers in a child process; false when the
// child could not run or report.
bool MeasureMemory(unsigned Jobs, MemoryRun& Run) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(pipeEnds[0]);
    BatchSummary s;
    if (Jobs > 0) {
      std::ostringstream err;
      RunBatch(CorpusBatch(Jobs), err, &s);
    }
    ssize_t n = write(pipeEnds[1], &s, sizeof s);
    _exit(n == static_cast<ssize_t>(sizeof s) ? 0 : 1);
  }
  close(pipeEnds[1]);
  ssize_t n = read(pipeEnds[0], &Run.Summary, sizeof Run.Summary);
  close(pipeEnds[0]);
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  Run.Jobs = Jobs;
  Run.PeakMB = static_cast<double>(ru.ru_maxrss) / 1024;
  return n == static_cast<ssize_t>(sizeof Run.Summary);
}

void JobCounts(benchmark::internal::Benchmark* B) {
  const int64_t cores = AvailableCores();
  for (int64_t j : {int64_t{1}, int64_t{2}, int64_t{4}, int64_t{8}})
    if (j < cores) B->Arg(j);
  B->Arg(cores);
}

BENCHMARK(BM_Batch)->Apply(JobCounts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Objdump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
// One worker and eight (or all cores, when fewer), the worker counts of the
// goals.
void ProcessJobCounts(benchmark::internal::Benchmark* B) {
  B->Arg(1);
  if (AvailableCores() > 1) B->Arg(std::min(8u, AvailableCores()));
}
BENCHMARK(BM_Process)->Apply(ProcessJobCounts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!fs::is_directory(Corpus())) {
    std::fprintf(stderr, "no corpus at %s\n", Corpus().string().c_str());
    return 1;
  }
  // The memory runs come first, while this process is still small: a child
  // starts with what its parent has resident.
  const unsigned cores = AvailableCores();
  MemoryRun idle;
  std::vector<MemoryRun> memory;
  bool memoryOk = MeasureMemory(0, idle);
  for (unsigned j : {1u, std::min(8u, cores), cores}) {
    if (!memory.empty() && memory.back().Jobs >= j) continue;
    MemoryRun m;
    memoryOk = memoryOk && MeasureMemory(j, m);
    memory.push_back(m);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(WorkDir(), ec);

  auto one = Results.find("j1");
  auto all = Results.find(JobsKey(cores));
  auto obj = Results.find("objdump");
  std::printf("\nSummary (best of the runs; %u cores available, load average now: ", cores);
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    char buf[64] = {};
    if (std::fgets(buf, sizeof buf, f)) std::printf("%.*s", static_cast<int>(strcspn(buf, " ")), buf);
    std::fclose(f);
  }
  std::printf(")\n");
  // The tool's runs list what the runs in this process list.
  for (auto& [name, m] : Results)
    if (name.rfind("process-", 0) == 0)
      if (auto in = Results.find(name.substr(8)); in != Results.end()) {
        m.Units = in->second.Units;
        m.Bytes = in->second.Bytes;
      }
  for (const auto& [name, m] : Results) {
    std::printf("  %-11s %4zu units %8.1f MB in %7.3f s: %8.1f units/s %7.1f MB/s", name.c_str(), m.Units,
                static_cast<double>(m.Bytes) / 1e6, m.Seconds, static_cast<double>(m.Units) / m.Seconds,
                static_cast<double>(m.Bytes) / 1e6 / m.Seconds);
    if (m.Steal.Share() >= 0) std::printf("; the host took %.0f%% of the processor time", 100 * m.Steal.Share());
    std::printf("\n");
  }
  // The goals: one worker at least 4 times as fast as objdump, eight workers
  // (or one per core, when fewer) at least 16 times, and eight workers at
  // least 0.8 times as many times as fast as one as there are workers. The
  // other counts are set against 0.8 times their number for reference.
  const unsigned eight = std::min(8u, cores);
  if (one != Results.end())
    for (const auto& [name, m] : Results)
      if (name != "j1" && name[0] == 'j') {
        unsigned j = static_cast<unsigned>(std::stoul(name.substr(1)));
        const double ratio = one->second.Seconds / m.Seconds;
        std::printf("  scaling: -%s is %.2f times -j1, %.2f per worker (0.8 x %u = %.1f)\n", name.c_str(), ratio,
                    ratio / j, j, 0.8 * j);
      }
  const auto goals = [&](const char* Label, const std::string& Prefix) {
    auto o = Results.find(Prefix + "j1");
    auto e = Results.find(Prefix + JobsKey(eight));
    if (o == Results.end() || e == Results.end() || obj == Results.end()) return;
    const double objdump = obj->second.Seconds;
    const double r1 = objdump / o->second.Seconds, r8 = objdump / e->second.Seconds;
    const double perWorker = o->second.Seconds / e->second.Seconds / eight;
    std::printf("  %s: -j1 %.3f s, %.1f times as fast as objdump (goal 4, %s); -j%u %.3f s, %.1f times (goal 16, %s);"
                " -j%u against -j1 %.2f per worker (goal 0.8, %s)\n",
                Label, o->second.Seconds, r1, r1 >= 4 ? "met" : "missed", eight, e->second.Seconds, r8,
                r8 >= 16 ? "met" : "missed", eight, perWorker, perWorker >= 0.8 ? "met" : "missed");
  };
  goals("in this process", "");
  goals("the tool, whole process", "process-");
  if (obj != Results.end() && all != Results.end())
    std::printf("  objdump takes %.1f times as long as -j%u (all cores)\n", obj->second.Seconds / all->second.Seconds,
                cores);
  if (!memoryOk) {
    std::printf("  peak memory: the child runs failed\n");
    return 0;
  }
  std::printf("  peak memory, each a child process (one that lists nothing: %.1f MB):\n", idle.PeakMB);
  for (const MemoryRun& m : memory) {
    double held = static_cast<double>(m.Summary.HeldBytes) / 1e6;
    double output = static_cast<double>(m.Summary.OutputBytes) / 1e6;
    double goal = 3 * held + output;
    std::printf("    -j%-3u %6.1f MB, %.1f MB per worker; the workers held %.1f MB of unit files and %.1f MB of output"
                " at most: 3 x files + output = %.1f MB, %s (3 x both: %.1f MB)\n",
                m.Jobs, m.PeakMB, (m.PeakMB - idle.PeakMB) / m.Jobs, held, output, goal,
                m.PeakMB <= goal ? "met" : "missed", 3 * (held + output));
  }
  return 0;
}
