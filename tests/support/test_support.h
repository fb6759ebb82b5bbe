// Helpers shared by the tests: temporary folders, loading synthetic units,
// capturing the printer's output and finding the real-unit corpus.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loader/unit.h"
#include "output/printer.h"
#include "writer/unit_writer.h"

namespace morvia::testing {

// A fresh folder removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& Name) const { return (path_ / Name).string(); }
  std::string Write(const std::string& Name, const std::vector<uint8_t>& Bytes) const;

 private:
  std::filesystem::path path_;
};

// Loads an image as a unit of no set (its used units are not found); errors
// propagate.
std::unique_ptr<TUnit> LoadImage(const std::vector<uint8_t>& Image, int32_t RequiredVersion = 0,
                                 const std::string& FileName = "test.dcu");

// A unit of the generation with its header and one source file, ready for
// uses blocks and declarations.
UnitWriter StartUnit(int Version = 5, std::string_view Source = "Test.pas");
// The message of the format error that loading Image raises, or "" if none.
std::string LoadError(const std::vector<uint8_t>& Image);
// The main text of the unit's listing.
std::string ListingOf(TUnit* U);

// Resets the printer, the lists and the options before a test prints.
void ResetOutput();
// The lines of a list joined with '\n'.
std::string Joined(const TTextList& Lines);
// Prints what Fn prints into Lists.MainLines, flushes, and returns the lines.
template <class Fn>
std::string Printed(Fn&& F) {
  ResetOutput();
  F();
  FlushLine();
  return Joined(Lists.MainLines);
}

// Sets an environment variable (or unsets it, for none) and puts it back
// with the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* Name, const char* Value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Puts a file on standard input (file descriptor 0) and the old one back
// with the object.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& Path);
  ~StdinFrom();
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  int saved_;
};

// The folder of real unit files of generations 2 to 5, the one of
// generations 6 and 7, and the folder of the Pascal sources of many of them;
// empty when absent.
std::filesystem::path CorpusDir();
std::filesystem::path CorpusDir67();
std::filesystem::path SourcesDir();
// Every unit file of both corpora, sorted by path.
std::vector<std::filesystem::path> CorpusUnits();
// The runtime folder that a unit of the corpus is listed against (its
// generation's, or the one before it where its own is not there); empty
// when there is none.
std::filesystem::path CorpusLibraryFor(const std::filesystem::path& Unit);

}  // namespace morvia::testing
