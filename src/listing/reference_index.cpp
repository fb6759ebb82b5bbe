#include "listing/reference_index.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "code/code_listing.h"
#include "loader/exception.h"
#include "loader/fixups.h"
#include "loader/format_tags.h"
#include "loader/format_traits.h"
#include "loader/type_base.h"
#include "loader/unit.h"
#include "loader/unit_set.h"
#include "output/codepage.h"
#include "records/data_decls.h"
#include "records/decl_chain.h"
#include "records/proc_decls.h"
#include "types/array_types.h"
#include "types/simple_types.h"
#include "types/struct_types.h"

namespace morvia {

namespace {

namespace fs = std::filesystem;

char Lower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

std::string Lowered(std::string_view S) {
  std::string out(S);
  for (char& c : out) c = Lower(c);
  return out;
}

uint32_t NameHash(std::string_view S) {
  uint32_t h = 2166136261u;
  for (char c : S) h = (h ^ static_cast<uint8_t>(Lower(c))) * 16777619u;
  return h;
}

// The part of a name after its last '.'.
std::string_view LastPart(std::string_view S) {
  const size_t dot = S.rfind('.');
  return dot == std::string_view::npos || dot + 1 == S.size() ? S : S.substr(dot + 1);
}

// Splits a name at its dots into Out (appended); empty parts are kept out.
void SplitParts(std::string_view S, std::vector<std::string_view>& Out) {
  size_t k = 0;
  while (k <= S.size()) {
    size_t dot = S.find('.', k);
    if (dot == std::string_view::npos) dot = S.size();
    if (dot > k) Out.push_back(S.substr(k, dot - k));
    k = dot + 1;
  }
}

std::string CanonicalPath(const std::string& Path) {
  std::error_code ec;
  fs::path a = fs::absolute(Path, ec);
  if (ec) return Path;
  fs::path c = fs::weakly_canonical(a, ec);
  return ec ? a.lexically_normal().string() : c.string();
}

unsigned CoresAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

bool IsUnitFileName(const fs::path& P) {
  const std::string ext = Lowered(P.extension().string());
  return ext == ".dcu" && P.stem().string().size() > 0;
}

// Texts of names: a length of two bytes, then the bytes.
class NamePool {
 public:
  uint32_t Add(std::string_view S) {
    const size_t n = std::min<size_t>(S.size(), 0xFFFF);
    const auto at = static_cast<uint32_t>(bytes_.size());
    bytes_.push_back(static_cast<char>(n & 0xFF));
    bytes_.push_back(static_cast<char>(n >> 8));
    bytes_.append(S.substr(0, n));
    return at;
  }
  std::string_view Get(uint32_t At) const {
    if (At + 2 > bytes_.size()) return {};
    const size_t n = static_cast<uint8_t>(bytes_[At]) | static_cast<size_t>(static_cast<uint8_t>(bytes_[At + 1])) << 8;
    return std::string_view(bytes_).substr(At + 2, n);
  }
  size_t Size() const { return bytes_.size(); }
  size_t Capacity() const { return bytes_.capacity(); }
  const std::string& Bytes() const { return bytes_; }
  void Append(const NamePool& Other) { bytes_ += Other.bytes_; }
  void Reserve(size_t N) { bytes_.reserve(N); }
  void Shrink() { bytes_.shrink_to_fit(); }

 private:
  std::string bytes_;
};

template <class T>
size_t VectorBytes(const std::vector<T>& V) {
  return V.capacity() * sizeof(T);
}

// ---------------------------------------------------------------------------
// What one unit gives the index, before the units are joined.

constexpr uint32_t kExternal = 0x80000000u;
constexpr uint32_t kMaxLine = 0xFFFFFF;

uint32_t ClampLine(size_t Line) { return static_cast<uint32_t>(std::min<size_t>(Line, kMaxLine)); }

// A declaration as the index keeps it, in 20 bytes: its name, its parent,
// its slot, its line and kind, its code line and flags.
struct PackedDecl {
  enum : uint32_t { kInterface = 1, kHasCode = 2 };

  uint32_t Name = 0;
  uint32_t Parent = kNoEntry;
  int32_t AddrIndex = -1;
  uint32_t LineKind = 0;   // line << 8 | kind
  uint32_t BodyFlags = 0;  // code line << 8 | flags

  uint32_t Line() const { return LineKind >> 8; }
  DeclKind Kind() const { return static_cast<DeclKind>(LineKind & 0xFF); }
  uint32_t Body() const { return BodyFlags >> 8; }
  bool Interface() const { return (BodyFlags & kInterface) != 0; }
  bool HasCode() const { return (BodyFlags & kHasCode) != 0; }
  void SetLine(uint32_t L) { LineKind = ClampLine(L) << 8 | (LineKind & 0xFF); }
  void SetKind(DeclKind K) { LineKind = (LineKind & ~0xFFu) | static_cast<uint32_t>(K); }
  void SetBody(uint32_t L) { BodyFlags = ClampLine(L) << 8 | (BodyFlags & 0xFF); }
  void SetFlag(uint32_t F, bool On) { BodyFlags = On ? BodyFlags | F : BodyFlags & ~F; }
};
static_assert(sizeof(PackedDecl) == 20);

// A name of a used unit: the uses entry, the name it is imported by (for
// matching the used unit's declarations) and as the listing writes it; the
// used unit itself when IsUnit.
// The uses entry that imports it (Imported) or that it is (IsUnit) refers
// to it: the join makes those references.
struct PartExternal {
  static constexpr uint32_t kIsUnit = 0x80000000u, kImported = 0x40000000u;

  uint32_t EntryFlags = 0;  // the uses entry, and the flags
  uint32_t RawName = 0;
  uint32_t Name = 0;
  uint32_t Hash = 0;

  uint32_t Entry() const { return EntryFlags & ~(kIsUnit | kImported); }
  bool IsUnit() const { return (EntryFlags & kIsUnit) != 0; }
  bool Imported() const { return (EntryFlags & kImported) != 0; }
};

// A reference as it is read: from a declaration of the unit to a
// declaration of the unit, or to kExternal | an external's index.
struct ScanRef {
  uint32_t From = 0;
  uint32_t Target = 0;
  uint32_t Detail = 0;
  uint32_t LineAndKind = 0;
  RefKind Kind() const { return static_cast<RefKind>(LineAndKind & 0xFF); }
  bool HasOffset() const { return Kind() <= RefKind::Rtti; }
};

// The same once the part is finished: grouped by the declaration it is from.
struct PartRef {
  uint32_t Target = 0;
  uint32_t Detail = 0;
  uint32_t LineAndKind = 0;
  RefKind Kind() const { return static_cast<RefKind>(LineAndKind & 0xFF); }
};

// A name other units may import: the hash of the name without regard to
// case, the name as stored, the hash the unit gives it, the declaration.
struct PartExport {
  static constexpr uint32_t kKept = 0x80000000u;  // Name is in Names, else in Links

  uint32_t NameHash = 0;
  uint32_t Name = 0;
  uint32_t Hash = 0;
  uint32_t Decl = 0;
};

struct PartUses {
  uint32_t Name = 0;
  uint32_t Line = 0;  // of the entry in the listing
  // The file of the unit found, canonical; empty when none. Found: the
  // listing followed the entry, and found that unit; else it is the file the
  // search leads to, which is the unit when its generation and stamp fit.
  std::string Canon;
  bool Found = false;
  bool Dll = false;
  uint32_t Stamp = 0;  // the stamp the unit recorded for it
};

struct UnitPart {
  std::string File;
  std::string Canon;
  std::string Name;
  int32_t Version = 0;
  uint32_t Stamp = 0;
  bool StampsChecked = false;  // the generation takes used units only by their stamps
  bool Given = false;
  uint64_t FileBytes = 0;
  NamePool Names;  // the texts the index keeps: the declarations' names and the parameters'
  NamePool Links;  // the texts by which units are joined: what they import and export
  std::vector<PackedDecl> Decls;
  std::vector<std::pair<uint32_t, int32_t>> Codes;  // methods: the declaration and its routine's slot
  std::vector<ScanRef> Scanned;   // until FinishPart
  std::vector<PartRef> Refs;      // by the declaration they are from, then by place
  std::vector<uint32_t> RefFirst;  // by declaration: its first reference; one more at the end
  std::vector<PartExternal> Externals;
  std::vector<PartExport> Exports;
  std::vector<PartUses> Uses;

  std::string_view ExportName(const PartExport& E) const {
    return E.Name & PartExport::kKept ? Names.Get(E.Name & ~PartExport::kKept) : Links.Get(E.Name);
  }

  size_t Bytes() const {
    size_t n = sizeof(UnitPart) + File.capacity() + Canon.capacity() + Name.capacity() + Names.Capacity() +
               Links.Capacity() +
               VectorBytes(Decls) + VectorBytes(Codes) + VectorBytes(Scanned) + VectorBytes(Refs) +
               VectorBytes(RefFirst) + VectorBytes(Externals) +
               VectorBytes(Exports) + VectorBytes(Uses);
    for (const PartUses& u : Uses) n += u.Canon.capacity();
    return n;
  }
  void Shrink() {
    Names.Shrink();
    Links.Shrink();
    Decls.shrink_to_fit();
    Codes.shrink_to_fit();
    Refs.shrink_to_fit();
    RefFirst.shrink_to_fit();
    Externals.shrink_to_fit();
    Exports.shrink_to_fit();
    Uses.shrink_to_fit();
  }
};

uint32_t LineAndKind(uint32_t Line, RefKind K) { return ClampLine(Line) << 8 | static_cast<uint32_t>(K); }

bool IsPrefixByte(uint8_t B) {
  switch (B) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
      return true;
    default:
      return false;
  }
}

// What the instruction at P does with the fixup field FieldOfs bytes into it.
RefKind InstructionKind(const uint8_t* P, uint32_t FieldOfs) {
  uint32_t k = 0;
  while (k < FieldOfs && IsPrefixByte(P[k])) ++k;
  if (k >= FieldOfs) return RefKind::Address;
  const uint8_t op = P[k];
  if (op == 0xE8) return RefKind::Call;
  if (op == 0xE9 || op == 0xEB) return RefKind::Jump;
  if (op == 0x0F && k + 1 < FieldOfs && (P[k + 1] & 0xF0) == 0x80) return RefKind::Jump;
  if (op == 0xFF && k + 1 < FieldOfs) {
    const int reg = P[k + 1] >> 3 & 7;
    if (reg == 2 || reg == 3) return RefKind::Call;
    if (reg == 4 || reg == 5) return RefKind::Jump;
  }
  return RefKind::Address;
}

// The same from the bytes before the field alone, where no listed item
// covers it.
RefKind FieldKind(const TUnit* U, uint32_t Ofs) {
  const uint8_t* b = U->DataBlock;
  const auto n = static_cast<uint32_t>(std::max(U->DataBlockSize, 0));
  if (!b || Ofs > n) return RefKind::Address;
  if (Ofs >= 1 && b[Ofs - 1] == 0xE8) return RefKind::Call;
  if (Ofs >= 1 && b[Ofs - 1] == 0xE9) return RefKind::Jump;
  if (Ofs >= 2 && b[Ofs - 2] == 0x0F && (b[Ofs - 1] & 0xF0) == 0x80) return RefKind::Jump;
  if (Ofs >= 2 && b[Ofs - 2] == 0xFF && b[Ofs - 1] == 0x15) return RefKind::Call;
  if (Ofs >= 2 && b[Ofs - 2] == 0xFF && b[Ofs - 1] == 0x25) return RefKind::Jump;
  return RefKind::Address;
}

// Watches the listing of one unit, then reads its records into a part. One
// per building thread, used for unit after unit.
class UnitScanner final : public TListingObserver {
 public:
  explicit UnitScanner(bool Raw) : raw_(Raw) {}

