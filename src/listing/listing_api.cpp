/*
 * Turns a unit, from a file or from bytes in memory, into a ListingResult. The listing functions
 * lead to RunListing, which opens the unit in a TUnitSet, runs each requested step under Guarded,
 * so that a failed step does not discard what others produced, and converts text to UTF-8 unless
 * raw bytes are wanted. The steps print through shared state (Options, Printer, Lists) that
 * ListingScope resets around a call, so results must be moved out of Lists before the scope ends.
 * A ListingSession keeps its TUnitSet between calls; LookUpUsedUnit searches for a unit by name
 * and summarizes it without listing it.
 */
#include "listing/listing_api.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <map>
#include <new>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "listing/pascal_form.h"
#include "listing/unit_listing.h"
#include "loader/unit.h"
#include "output/codepage.h"
#include "loader/format_traits.h"
#include "loader/unit_set.h"
#include "records/proc_decls.h"

namespace morvia {

namespace {

// Applies the options for one call and puts the thread's printing state back
// afterwards, so the next call starts clean.
class ListingScope {
 public:
  // The old options and printer settings are copied before they are overwritten. The width is
  // forced into 0 to MaxLineWidth: -5 becomes 0, and anything above the maximum becomes the
  // maximum.
  explicit ListingScope(const ListingOptions& O) : savedOptions_(Options), savedPrinter_(PrinterSettings) {
    Options = O;
    PrinterSettings.LineWidth = std::clamp(O.LineWidth, 0, MaxLineWidth);
    ResetState();
  }
  ~ListingScope() {
    ResetState();
    Options = savedOptions_;
    PrinterSettings = savedPrinter_;
  }
  // A copy would restore the saved state a second time, possibly in the middle of another call.
  ListingScope(const ListingScope&) = delete;
  ListingScope& operator=(const ListingScope&) = delete;

 private:
  static void ResetState() {
    ClearAllLists();
    Printer = TPrinterState{};
    ResetPrinter();
    InputCursor = TInputCursor{};
  }

