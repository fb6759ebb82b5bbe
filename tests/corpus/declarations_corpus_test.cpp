// The declarations of real units read like their sources: every member of
// every structured type is printed, routines of the interface part show
// their parameters, and no type reference prints as "?".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "listing/listing_api.h"
#include "loader/type_base.h"
#include "loader/unit.h"
#include "output/options.h"
#include "records/data_decls.h"
#include "records/proc_decls.h"
#include "support/test_support.h"
#include "types/struct_types.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool IsIdentChar(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' ||
         static_cast<unsigned char>(C) >= 0x80;
}

// Position of Word in Text at or after From, standing alone (not part of a
// longer identifier or of a qualified name), or npos.
size_t FindWord(const std::string& Text, const std::string& Word, size_t From) {
  for (size_t at = Text.find(Word, From); at != std::string::npos; at = Text.find(Word, at + 1)) {
    bool before = at == 0 || (!IsIdentChar(Text[at - 1]) && Text[at - 1] != '.');
    size_t end = at + Word.size();
    bool after = end == Text.size() || !IsIdentChar(Text[end]);
    if (before && after) return at;
  }
  return std::string::npos;
}

// The text of the declaration whose first line is Lines[K]: its lines up to
// the empty line that ends it, joined by blanks.
std::string DeclarationAt(const TTextList& Lines, size_t K) {
  std::string text;
  for (; K < Lines.size() && !Lines[K].empty(); ++K) {
    text += ' ';
    text += Lines[K];
  }
  return text;
}

// "?" where a type is referred to: after a colon, "of", "[", "^" or "=",
// standing alone.
size_t CountUnknownTypeRefs(const TTextList& Lines, std::string& Found) {
  size_t n = 0;
  int valueDepth = 0;  // open brackets of a structured value, over its lines
  for (std::string_view line : Lines) {
    // Rows of a raw dump ("  1F0: ?...|3F 00 …|") show bytes, and record
    // values ("(Name: ?; Width: 1)", over as many lines as they take) fields
    // that cannot be shown: not types.
    if (line.find('|') != std::string::npos) continue;
    const size_t text = line.find_first_not_of(' ');
    if (text == std::string::npos) continue;
    // A labelled line of code ("@@0024 : ?     EDI") is an instruction.
    if (line.compare(text, 2, "@@") == 0) continue;
    if (valueDepth > 0 || line[text] == '(' || line.find("= (") != std::string::npos) {
      for (char c : line) valueDepth += c == '(' ? 1 : c == ')' ? -1 : 0;
      if (valueDepth < 0) valueDepth = 0;
      continue;
    }
    for (size_t at = line.find('?'); at != std::string::npos; at = line.find('?', at + 1)) {
      // A "?" inside a quoted literal (a data line of code) is a character.
      if (std::count(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(at), '\'') % 2 != 0) continue;
      size_t end = at + 1;
      if (end < line.size() && IsIdentChar(line[end])) continue;
      std::string_view before = std::string_view(line).substr(0, at);
      if (before.ends_with(": ") || before.ends_with(":") || before.ends_with("of ") || before.ends_with("[") ||
          before.ends_with("^") || before.ends_with("=")) {
        // An address reference reads "? {0x…}"; that is not a type.
        if (line.compare(end, 4, " {0x") != 0) {
          ++n;
          Found.append(line).push_back('\n');
        }
      }
    }
  }
  return n;
}

struct DeclCounts {
  size_t Units = 0;
  size_t Types = 0;             // named structured types written out
  size_t MembersRead = 0;       // their members, parameters and nested members
  size_t MembersPrinted = 0;
  size_t IntfRoutines = 0;      // routines of the interface part
  size_t WithParams = 0;        // printed with their parameter lists
  size_t WithoutParams = 0;     // printed, having no parameters
  size_t AsMethods = 0;         // printed as the methods they implement
  size_t UnknownTypeRefs = 0;
};

class DeclarationsCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    units_ = testing::CorpusUnits();
    if (units_.empty()) GTEST_SKIP() << "no corpus of real unit files";
  }
  std::vector<fs::path> units_;
};

// Checks that the members of Def, written out at Region, are all there in
// chain order; anonymous structured types of fields are followed inside.
void CheckMembers(TUnit* U, TRecBaseDef* Def, const std::string& Region, size_t& From, DeclCounts& C,
                  std::set<TTypeDef*>& Seen, int Depth) {
  if (!Seen.insert(Def).second || Depth > 16) return;
  for (TDCURec* r = Def->Fields; r; r = r->Next) {
    auto* d = dynamic_cast<TNameDecl*>(r);
    if (!d) continue;
    ++C.MembersRead;
    std::string name = NameText(d, d->AddrIndex, false);
    size_t at = FindWord(Region, name, From);
    if (at == std::string::npos) {
      ADD_FAILURE() << "member " << name << " not printed in:\n" << Region.substr(0, 2000);
      continue;
    }
    ++C.MembersPrinted;
    From = at + name.size();
    auto* local = dynamic_cast<TLocalDecl*>(d);
    if (!local || dynamic_cast<TMethodDecl*>(d)) continue;
    auto* inner = dynamic_cast<TRecBaseDef*>(U->TypeDefAt(local->TypeIndex));
    if (inner && (!inner->Name || inner->Name[0] == 0)) CheckMembers(U, inner, Region, From, C, Seen, Depth + 1);
  }
}

