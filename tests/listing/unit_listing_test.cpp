#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "listing/listing_api.h"
#include "listing/unit_listing.h"
#include "loader/unit.h"
#include "loader/unit_set.h"
#include "output/options.h"
#include "support/test_support.h"
#include "writer/sample_unit.h"
#include "writer/unit_writer.h"

namespace morvia {
namespace {

using testing::Joined;
using testing::LoadImage;
using testing::PackFileTime;
using testing::UnitWriter;

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOptionsToDefaults(); }
  void TearDown() override { ResetOptionsToDefaults(); }
  // Lists the unit and returns the main text.
  std::string List(const std::vector<uint8_t>& Image) {
    unit_ = LoadImage(Image);
    testing::ResetOutput();
    ShowUnit(unit_.get());
    return Joined(Lists.MainLines);
  }
  std::unique_ptr<TUnit> unit_;
};

TEST_F(ListingTest, SkeletonOfAUnitWithoutUses) {
  UnitWriter w(5);
  w.Header(1, 0x40).SourceFile("Bare.pas", PackFileTime(1999, 12, 31, 23, 59, 58)).Tag(0x90);
  EXPECT_EQ(List(w.Finish()),
            "unit Bare;\n"
            "{Source files:\n"
            "  Bare.pas (1999-12-31 23:59:58)}\n"
            "\n"
            "interface\n"  // two empty lines for the uses, two for the declarations
            "\n"
            "\n"
            "\n"
            "\n"
            "implementation\n"
            "\n"
            "\n"
            "end.\n");
  EXPECT_EQ(Joined(Lists.TypeLines), "\n\ntypes");
  EXPECT_EQ(Joined(Lists.AddrLines), "\n\naddrs\n");  // the final flush ends the last list
  EXPECT_TRUE(Lists.FixupLines.empty());
}

TEST_F(ListingTest, FlagsAreAuxiliaryAndAbsentInGenerationTwo) {
  auto v3 = UnitWriter(3).Header(1, 0x40).SourceFile("F.pas").Tag(0x90).Finish();
  auto v2 = UnitWriter(2).Header().SourceFile("F.pas").Tag(0x90).Finish();
  EXPECT_EQ(List(v3).substr(0, 8), "unit F;\n");
  Options.ShowAuxValues = true;
  EXPECT_EQ(List(v3).substr(0, 24), "unit F; {Flags: 0x40}\n{S");
  EXPECT_EQ(List(v2).substr(0, 8), "unit F;\n");
}

TEST_F(ListingTest, SourceListWrapsAtCommas) {
  UnitWriter w(5);
  w.Header()
      .SourceFile("AVeryLongUnitNameForWrapping.pas", PackFileTime(2000, 1, 2, 3, 4, 6))
      .SourceFile("AnotherQuiteLongInclude.inc", PackFileTime(2000, 1, 2, 3, 4, 8))
      .SourceFile("Resources.res", -1, 0, 'r')
      .SourceFile("Code.obj", -1, 0, 'q')
      .Tag(0x90);
  std::string out = List(w.Finish());
  EXPECT_EQ(out.substr(0, out.find("\n\ninterface")),
            "unit AVeryLongUnitNameForWrapping;\n"
            "{Source files:\n"
            "  AVeryLongUnitNameForWrapping.pas (2000-01-02 03:04:06),\n"
            "  AnotherQuiteLongInclude.inc (2000-01-02 03:04:08), $R Resources.res,\n"
            "  $L Code.obj}");
}

UnitWriter WithUses() {
  UnitWriter w(5);
  w.Header()
      .SourceFile("U.pas")
      .Uses('d', "System", 1).ImportType("Integer", 1).ImportAddr("Beep", 2).EndBlock()
      .Uses('d', "Empty", 2).EndBlock()
      .Uses('e', "Windows", 3).ImportAddr("Sleep", 4).EndBlock()
      .Uses('h', "kernel32.dll", 0).ImportAddr("", 7).EndBlock()
      .Tag(0x90);
  return w;
}

