#include "loader/unit_table.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "loader/unit.h"

namespace morvia {

thread_local TUnitTableState UnitTable;

namespace {

namespace fs = std::filesystem;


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

const TDirListing& DirEntries(const std::string& Dir) {
  auto it = UnitTable.DirCache.find(Dir);
  if (it != UnitTable.DirCache.end()) return it->second;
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
  return UnitTable.DirCache.emplace(Dir, std::move(listing)).first->second;
}

std::string JoinPath(const std::string& Dir, const std::string& Name) {
  if (Dir.empty()) return Name;
  if (IsSeparator(Dir.back())) return Dir + Name;
  return Dir + "/" + Name;
}

// The path of the file of Dir named Name without regard to case: the exact
// spelling when it exists, else the first match in directory order; empty
// when none.
std::string FindInDir(const std::string& Dir, const std::string& Name) {
  const TDirListing& listing = DirEntries(Dir);
  if (!listing.Exists) return std::string();
  const std::string* first = nullptr;
  for (const std::string& n : listing.Files) {
    if (n == Name) return JoinPath(listing.Folder, n);
    if (!first && SameText(n, Name)) first = &n;
  }
  return first ? JoinPath(listing.Folder, *first) : std::string();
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

void FindDelphiRoot() {
  UnitTable.DelphiRoot = UnitTable.LibrarySettings.DelphiRoot;
  while (UnitTable.DelphiRoot.size() > 1 && (UnitTable.DelphiRoot.back() == '/' || UnitTable.DelphiRoot.back() == '\\')) UnitTable.DelphiRoot.pop_back();
}

void InitLibrarySearchPath() {
  FindDelphiRoot();
  std::string path = UnitTable.LibrarySettings.SearchPath;
  // Each $(DELPHI) is replaced by the root; the inserted root is not searched
  // again, so a root that itself contains the macro cannot loop.
  static constexpr std::string_view kMacro = "$(DELPHI)";
  std::string out;
  size_t k = 0;
  while (k < path.size()) {
    if (path.size() - k >= kMacro.size() && SameText(std::string_view(path).substr(k, kMacro.size()), kMacro)) {
      out += UnitTable.DelphiRoot;
      k += kMacro.size();
    } else {
      out.push_back(path[k++]);
    }
  }
  for (const std::string& dir : UnitTable.LibrarySettings.ExtraDirs) {
    if (!out.empty()) out.push_back(';');
    out += dir;
  }
  UnitTable.LibrarySearchPath = out;
}

std::string ResolveUnitPath(const std::string& Name) {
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
  while (start <= UnitTable.LibrarySearchPath.size()) {
    size_t end = UnitTable.LibrarySearchPath.find(';', start);
    if (end == std::string::npos) end = UnitTable.LibrarySearchPath.size();
    std::string dir = UnitTable.LibrarySearchPath.substr(start, end - start);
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

void RegisterUnit(std::unique_ptr<TUnit> U) {
  if (UnitTable.LoadedUnits.empty()) {
    std::string dir = ExtractFileDir(U->FileName);
    UnitTable.LibrarySearchPath = UnitTable.LibrarySearchPath.empty() ? dir : dir + ";" + UnitTable.LibrarySearchPath;
  }
  std::string name = U->UnitName;
  UnitTable.LoadedUnits.push_back(TLoadedUnit{std::move(name), std::move(U)});
}

TUnit* OpenUnitByName(const std::string& Name, int32_t RequiredVersion, uint32_t RequiredStamp) {
  TUnit* u = nullptr;
  if (!Name.empty()) {
    for (const TLoadedUnit& e : UnitTable.LoadedUnits)
      if (!e.Name.empty() && SameText(e.Name, Name)) {
        u = e.Unit.get();
        break;
      }
  }
  if (!u) {
    std::string path = ResolveUnitPath(Name);
    if (path.empty()) return nullptr;
    // A nested load may happen while another unit is printed: put the cursor
    // and the active unit back afterwards, also when the load fails.
    TUnit* savedActive = ActiveUnit;
    TInputCursor savedCursor = InputCursor;
    auto restore = [&] {
      ActiveUnit = savedActive;
      InputCursor = savedCursor;
    };
    std::unique_ptr<TUnit> loaded;
    try {
      loaded = TakeKeptUnit(path);
      if (!loaded) loaded = ConstructUnit(path, RequiredVersion);
    } catch (Exception& e) {
      // The innermost used unit that failed is the file the error is in.
      if (e.UsedUnitFile().empty()) e.SetUsedUnitFile(path);
      restore();
      throw;
    } catch (...) {
      restore();
      throw;
    }
    restore();
    u = loaded.get();
    RegisterUnit(std::move(loaded));
  }
  if (RequiredVersion > 0 && u->UnitVersion != RequiredVersion) return nullptr;
  if (RequiredVersion > 0 && u->Traits->StampsChecked && RequiredStamp != 0 && u->UnitStamp != RequiredStamp) return nullptr;
  return u;
}

std::unique_ptr<TUnit> TakeKeptUnit(const std::string& Path) {
  auto& kept = UnitTable.KeptUnits;
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if ((*it)->FileName == Path) {
      std::unique_ptr<TUnit> u = std::move(*it);
      kept.erase(it);
      u->ReplayLoadEnd();
      return u;
    }
  return nullptr;
}

TUnit* OpenUnitFile(const std::string& Path) {
  std::unique_ptr<TUnit> u = TakeKeptUnit(Path);
  if (!u) u = ConstructUnit(Path, 0);
  TUnit* p = u.get();
  RegisterUnit(std::move(u));
  return p;
}

TUnit* OpenUnitImage(std::vector<uint8_t> Image, const std::string& Path) {
  auto u = std::make_unique<TUnit>(Path);
  u->LoadFromImage(std::move(Image), 0);
  TUnit* p = u.get();
  RegisterUnit(std::move(u));
  return p;
}

void FreeAllUnits() {
  // Units are freed in load order; they refer to each other only through
  // their used-unit entries, which are never followed while freeing.
  for (TLoadedUnit& e : UnitTable.LoadedUnits) e.Unit.reset();
  UnitTable.LoadedUnits.clear();
  UnitTable.DirCache.clear();
  ActiveUnit = nullptr;
}

}  // namespace morvia