void CheckUnit(const fs::path& Path, DeclCounts& C) {
  std::vector<uint8_t> bytes = ReadFile(Path);
  ListingOptions options;
  options.RawBytes = true;
  if (fs::path lib = testing::CorpusLibraryFor(Path); !lib.empty()) options.Library.ExtraDirs = {lib.string()};
  ListingResult listing = ListUnitFile(Path.string(), options);
  ASSERT_FALSE(listing.Failed()) << (listing.Error ? listing.Error->Describe() : "not found");
  const TTextList& lines = listing.Source;
  ++C.Units;
  std::string found;
  size_t unknown = CountUnknownTypeRefs(lines, found);
  EXPECT_EQ(unknown, 0u) << found;
  C.UnknownTypeRefs += unknown;

  // The same unit loaded on its own gives the records to compare with.
  ResetOptionsToDefaults();
  std::unique_ptr<TUnit> u = testing::LoadImage(bytes, 0, Path.string());
  size_t interfaceEnd = 0;
  while (interfaceEnd < lines.size() && lines[interfaceEnd] != "implementation") ++interfaceEnd;

  // Where each unit-level type and each interface routine starts.
  std::map<std::string, size_t> typeAt;
  std::map<std::string, std::vector<size_t>> routinesAt;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::string_view l = lines[k];
    if (l.size() > 2 && l[0] == ' ' && l[1] == ' ' && l[2] != ' ') {
      size_t eq = l.find('=');
      if (eq != std::string::npos) typeAt.emplace(l.substr(2, eq - 2), k);
    }
    if (k < interfaceEnd && (l.rfind("procedure ", 0) == 0 || l.rfind("function  ", 0) == 0)) {
      size_t end = l.find_first_of(" ;:({", 10);
      routinesAt[std::string(l.substr(10, end == std::string::npos ? end : end - 10))].push_back(k);
    }
  }

  // Named structured types, where their declaration writes them out.
  std::set<TTypeDef*> seen;
  for (TDCURec* r = u->DeclList; r; r = r->Next) {
    auto* decl = dynamic_cast<TTypeDecl*>(r);
    if (!decl || !decl->ShownIn(decl->Flags & 0x80 ? ckInterface : ckImplementation)) continue;
    auto* def = dynamic_cast<TRecBaseDef*>(u->TypeDefAt(decl->TypeIndex));
    if (!def || def->Name != decl->NameOf()) continue;
    std::string name = NameText(decl, decl->AddrIndex, false);
    auto at = typeAt.find(name);
    if (at == typeAt.end()) {
      ADD_FAILURE() << "type not listed: " << name;
      continue;
    }
    ++C.Types;
    std::string region = DeclarationAt(lines, at->second);
    size_t from = name.size() + 3;
    CheckMembers(u.get(), def, region, from, C, seen, 0);
  }

  // Routines of the interface part: a heading with the parameters, or the
  // method they implement.
  std::set<int32_t> methodImpls;
  for (TBaseDef* t : u->TypeTable) {
    auto* def = dynamic_cast<TRecBaseDef*>(t);
    if (!def || dynamic_cast<TProcTypeDef*>(def)) continue;
    for (TDCURec* r = def->Fields; r; r = r->Next)
      if (auto* m = dynamic_cast<TMethodDecl*>(r); m && !m->InIntf) methodImpls.insert(m->Ofs);
  }
  for (TDCURec* r = u->DeclList; r; r = r->Next) {
    auto* proc = dynamic_cast<TProcDecl*>(r);
    if (!proc || !proc->InInterface() || proc->IsUnitProc()) continue;
    ++C.IntfRoutines;
    std::string name = NameText(proc, proc->AddrIndex, false);
    // Overloaded routines share their name: one of the headings must show
    // this one's parameters.
    auto showsParams = [&](const std::string& Heading) {
      size_t from = Heading.find('(');
      for (TDCURec* p = proc->Params; p && from != std::string::npos; p = p->Next) {
        auto* d = static_cast<TNameDecl*>(p);
        from = FindWord(Heading, NameText(d, d->AddrIndex, false), from);
      }
      return from != std::string::npos;
    };
    bool listed = false, complete = false;
    std::string heading;
    if (auto at = routinesAt.find(name); at != routinesAt.end()) {
      listed = true;
      for (size_t k : at->second) {
        heading = DeclarationAt(lines, k);
        complete = !proc->Params || showsParams(heading);
        if (complete) break;
      }
    }
    if (!listed) {
      if (methodImpls.count(proc->AddrIndex))
        ++C.AsMethods;
      else
        ADD_FAILURE() << "interface routine not listed: " << name;
    } else if (!complete) {
      ADD_FAILURE() << "heading without its parameters: " << heading;
    } else if (proc->Params) {
      ++C.WithParams;
    } else {
      ++C.WithoutParams;
    }
  }
}

TEST_F(DeclarationsCorpusTest, MembersHeadingsAndTypeReferencesAreAllPrinted) {
  DeclCounts c;
  for (const fs::path& path : units_) {
    SCOPED_TRACE(path.string());
    CheckUnit(path, c);
  }
  ResetOptionsToDefaults();
  std::printf(
      "declarations: %zu units; %zu structured types with %zu member records read, %zu printed; %zu interface "
      "routines: %zu with parameters, %zu without any, %zu as methods; %zu unknown type references\n",
      c.Units, c.Types, c.MembersRead, c.MembersPrinted, c.IntfRoutines, c.WithParams, c.WithoutParams, c.AsMethods,
      c.UnknownTypeRefs);
  EXPECT_EQ(c.Units, units_.size());
  EXPECT_EQ(c.MembersPrinted, c.MembersRead);
  EXPECT_EQ(c.WithParams + c.WithoutParams + c.AsMethods, c.IntfRoutines);
  EXPECT_GT(c.MembersRead, 0u);
  EXPECT_GT(c.WithParams, 0u);
}

}  // namespace
}  // namespace morvia