  // Before each listing.
  void Begin() {
    lines_.clear();
    linesUnit_ = nullptr;
    codeUnit_ = nullptr;
    fixLine_.clear();
    fixKind_.clear();
    fixStart_.clear();
    usesLines_.clear();
  }

  void DeclPrinted(TNameDecl* D, TChainKind ListKind, size_t Line) override {
    // Parameters are no declarations of the unit.
    if (ListKind == ckProcArgs || ListKind == ckProcTypeArgs) return;
    // The first declaration printed is the unit's own: those of other units
    // (a type written out where it is used) have no place in it.
    if (!linesUnit_) linesUnit_ = D->Owner;
    if (D->Owner != linesUnit_ || D->AddrIndex <= 0) return;
    const auto slot = static_cast<size_t>(D->AddrIndex);
    if (lines_.size() <= slot) lines_.resize(std::max(slot + 1, linesUnit_->AddrTable.size() + 1));
    PrintedAt& at = lines_[slot];
    const uint32_t line = ClampLine(Line + 1);
    if (ListKind == ckImplementation && D->AsProcDecl()) {
      if (!at.Body) at.Body = line;
    } else if (!at.Decl) {
      at.Decl = line;
    }
  }

  // The kind and line of each fixup in the routine's code, by the item of
  // the listing that holds it.
  void CodePrinted(TProcDecl* P, const std::vector<TItemLine>& Items) override {
    TUnit* u = P->Owner;
    if (!u || !u->HasFixupTable || P->CodeOfs < 0 || Items.empty()) return;
    if (codeUnit_ != u) {
      codeUnit_ = u;
      fixLine_.assign(u->Fixups.size(), 0);
      fixKind_.assign(u->Fixups.size(), kUnclassified);
      fixStart_.assign(u->Fixups.size(), 0);
    }
    const auto lo = static_cast<uint32_t>(P->CodeOfs);
    const uint64_t hi = uint64_t{lo} + P->Sz;
    const auto avail = static_cast<uint32_t>(std::max(u->DataBlockSize, 0));
    for (int32_t k = FirstFixupAtOrAfter(u, lo); k >= 0 && k < u->FixupCount; ++k) {
      const TFixupEntry& f = u->Fixups[static_cast<size_t>(k)];
      if (f.Offset() >= hi) break;
      if (u->Traits->IsDeclStartKind(f.Kind())) continue;
      const uint32_t rel = f.Offset() - lo;
      auto it = std::upper_bound(Items.begin(), Items.end(), rel,
                                 [](uint32_t R, const TItemLine& I) { return R < I.Offset; });
      if (it == Items.begin()) continue;
      --it;
      // A patched address at the start of an item is a data line of its own.
      RefKind kind = RefKind::Data;
      if (it->Offset != rel) {
        const uint32_t start = lo + it->Offset;
        kind = f.Offset() <= avail ? InstructionKind(u->DataBlock + start, rel - it->Offset) : RefKind::Address;
      }
      // Where routines nest, the innermost's listing places the fixup.
      if (fixKind_[static_cast<size_t>(k)] != kUnclassified && fixStart_[static_cast<size_t>(k)] > lo) continue;
      fixLine_[static_cast<size_t>(k)] = ClampLine(size_t{it->Line} + 1);
      fixKind_[static_cast<size_t>(k)] = static_cast<uint8_t>(kind);
      fixStart_[static_cast<size_t>(k)] = lo;
    }
  }

  void UsesPrinted(int32_t UsedIndex, size_t Line) override {
    if (UsedIndex < 0) return;
    const auto k = static_cast<size_t>(UsedIndex);
    if (usesLines_.size() <= k) usesLines_.resize(k + 1, 0);
    if (!usesLines_[k]) usesLines_[k] = ClampLine(Line + 1);
  }

  // Reads U, which was just listed, into Part. UsedFiles gets the files of
  // the used units found (and of those that could not be read), with their
  // canonical paths.
  void Scan(TUnit* U, UnitPart& Part, std::vector<std::pair<std::string, std::string>>& UsedFiles);

 private:
  static constexpr uint8_t kUnclassified = 0xFF;

  struct PrintedAt {
    uint32_t Decl = 0;
    uint32_t Body = 0;
  };

  // Per unit.
  TUnit* u_ = nullptr;
  UnitPart* p_ = nullptr;
  std::vector<uint32_t> slots_;      // by address index: the declaration (or external), else kNoEntry
  std::vector<uint32_t> typeDecls_;  // by type index: the first type declaration naming it
  std::unordered_map<const TDCURec*, uint32_t> externals_;
  std::unordered_map<const TTypeDef*, int32_t> typeIndexOf_;
  std::unordered_map<int32_t, uint32_t> implementedBy_;  // routine slot -> method declaration
  std::unordered_map<std::string, uint32_t> typeByName_;  // lower-case name -> type declaration
  std::vector<std::pair<TNameDecl*, uint32_t>> records_;
  std::unordered_map<std::string_view, uint32_t> names_;  // by the name's bytes in the unit's image

  // Kept from the listing.
  TUnit* linesUnit_ = nullptr;
  std::vector<PrintedAt> lines_;  // by address index of linesUnit_
  TUnit* codeUnit_ = nullptr;
  std::vector<uint32_t> fixLine_;  // by fixup
  std::vector<uint8_t> fixKind_;
  std::vector<uint32_t> fixStart_;  // the start of the routine that placed it
  std::vector<uint32_t> usesLines_;  // by uses entry

  std::unordered_map<std::string, std::string> canon_;  // by file name
  bool raw_;

  // A name of the unit's image in the part's texts, once per unit.
  uint32_t AddName(std::string_view S) {
    auto it = names_.find(S);
    if (it != names_.end()) return it->second;
    uint32_t at;
    if (raw_ || AsciiPrefix(S) == S.size()) {
      at = p_->Names.Add(S);
    } else {
      std::string text;
      AppendCp1252AsUtf8(text, S);
      at = p_->Names.Add(text);
    }
    names_.emplace(S, at);
    return at;
  }
  // A text made here (not the image's): not shared.
  uint32_t AddMadeName(const std::string& S, NamePool& Pool) {
    if (raw_ || AsciiPrefix(S) == S.size()) return Pool.Add(S);
    std::string text;
    AppendCp1252AsUtf8(text, S);
    return Pool.Add(text);
  }
  uint32_t AddMadeName(const std::string& S) { return AddMadeName(S, p_->Names); }
  // A text by which the units are joined.
  uint32_t AddLink(std::string_view S) { return AddMadeName(std::string(S), p_->Links); }
  // The name as the listing writes it: made-up names for unnamed and dotted
  // records.
  uint32_t ListedName(const TDCURec* R, int32_t Slot) {
    PName n = R->NameOf();
    if (n && n[0] != 0 && n[1] != '.') return AddName(NameView(n));
    return AddMadeName(NameText(R, Slot, false));
  }

  const std::string& Canonical(const std::string& File) {
    auto it = canon_.find(File);
    if (it == canon_.end()) it = canon_.emplace(File, CanonicalPath(File)).first;
    return it->second;
  }

  PrintedAt LinesOf(const TNameDecl* D) const {
    if (D->Owner != linesUnit_ || D->AddrIndex <= 0 || static_cast<size_t>(D->AddrIndex) >= lines_.size())
      return PrintedAt{};
    return lines_[static_cast<size_t>(D->AddrIndex)];
  }

  uint32_t NewDecl(TNameDecl* D, DeclKind Kind, uint32_t Parent, bool Interface) {
    PackedDecl d;
    d.Name = ListedName(D, D->AddrIndex);
    d.Parent = Parent;
    d.AddrIndex = D->AddrIndex;
    d.SetKind(Kind);
    d.SetFlag(PackedDecl::kInterface, Interface);
    const PrintedAt at = LinesOf(D);
    d.SetLine(at.Decl ? at.Decl : at.Body);
    d.SetBody(at.Body);
    const auto index = static_cast<uint32_t>(p_->Decls.size());
    p_->Decls.push_back(d);
    if (D->AddrIndex > 0 && static_cast<size_t>(D->AddrIndex) < slots_.size() &&
        slots_[static_cast<size_t>(D->AddrIndex)] == kNoEntry)
      slots_[static_cast<size_t>(D->AddrIndex)] = index;
    records_.emplace_back(D, index);
    return index;
  }

  void Export(PName RawName, uint32_t Hash, uint32_t Decl) {
    const std::string_view raw = NameView(RawName);
    // Mostly a name the unit keeps already (the declaration's own).
    PartExport e{0, 0, Hash, Decl};
    if (auto kept = names_.find(raw); kept != names_.end())
      e.Name = kept->second | PartExport::kKept;
    else
      e.Name = AddLink(raw);
    e.NameHash = NameHash(p_->ExportName(e));
    p_->Exports.push_back(e);
  }

