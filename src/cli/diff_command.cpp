/*
 * Compares two builds of a unit and reports the differences as Pascal-like text or JSON, with an
 * exit status that scripts can test. RunDiff reads the arguments, has Load turn each file into a
 * DiffInput through the lister it was handed, and passes the old and the new input to
 * CompareUnits. The resulting UnitDiff goes to DiffText or DiffJson, which only format it:
 * verdicts, breaking marks and status are taken from the diff. Both formats walk the same tree of
 * entries, whose members are entries again, so their writers recurse.
 */
#include "cli/diff_command.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include <nlohmann/json.hpp>

#include "cli/library_options.h"
#include "cli/standard_input.h"
#include "cli/unit_file_name.h"
#include "cli/write_failure.h"
#include "loader/format_traits.h"
#include "settings/settings.h"

namespace morvia {

namespace {

using nlohmann::ordered_json;

// Written as the "schema" member, the first one of the JSON report.
constexpr int kDiffJsonSchema = 1;

// Goes to the output with status 0 for --help, but to the error stream with status 2 when no file
// is named.
constexpr const char* kDiffUsage =
    "Usage: morvia diff OLD.dcu NEW.dcu [--json] [--all]\n"
    "Shows what changed between two versions of a unit: the interface declarations added, removed\n"
    "and changed, each change marked when it breaks code built against the old unit.\n"
    "\n"
    "  --json                write the report as JSON\n"
    "  --all                 also compare the implementation: routines whose code changed, added\n"
    "                        and removed\n"
    "  --delphi-root DIR, --search-path PATH, -I DIR, --ignore-stamps\n"
    "                        where used units are found and which are taken, as for a listing\n"
    "  --                    what follows are the two files, even where they start with '-'\n"
    "  -                     as one of the files: the unit on standard input\n"
    "\n"
    "Status: 0 when the interfaces are equal (with --all: and the implementations), 1 when they\n"
    "differ, 2 on an error.\n";

// Pads to eight digits, so 0x1A2B gives "$00001A2B". That is nine characters and the terminator,
// which fit the buffer for every 32-bit value.
std::string Hex(uint32_t V) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08X", V);
  return buf;
}

const char* Marker(DiffKind K) {
  switch (K) {
    case DiffKind::Added:
      return "+ ";
    case DiffKind::Removed:
      return "- ";
    default:
      return "~ ";
  }
}

const char* KindName(DiffKind K) {
  switch (K) {
    case DiffKind::Added:
      return "added";
    case DiffKind::Removed:
      return "removed";
    default:
      return "changed";
  }
}

// Pascal identifiers: equal whatever the case of their ASCII letters.
bool SameText(const std::string& A, const std::string& B) {
  // Folds only A to Z, whatever the locale: 'Q' becomes 'q', while bytes outside ASCII must match
  // exactly. The sizes are compared first because std::equal reads as many characters from B as A
  // has.
  auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [&](char X, char Y) { return lower(X) == lower(Y); });
}

// The leading spaces belong to the mark, so it can be appended straight after a heading or a
// change.
constexpr const char* kBreaks = "  { breaks old code }";

// An empty side is shown as "(none)": a What of "result" with Old "Integer" and New empty gives
// "result: Integer -> (none)". The JSON report keeps the empty string instead.
std::string ChangeText(const DiffChange& C) {
  std::string s = C.What + ": ";
  s += C.Old.empty() ? "(none)" : C.Old;
  s += " -> ";
  s += C.New.empty() ? "(none)" : C.New;
  if (C.Breaking) s += kBreaks;
  return s;
}

// Writes the heading, then the entry's own changes four spaces deeper, then its members two spaces
// deeper by recursion. A member of a top-level entry thus starts at column 2 and its changes at
// column 6.
void EntryText(const DiffEntry& E, const std::string& Indent, std::string& Out) {
  Out += Indent + Marker(E.Kind) + E.Heading + ";";
  if (E.Breaking) Out += kBreaks;
  Out += "\n";
  for (const DiffChange& c : E.Changes) Out += Indent + "    " + ChangeText(c) + "\n";
  for (const DiffEntry& m : E.Members) EntryText(m, Indent + "  ", Out);
}

