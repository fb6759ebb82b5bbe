/*
 * Runs listings on the thread's shared state (options, unit table, lists, printer) and returns
 * results that own their data. RunListing is the centre: ListingScope resets the state,
 * SessionLoan hands in the units a session kept, and guarded steps open, print, summarize and
 * model the unit. The finished lists are then moved out and converted to UTF-8 before the two
 * scopes unwind. The public entry points differ in how the unit is opened and in whether its units
 * outlive the call.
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

#include "listing/unit_listing.h"
#include "loader/unit.h"
#include "output/codepage.h"
#include "records/proc_decls.h"

namespace morvia {

namespace {

// Applies the options and library settings for one call; afterwards frees the
// units and puts the thread's state back, so the next call starts clean.
class ListingScope {
 public:
  // The old options and settings are copied before anything is reset. Scopes must not be nested on
  // a thread, since the inner one frees the units of the outer.
  explicit ListingScope(const ListingOptions& O)
      : savedOptions_(Options), savedLibrary_(UnitTable.LibrarySettings) {
    FreeAllUnits();
    Options = O;
    UnitTable = TUnitTableState{};
    // Set after the table is replaced, which would wipe it, and before the search path is
    // initialized.
    UnitTable.LibrarySettings = O.Library;
    InitLibrarySearchPath();
    ResetState();
  }
  ~ListingScope() {
    FreeAllUnits();
    ResetState();
    Options = savedOptions_;
    UnitTable = TUnitTableState{};
    UnitTable.LibrarySettings = std::move(savedLibrary_);
  }
  ListingScope(const ListingScope&) = delete;
  ListingScope& operator=(const ListingScope&) = delete;

 private:
  static void ResetState() {
    ClearAllLists();
    Printer = TPrinterState{};
    ResetPrinter();
    InputCursor = TInputCursor{};
    // Both callers have freed the units by now, so the pointer must not survive.
    ActiveUnit = nullptr;
  }

  TOptionFlags savedOptions_;
  TLibrarySettings savedLibrary_;
};

ListingError ErrorOf(const Exception& E) {
  return ListingError{E.ClassName(), E.Message(), E.Offset(), E.UsedUnitFile()};
}

// Runs Step; the error it raised, as the facade reports errors, or none.
template <class Fn>
std::optional<ListingError> ErrorFrom(Fn&& Step) {
  try {
    Step();
    return std::nullopt;
  } catch (const Exception& e) {
    return ErrorOf(e);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so it has to be caught ahead of it to get its own
    // class name.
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
  // The first error wins; a later step that fails as well does not replace it.
  if (!R.Error) R.Error = std::move(error);
  // The step may have thrown in the middle of a dry run; the flush below and the steps that follow
  // must not inherit that mode.
  Printer.DryRun = false;
  // Keep the text of the line being assembled when the error came.
  if (CurrentLineLength() > 0) FlushLine();
  return false;
}

void ConvertLines(TTextList& Lines) {
  Lines.ConvertPieces([](std::string& Out, std::string_view Text) {
    // Pure ASCII reads the same in both encodings, so such a piece is declined before anything is
    // written to Out.
    if (AsciiPrefix(Text) == Text.size()) return false;
    AppendCp1252AsUtf8(Out, Text);
    return true;
  });
}

// Returns the unit's bytes unchanged when Raw is set, otherwise UTF-8: the single byte E9 becomes
// C3 A9.
std::string Converted(std::string_view Text, bool Raw) {
  if (Raw) return std::string(Text);
  std::string out;
  AppendCp1252AsUtf8(out, Text);
  return out;
}

// With LoadUses set this also opens the used units, so it needs the unit table of a live
// ListingScope. The names are converted here already, which is why RunListing later converts only
// the load errors.
UnitSummary Summarize(TUnit* U, bool Raw, bool LoadUses) {
  UnitSummary s;
  s.Name = Converted(U->UnitName, Raw);
  s.FileName = U->FileName;
  s.Version = U->UnitVersion;
  s.Stamp = U->UnitStamp;
  s.Flags = U->UnitFlags;
  for (const SourceFileRec& f : U->SourceFiles)
    s.SourceFiles.push_back(SourceFileSummary{Converted(NameView(f.FileNameRef()), Raw), static_cast<char>(f.Tag()),
                                              f.FileTime});
  for (const auto& e : U->UsedUnits) {
    UsedUnitSummary u;
    u.Name = Converted(NameView(e->Name), Raw);
    u.Section = e->Section;
    if (e->UnitRef) u.Stamp = e->UnitRef->ImpHash;
    // An entry that is already open or has failed before is not tried again.
    if (LoadUses && e->Section != 2 && !e->UnitObj && !e->LoadFailed) {
      // The search needs the name in the unit's own bytes; u.Name may already be UTF-8.
      std::string name(NameView(e->Name));
      TUnit* found = nullptr;
      // The error stays with this one entry, so a used unit that cannot be read does not end the
      // summary. A name that is not bare is never searched for: it gives no error but still counts
      // as failed below.
      u.LoadError = ErrorFrom([&] {
        if (IsBareUnitName(name)) found = OpenUnitByName(name, U->UnitVersion, u.Stamp);
      });
      if (found)
        e->UnitObj = found;
      else
        e->LoadFailed = true;
    }
    u.Loaded = e->UnitObj != nullptr;
    for (TDCURec* j = e->Imports; j; j = j->Next) {
      ImportedName n;
      n.Name = Converted(NameView(j->NameOf()), Raw);
      // Any import kind other than 'A' and 'T' is reported as 0.
      if (TImpDef* imp = j->AsImpDef()) n.Kind = imp->ImpKind == 'A' || imp->ImpKind == 'T' ? static_cast<char>(imp->ImpKind) : 0;
      u.Imports.push_back(std::move(n));
    }
    s.Uses.push_back(std::move(u));
  }
  return s;
}

// Leaves ASCII strings untouched. Must run only once per string: a second pass would take the
// UTF-8 bytes C3 A9 for two characters and turn them into C3 83 C2 A9.
void ConvertInPlace(std::string& S) {
  for (char c : S)
    if (static_cast<unsigned char>(c) >= 0x80) {
      S = Converted(S, false);
      // The assignment replaced the string that the loop is iterating over, so the loop must not
      // go on.
      return;
    }
}

void ConvertRef(TypeRefInfo& R) {
  ConvertInPlace(R.Unit);
  ConvertInPlace(R.Name);
}

// Converts every field that can carry bytes from the unit and recurses into the members. Fields
// with fixed words, such as Kind and Section, are left out. A new text field in DeclInfo has to be
// added here, or it reaches the caller in code page 1252.
void ConvertDecl(DeclInfo& D) {
  for (std::string* s : {&D.Name, &D.Text, &D.Type, &D.Parent, &D.Implementation, &D.Read, &D.Write, &D.Stored})
    ConvertInPlace(*s);
  ConvertRef(D.TypeRef);
  ConvertRef(D.ParentRef);
  ConvertRef(D.ResultRef);
  if (D.Result) ConvertInPlace(*D.Result);
  if (D.Value) ConvertInPlace(*D.Value);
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
  for (DeclInfo& m : D.Members) ConvertDecl(m);
}

// Only names are converted; the routine bytes are code and stay as read.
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
  // The most bytes of file images that kept units may hold together between listings.
  size_t Limit = 0;
  std::vector<std::unique_ptr<TUnit>> Kept;  // least recently used first
  std::map<std::string, TDirListing> DirCache;
  // The procedures of each kept unit, whose method marks a listing may set.
  std::map<const TUnit*, std::vector<TProcDecl*>> Procs;
  size_t KeptBytes = 0;
  // Measured before units are dropped, so it can exceed Limit.
  size_t PeakBytes = 0;
  // Counts the units a listing added, not those it was lent.
  size_t UnitsRead = 0;
};

namespace {

// Lends a session's kept units and directory listings to the thread's unit
// table for one listing and takes them back at its end, with the units the
// listing read, before the listing scope frees what is left.
class SessionLoan {
 public:
  // Without a session both ends of the loan do nothing, and the listing scope frees all the units.
  explicit SessionLoan(ListingSession::State* S) : s_(S) {
    if (!s_) return;
    // The addresses are noted before the move, so that the destructor can tell lent units from
    // newly read ones.
    for (const auto& u : s_->Kept) lent_.insert(u.get());
    UnitTable.KeptUnits = std::move(s_->Kept);
    s_->Kept.clear();
    UnitTable.DirCache = std::move(s_->DirCache);
    s_->DirCache.clear();
  }
  ~SessionLoan() {
    if (!s_) return;
    // Units not asked for this time stay in front, in their old order; the
    // ones this listing used follow in the order it registered them.
    std::vector<std::unique_ptr<TUnit>> kept = std::move(UnitTable.KeptUnits);
    UnitTable.KeptUnits.clear();
    const size_t untouched = kept.size();
    for (TLoadedUnit& e : UnitTable.LoadedUnits) {
      // Header-only units are not worth keeping for a full listing; they are freed with the table
      // entries below.
      if (!e.Unit || e.Unit->HeaderOnly) continue;
      bool duplicate = false;
      // Looks only at the units taken back in this loop. If two entries have the same file name,
      // the first one registered is kept and the other is freed with the table.
      for (size_t k = untouched; k < kept.size(); ++k)
        if (kept[k]->FileName == e.Unit->FileName) duplicate = true;
      if (duplicate) continue;
      if (!lent_.count(e.Unit.get())) ++s_->UnitsRead;
      kept.push_back(std::move(e.Unit));
    }
    UnitTable.LoadedUnits.clear();
    // Nothing of one listing may reach into the next: links to used units
    // are found again, and methods are unmarked as their unit is read. Only
    // the units this listing had can carry anything of it.
    for (size_t k = untouched; k < kept.size(); ++k) {
      TUnit* u = kept[k].get();
      u->ForgetListingLinks();
      // The address table is scanned only the first time a unit is kept; later listings reuse the
      // stored procedures to clear their marks.
      auto [procs, fresh] = s_->Procs.try_emplace(u);
      if (fresh)
        for (TDCURec* d : u->AddrTable)
          if (TNameDecl* n = d ? d->AsNameDecl() : nullptr)
            if (TProcDecl* p = n->AsProcDecl()) procs->second.push_back(p);
      for (TProcDecl* p : procs->second) p->ShownAsMethod = false;
    }
    size_t bytes = 0;
    for (const auto& u : kept) bytes += u->FileImage.size();
    s_->PeakBytes = std::max(s_->PeakBytes, bytes);
    size_t drop = 0;
    // Drops from the front, the least recently used end, until the rest fits. With a limit of 100
    // and images of 40, 50 and 30 bytes, the total of 120 loses the first unit and 80 stay. A unit
    // that alone exceeds the limit is dropped too.
    while (drop < kept.size() && bytes > s_->Limit) {
      bytes -= kept[drop]->FileImage.size();
      // The map is keyed by address, so the entry must go with its unit: its procedure pointers
      // would dangle, and a new unit could get the same address.
      s_->Procs.erase(kept[drop].get());
      ++drop;
    }
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(drop));
    s_->Kept = std::move(kept);
    s_->KeptBytes = bytes;
    s_->DirCache = std::move(UnitTable.DirCache);
    UnitTable.DirCache.clear();
  }
  SessionLoan(const SessionLoan&) = delete;
  SessionLoan& operator=(const SessionLoan&) = delete;

 private:
  ListingSession::State* s_;
  std::unordered_set<const TUnit*> lent_;
};

// Open runs inside a guarded step and returns the unit or null. Each later step is guarded on its
// own, so a failure in one still leaves the results of the others.
template <class OpenFn>
ListingResult RunListing(const ListingOptions& O, OpenFn&& Open, ListingSession::State* Session = nullptr) {
  ListingScope scope(O);
  // Must be declared after scope: it fills the table that scope has just reset, and being
  // destroyed first it takes the units back before scope frees them.
  SessionLoan loan(Session);
  ListingResult r;
  TUnit* u = nullptr;
  Guarded(r, [&] {
    // Assigned before the text is printed, so that a unit whose printing fails is still summarized
    // and modelled.
    u = Open();
    r.Found = u != nullptr;
    if (O.Text) ShowUnit(u);
  });
  if (u) Guarded(r, [&] { r.Unit = Summarize(u, O.RawBytes, O.ResolveUses); });
  if (u && O.Declarations) Guarded(r, [&] { r.Declarations = BuildDeclarations(u); });
  // Only the interface part, as in the text; the summary keeps all the uses.
  if (O.InterfaceOnly)
    std::erase_if(r.Declarations, [](const DeclInfo& D) { return D.Section != "interface"; });
  if (u && O.WithDiffFacts) Guarded(r, [&] { r.DiffFacts = BuildDiffFacts(u); });
  // The lists are taken only now because the steps above may still print, and before scope clears
  // them on return.
  r.Source = std::move(Lists.MainLines);
  TakeWithoutHead(Lists.AddrLines, r.AddrTable);
  TakeWithoutHead(Lists.TypeLines, r.TypeTable);
  r.FixupTable = std::move(Lists.FixupLines);
  // Conversion comes last, so that all the steps work on the unit's own bytes and each text is
  // converted once.
  if (!O.RawBytes) {
    ConvertLines(r.Source);
    ConvertLines(r.AddrTable);
    ConvertLines(r.TypeTable);
    ConvertLines(r.FixupTable);
    if (r.Error) r.Error->ConvertToUtf8();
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
  // Asked first because on some platforms fopen succeeds on a directory.
  if (std::filesystem::is_directory(Path, ec)) return "is a directory";
  std::FILE* f = std::fopen(Path.c_str(), "rb");
  if (!f) return std::strerror(errno);
  std::fclose(f);
  return std::string();
}

// Bad paths are answered here, before RunListing resets the thread's state or borrows from the
// session.
ListingResult ListFile(const std::string& Path, const ListingOptions& Options, ListingSession::State* Session) {
  std::error_code ec;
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
  return RunListing(Options, [&] { return OpenUnitFile(Path); }, Session);
}

}  // namespace

std::string ListingError::Place() const { return UsedUnitFile.empty() ? std::string() : "used unit " + UsedUnitFile + ": "; }

// Gives, for example, used unit A.dcu: EReadError: "text"; the prefix is missing when UsedUnitFile
// is empty.
std::string ListingError::Describe() const { return Place() + ClassName + ": \"" + Message + "\""; }

std::string ListingError::Line() const { return Place() + Message; }

void ListingError::ConvertToUtf8() {
  // Messages of this class are kept as they are; the others are taken to be in code page 1252.
  if (ClassName != "EInOutError") Message = Converted(Message, false);
}

ListingResult ListUnitFile(const std::string& Path, const ListingOptions& Options) {
  return ListFile(Path, Options, nullptr);
}

ListingSession::ListingSession(size_t KeptBytesLimit) : state_(std::make_unique<State>()) {
  state_->Limit = KeptBytesLimit;
}

// Defined here, where State is complete, as unique_ptr needs that to delete it.
ListingSession::~ListingSession() = default;

ListingResult ListingSession::ListUnitFile(const std::string& Path, const ListingOptions& Options) {
  return ListFile(Path, Options, state_.get());
}

size_t ListingSession::KeptUnitCount() const { return state_->Kept.size(); }
size_t ListingSession::KeptBytes() const { return state_->KeptBytes; }
size_t ListingSession::PeakBytes() const { return state_->PeakBytes; }
size_t ListingSession::UnitsRead() const { return state_->UnitsRead; }

// Empties the session for reuse. Procs has to go with Kept, as it points into those units. The
// limit, the peak and the count of units read stay.
void ListingSession::Clear() {
  state_->Kept.clear();
  state_->Procs.clear();
  state_->DirCache.clear();
  state_->KeptBytes = 0;
}

ListingResult ListUnitImage(std::vector<uint8_t> Bytes, const std::string& DisplayName,
                            const ListingOptions& Options) {
  // Open is called once per listing, so the bytes can be moved out of the lambda's reach. No
  // session is passed, so nothing is kept.
  return RunListing(Options, [&] { return OpenUnitImage(std::move(Bytes), DisplayName); });
}

// Looks for a unit by name as if used from FromFile, in a scope of its own. A name that is not
// bare, a unit that is not found and an error while reading all give nullopt.
std::optional<UnitSummary> FindUsedUnit(const std::string& Name, int32_t RequiredVersion,
                                        const std::string& FromFile, const ListingOptions& Options) {
  if (!IsBareUnitName(Name)) return std::nullopt;
  ListingScope scope(Options);
  std::string dir = std::filesystem::path(FromFile).parent_path().string();
  // The file's own directory goes in front: "a" before a path of "b;c" gives "a;b;c".
  if (!dir.empty())
    UnitTable.LibrarySearchPath = UnitTable.LibrarySearchPath.empty() ? dir : dir + ";" + UnitTable.LibrarySearchPath;
  try {
    TUnit* u = OpenUnitByName(Name, RequiredVersion, 0);
    if (!u) return std::nullopt;
    // The summary is built before scope frees the unit and holds copies only. Used units are not
    // opened.
    return Summarize(u, Options.RawBytes, false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace morvia