  void AddRef(uint32_t From, uint32_t Target, RefKind Kind, uint32_t Detail, uint32_t Line) {
    if (Target == kNoEntry || (Target == From && Kind >= RefKind::Type)) return;
    p_->Scanned.push_back(ScanRef{From, Target, Detail, LineAndKind(Line, Kind)});
  }

  void ReadTypes(TDCURec* First, uint32_t Parent);
  void ReadMembers(TRecBaseDef* T, uint32_t Parent, bool Interface);
  void ReadOthers(TDCURec* First, uint32_t Parent);
  void ReadRoutine(TProcDecl* P, uint32_t Parent);

  uint32_t ExternalOf(const TBaseDef* B);
  uint32_t Other(TDCURec* R, int32_t Slot);
  uint32_t DeclOfSlot(int32_t Slot);
  uint32_t TypeTarget(int32_t TypeIndex, int Depth = 0);
  void MemoryRefs();
  void DeclRefs();
  void TypeDeclRefs(TTypeDecl* T, uint32_t Decl, uint32_t Line);
  void ParamRefs(TDCURec* First, uint32_t Decl, uint32_t Line, bool SkipSelf);
};

void UnitScanner::Scan(TUnit* U, UnitPart& Part,
                       std::vector<std::pair<std::string, std::string>>& UsedFiles) {
  u_ = U;
  p_ = &Part;
  slots_.assign(U->AddrTable.size() + 1, kNoEntry);
  typeDecls_.assign(U->TypeTable.size() + 1, kNoEntry);
  externals_.clear();
  typeIndexOf_.clear();
  implementedBy_.clear();
  typeByName_.clear();
  records_.clear();
  names_.clear();

  Part.Name = raw_ || AsciiPrefix(U->UnitName) == U->UnitName.size() ? U->UnitName : [&] {
    std::string t;
    AppendCp1252AsUtf8(t, U->UnitName);
    return t;
  }();
  Part.Version = U->UnitVersion;
  Part.Stamp = U->UnitStamp;
  Part.StampsChecked = U->Traits->StampsChecked;
  Part.FileBytes = U->FileImage.size();

  // The used units: those the listing followed, and for the others the
  // files the search leads to, which the join checks as the listing would
  // (reading them here would read many units in every thread).
  for (size_t k = 0; k < U->UsedUnits.size(); ++k) {
    const UsedUnitRec& e = *U->UsedUnits[k];
    PartUses used;
    used.Name = AddLink(NameView(e.Name));
    used.Dll = e.Section == 2;
    used.Stamp = e.UnitRef ? e.UnitRef->ImpHash : 0;
    if (!used.Dll && U->Set) {
      const auto index = static_cast<int32_t>(k);
      if (U->Set->Asked(*U, index)) {
        if (TUnit* found = U->Set->Linked(*U, index)) {
          used.Canon = Canonical(found->FileName);
          used.Found = true;
          UsedFiles.emplace_back(found->FileName, used.Canon);
        }
      } else if (const std::string name(NameView(e.Name)); IsBareUnitName(name)) {
        if (std::string path = U->Set->ResolveUnitPath(name); !path.empty()) {
          used.Canon = Canonical(path);
          UsedFiles.emplace_back(std::move(path), used.Canon);
        }
      }
    }
    Part.Uses.push_back(std::move(used));
  }

  // The unit itself, then its declarations.
  PackedDecl unit;
  unit.Name = Part.Names.Add(Part.Name);
  unit.SetKind(DeclKind::Unit);
  unit.SetFlag(PackedDecl::kInterface, true);
  unit.SetLine(1);
  Part.Decls.push_back(unit);
  ReadTypes(U->DeclList, kNoEntry);
  ReadOthers(U->DeclList, kNoEntry);

  MemoryRefs();
  DeclRefs();
  // The uses entries and what they import.
  for (size_t k = 0; k < U->UsedUnits.size(); ++k) {
    const UsedUnitRec& e = *U->UsedUnits[k];
    if (e.Section == 2) continue;
    Part.Uses[k].Line = k < usesLines_.size() ? usesLines_[k] : 0;
    PartExternal self;
    self.EntryFlags = static_cast<uint32_t>(k) | PartExternal::kIsUnit;
    self.RawName = self.Name = Part.Uses[k].Name;
    Part.Externals.push_back(self);
    for (TDCURec* j = e.Imports; j; j = j->Next)
      if (TImpDef* imp = j->AsImpDef(); imp && imp->UnitIndex == static_cast<int32_t>(k))
        Part.Externals[ExternalOf(imp) & ~kExternal].EntryFlags |= PartExternal::kImported;
  }
  u_ = nullptr;
  p_ = nullptr;
}

void UnitScanner::ReadTypes(TDCURec* First, uint32_t Parent) {
  for (TDCURec* r = First; r; r = r->Next) {
    TNameDecl* d = r->AsNameDecl();
    TTypeDecl* t = d ? d->AsTypeDecl() : nullptr;
    if (!t) continue;
    const bool iface = Parent == kNoEntry && t->InInterface();
    const uint32_t decl = NewDecl(t, DeclKind::Type, Parent, iface);
    if (iface) Export(t->NameOf(), t->Hash, decl);
    typeByName_.emplace(Lowered(NameView(t->NameOf())), decl);
    if (t->TypeIndex <= 0 || static_cast<size_t>(t->TypeIndex) >= typeDecls_.size()) continue;
    if (typeDecls_[static_cast<size_t>(t->TypeIndex)] != kNoEntry) continue;  // an alias of a type named before
    typeDecls_[static_cast<size_t>(t->TypeIndex)] = decl;
    TBaseDef* def = u_->TypeDefAt(t->TypeIndex);
    TTypeDef* td = def ? def->AsTypeDef() : nullptr;
    auto* rec = RecordCast<TRecBaseDef>(td);
    if (rec && td->Owner == u_ && !RecordCast<TProcTypeDef>(td)) ReadMembers(rec, decl, iface);
  }
}

void UnitScanner::ReadMembers(TRecBaseDef* T, uint32_t Parent, bool Interface) {
  const bool ofInterface = RecordCast<TInterfaceDef>(T) != nullptr;
  for (TDCURec* r = T->Fields; r; r = r->Next) {
    TNameDecl* d = r->AsNameDecl();
    if (!d) continue;
    if (auto* m = RecordCast<TMethodDecl>(d)) {
      const DeclKind kind = m->Tag() == tag::Constructor  ? DeclKind::Constructor
                            : m->Tag() == tag::Destructor ? DeclKind::Destructor
                                                          : DeclKind::Method;
      const uint32_t decl = NewDecl(m, kind, Parent, Interface);
      if (!m->InIntf && !ofInterface && m->Ofs > 0) implementedBy_.emplace(m->Ofs, decl);
    } else if (RecordCast<TDispPropDecl>(d) || RecordCast<TPropDecl>(d)) {
      NewDecl(d, DeclKind::Property, Parent, Interface);
    } else if (RecordCast<TLocalDecl>(d)) {
      NewDecl(d, DeclKind::Field, Parent, Interface);
    }
  }
}

void UnitScanner::ReadRoutine(TProcDecl* P, uint32_t Parent) {
  uint32_t decl = kNoEntry;
  auto it = Parent == kNoEntry ? implementedBy_.find(P->AddrIndex) : implementedBy_.end();
  if (it != implementedBy_.end() && !p_->Decls[it->second].HasCode()) {
    // The routine of a method: one declaration for both.
    decl = it->second;
    PackedDecl& m = p_->Decls[decl];
    m.SetFlag(PackedDecl::kHasCode, true);
    p_->Codes.emplace_back(decl, P->AddrIndex);
    const PrintedAt at = LinesOf(P);
    m.SetBody(at.Body);
    if (!m.Line()) m.SetLine(at.Decl ? at.Decl : at.Body);
    if (P->AddrIndex > 0 && static_cast<size_t>(P->AddrIndex) < slots_.size())
      slots_[static_cast<size_t>(P->AddrIndex)] = decl;
    records_.emplace_back(P, decl);
  } else {
    const DeclKind kind = P->IsUnitProc() ? DeclKind::UnitProcedure
                          : P->IsProc()   ? DeclKind::Procedure
                                          : DeclKind::Function;
    decl = NewDecl(P, kind, Parent, Parent == kNoEntry && P->InInterface());
  }
  if (Parent == kNoEntry && P->InInterface()) Export(P->NameOf(), P->D1_D, decl);
  for (TDCURec* chain : {P->Embedded, P->Locals}) {
    ReadTypes(chain, decl);
    ReadOthers(chain, decl);
  }
}

void UnitScanner::ReadOthers(TDCURec* First, uint32_t Parent) {
  for (TDCURec* r = First; r; r = r->Next) {
    TNameDecl* d = r->AsNameDecl();
    if (!d || d->AsTypeDecl()) continue;
    if (TProcDecl* p = d->AsProcDecl()) {
      ReadRoutine(p, Parent);
      continue;
    }
    const bool top = Parent == kNoEntry;
    const char letter = d->ClassLetter();
    // Locals of a routine are not declarations of the unit.
    if (letter == 'v' && !top) continue;
    TNameFDecl* f = d->AsNameFDecl();
    const bool iface = top && f && f->InInterface();
    const bool data = letter == 'V';  // a variable, typed constant, resource string or table
    DeclKind kind;
    if (d->AsConstDecl()) {
      kind = DeclKind::Const;
    } else if (data && RecordCast<TTypePDecl>(d)) {
      // A class's virtual method table stands for the class.
      std::string_view n = NameView(d->NameOf());
      if (!n.empty() && n[0] == '.') n.remove_prefix(1);
      auto t = typeByName_.find(Lowered(n));
      if (t == typeByName_.end()) {
        NewDecl(d, DeclKind::Other, Parent, iface);
        continue;
      }
      if (d->AddrIndex > 0 && static_cast<size_t>(d->AddrIndex) < slots_.size())
        slots_[static_cast<size_t>(d->AddrIndex)] = t->second;
      if (iface) Export(d->NameOf(), f->Hash, t->second);
      continue;
    } else if (data && RecordCast<TResStrDef>(d)) {
      kind = DeclKind::ResourceString;
    } else if (data && RecordCast<TVarCDecl>(d)) {
      kind = DeclKind::TypedConst;
    } else if (data && RecordCast<TVarDecl>(d)) {
      kind = DeclKind::Var;
    } else if (RecordCast<TLabelDecl>(d)) {
      kind = DeclKind::Label;
    } else if (RecordCast<TExportDecl>(d)) {
      kind = DeclKind::Export;
    } else if (RecordCast<TSysProcDecl>(d)) {
      kind = DeclKind::SysProc;
    } else if (auto* l = RecordCast<TLocalDecl>(d)) {
      // An absolute variable at unit level.
      if (!top || tag::IsParam(l->Tag())) continue;
      kind = DeclKind::Var;
    } else {
      continue;
    }
    const uint32_t decl = NewDecl(d, kind, Parent, iface);
    if (iface) Export(d->NameOf(), f->Hash, decl);
  }
}

uint32_t UnitScanner::ExternalOf(const TBaseDef* B) {
  auto it = externals_.find(B);
  if (it != externals_.end()) return it->second;
  PartExternal e;
  e.EntryFlags = static_cast<uint32_t>(B->UnitIndex) & 0xFFFFFF;
  const std::string_view raw = NameView(B->NameOf());
  e.RawName = AddLink(raw);
  e.Name = !raw.empty() && raw[0] != '.' ? e.RawName : AddMadeName(NameText(B, 0, false), p_->Links);
  if (const TImpDef* imp = RecordCast<const TImpDef>(B)) e.Hash = imp->ImpHash;
  p_->Externals.push_back(e);
  const uint32_t target = kExternal | static_cast<uint32_t>(p_->Externals.size() - 1);
  externals_.emplace(B, target);
  return target;
}

// A declaration for a record the walk of the declarations did not meet: a
// compiler-made one that a fixup names.
uint32_t UnitScanner::Other(TDCURec* R, int32_t Slot) {
  PackedDecl d;
  d.Name = ListedName(R, Slot);
  d.AddrIndex = Slot;
  d.SetKind(DeclKind::Other);
  if (TNameDecl* n = R->AsNameDecl()) {
    const PrintedAt at = LinesOf(n);
    d.SetLine(at.Decl ? at.Decl : at.Body);
    d.SetBody(at.Body);
  }
  p_->Decls.push_back(d);
  return static_cast<uint32_t>(p_->Decls.size() - 1);
}

// The declaration (or external) an address index stands for.
uint32_t UnitScanner::DeclOfSlot(int32_t Slot) {
  if (Slot <= 0 || static_cast<size_t>(Slot) >= slots_.size()) return kNoEntry;
  uint32_t& s = slots_[static_cast<size_t>(Slot)];
  if (s != kNoEntry) return s;
  TDCURec* r = u_->AddrDeclAt(Slot);
  if (!r) return kNoEntry;
  if (TBaseDef* b = r->AsBaseDef(); b && b->UnitIndex >= 0) return s = ExternalOf(b);
  if (TTypeDef* t = r->AsTypeDef()) {
    if (typeIndexOf_.empty())
      for (size_t k = 0; k < u_->TypeTable.size(); ++k)
        if (TBaseDef* e = u_->TypeTable[k])
          if (TTypeDef* d = e->AsTypeDef()) typeIndexOf_.emplace(d, static_cast<int32_t>(k + 1));
    auto it = typeIndexOf_.find(t);
    if (it != typeIndexOf_.end() && typeDecls_[static_cast<size_t>(it->second)] != kNoEntry)
      return s = typeDecls_[static_cast<size_t>(it->second)];
  }
  return s = Other(r, Slot);
}

// The declaration a type stands for: its name, or for an unnamed type what
// it is made of (the target of a pointer, the element of an array or set).
uint32_t UnitScanner::TypeTarget(int32_t TypeIndex, int Depth) {
  if (TypeIndex <= 0 || Depth > 4) return kNoEntry;
  TBaseDef* e = nullptr;
  try {
    e = u_->TypeDefAt(TypeIndex);
  } catch (const std::exception&) {
    return kNoEntry;
  }
  if (!e) return kNoEntry;
  if (e->UnitIndex >= 0 && e->AsImpDef()) return ExternalOf(e);
  if (static_cast<size_t>(TypeIndex) < typeDecls_.size() && typeDecls_[static_cast<size_t>(TypeIndex)] != kNoEntry)
    return typeDecls_[static_cast<size_t>(TypeIndex)];
  TTypeDef* t = e->AsTypeDef();
  if (!t) return kNoEntry;
  if (auto* p = RecordCast<TPtrDef>(t)) return TypeTarget(p->TargetType, Depth + 1);
  if (auto* c = RecordCast<TObjVMTDef>(t)) return TypeTarget(c->RefType, Depth + 1);
  if (auto* s = RecordCast<TSetDef>(t)) return TypeTarget(s->ElemType, Depth + 1);
  if (auto* f = RecordCast<TFileDef>(t)) return TypeTarget(f->ElemType, Depth + 1);
  if (RecordCast<TShortStrDef>(t) || RecordCast<TStringDef>(t)) return kNoEntry;
  if (auto* a = RecordCast<TArrayDef>(t)) return TypeTarget(a->ElemType, Depth + 1);
  if (auto* r = RecordCast<TRangeBaseDef>(t); r && !RecordCast<TEnumDef>(t))
    return TypeTarget(r->BaseType, Depth + 1);
  return kNoEntry;
}

// The fixups: one inside a routine's code belongs to the routine (the
// innermost where ranges nest: the code of a linked object file holds the
// routines declared from it); any other to the memory of the declaration
// whose start came last before it.
void UnitScanner::MemoryRefs() {
  if (!u_->HasFixupTable) return;
  struct Range {
    uint32_t Start = 0, End = 0, Decl = 0;
  };
  std::vector<Range> code;
  for (size_t k = 0; k < u_->AddrTable.size(); ++k) {
    // Routines only (their letter first: it is cheaper than the cast).
    TNameDecl* n = u_->AddrTable[k] ? u_->AddrTable[k]->AsNameDecl() : nullptr;
    auto* p = n && n->ClassLetter() == 'F' ? RecordCast<TProcDeclBase>(n) : nullptr;
    if (!p || p->CodeOfs < 0 || p->Sz == 0) continue;
    const uint32_t decl = DeclOfSlot(static_cast<int32_t>(k + 1));
    if (decl & kExternal) continue;
    const auto start = static_cast<uint32_t>(p->CodeOfs);
    code.push_back(Range{start, static_cast<uint32_t>(std::min<uint64_t>(uint64_t{start} + p->Sz, UINT32_MAX)), decl});
  }
  std::sort(code.begin(), code.end(), [](const Range& A, const Range& B) {
    return A.Start != B.Start ? A.Start < B.Start : A.End > B.End;
  });
  // The furthest end of the ranges up to each: no range before one whose
  // furthest end is at or before an offset holds it.
  std::vector<uint32_t> reach(code.size());
  for (size_t k = 0; k < code.size(); ++k) reach[k] = std::max(code[k].End, k ? reach[k - 1] : 0);
  // The innermost routine whose code holds Ofs, if any.
  auto codeAt = [&](uint32_t Ofs) -> const Range* {
    size_t k = static_cast<size_t>(
        std::upper_bound(code.begin(), code.end(), Ofs, [](uint32_t O, const Range& R) { return O < R.Start; }) -
        code.begin());
    while (k > 0 && reach[k - 1] > Ofs) {
      --k;
      if (Ofs < code[k].End) return &code[k];
    }
    return nullptr;
  };

  enum class Owner { None, Value, Tables };
  Owner kind = Owner::None;
  uint32_t from = kNoEntry, start = 0, line = 0;
  const bool classified = codeUnit_ == u_ && fixKind_.size() == u_->Fixups.size();
  const size_t count = std::min(u_->Fixups.size(), static_cast<size_t>(std::max(u_->FixupCount, 0)));
  for (size_t k = 0; k < count; ++k) {
    const TFixupEntry& f = u_->Fixups[k];
    if (u_->Traits->IsDeclStartKind(f.Kind())) {
      // The owner of the memory from here: a typed constant, a class's
      // table, a type's run-time information (the type's declaration stands
      // for it); routines are found by their code.
      TDCURec* owner = u_->AddrDeclAt(f.Target);
      from = owner ? DeclOfSlot(f.Target) : kNoEntry;
      if (from & kExternal) from = kNoEntry;
      start = f.Offset();
      kind = Owner::None;
      if (from == kNoEntry || RecordCast<TProcDeclBase>(owner)) continue;
      kind = RecordCast<TVarCDecl>(owner) && !RecordCast<TTypePDecl>(owner) ? Owner::Value : Owner::Tables;
      const PackedDecl& d = p_->Decls[from];
      line = d.Body() ? d.Body() : d.Line();
      continue;
    }
    if (const Range* r = codeAt(f.Offset())) {
      const uint32_t target = DeclOfSlot(f.Target);
      const PackedDecl& d = p_->Decls[r->Decl];
      if (classified && fixKind_[k] != kUnclassified)
        AddRef(r->Decl, target, static_cast<RefKind>(fixKind_[k]), f.Offset() - r->Start, fixLine_[k]);
      else
        AddRef(r->Decl, target, FieldKind(u_, f.Offset()), f.Offset() - r->Start, d.Body() ? d.Body() : d.Line());
      continue;
    }
    if (kind == Owner::None) continue;
    AddRef(from, DeclOfSlot(f.Target), kind == Owner::Value ? RefKind::Value : RefKind::Rtti, f.Offset() - start,
           line);
  }
}

void UnitScanner::ParamRefs(TDCURec* First, uint32_t Decl, uint32_t Line, bool SkipSelf) {
  for (TDCURec* r = First; r; r = r->Next) {
    auto* l = RecordCast<TLocalDecl>(r);
    if (!l || !tag::IsParam(l->Tag())) continue;
    const std::string_view n = NameView(l->NameOf());
    // Every method's Self is of its own class.
    if (SkipSelf && SameText(n, "Self")) continue;
    AddRef(Decl, TypeTarget(l->TypeIndex), RefKind::Param, AddName(n), Line);
  }
}

void UnitScanner::TypeDeclRefs(TTypeDecl* T, uint32_t Decl, uint32_t Line) {
  TBaseDef* e = u_->TypeDefAt(T->TypeIndex);
  if (!e) return;
  const bool defines =
      static_cast<size_t>(T->TypeIndex) < typeDecls_.size() && typeDecls_[static_cast<size_t>(T->TypeIndex)] == Decl;
  TTypeDef* t = e->AsTypeDef();
  if (!defines || !t || t->Owner != u_) {
    // Another name for a type named elsewhere.
    AddRef(Decl, TypeTarget(T->TypeIndex), RefKind::Type, kNoEntry, Line);
    return;
  }
  auto component = [&](int32_t Index, RefKind K) { AddRef(Decl, TypeTarget(Index), K, kNoEntry, Line); };
  if (auto* c = RecordCast<TClassDef>(t)) {
    component(c->Parent, RefKind::Ancestor);
    for (const auto& [type, value] : c->IntfTable) component(static_cast<int32_t>(type), RefKind::Implements);
  } else if (auto* o = RecordCast<TObjDef>(t)) {
    component(o->Parent, RefKind::Ancestor);
  } else if (auto* i = RecordCast<TInterfaceDef>(t)) {
    component(i->Parent, RefKind::Ancestor);
  } else if (auto* p = RecordCast<TProcTypeDef>(t)) {
    ParamRefs(p->Fields, Decl, Line, false);
    if (!u_->IsVoidType(p->ResultType)) component(p->ResultType, RefKind::Result);
  } else if (auto* ptr = RecordCast<TPtrDef>(t)) {
    component(ptr->TargetType, RefKind::Type);
  } else if (auto* ref = RecordCast<TObjVMTDef>(t)) {
    component(ref->RefType, RefKind::Type);
  } else if (auto* s = RecordCast<TSetDef>(t)) {
    component(s->ElemType, RefKind::Type);
  } else if (auto* f = RecordCast<TFileDef>(t)) {
    component(f->ElemType, RefKind::Type);
  } else if (RecordCast<TShortStrDef>(t) || RecordCast<TStringDef>(t)) {
  } else if (auto* a = RecordCast<TArrayDef>(t)) {
    component(a->IndexType, RefKind::Type);
    if (TypeTarget(a->ElemType) != TypeTarget(a->IndexType)) component(a->ElemType, RefKind::Type);
  } else if (auto* r = RecordCast<TRangeBaseDef>(t); r && !RecordCast<TEnumDef>(t)) {
    component(r->BaseType, RefKind::Type);
  }
}

void UnitScanner::DeclRefs() {
  for (size_t k = 0; k < records_.size(); ++k) {
    TNameDecl* rec = records_[k].first;
    const uint32_t decl = records_[k].second;
    const PackedDecl d = p_->Decls[decl];
    const uint32_t line = d.Line();
    const DeclKind kind = d.Kind();
    auto typed = [&](int32_t TypeIndex) { AddRef(decl, TypeTarget(TypeIndex), RefKind::Type, kNoEntry, line); };
    try {
      if (TProcDecl* p = rec->AsProcDecl()) {
        // At the routine's heading (a method's: in its class).
        const bool method = kind == DeclKind::Method || kind == DeclKind::Constructor || kind == DeclKind::Destructor;
        ParamRefs(p->Params, decl, line, method);
        if (!p->IsUnitProc() && !p->IsProc()) AddRef(decl, TypeTarget(p->ResultType), RefKind::Result, kNoEntry, line);
        continue;
      }
      switch (kind) {
        case DeclKind::Type:
          TypeDeclRefs(static_cast<TTypeDecl*>(rec), decl, line);
          break;
        case DeclKind::Method:
        case DeclKind::Constructor:
        case DeclKind::Destructor: {
          // An interface's method has the signature of a procedural type; a
          // class's has its routine's, read with the routine.
          auto* m = static_cast<TMethodDecl*>(rec);
          if (!m->InIntf) break;
          if (auto* p = RecordCast<TProcTypeDef>(u_->TypeDefAt(m->Ofs))) {
            ParamRefs(p->Fields, decl, line, true);
            if (!u_->IsVoidType(p->ResultType)) AddRef(decl, TypeTarget(p->ResultType), RefKind::Result, kNoEntry, line);
          }
          break;
        }
        case DeclKind::Property:
          if (auto* pr = RecordCast<TPropDecl>(rec)) {
            if (pr->TypeIndex != 0) typed(pr->TypeIndex);
            if (pr->ReadIndex) AddRef(decl, DeclOfSlot(pr->ReadIndex), RefKind::Read, kNoEntry, line);
            if (pr->WriteIndex) AddRef(decl, DeclOfSlot(pr->WriteIndex), RefKind::Write, kNoEntry, line);
            if (pr->StoredIndex) AddRef(decl, DeclOfSlot(pr->StoredIndex), RefKind::Stored, kNoEntry, line);
          } else {
            typed(static_cast<TLocalDecl*>(rec)->TypeIndex);
          }
          break;
        case DeclKind::Field:
          typed(static_cast<TLocalDecl*>(rec)->TypeIndex);
          break;
        case DeclKind::Var:
          if (auto* v = RecordCast<TVarDecl>(rec))
            typed(v->TypeIndex);
          else
            typed(static_cast<TLocalDecl*>(rec)->TypeIndex);
          break;
        case DeclKind::TypedConst:
        case DeclKind::ResourceString:
          typed(static_cast<TVarDecl*>(rec)->TypeIndex);
          break;
        default:
          // Constants (enumeration values among them) are left at their
          // types: what refers to a type are its variables, not its values.
          break;
      }
    } catch (const std::exception&) {
      // A type that cannot be followed gives no reference.
    }
  }
}

// What can be put in order unit by unit, on the thread that read the unit:
// the declarations by line (the unit first), the references by place, the
// names other units may import by the hash of the name.
void FinishPart(UnitPart& P) {
  const size_t n = P.Decls.size();
  std::vector<uint32_t> order(n);
  for (uint32_t k = 0; k < n; ++k) order[k] = k;
  if (n > 1)
    std::stable_sort(order.begin() + 1, order.end(), [&](uint32_t A, uint32_t B) {
      const uint32_t a = P.Decls[A].Line() ? P.Decls[A].Line() : UINT32_MAX;
      const uint32_t b = P.Decls[B].Line() ? P.Decls[B].Line() : UINT32_MAX;
      return a < b;
    });
  std::vector<uint32_t> renumber(n);
  for (uint32_t k = 0; k < n; ++k) renumber[order[k]] = k;
  std::vector<PackedDecl> decls(n);
  for (uint32_t k = 0; k < n; ++k) {
    decls[k] = P.Decls[order[k]];
    if (decls[k].Parent != kNoEntry) decls[k].Parent = renumber[decls[k].Parent];
  }
  P.Decls = std::move(decls);
  for (auto& [decl, slot] : P.Codes) decl = renumber[decl];
  std::sort(P.Codes.begin(), P.Codes.end());
  for (ScanRef& r : P.Scanned) {
    r.From = renumber[r.From];
    if (!(r.Target & kExternal)) r.Target = renumber[r.Target];
  }
  for (PartExport& e : P.Exports) e.Decl = renumber[e.Decl];
  // By declaration, then line and offset; the references of one
  // declaration without offsets (its parameters, say) stay in the order they
  // were read.
  std::stable_sort(P.Scanned.begin(), P.Scanned.end(), [](const ScanRef& A, const ScanRef& B) {
    if (A.From != B.From) return A.From < B.From;
    const uint32_t la = A.LineAndKind >> 8, lb = B.LineAndKind >> 8;
    if (la != lb) return la < lb;
    if (A.HasOffset() != B.HasOffset()) return A.HasOffset() < B.HasOffset();
    return A.HasOffset() && A.Detail < B.Detail;
  });
  P.RefFirst.assign(n + 1, 0);
  P.Refs.reserve(P.Scanned.size());
  for (const ScanRef& r : P.Scanned) {
    ++P.RefFirst[r.From + 1];
    P.Refs.push_back(PartRef{r.Target, r.Detail, r.LineAndKind});
  }
  for (size_t k = 1; k <= n; ++k) P.RefFirst[k] += P.RefFirst[k - 1];
  std::vector<ScanRef>().swap(P.Scanned);
  std::sort(P.Exports.begin(), P.Exports.end(), [](const PartExport& A, const PartExport& B) {
    return A.NameHash != B.NameHash ? A.NameHash < B.NameHash : A.Decl < B.Decl;
  });
  P.Shrink();
}

// ---------------------------------------------------------------------------
// Building on several threads.

struct QueuedUnit {
  std::string File;
  std::string Canon;
  bool Given = false;
};

struct BuildState {
  const ReferenceIndexOptions* Options = nullptr;
  ListingOptions Listing;
  std::mutex Mutex;
  std::condition_variable Changed;
  std::deque<QueuedUnit> Queue;
  std::unordered_set<std::string> Seen;  // canonical files queued
  size_t Active = 0;
  bool Stopped = false;
  std::map<std::string, ReferenceIndexError> Errors;  // by canonical file
  std::vector<UnitPart> Parts;
  ReferenceIndexProgress Progress;
  std::vector<ReferenceWorkerFigures> Workers;