std::string StampLine(const UnitDiff& D) {
  // A generation without a stamp in its header: nothing can be said of it.
  for (int32_t generation : {D.OldVersion, D.NewVersion}) {
    // The old generation is looked at first, so it is the one named when neither has a stamp. A
    // generation without known traits is passed over, and the verdict below then decides the line.
    const TFormatTraits* t = FormatTraitsOf(generation);
    if (t && !t->HasStampAndFlags)
      return "{ no stamp in generation " + std::to_string(generation) + "; the interfaces " +
             (D.InterfaceEqual() ? "are equal }" : "differ }");
  }
  // The same-stamp verdicts print a single value, so either side's stamp would serve here.
  const std::string both = "stamp " + Hex(D.NewStamp) + " in both";
  const std::string moved = "stamp " + Hex(D.OldStamp) + " -> " + Hex(D.NewStamp);
  switch (D.Stamp) {
    case StampVerdict::SameStampSameInterface:
      return "{ " + both + "; the interfaces are equal }";
    case StampVerdict::SameStampInterfaceDiffers:
      return "{ " + both + ", but the interfaces differ: the compiler will not ask for a rebuild }";
    case StampVerdict::StampDiffersSameInterface:
      return "{ " + moved + ", but the interfaces are equal: units built against the old one must still be rebuilt }";
    default:
      return "{ " + moved + "; the interfaces differ }";
  }
}

// The used units a side was listed against although their stamps differ.
std::string OtherStampsLine(const char* Side, const std::vector<OtherStampUse>& Uses) {
  // Without such units the result is empty and adds no blank line to the report; otherwise the
  // text brings its own line break, unlike StampLine.
  if (Uses.empty()) return std::string();
  std::string s = std::string("{ ") + Side + ": used units taken with another stamp: ";
  for (size_t k = 0; k < Uses.size(); ++k) {
    if (k > 0) s += ", ";
    s += Uses[k].Unit + " " + Hex(Uses[k].Stamp) + " (expected " + Hex(Uses[k].Expected) + ")";
  }
  return s + " }\n";
}

ordered_json OtherStampsJson(const std::vector<OtherStampUse>& Uses) {
  ordered_json a = ordered_json::array();
  // A braced list of pairs that each start with a string becomes a JSON object. Stamps stay plain
  // numbers here, where the text report shows them in hexadecimal.
  for (const OtherStampUse& u : Uses) a.push_back({{"unit", u.Unit}, {"stamp", u.Stamp}, {"expected", u.Expected}});
  return a;
}

const char* VerdictName(StampVerdict V) {
  switch (V) {
    case StampVerdict::SameStampSameInterface:
      return "equal";
    case StampVerdict::SameStampInterfaceDiffers:
      return "interfaceOnly";
    case StampVerdict::StampDiffersSameInterface:
      return "stampOnly";
    // The remaining verdict: stamp and interface both differ.
    default:
      return "both";
  }
}

// Counts the given entries only, without descending into their members. Each true flag adds one.
size_t CountBreaking(const std::vector<DiffEntry>& Entries) {
  size_t n = 0;
  for (const DiffEntry& e : Entries) n += e.Breaking;
  return n;
}

// "changes" and "members" are written even when empty, so a reader finds the same keys in every
// entry at any depth.
ordered_json EntryJson(const DiffEntry& E) {
  ordered_json j;
  j["change"] = KindName(E.Kind);
  j["kind"] = E.DeclKind;
  j["name"] = E.Name;
  j["heading"] = E.Heading;
  j["breaking"] = E.Breaking;
  ordered_json changes = ordered_json::array();
  for (const DiffChange& c : E.Changes)
    changes.push_back({{"what", c.What}, {"old", c.Old}, {"new", c.New}, {"breaking", c.Breaking}});
  j["changes"] = std::move(changes);
  ordered_json members = ordered_json::array();
  for (const DiffEntry& m : E.Members) members.push_back(EntryJson(m));
  j["members"] = std::move(members);
  return j;
}

