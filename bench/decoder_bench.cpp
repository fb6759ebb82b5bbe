// Decodes the same few megabytes of generated 32-bit code with this decoder,
// with Zydis and with Capstone, and prints each throughput in MB/s and the
// ratios: decode only (Zydis without operands), and decode plus text (Zydis
// with operands and Intel formatting, Capstone with detail off). The text of
// this decoder goes to the output printer; it is measured with the line
// discarded after each instruction, and once more with the line ended as the
// code listing does (into no list).
//
//   build/bench/morvia_decoder_bench [benchmark options]
//   e.g. --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//        --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "code/decoder.h"
#include "code/disasm_text.h"
#include "loader/fixups.h"
#include "instr_gen.h"
#include "oracles.h"
#include "output/options.h"
#include "output/printer.h"

namespace {

using namespace morvia;
using namespace morvia::x86diff;

constexpr uint64_t kRngStart = 77;
constexpr size_t kStreamBytes = 4u << 20;

// Code-like instructions on which all three decoders agree about the length,
// so that the three sweeps see the same instructions.
const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out;
    out.reserve(kStreamBytes + kSampleSize);
    TInstrGenerator gen(kRngStart);
    TZydisOracle z;
    TCapstoneOracle c;
    while (out.size() < kStreamBytes) {
      TSample s = gen.RandomCodeLike();
      SetFixupBlock(s.Bytes, s.Bytes, kSampleSize);
      SetDecodePosition(s.Bytes);
      if (!DecodeInstruction() || InstrRecord.Mnemonic == ncUnknown) continue;
      const uint32_t len = InstrLength();
      const TOracleDecode zd = z.Decode(s.Bytes, kSampleSize);
      const TOracleDecode cd = c.Decode(s.Bytes, kSampleSize);
      if (!zd.Ok || !cd.Ok || zd.Length != len || cd.Length != len) continue;
      out.insert(out.end(), s.Bytes, s.Bytes + len);
    }
    return out;
  }();
  return bytes;
}

void SetBytes(benchmark::State& State) {
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Stream().size()));
}

enum TText { kNoText, kText, kTextLines };

void MorviaSweep(TText Text) {
  const std::vector<uint8_t>& s = Stream();
  SetFixupBlock(s.data(), s.data(), static_cast<int32_t>(s.size()));
  const uint8_t* p = s.data();
  const uint8_t* end = p + s.size();
  while (p < end) {
    SetDecodePosition(p);
    if (DecodeInstruction()) {
      p = DecodePosition();
      if (Text == kText) {
        // The text on the printer's line, which is then discarded, as
        // a formatter's buffer is reused.
        PrintInstruction();
        ResetPrinter();
      } else if (Text == kTextLines) {
        // The same with the line ended, as the listing does.
        PrintInstruction();
        FlushLine();
      }
    } else {
      ++p;
    }
  }
}

void BM_Morvia_Decode(benchmark::State& State) {
  Stream();
  for (auto _ : State) {
    MorviaSweep(kNoText);
    benchmark::DoNotOptimize(InstrRecord.Mnemonic);
  }
  SetBytes(State);
}

void BM_Zydis_Decode(benchmark::State& State) {
  const std::vector<uint8_t>& s = Stream();
  TZydisOracle z;
  for (auto _ : State) {
    size_t pos = 0;
    while (pos < s.size()) {
      uint32_t len = z.DecodeLength(s.data() + pos, s.size() - pos);
      pos += len ? len : 1;
    }
    benchmark::DoNotOptimize(pos);
  }
  SetBytes(State);
}

// The listing's text without the debugging notes, into no list.
void MorviaText(benchmark::State& State, TText Text) {
  Stream();
  Options.DebugMode = false;
  Printer.OutputTarget = 255;
  for (auto _ : State) MorviaSweep(Text);
  SetBytes(State);
}

void BM_Morvia_DecodeText(benchmark::State& State) { MorviaText(State, kText); }
void BM_Morvia_DecodeTextLines(benchmark::State& State) { MorviaText(State, kTextLines); }