  void Fail(const std::string& File, const std::string& Message) {
    Errors.emplace(CanonicalPath(File), ReferenceIndexError{File, Message});
  }
};

void Work(BuildState& S, size_t Worker) {
  ListingSession session;
  UnitScanner scanner(S.Options->Listing.RawBytes);
  ReferenceWorkerFigures figures;
  std::vector<std::pair<std::string, std::string>> used;
  for (;;) {
    QueuedUnit item;
    {
      std::unique_lock lock(S.Mutex);
      S.Changed.wait(lock, [&] { return !S.Queue.empty() || S.Active == 0 || S.Stopped; });
      if (S.Options->Stop.stop_requested()) S.Stopped = true;
      if (S.Stopped || S.Queue.empty()) break;
      item = std::move(S.Queue.front());
      S.Queue.pop_front();
      ++S.Active;
    }
    UnitPart part;
    part.File = item.File;
    part.Canon = item.Canon;
    part.Given = item.Given;
    used.clear();
    bool visited = false;
    scanner.Begin();
    ListingObserver.Observer = &scanner;
    ListingResult r = session.ListUnitFile(item.File, S.Listing, [&](TUnit* U) {
      ListingObserver.Observer = nullptr;
      visited = true;
      scanner.Scan(U, part, used);
      FinishPart(part);
    });
    ListingObserver.Observer = nullptr;
    // A unit whose own listing failed is left out; one whose used unit could
    // not be read keeps what it has, and the used unit gets the error.
    const bool ownError = !r.Found || (r.Error && r.Error->UsedUnitFile.empty());
    std::string error;
    if (r.Error) {
      ListingError e = *r.Error;
      e.ConvertToUtf8();
      error = e.Message;
    } else if (!r.Found) {
      error = "not a unit file";
    }
    {
      std::lock_guard lock(S.Mutex);
      if (ownError || !visited) {
        S.Fail(item.File, error.empty() ? "cannot be read" : error);
        ++S.Progress.UnitsFailed;
      } else {
        if (r.Error) S.Fail(r.Error->UsedUnitFile, error);
        ++figures.Units;
        figures.FileBytes += part.FileBytes;
        figures.IndexBytes += part.Bytes();
        S.Progress.BytesDone += part.FileBytes;
        S.Parts.push_back(std::move(part));
      }
      if (S.Options->UsedUnits)
        for (auto& [file, canon] : used)
          if (S.Seen.insert(canon).second) S.Queue.push_back(QueuedUnit{std::move(file), std::move(canon), false});
      ++S.Progress.UnitsDone;
      S.Progress.UnitsKnown = S.Seen.size();
      S.Progress.File = item.File;
      if (S.Options->Progress) S.Options->Progress(S.Progress);
      --S.Active;
    }
    S.Changed.notify_all();
  }
  figures.PeakHeldBytes = session.PeakBytes();
  std::lock_guard lock(S.Mutex);
  S.Workers[Worker] = figures;
  S.Changed.notify_all();
}

}  // namespace