TEST_F(ListingTest, UsesListsWithImportedNames) {
  EXPECT_EQ(List(WithUses().Finish()),
            "unit U;\n{Source files:\n  U.pas}\n\n"
            "interface\n"
            "uses\n"
            "  System {\n"
            "    T:Integer, A:Beep},\n"
            "  Empty;\n"
            "\n"
            "\n"
            "\n"
            "implementation\n"
            "uses\n"
            "  Windows {\n"
            "    A:Sleep};\n"
            "\n"
            "imports\n"
            "  kernel32.dll {\n"
            "    index $7};\n"
            "\n"
            "\n"
            "\n"
            "end.\n");
  Options.ShowImpNames = false;
  std::string plain = List(WithUses().Finish());
  EXPECT_NE(plain.find("uses\n  System,\n  Empty;\n"), std::string::npos) << plain;
  // Imports print qualified by their unit; the entry of a used unit too.
  EXPECT_EQ(Joined(Lists.TypeLines), "\n\ntypes\n  #1: System.Integer");
  EXPECT_EQ(Joined(Lists.AddrLines),
            "\n\naddrs\n  #1: System.System\n  #2: System.Integer\n  #3: System.Beep\n  #4: Empty.Empty\n"
            "  #5: Windows.Windows\n  #6: Windows.Sleep\n  #7: kernel32.dll.kernel32.dll\n  #8: index $7\n");
}

TEST_F(ListingTest, InterfaceOnlyStopsAfterTheInterface) {
  Options.InterfaceOnly = true;
  std::string out = List(WithUses().Finish());
  EXPECT_EQ(out.find("implementation"), std::string::npos);
  EXPECT_EQ(out.find("end."), std::string::npos);
  EXPECT_TRUE(Lists.TypeLines.empty());
  EXPECT_TRUE(Lists.AddrLines.empty());
}

TEST_F(ListingTest, FixupListColumns) {
  unit_ = LoadImage(UnitWriter(5).Header().SourceFile("Fx.pas").Tag(0x90).Finish());
  // Thirty-one address entries; the last is a declaration named Foo.
  static const uint8_t kFoo[] = {'*', 3, 'F', 'o', 'o'};
  struct TFoo : TNameDecl {} foo;
  foo.DeclPos = kFoo;
  for (int k = 1; k < 0x1F; ++k) unit_->RegisterAddrDecl(nullptr);
  foo.AddrIndex = unit_->RegisterAddrDecl(&foo);
  unit_->HasFixupTable = true;
  unit_->Fixups = {TFixupEntry::Make(0x1C, 5, 0x1F), TFixupEntry::Make(0x123456, 0x2A, 3)};
  unit_->FixupCount = 2;
  testing::ResetOutput();
  ShowUnit(unit_.get());
  EXPECT_EQ(Joined(Lists.FixupLines), "  0:     1C K 5 Foo {0x1F}\n  1: 123456 K2A ? {0x3}\n");
  unit_->AddrTable.clear();
}

