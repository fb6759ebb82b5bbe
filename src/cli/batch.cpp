#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <system_error>
#include <thread>

#include <sched.h>
#if defined(__unix__)
#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#endif

#include "cli/json_output.h"
#include "listing/used_unit_notes.h"
#include "cli/write_failure.h"
#include "output/codepage.h"

namespace morvia {

namespace {

namespace fs = std::filesystem;

// Whether a file name ends in .dcu, in any case, after a stem.
bool IsUnitFileName(std::string_view Name) {
  const size_t slash = Name.rfind('/');
  if (slash != std::string_view::npos) Name.remove_prefix(slash + 1);
  if (Name.size() < 5 || Name[Name.size() - 4] != '.') return false;
  for (size_t k = 0; k < 3; ++k) {
    char c = Name[Name.size() - 3 + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != "dcu"[k]) return false;
  }
  return true;
}

uint64_t SizeOf(const fs::path& P) {
  std::error_code ec;
  uintmax_t s = fs::file_size(P, ec);
  return ec ? 0 : static_cast<uint64_t>(s);
}

bool WriteWhole(const std::string& Path, const std::string& Text) {
  errno = 0;
  std::FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(Text.data(), 1, Text.size(), f) == Text.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

std::string Seconds(double S) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", S);
  return buf;
}

std::string Rate(uint64_t Bytes, double S) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB/s", S > 0 ? static_cast<double>(Bytes) / 1e6 / S : 0.0);
  return buf;
}

// What the workers share: the units, the next one to take, the counters of
// the progress line, and the JSON Lines file.
struct BatchRun {
  const BatchOptions* Options = nullptr;
  const std::vector<BatchUnit>* Units = nullptr;
  std::vector<std::string> OutFiles;  // empty for a unit that has no file of its own
  std::vector<std::string> Errors;    // one slot per unit, written by the worker that lists it
  std::vector<UsedUnitMessages> Messages;  // the same: what the unit's listing said of its used units
  std::atomic<size_t> Next{0};
  std::atomic<size_t> Done{0};
  std::atomic<size_t> Failed{0};
  // The sizes of the unit files done: those read, the figure of the rate and
  // the summary, and those refused unread (too large, not to be opened, or
  // with an output that cannot be theirs), no part of it.
  std::atomic<uint64_t> BytesRead{0};
  std::atomic<uint64_t> BytesUnread{0};
  std::mutex JsonMutex;
  std::FILE* JsonFile = nullptr;
  std::mutex DoneMutex;
  std::condition_variable DoneSignal;
  std::atomic<uint64_t> HeldBytes{0};
  std::atomic<uint64_t> OutputBytes{0};
};

size_t TextBytes(const TTextList& Lines) { return Lines.Bytes(); }

std::string Utf8Of(const std::string& Text) {
  if (AsciiPrefix(Text) == Text.size()) return Text;
  std::string out;
  AppendCp1252AsUtf8(out, Text);
  return out;
}

// Lists unit K; the result is the size of the output assembled for it.
size_t ListOne(BatchRun& Run, ListingSession& Session, TFileText& Text, size_t K, uint64_t& Read) {
  const BatchUnit& u = (*Run.Units)[K];
  std::string& error = Run.Errors[K];
  if (!Run.OutFiles[K].empty() && Run.OutFiles[K][0] == '\0') {
    error = Run.OutFiles[K].substr(1);
    return 0;
  }
  // A unit file named X.int given in OUTDIR. Checked here rather than before
  // the workers start: two file lookups per unit, slow on a network share.
  std::error_code ec;
  if (!Run.OutFiles[K].empty() && fs::equivalent(Run.OutFiles[K], u.Path, ec)) {
    error = "its output " + Run.OutFiles[K] + " is the unit file itself";
    return 0;
  }
  ListingOptions o = Run.Options->Listing;
  // The text does not tell whether the used units are found: only what the
  // listing needs is loaded, the headers of the others say whether they are
  // there. Its lines are converted to UTF-8 as they are written rather than
  // in a pass of their own.
  o.ResolveUses = Run.Options->Json;
  o.ProbeUses = true;
  const bool toUtf8 = !o.RawBytes && !Run.Options->Json;
  o.RawBytes = !Run.Options->Json;
  if (Run.Options->Json) {
    o.Declarations = true;
    o.Text = false;
  }
  if (Run.Options->Pascal) {
    o.Pascal = true;
    o.Text = false;
  }
  ListingResult r = Session.ListUnitFile(u.Path, o);
  if (toUtf8) {
    for (ListingError& w : r.Warnings) w.ConvertToUtf8();
    if (r.Unit)
      for (UsedUnitSummary& used : r.Unit->Uses) used.Name = Utf8Of(used.Name);
  }
  Run.Messages[K] = UsedUnitMessagesOf(r);
  // A file refused by its first eight bytes (the magic, the size its header
  // gives) was read no further.
  const bool unread = !r.Unit && r.Error && r.Error->UsedUnitFile.empty() && r.Error->ClassName == "EInOutError";
  const bool refusedByHeader =
      !r.Unit && r.Error && r.Error->UsedUnitFile.empty() && r.Error->Offset >= 0 && r.Error->Offset <= 8;
  Read = unread ? 0 : refusedByHeader ? std::min<uint64_t>(u.Size, 8) : u.Size;
  if (r.Error) {
    if (toUtf8) r.Error->ConvertToUtf8();
    error = r.Error->Describe();
  } else if (!r.Found) {
    error = "not a unit file";
  }
  std::string out;
  if (Run.Options->Json) {
    out = UnitJson(r, u.Path, -1);
    out.push_back('\n');
    std::lock_guard<std::mutex> lock(Run.JsonMutex);
    if (std::fwrite(out.data(), 1, out.size(), Run.JsonFile) != out.size() && error.empty())
      error = "cannot write units.jsonl";
    return out.size();
  }
  if (!r.Found) return 0;
  errno = 0;
  const bool written = Run.Options->Pascal ? WritePascalFile(Run.OutFiles[K], r, toUtf8, &Text)
                                           : WriteListingFile(Run.OutFiles[K], r, Run.Options->Tables, toUtf8, &Text);
  if (!written && error.empty()) error = CannotWriteFile(Run.OutFiles[K], errno);
  return TextBytes(r.Source) + TextBytes(r.TypeTable) + TextBytes(r.AddrTable) + TextBytes(r.FixupTable) +
         TextBytes(r.Pascal);
}

void Work(BatchRun& Run) {
  ListingSession session(Run.Options->KeptBytesPerWorker);
  TFileText text;
  size_t output = 0;
  for (;;) {
    size_t k = Run.Next.fetch_add(1);
    if (k >= Run.Units->size()) break;
    uint64_t read = 0;
    try {
      output = std::max(output, ListOne(Run, session, text, k, read));
    } catch (const std::exception& e) {
      if (Run.Errors[k].empty()) Run.Errors[k] = std::string("Exception: \"") + e.what() + "\"";
      session.Clear();
    } catch (...) {
      if (Run.Errors[k].empty()) Run.Errors[k] = "Exception: \"unknown error\"";
      session.Clear();
    }
    if (!Run.Errors[k].empty()) Run.Failed.fetch_add(1);
    Run.BytesRead.fetch_add(read);
    Run.BytesUnread.fetch_add((*Run.Units)[k].Size - std::min(read, (*Run.Units)[k].Size));
    if (Run.Done.fetch_add(1) + 1 == Run.Units->size()) {
      std::lock_guard<std::mutex> lock(Run.DoneMutex);
      Run.DoneSignal.notify_all();
    }
  }
  Run.HeldBytes.fetch_add(session.PeakBytes());
  Run.OutputBytes.fetch_add(output);
}

std::string ProgressLine(const BatchRun& Run, double Elapsed, uint64_t TotalBytes) {
  size_t done = Run.Done.load();
  uint64_t bytes = Run.BytesRead.load();
  const uint64_t toRead = TotalBytes - std::min(TotalBytes, Run.BytesUnread.load());
  std::string s = std::to_string(done) + "/" + std::to_string(Run.Units->size()) + " units, " +
                  std::to_string(Run.Failed.load()) + " failed, " + Rate(bytes, Elapsed);
  if (bytes > 0 && Elapsed > 0) {
    double left = static_cast<double>(toRead - std::min(toRead, bytes)) / (static_cast<double>(bytes) / Elapsed);
    s += ", " + std::to_string(static_cast<long long>(left + 0.5)) + " s left";
  }
  return s;
}

}  // namespace

