#include "listing/pascal_form.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "loader/exception.h"
#include "loader/format_tags.h"
#include "loader/fixups.h"
#include "loader/format_traits.h"
#include "loader/listing_run.h"
#include "loader/unit.h"
#include "loader/unit_set.h"
#include "records/data_decls.h"
#include "records/proc_decls.h"
#include "types/array_types.h"
#include "types/simple_types.h"
#include "types/struct_types.h"
#include "types/value_display.h"

namespace morvia {

namespace {

// Why a declaration cannot be written as Pascal; it is then written as a
// comment that says so.
struct Unwritable {
  std::string Why;
};

[[noreturn]] void Refuse(std::string Why) { throw Unwritable{std::move(Why)}; }

// Names compare without regard to case as the compiler does: ASCII letters
// only (and without the C library's per-character call).
std::string Lower(std::string_view S) {
  std::string out(S);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string NameOf(PName N) { return std::string(NameView(N)); }

// A name a source can write: not empty, not one of the compiler's own
// (".", ".1", "@LStrAsg", "_Dv_").
bool Writable(std::string_view Name) {
  if (Name.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(Name[0]);
  return std::isalpha(c) || c == '_' || c >= 0x80;
}

// The names the listing makes for unnamed records: "_N" or "_D", a letter,
// "_" and a number.
bool Generated(std::string_view Name) {
  return Name.size() > 4 && Name[0] == '_' && (Name[1] == 'N' || Name[1] == 'D') && Name[3] == '_';
}

bool IsIdentifier(std::string_view Text) {
  if (!Writable(Text)) return false;
  for (char c : Text)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || static_cast<unsigned char>(c) >= 0x80))
      return false;
  return true;
}

// A name that a compiler reads as a word of its own: the reserved words
// (which only the System unit declares as names), and the visibility words
// that records may hold as sections in the other compiler's Delphi mode.
// Written with the escape "&".
std::string Escaped(const std::string& Name) {
  static const std::set<std::string> words = {
      "and", "array", "as", "asm", "begin", "case", "class", "const", "constructor", "destructor",
      "dispinterface", "div", "do", "downto", "else", "end", "except", "exports", "file", "finalization",
      "finally", "for", "function", "goto", "if", "implementation", "in", "inherited", "initialization",
      "inline", "interface", "is", "label", "library", "mod", "nil", "not", "object", "of", "or", "out",
      "packed", "procedure", "program", "property", "raise", "record", "repeat", "resourcestring", "set",
      "shl", "shr", "string", "then", "threadvar", "to", "try", "type", "unit", "until", "uses", "var",
      "while", "with", "xor", "private", "protected", "public", "published", "strict", "operator"};
  return words.count(Lower(Name)) ? "&" + Name : Name;
}

std::string Spaces(size_t N) { return std::string(N, ' '); }

// Text of several lines, each line after the first indented by N more.
std::string Indented(const std::string& Text, size_t N) {
  std::string out;
  for (char c : Text) {
    out.push_back(c);
    if (c == '\n') out += Spaces(N);
  }
  return out;
}

// A character of the code page that a literal may hold as it is: not a
// control, DEL or one of the five bytes the code page leaves undefined.
bool Printable(uint8_t B) {
  return B >= 32 && B != 127 && B != 0x81 && B != 0x8D && B != 0x8F && B != 0x90 && B != 0x9D;
}

// A character literal; one beyond ASCII by its number, since the source is
// written in another code page than the unit's.
std::string CharText(int64_t C) {
  if (C >= 0 && C < 128 && Printable(static_cast<uint8_t>(C)))
    return C == '\'' ? std::string("''''") : std::string{'\'', static_cast<char>(C), '\''};
  return "#" + std::to_string(C);
}

// A string literal: quoted runs with '' for a quote, #n for the rest; long
// texts as a sum of literals of at most 200 characters, one a line.
std::string StringText(const uint8_t* Data, size_t Length) {
  if (Length == 0) return "''";
  constexpr size_t kPiece = 200;
  std::string out;
  for (size_t start = 0; start < Length; start += kPiece) {
    if (start) out += " +\n";
    bool open = false;
    for (size_t k = start; k < std::min(Length, start + kPiece); ++k) {
      const uint8_t b = Data[k];
      if (Printable(b)) {
        if (!open) out.push_back('\'');
        open = true;
        out.push_back(static_cast<char>(b));
        if (b == '\'') out.push_back('\'');
      } else {
        if (open) out.push_back('\'');
        open = false;
        out.push_back('#');
        out += std::to_string(b);
      }
    }
    if (open) out.push_back('\'');
  }
  return out;
}

std::string StringText(const std::vector<uint8_t>& Bytes) { return StringText(Bytes.data(), Bytes.size()); }

// A number as Pascal writes it: decimal, or hexadecimal after "$".
bool PascalNumber(std::string_view T) {
  size_t k = !T.empty() && T[0] == '-' ? 1 : 0;
  const bool hex = k < T.size() && T[k] == '$';
  k += hex;
  if (k >= T.size()) return false;
  for (; k < T.size(); ++k)
    if (!(std::isdigit(static_cast<unsigned char>(T[k])) || (hex && T[k] >= 'A' && T[k] <= 'F'))) return false;
  return true;
}

std::string IntText(int64_t V) {
  // The most negative number has no literal of its own.
  if (V == INT64_MIN) return "-9223372036854775807 - 1";
  return std::to_string(V);
}

std::string FloatText(long double V) {
  if (!std::isfinite(V)) Refuse("a real number that is not finite");
  char buf[64];
  for (int digits = 15; digits <= 21; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*Lg", digits, V);
    if (std::strtold(buf, nullptr) == V) break;
  }
  std::string s = buf;
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// The uses entries of a part, as a source names them: not System and SysInit,
// which every unit uses, nor units the source names in no uses clause.
bool ImplicitUnit(std::string_view Name) { return SameText(Name, "System") || SameText(Name, "SysInit"); }

enum TTypeContext {
  tcAny,    // a type written out is fine: fields, variables, type declarations
  tcIdent,  // a type name is needed: parameters, results, properties
};

class PascalWriter {
 public:
  PascalWriter(TUnit* U, const std::vector<DeclInfo>& Decls) : u_(U), decls_(Decls) {}

  std::vector<std::string> Write(const std::string& Error);

 private:
  TUnit* u_;
  const std::vector<DeclInfo>& decls_;
  std::vector<std::string> lines_;
  std::map<std::string, TUnit*> units_;  // by lower-case name, in this resolution
  // The units in scope that define each name (lower case), and the unit's own names.
  // The names this unit imports from each unit in scope (lower case), the
  // units in scope that are read, and the names as written, by unit and
  // name.
  std::unordered_map<std::string, std::set<std::string>> importers_;
  std::vector<std::pair<std::string, TUnit*>> scopeUnits_;
  std::unordered_map<std::string, std::string> qualified_;
  std::unordered_set<std::string> ownNames_;
  // The used units in scope, lower case, with their names as written.
  std::set<std::string> scope_;
  std::map<std::string, std::string> scopeNames_;
  // Own type names used in the type block being written, lower case.
  std::set<std::string> referenced_;
  std::set<const TTypeDef*> writing_;
  static constexpr size_t kMaxWrittenDepth = 64;
  // Type definitions left to write out: as the listing's type steps, a few
  // thousand plus one a byte of the unit.
  uint64_t steps_ = 0;
  std::set<const TEnumDef*> enumsWritten_;
  // The routine implementing each method, by its address slot.
  std::map<int32_t, const DeclInfo*> methodOf_;
  std::map<int32_t, const DeclInfo*> classOf_;
  // Classes and interfaces declared under another name than their slot's.
  std::map<const TBaseDef*, std::string> ownName_;
  // The unit's own type declarations that name a type of another unit.
  std::map<std::string, const TTypeDef*> ownAlias_;
  std::string declaring_;  // the type declaration being written, lower case
  // Members are written for a dispinterface.
  bool dispinterface_ = false;

  void Line(const std::string& Text, size_t Indent = 0) {
    std::string line = Spaces(Indent);
    for (char c : Text) {
      if (c == '\n') {
        lines_.push_back(std::move(line));
        line = Spaces(Indent);
        continue;
      }
      line.push_back(c);
    }
    lines_.push_back(std::move(line));
  }
  void Blank() {
    if (!lines_.empty() && !lines_.back().empty()) lines_.emplace_back();
  }
  // A declaration that cannot be written: its name and why, as comment lines.
  void Comment(const std::string& What, const std::string& Why, size_t Indent) {
    std::string text = What + ": not written: " + Why;
    for (char& c : text)
      if (c == '\n') c = ' ';
    Line("// " + text, Indent);
  }

  // Scope.
  void FindUnits();
  void EnterScope(bool Implementation);
  std::string Qualified(const std::string& Unit, const std::string& Name);
  std::set<std::string> Definers(const std::string& Name, const std::string& Lowered) const;
  TUnit* UnitNamed(const std::string& Name) const;
  std::string UsedUnitName(const TUnit* X, int32_t Index) const;

  // Types.
  std::string TypeOf(const TypeRefInfo& R, TTypeContext C);
  std::string TypeOf(TUnit* X, int32_t Index, TTypeContext C);
  std::string Named(TUnit* X, TBaseDef* E, TTypeContext C);
  std::string Written(TUnit* X, TTypeDef* T, TTypeContext C);
  std::string Checked(std::string Text, TTypeContext C);
  std::string RangeText(TUnit* X, TRangeBaseDef* R);
  TTypeDef* EnumOfRtti(TUnit*& X, TRangeBaseDef* R);
  std::string BoundText(TUnit* X, TRangeBaseDef* R, const TInt64Pair& V);
  std::string ProcTypeText(TUnit* X, TProcTypeDef* P);
  struct RecordField {
    std::string Name, Type;
    int64_t Ofs = 0, Size = 0;
  };
  std::string FieldListText(const std::vector<RecordField>& F, size_t Begin, size_t End, int Depth);
  std::string RecordText(TUnit* X, TRecDef* R);
  std::string ClassText(const DeclInfo& D, TUnit* X, TTypeDef* T);
  std::vector<std::string> ResolutionClauses(const DeclInfo& D, TClassDef* C);
  // The interfaces that each property of the class being written implements.
  std::map<const DeclInfo*, std::vector<std::string>> implements_;
  // Interfaces that the other compiler cannot take as they are delegated.
  std::set<std::string> notForFpc_;
  std::string MemberText(const DeclInfo& M, const DeclInfo& Owner, bool InClass);
  std::string PropertyText(const DeclInfo& M, const DeclInfo& Owner);
  TTypeDef* InheritedPropertyType(const DeclInfo& Owner, const std::string& Name, TUnit*& Unit);
  std::string AccessorText(const std::string& Accessor, const DeclInfo& Owner);

  // Routines.
  std::string ParamsText(const std::vector<ParamInfo>& Params, bool WithDefaults);
  std::string ParamText(const ParamInfo& P, bool WithDefault);
  std::string HeadingText(const DeclInfo& R, const std::string& Keyword, const std::string& Name, bool InClass,
                          bool WithDefaults);
  std::string DirectivesText(const DeclInfo& R, bool InClass);
  static std::string RoutineKeyword(const DeclInfo& R);
  // The three methods of the base interface, which the runtime of another
  // compiler declares with cdecl and constref away from Windows: written so
  // that they match it there and read as stdcall elsewhere.
  static bool InterfaceBase(const DeclInfo& R);
  static constexpr const char* kUnknownConvention = "{$IFDEF FPC}{$IFDEF WINDOWS}stdcall{$ELSE}cdecl{$ENDIF}{$ELSE}stdcall{$ENDIF}";
  bool baseMethod_ = false;
  std::string functionName_;  // lower case, while a function's heading is written
  int valueDepth_ = 0;

  // Values.
  std::string ValueText(const TValue& V, TUnit* X, TTypeDef* T);
  TTypeDef* Resolved(TUnit*& X, int32_t Index);

  // Parts.
  void Uses(uint8_t Section);
  void Declarations(const std::string& Section);
  void TypeBlock(const std::vector<const DeclInfo*>& Block);
  std::string DeclText(const DeclInfo& D);
  void Bodies();
  std::vector<std::string> ForwardLines(const DeclInfo& Const);
  std::set<const DeclInfo*> forwarded_;
  // Names written so far, lower case; the unit's own names that the
  // declaration being written uses; the names the unit declares.
  std::set<std::string> declared_;
  std::set<std::string> usedOwn_;
  std::set<std::string> ownDeclNames_;
  bool IsInitRoutine(const DeclInfo& D) const;
  bool ObjectTyped(const DeclInfo& D);
  bool IsFinalRoutine(const DeclInfo& D) const;
  bool IsMethodRoutine(const DeclInfo& D) const;
};

// ---- Scope ----

void PascalWriter::FindUnits() {
  std::vector<TUnit*> todo = {u_};
  units_[Lower(u_->UnitName)] = u_;
  // Every unit the listing has reached, for the anonymous types written out
  // from the units that define them (the model's references found those;
  // no other is read for it).
  for (size_t k = 0; k < todo.size() && k < 4096 && u_->Set; ++k) {
    TUnit* x = todo[k];
    for (size_t i = 0; i < x->UsedUnits.size(); ++i) {
      TUnit* used = u_->Set->Linked(*x, static_cast<int32_t>(i));
      if (used && units_.emplace(Lower(used->UnitName), used).second) todo.push_back(used);
    }
  }
}

TUnit* PascalWriter::UnitNamed(const std::string& Name) const {
  auto it = units_.find(Lower(Name));
  return it == units_.end() ? nullptr : it->second;
}

std::string PascalWriter::UsedUnitName(const TUnit* X, int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= X->UsedUnits.size()) return "?";
  return NameOf(X->UsedUnits[static_cast<size_t>(Index)]->Name);
}

void PascalWriter::EnterScope(bool Implementation) {
  importers_.clear();
  ownNames_.clear();
  qualified_.clear();
  scope_ = {"system"};
  scopeNames_ = {{"system", "System"}};
  scopeUnits_.clear();
  for (const DeclInfo& d : decls_) {
    ownNames_.insert(Lower(d.Name));
    for (const EnumValueInfo& e : d.EnumValues) ownNames_.insert(Lower(e.Name));
  }
  for (size_t k = 0; k < u_->UsedUnits.size(); ++k) {
    const UsedUnitRec& used = *u_->UsedUnits[k];
    if (used.Section == 2 || (used.Section == 1 && !Implementation)) continue;
    const std::string unit = Lower(NameOf(used.Name));
    scope_.insert(unit);
    scopeNames_[unit] = NameOf(used.Name);
    for (TDCURec* r = used.Imports; r; r = r->Next)
      if (auto* imp = r->AsImpDef()) importers_[Lower(NameView(imp->NameOf()))].insert(unit);
    TUnit* x = nullptr;
    try {
      x = u_->UsedUnitObject(static_cast<int32_t>(k));
    } catch (const std::exception&) {
      x = nullptr;
    }
    if (x) scopeUnits_.emplace_back(unit, x);
  }
}

// The units in scope (lower case) that declare Name: by the names this unit
// imports from them, and by the interfaces of those that are read.
std::set<std::string> PascalWriter::Definers(const std::string& Name, const std::string& Lowered) const {
  std::set<std::string> out;
  if (auto it = importers_.find(Lowered); it != importers_.end()) out = it->second;
  for (const auto& [unit, x] : scopeUnits_)
    if (!out.count(unit) && x->FindDeclByName(Name, 0)) out.insert(unit);
  return out;
}

// Name as a source in this unit writes it: with its unit where another unit
// in scope, or the unit itself, defines it too.
std::string PascalWriter::Qualified(const std::string& Unit, const std::string& Name) {
  if (SameText(Unit, u_->UnitName)) return Name;
  if (SameText(Name, "String") && SameText(Unit, "System")) return "string";
  // The records of files, which the other compiler's System names without
  // their T.
  if (SameText(Unit, "System") && (SameText(Name, "TTextRec") || SameText(Name, "TFileRec")))
    return "{$IFDEF FPC}" + Name.substr(1) + "{$ELSE}" + Name + "{$ENDIF}";
  std::string key = Unit + '\n' + Name;
  if (auto it = qualified_.find(key); it != qualified_.end()) return it->second;
  const std::string n = Lower(Name);
  std::string unit = Lower(Unit), written = Unit;
  const std::set<std::string> definers = Definers(Name, n);
  // A unit out of scope (the name reaches this unit through another that
  // declares it again): the unit in scope that has it stands for it.
  if (!scope_.count(unit) && !definers.empty()) {
    unit = *definers.begin();
    written = scopeNames_[unit];
  }
  bool clash = ownNames_.count(n) > 0;
  for (const std::string& other : definers)
    if (other != unit) clash = true;
  std::string result = !scope_.count(unit) || !clash ? Name : written + "." + Name;
  qualified_.emplace(std::move(key), result);
  return result;
}

// ---- Types ----

std::string PascalWriter::Checked(std::string Text, TTypeContext C) {
  if (C == tcIdent && !IsIdentifier(Text) && Text.rfind("array of ", 0) != 0)
    Refuse("the type " + Text + " where Pascal wants the name of a type");
  return Text;
}

std::string PascalWriter::TypeOf(const TypeRefInfo& R, TTypeContext C) {
  if (R.Index == 0) {
    if (R.Name.empty()) Refuse("a type the unit does not define");
    if (!Writable(R.Name)) Refuse("the compiler's type " + R.Name + " of the unit " + R.Unit + ", which is not found");
    return Qualified(R.Unit, R.Name);
  }
  TUnit* x = UnitNamed(R.Unit);
  if (!x) {
    if (!Writable(R.Name)) Refuse("an anonymous type of the unit " + R.Unit + ", which is not found");
    return Qualified(R.Unit, R.Name);
  }
  TBaseDef* e = x->TypeDefAt(R.Index);
  if (!e) Refuse("a type the unit " + R.Unit + " does not define");
  // A type of another unit by the name this unit imports it under (which
  // may be another unit's new name for it, as Windows' TSize for Types'
  // tagSIZE).
  // (A declaration of the same name, which gives another unit's type again,
  // names the type as its own unit does.)
  if (x != u_ && Writable(R.Name) && e->AsTypeDef() && Lower(R.Name) != declaring_) {
    if (auto own = ownAlias_.find(Lower(R.Name));
        own != ownAlias_.end() && own->first != declaring_ && own->second == e->AsTypeDef())
      return R.Name;
    return Qualified(R.Via.empty() ? R.Unit : R.Via, R.Name);
  }
  return Named(x, e, C);
}

std::string PascalWriter::TypeOf(TUnit* X, int32_t Index, TTypeContext C) {
  TBaseDef* e = X->TypeDefAt(Index);
  if (!e) Refuse("a type the unit " + X->UnitName + " does not define");
  if (TImpDef* imp = e->AsImpDef()) {
    const std::string unit = UsedUnitName(X, imp->UnitIndex);
    const std::string name = NameOf(imp->NameOf());
    if (Writable(name)) {
      if (auto own = ownAlias_.find(Lower(name)); own != ownAlias_.end() && own->first != declaring_) {
        TUnit* x = X;
        if (Resolved(x, Index) == own->second) return name;
      }
      return Qualified(unit, name);
    }
    TResolved<TTypeDef> r;
    try {
      r = X->ResolveTypeDef(Index);
    } catch (const std::exception&) {
      r = {};
    }
    if (!r.Entry || !r.Unit) Refuse("the compiler's type " + name + " of the unit " + unit + ", which is not found");
    return Written(r.Unit, r.Entry, C);
  }
  return Named(X, e, C);
}

std::string PascalWriter::Named(TUnit* X, TBaseDef* E, TTypeContext C) {
  std::string name = NameOf(E->NameOf());
  if (auto it = ownName_.find(E); X == u_ && it != ownName_.end()) name = it->second;
  if (Writable(name)) {
    if (X == u_) {
      referenced_.insert(Lower(name));
      usedOwn_.insert(Lower(name));
      return name;
    }
    // The unit's own declaration of the name for the same type (as Windows
    // declares System's HINST again): the name needs no unit.
    if (auto own = ownAlias_.find(Lower(name));
        own != ownAlias_.end() && own->first != declaring_ && own->second == E->AsTypeDef())
      return name;
    return Qualified(X->UnitName, name);
  }
  TTypeDef* t = E->AsTypeDef();
  if (!t) Refuse("a type of the unit " + X->UnitName + " without a definition");
  return Written(X, t, C);
}

TTypeDef* PascalWriter::Resolved(TUnit*& X, int32_t Index) {
  try {
    TResolved<TTypeDef> r = X->ResolveTypeDef(Index);
    if (r.Entry && r.Unit) {
      X = r.Unit;
      return r.Entry;
    }
  } catch (const std::exception&) {
  }
  return nullptr;
}

// The enumeration a subrange of one takes its names from: its type record
// leaves the base type out, its type information points to the
// enumeration's (an address fixup on the declaration of that type).
TTypeDef* PascalWriter::EnumOfRtti(TUnit*& X, TRangeBaseDef* R) {
  if (R->RTTIOfs < 0 || R->RTTISz == 0 || !X->HasFixupTable) return nullptr;
  const uint64_t end = static_cast<uint64_t>(R->RTTIOfs) + R->RTTISz;
  for (size_t k = static_cast<size_t>(std::max(0, FirstFixupAtOrAfter(X, static_cast<uint32_t>(R->RTTIOfs))));
       k < X->Fixups.size() && X->Fixups[k].Offset() < end; ++k) {
    const TFixupEntry& f = X->Fixups[k];
    if (!X->Traits->IsAddressFixupKind(f.Kind())) continue;
    TUnit* tu = X;
    TDCURec* d = X->AddrDeclAt(f.Target);
    if (TImpDef* imp = d ? d->AsImpDef() : nullptr) {
      (void)imp;
      TResolved<TDCURec> r{};
      try {
        r = X->ResolveAddrDecl(f.Target);
      } catch (const std::exception&) {
      }
      d = r.Entry;
      tu = r.Unit;
    }
    auto* n = d ? d->AsNameDecl() : nullptr;
    TTypeDecl* decl = n ? n->AsTypeDecl() : nullptr;
    if (!decl || !tu) continue;
    TUnit* eu = tu;
    auto* e = RecordCast<TEnumDef>(Resolved(eu, decl->TypeIndex));
    if (e && e != R && !e->NameList.empty()) {
      X = eu;
      return e;
    }
  }
  return nullptr;
}

std::string PascalWriter::BoundText(TUnit* X, TRangeBaseDef* R, const TInt64Pair& V) {
  const int64_t v = V.Value();
  const uint8_t tag = R->DefPos ? *R->DefPos : tag::IntRange;
  TUnit* bu = X;
  TTypeDef* base = R->BaseType ? Resolved(bu, R->BaseType) : nullptr;
  if (!base && tag == tag::Enum) base = EnumOfRtti(bu, R);
  if (auto* e = RecordCast<TEnumDef>(base); e && !e->NameList.empty()) {
    if (v < 0 || static_cast<uint64_t>(v) >= e->NameList.size()) Refuse("a bound outside its enumeration");
    const std::string name = NameOf(e->NameList[static_cast<size_t>(v)]->NameOf());
    return bu == u_ ? name : Qualified(bu->UnitName, name);
  }
  if (tag == tag::BoolRange && (v == 0 || v == 1)) return v ? "True" : "False";
  if (tag == tag::CharRange) return CharText(v);
  if (tag == tag::WideCharRange) return "#" + std::to_string(v);
  return IntText(v);
}

std::string PascalWriter::RangeText(TUnit* X, TRangeBaseDef* R) {
  return BoundText(X, R, R->Lo) + ".." + BoundText(X, R, R->Hi);
}

std::string PascalWriter::ProcTypeText(TUnit* X, TProcTypeDef* P) {
  const bool ofObject = (P->NDX0 & 0x10) != 0;
  std::vector<ParamInfo> params = ParamInfos(X, P->Fields, ofObject, false);
  std::string s = P->IsProc() ? "procedure" : "function";
  s += ParamsText(params, false);
  if (!P->IsProc()) s += ": " + TypeOf(X, P->ResultType, tcIdent);
  if (ofObject) s += " of object";
  if (P->CallConv > 0 && P->CallConv < 5) s += "; " + std::string(CallConvNames[P->CallConv]);
  return s;
}

// The fields of a record from Begin to End: those before the variant part,
// then the variant part, which starts at the smallest offset of a field that
// overlaps one before it; each field at that offset starts a variant, whose
// fields are laid out the same way (nested variant parts).
std::string PascalWriter::FieldListText(const std::vector<RecordField>& F, size_t Begin, size_t End, int Depth) {
  if (Depth > 16) Refuse("variant parts nested too deep");
  int64_t start = INT64_MAX, end = 0;
  for (size_t k = Begin; k < End; ++k) {
    if (F[k].Ofs < end) start = std::min(start, F[k].Ofs);
    end = std::max(end, F[k].Ofs + F[k].Size);
  }
  std::vector<std::string> parts;
  size_t k = Begin;
  for (; k < End && (start == INT64_MAX || F[k].Ofs < start); ++k)
    parts.push_back(F[k].Name + ": " + F[k].Type);
  if (k < End) {
    std::string variants = "case Integer of";
    int number = 0;
    while (k < End) {
      size_t j = k + 1;
      while (j < End && F[j].Ofs > start) ++j;
      if (F[k].Ofs < start) Refuse("a variant part that its fields do not show");
      if (number) variants += ";";
      variants += "\n  " + std::to_string(number++) + ": (" + Indented(FieldListText(F, k, j, Depth + 1), 4) + ")";
      k = j;
    }
    parts.push_back(std::move(variants));
  }
  std::string s;
  for (size_t p = 0; p < parts.size(); ++p) s += (p ? ";\n" : "") + parts[p];
  return s;
}

std::string PascalWriter::RecordText(TUnit* X, TRecDef* R) {
  std::vector<RecordField> fields;
  for (TDCURec* r = R->Fields; r; r = r->Next) {
    auto* f = RecordCast<TLocalDecl>(r);
    if (!f) continue;
    RecordField field;
    field.Name = NameOf(f->NameOf());
    if (!Writable(field.Name)) Refuse("a field without a name");
    field.Name = Escaped(field.Name);
    field.Type = TypeOf(X, f->TypeIndex, tcAny);
    TUnit* fu = X;
    TTypeDef* t = Resolved(fu, f->TypeIndex);
    field.Ofs = f->Ofs;
    field.Size = t ? std::max<int64_t>(t->Sz, 1) : 1;
    fields.push_back(std::move(field));
  }
  if (fields.empty()) return "record\nend";
  return "record\n  " + Indented(FieldListText(fields, 0, fields.size(), 0), 2) + ";\nend";
}

std::string PascalWriter::Written(TUnit* X, TTypeDef* T, TTypeContext C) {
  if (writing_.count(T)) Refuse("a type that contains itself");
  // Anonymous types written out inside each other: a damaged unit can make
  // them a deep chain, or a web that grows the text without bound.
  if (writing_.size() >= kMaxWrittenDepth) Refuse("types written out inside each other too deeply");
  if (steps_ == 0) Refuse("more types written out than the unit can hold");
  --steps_;
  writing_.insert(T);
  struct Leave {
    std::set<const TTypeDef*>& Set;
    const TTypeDef* T;
    ~Leave() { Set.erase(T); }
  } leave{writing_, T};

  if (auto* e = RecordCast<TEnumDef>(T); e && !e->NameList.empty()) {
    if (!enumsWritten_.insert(e).second) Refuse("an anonymous enumeration written out before");
    std::string s = "(";
    for (size_t k = 0; k < e->NameList.size(); ++k) {
      if (k) s += ", ";
      s += NameOf(e->NameList[k]->NameOf());
    }
    return Checked(s + ")", C);
  }
  if (auto* r = RecordCast<TRangeBaseDef>(T)) return Checked(RangeText(X, r), C);
  if (auto* f = RecordCast<TFloatDef>(T)) {
    // The kind the type carries, where its size agrees; else by its size.
    static const char* const kinds[] = {"Real48", "Single", "Double", "Extended", "Comp", "Currency"};
    static const int32_t sizes[] = {6, 4, 8, 10, 8, 8};
    if (f->B < 6 && sizes[f->B] == f->Sz) return kinds[f->B];
    switch (f->Sz) {
      case 4: return "Single";
      case 6: return "Real48";
      case 8: return "Double";
      case 10: return "Extended";
      default: Refuse("a real type of an unknown kind");
    }
  }
  if (auto* p = RecordCast<TPtrDef>(T)) {
    TUnit* tu = X;
    TTypeDef* target = Resolved(tu, p->TargetType);
    if (auto* a = RecordCast<TArrayDef>(target); a && a->IsOpen() && !RecordCast<TStringDef>(a))
      return Checked("array of " + TypeOf(tu, a->ElemType, tcAny), C);
    if (target && target->IsVoid()) return "Pointer";
    TBaseDef* e = X->TypeDefAt(p->TargetType);
    if (!e) Refuse("a pointer to a type the unit does not define");
    std::string to = TypeOf(X, p->TargetType, tcAny);
    if (!IsIdentifier(to)) Refuse("a pointer to an anonymous type");
    return Checked("^" + to, C);
  }
  if (RecordCast<TTextDef>(T)) return "Text";
  if (auto* f = RecordCast<TFileDef>(T)) {
    TUnit* eu = X;
    TTypeDef* elem = f->ElemType ? Resolved(eu, f->ElemType) : nullptr;
    if (!elem || elem->IsVoid()) return "file";
    return Checked("file of " + TypeOf(X, f->ElemType, tcIdent), C);
  }
  if (auto* s = RecordCast<TSetDef>(T)) return Checked("set of " + TypeOf(X, s->ElemType, tcAny), C);
  if (RecordCast<TVariantDef>(T)) return "Variant";
  if (T->IsVoid()) Refuse("an untyped value");
  if (auto* s = RecordCast<TShortStrDef>(T)) {
    if (s->IsOpen()) return "ShortString";
    if (s->Sz < 2 || s->Sz > 256) Refuse("a short string of " + std::to_string(s->Sz) + " bytes");
    return Checked("string[" + std::to_string(s->Sz - 1) + "]", C);
  }
  if (auto* s = RecordCast<TStringDef>(T)) return s->DefPos && *s->DefPos == tag::WideString ? "WideString" : "AnsiString";
  if (auto* a = RecordCast<TArrayDef>(T)) {
    if (a->IsOpen()) {
      std::string elem = TypeOf(X, a->ElemType, tcIdent);
      if (SameText(elem, "TVarRec") || SameText(elem, "System.TVarRec")) return "array of const";
      return "array of " + elem;
    }
    return Checked("array[" + TypeOf(X, a->IndexType, tcAny) + "] of " + TypeOf(X, a->ElemType, tcAny), C);
  }
  if (auto* v = RecordCast<TObjVMTDef>(T)) return Checked("class of " + TypeOf(X, v->RefType, tcIdent), C);
  if (auto* p = RecordCast<TProcTypeDef>(T)) return Checked(ProcTypeText(X, p), C);
  if (auto* r = RecordCast<TRecDef>(T)) return Checked(RecordText(X, r), C);
  Refuse("an anonymous class, object or interface");
}

// ---- Values ----

std::string PascalWriter::ValueText(const TValue& V, TUnit* X, TTypeDef* T) {
  if (!V.Tail.empty()) Refuse("bytes its type does not show");
  struct Depth {
    int& D;
    explicit Depth(int& AD) : D(AD) {
      if (D >= 256) Refuse("a value nested too deeply");
      ++D;
    }
    ~Depth() { --D; }
  } depth{valueDepth_};
  switch (V.Kind) {
    case TValue::vScalar:
      switch (V.Scalar) {
        case TValue::sInteger:
          // The listing's text where it is a Pascal number ($07FFFFFF).
          if (PascalNumber(V.Text) && V.Int != INT64_MIN) return V.Text;
          return IntText(V.Int);
        case TValue::sBoolean:
          if (V.Int == 0 || V.Int == 1) return V.Int ? "True" : "False";
          return "Boolean(" + IntText(V.Int) + ")";
        case TValue::sChar:
        case TValue::sWideChar:
          return CharText(V.Int);
        case TValue::sEnum:
          if (!Writable(V.Text)) Refuse("an enumeration value without a name");
          return V.Text;
        case TValue::sFloat:
          return FloatText(V.Float);
        case TValue::sNil:
          return V.Text == "''" ? "''" : "nil";
        case TValue::sAddress:
          // An address without a name: a typecast of its number to the
          // value's type where that is a pointer of its own kind.
          if (T && X && (RecordCast<TClassDef>(T) || RecordCast<TInterfaceDef>(T) || RecordCast<TObjVMTDef>(T)))
            return Named(X, T, tcIdent) + "(" + IntText(V.Int) + ")";
          return "Pointer(" + IntText(V.Int) + ")";
        default:
          Refuse("a value that cannot be read");
      }
    case TValue::vString:
      return StringText(V.Bytes);
    case TValue::vPointer: {
      if (V.HasLiteral) return StringText(V.Bytes);
      std::string name = V.TargetOwnName;
      const std::string unit = V.TargetUnit.empty() ? u_->UnitName : V.TargetUnit;
      // The address of a class's table (into it, where a class reference
      // points) is the class.
      if (V.Named && name.size() > 1 && name[0] == '.') return Qualified(unit, name.substr(1));
      if (!V.Named || V.Int != 0) Refuse("an address that no name stands for");
      if (!Writable(name) || Generated(name)) Refuse("the address of the compiler's own " + name);
      if (SameText(unit, u_->UnitName)) usedOwn_.insert(Lower(name));
      name = Qualified(unit, name);
      if (RecordCast<TProcTypeDef>(T)) return name;
      return "@" + name;
    }
    case TValue::vArray: {
      if (!V.Closed) Refuse("an array whose elements cannot all be read");
      TUnit* eu = X;
      auto* a = RecordCast<TArrayDef>(T);
      TTypeDef* elem = a && X ? Resolved(eu, a->ElemType) : nullptr;
      // A typed constant gives every element of its index range.
      TUnit* iu = X;
      if (auto* r = a && X ? RecordCast<TRangeBaseDef>(Resolved(iu, a->IndexType)) : nullptr)
        if (r->Hi.Value() - r->Lo.Value() + 1 != static_cast<int64_t>(V.Items.size()))
          Refuse("an array value of another length than its type's");
      std::string s = "(";
      for (size_t k = 0; k < V.Items.size(); ++k) {
        if (k) s += ", ";
        s += ValueText(V.Items[k], eu, elem);
      }
      return s + ")";
    }
    case TValue::vSet: {
      if (!V.Closed) Refuse("a set whose elements cannot all be read");
      std::string s = "[";
      for (size_t k = 0; k < V.Items.size(); ++k) {
        const TValue& run = V.Items[k];
        if (k) s += ", ";
        if (run.Kind != TValue::vRun || run.Items.empty()) Refuse("a set element that cannot be read");
        s += ValueText(run.Items[0], nullptr, nullptr);
        if (run.Items.size() > 1) s += ".." + ValueText(run.Items[1], nullptr, nullptr);
      }
      return s + "]";
    }
    case TValue::vRecord: {
      if (!V.Complete) Refuse("a record whose fields cannot all be read");
      auto* r = RecordCast<TRecDef>(T);
      std::string s = "(";
      for (size_t k = 0; k < V.Items.size() && k < V.Names.size(); ++k) {
        if (k) s += "; ";
        TUnit* fu = X;
        TTypeDef* field = nullptr;
        if (r && X)
          for (TDCURec* f = r->Fields; f; f = f->Next)
            if (auto* l = RecordCast<TLocalDecl>(f); l && NameView(l->NameOf()) == V.Names[k]) {
              field = Resolved(fu, l->TypeIndex);
              break;
            }
        s += V.Names[k] + ": " + ValueText(V.Items[k], fu, field);
      }
      return s + ")";
    }
    case TValue::vTypecast: {
      // A constant of an ordinal type only: no other type takes a number.
      TUnit* x = u_;
      if (!RecordCast<TRangeBaseDef>(Resolved(x, V.TypeIndex))) Refuse("a number of a type that is no ordinal");
      return TypeOf(u_, V.TypeIndex, tcIdent) + "(" + IntText(V.Int) + ")";
    }
    case TValue::vEnumCast:
      if (V.Items.empty()) Refuse("a value that cannot be read");
      if (V.Text.find('.') == std::string::npos) usedOwn_.insert(Lower(V.Text));
      return V.Text + "(" + ValueText(V.Items[0], nullptr, nullptr) + ")";
    case TValue::vDump:
    case TValue::vRawRange:
      // A method pointer (code and object) of zeros, which the value
      // display leaves raw: nil.
      if (auto* p = RecordCast<TProcTypeDef>(T); p && (p->NDX0 & 0x10) && !V.Bytes.empty() &&
          std::all_of(V.Bytes.begin(), V.Bytes.end(), [](uint8_t B) { return B == 0; }))
        return "nil";
      Refuse("bytes its type does not show");
    default:
      Refuse("no value");
  }
}

// ---- Routines ----

std::string PascalWriter::ParamText(const ParamInfo& P, bool WithDefault) {
  if (!Writable(P.Name)) Refuse("a parameter without a name");
  std::string s = P.Declared.empty() ? std::string() : P.Declared + " ";
  if (baseMethod_ && P.Declared == "const") s = "{$IFDEF FPC}constref{$ELSE}const{$ENDIF} ";
  s += Escaped(P.Name);
  if (!functionName_.empty() && Lower(P.Name) == functionName_) s += "_";
  // An untyped parameter: var, const or out without a type.
  bool untyped = false;
  if (P.TypeRef.Index != 0)
    if (TUnit* x = UnitNamed(P.TypeRef.Unit))
      if (TBaseDef* e = x->TypeDefAt(P.TypeRef.Index))
        if (TTypeDef* t = e->AsTypeDef()) untyped = t->IsVoid();
  if (untyped) {
    if (P.Declared.empty()) Refuse("an untyped value parameter");
    return s;
  }
  s += ": " + TypeOf(P.TypeRef, tcIdent);
  if (WithDefault && P.DefaultData) {
    try {
      TUnit* x = UnitNamed(P.TypeRef.Unit);
      TTypeDef* t = nullptr;
      if (x && P.TypeRef.Index)
        if (TBaseDef* e = x->TypeDefAt(P.TypeRef.Index)) t = e->AsTypeDef();
      s += " = " + ValueText(*P.DefaultData, x, t);
    } catch (const Unwritable&) {
      // A caller must then give the argument; the heading still compiles.
    }
  }
  return s;
}

std::string PascalWriter::ParamsText(const std::vector<ParamInfo>& Params, bool WithDefaults) {
  std::vector<std::string> plain, defaulted;
  for (const ParamInfo& p : Params) {
    if (p.Hidden) continue;
    plain.push_back(ParamText(p, false));
    defaulted.push_back(WithDefaults && p.DefaultData ? ParamText(p, true) : plain.back());
  }
  // Default values stand at the end of the list only: those before a
  // parameter that has none (or one that cannot be written) are left out.
  size_t first = plain.size();
  while (first > 0 && defaulted[first - 1] != plain[first - 1]) --first;
  std::string s;
  for (size_t k = 0; k < plain.size(); ++k) s += (k ? "; " : "") + (k >= first ? defaulted[k] : plain[k]);
  return s.empty() ? s : "(" + s + ")";
}

std::string PascalWriter::RoutineKeyword(const DeclInfo& R) {
  std::string k;
  if (std::find(R.Directives.begin(), R.Directives.end(), "class") != R.Directives.end()) k = "class ";
  if (R.Kind == "constructor" || R.Kind == "destructor") return k + R.Kind;
  return k + (R.Result ? "function" : "procedure");
}

bool PascalWriter::InterfaceBase(const DeclInfo& R) {
  const std::string name = Lower(R.Name.substr(R.Name.rfind('.') + 1));
  return R.CallingConvention == "stdcall" && (name == "queryinterface" || name == "_addref" || name == "_release");
}

std::string PascalWriter::HeadingText(const DeclInfo& R, const std::string& Keyword, const std::string& Name,
                                      bool InClass, bool WithDefaults) {
  (void)InClass;
  struct Base {
    bool& Flag;
    bool Saved;
    ~Base() { Flag = Saved; }
  } base{baseMethod_, baseMethod_};
  baseMethod_ = InterfaceBase(R);
  // A function's own name stands for its result: a parameter of that name
  // (which one compiler takes and the other does not) is written with "_".
  struct Own {
    std::string& Name;
    std::string Saved;
    ~Own() { Name = Saved; }
  } own{functionName_, functionName_};
  functionName_ = R.Result ? Lower(Name.substr(Name.rfind('.') + 1)) : std::string();
  std::string s = Keyword + " " + Name + ParamsText(R.Params, WithDefaults);
  if (R.Result && Keyword.find("constructor") == std::string::npos) s += ": " + TypeOf(R.ResultRef, tcIdent);
  return s;
}

std::string PascalWriter::DirectivesText(const DeclInfo& R, bool InClass) {
  auto has = [&](const char* D) { return std::find(R.Directives.begin(), R.Directives.end(), D) != R.Directives.end(); };
  std::vector<std::string> d;
  if (has("overload")) d.emplace_back("overload");
  bool dispatched = false;
  if (InClass) {
    dispatched = true;
    if (R.Message)
      d.push_back("message " + IntText(*R.Message));
    else if (has("override"))
      d.emplace_back("override");
    else if (has("dynamic"))
      d.emplace_back("dynamic");
    else if (has("virtual"))
      d.emplace_back("virtual");
    else
      dispatched = false;
    if (R.Abstract && dispatched && !has("override")) d.emplace_back("abstract");
  }
  if (!R.CallingConvention.empty() && R.CallingConvention != "register" && R.CallingConvention != "?")
    d.push_back(InterfaceBase(R) ? kUnknownConvention : R.CallingConvention);
  if (!R.ExternalLibrary.empty()) {
    std::string e = "external " + StringText(reinterpret_cast<const uint8_t*>(R.ExternalLibrary.data()),
                                             R.ExternalLibrary.size());
    if (!R.ExternalName.empty())
      e += " name " + StringText(reinterpret_cast<const uint8_t*>(R.ExternalName.data()), R.ExternalName.size());
    else if (R.ExternalIndex)
      e += " index " + IntText(*R.ExternalIndex);
    d.push_back(std::move(e));
  }
  for (const std::string& h : R.Hints) d.push_back(h);
  std::string s;
  for (const std::string& x : d) s += "; " + x;
  return s;
}

// ---- Classes, objects and interfaces ----

std::string PascalWriter::AccessorText(const std::string& Accessor, const DeclInfo& Owner) {
  if (Generated(Accessor)) Refuse("an accessor that the unit names with no name of its own");
  const size_t dot = Accessor.find('.');
  if (dot == std::string::npos) return Accessor;
  // A method is named with its class, a field inside a record field with
  // the field: keep the path of fields.
  const std::string head = Lower(Accessor.substr(0, dot));
  for (const DeclInfo& m : Owner.Members)
    if (m.Kind == "field" && Lower(m.Name) == head) return Accessor;
  if (Lower(Owner.Name) == head || ownNames_.count(head) || !Definers(Accessor.substr(0, dot), head).empty())
    return Accessor.substr(Accessor.rfind('.') + 1);
  return Accessor;
}

// The type of the property Name of the nearest ancestor of Owner that
// declares it with one (a property declared again without its type).
TTypeDef* PascalWriter::InheritedPropertyType(const DeclInfo& Owner, const std::string& Name, TUnit*& Unit) {
  TUnit* x = UnitNamed(Owner.ParentRef.Unit);
  TBaseDef* e = x && Owner.ParentRef.Index ? x->TypeDefAt(Owner.ParentRef.Index) : nullptr;
  auto* c = e ? RecordCast<TClassDef>(e->AsTypeDef()) : nullptr;
  for (int depth = 0; c && depth < 64; ++depth) {
    for (TDCURec* r = c->Fields; r; r = r->Next)
      if (auto* p = RecordCast<TPropDecl>(r); p && p->TypeIndex && SameText(NameView(p->NameOf()), Name)) {
        Unit = x;
        return Resolved(Unit, p->TypeIndex);
      }
    if (!c->Parent) break;
    TUnit* pu = x;
    c = RecordCast<TClassDef>(Resolved(pu, c->Parent));
    x = pu;
  }
  return nullptr;
}

std::string PascalWriter::PropertyText(const DeclInfo& M, const DeclInfo& Owner) {
  std::string s = "property " + Escaped(M.Name);
  // A property declared again without its type (to publish it, or to give
  // it another default) keeps what it inherits: only its default and
  // stored specifiers may stand.
  const bool again = M.Type.empty() && !M.TypeRef.Index && M.TypeRef.Name.empty();
  if (!again) {
    // An array property's type is the reading function's: its parameters
    // are the property's indices, its result the property's type.
    TUnit* x = M.TypeRef.Index ? UnitNamed(M.TypeRef.Unit) : nullptr;
    TBaseDef* e = x ? x->TypeDefAt(M.TypeRef.Index) : nullptr;
    auto* p = e && !Writable(NameOf(e->NameOf())) ? RecordCast<TProcTypeDef>(e->AsTypeDef()) : nullptr;
    if (p && !p->IsProc()) {
      std::vector<ParamInfo> params = ParamInfos(x, p->Fields, false, false);
      std::string list = ParamsText(params, false);
      if (list.size() >= 2) s += "[" + list.substr(1, list.size() - 2) + "]";
      s += ": " + TypeOf(x, p->ResultType, tcIdent);
    } else {
      s += ": " + TypeOf(M.TypeRef, tcIdent);
    }
  }
  if (std::find(M.Directives.begin(), M.Directives.end(), "readonly") != M.Directives.end()) s += " readonly";
  if (std::find(M.Directives.begin(), M.Directives.end(), "writeonly") != M.Directives.end()) s += " writeonly";
  if (dispinterface_ && M.IndexSpecifier) {
    s += " dispid " + IntText(*M.IndexSpecifier);
    return s + ";";
  }
  if (M.IndexSpecifier && !again) s += " index " + IntText(*M.IndexSpecifier);
  if (!M.Read.empty() && !again) s += " read " + AccessorText(M.Read, Owner);
  if (!M.Write.empty() && !again) s += " write " + AccessorText(M.Write, Owner);
  if (!M.Stored.empty()) s += " stored " + AccessorText(M.Stored, Owner);
  if (M.DefaultSpecifier) {
    std::string value = IntText(*M.DefaultSpecifier);
    TUnit* x = M.TypeRef.Index ? UnitNamed(M.TypeRef.Unit) : nullptr;
    TBaseDef* e = x ? x->TypeDefAt(M.TypeRef.Index) : nullptr;
    TUnit* tu = x;
    TTypeDef* t = e && e->AsTypeDef() ? e->AsTypeDef() : nullptr;
    if (!t) t = InheritedPropertyType(Owner, M.Name, tu);
    if (t && t->Sz > 0 && t->Sz <= 8) {
      uint8_t bytes[8] = {};
      const uint64_t v = static_cast<uint64_t>(*M.DefaultSpecifier);
      for (int k = 0; k < 8; ++k) bytes[k] = static_cast<uint8_t>(v >> (8 * k));
      TValueTreeSink tree;
      try {
        if (DecodeValueIn(tu, t, bytes, static_cast<uint32_t>(t->Sz), true, tree) >= 0) value = ValueText(tree.Take(), tu, t);
      } catch (const std::exception&) {
      } catch (const Unwritable&) {
      }
    }
    s += " default " + value;
  }
  s += ";";
  if (auto it = implements_.find(&M); it != implements_.end()) {
    s.pop_back();
    std::string list, skipped;
    for (const std::string& i : it->second) (notForFpc_.count(Lower(i)) ? skipped : list) += (", " + i);
    if (!list.empty()) s += " implements " + list.substr(2);
    if (!skipped.empty()) s += "{$IFNDEF FPC}" + std::string(list.empty() ? " implements " : ", ") + skipped.substr(2) + "{$ENDIF}";
    s += ";";
  }
  if (M.DefaultProperty) s += " default;";
  for (const std::string& h : M.Hints) s += " " + h + ";";
  return s;
}

std::string PascalWriter::MemberText(const DeclInfo& M, const DeclInfo& Owner, bool InClass) {
  if (M.Kind == "field") return Escaped(M.Name) + ": " + Indented(TypeOf(M.TypeRef, tcAny), 2) + ";";
  if (M.Kind == "property") return PropertyText(M, Owner);
  if (M.Kind == "method" || M.Kind == "constructor" || M.Kind == "destructor") {
    // A method of a class or object is implemented by a routine of the unit.
    if (InClass && !RecordCast<TProcDecl>(u_->AddrDeclAt(M.ImplementationId.Index)))
      Refuse("a method whose routine the unit does not hold");
    std::string s = HeadingText(M, RoutineKeyword(M), Escaped(M.Name), InClass, true);
    s += DirectivesText(M, InClass);
    if (dispinterface_ && M.Slot) s += "; dispid " + IntText(*M.Slot);
    return s + ";";
  }
  Refuse("a member of an unknown kind");
}

// ---- Method resolution ----

// Where the data of address slot Index lies in the data block: a routine's
// code, a typed constant's or a table's bytes; -1 for none.
int64_t DataOfs(TUnit* U, int32_t Index) {
  TDCURec* d = U->AddrDeclAt(Index);
  if (auto* p = RecordCast<TProcDeclBase>(d)) return p->CodeOfs;
  if (auto* v = RecordCast<TVarCDecl>(d)) return v->MemSize >= 0 ? v->Ofs : -1;
  return -1;
}

// The fixup at Ofs of the data block, of an address kind, and where the
// address it makes points (its target's data and the 4 bytes there added).
bool PointerAt(TUnit* U, int64_t Ofs, int32_t& Target, int64_t& To) {
  if (Ofs < 0 || Ofs + 4 > U->DataBlockSize || !U->HasFixupTable) return false;
  // The start of a declaration's memory may be marked at the same offset.
  for (size_t k = static_cast<size_t>(std::max(0, FirstFixupAtOrAfter(U, static_cast<uint32_t>(Ofs))));
       k < U->Fixups.size() && U->Fixups[k].Offset() == static_cast<uint64_t>(Ofs); ++k) {
    const TFixupEntry& f = U->Fixups[k];
    if (!U->Traits->IsAddressFixupKind(f.Kind())) continue;
    const int64_t base = DataOfs(U, f.Target);
    if (base < 0) return false;
    Target = f.Target;
    To = base + static_cast<int32_t>(LoadU32(U->DataBlock + Ofs));
    return true;
  }
  return false;
}

// The names of the methods of interface T of unit X, slot by slot (those of
// its ancestors first).
void InterfaceSlots(TUnit* X, TInterfaceDef* T, std::vector<std::pair<std::string, bool>>& Out, int Depth = 0) {
  if (Depth > 32) return;
  if (T->Parent) {
    TUnit* pu = X;
    TResolved<TTypeDef> r{};
    try {
      r = X->ResolveTypeDef(T->Parent);
    } catch (const std::exception&) {
    }
    if (auto* p = RecordCast<TInterfaceDef>(r.Entry))
      InterfaceSlots(r.Unit, p, Out, Depth + 1);
    else if (TBaseDef* e = pu->TypeDefAt(T->Parent); e && SameText(NameView(e->NameOf()), "IUnknown"))
      Out.insert(Out.end(), {{"QueryInterface", false}, {"_AddRef", false}, {"_Release", false}});
  }
  for (TDCURec* r = T->Fields; r; r = r->Next)
    if (auto* m = RecordCast<TMethodDecl>(r)) {
      auto* p = RecordCast<TProcTypeDef>(X->TypeDefAt(m->Ofs));
      Out.emplace_back(NameOf(m->NameOf()), p && p->IsProc());
    }
}

// The method resolution clauses of a class of the unit: for each interface
// it implements, the methods that a routine of another name implements,
// found through the class's interface table (in its virtual method table),
// the interface's table of routines and the jump of each routine's thunk.
std::vector<std::string> PascalWriter::ResolutionClauses(const DeclInfo& D, TClassDef* C) {
  std::vector<std::string> out;
  const int32_t entrySize = u_->Traits->InterfaceEntrySize;
  if (C->IntfTable.empty() || entrySize <= 0 || !u_->HasFixupTable) return out;
  const TTypePDecl* vmt = nullptr;
  for (TDCURec* r = u_->DeclList; r && !vmt; r = r->Next)
    if (auto* v = RecordCast<TTypePDecl>(r); v && NameView(v->NameOf()) == "." + D.Name) vmt = v;
  if (!vmt || vmt->MemSize < 8) return out;
  int32_t target = 0;
  int64_t table = 0;
  if (!PointerAt(u_, vmt->Ofs + 4, target, table) || table < 0 || table + 4 > u_->DataBlockSize) return out;
  const int64_t count = static_cast<int32_t>(LoadU32(u_->DataBlock + table));
  // No entry count beyond the interfaces the class lists.
  if (count <= 0 || count > static_cast<int64_t>(C->IntfTable.size())) return out;
  // The class and its ancestors, whose routines implement its own methods.
  std::set<std::string> lineage = {Lower(D.Name)};
  {
    TUnit* x = u_;
    TClassDef* c = C;
    for (int depth = 0; c && c->Parent && depth < 64; ++depth) {
      TBaseDef* e = x->TypeDefAt(c->Parent);
      if (e) lineage.insert(Lower(NameView(e->NameOf())));
      c = RecordCast<TClassDef>(Resolved(x, c->Parent));
    }
  }
  for (int64_t k = 0; k < count; ++k) {
    const int64_t entry = table + 4 + k * entrySize;
    if (entry + entrySize > u_->DataBlockSize) break;
    // The entry's interface: the listed one whose GUID it holds.
    TUnit* iu = u_;
    TInterfaceDef* intf = nullptr;
    std::string intfName;
    for (const auto& [index, value] : C->IntfTable) {
      (void)value;
      TUnit* x = u_;
      auto* i = RecordCast<TInterfaceDef>(Resolved(x, static_cast<int32_t>(index)));
      if (i && i->GUID && std::equal(i->GUID, i->GUID + 16, u_->DataBlock + entry)) {
        intf = i;
        iu = x;
        try {
          intfName = TypeOf(u_, static_cast<int32_t>(index), tcIdent);
        } catch (const Unwritable&) {
          intf = nullptr;
        }
        break;
      }
    }
    if (!intf) continue;
    int64_t vtable = 0;
    if (!PointerAt(u_, entry + 16, target, vtable)) {
      // No table of routines: the interface is delegated to a property,
      // whose getter the entry names: a routine, or a field by its offset
      // (0xFF in the top byte).
      if (entrySize < 28) continue;
      std::string getter;
      int64_t to = 0;
      if (PointerAt(u_, entry + 24, target, to)) {
        getter = NameOf(u_->AddrNameAt(target));
        getter = getter.substr(getter.rfind('.') + 1);
      } else if (const uint32_t v = LoadU32(u_->DataBlock + entry + 24); (v >> 24) == 0xFF) {
        for (const DeclInfo& m : D.Members)
          if (m.Kind == "field" && m.Offset && *m.Offset == static_cast<int64_t>(v & 0xFFFFFF)) getter = m.Name;
      }
      for (const DeclInfo& m : D.Members) {
        if (m.Kind != "property" || getter.empty() || Generated(m.Read)) continue;
        if (SameText(AccessorText(m.Read, D), getter)) implements_[&m].push_back(intfName);
      }
      continue;
    }
    std::vector<std::pair<std::string, bool>> slots;
    InterfaceSlots(iu, intf, slots);
    std::vector<std::string> clauses;
    std::string delegate;  // the class of another object that implements the interface
    for (size_t slot = 0; slot < slots.size() && slot < 1024; ++slot) {
      int64_t thunk = 0;
      if (!PointerAt(u_, vtable + static_cast<int64_t>(slot) * 4, target, thunk)) break;
      // The thunk adjusts Self and jumps to the routine: the first fixup in
      // its first bytes names it.
      size_t f = static_cast<size_t>(std::max(0, FirstFixupAtOrAfter(u_, static_cast<uint32_t>(std::max<int64_t>(thunk, 0)))));
      while (f < u_->Fixups.size() && u_->Traits->IsDeclStartKind(u_->Fixups[f].Kind())) ++f;
      if (f >= u_->Fixups.size()) continue;
      const TFixupEntry& jump = u_->Fixups[f];
      if (jump.Offset() >= static_cast<uint64_t>(thunk) + 16) continue;
      std::string impl = NameOf(u_->AddrNameAt(jump.Target));
      if (const size_t dot = impl.rfind('.'); dot != std::string::npos) {
        const std::string owner = Lower(impl.substr(0, dot));
        if (!lineage.count(owner) && slot >= 3) delegate = owner;
        impl = impl.substr(dot + 1);
      }
      const std::string& name = slots[slot].first;
      if (!Writable(impl) || !Writable(name) || SameText(impl, name)) continue;
      clauses.push_back(std::string(slots[slot].second ? "procedure " : "function ") + intfName + "." + name + " = " +
                        impl + ";");
    }
    // The methods of another class: the interface is delegated to the
    // property of that class.
    if (!delegate.empty()) {
      for (const DeclInfo& m : D.Members)
        if (m.Kind == "property" && Lower(m.TypeRef.Name) == delegate) {
          implements_[&m].push_back(intfName);
          // A class that has the methods without listing the interface: the
          // other compiler does not take it, and leaves the interface out.
          TUnit* du = UnitNamed(m.TypeRef.Unit);
          TBaseDef* de = du && m.TypeRef.Index ? du->TypeDefAt(m.TypeRef.Index) : nullptr;
          bool lists = false;
          for (auto* dc = de ? RecordCast<TClassDef>(de->AsTypeDef()) : nullptr; dc && !lists;) {
            for (const auto& [index, value] : dc->IntfTable) {
              (void)value;
              TUnit* x = du;
              auto* i = RecordCast<TInterfaceDef>(Resolved(x, static_cast<int32_t>(index)));
              if (i && i->GUID && intf->GUID && std::equal(i->GUID, i->GUID + 16, intf->GUID)) lists = true;
            }
            if (!dc->Parent) break;
            dc = RecordCast<TClassDef>(Resolved(du, dc->Parent));
          }
          if (!lists) notForFpc_.insert(Lower(intfName));
          break;
        }
      continue;
    }
    out.insert(out.end(), clauses.begin(), clauses.end());
  }
  return out;
}

std::string PascalWriter::ClassText(const DeclInfo& D, TUnit* X, TTypeDef* T) {
  auto* cls = RecordCast<TClassDef>(T);
  auto* intf = RecordCast<TInterfaceDef>(T);
  auto* obj = RecordCast<TObjDef>(T);
  dispinterface_ = intf && intf->IsDispInterface();
  implements_.clear();
  notForFpc_.clear();
  std::vector<std::string> clauses;
  std::string s;
  if (cls) {
    s = "class";
    std::vector<std::string> heritage;
    if (cls->Parent) heritage.push_back(TypeOf(X, cls->Parent, tcIdent));
    for (const auto& [index, value] : cls->IntfTable) {
      (void)value;
      heritage.push_back(TypeOf(X, static_cast<int32_t>(index), tcIdent));
    }
    if (X == u_) clauses = ResolutionClauses(D, cls);
    if (!heritage.empty()) {
      s += "(";
      for (size_t k = 0; k < heritage.size(); ++k) {
        if (k && notForFpc_.count(Lower(heritage[k])))
          s += "{$IFNDEF FPC}, " + heritage[k] + "{$ENDIF}";
        else
          s += (k ? ", " : "") + heritage[k];
      }
      s += ")";
    }
  } else if (intf) {
    s = dispinterface_ ? "dispinterface" : "interface";
    if (intf->Parent && !dispinterface_) s += "(" + TypeOf(X, intf->Parent, tcIdent) + ")";
    if (!D.Guid.empty()) s += "\n  ['" + D.Guid + "']";
  } else if (obj) {
    s = "object";
    if (obj->Parent) s += "(" + TypeOf(X, obj->Parent, tcIdent) + ")";
  }
  for (const std::string& clause : clauses) s += "\n  " + clause;
  // Methods of one name in one type are overloads, whether or not their
  // routines say so (an interface's have none).
  std::map<std::string, int> names;
  for (const DeclInfo& m : D.Members)
    if (m.Kind == "method" || m.Kind == "constructor" || m.Kind == "destructor") ++names[Lower(m.Name)];
  std::string visibility;
  bool afterRoutines = false;  // a method or property was written in the section
  for (const DeclInfo& m : D.Members) {
    if (!Writable(m.Name)) continue;
    // A field after a method or property starts a section of its own.
    if ((cls || obj) && !m.Visibility.empty() &&
        (m.Visibility != visibility || (m.Kind == "field" && afterRoutines))) {
      visibility = m.Visibility;
      afterRoutines = false;
      s += "\n" + visibility;
    }
    afterRoutines = afterRoutines || m.Kind != "field";
    try {
      std::optional<DeclInfo> overloaded;
      const DeclInfo* member = &m;
      if (names[Lower(m.Name)] > 1 && std::find(m.Directives.begin(), m.Directives.end(), "overload") == m.Directives.end()) {
        overloaded = m;
        overloaded->Directives.push_back("overload");
        member = &*overloaded;
      }
      s += "\n  " + Indented(MemberText(*member, D, cls || obj), 2);
    } catch (const Unwritable& u) {
      std::string why = m.Kind + " " + m.Name + ": not written: " + u.Why;
      for (char& c : why)
        if (c == '\n') c = ' ';
      s += "\n  // " + why;
    }
  }
  dispinterface_ = false;
  return s + "\nend";
}

// ---- Parts ----

// A declaration whose type is a class or an interface.
bool PascalWriter::ObjectTyped(const DeclInfo& D) {
  TUnit* x = UnitNamed(D.TypeRef.Unit);
  TBaseDef* e = x && D.TypeRef.Index ? x->TypeDefAt(D.TypeRef.Index) : nullptr;
  TTypeDef* t = e ? e->AsTypeDef() : nullptr;
  return RecordCast<TClassDef>(t) || RecordCast<TInterfaceDef>(t);
}

bool PascalWriter::IsInitRoutine(const DeclInfo& D) const {
  return (D.Kind == "procedure") && SameText(D.Name, u_->UnitName) && D.Params.empty();
}

bool PascalWriter::IsFinalRoutine(const DeclInfo& D) const {
  return D.Kind == "procedure" && D.Name == "Finalization" && D.Params.empty();
}

bool PascalWriter::IsMethodRoutine(const DeclInfo& D) const {
  return (D.Kind == "procedure" || D.Kind == "function") && D.Name.find('.') != std::string::npos;
}

void PascalWriter::Uses(uint8_t Section) {
  std::vector<std::string> names;
  for (const auto& used : u_->UsedUnits) {
    const std::string name = NameOf(used->Name);
    if (used->Section != Section || ImplicitUnit(name) || (used->EntryFlags & 0x80) || !Writable(name)) continue;
    names.push_back(name);
  }
  if (names.empty()) return;
  Blank();
  Line("uses");
  std::string line;
  for (size_t k = 0; k < names.size(); ++k) {
    std::string item = names[k] + (k + 1 < names.size() ? "," : ";");
    if (!line.empty() && line.size() + 1 + item.size() > 100) {
      Line(line, 2);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + item;
  }
  Line(line, 2);
}

// The text of a declaration in its block (without the block's keyword).
std::string PascalWriter::DeclText(const DeclInfo& D) {
  if (D.Kind == "const") {
    if (!D.ValueData) Refuse("a value that cannot be read");
    TUnit* x = D.TypeRef.Index ? UnitNamed(D.TypeRef.Unit) : nullptr;
    TTypeDef* t = nullptr;
    if (x)
      if (TBaseDef* e = x->TypeDefAt(D.TypeRef.Index)) t = e->AsTypeDef();
    return Escaped(D.Name) + " = " + Indented(ValueText(*D.ValueData, x, t), 2) + ";";
  }
  if (D.Kind == "resourcestring") {
    if (!D.ValueData) Refuse("a text that cannot be read");
    return Escaped(D.Name) + " = " + Indented(ValueText(*D.ValueData, nullptr, nullptr), 2) + ";";
  }
  if (D.Kind == "typed const") {
    std::string type = TypeOf(D.TypeRef, tcAny);
    if (!D.ValueData) Refuse("a value that cannot be read");
    TUnit* x = UnitNamed(D.TypeRef.Unit);
    TTypeDef* t = nullptr;
    if (x && D.TypeRef.Index)
      if (TBaseDef* e = x->TypeDefAt(D.TypeRef.Index)) {
        t = e->AsTypeDef();
        if (!t) t = Resolved(x, D.TypeRef.Index);
      }
    return Escaped(D.Name) + ": " + Indented(type, 2) + " = " + Indented(ValueText(*D.ValueData, x, t), 2) + ";";
  }
  if (D.Kind == "var") {
    std::string s = Escaped(D.Name) + ": " + Indented(TypeOf(D.TypeRef, tcAny), 2);
    if (!D.Absolute.empty()) s += " absolute " + D.Absolute;
    for (const std::string& h : D.Hints) s += " " + h;
    return s + ";";
  }
  if (D.Kind == "type") {
    struct Declaring {
      std::string& Name;
      std::string Saved;
      ~Declaring() { Name = Saved; }
    } declaring{declaring_, declaring_};
    declaring_ = Lower(D.Name);
    TUnit* x = UnitNamed(D.TypeRef.Unit);
    TBaseDef* e = x && D.TypeRef.Index ? x->TypeDefAt(D.TypeRef.Index) : nullptr;
    TTypeDef* t = e ? e->AsTypeDef() : nullptr;
    // The type the declaration names (its own definition), or another by
    // its name.
    std::string text;
    std::string before, after;
    std::string owner = NameOf(e ? e->NameOf() : nullptr);
    if (auto it = ownName_.find(e); it != ownName_.end()) owner = it->second;
    if (t && x == u_ && owner == D.Name) {
      if (RecordCast<TClassDef>(t) || RecordCast<TInterfaceDef>(t) || RecordCast<TObjDef>(t))
        text = ClassText(D, x, t);
      else
        text = Written(x, t, tcAny);
      // The first class of a line that has type information for its
      // published members (bit 1 of B04) is compiled with it switched on.
      if (auto* c = RecordCast<TClassDef>(t); c && (c->B04 & 2)) {
        TUnit* pu = x;
        auto* parent = c->Parent ? RecordCast<TClassDef>(Resolved(pu, c->Parent)) : nullptr;
        if (!parent || !(parent->B04 & 2)) {
          before = "{$M+}\n";
          after = "\n{$M-}";
        }
      }
    } else {
      text = TypeOf(D.TypeRef, tcAny);
    }
    // The unit declares a type of the compiler's own under its own name (as
    // System does): Pascal takes no declaration of a name by itself.
    if (SameText(text, D.Name) || SameText(text, "&" + D.Name)) Refuse("the compiler's own type " + D.Name);
    std::string s = before + Escaped(D.Name) + " = " + text;
    for (const std::string& h : D.Hints) s += " " + h;
    return s + ";" + after;
  }
  if (D.Kind == "procedure" || D.Kind == "function") {
    return HeadingText(D, RoutineKeyword(D), D.Name, false, true) + DirectivesText(D, false) + ";";
  }
  Refuse("a declaration of the kind " + D.Kind);
}

// A type block: forward declarations first for the classes and interfaces
// that the block names before it declares them.
void PascalWriter::TypeBlock(const std::vector<const DeclInfo*>& Block) {
  std::vector<std::string> texts;
  bool any = false;
  std::vector<std::string> forwards;
  std::set<std::string> declared;
  referenced_.clear();
  for (const DeclInfo* d : Block) {
    const std::string name = Lower(d->Name);
    const bool structured = d->TypeKind == "class" || d->TypeKind == "interface";
    if (structured && referenced_.count(name) && !declared.count(name)) {
      TUnit* x = UnitNamed(d->TypeRef.Unit);
      TBaseDef* e = x ? x->TypeDefAt(d->TypeRef.Index) : nullptr;
      auto* intf = e ? RecordCast<TInterfaceDef>(e->AsTypeDef()) : nullptr;
      forwards.push_back(d->Name + " = " + (d->TypeKind == "class" ? "class" : intf && intf->IsDispInterface() ? "dispinterface" : "interface") + ";");
    }
    try {
      texts.push_back(DeclText(*d));
      any = true;
    } catch (const Unwritable& u) {
      std::string why = "type " + d->Name + ": not written: " + u.Why;
      for (char& c : why)
        if (c == '\n') c = ' ';
      texts.push_back("// " + why);
    }
    declared.insert(name);
  }
  Blank();
  if (any) Line("type");
  for (const std::string& f : forwards) Line(f, 2);
  for (size_t k = 0; k < texts.size(); ++k) {
    if (k || !forwards.empty()) Blank();
    Line(texts[k], 2);
  }
}

void PascalWriter::Declarations(const std::string& Section) {
  // A block is written once it ends: its keyword only when it declares
  // something, the declarations that cannot be written as comments.
  std::string open;
  std::vector<const DeclInfo*> types;
  std::vector<std::pair<bool, std::string>> held;  // (a declaration, its text)
  auto flush = [&] {
    if (open == "type" && !types.empty()) TypeBlock(types);
    types.clear();
    const bool any = std::any_of(held.begin(), held.end(), [](const auto& H) { return H.first; });
    const size_t indent = open == "routine" ? 0 : 2;
    if (!held.empty()) {
      Blank();
      if (any && open != "routine") Line(open);
      for (const auto& [decl, text] : held) {
        Line(text, indent);
        if (open == "routine") Blank();
      }
    }
    held.clear();
  };
  auto hold = [&](const std::string& Block, bool Ok, const std::string& Text, const DeclInfo& D) {
    if (Block != open) flush();
    open = Block;
    held.emplace_back(Ok, Text);
    declared_.insert(Lower(D.Name));
  };
  // Declarations that name a type or routine of the unit that comes later
  // in its order (the unit keeps them so): written once those are.
  struct Deferred {
    const DeclInfo* D;
    std::string Block;
    bool Ok;
    std::string Text;
    std::set<std::string> Pending;
  };
  std::vector<Deferred> deferred;
  auto release = [&] {
    for (bool progress = true; progress;) {
      progress = false;
      for (auto it = deferred.begin(); it != deferred.end();) {
        std::erase_if(it->Pending, [&](const std::string& N) { return declared_.count(N) > 0; });
        if (!it->Pending.empty()) {
          ++it;
          continue;
        }
        Deferred ready = std::move(*it);
        it = deferred.erase(it);
        hold(ready.Block, ready.Ok, ready.Text, *ready.D);
        progress = true;
        break;
      }
    }
  };
  for (const DeclInfo& d : decls_) {
    if (d.Section != Section) continue;
    std::string block;
    if (d.Kind == "const" || d.Kind == "typed const")
      block = "const";
    else if (d.Kind == "resourcestring" || d.Kind == "type" || d.Kind == "var")
      block = d.Kind;
    else if ((d.Kind == "procedure" || d.Kind == "function") && Section == "interface" && !IsMethodRoutine(d) &&
             !IsInitRoutine(d) && !IsFinalRoutine(d))
      block = "routine";
    else
      continue;
    if (!Writable(d.Name)) continue;
    if (block == "type") {
      if (open != "type") flush();
      open = "type";
      types.push_back(&d);
      declared_.insert(Lower(d.Name));
      for (const EnumValueInfo& e : d.EnumValues) declared_.insert(Lower(e.Name));
      continue;
    }
    // The types just declared end their block first.
    if (open == "type") {
      flush();
      open.clear();
    }
    release();
    // A typed constant that points to routines not declared yet: they are
    // declared first, and the block goes on with its keyword again.
    if (d.Kind == "typed const" && d.ValueData && Section == "implementation") {
      std::vector<std::string> forwards = ForwardLines(d);
      if (!forwards.empty()) {
        flush();
        Blank();
        for (const std::string& l : forwards) Line(l);
        open.clear();
      }
    }
    // A typed constant of a class or interface, which the other compiler
    // does not take: a block of its own that it leaves out.
    if (d.Kind == "typed const" && ObjectTyped(d)) {
      flush();
      open.clear();
      Blank();
      try {
        const std::string text = DeclText(d);
        Line("{$IFNDEF FPC}");
        Line("const");
        Line(text, 2);
        Line("{$ENDIF}");
      } catch (const Unwritable& u) {
        Comment(d.Kind + " " + d.Name, u.Why, 2);
      }
      declared_.insert(Lower(d.Name));
      continue;
    }
    usedOwn_.clear();
    bool ok = true;
    std::string text;
    try {
      text = DeclText(d);
    } catch (const Unwritable& u) {
      ok = false;
      text = d.Kind + " " + d.Name + ": not written: " + u.Why;
      for (char& c : text)
        if (c == '\n') c = ' ';
      text = "// " + text;
    }
    std::set<std::string> pending;
    for (const std::string& n : usedOwn_)
      if (ownDeclNames_.count(n) && !declared_.count(n) && n != Lower(d.Name)) pending.insert(n);
    if (ok && !pending.empty()) {
      deferred.push_back({&d, block, ok, text, pending});
      continue;
    }
    hold(block, ok, text, d);
    release();
  }
  if (open == "type") {
    flush();
    open.clear();
  }
  release();
  // What waits for a declaration that never comes (of the other part, or
  // of none) is written last.
  for (const Deferred& x : deferred) hold(x.Block, x.Ok, x.Text, *x.D);
  flush();
}

// Every routine of the unit with its heading and an empty body, after the
// implementation part's declarations, in the unit's order.
void PascalWriter::Bodies() {
  for (const DeclInfo& d : decls_) {
    if (d.Kind != "procedure" && d.Kind != "function") continue;
    if (IsInitRoutine(d) || IsFinalRoutine(d) || !Writable(d.Name)) continue;
    if ((d.Abstract && IsMethodRoutine(d)) || !d.ExternalLibrary.empty()) {
      // No body: an abstract method's, or a routine of a library, declared
      // as such where it is declared; an implementation-only one here.
      if (!d.ExternalLibrary.empty() && d.Section == "implementation" && !IsMethodRoutine(d)) {
        Blank();
        try {
          Line(DeclText(d));
        } catch (const Unwritable& u) {
          Comment(d.Kind + " " + d.Name, u.Why, 0);
        }
      }
      continue;
    }
    Blank();
    const std::string size = d.CodeSize ? std::to_string(*d.CodeSize) : std::string("no");
    try {
      std::string heading;
      if (IsMethodRoutine(d)) {
        auto it = methodOf_.find(d.AddrIndex);
        if (it == methodOf_.end()) Refuse("a method of a class the unit does not declare");
        const DeclInfo& m = *it->second;
        heading = HeadingText(d, RoutineKeyword(m), d.Name, false, false);
      } else {
        heading = HeadingText(d, RoutineKeyword(d), d.Name, false, d.Section == "implementation");
        if (d.Section == "implementation") heading += DirectivesText(d, false);
        else if (!d.CallingConvention.empty() && d.CallingConvention != "register" && d.CallingConvention != "?")
          heading += "; " + d.CallingConvention;
      }
      Line("// " + size + " bytes of code");
      Line(heading + ";");
      Line("begin");
      Line("end;");
    } catch (const Unwritable& u) {
      Comment(d.Kind + " " + d.Name, u.Why, 0);
    }
  }
}

// The routines of the implementation part that a typed constant points to
// and that are not declared yet: declared before it (their bodies come
// after).
std::vector<std::string> PascalWriter::ForwardLines(const DeclInfo& Const) {
  std::set<std::string> targets;
  std::vector<const TValue*> todo = {&*Const.ValueData};
  while (!todo.empty()) {
    const TValue* v = todo.back();
    todo.pop_back();
    if (v->Kind == TValue::vPointer && (v->TargetUnit.empty() || SameText(v->TargetUnit, u_->UnitName)))
      targets.insert(Lower(v->TargetOwnName));
    for (const TValue& i : v->Items) todo.push_back(&i);
  }
  std::vector<std::string> lines;
  for (const DeclInfo& d : decls_) {
    if (d.Section != "implementation" || (d.Kind != "procedure" && d.Kind != "function") || IsMethodRoutine(d) ||
        IsInitRoutine(d) || IsFinalRoutine(d) || !d.ExternalLibrary.empty() || !targets.count(Lower(d.Name)) ||
        !forwarded_.insert(&d).second)
      continue;
    try {
      lines.push_back(HeadingText(d, RoutineKeyword(d), d.Name, false, true) + DirectivesText(d, false) + "; forward;");
      declared_.insert(Lower(d.Name));
    } catch (const Unwritable&) {
    }
  }
  return lines;
}

// The name a class's or interface's type information gives it (after a
// pointer and the kind byte); empty when there is none.
std::string RttiName(TUnit* X, TTypeDef* T) {
  if (T->RTTIOfs < 0 || T->RTTISz < 7 || static_cast<int64_t>(T->RTTIOfs) + T->RTTISz > X->DataBlockSize) return {};
  const uint8_t* p = X->DataBlock + T->RTTIOfs;
  if (6u + p[5] > T->RTTISz) return {};
  return std::string(reinterpret_cast<const char*>(p + 6), p[5]);
}

std::vector<std::string> PascalWriter::Write(const std::string& Error) {
  steps_ = 16384 + static_cast<uint64_t>(std::max(0, u_->ImageSize));
  FindUnits();
  for (const DeclInfo& d : decls_) ownDeclNames_.insert(Lower(d.Name));
  for (const DeclInfo& d : decls_) {
    if (d.Kind != "type" || d.TypeRef.Index <= 0) continue;
    TUnit* x = UnitNamed(d.TypeRef.Unit);
    TBaseDef* e = x ? x->TypeDefAt(d.TypeRef.Index) : nullptr;
    if (e && e->AsTypeDef() && x != u_) ownAlias_[Lower(d.Name)] = e->AsTypeDef();
  }
  // A class or interface named first by an alias declared before it (as in
  // the type libraries' "WebBrowser = IWebBrowser2") is declared where its
  // type information's name is.
  for (const DeclInfo& d : decls_) {
    if (d.Kind != "type" || (d.TypeKind != "class" && d.TypeKind != "interface") || d.TypeRef.Index <= 0 ||
        !SameText(d.TypeRef.Unit, u_->UnitName))
      continue;
    TBaseDef* e = u_->TypeDefAt(d.TypeRef.Index);
    TTypeDef* t = e ? e->AsTypeDef() : nullptr;
    if (!t || !SameText(d.Name, RttiName(u_, t)) || NameOf(e->NameOf()) == d.Name) continue;
    ownName_[e] = d.Name;
  }
  for (const DeclInfo& d : decls_)
    for (const DeclInfo& m : d.Members)
      if (!m.ImplementationId.Unit.empty() && m.ImplementationId.Index > 0) {
        methodOf_[m.ImplementationId.Index] = &m;
        classOf_[m.ImplementationId.Index] = &d;
      }
  const TFormatTraits& f = *u_->Traits;
  std::string heading = "unit " + u_->UnitName;
  if (u_->UnitFlags & f.UnitDeprecatedFlag) heading += " deprecated";
  if (u_->UnitFlags & f.UnitPlatformFlag) heading += " platform";
  Line(heading + ";");
  Blank();
  std::string file = u_->FileName;
  if (size_t slash = file.find_last_of("/\\"); slash != std::string::npos) file.erase(0, slash + 1);
  Line("// The declarations of " + file + " (format generation " + std::to_string(u_->UnitVersion) +
       ") as Pascal source;");
  Line("// the code of its routines is not recovered: their bodies are empty.");
  Blank();
  Line("interface");
  EnterScope(false);
  Uses(0);
  Declarations("interface");
  Blank();
  Line("implementation");
  EnterScope(true);
  Uses(1);
  Declarations("implementation");
  Bodies();
  const DeclInfo* init = nullptr;
  const DeclInfo* final = nullptr;
  for (const DeclInfo& d : decls_) {
    if (IsInitRoutine(d)) init = &d;
    if (IsFinalRoutine(d)) final = &d;
  }
  if (init || final) {
    Blank();
    Line("initialization");
    if (init && init->CodeSize) Line("// " + std::to_string(*init->CodeSize) + " bytes of code", 2);
    if (final) {
      Line("finalization");
      if (final->CodeSize) Line("// " + std::to_string(*final->CodeSize) + " bytes of code", 2);
    }
  }
  Blank();
  Line("end.");
  if (!Error.empty()) {
    Blank();
    std::string e = Error;
    for (char& c : e)
      if (c == '\n') c = ' ';
    Line("// The unit could not be read to its end: " + e);
  }
  return std::move(lines_);
}

}  // namespace

std::vector<std::string> PascalUnitLines(TUnit* U, const std::vector<DeclInfo>& Decls, const std::string& Error) {
  if (!U) return {"// No unit was read: " + Error};
  ListingRunScope run(U);
  return PascalWriter(U, Decls).Write(Error);
}

}  // namespace morvia


