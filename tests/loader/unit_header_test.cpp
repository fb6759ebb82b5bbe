/*
 * Builds small unit images in memory, loads them through LoadImage and checks what the header
 * leaves in the unit, or which error text comes out. Minimal supplies a valid start that callers
 * close with the 0x90 tag, and ErrorOf turns a thrown Exception into its message for matching. The
 * later tests cover name extraction, a file that cannot be opened and cuts of a sample image.
 */
#include <gtest/gtest.h>

#include "listing/unit_listing.h"
#include "loader/unit.h"
#include "loader/unit_set.h"
#include "support/test_support.h"
#include "writer/sample_unit.h"
#include "writer/unit_writer.h"

namespace morvia {
namespace {

using testing::LoadImage;
using testing::UnitWriter;

// A minimal unit of the generation: header, one source file, end of stream.
UnitWriter Minimal(int Version, std::string_view Source = "Demo.pas") {
  UnitWriter w(Version);
  w.Header(0xCAFE0001, 0x10).SourceFile(Source, testing::PackFileTime(2001, 2, 3, 4, 5, 6));
  return w;
}

// An empty result means that no Exception was thrown, so a search in it finds nothing and the
// checks below fail.
std::string ErrorOf(const std::vector<uint8_t>& Image, int32_t Required = 0) {
  try {
    LoadImage(Image, Required);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

TEST(UnitHeader, EveryGenerationLoads) {
  for (int v : {2, 3, 4, 5}) {
    auto u = LoadImage(Minimal(v).Tag(0x90).Finish());
    EXPECT_EQ(u->UnitVersion, v);
    EXPECT_EQ(u->UnitName, "Demo");
    // Minimal writes the same stamp and flags for each version, yet generation 2 must show zero
    // for both.
    EXPECT_EQ(u->UnitStamp, v == 2 ? 0u : 0xCAFE0001u);
    EXPECT_EQ(u->UnitFlags, v == 2 ? 0u : 0x10u);
    ASSERT_EQ(u->SourceFiles.size(), 1u);
    EXPECT_EQ(NameView(u->SourceFiles[0].FileNameRef()), "Demo.pas");
    EXPECT_FALSE(u->HeaderOnly);
  }
}

TEST(UnitHeader, RequiredVersionStopsAfterTheMagic) {
  auto image = Minimal(3).Tag(0x90).Finish();
  auto other = LoadImage(image, 4);
  EXPECT_TRUE(other->HeaderOnly);
  EXPECT_EQ(other->UnitVersion, 3);
  EXPECT_TRUE(other->UnitName.empty());
  EXPECT_TRUE(other->SourceFiles.empty());
  // A required version of 0 accepts any generation.
  for (int required : {0, 3}) {
    auto u = LoadImage(image, required);
    EXPECT_FALSE(u->HeaderOnly);
    EXPECT_EQ(u->UnitName, "Demo");
  }
}

TEST(UnitHeader, FormatErrors) {
  auto good = Minimal(5).Tag(0x90).Finish();
  auto badMagic = good;
  // The magic is stored lowest byte first, so this byte becomes the last two digits of the
  // reported value.
  badMagic[0] = 0x11;
  EXPECT_NE(ErrorOf(badMagic).find("Wrong magic: 0xF21F1411"), std::string::npos) << ErrorOf(badMagic);

  auto badSize = good;
  // This lowers the stored size by one only while its low byte is not zero; a zero would wrap to
  // 0xFF without a borrow.
  badSize[4] = static_cast<uint8_t>(badSize[4] - 1);  // one less than the real size
  EXPECT_NE(ErrorOf(badSize).find(FormatText("Wrong size: 0x%x<>0x%x", {good.size(), good.size() - 1})),
            std::string::npos)
      << ErrorOf(badSize);

  UnitWriter none(5);
  none.Header().Tag(0x90);
  std::string err = ErrorOf(none.Finish());
  EXPECT_NE(err.find("No source files"), std::string::npos) << err;
  EXPECT_EQ(err.rfind("Error at 0x", 0), 0u);

  EXPECT_NE(ErrorOf({}).find("Wrong block size 4"), std::string::npos);
}

TEST(UnitHeader, SourceRecordsOfEveryKind) {
  UnitWriter w(5);
  w.Header().SourceFile("Impl.obj", -1, 0, 'q').SourceFile("Res.res", 7, 1, 'r').SourceFile("Fast.asm", 9, 2, 's')
      .Tag(0x90);
  auto u = LoadImage(w.Finish());
  EXPECT_EQ(u->UnitName, "Impl");
  ASSERT_EQ(u->SourceFiles.size(), 3u);
  EXPECT_EQ(u->SourceFiles[0].FileTime, -1);
  EXPECT_EQ(u->SourceFiles[2].Tag(), 's');
  EXPECT_EQ(u->SourceFiles[2].FileTime, 9);
  EXPECT_EQ(u->SourceFiles[2].SourceFlag, 2);
}

TEST(UnitHeader, UnitNameFromTheFirstSourceFile) {
  // The name ends at the first dot after the folder, not at the last one.
  EXPECT_EQ(UnitNameFromSource("C:\\SRC\\My.Unit.pas"), "My");
  EXPECT_EQ(UnitNameFromSource("D:Name.pas"), "Name");
  EXPECT_EQ(UnitNameFromSource("SysUtils.pas"), "SysUtils");
  EXPECT_EQ(UnitNameFromSource("NoExt"), "NoExt");
  // A path written with forward slashes is cut there too.
  EXPECT_EQ(UnitNameFromSource("src/Foo.pas"), "Foo");
  EXPECT_EQ(UnitNameFromSource("a\\b/c:Mixed.pas"), "Mixed");
}

TEST(UnitHeader, MissingFileIsAnInputOutputError) {
  TUnit u("/nonexistent/dir/X.dcu");
  EXPECT_THROW(u.LoadFromFile(0), EInOutError);
}

// Every prefix of the sample unit, with its stored size as written and with
// the stored size patched to the cut length: each ends in an error or a
// listing, never a crash (the sanitizer build checks the reads).
TEST(UnitHeader, TruncatedSampleEndsInErrorsOrListings) {
  const std::vector<uint8_t> full = testing::SampleUnitImage();
  int errors = 0, listings = 0;
  for (size_t len = 0; len <= full.size(); ++len) {
    for (bool patch : {false, true}) {
      std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
      // The size is stored lowest byte first, so a cut of 0x123 bytes gets 23 01 00 00. Below 8
      // bytes the field is incomplete and both runs load the same bytes.
      if (patch && cut.size() >= 8)
        for (int k = 0; k < 4; ++k) cut[4 + static_cast<size_t>(k)] = static_cast<uint8_t>(len >> (8 * k));
      try {
        auto u = LoadImage(cut);
        testing::ListingOf(u.get());
        ++listings;
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind("Error at 0x", 0), 0u) << e.Message();
        ++errors;
      }
    }
  }
  // The unpatched short cuts number full.size(), so a higher count needs patched cuts to fail as
  // well.
  EXPECT_GT(errors, static_cast<int>(full.size()));
  EXPECT_GT(listings, 0);
}

}  // namespace
}  // namespace morvia