unsigned AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

std::vector<BatchUnit> CollectBatchUnits(const std::vector<std::string>& Paths, bool Recursive,
                                         std::vector<std::string>& Missing) {
  std::vector<BatchUnit> units;
  // A unit file reached again by the same path (named twice, as a/../a, or
  // in a folder given besides one of its parents) is listed once, as the
  // first PATH that reached it names it.
  std::set<std::string> seen;
  auto normalFull = [](const fs::path& P) {
    std::error_code aec;
    fs::path full = fs::absolute(P, aec);
    return (aec ? P : full).lexically_normal().string();
  };
  for (const std::string& p : Paths) {
    fs::path root(p);
    std::error_code ec;
    if (fs::is_directory(root, ec)) {
      // The entries found below the folder are its path, a '/' and names
      // without "." or ".." parts: the folder's normal form is made once, and
      // each entry's from it by appending the rest.
      std::string normalRoot = normalFull(root);
      if (normalRoot.empty() || normalRoot.back() != '/') normalRoot.push_back('/');
      const std::string& rootText = root.native();
      auto add = [&](const fs::directory_entry& e) {
        std::error_code fec;
        const std::string& path = e.path().native();
        if (!e.is_regular_file(fec) || !IsUnitFileName(path)) return;
        std::string_view rel(path);
        if (rel.substr(0, rootText.size()) == rootText) {
          rel.remove_prefix(rootText.size());
          while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
        } else {
          rel = std::string_view();
        }
        if (rel.empty()) {  // not below the folder as written: the long way
          if (!seen.insert(normalFull(e.path())).second) return;
          fs::path r = e.path().lexically_relative(root);
          r.replace_extension();
          units.push_back(BatchUnit{path, r.string(), SizeOf(e.path())});
          return;
        }
        if (!seen.insert(normalRoot + std::string(rel)).second) return;
        rel.remove_suffix(4);  // ".dcu"
        units.push_back(BatchUnit{path, std::string(rel), SizeOf(e.path())});
      };
      if (Recursive) {
        for (fs::recursive_directory_iterator d(root, fs::directory_options::skip_permission_denied, ec), end;
             !ec && d != end; d.increment(ec))
          add(*d);
      } else {
        for (fs::directory_iterator d(root, ec), end; !ec && d != end; d.increment(ec)) add(*d);
      }
    } else if (fs::exists(root, ec)) {
      if (seen.insert(normalFull(root)).second) units.push_back(BatchUnit{p, root.stem().string(), SizeOf(root)});
    } else {
      Missing.push_back(p);
    }
  }
  std::sort(units.begin(), units.end(), [](const BatchUnit& A, const BatchUnit& B) {
    return A.Size != B.Size ? A.Size > B.Size : A.Path < B.Path;
  });
  return units;
}

