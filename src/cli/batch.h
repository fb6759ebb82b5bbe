// Batch listing: every unit file of a set of files and folders listed into a
// file of its own under an output folder, on several worker threads.
//
// Each worker lists through its own ListingSession, so a unit used by many
// is read once per worker; the units are handed out largest first. A unit
// that fails is written as far as it got, named in OUTDIR/failed.txt and never
// stops the others. What the listings say of their used units (the files that
// could not be read, the units not found) goes to OUTDIR/warnings.txt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "listing/listing_api.h"

namespace morvia {

struct BatchOptions {
  std::vector<std::string> Paths;  // unit files and folders
  std::string OutDir;
  bool Recursive = false;          // descend into the folders' subfolders
  unsigned Jobs = 0;               // workers; 0: the cores available
  bool Tables = false;             // append the three tables to each listing
  bool Json = false;               // OUTDIR/units.jsonl instead of the text files
  bool Pascal = false;             // <name>.pas, the units as Pascal source, instead of the listings
  bool Progress = false;           // a progress line on the error stream
  size_t KeptBytesPerWorker = ListingSession::kDefaultKeptBytes;
  ListingOptions Listing;
};

struct BatchUnit {
  std::string Path;      // the unit file as found
  std::string Relative;  // its path relative to the PATH that named it, without extension
  uint64_t Size = 0;
};

struct BatchSummary {
  size_t Units = 0;
  size_t Failed = 0;
  uint64_t Bytes = 0;  // the sizes of the unit files read (not of those refused unread)
  double Seconds = 0;
  // What the workers held, each figure summed over them: the most unit file
  // bytes a worker held at once, and the largest output it assembled for a
  // unit (the listing's lines or the JSON document).
  uint64_t HeldBytes = 0;
  uint64_t OutputBytes = 0;
  // The warnings of used units that could not be read, and the units with
  // used units not found (both named in OUTDIR/warnings.txt).
  size_t Warnings = 0;
  size_t UnitsWithMissingUses = 0;
};

// The unit files (extension .dcu in any case) named by Paths: files as
// given, folders by their entries (with Recursive, their subfolders' too),
// largest first and by path among equal sizes; a file reached again by the
// same path is left out. A PATH that is neither a file nor a folder goes to
// Missing.
std::vector<BatchUnit> CollectBatchUnits(const std::vector<std::string>& Paths, bool Recursive,
                                         std::vector<std::string>& Missing);

// The cores this process may run on.
unsigned AvailableCores();

// An output file written over from its start: the text comes as the pieces
// of the result's lists themselves and a few headings, gathered and written
// in one system call for up to 1024 of them; pieces of code page 1252 are
// converted to UTF-8 on the way, in a buffer that is written out once it
// holds 256 KB. A worker keeps one for all its files, so that its buffers
// are reused.
class TFileText {
 public:
  TFileText() = default;
  TFileText(const TFileText&) = delete;
  TFileText& operator=(const TFileText&) = delete;
  ~TFileText();

  // Starts the file; false, with errno set, when it cannot be opened.
  bool Open(const std::string& Path);
  // Text stays where it is until Finish.
  void Add(std::string_view Text);
  void AddLines(const TTextList& Lines, bool ToUtf8);
  // Writes the rest, cuts the file where the text ends (at nothing when it
  // could not all be written, so that no old text is left behind it) and
  // closes it; false, with errno set, when the text could not all be written.
  bool Finish();
  // The bytes of the text so far.
  uint64_t Bytes() const { return bytes_; }

 private:
  struct TPiece {
    const char* Data;  // null: Size bytes of converted_ from Offset
    size_t Size;
    size_t Offset;
  };
  void Flush();

  int fd_ = -1;
  int error_ = 0;  // the errno of the first write that failed
  bool ok_ = true;
  std::vector<TPiece> pieces_;
  std::string converted_;
  uint64_t bytes_ = 0;
};

// The listing text as the tool writes it: the unit text and, with Tables,
// the type, address and fixup tables under their headings; with ToUtf8 the
// lines are taken as code page 1252 (a listing with RawBytes) and written
// as UTF-8. Buffer, when given, is the TFileText to reuse. False, with errno
// set, when it could not all be written.
bool WriteListingFile(const std::string& Path, const ListingResult& R, bool Tables, bool ToUtf8 = false,
                      TFileText* Buffer = nullptr);
// The Pascal source of R (ListingOptions.Pascal) as a file, the same way.
bool WritePascalFile(const std::string& Path, const ListingResult& R, bool ToUtf8 = false, TFileText* Buffer = nullptr);

// Lists every unit; the result is the exit status: 0 when all listed, 1 when
// any failed or a PATH was missing, 2 when the output folder cannot be made.
// Ends with one summary line on Err.
int RunBatch(const BatchOptions& Options, std::ostream& Err, BatchSummary* Summary = nullptr);

}  // namespace morvia
