#include "loader/unit_set.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "loader/builtin_system.h"
#include "loader/format_traits.h"
#include "loader/unit.h"
#include "output/text_format.h"

namespace morvia {

namespace {

namespace fs = std::filesystem;

// A used unit is read only from a regular file: a pipe on the search path
// would hold the listing up, or the window's thread that builds the tree.
const TFileWait& UsedUnitFileWait() {
  static const TFileWait wait{{}, {}, {}, true};
  return wait;
}

char UpperAscii(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; }

bool IsSeparator(char C) { return C == '/' || C == '\\' || C == ':'; }

bool IsRegularFile(const std::string& Path) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(Path), ec);
}

// Dir as the file system spells it: as written when it is a folder, else
// with each part that is not there in the case written matched without
// regard to case (a search path written for Windows, where folder names are
// case-blind, names $(DELPHI)\Lib for a folder lib), the first match in
// directory order. None when no folder matches.
std::optional<std::string> SpelledFolder(const std::string& Dir) {
  std::error_code ec;
  if (Dir.empty() || fs::is_directory(fs::path(Dir), ec)) return Dir;
  const fs::path written(Dir);
  fs::path cur = written.root_path();
  for (const fs::path& part : written.relative_path()) {
    if (part.empty()) continue;  // after a trailing slash
    fs::path next = cur / part;
    if (fs::is_directory(next, ec)) {
      cur = std::move(next);
      continue;
    }
    if (part == "." || part == "..") return std::nullopt;
    const std::string want = part.string();
    bool matched = false;
    for (fs::directory_iterator d(cur.empty() ? fs::path(".") : cur, ec), end; !ec && d != end; d.increment(ec)) {
      std::error_code dec;
      if (d->is_directory(dec) && SameText(d->path().filename().string(), want)) {
        cur /= d->path().filename();
        matched = true;
        break;
      }
    }
    if (!matched) return std::nullopt;
  }
  return cur.string();
}

std::string JoinPath(const std::string& Dir, const std::string& Name) {
  if (Dir.empty()) return Name;
  if (IsSeparator(Dir.back())) return Dir + Name;
  return Dir + "/" + Name;
}

// Directory part of a path, without a trailing separator unless it is the root.
std::string ExtractFileDir(const std::string& Path) {
  size_t cut = Path.find_last_of("/\\:");
  if (cut == std::string::npos) return std::string();
  if (cut == 0) return Path.substr(0, 1);
  if (Path[cut] == ':') return Path.substr(0, cut + 1);
  if (cut == 2 && Path[1] == ':') return Path.substr(0, 3);
  return Path.substr(0, cut);
}

}  // namespace

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t k = 0; k < A.size(); ++k)
    if (UpperAscii(A[k]) != UpperAscii(B[k])) return false;
  return true;
}