namespace {

constexpr size_t kGatherParts = IOV_MAX < 1024 ? IOV_MAX : 1024;
constexpr size_t kConvertedBytes = size_t{256} << 10;

// Writes the parts in order, as many in one system call as the system takes;
// false, with errno set, when the file took less.
bool WriteParts(int Fd, iovec* Parts, size_t Count) {
  size_t k = 0;
  while (k < Count) {
    const ssize_t w = ::writev(Fd, Parts + k, static_cast<int>(std::min(Count - k, kGatherParts)));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    for (size_t left = static_cast<size_t>(w); left > 0;) {
      if (left >= Parts[k].iov_len) {
        left -= Parts[k++].iov_len;
      } else {
        Parts[k].iov_base = static_cast<char*>(Parts[k].iov_base) + left;
        Parts[k].iov_len -= left;
        left = 0;
      }
    }
  }
  return true;
}

}  // namespace

TFileText::~TFileText() {
  if (fd_ >= 0) ::close(fd_);
}

// A listing that is there already is written over from its start and then cut
// at the end of the new one, not emptied first: a file emptied and filled
// again has its cached pages dropped, and the new ones written out to disk as
// soon as it is closed. A second batch run into the same folder took a third
// longer on all cores for it.
bool TFileText::Open(const std::string& Path) {
  if (fd_ >= 0) ::close(fd_);
  pieces_.clear();
  converted_.clear();
  bytes_ = 0;
  ok_ = true;
  error_ = 0;
  fd_ = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

void TFileText::Add(std::string_view Text) {
  if (Text.empty()) return;
  if (pieces_.size() == kGatherParts) Flush();
  pieces_.push_back(TPiece{Text.data(), Text.size(), 0});
  bytes_ += Text.size();
}

void TFileText::AddLines(const TTextList& Lines, bool ToUtf8) {
  Lines.ForEachPiece([&](std::string_view Piece) {
    if (!ToUtf8 || AsciiPrefix(Piece) == Piece.size()) return Add(Piece);
    // Converted pieces go one after another into a buffer that moves as it
    // grows: they are kept by their offsets until they are written.
    if (pieces_.size() == kGatherParts || converted_.size() >= kConvertedBytes) Flush();
    const size_t at = converted_.size();
    AppendCp1252AsUtf8(converted_, Piece);
    pieces_.push_back(TPiece{nullptr, converted_.size() - at, at});
    bytes_ += converted_.size() - at;
  });
}

void TFileText::Flush() {
  iovec parts[kGatherParts];
  size_t n = 0;
  for (const TPiece& p : pieces_) {
    const char* data = p.Data ? p.Data : converted_.data() + p.Offset;
    parts[n++] = iovec{const_cast<char*>(data), p.Size};
  }
  if (ok_ && fd_ >= 0 && !WriteParts(fd_, parts, n)) {
    ok_ = false;
    error_ = errno;
  }
  // Only now: the converted text is still being written until here.
  pieces_.clear();
  converted_.clear();
}

bool TFileText::Finish() {
  if (fd_ < 0) return false;
  Flush();
  bool ok = ok_;
  ok = ::ftruncate(fd_, ok ? static_cast<off_t>(bytes_) : 0) == 0 && ok;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (error_) errno = error_;
  return ok;
}

bool WriteListingFile(const std::string& Path, const ListingResult& R, bool Tables, bool ToUtf8, TFileText* Buffer) {
  TFileText own;
  TFileText& out = Buffer ? *Buffer : own;
  if (!out.Open(Path)) return false;
  out.AddLines(R.Source, ToUtf8);
  if (Tables) {
    out.Add("==== Type Table ====\n");
    out.AddLines(R.TypeTable, ToUtf8);
    out.Add("==== Address Table ====\n");
    out.AddLines(R.AddrTable, ToUtf8);
    out.Add("==== Fix Up Table ====\n");
    out.AddLines(R.FixupTable, ToUtf8);
  }
  return out.Finish();
}

bool WritePascalFile(const std::string& Path, const ListingResult& R, bool ToUtf8, TFileText* Buffer) {
  TFileText own;
  TFileText& out = Buffer ? *Buffer : own;
  if (!out.Open(Path)) return false;
  out.AddLines(R.Pascal, ToUtf8);
  return out.Finish();
}

namespace {

// Workers that each list one unit after another grow and shrink their heaps
// by the size of a unit's records every time; the system calls that do it
// take a lock of the whole process, and with a worker per core they queue
// on it. The heaps keep what they grew to instead.
void KeepGrownHeaps() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 64 << 20);
  });
