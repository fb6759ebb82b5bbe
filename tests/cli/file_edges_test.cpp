// Input at the edges of what the tool reads: files far longer than their
// header says, devices without an end, pipes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli.h"
#include "listing/listing_api.h"
#include "output/text_format.h"
#include "cli/cli_run.h"
#include "support/test_support.h"
#include "writer/unit_writer.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;
using testing::StdinFrom;
using testing::TempDir;
using testing::UnitWriter;

using testing::CliRun;
using testing::Morvia;

std::string FileText(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A kB figure of /proc/self/status ("VmRSS", "VmHWM"), or -1.
long StatusKB(const std::string& Key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(Key + ":", 0) == 0) return std::stol(line.substr(Key.size() + 1));
  return -1;
}

// How far the process's resident memory rose above where it stood while Fn
// ran, in MB, from the kernel's own peak counter (reset first); -1 where the
// counter cannot be reset.
double PeakRiseMB(const std::function<void()>& Fn) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush;
    if (!reset) return -1;
  }
  const long before = StatusKB("VmRSS");
  Fn();
  const long peak = StatusKB("VmHWM");
  if (before < 0 || peak < 0) return -1;
  return static_cast<double>(peak - before) / 1024;
}

constexpr uint64_t kGiB = uint64_t{1} << 30;

// A unit whose header gives its few hundred bytes, in a file of 1 GiB: the
// rest is a hole, which takes no disk space.
std::vector<uint8_t> SmallUnit(const char* Source) {
  return testing::StartUnit(5, Source).Tag(0x90).Finish();
}

std::string WriteSparse(const TempDir& Dir, const std::string& Name, const std::vector<uint8_t>& Head) {
  const std::string path = Dir.Write(Name, Head);
  fs::resize_file(path, kGiB);
  return path;
}

std::string SizeError(const std::vector<uint8_t>& Head, uint64_t Size) {
  return FormatText("Error at 0x8 (Def: 0x0, Tag=\"#0\"(0x0)): Wrong size: 0x%x<>0x%x",
                    {static_cast<uint32_t>(Size), static_cast<uint32_t>(Head.size())});
}

// A file far longer than its header says is refused by its header, wherever
// it is read: nothing near its size is ever held.
TEST(FileEdges, AFileLongerThanItsHeaderIsRefusedBeforeItIsRead) {
  std::signal(SIGPIPE, SIG_IGN);
  TempDir dir, lib, batch, out;
  const std::vector<uint8_t> head = SmallUnit("Big.pas");
  const std::string big = WriteSparse(dir, "Big.dcu", head);
  const std::string error = SizeError(head, kGiB);
  for (const char* name : {"B0.dcu", "B1.dcu", "B2.dcu", "B3.dcu"}) WriteSparse(batch, name, head);
  WriteSparse(lib, "System.dcu", SmallUnit("System.pas"));
  UnitWriter w(5);
  w.Header().SourceFile("Main.pas").Uses('d', "System", 1).ImportType("Integer", 1).EndBlock().Tag(0x90);
  const std::string main = dir.Write("Main.dcu", w.Finish());
  const std::string good = dir.Write("Good.dcu", SmallUnit("Big.pas"));

  struct Case {
    const char* What;
    std::function<CliRun()> Run;
    int Status;
    std::string Expected;  // in the error lines or failed.txt
    std::string Log;       // the file of out that holds it, or none
  };
  const Case cases[] = {
      {"listed alone", [&] { return Morvia({big}); }, 1, "morvia: " + big + ": " + error + "\n", ""},
      {"batch mode, four at once", [&] { return Morvia({"-o", out.Path().string(), "-j", "4", batch.Path().string()}); },
       1, "B3.dcu: Exception: \"" + SizeError(SmallUnit("Big.pas"), kGiB) + "\"\n", "failed.txt"},
      {"a used unit on the search path", [&] { return Morvia({"-I", lib.Path().string(), main}); }, 0,
       "warning: used unit " + lib.File("System.dcu") + ": " + SizeError(SmallUnit("System.pas"), kGiB), ""},
      {"one side of a diff", [&] { return Morvia({"diff", good, big}); }, 2, error, ""},
      {"a pipe of 256 MB", [&] {
         int fds[2];
         EXPECT_EQ(::pipe(fds), 0);
         std::thread writer([&, fd = fds[1]] {
           std::vector<uint8_t> piece(1 << 20);
           std::copy(head.begin(), head.end(), piece.begin());
           for (int k = 0; k < 256; ++k) {
             if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
             if (k == 0) std::fill(piece.begin(), piece.begin() + static_cast<long>(head.size()), 0);
           }
           ::close(fd);
         });
         CliRun r;
         {
           StdinFrom in("/dev/fd/" + std::to_string(fds[0]));
           r = Morvia({"-"});
         }
         writer.join();
         ::close(fds[0]);
         return r;
       },
       1, "morvia: standard input: " + SizeError(head, 256u << 20) + "\n", ""},
  };
  for (const Case& c : cases) {
    CliRun r;
    const double rise = PeakRiseMB([&] { r = c.Run(); });
    if (rise < 0) GTEST_SKIP() << "the peak memory counter cannot be reset here";
    EXPECT_LT(rise, 50.0) << c.What;
    EXPECT_EQ(r.Status, c.Status) << c.What << ": " << r.Err;
    const std::string text = c.Log.empty() ? r.Err : FileText(out.File(c.Log));
    EXPECT_NE(text.find(c.Expected), std::string::npos) << c.What << ": " << text;
  }
}