TEST_F(ListingTest, TheFacadeKeepsThePartialListingOnAnError) {
  testing::TempDir dir;
  const ListingOptions defaults;
  std::string missing = dir.File("Nothing.dcu");
  ListingResult none = ListUnitFile(missing, defaults);
  EXPECT_FALSE(none.Found);
  ASSERT_TRUE(none.Error);
  EXPECT_EQ(none.Error->Message, "no such unit file");
  EXPECT_TRUE(none.Source.empty());

  ListingResult folder = ListUnitFile(dir.Path().string(), defaults);
  ASSERT_TRUE(folder.Error);
  EXPECT_EQ(folder.Error->Message, "is a directory");

  auto bad = WithUses().Finish();
  bad[bad.size() - 2] = 'x';  // the last uses block is not ended by 'c'
  ListingResult broken = ListUnitFile(dir.Write("Bad.dcu", bad), defaults);
  ASSERT_TRUE(broken.Error);
  EXPECT_EQ(broken.Error->Describe().rfind("Exception: \"Error at 0x", 0), 0u) << broken.Error->Describe();
  EXPECT_NE(broken.Error->Message.find("Unexpected tag: 0x78"), std::string::npos) << broken.Error->Message;
  EXPECT_EQ(broken.Error->Offset, static_cast<int64_t>(bad.size() - 1));
  EXPECT_TRUE(broken.Source.empty());

  // Opened as given: no extension needed.
  ListingResult good = ListUnitFile(dir.Write("Good", WithUses().Finish()), defaults);
  EXPECT_FALSE(good.Failed());
  ASSERT_FALSE(good.Source.empty());
  EXPECT_EQ(good.Source.front(), "unit U;");
  ASSERT_FALSE(good.TypeTable.empty());
  EXPECT_EQ(good.TypeTable.front(), "types");  // the two leading empty lines are dropped
  EXPECT_EQ(good.AddrTable.front(), "addrs");
  ASSERT_TRUE(good.Unit);
  EXPECT_EQ(good.Unit->Name, "U");
  EXPECT_EQ(good.Unit->Version, 5);
  ASSERT_FALSE(good.Unit->Uses.empty());
  EXPECT_FALSE(good.Unit->Uses.front().Loaded);

  // The same from memory, and the options of one call do not leak into the next.
  ListingOptions aux;
  aux.ShowAuxValues = true;
  ListingResult fromMemory = ListUnitImage(WithUses().Finish(), "Good.dcu", aux);
  EXPECT_NE(fromMemory.Source, good.Source);
  EXPECT_EQ(ListUnitImage(WithUses().Finish(), "Good.dcu", defaults).Source, good.Source);
  EXPECT_FALSE(Options.ShowAuxValues);

  // An error while printing keeps what was printed before it.
  unit_ = LoadImage(WithUses().Finish());
  static const uint8_t kName[] = {1, 'X'};
  TImpDef* stray = new TImpDef(unit_.get(), 'A', kName, 0, -1);
  unit_->DeclList = stray;  // a record that is no declaration
  testing::ResetOutput();
  EXPECT_THROW(ShowUnit(unit_.get()), EInvalidCast);
  EXPECT_EQ(Lists.MainLines.front(), "unit U;");
  EXPECT_NE(Joined(Lists.MainLines).find("interface"), std::string::npos);
}

// A unit file that is a pipe (morvia <(gunzip -c Foo.dcu.gz)) has no size to
// seek to: it is read to its end. The unit is larger than a read piece and
// than the pipe's buffer, so the writer is still writing while it is read.
// The file name in an input/output error is the system's own (UTF-8 here)
// and is not converted from code page 1252 as the unit's names are: a unit
// file too large to be one, in a folder with an accented name. The file is
// sparse; nothing of it is read.
TEST_F(ListingTest, AFileNameInAnErrorStaysAsTheSystemGaveIt) {
  testing::TempDir dir;
  const std::filesystem::path folder = dir.Path() / "D\xC3\xA9j\xC3\xA0";  // Déjà
  std::filesystem::create_directory(folder);
  const std::string big = (folder / "Big.dcu").string();
  { std::ofstream(big, std::ios::binary); }
  std::error_code ec;
  std::filesystem::resize_file(big, uint64_t{3} << 30, ec);
  if (ec) GTEST_SKIP() << "no 3 GB sparse file here: " << ec.message();
  for (bool raw : {false, true}) {
    ListingOptions o;
    o.RawBytes = raw;
    ListingResult r = ListUnitFile(big, o);
    ASSERT_TRUE(r.Error);
    EXPECT_EQ(r.Error->Message, "File \"" + big + "\" is too large") << raw;
    ListingError converted = *r.Error;
    converted.ConvertToUtf8();
    EXPECT_EQ(converted.Message, r.Error->Message);
  }
  std::filesystem::remove(big);
}

