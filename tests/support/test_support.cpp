/*
 * Gives tests their surroundings: throwaway folders, units loaded from bytes, captured listing
 * text, and the places of real units. The printer and its lists are global, so capturing means
 * resetting them, printing, then joining the main lines. The guard objects change the state of the
 * whole process and undo it when destroyed, so nested guards on one variable must end in reverse
 * order. A corpus folder that is absent shows as an empty path, not as an error.
 */
#include "support/test_support.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "listing/unit_listing.h"
#include "loader/format_traits.h"
#include "loader/unit_set.h"
#include "output/options.h"

namespace morvia::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  // The process id keeps test programs running at once apart, and the counter separates folders
  // within one process.
  path_ = fs::temp_directory_path() /
          ("morvia-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // A process id can come round again, and files left from then would mix with the new ones.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // With the error code a failed removal does not throw, which would end the program from a
  // destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& Name, const std::vector<uint8_t>& Bytes) const {
  std::string p = File(Name);
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  return p;
}

std::unique_ptr<TUnit> LoadImage(const std::vector<uint8_t>& Image, int32_t RequiredVersion,
                                 const std::string& FileName) {
  auto u = std::make_unique<TUnit>(FileName);
  u->LoadFromImage(Image, RequiredVersion ? FormatTraitsOf(RequiredVersion) : nullptr);
  return u;
}

UnitWriter StartUnit(int Version, std::string_view Source) {
  UnitWriter w(Version);
  w.Header().SourceFile(Source);
  return w;
}

std::string LoadError(const std::vector<uint8_t>& Image) {
  try {
    LoadImage(Image);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

std::string ListingOf(TUnit* U) {
  ResetOutput();
  ShowUnit(U);
  return Joined(Lists.MainLines);
}

void ResetOutput() {
  ClearAllLists();
  ResetPrinter();
  Printer.QuietDepth = 0;
  Printer.ShowAux = false;
  Printer.DryRun = false;
  Printer.OutputTarget = 0;
}

std::string Joined(const TTextList& Lines) {
  std::string out;
  for (size_t k = 0; k < Lines.size(); ++k) {
    if (k) out.push_back('\n');
    out += Lines[k];
  }
  return out;
}

ScopedEnv::ScopedEnv(const char* Name, const char* Value) : name_(Name) {
  // Copied before the change, since setenv may invalidate the pointer; left unset if the variable
  // did not exist, which differs from an empty value.
  if (const char* old = std::getenv(Name)) saved_ = old;
  if (Value)
    ::setenv(Name, Value, 1);
  else
    ::unsetenv(Name);
}

ScopedEnv::~ScopedEnv() {
  if (saved_)
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

StdinFrom::StdinFrom(const std::string& Path) : saved_(::dup(0)) {
  const int fd = ::open(Path.c_str(), O_RDONLY);
  ::dup2(fd, 0);
  ::close(fd);
}

StdinFrom::~StdinFrom() {
  ::dup2(saved_, 0);
  ::close(saved_);
}

namespace {

fs::path FolderOf(const char* Env, const char* Default) {
  const char* env = std::getenv(Env);
  // A variable set to an empty string counts as not set.
  fs::path p = env && *env ? fs::path(env) : fs::path(Default);
  std::error_code ec;
  return fs::is_directory(p, ec) ? p : fs::path();
}

void AddUnits(const fs::path& Dir, std::vector<fs::path>& Out) {
  if (Dir.empty()) return;
  for (const auto& e : fs::recursive_directory_iterator(Dir)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    // The unsigned char matters, as tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".dcu") Out.push_back(e.path());
  }
}

}  // namespace

fs::path CorpusDir() { return FolderOf("MORVIA_CORPUS", MORVIA_CORPUS_DIR); }
fs::path CorpusDir67() { return FolderOf("MORVIA_CORPUS67", MORVIA_CORPUS67_DIR); }
fs::path SourcesDir() { return FolderOf("MORVIA_SOURCES", MORVIA_SOURCES_DIR); }

std::vector<fs::path> CorpusUnits() {
  std::vector<fs::path> out;
  AddUnits(CorpusDir(), out);
  AddUnits(CorpusDir67(), out);
  // Directory iteration has no fixed order.
  std::sort(out.begin(), out.end());
  return out;
}

fs::path CorpusLibraryFor(const fs::path& Unit) {
  const std::string u = Unit.generic_string();
  // A plain text prefix, so a folder named corpus would also match corpus67; hence the test for
  // CorpusDir67 comes first.
  auto under = [&](const fs::path& Dir) { return !Dir.empty() && u.rfind(Dir.generic_string(), 0) == 0; };
  fs::path lib;
  if (under(CorpusDir67()))
    lib = CorpusDir67() / "v6/earthsiege2+borland-cpp-ide/LIB/Obj";
  else if (under(CorpusDir()))
    lib = CorpusDir() / "v5/Moobylicious+delphi5compiler/lib";
  std::error_code ec;
  return !lib.empty() && fs::is_directory(lib, ec) ? lib : fs::path();
}

}  // namespace morvia::testing