// ---------------------------------------------------------------------------
// The index.

struct ReferenceIndex::Data {
  ListingOptions Options;
  bool Cancelled = false;
  std::vector<RefUnit> Units;
  std::vector<ReferenceIndexError> Errors;
  std::vector<ReferenceWorkerFigures> Workers;
  NamePool Names;
  // The units' declarations, unit after unit, then the names that could not
  // be followed from FirstMissing on, each with the name of its unit.
  std::vector<PackedDecl> Decls;
  uint32_t FirstMissing = 0;
  std::vector<uint32_t> MissingUnitName;
  std::vector<std::pair<uint32_t, int32_t>> Codes;  // methods: the declaration and its routine's slot, by declaration
  std::vector<RefEntry> Refs;                       // by target, then unit and place
  std::vector<uint32_t> RefStart;                   // by declaration: its first reference
  std::vector<uint32_t> ByName;                     // declarations by the hash of the last part of their name
  std::vector<uint32_t> ByBody;                     // routines with code lines, by unit and line
  std::unordered_map<std::string, uint32_t> UnitByCanon;

  uint32_t UnitOf(uint32_t D) const {
    if (D >= FirstMissing) return kNoEntry;
    auto it = std::upper_bound(Units.begin(), Units.end(), D,
                               [](uint32_t X, const RefUnit& U) { return X < U.FirstDecl; });
    return static_cast<uint32_t>(it - Units.begin()) - 1;
  }
  uint32_t HashOf(uint32_t D) const { return NameHash(LastPart(Names.Get(Decls[D].Name))); }
  std::string_view UnitNameOf(uint32_t D) const {
    if (D < FirstMissing) return Units[UnitOf(D)].Name;
    return Names.Get(MissingUnitName[D - FirstMissing]);
  }
  // The parts of the qualified name, unit first.
  void PartsOf(uint32_t D, std::vector<std::string_view>& Out) const {
    Out.clear();
    Out.push_back(UnitNameOf(D));
    if (Decls[D].Kind() == DeclKind::Unit) return;
    uint32_t chain[16];
    size_t n = 0;
    for (uint32_t k = D; k != kNoEntry && n < 16; k = Decls[k].Parent) chain[n++] = k;
    while (n > 0) SplitParts(Names.Get(Decls[chain[--n]].Name), Out);
  }
};

