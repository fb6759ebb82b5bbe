// The code listing. On routines of random bytes with random fixups: whatever
// the bytes, the listing ends, every byte lies in one item and every address
// fixup is shown by the item that covers it. Then small routines made for one
// behaviour each.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <sstream>

#include "code/code_listing.h"
#include "code/raw_sweep.h"
#include "listing/listing_api.h"
#include "loader/unit.h"
#include "output/options.h"
#include "output/printer.h"
#include "records/proc_decls.h"
#include "support/alloc_counter.h"
#include "support/test_support.h"
#include "writer/unit_writer.h"

namespace morvia {
namespace {

using testing::AllocationCounter;
using testing::Joined;
using testing::LoadImage;
using testing::ResetOutput;
using testing::UnitWriter;

// Address indices of the unit below: the used unit, the variable, then the
// routines.
constexpr uint32_t aCounter = 2;
constexpr uint32_t aFirstRoutine = 3;

std::vector<uint8_t> RandomUnit(std::mt19937& Rng, int Routines) {
  UnitWriter w(5);
  w.Header(0x12345678).SourceFile("Random.pas").Uses('d', "System", 1).EndBlock().VarDecl("Counter", 0, 0, 0);
  std::vector<UnitWriter::Routine> rs;
  for (int k = 0; k < Routines; ++k) {
    UnitWriter::Routine r;
    r.Name = std::string(1, 'R');
    r.Name.append(std::to_string(k));
    const size_t size = 1 + Rng() % 200;
    // Code-like bytes: what the listing reacts to comes often.
    static constexpr uint8_t kCommon[] = {0xC3, 0xE9, 0xEB, 0x68, 0xFF, 0x25, 0x24, 0x85, 0x8B, 0x05, 0xB8, 0x66,
                                          0xDD, 0x8A, 0x00, 0x90, 0x74, 0x0F, 0x84, 0xE8};
    for (size_t i = 0; i < size; ++i)
      r.Code.push_back(Rng() % 3 == 0 ? static_cast<uint8_t>(Rng()) : kCommon[Rng() % sizeof kCommon]);
    // Fixups at ascending places, some overlapping, some naming the
    // routine itself with values inside, just past or far beyond it.
    for (uint32_t at = Rng() % 6; at + 4 <= size; at += 1 + Rng() % 9) {
      const bool self = Rng() % 2 == 0;
      const uint8_t kind = static_cast<uint8_t>(1 + Rng() % 4);
      r.Fixups.push_back({at, kind, self ? 0u : aCounter});
      if (self) {
        const uint32_t v = Rng() % 4 == 0 ? static_cast<uint32_t>(Rng()) : static_cast<uint32_t>(Rng() % (size + 9));
        for (int b = 0; b < 4; ++b) r.Code[at + static_cast<size_t>(b)] = static_cast<uint8_t>(v >> (8 * b));
      }
    }
    rs.push_back(std::move(r));
  }
  w.Routines(rs, aFirstRoutine).Tag(0x90);
  return w.Finish();
}

TEST(CodeListing, RandomRoutinesListEveryByteOnce) {
  std::mt19937 rng(20261221);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const std::vector<uint8_t> image = RandomUnit(rng, 8);
    for (bool debug : {false, true}) {
      TCodeListingStats stats;
      CodeListing.Stats = &stats;
      ListingOptions o;
      o.DebugMode = debug;
      o.ShowAuxValues = round % 2 == 0;
      o.RawBytes = true;
      const ListingResult r = ListUnitImage(image, "Random.dcu", o);
      CodeListing.Stats = nullptr;
      ASSERT_FALSE(r.Error) << r.Error->Describe();
      EXPECT_EQ(stats.Routines, 8u);
      EXPECT_EQ(stats.SizeMismatches, 0u);
      EXPECT_EQ(stats.ItemBytes, stats.RoutineBytes);
      EXPECT_EQ(stats.FixupsShown, stats.CodeFixups);
      // No empty line inside a routine; every item line is labelled or
      // starts with nine blanks.
      bool inBody = false;
      for (std::string_view line : r.Source) {
        if (line == "ASM") {
          inBody = true;
          continue;
        }
        if (line == "end;" || line == "end") inBody = false;
        if (!inBody) continue;
        EXPECT_FALSE(line.empty());
        if (line.empty() || line[0] == '{' || line[0] == '/' || line.rfind(" There", 0) == 0) continue;
        if (line.size() == 10 && line[8] == '=') continue;  // a mark of the list
        EXPECT_TRUE(line.rfind("         ", 0) == 0 || (line.rfind("@@", 0) == 0 && line.find(" : ") != std::string::npos))
            << line;
      }
    }
  }
}

// Lists a unit with one routine of the given code and fixups.
ListingResult ListOneRoutine(const std::string& Name, const std::vector<uint8_t>& Code,
                             const std::vector<UnitWriter::Fixup>& Fixups, const ListingOptions& Options) {
  UnitWriter w(5);
  w.Header(0x12345678).SourceFile(Name + ".pas").Uses('d', "System", 1).EndBlock().VarDecl("Counter", 0, 0, 0);
  w.Routines({{Name, Code, Fixups}}, aFirstRoutine).Tag(0x90);
  return ListUnitImage(w.Finish(), Name + ".dcu", Options);
}

// The lines after the first one that equals Start, up to the next "end".
std::vector<std::string> LinesAfter(const TTextList& Lines, std::string_view Start) {
  std::vector<std::string> out;
  bool in = false;
  for (std::string_view line : Lines) {
    if (!in) {
      in = line == Start;
      continue;
    }
    if (line.rfind("end", 0) == 0) break;
    out.emplace_back(line);
  }
  return out;
}

// The marks list at the end is in offset order, each mark once.
TEST(CodeListing, MarksAreListedInOrderOnce) {
  // MOV AL,[self+$20]; MOV AL,[self+$10]; MOV AL,[self+$20]; PUSH self+$1000; RET; filler.
  const uint8_t head[] = {0x8A, 0x05, 0x20, 0, 0, 0, 0x8A, 0x05, 0x10, 0, 0, 0, 0x8A, 0x05, 0x20, 0, 0, 0,
                          0x68, 0, 0x10, 0, 0, 0xC3};
  std::vector<uint8_t> code(0x24, 0x90);
  std::copy(std::begin(head), std::end(head), code.begin());
  ListingOptions o;
  o.RawBytes = true;
  const ListingResult r = ListOneRoutine("Marks", code, {{2, 1, 0}, {8, 1, 0}, {14, 1, 0}, {19, 1, 0}}, o);
  ASSERT_FALSE(r.Error);
  EXPECT_EQ(LinesAfter(r.Source, " There maybe some local Constants"),
            (std::vector<std::string>{"00000010=B", "00000020=B", "00001000=J"}));
}

// Each instruction reads as the raw disassembly of its bytes writes it, after
// the label column; the names completed by a condition fill the mnemonic
// column like all others, so the operands line up.
TEST(CodeListing, InstructionsReadAsTheRawDisassembly) {
  // PUSH EBP; JNE to the RET; SETE AL; CMOVNE EAX,EDX; FCMOVB ST,ST1;
  // JO back to the SETE; REPE MOVSD; POP EBP; RET.
  const std::vector<uint8_t> code = {0x55, 0x75, 0x0C, 0x0F, 0x94, 0xC0, 0x0F, 0x45, 0xC2, 0xDA,
                                     0xC1, 0x70, 0xF6, 0xF3, 0xA5, 0x5D, 0xC3};
  std::vector<std::string> raw;
  SweepRawX86(code.data(), static_cast<uint32_t>(code.size()), 0, static_cast<uint32_t>(code.size()),
              [&](std::string_view Text) {
                std::istringstream lines{std::string(Text)};
                for (std::string l; std::getline(lines, l);) raw.push_back(l.substr(l.rfind('\t') + 1));
              });
  ASSERT_EQ(raw.size(), 9u);
  EXPECT_EQ(raw[1], "JNE   @@000F");
  EXPECT_EQ(raw[2], "SETE  AL");

  ListingOptions o;
  o.DebugMode = false;
  const ListingResult r = ListOneRoutine("Conds", code, {}, o);
  ASSERT_FALSE(r.Error) << r.Error->Describe();
  std::vector<std::string> listed = LinesAfter(r.Source, "ASM");
  for (std::string& line : listed) line.erase(0, 9);  // the label column
  EXPECT_EQ(listed, raw);
}

// Once the listing's buffers have grown, the dry pass allocates nothing, and
// the printing pass into a list with room for its lines nothing per line:
// over routines with jump targets, a jump table, a string literal, data
// marks, filler and a "?" item.
TEST(CodeListing, AllocatesNothingPerLine) {
  UnitWriter w(5);
  w.Header(0x12345678).SourceFile("Alloc.pas").Uses('d', "System", 1).EndBlock().VarDecl("Counter", 0, 0, 0);
  const std::vector<UnitWriter::Routine> routines = {
      // JMP [EAX*4+table]; the table; MOV AL,1; RET; MOV AL,2; RET.
      {"Table", {0xFF, 0x24, 0x85, 0x07, 0, 0, 0, 0x0F, 0, 0, 0, 0x12, 0, 0, 0, 0xB0, 0x01, 0xC3, 0xB0, 0x02, 0xC3},
       {{3, 1, 0}, {7, 1, 0}, {11, 1, 0}}},
      // MOV EAX,literal; MOV AX,[word]; TEST; JE forward; RET; filler; the word; the literal.
      {"Literal",
       {0xB8, 0x20, 0, 0, 0, 0x66, 0x8B, 0x05, 0x14, 0, 0, 0, 0x85, 0xC0, 0x74, 0x03, 0xC3, 0x90, 0x90, 0xC3,
        0x34, 0x12, 0x90, 0x90, 0xFF, 0xFF, 0xFF, 0xFF, 0x1E, 0, 0, 0, 'a', 'n', ' ', 'e', 'x', 'a', 'm', 'p', 'l',
        'e', ' ', 't', 'e', 'x', 't', ' ', 'o', 'f', ' ', 't', 'w', 'e', 'n', 't', 'y', ' ', 'e', 'i', 'g', 'h', 0},
       {{1, 1, 0}, {8, 1, 0}}},
      // An opcode over a patched address, then a read of the variable.
      {"Unknown", {0x8B, 0, 0, 0, 0, 0xA1, 0, 0, 0, 0, 0xC3}, {{1, 1, aCounter}, {6, 1, aCounter}}},
  };
  w.Routines(routines, aFirstRoutine).Tag(0x90);
  std::unique_ptr<TUnit> u = LoadImage(w.Finish());
  std::vector<const TProcDecl*> procs;
  for (TDCURec* r : u->AddrTable)
    if (const auto* p = dynamic_cast<const TProcDecl*>(r); p && p->CodeOfs >= 0) procs.push_back(p);
  ASSERT_EQ(procs.size(), routines.size());
  auto listAll = [&] {
    for (const TProcDecl* p : procs) ListProcCode(u.get(), p->CodeOfs, static_cast<int32_t>(p->Sz), p->AddrIndex);
    FlushLine();
  };
  for (bool debug : {true, false}) {
    SCOPED_TRACE(debug ? "DebugMode on" : "DebugMode off");
    ResetOutput();
    Options.DebugMode = debug;
    listAll();
    const std::string text = Joined(Lists.MainLines);
    EXPECT_NE(text.find("DD    Offset  @@000F"), std::string::npos) << text;
    EXPECT_NE(text.find("DB    'an example text of twenty eigh'"), std::string::npos) << text;
    EXPECT_NE(text.find("DW    $1234"), std::string::npos) << text;
    EXPECT_NE(text.find("?     Counter"), std::string::npos) << text;
    const size_t lines = Lists.MainLines.size();
    if (!AllocationCounter::Available()) GTEST_SKIP() << "allocations are not counted under the address sanitizer";

    Printer.DryRun = true;
    {
      AllocationCounter count;
      listAll();
      EXPECT_EQ(count.Count(), 0u);
    }
    Printer.DryRun = false;

    Lists.MainLines.clear();
    Lists.MainLines.reserve(lines, lines * 80);
    {
      AllocationCounter count;
      listAll();
      EXPECT_EQ(Lists.MainLines.size(), lines);
      EXPECT_LE(count.Count(), 4u) << lines << " lines";
    }
  }
  ResetOptionsToDefaults();
}

}  // namespace
}  // namespace morvia