// A used unit whose file cannot be read (cut short, empty, of another
// generation) counts as not found: the listing goes on with its names
// unresolved and one warning names the file, in that file's terms, however
// often the listing needs it. Listed itself, the broken unit's error is its own.
TEST_F(ListingTest, AUsedUnitThatCannotBeReadIsAWarning) {
  testing::TempDir dir;
  UnitWriter w(5);
  w.Header().SourceFile("Top.pas").Uses('d', "Base", 0).ImportType("Integer", 1).EndBlock();
  // Showing both values needs Base's Integer.
  w.ConstBytes("Answer", 1, {42, 0, 0, 0}).ConstBytes("Question", 1, {6, 0, 0, 0});
  w.Tag(0x90);
  const std::string top = dir.Write("Top.dcu", w.Finish());
  const auto base = testing::StartUnit(5, "Base.pas").Tag(0x90).Finish();
  struct Case {
    const char* What;
    std::vector<uint8_t> Image;
    const char* Message;  // a part of it
    bool OwnError;        // listed itself, the file fails
  };
  const Case cases[] = {
      {"cut short", std::vector<uint8_t>(base.begin(), base.begin() + 20), "Wrong size: 0x14<>", true},
      {"empty", {}, "Error at 0x0", true},
      {"generation 4", testing::StartUnit(4, "Base.pas").Tag(0x90).Finish(), "a unit of generation 4, not 5", false},
  };
  for (const Case& c : cases) {
    dir.Write("Base.dcu", c.Image);
    ListingResult r = ListUnitFile(top, ListingOptions{});
    EXPECT_FALSE(r.Error) << c.What << ": " << r.Error->Describe();
    EXPECT_EQ(r.Source.back(), "") << c.What;
    EXPECT_NE(Joined(r.Source).find("\nend.\n"), std::string::npos) << c.What;
    EXPECT_NE(Joined(r.Source).find("Answer = "), std::string::npos) << c.What;
    ASSERT_EQ(r.Warnings.size(), 1u) << c.What;
    const ListingError& warning = r.Warnings[0];
    EXPECT_EQ(warning.UsedUnitFile, dir.File("Base.dcu")) << c.What;
    EXPECT_NE(warning.Message.find(c.Message), std::string::npos) << c.What << ": " << warning.Message;
    EXPECT_EQ(warning.WarningLine(),
              "used unit " + dir.File("Base.dcu") + ": " + warning.Message + ": its names stay unresolved");
    ASSERT_TRUE(r.Unit);
    EXPECT_EQ(r.Unit->Uses[0].State, TUsedUnitState::Unreadable) << c.What;
    EXPECT_FALSE(r.Unit->Uses[0].Loaded);
    ASSERT_TRUE(r.Unit->Uses[0].LoadError);
    EXPECT_EQ(r.Unit->Uses[0].LoadError->Message, warning.Message);

    ListingResult own = ListUnitFile(dir.File("Base.dcu"), ListingOptions{});
    EXPECT_EQ(own.Error.has_value(), c.OwnError) << c.What;
    if (own.Error) {
      EXPECT_EQ(own.Error->UsedUnitFile, "");
      EXPECT_EQ(own.Error->Message, warning.Message);
    }
  }
}