const char* RefKindName(RefKind K) {
  static const char* const kNames[] = {"call", "jump",   "address",    "data", "value", "rtti",   "type",   "param",
                                       "result", "ancestor", "implements", "read", "write", "stored", "import", "uses"};
  const auto k = static_cast<size_t>(K);
  return k < std::size(kNames) ? kNames[k] : "?";
}

bool IsCodeRef(RefKind K) { return K <= RefKind::Data; }

const char* DeclKindName(DeclKind K) {
  static const char* const kNames[] = {"unit",     "type",           "var",       "typed const", "resourcestring",
                                       "const",    "procedure",      "function",  "unit procedure", "method",
                                       "constructor", "destructor",  "field",     "property",    "label",
                                       "export",   "sysproc",        "other",     "imported"};
  const auto k = static_cast<size_t>(K);
  return k < std::size(kNames) ? kNames[k] : "?";
}

bool IsRoutineKind(DeclKind K) {
  switch (K) {
    case DeclKind::Procedure:
    case DeclKind::Function:
    case DeclKind::UnitProcedure:
    case DeclKind::Method:
    case DeclKind::Constructor:
    case DeclKind::Destructor:
      return true;
    default:
      return false;
  }
}

ReferenceIndex::ReferenceIndex() : d_(std::make_unique<Data>()) {}
ReferenceIndex::~ReferenceIndex() = default;
ReferenceIndex::ReferenceIndex(ReferenceIndex&&) noexcept = default;
ReferenceIndex& ReferenceIndex::operator=(ReferenceIndex&&) noexcept = default;

const std::vector<RefUnit>& ReferenceIndex::Units() const { return d_->Units; }
const std::vector<ReferenceIndexError>& ReferenceIndex::Errors() const { return d_->Errors; }
bool ReferenceIndex::Cancelled() const { return d_->Cancelled; }
const ListingOptions& ReferenceIndex::Options() const { return d_->Options; }
size_t ReferenceIndex::DeclCount() const { return d_->Decls.size(); }
std::string_view ReferenceIndex::Name(uint32_t NameRef) const { return d_->Names.Get(NameRef); }
std::string_view ReferenceIndex::DeclName(uint32_t D) const { return d_->Names.Get(d_->Decls[D].Name); }
std::string_view ReferenceIndex::UnitName(uint32_t D) const { return d_->UnitNameOf(D); }
const std::vector<ReferenceWorkerFigures>& ReferenceIndex::Workers() const { return d_->Workers; }

RefDecl ReferenceIndex::Decl(uint32_t D) const {
  const PackedDecl& p = d_->Decls[D];
  RefDecl r;
  r.Unit = d_->UnitOf(D);
  r.Parent = p.Parent;
  r.NameRef = p.Name;
  r.AddrIndex = p.AddrIndex;
  if (p.HasCode()) {
    auto it = std::lower_bound(d_->Codes.begin(), d_->Codes.end(), std::make_pair(D, INT32_MIN));
    if (it != d_->Codes.end() && it->first == D) r.CodeIndex = it->second;
  }
  r.Line = p.Line();
  r.BodyLine = p.Body();
  r.Kind = p.Kind();
  r.Interface = p.Interface();
  return r;
}

std::string ReferenceIndex::LocalName(uint32_t D) const {
  if (d_->Decls[D].Kind() == DeclKind::Unit) return std::string(DeclName(D));
  uint32_t chain[16];
  size_t n = 0;
  for (uint32_t k = D; k != kNoEntry && n < 16; k = d_->Decls[k].Parent) chain[n++] = k;
  std::string s;
  while (n > 0) {
    if (!s.empty()) s += '.';
    s += DeclName(chain[--n]);
  }
  return s;
}

std::string ReferenceIndex::QualifiedName(uint32_t D) const {
  std::string s(UnitName(D));
  if (d_->Decls[D].Kind() == DeclKind::Unit) return s;
  s += '.';
  s += LocalName(D);
  return s;
}

std::string_view ReferenceIndex::FileOf(uint32_t D) const {
  const uint32_t u = d_->UnitOf(D);
  return u == kNoEntry ? std::string_view() : std::string_view(d_->Units[u].File);
}

std::vector<uint32_t> ReferenceIndex::Find(std::string_view Query) const {
  std::vector<std::string_view> want;
  SplitParts(Query, want);
  std::vector<uint32_t> out;
  if (want.empty()) return out;
  const uint32_t h = NameHash(want.back());
  const Data& d = *d_;
  auto it = std::lower_bound(d.ByName.begin(), d.ByName.end(), h, [&](uint32_t D, uint32_t H) { return d.HashOf(D) < H; });
  std::vector<std::string_view> have;
  for (; it != d.ByName.end() && d.HashOf(*it) == h; ++it) {
    d.PartsOf(*it, have);
    if (have.size() < want.size()) continue;
    bool same = true;
    for (size_t k = 0; k < want.size() && same; ++k) same = SameText(have[have.size() - want.size() + k], want[k]);
    if (same) out.push_back(*it);
  }
  std::sort(out.begin(), out.end());
  return out;
}

uint32_t ReferenceIndex::FindFrom(uint32_t Unit, std::string_view Name) const {
  const std::vector<uint32_t> found = Find(Name);
  if (found.empty()) return kNoEntry;
  if (Unit >= d_->Units.size()) return found.front();
  auto in = [&](uint32_t U) -> uint32_t {
    for (uint32_t d : found)
      if (d_->UnitOf(d) == U) return d;
    return kNoEntry;
  };
  if (uint32_t d = in(Unit); d != kNoEntry) return d;
  const std::vector<uint32_t>& uses = d_->Units[Unit].Uses;
  for (auto it = uses.rbegin(); it != uses.rend(); ++it)
    if (*it != kNoEntry)
      if (uint32_t d = in(*it); d != kNoEntry) return d;
  return found.front();
}

uint32_t ReferenceIndex::FindSlot(uint32_t Unit, int32_t AddrIndex) const {
  if (Unit >= d_->Units.size() || AddrIndex <= 0) return kNoEntry;
  const RefUnit& u = d_->Units[Unit];
  for (uint32_t k = u.FirstDecl; k < u.FirstDecl + u.DeclCount; ++k)
    if (d_->Decls[k].AddrIndex == AddrIndex) return k;
  const auto lo = std::lower_bound(d_->Codes.begin(), d_->Codes.end(), std::make_pair(u.FirstDecl, INT32_MIN));
  for (auto it = lo; it != d_->Codes.end() && it->first < u.FirstDecl + u.DeclCount; ++it)
    if (it->second == AddrIndex) return it->first;
  return kNoEntry;
}