// --raw-x86 reads only the bytes of its range: a device that seeks is not
// read up to the start, a pipe is read and dropped up to it.
TEST(FileEdges, RawSweepReadsOnlyItsRange) {
  struct Case {
    const char* What;
    std::vector<std::string> Args;
    int Status;
    std::string Out, Err;
  };
  const Case cases[] = {
      {"no region starts at 4 GiB", {"--raw-x86", "/dev/zero", "--start", "0xFFFFFFFF", "--length", "1"}, 1, "",
       "morvia: /dev/zero: too large for one region\n"},
      {"the last bytes of a region",
       {"--raw-x86", "/dev/zero", "--start", "0x7FFFFFF0", "--length", "4"},
       0,
       "7FFFFFF0\t00 00\tADD   BYTE PTR [EAX],AL\n7FFFFFF2\t00 00\tADD   BYTE PTR [EAX],AL\n",
       ""},
      {"a range that would end beyond a region",
       {"--raw-x86", "/dev/zero", "--start", "0x7FFFFFF0", "--length", "0x20"}, 1, "",
       "morvia: /dev/zero: too large for one region\n"},
  };
  for (const Case& c : cases) {
    CliRun r;
    const auto t0 = std::chrono::steady_clock::now();
    const double rise = PeakRiseMB([&] { r = Morvia(c.Args); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 1.0) << c.What;
    if (rise >= 0) {
      EXPECT_LT(rise, 50.0) << c.What;
    }
    EXPECT_EQ(r.Status, c.Status) << c.What;
    EXPECT_EQ(r.Out, c.Out) << c.What;
    EXPECT_EQ(r.Err, c.Err) << c.What;
  }
}

// From a pipe, the bytes before the range are read and dropped; the offsets
// and jump labels are still those of the input.
TEST(FileEdges, RawSweepOfAPipeDropsWhatComesBeforeItsStart) {
  std::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* What;
    std::vector<std::string> Range;
    int Status;
    std::string Out, Err;
  };
  const Case cases[] = {
      {"a jump back inside the range", {"--start", "0x100002"}, 0, "00100002\t90\tNOP   \n00100003\tEB FC\tJMP   @@100001\n", ""},
      {"a start beyond the end", {"--start", "0x200000"}, 1, "",
       "morvia: /dev/stdin: --start 2097152 is beyond the end of the file (1048581 bytes)\n"},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([fd = fds[1]] {
      std::vector<uint8_t> bytes(1 << 20, 0);
      const uint8_t code[] = {0xEB, 0xFE, 0x90, 0xEB, 0xFC};
      bytes.insert(bytes.end(), code, code + sizeof code);
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(fd);
    });
    CliRun r;
    {
      StdinFrom in("/dev/fd/" + std::to_string(fds[0]));
      std::vector<std::string> args = {"--raw-x86", "/dev/stdin"};
      args.insert(args.end(), c.Range.begin(), c.Range.end());
      r = Morvia(args);
    }
    ::close(fds[0]);
    writer.join();
    EXPECT_EQ(r.Status, c.Status) << c.What;
    EXPECT_EQ(r.Out, c.Out) << c.What;
    EXPECT_EQ(r.Err, c.Err) << c.What;
  }
}

