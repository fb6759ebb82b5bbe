// Real unit files that nobody on the project wrote: every one must list.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "listing/listing_api.h"
#include "listing/unit_listing.h"
#include "loader/format_traits.h"
#include "loader/unit.h"
#include "loader/unit_set.h"
#include "output/options.h"
#include "support/test_support.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;

// The first Limit bytes of a file (all of it by default).
std::vector<uint8_t> ReadHead(const fs::path& P, size_t Limit = SIZE_MAX) {
  std::ifstream f(P, std::ios::binary);
  std::error_code ec;
  size_t size = std::min<size_t>(static_cast<size_t>(fs::file_size(P, ec)), Limit);
  std::vector<uint8_t> out(size);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
  return out;
}

// The traits of the file's generation, told by its first four bytes.
const TFormatTraits* TraitsOfHead(const std::vector<uint8_t>& B) {
  if (B.size() < 4) return nullptr;
  return FormatTraitsByMagic(B[0] | B[1] << 8 | B[2] << 16 | static_cast<uint32_t>(B[3]) << 24);
}

int VersionOfMagic(const std::vector<uint8_t>& B) {
  const TFormatTraits* t = TraitsOfHead(B);
  return t ? t->Generation : 0;
}

uint32_t StampOf(const std::vector<uint8_t>& B) {
  return B.size() < 16 ? 0 : B[12] | B[13] << 8 | B[14] << 16 | static_cast<uint32_t>(B[15]) << 24;
}

// The first source file's name, read straight from the header bytes.
std::string FirstSourceName(const std::vector<uint8_t>& B) {
  const TFormatTraits* t = TraitsOfHead(B);
  size_t p = 13;
  if (t && t->HasStampAndFlags) {
    const size_t flagsAt = 18 + (t->ThirdByteBeforeFlags ? 1 : 0);
    uint8_t b0 = B[flagsAt];
    size_t flagBytes = (b0 & 1) == 0 ? 1 : (b0 & 2) == 0 ? 2 : (b0 & 4) == 0 ? 3 : (b0 & 8) == 0 ? 4 : 5;
    p = flagsAt + flagBytes + (t->ByteAfterFlags ? 1 : 0);
  }
  return std::string(reinterpret_cast<const char*>(&B[p + 2]), B[p + 1]);
}

class CorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    units_ = testing::CorpusUnits();
    if (units_.empty()) GTEST_SKIP() << "no corpus of real unit files";
    ResetOptionsToDefaults();
  }
  void TearDown() override { ResetOptionsToDefaults(); }
  std::vector<fs::path> units_;
};

// Positions of the lines of List, one after the other, or npos.
size_t FindLinesInOrder(const TTextList& Lines, size_t From, const std::vector<std::string>& Wanted) {
  size_t k = From;
  for (const std::string& w : Wanted) {
    while (k < Lines.size() && Lines[k] != w) ++k;
    if (k == Lines.size()) return std::string::npos;
    ++k;
  }
  return k;
}

