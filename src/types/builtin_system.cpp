// The table of the System unit's own types and the unit built from it (see
// loader/builtin_system.h).
//
// Each row is a type System declares, with what a value of it needs: its
// kind, its size and, for ordinals, its range; pointers, strings, class
// references and structured types name the table's types they are made of.
// An alias shares the definition of the type it names, as System's own
// aliases do. A row holds for the generations of its mask: only the few types
// whose definition changed between generations have more than one row. A
// name a generation's System does not declare costs nothing: only names that
// units import from System are ever looked up.
#include "loader/builtin_system.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "loader/format_tags.h"
#include "loader/format_traits.h"
#include "loader/unit.h"
#include "records/data_decls.h"
#include "records/proc_decls.h"
#include "types/array_types.h"
#include "types/simple_types.h"
#include "types/struct_types.h"

namespace morvia {

namespace {

enum class TKind : uint8_t {
  Alias,
  Void,
  Ordinal,
  Float,
  Pointer,
  ShortStr,
  LongStr,
  WideStr,
  Variant,
  Class,
  ClassRef,
  Interface,
  Record,
  Array,
};

// Bit N stands for generation N.
constexpr uint8_t Gens(int First, int Last) {
  uint8_t m = 0;
  for (int g = First; g <= Last; ++g) m = static_cast<uint8_t>(m | 1u << g);
  return m;
}
constexpr uint8_t kAll = Gens(2, 7);

struct TRow {
  std::string_view Name = {};  // a name beginning with '#' is a helper type without a name
  TKind Kind = TKind::Alias;
  int32_t Size = 0;
  uint8_t Tag = 0;      // ordinals: the kind of range
  int64_t Lo = 0, Hi = 0;
  uint8_t FloatKind = 0;
  // Aliases: the type named; pointers: the target; strings and arrays: the
  // element; class references: the class; classes and interfaces: the
  // parent (empty for none).
  std::string_view Ref = {};
  std::string_view Index = {};  // arrays and strings: the index type
  int32_t InstanceSize = 0;  // classes
  uint8_t Generations = kAll;
};

constexpr TRow Alias(std::string_view Name, std::string_view Of, uint8_t G = kAll) {
  return {.Name = Name, .Kind = TKind::Alias, .Ref = Of, .Generations = G};
}
constexpr TRow Ordinal(std::string_view Name, uint8_t Tag, int32_t Size, int64_t Lo, int64_t Hi, uint8_t G = kAll) {
  return {.Name = Name, .Kind = TKind::Ordinal, .Size = Size, .Tag = Tag, .Lo = Lo, .Hi = Hi, .Generations = G};
}
constexpr TRow Float(std::string_view Name, int32_t Size, uint8_t Kind, uint8_t G = kAll) {
  return {.Name = Name, .Kind = TKind::Float, .Size = Size, .FloatKind = Kind, .Generations = G};
}
constexpr TRow Pointer(std::string_view Name, std::string_view Target) {
  return {.Name = Name, .Kind = TKind::Pointer, .Size = 4, .Ref = Target};
}
constexpr TRow Of(std::string_view Name, TKind Kind, int32_t Size, std::string_view Ref = {},
                  std::string_view Index = {}, uint8_t G = kAll) {
  return {.Name = Name, .Kind = Kind, .Size = Size, .Ref = Ref, .Index = Index, .Generations = G};
}

constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min(), kI32Max = std::numeric_limits<int32_t>::max();

// Until generation 3 Cardinal covers only the non-negative integers and Real
// is the 6-byte real; from generation 4 on Cardinal is the full 32-bit range
// and Real the double. Generation 6 makes IInterface the root of the
// interfaces, with IUnknown its alias; before, IUnknown is the root.
constexpr TRow kRows[] = {
    Of("#void", TKind::Void, 0),
    Ordinal("Boolean", tag::BoolRange, 1, 0, 1),
    Ordinal("ByteBool", tag::BoolRange, 1, 0, 0xFF),
    Ordinal("WordBool", tag::BoolRange, 2, 0, 0xFFFF),
    Ordinal("LongBool", tag::BoolRange, 4, kI32Min, kI32Max),
    Ordinal("Char", tag::CharRange, 1, 0, 0xFF),
    Alias("AnsiChar", "Char"),
    Ordinal("WideChar", tag::WideCharRange, 2, 0, 0xFFFF),
    Alias("UCS2Char", "WideChar"),
    Ordinal("Shortint", tag::IntRange, 1, -0x80, 0x7F),
    Ordinal("Smallint", tag::IntRange, 2, -0x8000, 0x7FFF),
    Ordinal("Integer", tag::IntRange, 4, kI32Min, kI32Max),
    Alias("Longint", "Integer"),
    Ordinal("Byte", tag::IntRange, 1, 0, 0xFF),
    Ordinal("Word", tag::IntRange, 2, 0, 0xFFFF),
    Ordinal("Cardinal", tag::IntRange, 4, 0, kI32Max, Gens(2, 3)),
    Ordinal("Cardinal", tag::IntRange, 4, 0, 0xFFFFFFFF, Gens(4, 7)),
    Alias("LongWord", "Cardinal"),
    Alias("THandle", "LongWord"),
    Ordinal("UCS4Char", tag::IntRange, 4, 0, 0xFFFFFFFF),
    Ordinal("Int64", tag::IntRange, 8, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()),
    Ordinal("HRESULT", tag::IntRange, 4, kI32Min, kI32Max),
    Float("Single", 4, 1),
    Float("Real48", 6, 0),
    Float("Double", 8, TFloatDef::kKindDouble),
    Float("Real", 6, 0, Gens(2, 3)),
    Float("Real", 8, TFloatDef::kKindDouble, Gens(4, 7)),
    Float("Extended", 10, 3),
    Float("Comp", 8, TFloatDef::kKindComp),
    Float("Currency", 8, TFloatDef::kKindCurrency),
    Float("TDateTime", 8, TFloatDef::kKindDouble),
    Of("ShortString", TKind::ShortStr, 256, "Char", "Byte"),
    Of("String", TKind::LongStr, 4, "Char", "Integer"),
    Alias("AnsiString", "String"),
    Of("WideString", TKind::WideStr, 4, "WideChar", "Integer"),
    Of("UTF8String", TKind::LongStr, 4, "Char", "Integer"),
    Of("Variant", TKind::Variant, 16),
    Of("OleVariant", TKind::Variant, 16),
    {.Name = "TObject", .Kind = TKind::Class, .Size = 4, .InstanceSize = 4},
    Of("TClass", TKind::ClassRef, 4, "TObject"),
    Of("IUnknown", TKind::Interface, 4, {}, {}, Gens(2, 5)),
    Alias("IInterface", "IUnknown", Gens(2, 5)),
    Of("IInterface", TKind::Interface, 4, {}, {}, Gens(6, 7)),
    Alias("IUnknown", "IInterface", Gens(6, 7)),
    Of("IDispatch", TKind::Interface, 4, "IUnknown"),
    Ordinal("#0..7", tag::IntRange, 1, 0, 7),
    Of("#array[0..7] of Byte", TKind::Array, 8, "Byte", "#0..7"),
    Of("TGUID", TKind::Record, 16),
    Pointer("Pointer", "#void"),
    Pointer("PAnsiChar", "Char"),
    Alias("PChar", "PAnsiChar"),
    Pointer("PWideChar", "WideChar"),
    Pointer("PShortString", "ShortString"),
    Pointer("PAnsiString", "String"),
    Alias("PString", "PAnsiString"),
    Pointer("PWideString", "WideString"),
    Pointer("PInteger", "Integer"),
    Alias("PLongint", "PInteger"),
    Pointer("PCardinal", "Cardinal"),
    Alias("PLongWord", "PCardinal"),
    Pointer("PByte", "Byte"),
    Pointer("PWord", "Word"),
    Pointer("PSmallInt", "Smallint"),
    Pointer("PShortInt", "Shortint"),
    Pointer("PInt64", "Int64"),
    Pointer("PSingle", "Single"),
    Pointer("PDouble", "Double"),
    Pointer("PExtended", "Extended"),
    Pointer("PCurrency", "Currency"),
    Pointer("PDateTime", "TDateTime"),
    Pointer("PBoolean", "Boolean"),
    Pointer("PVariant", "Variant"),
    Pointer("POleVariant", "OleVariant"),
    Pointer("PPointer", "Pointer"),
    Pointer("PPChar", "PChar"),
    Pointer("PGUID", "TGUID"),
    Pointer("PUnknown", "IUnknown"),
    Pointer("PDispatch", "IDispatch"),
};

// The fields of the records of the table.
struct TFieldRow {
  std::string_view Record, Name, Type;
  int32_t Ofs;
};
constexpr TFieldRow kFields[] = {
    {"TGUID", "D1", "LongWord", 0},
    {"TGUID", "D2", "Word", 4},
    {"TGUID", "D3", "Word", 6},
    {"TGUID", "D4", "#array[0..7] of Byte", 8},
};

bool Anonymous(const TRow& R) { return R.Name.front() == '#'; }

TInt64Pair Pair(int64_t V) {
  const auto u = static_cast<uint64_t>(V);
  return TInt64Pair{static_cast<int32_t>(static_cast<uint32_t>(u)), static_cast<int32_t>(static_cast<uint32_t>(u >> 32))};
}

// Appends a length-prefixed name after Tag; the result is the tag's offset.
size_t PutRecord(std::vector<uint8_t>& Image, uint8_t Tag, std::string_view Name) {
  const size_t at = Image.size();
  Image.push_back(Tag);
  Image.push_back(static_cast<uint8_t>(Name.size()));
  Image.insert(Image.end(), Name.begin(), Name.end());
  return at;
}

uint8_t DefTag(const TRow& R) {
  switch (R.Kind) {
    case TKind::Void:
      return tag::Void;
    case TKind::Ordinal:
      return R.Tag;
    case TKind::Float:
      return tag::Float;
    case TKind::Pointer:
      return tag::Pointer;
    case TKind::ShortStr:
      return tag::ShortString;
    case TKind::LongStr:
      return tag::LongString;
    case TKind::WideStr:
      return tag::WideString;
    case TKind::Variant:
      return tag::Variant;
    case TKind::Class:
      return tag::Class;
    case TKind::ClassRef:
      return tag::ClassRef;
    case TKind::Interface:
      return tag::Interface;
    case TKind::Record:
      return tag::Record;
    case TKind::Array:
      return tag::Array;
    case TKind::Alias:
      break;
  }
  return 0;
}

TTypeDef* MakeDef(const TRow& R, const std::map<std::string_view, int32_t>& Index) {
  auto ref = [&](std::string_view Name) {
    auto it = Index.find(Name);
    return it == Index.end() ? 0 : it->second;
  };
  switch (R.Kind) {
    case TKind::Void:
      return new TVoidDef();
    case TKind::Ordinal: {
      auto* d = new TRangeDef();
      d->Lo = Pair(R.Lo);
      d->Hi = Pair(R.Hi);
      return d;
    }
    case TKind::Float: {
      auto* d = new TFloatDef();
      d->B = R.FloatKind;
      return d;
    }
    case TKind::Pointer: {
      auto* d = new TPtrDef();
      d->TargetType = ref(R.Ref);
      return d;
    }
    case TKind::ShortStr:
    case TKind::Array: {
      TArrayDef* d = R.Kind == TKind::Array ? new TArrayDef() : new TShortStrDef();
      d->IndexType = ref(R.Index);
      d->ElemType = ref(R.Ref);
      return d;
    }
    case TKind::LongStr:
    case TKind::WideStr: {
      auto* d = new TStringDef();
      d->IndexType = ref(R.Index);
      d->ElemType = ref(R.Ref);
      return d;
    }
    case TKind::Variant:
      return new TVariantDef();
    case TKind::Class: {
      auto* d = new TClassDef();
      d->Parent = ref(R.Ref);
      d->InstBase.Sz = R.InstanceSize;
      return d;
    }
    case TKind::ClassRef: {
      auto* d = new TObjVMTDef();
      d->RefType = ref(R.Ref);
      return d;
    }
    case TKind::Interface: {
      auto* d = new TInterfaceDef();
      d->Parent = ref(R.Ref);
      return d;
    }
    case TKind::Record:
      return new TRecDef();
    case TKind::Alias:
      break;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<TUnit> MakeBuiltInSystem(const TFormatTraits& Traits) {
  const uint8_t bit = static_cast<uint8_t>(1u << Traits.Generation);
  std::vector<const TRow*> rows;
  for (const TRow& r : kRows)
    if (r.Generations & bit) rows.push_back(&r);
  if (rows.empty()) return nullptr;

  // Type indices: the definitions in table order, then every alias takes
  // the index of the type it names.
  std::map<std::string_view, int32_t> index;
  int32_t types = 0;
  for (const TRow* r : rows)
    if (r->Kind != TKind::Alias) index[r->Name] = ++types;
  for (const TRow* r : rows)
    if (r->Kind == TKind::Alias) index[r->Name] = index.at(r->Ref);

  // The unit's image holds what its records point to: a type declaration
  // record (tag and name) for every named row, the tag of every definition
  // and a field record for every field.
  std::vector<uint8_t> image;
  std::vector<size_t> declAt(rows.size(), 0), defAt(rows.size(), 0);
  for (size_t k = 0; k < rows.size(); ++k) {
    if (!Anonymous(*rows[k])) declAt[k] = PutRecord(image, tag::TypeName, rows[k]->Name);
    if (rows[k]->Kind != TKind::Alias) {
      defAt[k] = image.size();
      image.push_back(DefTag(*rows[k]));
    }
  }
  std::vector<size_t> fieldAt;
  for (const TFieldRow& f : kFields) fieldAt.push_back(PutRecord(image, tag::Field, f.Name));

  auto unit = std::make_unique<TUnit>(std::string());
  TUnit* u = unit.get();
  u->BuiltIn = true;
  u->Traits = &Traits;
  u->UnitVersion = Traits.Generation;
  u->UnitName = "System";
  u->ImageSize = static_cast<int32_t>(image.size());
  u->FileImage = std::move(image);
  const uint8_t* base = u->FileImage.data();

  u->TypeTable.assign(static_cast<size_t>(types), nullptr);
  for (size_t k = 0; k < rows.size(); ++k) {
    const TRow& r = *rows[k];
    if (r.Kind == TKind::Alias) continue;
    TTypeDef* d = MakeDef(r, index);
    d->Owner = u;
    d->DefPos = base + defAt[k];
    d->Name = Anonymous(r) ? nullptr : base + declAt[k] + 1;
    d->Sz = r.Size;
    if (auto* range = RecordCast<TRangeBaseDef>(d)) range->BaseType = index.at(r.Name);
    const int32_t i = index.at(r.Name);
    u->TypeTable[static_cast<size_t>(i - 1)] = d;
    d->InTable = true;
    u->NextTypeIndex = i;
  }
  for (size_t k = 0; k < std::size(kFields); ++k) {
    const TFieldRow& f = kFields[k];
    auto it = index.find(f.Record);
    auto* rec = it == index.end() ? nullptr : RecordCast<TRecDef>(u->TypeDefAt(it->second));
    if (!rec) continue;
    auto* field = new TLocalDecl();
    field->Owner = u;
    field->DeclPos = base + fieldAt[k];
    field->AddrIndex = u->RegisterAddrDecl(field);
    field->TypeIndex = index.at(f.Type);
    field->Ofs = f.Ofs;
    TDCURec** tail = &rec->Fields;
    while (*tail) tail = &(*tail)->Next;
    *tail = field;
  }
  TDCURec** tail = &u->DeclList;
  for (size_t k = 0; k < rows.size(); ++k) {
    if (Anonymous(*rows[k])) continue;
    auto* decl = new TTypeDecl();
    decl->Owner = u;
    decl->DeclPos = base + declAt[k];
    decl->AddrIndex = u->RegisterAddrDecl(decl);
    decl->Flags = Traits.DeclInterfaceBit;
    decl->TypeIndex = index.at(rows[k]->Name);
    *tail = decl;
    tail = &decl->Next;
  }
  u->BuildNameIndex(u->DeclList);
  return unit;
}

}  // namespace morvia