uint32_t ReferenceIndex::FindId(const DeclId& Id) const {
  for (uint32_t u = 0; u < d_->Units.size(); ++u)
    if (SameText(d_->Units[u].Name, Id.Unit)) {
      if (Id.Index < 0) return d_->Units[u].FirstDecl;
      if (uint32_t d = FindSlot(u, Id.Index); d != kNoEntry) return d;
    }
  return kNoEntry;
}

uint32_t ReferenceIndex::UnitOfFile(const std::string& Path) const {
  auto it = d_->UnitByCanon.find(CanonicalPath(Path));
  return it == d_->UnitByCanon.end() ? kNoEntry : it->second;
}

uint32_t ReferenceIndex::DeclAt(uint32_t Unit, uint32_t Line) const {
  if (Unit >= d_->Units.size() || Line == 0) return kNoEntry;
  const Data& d = *d_;
  const RefUnit& u = d.Units[Unit];
  const auto first = d.Decls.begin() + u.FirstDecl;
  const auto last = first + u.DeclCount;
  // The declarations that were printed come first, by line.
  auto printed = std::partition_point(first, last, [](const PackedDecl& D) { return D.Line() != 0; });
  auto at = std::upper_bound(first, printed, Line, [](uint32_t L, const PackedDecl& D) { return L < D.Line(); });
  uint32_t best = at == first ? kNoEntry : static_cast<uint32_t>(at - 1 - d.Decls.begin());
  const uint32_t bestLine = best == kNoEntry ? 0 : d.Decls[best].Line();
  // A line of a routine's code belongs to the routine.
  const uint32_t end = u.FirstDecl + u.DeclCount;
  auto lo = std::lower_bound(d.ByBody.begin(), d.ByBody.end(), u.FirstDecl);
  auto hi = std::lower_bound(lo, d.ByBody.end(), end);
  auto b = std::upper_bound(lo, hi, Line, [&](uint32_t L, uint32_t D) { return L < d.Decls[D].Body(); });
  if (b != lo && d.Decls[*(b - 1)].Body() > bestLine) best = *(b - 1);
  return best;
}

std::span<const RefEntry> ReferenceIndex::ReferencesTo(uint32_t D) const {
  if (D >= d_->Decls.size()) return {};
  return std::span<const RefEntry>(d_->Refs.data() + d_->RefStart[D], d_->RefStart[D + 1] - d_->RefStart[D]);
}

std::vector<uint32_t> ReferenceIndex::UnusedInterfaceRoutines() const {
  std::vector<uint32_t> out;
  const Data& d = *d_;
  for (uint32_t u = 0; u < d.Units.size(); ++u) {
    if (!d.Units[u].Given) continue;
    for (uint32_t k = d.Units[u].FirstDecl; k < d.Units[u].FirstDecl + d.Units[u].DeclCount; ++k) {
      const PackedDecl& r = d.Decls[k];
      const DeclKind kind = r.Kind();
      if (!r.Interface() || !IsRoutineKind(kind) || kind == DeclKind::UnitProcedure) continue;
      const bool method = kind == DeclKind::Method || kind == DeclKind::Constructor || kind == DeclKind::Destructor;
      if (method && !r.HasCode()) continue;  // no code of its own: abstract, or of an interface type
      // The unit's initialisation and finalisation code, which the units
      // list as interface routines under the unit's name and Finalization
      // (no source can declare either): nothing but the runtime calls them.
      const std::string_view name = d.Names.Get(r.Name);
      if (r.Parent == kNoEntry && (SameText(name, d.Units[u].Name) || SameText(name, "Finalization"))) continue;
      bool used = false;
      for (const RefEntry& e : ReferencesTo(k))
        if (e.From != k) {
          used = true;
          break;
        }
      if (!used) out.push_back(k);
    }
  }
  return out;
}

size_t ReferenceIndex::MemoryBytes() const {
  const Data& d = *d_;
  size_t n = sizeof(Data) + d.Names.Capacity() + VectorBytes(d.Decls) + VectorBytes(d.MissingUnitName) +
             VectorBytes(d.Codes) + VectorBytes(d.Refs) + VectorBytes(d.RefStart) + VectorBytes(d.ByName) +
             VectorBytes(d.ByBody) + VectorBytes(d.Units) + VectorBytes(d.Errors) + VectorBytes(d.Workers);
  for (const RefUnit& u : d.Units) n += u.Name.capacity() + u.File.capacity() + VectorBytes(u.Uses);
  for (const ReferenceIndexError& e : d.Errors) n += e.File.capacity() + e.Message.capacity();
  // The map of files: its nodes and buckets.
  for (const auto& [canon, unit] : d.UnitByCanon) n += sizeof(canon) + canon.capacity() + sizeof(unit) + 2 * sizeof(void*);
  n += d.UnitByCanon.bucket_count() * sizeof(void*);
  return n;
}

namespace {

// Calls Fn(0) to Fn(N - 1) on up to Threads threads.
template <class Fn>
void InParallel(size_t N, unsigned Threads, Fn&& F) {
  const size_t threads = std::min<size_t>(std::max(Threads, 1u), N);
  if (threads <= 1) {
    for (size_t k = 0; k < N; ++k) F(k);
    return;
  }
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t k = next++; k < N; k = next++) F(k);
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
}