int CompareText(std::string_view A, std::string_view B) {
  size_t n = std::min(A.size(), B.size());
  for (size_t k = 0; k < n; ++k) {
    unsigned char a = static_cast<unsigned char>(UpperAscii(A[k]));
    unsigned char b = static_cast<unsigned char>(UpperAscii(B[k]));
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : A.size() < B.size() ? -1 : 1;
}

bool IsBareUnitName(std::string_view Name) {
  if (Name.empty()) return false;
  for (char c : Name)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  return Name.find("..") == std::string_view::npos;
}

std::string LibrarySearchPathOf(const TLibrarySettings& Settings) {
  std::string root = Settings.DelphiRoot;
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  const std::string& path = Settings.SearchPath;
  // Each $(DELPHI) is replaced by the root; the inserted root is not searched
  // again, so a root that itself contains the macro cannot loop.
  static constexpr std::string_view kMacro = "$(DELPHI)";
  std::string out;
  size_t k = 0;
  while (k < path.size()) {
    if (path.size() - k >= kMacro.size() && SameText(std::string_view(path).substr(k, kMacro.size()), kMacro)) {
      out += root;
      k += kMacro.size();
    } else {
      out.push_back(path[k++]);
    }
  }
  for (const std::string& dir : Settings.ExtraDirs) {
    if (!out.empty()) out.push_back(';');
    out += dir;
  }
  return out;
}

TUnitSet::TUnitSet(TLibrarySettings Settings)
    : settings_(std::move(Settings)), libraryPath_(LibrarySearchPathOf(settings_)), searchPath_(libraryPath_) {}

TUnitSet::~TUnitSet() { Clear(); }

void TUnitSet::SetSettings(const TLibrarySettings& Settings) {
  if (Settings.DelphiRoot == settings_.DelphiRoot && Settings.SearchPath == settings_.SearchPath &&
      Settings.ExtraDirs == settings_.ExtraDirs && Settings.IgnoreStamps == settings_.IgnoreStamps)
    return;
  settings_ = Settings;
  libraryPath_ = LibrarySearchPathOf(settings_);
  searchPath_ = libraryPath_;
  ForgetResolution();
}

void TUnitSet::ForgetResolution() {
  for (auto& l : links_) l.clear();
  reached_.clear();
  failed_.clear();
  warnings_.clear();
  extras_.clear();
}

void TUnitSet::Clear() {
  // Units refer to each other only through this set's links, which are
  // never followed while freeing.
  ForgetResolution();
  links_.clear();
  lastReached_.clear();
  units_.clear();
  builtIns_.clear();
  headers_.clear();
  dirCache_.clear();
}

size_t TUnitSet::Bytes() const {
  size_t n = 0;
  for (const auto& u : units_) n += u->FileImage.size();
  return n;
}

TUnit* TUnitSet::Keep(std::unique_ptr<TUnit> U) {
  U->Set = this;
  units_.push_back(std::move(U));
  U.reset();
  TUnit* u = units_.back().get();
  u->SetSlot = static_cast<uint32_t>(units_.size());
  links_.emplace_back();
  lastReached_.push_back(0);
  if (!u->HeaderOnly) ++unitsRead_;
  return u;
}

void TUnitSet::Reach(TUnit* U) {
  reached_.push_back(U);
  lastReached_[U->SetSlot - 1] = ++clock_;
}

TUnit* TUnitSet::OpenFile(const std::string& Path) {
  TUnit* u = Loaded(Path, nullptr);
  if (!u) u = Keep(ConstructUnit(Path, nullptr, &fileWait_));
  lastReached_[u->SetSlot - 1] = ++clock_;
  return u;
}

TUnit* TUnitSet::OpenImage(std::vector<uint8_t> Image, const std::string& Path) {
  auto u = std::make_unique<TUnit>(Path);
  u->LoadFromImage(std::move(Image), nullptr);
  return Keep(std::move(u));
}

TUnit* TUnitSet::Loaded(const std::string& Path, const TFormatTraits* Required) {
  TUnit* headerOnly = nullptr;
  for (const auto& p : units_) {
    TUnit* u = p.get();
    if (u->FileName != Path) continue;
    if (!u->HeaderOnly) return u;
    headerOnly = u;
  }
  // A unit read only as far as its header (another generation was asked
  // for) stands for the file only while that generation is asked for.
  return headerOnly && Required && Required != headerOnly->Traits ? headerOnly : nullptr;
}

void TUnitSet::BeginResolution(TUnit* Main, const std::string& HomeOf) {
  ForgetResolution();
  const std::string dir = ExtractFileDir(HomeOf);
  searchPath_ = libraryPath_.empty() ? dir : dir + ";" + libraryPath_;
  if (Main) Reach(Main);
}

TUnit* TUnitSet::UsedUnit(const TUnit& From, int32_t Index) {
  if (From.Set != this || From.SetSlot == 0) return nullptr;
  const UsedUnitRec& e = From.UsedUnitAt(Index);
  std::vector<TLink>& links = links_[From.SetSlot - 1];
  if (links.size() < From.UsedUnits.size()) links.resize(From.UsedUnits.size());
  TLink& link = links[static_cast<size_t>(Index)];
  if (link.Asked) return link.Unit;
  std::string name(NameView(e.Name));
  TUsedUnitStatus status;
  TUnit* u = nullptr;
  if (IsBareUnitName(name))
    u = OpenByName(name, From.Traits, e.UnitRef->ImpHash, &status);
  else
    status.State = TUsedUnitState::NotOnPath;
  // OpenByName may have grown links_: the entry is looked up again.
  TLink& done = links_[From.SetSlot - 1][static_cast<size_t>(Index)];
  done.Unit = u;
  done.Asked = true;
  done.State = status.State;
  done.FoundStamp = status.FoundStamp;
  if (status.Failure || (!u && !status.File.empty())) {
    done.Extra = static_cast<uint32_t>(extras_.size());
    extras_.push_back(TLinkExtra{std::move(status.File), std::move(status.Failure)});
  }
  return u;
}

TUsedUnitStatus TUnitSet::Status(const TUnit& From, int32_t Index) const {
  const TLink* l = LinkOf(From, Index);
  TUsedUnitStatus st;
  if (!l || !l->Asked) return st;
  st.State = l->State;
  st.FoundStamp = l->FoundStamp;
  if (l->Unit) st.File = l->Unit->FileName;
  if (l->Extra < extras_.size()) {
    const TLinkExtra& x = extras_[l->Extra];
    st.File = x.File;
    st.Failure = x.Failure;
  }
  return st;
}

TUsedUnitStatus TUnitSet::Probe(const TUnit& From, int32_t Index) {
  const TLink* link = LinkOf(From, Index);
  if (!link && (From.Set != this || From.SetSlot == 0)) return TUsedUnitStatus{};
  if (link && link->Asked) return Status(From, Index);
  const UsedUnitRec& e = From.UsedUnitAt(Index);
  const std::string name(NameView(e.Name));
  TUsedUnitStatus st;
  if (!IsBareUnitName(name)) {
    st.State = TUsedUnitState::NotOnPath;
    return st;
  }
  auto ask = [&] {
    UsedUnit(From, Index);
    return Status(From, Index);
  };
  for (TUnit* r : reached_)
    if (!r->UnitName.empty() && SameText(r->UnitName, name)) return ask();
  const std::string path = ResolveUnitPath(name);
  if (path.empty()) {
    st.State = TUsedUnitState::NotOnPath;
    return st;
  }
  const auto key = std::make_pair(path, From.Traits);
  if (failed_.count(key) || Loaded(path, From.Traits)) return ask();
  auto it = headers_.find(key);
  if (it == headers_.end()) {
    THeader h;
    try {
      TUnitHeaderProbe p = ProbeUnitHeader(path, From.Traits, &UsedUnitFileWait());
      h.Traits = p.Traits;
      h.Stamp = p.Stamp;
    } catch (const Exception& x) {
      h.Failure = TUnitLoadFailure{path, x.ClassName(), x.Message(), x.Offset()};
    }
    it = headers_.emplace(key, std::move(h)).first;
  }
  const THeader& h = it->second;
  st.File = path;
  if (!h.Failure && h.Traits != From.Traits)
    st.Failure = TUnitLoadFailure{
        path, "Exception",
        FormatText("a unit of generation %d, not %d as the unit that uses it", {h.Traits->Generation, From.Traits->Generation}),
        -1};
  else
    st.Failure = h.Failure;
  if (st.Failure) {
    Warn(*st.Failure);
    st.State = TUsedUnitState::Unreadable;
    return st;
  }
  st.FoundStamp = h.Stamp;
  const uint32_t stamp = e.UnitRef->ImpHash;
  if (From.Traits->StampsChecked && stamp != 0 && h.Stamp != stamp) {
    if (settings_.IgnoreStamps) return ask();
    st.State = TUsedUnitState::OtherStamp;
    return st;
  }
  st.State = TUsedUnitState::Found;
  return st;
}

bool TUnitSet::FoundByName(const TUnit& From, int32_t Index) const {
  const TLink* l = LinkOf(From, Index);
  return l && l->Unit && l->State == TUsedUnitState::OtherStamp;
}

TUnit* TUnitSet::BuiltInFor(const TUnit& From, int32_t Index) {
  if (UsedUnit(From, Index) || !SameText(NameView(From.UsedUnitAt(Index).Name), "System")) return nullptr;
  for (const auto& b : builtIns_)
    if (b->Traits == From.Traits) return b.get();
  std::unique_ptr<TUnit> b = MakeBuiltInSystem(*From.Traits);
  if (!b) return nullptr;
  builtIns_.push_back(std::move(b));
  return builtIns_.back().get();
}

void TUnitSet::Warn(const TUnitLoadFailure& F) {
  for (const TUnitLoadFailure& w : warnings_)
    if (w.File == F.File) return;
  warnings_.push_back(F);
}

const TUnitSet::TLink* TUnitSet::LinkOf(const TUnit& From, int32_t Index) const {
  if (From.Set != this || From.SetSlot == 0 || Index < 0) return nullptr;
  const std::vector<TLink>& links = links_[From.SetSlot - 1];
  return static_cast<size_t>(Index) < links.size() ? &links[static_cast<size_t>(Index)] : nullptr;
}

bool TUnitSet::Asked(const TUnit& From, int32_t Index) const {
  const TLink* l = LinkOf(From, Index);
  return l && l->Asked;
}

TUnit* TUnitSet::Linked(const TUnit& From, int32_t Index) const {
  const TLink* l = LinkOf(From, Index);
  return l ? l->Unit : nullptr;
}

TUnit* TUnitSet::OpenByName(const std::string& Name, const TFormatTraits* Required, uint32_t Stamp,
                            TUsedUnitStatus* Status) {
  TUsedUnitStatus own;
  TUsedUnitStatus& st = Status ? *Status : own;
  st = TUsedUnitStatus{};
  auto unreadable = [&](TUnitLoadFailure F) -> TUnit* {
    Warn(F);
    st.State = TUsedUnitState::Unreadable;
    st.Failure = std::move(F);
    return nullptr;
  };
  TUnit* u = nullptr;
  if (!Name.empty()) {
    for (TUnit* r : reached_)
      if (!r->UnitName.empty() && SameText(r->UnitName, Name)) {
        u = r;
        break;
      }
  }
  if (!u) {
    std::string path = ResolveUnitPath(Name);
    if (path.empty()) {
      st.State = TUsedUnitState::NotOnPath;
      return nullptr;
    }
    st.File = path;
    auto failed = failed_.find({path, Required});
    if (failed != failed_.end()) return unreadable(failed->second);
    u = Loaded(path, Required);
    if (!u) {
      // A unit is loaded while another is printed: the reader's cursor is
      // put back afterwards, also when the load fails.
      const TInputCursor saved = InputCursor;
      try {
        u = Keep(ConstructUnit(path, Required, &UsedUnitFileWait()));
      } catch (const Exception& e) {
        InputCursor = saved;
        // The listing goes on without it; the file is not read again in
        // this resolution.
        TUnitLoadFailure f{e.UsedUnitFile().empty() ? path : e.UsedUnitFile(), e.ClassName(), e.Message(),
                           e.Offset()};
        failed_.emplace(std::make_pair(path, Required), f);
        return unreadable(std::move(f));
      } catch (...) {
        InputCursor = saved;
        throw;
      }
      InputCursor = saved;
    }
    Reach(u);
  } else {
    st.File = u->FileName;
  }
  if (Required && u->Traits != Required)
    return unreadable(TUnitLoadFailure{
        u->FileName, "Exception",
        FormatText("a unit of generation %d, not %d as the unit that uses it", {u->UnitVersion, Required->Generation}),
        -1});
  st.FoundStamp = u->UnitStamp;
  if (Required && u->Traits->StampsChecked && Stamp != 0 && u->UnitStamp != Stamp) {
    st.State = TUsedUnitState::OtherStamp;
    return settings_.IgnoreStamps ? u : nullptr;
  }
  st.State = TUsedUnitState::Found;
  return u;
}

void TUnitSet::Trim(size_t Limit) {
  std::vector<size_t> order;
  for (size_t k = 0; k < units_.size(); ++k) order.push_back(k);
  // Least recently reached first; among equals, the ones read first.
  std::stable_sort(order.begin(), order.end(), [&](size_t A, size_t B) { return lastReached_[A] < lastReached_[B]; });
  // Nothing of the current resolution is followed after a trim.
  ForgetResolution();
  std::vector<bool> drop(units_.size(), false);
  size_t bytes = Bytes();
  for (size_t k : order) {
    TUnit* u = units_[k].get();
    if (u->HeaderOnly) {
      drop[k] = true;
      bytes -= u->FileImage.size();
    }
  }
  for (size_t k : order) {
    if (bytes <= Limit) break;
    if (drop[k]) continue;
    drop[k] = true;
    bytes -= units_[k]->FileImage.size();
  }
  if (std::find(drop.begin(), drop.end(), true) == drop.end()) return;
  // The units left are numbered anew.
  std::vector<std::unique_ptr<TUnit>> kept;
  std::vector<uint64_t> keptReached;
  for (size_t k = 0; k < units_.size(); ++k) {
    if (drop[k]) continue;
    keptReached.push_back(lastReached_[k]);
    kept.push_back(std::move(units_[k]));
  }
  units_.clear();
  units_ = std::move(kept);
  lastReached_ = std::move(keptReached);
  links_.assign(units_.size(), {});
  for (size_t k = 0; k < units_.size(); ++k) units_[k]->SetSlot = static_cast<uint32_t>(k + 1);
}

TDirListing& TUnitSet::DirEntries(const std::string& Dir) {
  auto it = dirCache_.find(Dir);
  if (it != dirCache_.end()) return it->second;
  TDirListing listing;
  if (std::optional<std::string> folder = SpelledFolder(Dir)) {
    listing.Exists = true;
    listing.Folder = std::move(*folder);
    std::error_code ec;
    for (fs::directory_iterator d(listing.Folder.empty() ? fs::path(".") : fs::path(listing.Folder), ec), end;
         !ec && d != end; d.increment(ec)) {
      std::error_code fec;
      if (d->is_regular_file(fec)) listing.Files.push_back(d->path().filename().string());
    }
  }
  return dirCache_.emplace(Dir, std::move(listing)).first->second;
}

std::string TUnitSet::FindInDir(const std::string& Dir, const std::string& Name) {
  // Without regard to case: the exact spelling when it exists, else the
  // first match in directory order.
  TDirListing& listing = DirEntries(Dir);
  if (!listing.Exists) return std::string();
  // A set kept across listings looks in the same folders over and over: past
  // a few lookups the folder's names are indexed.
  constexpr uint32_t kLookupsBeforeIndex = 64;
  if (++listing.Lookups < kLookupsBeforeIndex) {
    const std::string* first = nullptr;
    for (const std::string& n : listing.Files) {
      if (n == Name) return JoinPath(listing.Folder, n);
      if (!first && SameText(n, Name)) first = &n;
    }
    return first ? JoinPath(listing.Folder, *first) : std::string();
  }
  auto upper = [](std::string S) {
    for (char& c : S) c = UpperAscii(c);
    return S;
  };
  if (listing.Lookups == kLookupsBeforeIndex)
    for (size_t k = 0; k < listing.Files.size(); ++k)
      listing.ByUpperName[upper(listing.Files[k])].push_back(static_cast<uint32_t>(k));
  auto it = listing.ByUpperName.find(upper(Name));
  if (it == listing.ByUpperName.end()) return std::string();
  for (uint32_t k : it->second)
    if (listing.Files[k] == Name) return JoinPath(listing.Folder, listing.Files[k]);
  return JoinPath(listing.Folder, listing.Files[it->second.front()]);
}

std::string TUnitSet::ResolveUnitPath(const std::string& Name) {
  std::string name = Name;
  size_t cut = name.find_last_of("/\\:");
  std::string_view base = cut == std::string::npos ? std::string_view(name) : std::string_view(name).substr(cut + 1);
  if (base.find('.') == std::string_view::npos) name += ".dcu";
  if (cut != std::string::npos) {
    if (IsRegularFile(name)) return name;
    return FindInDir(ExtractFileDir(name), name.substr(cut + 1));
  }
  std::string found = FindInDir(std::string(), name);
  if (!found.empty()) return found;
  size_t start = 0;
  while (start <= searchPath_.size()) {
    size_t end = searchPath_.find(';', start);
    if (end == std::string::npos) end = searchPath_.size();
    std::string dir = searchPath_.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
#ifndef _WIN32
    // A search path written for Windows ($(DELPHI)\Lib;$(DELPHI)\Imports)
    // names its folders with backslashes, which are no separator here.
    std::replace(dir.begin(), dir.end(), '\\', '/');
#endif
    found = FindInDir(dir, name);
    if (!found.empty()) return found;
  }
  return std::string();
}

}  // namespace morvia