// The uses tree's lookup tells why a used unit gives no unit: not on the
// path, another stamp (taken with IgnoreStamps), or a file that cannot be read.
TEST_F(ListingTest, LookingUpAUsedUnitSaysWhyItIsNotTaken) {
  testing::TempDir dir;
  const std::string from = dir.File("Main.dcu");
  dir.Write("Base.dcu", UnitWriter(5).Header(0x22).SourceFile("Base.pas").Tag(0x90).Finish());
  dir.Write("Cut.dcu", {0x8B, 0x14, 0x1F, 0xF2, 0, 0, 0, 0});
  struct Case {
    const char* Name;
    uint32_t Stamp;
    bool IgnoreStamps;
    TUsedUnitState State;
    bool Taken;
  };
  const Case cases[] = {
      {"Gone", 0x22, false, TUsedUnitState::NotOnPath, false},
      {"Base", 0x22, false, TUsedUnitState::Found, true},
      {"Base", 0x11, false, TUsedUnitState::OtherStamp, false},
      {"Base", 0x11, true, TUsedUnitState::OtherStamp, true},
      {"Cut", 0, false, TUsedUnitState::Unreadable, false},
  };
  for (const Case& c : cases) {
    ListingOptions o;
    o.Library.IgnoreStamps = c.IgnoreStamps;
    UsedUnitLookup l = LookUpUsedUnit(c.Name, 5, c.Stamp, from, o);
    EXPECT_EQ(l.State, c.State) << c.Name << " " << c.Stamp;
    EXPECT_EQ(l.Unit.has_value(), c.Taken) << c.Name << " " << c.Stamp;
    EXPECT_EQ(FindUsedUnit(c.Name, 5, c.Stamp, from, o).has_value(), c.Taken);
    EXPECT_EQ(l.Error.has_value(), c.State == TUsedUnitState::Unreadable);
    if (c.State == TUsedUnitState::OtherStamp) {
      EXPECT_EQ(l.FoundStamp, 0x22u);
      EXPECT_EQ(l.File, dir.File("Base.dcu"));
    }
  }
}

TEST_F(ListingTest, AUnitIsReadFromAPipe) {
  UnitWriter w = testing::StartUnit(5, "Piped.pas");
  for (int k = 0; k < 12000; ++k) {
    std::string name = std::to_string(k);
    name.insert(name.begin(), 'C');
    w.ConstInline(name, 1, k, 0x80);
  }
  const std::vector<uint8_t> image = w.Tag(0x90).Finish();
  ASSERT_GT(image.size(), 1u << 17);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Should the listing stop early, the writer gets an error, not the signal.
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  std::thread writer([&] {
    size_t at = 0;
    while (at < image.size()) {
      const ssize_t n = write(fds[1], image.data() + at, image.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(fds[1]);
  });
  const ListingOptions defaults;
  ListingResult piped = ListUnitFile("/dev/fd/" + std::to_string(fds[0]), defaults);
  close(fds[0]);
  writer.join();
  sigaction(SIGPIPE, &before, nullptr);
  EXPECT_FALSE(piped.Failed()) << (piped.Error ? piped.Error->Message : "");
  EXPECT_EQ(piped.Source, ListUnitImage(image, "Piped.dcu", defaults).Source);
}

// Every piece of state of the loader, the printer and the options belongs to
// its thread: two threads list two units at once and get what one thread
// alone gets.
TEST_F(ListingTest, ThreadsListSeparateUnits) {
  testing::TempDir dir;
  const std::string paths[2] = {dir.Write("Sample.dcu", testing::SampleUnitImage()),
                                dir.Write("U.dcu", WithUses().Finish())};
  std::string expected[2];
  const ListingOptions defaults;
  for (int k = 0; k < 2; ++k) expected[k] = Joined(ListUnitFile(paths[k], defaults).Source);
  bool same[2] = {true, true};
  std::thread threads[2];
  for (int k = 0; k < 2; ++k)
    threads[k] = std::thread([&, k] {
      for (int round = 0; round < 20; ++round)
        if (Joined(ListUnitFile(paths[k], defaults).Source) != expected[k]) same[k] = false;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(same[0]);
  EXPECT_TRUE(same[1]);
  EXPECT_NE(expected[0], expected[1]);
}

}  // namespace
}  // namespace morvia