#endif
}

}  // namespace

int RunBatch(const BatchOptions& Options, std::ostream& Err, BatchSummary* Summary) {
  auto start = std::chrono::steady_clock::now();
  KeepGrownHeaps();
  std::vector<std::string> missing;
  std::vector<BatchUnit> units = CollectBatchUnits(Options.Paths, Options.Recursive, missing);
  for (const std::string& m : missing) Err << "morvia: " << ShownText(m) << ": no such file or folder\n";

  std::error_code ec;
  fs::create_directories(Options.OutDir, ec);
  if (!fs::is_directory(Options.OutDir, ec)) {
    Err << "morvia: " << ShownText(Options.OutDir) << ": cannot make the output folder\n";
    return 2;
  }

  BatchRun run;
  run.Options = &Options;
  run.Units = &units;
  run.Errors.resize(units.size());
  run.Messages.resize(units.size());
  run.OutFiles.resize(units.size());
  uint64_t totalBytes = 0;
  for (const BatchUnit& u : units) totalBytes += u.Size;

  if (Options.Json) {
    std::string path = (fs::path(Options.OutDir) / "units.jsonl").string();
    errno = 0;
    run.JsonFile = std::fopen(path.c_str(), "wb");
    if (!run.JsonFile) {
      Err << "morvia: " << ShownText(CannotWriteFile(path, errno)) << "\n";
      return 2;
    }
  } else {
    // Output folders are made here, each once, before the workers start;
    // two units that would write the same file: the second one fails.
    std::map<std::string, std::string> taken;
    std::set<std::string> made;
    for (size_t k = 0; k < units.size(); ++k) {
      fs::path out = fs::path(Options.OutDir) / (units[k].Relative + (Options.Pascal ? ".pas" : ".int"));
      auto [it, fresh] = taken.emplace(out.string(), units[k].Path);
      if (!fresh) {
        run.OutFiles[k] = std::string(1, '\0') + "its output " + out.string() + " is that of " + it->second;
        continue;
      }
      if (made.insert(out.parent_path().string()).second) fs::create_directories(out.parent_path(), ec);
      run.OutFiles[k] = out.string();
    }
  }

  unsigned jobs = Options.Jobs ? Options.Jobs : AvailableCores();
  jobs = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(jobs, units.size())));
  std::vector<std::thread> workers;
  workers.reserve(jobs);
  for (unsigned k = 0; k < jobs; ++k) workers.emplace_back([&run] { Work(run); });

  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  if (Options.Progress) {
    std::unique_lock<std::mutex> lock(run.DoneMutex);
    while (run.Done.load() < units.size()) {
      run.DoneSignal.wait_for(lock, std::chrono::milliseconds(250));
      Err << "\r" << ProgressLine(run, elapsed(), totalBytes) << "\x1b[K" << std::flush;
    }
    Err << "\r\x1b[K";
  }
  for (std::thread& t : workers) t.join();
  bool written = true;
  errno = 0;
  if (run.JsonFile && std::fclose(run.JsonFile) != 0) {
    Err << "morvia: " << ShownText(CannotWriteFile((fs::path(Options.OutDir) / "units.jsonl").string(), errno)) << "\n";
    written = false;
  }

  // failed.txt names each failed unit with its error, in path order.
  std::vector<std::pair<std::string, std::string>> failed;
  for (size_t k = 0; k < units.size(); ++k)
    if (!run.Errors[k].empty()) failed.emplace_back(units[k].Path, run.Errors[k]);
  for (const std::string& m : missing) failed.emplace_back(m, "no such file or folder");
  std::sort(failed.begin(), failed.end());
  std::string failedText;
  for (const auto& [path, error] : failed) failedText += ShownText(path) + ": " + ShownText(error) + "\n";
  std::string failedPath = (fs::path(Options.OutDir) / "failed.txt").string();
  if (!WriteWhole(failedPath, failedText)) Err << "morvia: " << ShownText(CannotWriteFile(failedPath, errno)) << "\n";

  // warnings.txt: what the listings said of their used units, in path order.
  std::vector<size_t> byPath(units.size());
  for (size_t k = 0; k < units.size(); ++k) byPath[k] = k;
  std::sort(byPath.begin(), byPath.end(), [&](size_t A, size_t B) { return units[A].Path < units[B].Path; });
  std::string warningsText;
  size_t warnings = 0, missingUses = 0;
  for (size_t k : byPath) {
    const UsedUnitMessages& m = run.Messages[k];
    for (const std::string& w : m.Warnings) warningsText += ShownText(units[k].Path) + ": " + ShownText(w) + "\n";
    if (!m.Note.empty()) warningsText += ShownText(units[k].Path) + ": " + ShownText(m.Note) + "\n";
    warnings += m.Warnings.size();
    missingUses += !m.Note.empty();
  }
  std::string warningsPath = (fs::path(Options.OutDir) / "warnings.txt").string();
  if (!WriteWhole(warningsPath, warningsText)) Err << "morvia: " << ShownText(CannotWriteFile(warningsPath, errno)) << "\n";

  double seconds = elapsed();
  size_t failedUnits = failed.size() - missing.size();
  char megabytes[32];
  const uint64_t readBytes = run.BytesRead.load();
  std::snprintf(megabytes, sizeof megabytes, "%.1f MB", static_cast<double>(readBytes) / 1e6);
  Err << "morvia: " << units.size() << " units listed, " << failedUnits << " failed, " << warnings
      << (warnings == 1 ? " warning, " : " warnings, ") << missingUses << " with used units not found, " << megabytes << " in "
      << Seconds(seconds) << " (" << Rate(readBytes, seconds) << ", " << jobs << (jobs == 1 ? " worker" : " workers")
      << ")\n";
  if (Summary)
    *Summary = BatchSummary{units.size(), failedUnits, readBytes, seconds, run.HeldBytes.load(), run.OutputBytes.load(),
                            warnings, missingUses};
  return failed.empty() && written ? 0 : 1;
}

}  // namespace morvia
