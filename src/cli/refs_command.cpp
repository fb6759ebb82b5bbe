/*
 * Answers questions about who refers to a declaration: the arguments become index options, the
 * index is built from them, a lookup yields declaration numbers, and these are written as text or
 * as JSON. RunRefs drives the whole path; RefsText and RefsJson are two renderings of the same
 * list and fetch the references of a declaration from the index as they write it. Names, files and
 * kinds are looked up by number in the index, so the numbers mean something only together with the
 * index they came from. The answer is built whole before it goes to Out; error messages go to Err.
 */
#include "cli/refs_command.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cli/library_options.h"
#include "cli/write_failure.h"
#include "listing/listing_api.h"
#include "settings/settings.h"

namespace morvia {

namespace {

using nlohmann::ordered_json;

constexpr int kRefsJsonSchema = 1;

constexpr const char* kRefsUsage =
    "Usage: morvia refs NAME PATH... [-r] [-j N] [-I DIR]... [--json]\n"
    "       morvia refs --unused PATH... [-r] [-j N] [-I DIR]... [--json]\n"
    "Prints where NAME is declared and every place that refers to it, over the unit files of the\n"
    "PATHs (files and folders) and the units they use. NAME is Unit.Name, Unit.Class.Member,\n"
    "Class.Member or a bare name, which may match several declarations; case does not matter.\n"
    "Each reference is one line: FILE: Routine+0xOFS: call (jump, address, data) for code,\n"
    "FILE: Const+0xOFS: value, FILE: TFoo+0xOFS: rtti for type tables, and FILE: TFoo.Field: type\n"
    "(param, result, ancestor, implements, read, write, stored) for declarations, FILE: uses Unit:\n"
    "import (uses) for uses entries.\n"
    "\n"
    "  --unused              list the interface routines of the PATHs' units that nothing refers to\n"
    "  --json                write the answer as one JSON document (schema 1)\n"
    "  -r                    descend into the folders' subfolders\n"
    "  -j N                  index on N threads (default: the cores available)\n"
    "  --no-used-units       index only the units of the PATHs, not those they use\n"
    "  --delphi-root DIR, --search-path PATH, -I DIR, --ignore-stamps\n"
    "                        where used units are found and which are taken, as for a listing\n"
    "                        (the folders of MORVIA_PATH follow those of -I)\n"
    "  --                    what follows are the NAME and PATHs, even where they start with '-'\n"
    "\n"
    "Status: 0 when something matched, 1 when nothing did, 2 on an error.\n";

// The longest result, 0xFFFFFFFF, takes 11 bytes with its terminator, so the buffer has room to
// spare.
std::string Hex(uint32_t V) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", V);
  return buf;
}

// An empty result stands for a declaration without a unit; DeclJson turns it into null.
std::string SectionOf(const ReferenceIndex& I, uint32_t D) {
  const RefDecl d = I.Decl(D);
  if (d.Unit == kNoEntry) return std::string();
  // A member is in the part its type is in.
  uint32_t top = D;
  while (I.Decl(top).Parent != kNoEntry) top = I.Decl(top).Parent;
  return I.Decl(top).Interface ? "interface" : "implementation";
}

// Where a reference stands, as its line names it.
std::string Place(const ReferenceIndex& I, const RefEntry& E, uint32_t To) {
  const RefKind k = E.Kind();
  std::string s;
  // For uses entries the line names the unit referred to, which is taken from To, and nothing of
  // the entry's From.
  if (k == RefKind::Import || k == RefKind::Uses) {
    s = "uses ";
    s += I.UnitName(To);
    return s;
  }
  s = I.LocalName(E.From);
  // What Detail means depends on the kind: an offset where HasOffset says so, and for Param the
  // number of the parameter's name. A Detail of 18 on routine Foo gives "Foo+0x12"; a parameter
  // named Count gives "Foo.Count".
  if (E.HasOffset()) {
    s += '+';
    s += Hex(E.Detail);
  }
  if (k == RefKind::Param) {
    s += '.';
    s += I.Name(E.Detail);
  }
  return s;
}

std::string DeclLine(const ReferenceIndex& I, uint32_t D) {
  const RefDecl d = I.Decl(D);
  std::string s;
  // Without a unit there is no file to name, so the line starts with the qualified name and ends
  // with the note that it was not found.
  if (d.Unit != kNoEntry) {
    s += ShownText(I.FileOf(D));
    if (d.Line) {
      s += ':';
      s += std::to_string(d.Line);
    }
    s += ": ";
  }
  s += I.QualifiedName(D);
  s += ": ";
  s += DeclKindName(d.Kind);
  if (d.Unit == kNoEntry) s += ", not found in the units read";
  return s;
}

// The replace handler puts U+FFFD for bytes that are not valid UTF-8, which file names can hold;
// the default handler would throw and lose the whole document.
std::string Dump(const ordered_json& J, int Indent) {
  return J.dump(Indent, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

ordered_json OrNull(uint32_t Line) { return Line ? ordered_json(Line) : ordered_json(nullptr); }

// The keys come out in the order they are set here, because ordered_json keeps insertion order.
// "offset" and "line" are present in each reference, null where there is none, while "param" and
// "usedUnit" appear only for their kinds. The offset is a plain number: what the text shows as
// 0x12 is 18 here.
ordered_json RefJson(const ReferenceIndex& I, const RefEntry& E, uint32_t To) {
  ordered_json j;
  const uint32_t from = E.From;
  j["file"] = std::string(I.FileOf(from));
  j["unit"] = std::string(I.UnitName(from));
  j["from"] = I.LocalName(from);
  j["fromKind"] = DeclKindName(I.Decl(from).Kind);
  j["kind"] = RefKindName(E.Kind());
  j["offset"] = E.HasOffset() ? ordered_json(E.Detail) : ordered_json(nullptr);
  if (E.Kind() == RefKind::Param) j["param"] = std::string(I.Name(E.Detail));
  if (E.Kind() == RefKind::Import || E.Kind() == RefKind::Uses) j["usedUnit"] = std::string(I.UnitName(To));
  j["line"] = OrNull(E.Line());
  return j;
}

ordered_json DeclJson(const ReferenceIndex& I, uint32_t D, bool WithReferences) {
  const RefDecl d = I.Decl(D);
  ordered_json j;
  j["name"] = I.LocalName(D);
  j["qualifiedName"] = I.QualifiedName(D);
  j["unit"] = std::string(I.UnitName(D));
  j["file"] = d.Unit == kNoEntry ? ordered_json(nullptr) : ordered_json(std::string(I.FileOf(D)));
  j["kind"] = DeclKindName(d.Kind);
  const std::string section = SectionOf(I, D);
  j["section"] = section.empty() ? ordered_json(nullptr) : ordered_json(section);
  // An index of 0 or below counts as none: this key then holds null, while
  // "implementationAddrIndex" is left out.
  j["addrIndex"] = d.AddrIndex > 0 ? ordered_json(d.AddrIndex) : ordered_json(nullptr);
  if (d.CodeIndex > 0) j["implementationAddrIndex"] = d.CodeIndex;
  j["line"] = OrNull(d.Line);
  j["codeLine"] = OrNull(d.BodyLine);
  // For the unused routines the key is left out; a declaration that was asked for by name and has
  // no references gets an empty array.
  if (WithReferences) {
    ordered_json refs = ordered_json::array();
    for (const RefEntry& e : I.ReferencesTo(D)) refs.push_back(RefJson(I, e, D));
    j["references"] = std::move(refs);
  }
  return j;
}

}  // namespace

std::string RefsText(const ReferenceIndex& Index, const std::vector<uint32_t>& Decls, bool WithReferences) {
  std::string s;
  for (size_t k = 0; k < Decls.size(); ++k) {
    // A blank line separates one declaration with its references from the next; the unused
    // routines have no references to group and stay one line each.
    if (WithReferences && k > 0) s += "\n";
    s += DeclLine(Index, Decls[k]);
    s += '\n';
    if (!WithReferences) continue;
    for (const RefEntry& e : Index.ReferencesTo(Decls[k])) {
      s += ShownText(Index.FileOf(e.From));
      s += ": ";
      s += Place(Index, e, Decls[k]);
      s += ": ";
      s += RefKindName(e.Kind());
      s += '\n';
    }
  }
  return s;
}

std::string RefsJson(const ReferenceIndex& Index, const std::vector<uint32_t>& Decls, const std::string& Name,
                     bool WithReferences, int Indent) {
  ordered_json j;
  j["schema"] = kRefsJsonSchema;
  j["query"] = WithReferences ? ordered_json(Name) : ordered_json(nullptr);
  j["unused"] = !WithReferences;
  size_t given = 0;
  for (const RefUnit& u : Index.Units()) given += u.Given;
  j["units"] = {{"indexed", Index.Units().size()}, {"given", given}};
  // Made an array at the start so that it shows as [] when nothing is added; a default value would
  // show as null.
  ordered_json errors = ordered_json::array();
  for (const ReferenceIndexError& e : Index.Errors()) errors.push_back({{"file", e.File}, {"message", e.Message}});
  j["errors"] = std::move(errors);
  ordered_json decls = ordered_json::array();
  for (uint32_t d : Decls) decls.push_back(DeclJson(Index, d, WithReferences));
  j["declarations"] = std::move(decls);
  return Dump(j, Indent);
}

int RunRefs(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  bool json = false;
  bool unused = false;
  ReferenceIndexOptions o;
  std::vector<std::string> free;
  bool filesOnly = false;
  for (size_t k = 0; k < Args.size(); ++k) {
    const std::string& a = Args[k];
    if (filesOnly) {
      free.push_back(a);
      continue;
    }
    if (a == "--") {
      filesOnly = true;
      continue;
    }
    // Moves k on to the value, so the loop's own increment then steps past it. The reference a
    // still names the option, which the message needs.
    auto value = [&](std::string& Into) {
      if (k + 1 >= Args.size()) {
        Err << "morvia: " << ShownText(a) << " needs a value\n";
        return false;
      }
      Into = Args[++k];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      Out << kRefsUsage;
      return 0;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--unused") {
      unused = true;
    } else if (a == "-r") {
      o.Recursive = true;
    } else if (a == "--no-used-units") {
      o.UsedUnits = false;
    } else if (a == "-j") {
      if (!value(v)) return 2;
      char* end = nullptr;
      // strtoul reports overflow only through errno and does not reset it, so an earlier error
      // would otherwise be taken for one of this number.
      errno = 0;
      const unsigned long n = std::strtoul(v.c_str(), &end, 10);
      // For "8x" the parse stops at the x, so *end is not the terminator. "-1" is accepted by
      // strtoul but wraps to a huge value, which the limit of 1024 turns down.
      if (v.empty() || *end != '\0' || errno != 0 || n == 0 || n > 1024) {
        Err << "morvia: -j needs a number of threads from 1 to 1024, not '" << ShownText(v) << "'\n";
        return 2;
      }
      o.Jobs = static_cast<unsigned>(n);
    } else if (const TOptionTake t = TakeLibraryOption(Args, k, o.Listing.Library, Err); t != TOptionTake::NotOne) {
      // The library options are tried before the test for a leading '-', which would refuse them
      // as unknown. Taken needs no further step, since k was moved past the value by reference.
      if (t == TOptionTake::Failed) return 2;
    } else if (a.size() > 1 && a[0] == '-') {
      Err << "morvia: unknown option " << ShownText(a) << "\nTry 'morvia refs --help'.\n";
      return 2;
    } else {
      // A lone "-" and an empty argument end up here too and count as a NAME or PATH.
      free.push_back(a);
    }
  }
  // Has to follow the loop: only then are the -I folders in the list, ahead of those from the
  // environment.
  AppendEnvironmentLibraryDirs(o.Listing.Library);
  std::string name;
  if (!unused) {
    if (free.empty()) {
      Err << kRefsUsage;
      return 2;
    }
    // The first free argument is the name and the rest are paths: "refs TList lib" looks for TList
    // in lib. With --unused there is no name, and the first one is a path as well.
    name = free.front();
    free.erase(free.begin());
  }
  if (free.empty()) {
    Err << "morvia: refs needs the unit files or folders to look in\nTry 'morvia refs --help'.\n";
    return 2;
  }
  // The loop runs to its end before giving up, so that one run reports each missing path. With the
  // error_code form of exists, a failed lookup counts as missing instead of throwing.
  bool missing = false;
  for (const std::string& p : free) {
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) {
      Err << "morvia: " << ShownText(p) << ": no such file or folder\n";
      missing = true;
    }
  }
  if (missing) return 2;
  o.Paths = free;

  ReferenceIndex index = BuildReferenceIndex(o);
  // Units that failed are reported but do not change the status by themselves; the run goes on as
  // long as one unit of the PATHs was read. Used units alone are not enough for that.
  for (const ReferenceIndexError& e : index.Errors()) Err << "morvia: " << ShownText(e.File) << ": " << ShownText(e.Message) << "\n";
  bool anyGiven = false;
  for (const RefUnit& u : index.Units()) anyGiven = anyGiven || u.Given;
  if (!anyGiven) {
    if (index.Errors().empty())
      Err << "morvia: no unit files in the PATHs" << (o.Recursive ? "" : " (-r looks in their subfolders)") << "\n";
    else
      Err << "morvia: no unit could be read from the PATHs\n";
    return 2;
  }

  std::vector<uint32_t> decls = unused ? index.UnusedInterfaceRoutines() : index.Find(name);
  if (!unused && decls.empty()) {
    Err << "morvia: " << ShownText(name) << ": not found\n";
    // With --json the run goes on, so that a reader still gets a document, with an empty
    // "declarations" array; the last line then returns 1.
    if (!json) return 1;
  }
  const std::string text = json ? RefsJson(index, decls, name, !unused, 2) : RefsText(index, decls, !unused);
  // Cleared so that the reason printed below comes from this write and not from an earlier call.
  // The flush brings out a failure that buffering would hide until after the status is chosen.
  errno = 0;
  Out << text;
  Out.flush();
  if (!Out) {
    Err << "morvia: " << CannotWriteStandardOutput(errno) << "\n";
    return 2;
  }
  return decls.empty() ? 1 : 0;
}

}  // namespace morvia
