// The reference index of the generation-5 runtime folder against the
// listings of its units: the references from code that the index finds
// agree with the fixup targets the declarations model gives each routine,
// routine by routine and for a set of well-known names.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "listing/listing_api.h"
#include "listing/reference_index.h"
#include "support/test_support.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string_view S) {
  std::string s(S);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

TEST(RefsCorpus, CodeReferencesAgreeWithTheFixupTargetsOfTheListings) {
  const fs::path lib = testing::CorpusDir() / "v5/Moobylicious+delphi5compiler/lib";
  if (testing::CorpusDir().empty() || !fs::is_directory(lib)) GTEST_SKIP() << "no runtime folder of generation 5";
  ReferenceIndexOptions o;
  o.Paths = {lib.string()};
  o.Jobs = 4;
  ReferenceIndex index = BuildReferenceIndex(o);
  ASSERT_TRUE(index.Errors().empty()) << index.Errors()[0].File << ": " << index.Errors()[0].Message;

  // The index's references from code, by the routine they are from and the
  // declaration they are to. Routines nested in routines are not in the
  // declarations model: their references are counted apart.
  std::map<uint32_t, std::map<uint32_t, uint32_t>> fromTo;
  size_t nested = 0, indexed = 0;
  for (uint32_t d = 0; d < index.DeclCount(); ++d)
    for (const RefEntry& e : index.ReferencesTo(d)) {
      if (!IsCodeRef(e.Kind())) continue;
      const uint32_t parent = index.Decl(e.From).Parent;
      if (parent != kNoEntry && IsRoutineKind(index.Decl(parent).Kind)) {
        ++nested;
        continue;
      }
      ++fromTo[e.From][d];
      ++indexed;
    }

  // The model, unit by unit: each routine's fixup targets by unit and name.
  ListingOptions lo;
  lo.Text = false;
  lo.Declarations = true;
  std::map<std::pair<std::string, std::string>, uint32_t> byName;  // (lower-case unit, name) -> fixups
  size_t routines = 0, listed = 0;
  for (const RefUnit& u : index.Units()) {
    ListingResult r = ListUnitFile(u.File, lo);
    ASSERT_FALSE(r.Error) << u.File << ": " << r.Error->Line();
    const uint32_t unit = index.UnitOfFile(u.File);
    for (const DeclInfo& d : r.Declarations) {
      if (!d.CodeOffset) continue;
      uint32_t fixups = 0;
      for (const FixupTargetInfo& t : d.FixupTargets) {
        byName[{Lower(t.Unit), t.Name}] += t.Count;
        fixups += t.Count;
      }
      listed += fixups;
      ++routines;
      // The same routine in the index refers to as many places from its code.
      const uint32_t from = index.FindSlot(unit, d.AddrIndex);
      ASSERT_NE(from, kNoEntry) << u.File << ": " << d.Name;
      uint32_t found = 0;
      for (const auto& [to, n] : fromTo[from]) found += n;
      EXPECT_EQ(found, fixups) << u.File << ": " << d.Name;
    }
  }
  EXPECT_EQ(indexed, listed);

  // Well-known names: every declaration the name matches (a unit that was
  // not found gives one more, under the name it is imported by), and the
  // names the listings give it: its own, and a class's virtual method table
  // (_DV_TList in its unit, .TList where it is imported).
  const char* const names[] = {
      "Classes.TList.Add",       "SysUtils.Exception",   "System.@LStrAsg", "Forms.Application",
      "Classes.TStrings",        "Classes.TStringList",  "Controls.TControl.Click", "SysUtils.FreeAndNil",
      "System.TObject.Free",     "Classes.TComponent.Create", "SysUtils.IntToStr", "System.@HandleFinally",
      "SysUtils.Format",         "Windows.GetTickCount"};
  std::printf("  name                         in the index  in the listings\n");
  size_t total = 0;
  for (const char* name : names) {
    const std::vector<uint32_t> decls = index.Find(name);
    ASSERT_FALSE(decls.empty()) << name;
    uint32_t inIndex = 0;
    std::map<std::pair<std::string, std::string>, bool> aliases;
    for (uint32_t d : decls) {
      for (const auto& [from, to] : fromTo)
        if (auto it = to.find(d); it != to.end()) inIndex += it->second;
      const std::string unit = Lower(index.UnitName(d)), local = index.LocalName(d);
      aliases[{unit, local}] = true;
      if (index.Decl(d).Kind == DeclKind::Type) {
        aliases[{unit, "_DV_" + local}] = true;
        aliases[{unit, "." + local}] = true;
      }
    }
    uint32_t inListings = 0;
    for (const auto& [key, on] : aliases)
      if (auto it = byName.find(key); it != byName.end()) inListings += it->second;
    std::printf("  %-28s %12u %16u\n", name, inIndex, inListings);
    EXPECT_EQ(inIndex, inListings) << name;
    EXPECT_GT(inIndex, 0u) << name;
    total += inIndex;
  }
  std::printf("  %zu references from the code of %zu routines in %zu units (%zu more from nested routines);"
              " %zu to the names above\n",
              indexed, routines, index.Units().size(), nested, total);
}

}  // namespace
}  // namespace morvia