  TOptionFlags savedOptions_;
  TPrinterSettings savedPrinter_;
};

ListingError ErrorOf(const Exception& E) {
  return ListingError{E.ClassName(), E.Message(), E.Offset(), E.UsedUnitFile()};
}

ListingError ErrorOf(const TUnitLoadFailure& F) { return ListingError{F.ClassName, F.Message, F.Offset, F.File}; }

// Runs Step; the error it raised, as the facade reports errors, or none.
template <class Fn>
std::optional<ListingError> ErrorFrom(Fn&& Step) {
  // The order of the handlers matters: std::bad_alloc derives from std::exception and would lose
  // its own class name if the general handler came first. The offset -1 stands for an error
  // without a place in the file.
  try {
    Step();
    return std::nullopt;
  } catch (const Exception& e) {
    return ErrorOf(e);
  } catch (const std::bad_alloc&) {
    return ListingError{"EOutOfMemory", "Out of memory", -1, {}};
  } catch (const std::exception& e) {
    return ListingError{"Exception", e.what(), -1, {}};
  }
}

// Runs Step; an error ends the listing with what was printed so far kept.
template <class Fn>
bool Guarded(ListingResult& R, Fn&& Step) {
  std::optional<ListingError> error = ErrorFrom(std::forward<Fn>(Step));
  if (!error) return true;
  // The first error is the one reported; later steps still run, and their errors do not replace
  // it.
  if (!R.Error) R.Error = std::move(error);
  // The step may have been interrupted during a dry run, so that mode is ended before the pending
  // line is flushed.
  Printer.DryRun = false;
  // Keep the text of the line being assembled when the error came.
  if (CurrentLineLength() > 0) FlushLine();
  return false;
}

void ConvertLines(TTextList& Lines) {
  Lines.ConvertPieces([](std::string& Out, std::string_view Text) {
    // Pure ASCII has the same bytes in both encodings, so such a piece needs no new text.
    if (AsciiPrefix(Text) == Text.size()) return false;
    AppendCp1252AsUtf8(Out, Text);
    return true;
  });
}

// Converting is not repeatable: byte E9 becomes C3 A9, and a second pass would encode those two
// bytes again. Each string must therefore pass through here, or through ConvertInPlace, once.
std::string Converted(std::string_view Text, bool Raw) {
  if (Raw) return std::string(Text);
  std::string out;
  AppendCp1252AsUtf8(out, Text);
  return out;
}

UnitSummary Summarize(TUnit* U, bool Raw, bool LoadUses, bool ProbeUses = false) {
  TUnitSet* set = U->Set;
  UnitSummary s;
  s.Name = Converted(U->UnitName, Raw);
  // The file name is a path of the file system, not a name from the unit, so it is not converted.
  s.FileName = U->FileName;
  s.Version = U->UnitVersion;
  s.Stamp = U->UnitStamp;
  s.Flags = U->UnitFlags;
  for (const SourceFileRec& f : U->SourceFiles)
    s.SourceFiles.push_back(SourceFileSummary{Converted(NameView(f.FileNameRef()), Raw), static_cast<char>(f.Tag()),
                                              f.FileTime});
  for (size_t k = 0; k < U->UsedUnits.size(); ++k) {
    const auto& e = U->UsedUnits[k];
    const auto index = static_cast<int32_t>(k);
    UsedUnitSummary u;
    u.Name = Converted(NameView(e->Name), Raw);
    u.Section = e->Section;
    if (e->UnitRef) u.Stamp = e->UnitRef->ImpHash;
    // Loads the used unit now, unless the set has already been asked for it. This comes before the
    // status is read below, so that the status reflects the attempt. An error is kept with this
    // entry and does not stop the summary.
    if (LoadUses && e->Section != 2 && set && !set->Asked(*U, index))
      u.LoadError = ErrorFrom([&] { U->UsedUnitObject(index); });
    if (set && e->Section != 2) {
      // Without loading it, what the search would make of it.
      TUsedUnitStatus status = !LoadUses && ProbeUses ? set->Probe(*U, index) : set->Status(*U, index);
      u.State = status.State;
      u.File = std::move(status.File);
      u.FoundStamp = status.FoundStamp;
      // An error caught while loading above takes precedence over the failure that the set
      // recorded.
      if (status.Failure && !u.LoadError) u.LoadError = ErrorOf(*status.Failure);
    }
    u.Loaded = set && set->Linked(*U, index) != nullptr;
    for (TDCURec* j = e->Imports; j; j = j->Next) {
      ImportedName n;
      n.Name = Converted(NameView(j->NameOf()), Raw);
      // Only the kinds 'A' and 'T' are passed on; any other import kind, or a record that is not
      // an import definition, does not set one of these letters.
      if (TImpDef* imp = j->AsImpDef()) n.Kind = imp->ImpKind == 'A' || imp->ImpKind == 'T' ? static_cast<char>(imp->ImpKind) : 0;
      u.Imports.push_back(std::move(n));
    }
    s.Uses.push_back(std::move(u));
  }
  return s;
}

void ConvertInPlace(std::string& S) {
  // Looks for the first byte outside ASCII and then converts the whole string. The return is
  // required: the assignment replaces the characters that the loop is iterating over.
  for (char c : S)
    if (static_cast<unsigned char>(c) >= 0x80) {
      S = Converted(S, false);
      return;
    }
}

void ConvertRef(TypeRefInfo& R) {
  ConvertInPlace(R.Unit);
  ConvertInPlace(R.Name);
}

// The names in a value; a string's bytes stay the unit's.
void ConvertValue(TValue& V) {
  for (std::string* s : {&V.Text, &V.TargetText, &V.TargetName, &V.TargetUnit}) ConvertInPlace(*s);
  for (std::string& n : V.Names) ConvertInPlace(n);
  for (TValue& i : V.Items) ConvertValue(i);
  for (TValue& t : V.Tail) ConvertValue(t);
}

void ConvertDecl(DeclInfo& D) {
  for (std::string* s : {&D.Name, &D.Text, &D.Type, &D.Parent, &D.Implementation, &D.Read, &D.Write, &D.Stored})
    ConvertInPlace(*s);
  ConvertRef(D.TypeRef);
  ConvertRef(D.ParentRef);
  ConvertRef(D.ResultRef);
  if (D.Result) ConvertInPlace(*D.Result);
  if (D.Value) ConvertInPlace(*D.Value);
  ConvertInPlace(D.ValueKey);
  if (D.ValueData) ConvertValue(*D.ValueData);
  ConvertInPlace(D.Id.Unit);
  for (EnumValueInfo& e : D.EnumValues) ConvertInPlace(e.Name);
  for (ParamInfo& p : D.Params) {
    ConvertInPlace(p.Name);
    ConvertInPlace(p.Type);
    ConvertRef(p.TypeRef);
  }
  for (FixupTargetInfo& f : D.FixupTargets) {
    ConvertInPlace(f.Unit);
    ConvertInPlace(f.Name);
  }
  // Members are declarations themselves and may hold further members, hence the recursion.
  for (DeclInfo& m : D.Members) ConvertDecl(m);
}

void ConvertFacts(UnitDiffFacts& F) {
  for (RoutineCodeInfo& c : F.Code)
    for (CodeFixupInfo& x : c.Fixups) {
      ConvertInPlace(x.Unit);
      ConvertInPlace(x.Target);
    }
  for (ClassInterfacesInfo& c : F.ClassInterfaces)
    for (std::string& n : c.Interfaces) ConvertInPlace(n);
}

void TakeWithoutHead(TTextList& From, TTextList& To) {
  // The table lists begin with two empty lines that the views do not show.
  From.EraseFront(2);
  To = std::move(From);
}

}  // namespace

struct ListingSession::State {
  size_t Limit = 0;
  TUnitSet Set;
  // The highest total seen after a listing and before trimming, so it can exceed Limit.
  size_t PeakBytes = 0;
};

namespace {

// The file bytes of the units that a session keeps: every unit read in full.
size_t KeptBytesOf(const TUnitSet& Set) {
  size_t n = 0;
  for (const auto& u : Set.Units())
    if (!u->HeaderOnly) n += u->FileImage.size();
  return n;
}

using UnitVisitor = std::function<void(TUnit*)>;

// Opens one unit and fills the result in a fixed order: text, summary, declarations, Pascal form,
// comparison data, visitor, warnings. Open is called once. If it fails, u stays null and the steps
// that need a unit are skipped, with the error in the result.
template <class OpenFn>
ListingResult RunListing(const ListingOptions& O, OpenFn&& Open, ListingSession::State* Session = nullptr,
                         const UnitVisitor* Visit = nullptr) {
  ListingScope scope(O);
  std::optional<TUnitSet> own;
  TUnitSet* set = nullptr;
  if (Session) {
    // A session's set outlives the call, so the library settings of this call replace those of the
    // previous one.
    Session->Set.SetSettings(O.Library);
    set = &Session->Set;
  } else {
    // Without a session the set lives in own. It is declared after scope and so destroyed before
    // the printing state is put back.
    set = &own.emplace(O.Library);
  }
  set->SetFileWait(O.Wait);
  ListingResult r;
  TUnit* u = nullptr;
  Guarded(r, [&] {
    u = Open(*set);
    r.Found = u != nullptr;
    // Must come before ShowUnit, since listing and the later steps may search for used units on
    // demand.
    if (u) set->BeginResolution(u, u->FileName);
    if (O.Text) ShowUnit(u);
  });
  if (u) Guarded(r, [&] { r.Unit = Summarize(u, O.RawBytes, O.ResolveUses, O.ProbeUses); });
  // The Pascal form needs the data of the declarations, not their texts.
  if (u && (O.Declarations || O.Pascal)) Guarded(r, [&] { r.Declarations = BuildDeclarations(u, O.Declarations); });
  // This branch runs even when opening failed: u is then null, the declarations are empty and the
  // error text says why.
  if (O.Pascal) {
    // What was read, and why reading stopped where it did.
    const std::string error = r.Error ? r.Error->Line() : std::string();
    Guarded(r, [&] {
      for (const std::string& line : PascalUnitLines(u, r.Declarations, error)) r.Pascal.push_back(line);
    });
    // They were built only as input for the Pascal form, and the caller did not ask for them.
    if (!O.Declarations) r.Declarations.clear();
  }
  // Only the interface part, as in the text; the summary keeps all the uses.
  if (O.InterfaceOnly)
    std::erase_if(r.Declarations, [](const DeclInfo& D) { return D.Section != "interface"; });
  if (u && O.WithDiffFacts) Guarded(r, [&] { r.DiffFacts = BuildDiffFacts(u); });
  // The visitor gets the unit while the set still holds it, before a session is trimmed. An empty
  // function is skipped.
  if (u && Visit && *Visit) Guarded(r, [&] { (*Visit)(u); });
  // Collected after all the steps, because each of them may load used units and add warnings.
  for (const TUnitLoadFailure& w : set->Warnings()) r.Warnings.push_back(ErrorOf(w));
  if (Session) {
    // Measured before Trim, or the peak would miss what this call added. From here on u must not
    // be used, as trimming can drop units.
    Session->PeakBytes = std::max(Session->PeakBytes, KeptBytesOf(*set));
    set->Trim(Session->Limit);
  }
  // The lists belong to the shared printing state that the scope clears on return, so they are
  // moved into the result first.
  r.Source = std::move(Lists.MainLines);
  TakeWithoutHead(Lists.AddrLines, r.AddrTable);
  TakeWithoutHead(Lists.TypeLines, r.TypeTable);
  r.FixupTable = std::move(Lists.FixupLines);
  if (!O.RawBytes) {
    ConvertLines(r.Source);
    ConvertLines(r.AddrTable);
    ConvertLines(r.TypeTable);
    ConvertLines(r.FixupTable);
    ConvertLines(r.Pascal);
    if (r.Error) r.Error->ConvertToUtf8();
    for (ListingError& w : r.Warnings) w.ConvertToUtf8();
    // Summarize has already converted the names; only the load errors still hold the unit's bytes.
    if (r.Unit)
      for (UsedUnitSummary& used : r.Unit->Uses)
        if (used.LoadError) used.LoadError->ConvertToUtf8();
    for (DeclInfo& d : r.Declarations) ConvertDecl(d);
    ConvertFacts(r.DiffFacts);
  }
  return r;
}

// Why Path cannot be read as a file, or empty when it can.
std::string UnreadableReason(const std::string& Path) {
  std::error_code ec;
  if (std::filesystem::is_directory(Path, ec)) return "is a directory";
  // A pipe or a device is not opened here: a named pipe that nobody writes
  // would hold the open, and one whose writer waits would let it go on
  // before the listing reads.
  if (!std::filesystem::is_regular_file(Path, ec))
    return ::access(Path.c_str(), R_OK) == 0 ? std::string() : std::strerror(errno);
  // Opening is the real test of whether the file can be read. The descriptor is closed at once,
  // and O_CLOEXEC keeps it from being inherited by a program started meanwhile.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return std::string();
}

ListingResult ListFile(const std::string& Path, const ListingOptions& Options, ListingSession::State* Session,
                       const UnitVisitor* Visit = nullptr) {
  std::error_code ec;
  // The error_code overload reports a failed query as false instead of throwing. Both early
  // returns happen before RunListing, so a session's set and the printing state stay untouched.
  if (Path.empty() || !std::filesystem::exists(Path, ec)) {
    ListingResult r;
    r.Error = ListingError{"EInOutError", "no such unit file", -1, {}};
    return r;
  }
  std::string reason = UnreadableReason(Path);
  if (!reason.empty()) {
    ListingResult r;
    r.Error = ListingError{"EInOutError", reason, -1, {}};
    return r;
  }
  return RunListing(Options, [&](TUnitSet& Set) { return Set.OpenFile(Path); }, Session, Visit);
}

}  // namespace

// With the file "a.dcu" and the message "bad tag", Line gives: used unit a.dcu: bad tag. Without a
// used unit the prefix is empty.
std::string ListingError::Place() const { return UsedUnitFile.empty() ? std::string() : "used unit " + UsedUnitFile + ": "; }

std::string ListingError::Describe() const { return Place() + ClassName + ": \"" + Message + "\""; }

std::string ListingError::Line() const { return Place() + Message; }

std::string ListingError::WarningLine() const { return Line() + ": its names stay unresolved"; }

void ListingError::ConvertToUtf8() {
  // EInOutError messages can be the system's own text, as from strerror, which is not in code page
  // 1252. The others are converted, so this must run once per error.
  if (ClassName != "EInOutError") Message = Converted(Message, false);
}

ListingResult ListUnitFile(const std::string& Path, const ListingOptions& Options) {
  return ListFile(Path, Options, nullptr);
}

ListingSession::ListingSession(size_t KeptBytesLimit) : state_(std::make_unique<State>()) {
  state_->Limit = KeptBytesLimit;
}

// Defined here because destroying the unique_ptr needs the complete State.
ListingSession::~ListingSession() = default;

ListingResult ListingSession::ListUnitFile(const std::string& Path, const ListingOptions& Options) {
  return ListFile(Path, Options, state_.get());
}

ListingResult ListingSession::ListUnitFile(const std::string& Path, const ListingOptions& Options,
                                           const std::function<void(TUnit*)>& Visit) {
  return ListFile(Path, Options, state_.get(), &Visit);
}

size_t ListingSession::KeptUnitCount() const { return state_->Set.Units().size(); }
size_t ListingSession::KeptBytes() const { return KeptBytesOf(state_->Set); }
size_t ListingSession::PeakBytes() const { return state_->PeakBytes; }
size_t ListingSession::UnitsRead() const { return state_->Set.UnitsRead(); }

// Empties the set only; the byte limit and the recorded peak remain.
void ListingSession::Clear() { state_->Set.Clear(); }

ListingResult ListUnitImage(std::vector<uint8_t> Bytes, const std::string& DisplayName,
                            const ListingOptions& Options) {
  // Bytes can be moved out of the lambda because RunListing calls it a single time.
  return RunListing(Options, [&](TUnitSet& Set) { return Set.OpenImage(std::move(Bytes), DisplayName); });
}

std::optional<UnitSummary> FindUsedUnit(const std::string& Name, int32_t RequiredVersion, uint32_t Stamp,
                                        const std::string& FromFile, const ListingOptions& Options) {
  return LookUpUsedUnit(Name, RequiredVersion, Stamp, FromFile, Options).Unit;
}

UsedUnitLookup LookUpUsedUnit(const std::string& Name, int32_t RequiredVersion, uint32_t Stamp,
                              const std::string& FromFile, const ListingOptions& Options) {
  UsedUnitLookup l;
  // Anything but a bare unit name ends the lookup before a search, with the result at its
  // defaults.
  if (!IsBareUnitName(Name)) return l;
  ListingScope scope(Options);
  TUnitSet set(Options.Library);
  set.BeginResolution(nullptr, FromFile);
  try {
    TUsedUnitStatus status;
    TUnit* u = set.OpenByName(Name, FormatTraitsOf(RequiredVersion), Stamp, &status);
    // The status is copied whether or not a unit was found, so the caller learns why a search gave
    // none.
    l.State = status.State;
    l.File = std::move(status.File);
    l.FoundStamp = status.FoundStamp;
    if (status.Failure) {
      l.Error = ErrorOf(*status.Failure);
      if (!Options.RawBytes) l.Error->ConvertToUtf8();
    }
    // Summarized without loading the units that this one uses.
    if (u) l.Unit = Summarize(u, Options.RawBytes, false);
  } catch (const std::exception& e) {
    // A failure while summarizing must not leave a unit beside the Unreadable state.
    l.Unit.reset();
    l.State = TUsedUnitState::Unreadable;
    l.Error = ListingError{"Exception", e.what(), -1, {}};
  }
  return l;
}

}  // namespace morvia