void BM_Zydis_DecodeText(benchmark::State& State) {
  const std::vector<uint8_t>& s = Stream();
  TZydisOracle z;
  char buf[256];
  for (auto _ : State) {
    size_t pos = 0;
    while (pos < s.size()) {
      uint32_t len = z.DecodeAndFormat(s.data() + pos, s.size() - pos, pos, buf, sizeof buf);
      pos += len ? len : 1;
    }
    benchmark::DoNotOptimize(buf);
  }
  SetBytes(State);
}

void BM_Capstone_DecodeText(benchmark::State& State) {
  const std::vector<uint8_t>& s = Stream();
  TCapstoneOracle c;
  for (auto _ : State) {
    size_t pos = 0;
    while (pos < s.size()) {
      uint32_t len = c.DecodeText(s.data() + pos, s.size() - pos, pos);
      pos += len ? len : 1;
    }
    benchmark::DoNotOptimize(pos);
  }
  SetBytes(State);
}

// With repetitions, "max" is the best throughput of the runs (for the times
// it is the worst and means nothing): on a shared machine the fastest run is
// the one least disturbed.
double Max(const std::vector<double>& V) { return V.empty() ? 0.0 : *std::max_element(V.begin(), V.end()); }

#define MORVIA_BENCH(Fn) BENCHMARK(Fn)->Unit(benchmark::kMillisecond)->ComputeStatistics("max", Max)
MORVIA_BENCH(BM_Morvia_Decode);
MORVIA_BENCH(BM_Zydis_Decode);
MORVIA_BENCH(BM_Morvia_DecodeText);
MORVIA_BENCH(BM_Morvia_DecodeTextLines);
MORVIA_BENCH(BM_Zydis_DecodeText);
MORVIA_BENCH(BM_Capstone_DecodeText);

// Keeps the throughput of every benchmark for the ratios: the single run, or
// with repetitions the median and the best run.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& r : Runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      const std::string& name = r.run_name.function_name;
      const double mbps = it->second / 1e6;
      if (r.run_type == Run::RT_Iteration) {
        Median.emplace(name, mbps);
        Best[name] = std::max(Best[name], mbps);
      } else if (r.aggregate_name == "median") {
        Median[name] = mbps;
      } else if (r.aggregate_name == "max") {
        Best[name] = mbps;
      }
    }
  }
  std::map<std::string, double> Median, Best;
};

void PrintRatios(const char* What, const std::map<std::string, double>& MBps) {
  auto get = [&](const char* Name) {
    auto it = MBps.find(Name);
    return it == MBps.end() ? 0.0 : it->second;
  };
  const double md = get("BM_Morvia_Decode"), zd = get("BM_Zydis_Decode");
  const double mt = get("BM_Morvia_DecodeText"), ml = get("BM_Morvia_DecodeTextLines");
  const double zt = get("BM_Zydis_DecodeText"), ct = get("BM_Capstone_DecodeText");
  std::printf("\n%s\n", What);
  std::printf("MB/s   decode: morvia %.1f, zydis %.1f\n", md, zd);
  std::printf("MB/s   decode+text: morvia %.1f (with lines ended %.1f), zydis %.1f, capstone %.1f\n", mt, ml, zt,
              ct);
  if (zd > 0) std::printf("ratio  decode, morvia / zydis:             %.2f (target >= 1)\n", md / zd);
  if (zt > 0) std::printf("ratio  decode+text, morvia / zydis:        %.2f (target >= 1)\n", mt / zt);
  if (ct > 0) std::printf("ratio  decode+text, morvia / capstone:     %.2f (target >= 3)\n", mt / ct);
  if (zt > 0 && ct > 0)
    std::printf("       with lines ended: / zydis %.2f, / capstone %.2f\n", ml / zt, ml / ct);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("stream: %zu bytes of generated 32-bit code\n", Stream().size());
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios("median of the runs", reporter.Median);
  if (reporter.Best != reporter.Median) PrintRatios("best run of each", reporter.Best);
  benchmark::Shutdown();
  return 0;
}