TEST_F(CorpusTest, EveryUnitListsItsSkeletonSourcesAndUses) {
  ListingOptions options;
  options.ShowImpNames = false;
  options.RawBytes = true;
  // One unit's checks; false as soon as one of them fails, so that the count
  // below tells how many units passed them all.
  auto check = [&](const fs::path& path) {
    std::vector<uint8_t> bytes = ReadHead(path, 1024);
    ListingResult v = ListUnitFile(path.string(), options);
    if (v.Error) {
      ADD_FAILURE() << v.Error->Describe();
      return false;
    }
    if (!v.Found || !v.Unit || v.Source.size() < 4) {
      ADD_FAILURE() << "no listing";
      return false;
    }
    // The unit's hints, where its generation marks them in the flags.
    const TFormatTraits* t = TraitsOfHead(bytes);
    std::string hints;
    if (t && (v.Unit->Flags & t->UnitDeprecatedFlag)) hints += " deprecated";
    if (t && (v.Unit->Flags & t->UnitPlatformFlag)) hints += " platform";
    EXPECT_EQ(v.Source[0], "unit " + UnitNameFromSource(FirstSourceName(bytes)) + hints + ";");
    EXPECT_EQ(v.Source[1], "{Source files:");
    std::string sources;
    size_t k = 2;
    for (; k < v.Source.size(); ++k) {
      sources += v.Source[k];
      if (!v.Source[k].empty() && v.Source[k].back() == '}') break;
    }
    size_t at = 0;
    for (const SourceFileSummary& f : v.Unit->SourceFiles) {
      at = sources.find(f.Name, at);
      if (at == std::string::npos) {
        ADD_FAILURE() << "source file missing: " << f.Name;
        return false;
      }
    }
    // The uses lists name every used unit of their section in file order.
    const char* titles[3] = {"uses", "uses", "imports"};
    size_t from = FindLinesInOrder(v.Source, k, {"interface"});
    size_t impl = from == std::string::npos ? from : FindLinesInOrder(v.Source, from, {"implementation"});
    if (impl == std::string::npos) {
      ADD_FAILURE() << "no interface or implementation line";
      return false;
    }
    bool ok = true;
    for (uint8_t section = 0; section < 3; ++section) {
      std::vector<std::string> wanted;
      for (const UsedUnitSummary& e : v.Unit->Uses)
        if (e.Section == section) wanted.push_back("  " + e.Name + ",");
      if (wanted.empty()) continue;
      wanted.back().back() = ';';
      wanted.insert(wanted.begin(), titles[section]);
      if (FindLinesInOrder(v.Source, section == 0 ? from : impl, wanted) == std::string::npos) {
        ADD_FAILURE() << "uses list of section " << int(section);
        ok = false;
      }
    }
    if (FindLinesInOrder(v.Source, impl, {"end."}) == std::string::npos) {
      ADD_FAILURE() << "no end.";
      ok = false;
    }
    return ok;
  };
  size_t checked = 0;
  for (const fs::path& path : units_) {
    SCOPED_TRACE(path.string());
    if (check(path)) ++checked;
  }
  EXPECT_EQ(checked, units_.size());
}

TEST_F(CorpusTest, ToolListsEveryUnitWithTables) {
  for (const fs::path& path : units_) {
    SCOPED_TRACE(path.string());
    std::ostringstream out, err;
    int status = RunMorvia({"--tables", path.string()}, out, err);
    EXPECT_EQ(status, 0) << err.str();
    std::string s = out.str();
    EXPECT_NE(s.find("==== Type Table ====\ntypes\n"), std::string::npos);
    EXPECT_NE(s.find("==== Address Table ====\naddrs\n"), std::string::npos);
  }
}

// Used units resolve against the unit's own folder and the runtime library:
// they load when generation and stamp match what the using unit recorded and
// are refused cleanly otherwise.
TEST_F(CorpusTest, UsedUnitsResolveAgainstTheRuntimeLibrary) {
  auto findIn = [](const fs::path& Dir, const std::string& Name) -> fs::path {
    std::error_code ec;
    fs::path exact = Dir / (Name + ".dcu");
    if (fs::is_regular_file(exact, ec)) return exact;
    for (const auto& e : fs::directory_iterator(Dir, ec))
      if (e.is_regular_file() && SameText(e.path().filename().string(), Name + ".dcu")) return e.path();
    return {};
  };
  int loaded = 0, refused = 0, absent = 0, skipped = 0;
  fs::path folder;
  std::unique_ptr<TUnitSet> set;
  for (const fs::path& path : units_) {
    SCOPED_TRACE(path.string());
    // Units of one folder share one set, as when they are opened one after
    // the other; a new folder starts afresh.
    const fs::path lib = testing::CorpusLibraryFor(path);
    if (path.parent_path() != folder) {
      folder = path.parent_path();
      TLibrarySettings library;
      if (!lib.empty()) library.ExtraDirs = {lib.string()};
      set = std::make_unique<TUnitSet>(library);
    }
    TUnit* u = set->OpenFile(path.string());
    ASSERT_NE(u, nullptr);
    set->BeginResolution(u, u->FileName);
    for (int32_t i = 0; i < static_cast<int32_t>(u->UsedUnits.size()); ++i) {
      const UsedUnitRec& e = *u->UsedUnits[static_cast<size_t>(i)];
      std::string name(NameView(e.Name));
      if (e.Section == 2) {
        ++skipped;  // DLLs are not units
        continue;
      }
      fs::path file = findIn(path.parent_path(), name);
      if (file.empty() && !lib.empty()) file = findIn(lib, name);
      TUnit* used = u->UsedUnitObject(i);
      if (file.empty()) {
        EXPECT_EQ(used, nullptr) << name;
        ++absent;
        continue;
      }
      std::vector<uint8_t> head = ReadHead(file, 16);
      bool match = TraitsOfHead(head) == u->Traits &&
                   (!u->Traits->StampsChecked || e.UnitRef->ImpHash == 0 || StampOf(head) == e.UnitRef->ImpHash);
      if (match) {
        ASSERT_NE(used, nullptr) << name << " from " << file;
        EXPECT_TRUE(SameText(used->UnitName, name));
        ++loaded;
      } else {
        EXPECT_EQ(used, nullptr) << name;
        ++refused;
      }
    }
  }
  std::printf("used units: %d loaded, %d refused (generation or stamp), %d not found, %d DLLs\n", loaded, refused,
              absent, skipped);
  EXPECT_GT(loaded, 0);
}