// A file name is text in every line that names it: a newline, an escape
// sequence or a byte that is no UTF-8 is escaped, so that each error line is
// one line, the same in failed.txt and warnings.txt.
TEST(FileEdges, NamesThatAreNotTextAreEscapedInEveryLine) {
  struct Case {
    std::string Name, Shown;
  };
  const Case cases[] = {
      {"two\nlines", "two\\nlines"},
      {"esc\x1B[31mred", "esc\\x1B[31mred"},
      {"caf\xE9", "caf\\xE9"},
  };
  UnitWriter w(5);
  w.Header().SourceFile("User.pas").Uses('d', "Gone", 1).EndBlock().Tag(0x90);
  const std::vector<uint8_t> user = w.Finish();
  for (const Case& c : cases) {
    TempDir dir, out;
    const std::string bad = dir.Write(c.Name + ".dcu", {'x'});
    const std::string good = dir.Write(c.Name + "-uses.dcu", user);
    const std::string shownBad = dir.Path().string() + "/" + c.Shown + ".dcu";
    const std::string shownGood = dir.Path().string() + "/" + c.Shown + "-uses.dcu";
    const std::string error = "Error at 0x0 (Def: 0x0, Tag=\"#0\"(0x0)): Wrong block size 4";
    const std::string note = "note: used units not found: Gone (see -I)";

    CliRun r = Morvia({bad});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "morvia: " + shownBad + ": " + error + "\n");
    r = Morvia({good});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, "morvia: " + shownGood + ": " + note + "\n");
    r = Morvia({"diff", good, good});
    EXPECT_EQ(r.Out.rfind("--- " + shownGood + "\n+++ " + shownGood + "\n", 0), 0u) << r.Out;
    r = Morvia({"--raw-x86", bad, "--start", "2"});
    EXPECT_EQ(r.Err, "morvia: " + shownBad + ": --start 2 is beyond the end of the file (1 bytes)\n");

    r = Morvia({"-o", out.Path().string(), dir.Path().string()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(FileText(out.File("failed.txt")), shownBad + ": Exception: \"" + error + "\"\n");
    EXPECT_EQ(FileText(out.File("warnings.txt")), shownGood + ": " + note + "\n");
  }
}

// A named pipe that nobody writes: a listing given a stop token says that it
// waits and gives up once stopped; a pipe on the search path is no used unit,
// so a listing does not wait for it at all.
TEST(FileEdges, AWaitForAPipeEndsWhenStoppedAndNoUsedUnitIsAPipe) {
  TempDir dir, lib;
  const std::string fifo = dir.File("Pipe.dcu");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::stop_source stop;
  std::atomic<bool> told{false};
  ListingOptions o;
  o.Wait.Stop = stop.get_token();
  o.Wait.Waiting = [&] { told = true; };
  o.Wait.WaitingAfter = std::chrono::milliseconds(50);
  auto listing = std::async(std::launch::async, [&] { return ListUnitFile(fifo, o); });
  for (int k = 0; k < 500 && !told; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(told);
  EXPECT_EQ(listing.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  const auto t0 = std::chrono::steady_clock::now();
  stop.request_stop();
  ASSERT_EQ(listing.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  const ListingResult r = listing.get();
  ASSERT_TRUE(r.Error);
  EXPECT_EQ(r.Error->Line(), "Reading file \"" + fifo + "\" was given up");

  // A writer already waiting for its reader when the listing starts: the
  // listing gets every byte (nothing else opens the pipe, which would let the
  // writer go on, or reads from it).
  std::signal(SIGPIPE, SIG_IGN);
  const std::string waited = dir.File("Waited.dcu");
  ASSERT_EQ(::mkfifo(waited.c_str(), 0600), 0);
  const std::vector<uint8_t> unit = SmallUnit("Waited.pas");
  std::thread writer([&] {
    std::ofstream f(waited, std::ios::binary);
    f.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::stop_source late;
  ListingOptions lo;
  lo.Wait.Stop = late.get_token();
  std::thread watchdog([&] {
    for (int k = 0; k < 500 && !late.stop_requested(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    late.request_stop();
  });
  const ListingResult got = ListUnitFile(waited, lo);
  late.request_stop();
  watchdog.join();
  writer.join();
  EXPECT_FALSE(got.Error) << got.Error->Line();
  EXPECT_TRUE(got.Unit);

  ASSERT_EQ(::mkfifo(lib.File("System.dcu").c_str(), 0600), 0);
  UnitWriter w(5);
  w.Header().SourceFile("Main.pas").Uses('d', "System", 1).ImportType("Integer", 1).EndBlock().Tag(0x90);
  const std::string main = dir.Write("Main.dcu", w.Finish());
  const CliRun cli = Morvia({"-I", lib.Path().string(), main});
  EXPECT_EQ(cli.Status, 0);
  // The search path takes regular files only: a pipe there is no unit file.
  EXPECT_EQ(cli.Err, "morvia: " + main + ": note: used units not found: System (see -I)\n");
}

}  // namespace
}  // namespace morvia