// Joins the parts, each already in order (FinishPart): units by file, the
// names of other units matched to their declarations, the references by
// target and then by unit and place.
void Join(std::vector<UnitPart>& Parts, ReferenceIndex::Data& D, unsigned Threads) {
  std::sort(Parts.begin(), Parts.end(), [](const UnitPart& A, const UnitPart& B) {
    if (const int c = CompareText(A.File, B.File); c != 0) return c < 0;
    return A.File != B.File ? A.File < B.File : A.Canon < B.Canon;
  });
  const size_t unitCount = Parts.size();
  D.UnitByCanon.reserve(unitCount);
  for (size_t u = 0; u < unitCount; ++u) D.UnitByCanon.emplace(Parts[u].Canon, static_cast<uint32_t>(u));

  // Where each unit's declarations and names go.
  std::vector<uint32_t> firstDecl(unitCount), nameBase(unitCount);
  size_t declCount = 0, nameBytes = 0, codeCount = 0;
  for (size_t u = 0; u < unitCount; ++u) {
    firstDecl[u] = static_cast<uint32_t>(declCount);
    nameBase[u] = static_cast<uint32_t>(nameBytes);
    declCount += Parts[u].Decls.size();
    nameBytes += Parts[u].Names.Size();
    codeCount += Parts[u].Codes.size();
  }

  // The externals: matched to a declaration of the unit their uses entry
  // stands for, by name and, where several have it, by hash; the others
  // are kept by the name they are imported by.
  struct Missing {
    uint32_t Unit = 0;
    uint32_t External = 0;
  };
  // The references of a unit's uses entries: to each used unit, and to each
  // name imported (once, though a class comes as a type and as its table).
  struct UsesRef {
    uint32_t To = 0;
    uint32_t Entry = 0;
    RefKind Kind = RefKind::Uses;
  };
  std::vector<std::vector<UsesRef>> usesRefs(unitCount);
  std::vector<std::vector<uint32_t>> externalOf(unitCount);
  std::vector<std::vector<uint32_t>> usedUnits(unitCount);
  std::vector<std::vector<Missing>> missingOf(unitCount);
  auto resolve = [&](size_t u) {
    const UnitPart& p = Parts[u];
    std::vector<uint32_t>& used = usedUnits[u];
    used.assign(p.Uses.size(), kNoEntry);
    for (size_t k = 0; k < p.Uses.size(); ++k) {
      const PartUses& e = p.Uses[k];
      if (e.Canon.empty()) continue;
      auto it = D.UnitByCanon.find(e.Canon);
      if (it == D.UnitByCanon.end()) continue;
      // A unit the listing did not follow: of the generation of the unit
      // that uses it and, where the generation has them, of the stamp it
      // recorded.
      const UnitPart& t = Parts[it->second];
      if (!e.Found && (t.Version != p.Version || (p.StampsChecked && e.Stamp != 0 && t.Stamp != e.Stamp))) continue;
      used[k] = it->second;
    }
    std::vector<uint32_t>& ext = externalOf[u];
    ext.assign(p.Externals.size(), kNoEntry);
    for (size_t k = 0; k < p.Externals.size(); ++k) {
      const PartExternal& e = p.Externals[k];
      const uint32_t target = e.Entry() < used.size() ? used[e.Entry()] : kNoEntry;
      if (target != kNoEntry && e.IsUnit()) {
        ext[k] = firstDecl[target];
        continue;
      }
      if (target != kNoEntry) {
        const UnitPart& t = Parts[target];
        const std::string_view name = p.Links.Get(e.RawName);
        const uint32_t hash = NameHash(name);
        auto lo = std::lower_bound(t.Exports.begin(), t.Exports.end(), hash,
                                   [](const PartExport& X, uint32_t H) { return X.NameHash < H; });
        uint32_t byName = kNoEntry, byHash = kNoEntry;
        for (auto it = lo; it != t.Exports.end() && it->NameHash == hash; ++it) {
          if (!SameText(t.ExportName(*it), name)) continue;
          if (byName == kNoEntry) byName = it->Decl;
          if (byHash == kNoEntry && e.Hash != 0 && it->Hash == e.Hash) byHash = it->Decl;
        }
        const uint32_t found = byHash != kNoEntry ? byHash : byName;
        if (found != kNoEntry) {
          ext[k] = firstDecl[target] + found;
          continue;
        }
      }
      missingOf[u].push_back(Missing{static_cast<uint32_t>(u), static_cast<uint32_t>(k)});
    }
  };
  InParallel(unitCount, Threads, resolve);
  std::vector<Missing> missing;
  for (std::vector<Missing>& m : missingOf) missing.insert(missing.end(), m.begin(), m.end());
  missingOf.clear();
  size_t missingBytes = 0;
  for (const Missing& m : missing) {
    const UnitPart& p = Parts[m.Unit];
    const PartExternal& e = p.Externals[m.External];
    missingBytes +=
        4 + p.Links.Get(e.Name).size() + (e.Entry() < p.Uses.size() ? p.Links.Get(p.Uses[e.Entry()].Name).size() : 1);
  }

  // The declarations and texts of the units.
  D.Names.Reserve(nameBytes + missingBytes);
  D.Decls.reserve(declCount + missing.size());
  D.Codes.reserve(codeCount);
  D.Units.reserve(unitCount);
  for (size_t u = 0; u < unitCount; ++u) {
    const UnitPart& p = Parts[u];
    D.Names.Append(p.Names);
    RefUnit unit;
    unit.Name = p.Name;
    unit.File = p.File;
    unit.Given = p.Given;
    unit.Version = p.Version;
    unit.FirstDecl = firstDecl[u];
    unit.DeclCount = static_cast<uint32_t>(p.Decls.size());
    for (size_t k = 0; k < p.Uses.size(); ++k)
      if (!p.Uses[k].Dll) unit.Uses.push_back(usedUnits[u][k]);
    for (PackedDecl d : p.Decls) {
      d.Name += nameBase[u];
      if (d.Parent != kNoEntry) d.Parent += firstDecl[u];
      D.Decls.push_back(d);
    }
    for (const auto& [decl, slot] : p.Codes) D.Codes.emplace_back(firstDecl[u] + decl, slot);
    D.Units.push_back(std::move(unit));
  }

  // The names that could not be followed, one declaration per unit and name.
  D.FirstMissing = static_cast<uint32_t>(D.Decls.size());
  std::unordered_map<std::string, uint32_t> byKey;  // lower-case unit name, and '\0' and name for a name
  for (const Missing& m : missing) {
    const UnitPart& p = Parts[m.Unit];
    const PartExternal& e = p.Externals[m.External];
    const std::string_view unitName = e.Entry() < p.Uses.size() ? p.Links.Get(p.Uses[e.Entry()].Name) : "?";
    const std::string_view name = p.Links.Get(e.Name);
    std::string key = Lowered(unitName);
    if (!e.IsUnit()) {
      key += '\0';
      key += Lowered(name);
    }
    auto [it, fresh] = byKey.try_emplace(std::move(key), static_cast<uint32_t>(D.Decls.size()));
    if (fresh) {
      PackedDecl d;
      d.Name = D.Names.Add(e.IsUnit() ? unitName : name);
      d.SetKind(e.IsUnit() ? DeclKind::Unit : DeclKind::Imported);
      d.SetFlag(PackedDecl::kInterface, true);
      D.Decls.push_back(d);
      D.MissingUnitName.push_back(e.IsUnit() ? d.Name : D.Names.Add(unitName));
    }
    externalOf[m.Unit][m.External] = it->second;
  }
  for (size_t u = 0; u < unitCount; ++u) {
    const UnitPart& p = Parts[u];
    std::vector<UsesRef>& refs = usesRefs[u];
    for (size_t k = 0; k < p.Externals.size(); ++k) {
      const PartExternal& e = p.Externals[k];
      if (e.IsUnit() || e.Imported())
        refs.push_back(UsesRef{externalOf[u][k], e.Entry(), e.IsUnit() ? RefKind::Uses : RefKind::Import});
    }
    auto key = [](const UsesRef& R) { return std::make_tuple(R.To, R.Kind, R.Entry); };
    std::sort(refs.begin(), refs.end(), [&](const UsesRef& A, const UsesRef& B) { return key(A) < key(B); });
    refs.erase(std::unique(refs.begin(), refs.end(),
                           [](const UsesRef& A, const UsesRef& B) { return A.To == B.To && A.Kind == B.Kind; }),
               refs.end());
    // In the order of the entries, each one's unit first.
    std::sort(refs.begin(), refs.end(), [](const UsesRef& A, const UsesRef& B) {
      return std::make_tuple(A.Entry, A.Kind != RefKind::Uses, A.To) < std::make_tuple(B.Entry, B.Kind != RefKind::Uses, B.To);
    });
  }

  // The declarations by the hash of their names and the routines by the
  // lines of their code, on a thread of their own while the references are
  // put in order.
  std::thread lookups([&D, unitCount] {
    D.ByName.resize(D.Decls.size());
    {
      std::vector<uint64_t> keyed(D.Decls.size());
      for (uint32_t k = 0; k < D.Decls.size(); ++k) keyed[k] = static_cast<uint64_t>(D.HashOf(k)) << 32 | k;
      std::sort(keyed.begin(), keyed.end());
      for (size_t k = 0; k < keyed.size(); ++k) D.ByName[k] = static_cast<uint32_t>(keyed[k]);
    }
    size_t bodies = 0;
    for (uint32_t k = 0; k < D.FirstMissing; ++k) bodies += D.Decls[k].Body() && IsRoutineKind(D.Decls[k].Kind());
    D.ByBody.reserve(bodies);
    for (uint32_t k = 0; k < D.FirstMissing; ++k)
      if (D.Decls[k].Body() && IsRoutineKind(D.Decls[k].Kind())) D.ByBody.push_back(k);
    // By unit (declaration numbers go unit by unit), then by code line.
    for (size_t u = 0; u < unitCount; ++u) {
      const uint32_t lo = D.Units[u].FirstDecl, hi = lo + D.Units[u].DeclCount;
      auto a = std::lower_bound(D.ByBody.begin(), D.ByBody.end(), lo);
      auto b = std::lower_bound(a, D.ByBody.end(), hi);
      std::sort(a, b, [&](uint32_t A, uint32_t B) { return D.Decls[A].Body() < D.Decls[B].Body(); });
    }
  });

  // The references, unit by unit: those of the uses entries (made here
  // from the externals), then each declaration's in the order of their
  // places, so that a stable distribution by target sorts them by target,
  // unit, declaration and place.
  auto forEachRef = [&](size_t U, auto&& Fn) {
    const UnitPart& p = Parts[U];
    const uint32_t first = firstDecl[U];
    for (const UsesRef& r : usesRefs[U]) {
      const uint32_t line = r.Entry < p.Uses.size() ? p.Uses[r.Entry].Line : 0;
      Fn(first, r.To, r.Entry, LineAndKind(line, r.Kind));
    }
    for (size_t d = 0; d + 1 < p.RefFirst.size(); ++d)
      for (uint32_t k = p.RefFirst[d]; k < p.RefFirst[d + 1]; ++k) {
        const PartRef& r = p.Refs[k];
        const uint32_t to = (r.Target & kExternal) ? externalOf[U][r.Target & ~kExternal] : first + r.Target;
        const uint32_t detail = r.Kind() == RefKind::Param ? nameBase[U] + r.Detail : r.Detail;
        Fn(first + static_cast<uint32_t>(d), to, detail, r.LineAndKind);
      }
  };
  D.RefStart.assign(D.Decls.size() + 1, 0);
  size_t total = 0;
  for (size_t u = 0; u < unitCount; ++u)
    forEachRef(u, [&](uint32_t, uint32_t To, uint32_t, uint32_t) {
      ++D.RefStart[To + 1];
      ++total;
    });
  for (size_t k = 1; k < D.RefStart.size(); ++k) D.RefStart[k] += D.RefStart[k - 1];
  D.Refs.resize(total);
  {
    std::vector<uint32_t> next(D.RefStart.begin(), D.RefStart.end() - 1);
    for (size_t u = 0; u < unitCount; ++u) {
      forEachRef(u, [&](uint32_t From, uint32_t To, uint32_t Detail, uint32_t LineKind) {
        D.Refs[next[To]++] = RefEntry{From, Detail, LineKind};
      });
      Parts[u].Refs = {};
      Parts[u].RefFirst = {};
    }
  }
  lookups.join();
}

// The unit files of the PATHs, largest first; PATHs that are neither a file
// nor a folder give errors.
std::vector<QueuedUnit> UnitsOf(const ReferenceIndexOptions& O, BuildState& S) {
  std::vector<std::pair<uint64_t, QueuedUnit>> found;
  auto add = [&](const fs::path& P) {
    std::string file = P.string();
    std::string canon = CanonicalPath(file);
    if (!S.Seen.insert(canon).second) return;
    std::error_code ec;
    const uintmax_t size = fs::file_size(P, ec);
    found.emplace_back(ec ? 0 : static_cast<uint64_t>(size), QueuedUnit{std::move(file), std::move(canon), true});
  };
  for (const std::string& path : O.Paths) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      std::vector<fs::path> files;
      auto take = [&](const fs::directory_entry& E) {
        std::error_code fec;
        if (E.is_regular_file(fec) && IsUnitFileName(E.path())) files.push_back(E.path());
      };
      if (O.Recursive) {
        for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec))
          take(*it);
      } else {
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) take(*it);
      }
      std::sort(files.begin(), files.end());
      for (const fs::path& f : files) add(f);
    } else if (fs::exists(path, ec)) {
      add(path);
    } else {
      S.Errors.emplace(CanonicalPath(path), ReferenceIndexError{path, "no such file or folder"});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
  std::vector<QueuedUnit> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

}  // namespace

ReferenceIndex BuildReferenceIndex(const ReferenceIndexOptions& Options) {
  BuildState s;
  s.Options = &Options;
  s.Listing = Options.Listing;
  // A build that is stopped does not wait for a pipe either.
  if (!s.Listing.Wait.Stop.stop_possible()) s.Listing.Wait.Stop = Options.Stop;
  s.Listing.Text = true;
  s.Listing.Declarations = false;
  s.Listing.WithDiffFacts = false;
  s.Listing.ResolveUses = false;
  s.Listing.RawBytes = true;  // the text is not kept; the names are converted as they are read
  for (QueuedUnit& q : UnitsOf(Options, s)) s.Queue.push_back(std::move(q));
  s.Progress.UnitsKnown = s.Seen.size();

  unsigned jobs = Options.Jobs ? Options.Jobs : CoresAvailable();
  jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(std::max<size_t>(s.Queue.size(), 1))));
  s.Workers.resize(jobs);
  if (jobs == 1) {
    Work(s, 0);  // on the caller's thread: its listing state is put back as after any listing
  } else {
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    for (unsigned k = 0; k < jobs; ++k) threads.emplace_back(Work, std::ref(s), k);
    for (std::thread& t : threads) t.join();
  }

  ReferenceIndex index;
  ReferenceIndex::Data& d = *index.d_;
  d.Options = Options.Listing;
  d.Cancelled = s.Stopped || Options.Stop.stop_requested();
  d.Workers = std::move(s.Workers);
  for (auto& [canon, e] : s.Errors) d.Errors.push_back(std::move(e));
  std::sort(d.Errors.begin(), d.Errors.end(),
            [](const ReferenceIndexError& A, const ReferenceIndexError& B) { return A.File < B.File; });
  Join(s.Parts, d, jobs);
  return index;
}

}  // namespace morvia