TEST_F(CorpusTest, EveryUnitLoadsItsWholeStream) {
  for (const fs::path& path : units_) {
    SCOPED_TRACE(path.string());
    std::unique_ptr<TUnit> u;
    try {
      u = testing::LoadImage(ReadHead(path), 0, path.string());
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
      continue;
    }
    // The unit-level list ends with tag 0x90 after the data block and the
    // fixup table.
    EXPECT_EQ(InputCursor.CurTag, 0x90);
    EXPECT_NE(u->DataBlock, nullptr);
    EXPECT_TRUE(u->HasFixupTable);
    std::string text = testing::ListingOf(u.get());
    EXPECT_NE(text.find("\nend.\n"), std::string::npos);
    ASSERT_FALSE(Lists.FixupLines.empty());
    EXPECT_EQ(Lists.FixupLines.size(), static_cast<size_t>(u->FixupCount) + 1);  // and the final empty line
    EXPECT_EQ(Lists.FixupLines.back(), "");
  }
}

// A real unit of each generation, cut at many lengths (with the stored size
// as written and patched to the cut) and with single bytes changed: every
// run ends in a listing or a format error.
TEST_F(CorpusTest, DamagedUnitsEndInListingsOrFormatErrors) {
  std::map<int, fs::path> picks;
  for (const fs::path& path : units_) {
    std::error_code ec;
    uintmax_t size = fs::file_size(path, ec);
    int v = VersionOfMagic(ReadHead(path, 4));
    if (!picks.count(v) && size > 2000 && size < 40000) picks[v] = path;
  }
  uint32_t rng = 12345;
  auto next = [&rng] {
    rng = rng * 1103515245u + 12345u;
    return rng >> 8;
  };
  int listings = 0, errors = 0;
  auto run = [&](const std::vector<uint8_t>& Image) {
    try {
      auto u = testing::LoadImage(Image);
      testing::ListingOf(u.get());
      ++listings;
    } catch (const Exception& e) {
      // An error in reading names the place in the file; one in printing
      // (a limit the damaged types run into) has none.
      if (e.Offset() >= 0)
        EXPECT_EQ(e.Message().rfind("Error at 0x", 0), 0u) << e.Message();
      else
        EXPECT_EQ(e.Message().find("Error at"), std::string::npos) << e.Message();
      ++errors;
    }
  };
  for (const auto& [version, path] : picks) {
    SCOPED_TRACE(path.string());
    const std::vector<uint8_t> full = ReadHead(path);
    for (int k = 0; k < 150; ++k) {
      size_t len = k < 50 ? static_cast<size_t>(k) : next() % full.size();
      std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
      run(cut);
      if (cut.size() >= 8) {
        for (int b = 0; b < 4; ++b) cut[4 + static_cast<size_t>(b)] = static_cast<uint8_t>(len >> (8 * b));
        run(cut);
      }
    }
    for (int k = 0; k < 300; ++k) {
      std::vector<uint8_t> flipped = full;
      size_t at = 16 + next() % (full.size() - 16);
      flipped[at] ^= static_cast<uint8_t>(1u << (next() % 8));
      run(flipped);
    }
  }
  EXPECT_GT(errors, 0);
  EXPECT_GT(listings, 0);
}

}  // namespace
}  // namespace morvia