ordered_json SideJson(const std::string& Path, const std::string& Name, int32_t Version, uint32_t Stamp) {
  return {{"file", Path}, {"name", Name}, {"generation", Version}, {"stamp", Stamp}};
}

// The replace handler puts a replacement character where a string is not valid UTF-8; the default
// handler would throw, and one odd name would cost the whole report.
std::string Dump(const ordered_json& J, int Indent) {
  return J.dump(Indent, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// Input is filled only when Ok is true.
struct Loaded {
  bool Ok = false;
  DiffInput Input;
};

// Success needs all three: no error, a file that was found and a unit in the result. Otherwise one
// line goes to Err, with a general message where the lister gave no error, and the caller ends
// with status 2.
Loaded Load(const std::string& Path, const ListingOptions& O, const UnitLister& List, std::ostream& Err) {
  Loaded l;
  ListingResult r = List(OpenedPath(Path), O);
  if (r.Error || !r.Found || !r.Unit) {
    Err << "morvia: " << ShownName(Path) << ": "
        << ShownText(r.Error ? r.Error->Line() : std::string("not a unit file")) << "\n";
    return l;
  }
  l.Ok = true;
  // The parts are moved out of the local result, which spares copying the declarations of a large
  // unit.
  l.Input.Unit = std::move(*r.Unit);
  l.Input.Declarations = std::move(r.Declarations);
  l.Input.Facts = std::move(r.DiffFacts);
  return l;
}

}  // namespace

std::string DiffText(const UnitDiff& D, const std::string& OldPath, const std::string& NewPath) {
  std::string s = "--- " + ShownText(OldPath) + "\n+++ " + ShownText(NewPath) + "\n";
  s += "unit " + D.NewName + ";";
  // A unit is named after its source file, which a new build may spell anew.
  if (!SameText(D.OldName, D.NewName)) s += "  { the old unit is " + D.OldName + " }";
  // Shown only when the two builds come from different generations.
  if (D.OldVersion != D.NewVersion)
    s += "  { generation " + std::to_string(D.OldVersion) + " -> " + std::to_string(D.NewVersion) + " }";
  s += "\n";
  s += StampLine(D);
  s += "\n";
  s += OtherStampsLine("old", D.OldOtherStamps);
  s += OtherStampsLine("new", D.NewOtherStamps);
  s += "\ninterface\n\n";
  if (D.Interface.empty()) s += "{ no changes }\n";
  for (const DiffEntry& e : D.Interface) EntryText(e, "", s);
  // The section is left out when implementations were not compared, so "no changes" appears only
  // after a real comparison.
  if (D.ComparedImplementation) {
    s += "\nimplementation\n\n";
    if (D.Implementation.empty()) s += "{ no changes }\n";
    for (const DiffEntry& e : D.Implementation) EntryText(e, "", s);
  }
  s += "\n{ ";
  if (D.Interface.empty()) {
    s += "the interfaces are equal";
  } else {
    // With three entries, one of them breaking, this reads "3 interface entries differ, 1 of them
    // breaking code built against the old unit".
    s += std::to_string(D.Interface.size()) + " interface " +
         (D.Interface.size() == 1 ? "entry differs, " : "entries differ, ") +
         std::to_string(CountBreaking(D.Interface)) + " of them breaking code built against the old unit";
  }
  if (D.ComparedImplementation)
    s += "; " + std::to_string(D.Implementation.size()) + " implementation " +
         (D.Implementation.size() == 1 ? "entry differs" : "entries differ");
  s += " }\n";
  return s;
}

std::string DiffJson(const UnitDiff& D, const std::string& OldPath, const std::string& NewPath, int Indent) {
  ordered_json j;
  j["schema"] = kDiffJsonSchema;
  j["old"] = SideJson(OldPath, D.OldName, D.OldVersion, D.OldStamp);
  j["new"] = SideJson(NewPath, D.NewName, D.NewVersion, D.NewStamp);
  // The key exists only when there is something to list, and comes last in its side's object since
  // ordered_json keeps insertion order.
  if (!D.OldOtherStamps.empty()) j["old"]["otherStamps"] = OtherStampsJson(D.OldOtherStamps);
  if (!D.NewOtherStamps.empty()) j["new"]["otherStamps"] = OtherStampsJson(D.NewOtherStamps);
  j["stamp"] = {{"equal", D.OldStamp == D.NewStamp}, {"verdict", VerdictName(D.Stamp)}};
  j["interfacesEqual"] = D.InterfaceEqual();
  j["breaking"] = D.Breaking();
  j["status"] = D.Status();
  ordered_json intf = ordered_json::array();
  for (const DiffEntry& e : D.Interface) intf.push_back(EntryJson(e));
  j["interface"] = std::move(intf);
  if (D.ComparedImplementation) {
    ordered_json impl = ordered_json::array();
    for (const DiffEntry& e : D.Implementation) impl.push_back(EntryJson(e));
    j["implementation"] = std::move(impl);
  } else {
    // Null means not compared; an empty array means compared and found equal.
    j["implementation"] = nullptr;
  }
  return Dump(j, Indent);
}

int RunDiff(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err, const UnitLister& List) {
  bool json = false;
  DiffOptions d;
  ListingOptions lo;
  // The report is built from declarations and diff facts, so the listing's text is not requested.
  lo.Text = false;
  lo.Declarations = true;
  lo.WithDiffFacts = true;
  std::vector<std::string> files;
  bool filesOnly = false;  // after "--"
  for (size_t k = 0; k < Args.size(); ++k) {
    const std::string& a = Args[k];
    // The first "--" is dropped and later ones count as files: "-- -a.dcu --" names the two files
    // "-a.dcu" and "--".
    if (filesOnly || a == "--") {
      if (filesOnly) files.push_back(a);
      filesOnly = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      Out << kDiffUsage;
      return 0;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--all") {
      d.Implementation = true;
    } else if (const TOptionTake t = TakeLibraryOption(Args, k, lo.Library, Err); t != TOptionTake::NotOne) {
      if (t == TOptionTake::Failed) return 2;
    } else if (a.size() > 1 && a[0] == '-') {
      Err << "morvia: unknown option " << ShownText(a) << "\nTry 'morvia diff --help'.\n";
      return 2;
    } else {
      files.push_back(a);
    }
  }
  // Done after the loop, when the directories given as arguments are already in the list.
  AppendEnvironmentLibraryDirs(lo.Library);
  if (files.empty()) {
    Err << kDiffUsage;
    return 2;
  }
  if (files.size() != 2) {
    Err << "morvia: diff compares two unit files, not " << files.size() << "\nTry 'morvia diff --help'.\n";
    return 2;
  }
  // Standard input can be read through only once, so it cannot supply both units.
  if (IsStandardInput(files[0]) && IsStandardInput(files[1])) {
    Err << "morvia: diff reads only one of the two units from standard input ('-')\n";
    return 2;
  }
  // The names found replace those given, so messages and the report show the file that was looked
  // up.
  for (std::string& f : files)
    if (!IsStandardInput(f)) f = FindUnitFileName(f);
  // The old unit comes first; if it fails, the new one is not read and only one error is printed.
  Loaded o = Load(files[0], lo, List, Err);
  if (!o.Ok) return 2;
  Loaded n = Load(files[1], lo, List, Err);
  if (!n.Ok) return 2;
  UnitDiff diff = CompareUnits(o.Input, n.Input, d);
  const std::string report = json ? DiffJson(diff, files[0], files[1], 2) : DiffText(diff, files[0], files[1]);
  // Cleared so that the number reported below does not stem from an earlier call. The flush
  // matters as well: buffered output could otherwise fail after the status had been returned.
  errno = 0;
  Out << report;
  Out.flush();
  if (!Out) {
    // A report that did not get out is an error, not an answer.
    Err << "morvia: " << CannotWriteStandardOutput(errno) << "\n";
    return 2;
  }
  return diff.Status();
}

}  // namespace morvia
