/*
 * Builds the bytes of a unit from declarations whose types are given as numbers and whose
 * references are given as names. The adding methods fill separate lists, and Image writes these in
 * a fixed order: uses, enums and records, constants, variables, typed constants, routines,
 * classes, initialisation. Address indices, type numbers and hashes all come from running
 * counters, so adding one declaration moves the values of those written after it. Code and
 * constant bytes collect in one block, with fixups that tie each stretch to its declaration.
 */
#include "writer/diff_units.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "writer/address_counter.h"
#include "writer/unit_writer.h"

namespace morvia::testing {

namespace {

constexpr uint8_t kInterfaceFlag = 0x80;
constexpr uint8_t kAbsolute32 = 1;

}  // namespace

DiffUnit::DiffUnit(std::string Name, uint32_t Stamp) : name_(std::move(Name)), stamp_(Stamp) {}

// A rejected value throws before anything is stored, so the earlier generation stays in force.
DiffUnit& DiffUnit::Generation(int Version) {
  // Generation 2 has no stamps, generation 7 keeps address slots of its own.
  if (Version < 3 || Version > 6) throw std::invalid_argument("diff units are written in generations 3 to 6");
  version_ = Version;
  return *this;
}

DiffUnit& DiffUnit::Uses(std::string UnitName) {
  uses_.push_back(std::move(UnitName));
  return *this;
}

DiffUnit& DiffUnit::Const(std::string Name, int64_t Value) {
  consts_.emplace_back(std::move(Name), Value);
  return *this;
}

DiffUnit& DiffUnit::Var(std::string Name, uint32_t Type) {
  vars_.emplace_back(std::move(Name), Type);
  return *this;
}

DiffUnit& DiffUnit::TypedConst(std::string Name, int32_t Value) {
  typedConsts_.emplace_back(std::move(Name), Value);
  return *this;
}

// Enums and records share one list and are numbered together in the order they were added.
DiffUnit& DiffUnit::Enum(std::string Name, std::vector<std::string> Values) {
  TypeItem t;
  t.Name = std::move(Name);
  t.IsEnum = true;
  t.Values = std::move(Values);
  types_.push_back(std::move(t));
  return *this;
}

DiffUnit& DiffUnit::Record(std::string Name, int32_t Size, std::vector<DiffField> Fields) {
  TypeItem t;
  t.Name = std::move(Name);
  t.Size = Size;
  t.Fields = std::move(Fields);
  types_.push_back(std::move(t));
  return *this;
}

DiffUnit& DiffUnit::Proc(DiffProc P) {
  procs_.push_back(std::move(P));
  return *this;
}

DiffUnit& DiffUnit::Class(DiffClass C) {
  classes_.push_back(std::move(C));
  return *this;
}

// A second call replaces the first. With empty Code no initialisation is written, and SelfRefs is
// ignored.
DiffUnit& DiffUnit::Init(std::vector<uint8_t> Code, std::vector<uint32_t> SelfRefs) {
  initCode_ = std::move(Code);
  initRefs_ = std::move(SelfRefs);
  return *this;
}

std::vector<uint8_t> DiffUnit::Image() const {
  UnitWriter w(version_);
  const uint8_t kDeclStart = w.DeclStartFixupKind();
  AddressCounter addr;
  w.Header(stamp_).SourceFile(name_ + ".pas");
  w.Uses('d', "System", 0x2DA3A649)
      .ImportType("Integer", 0xA0B1)
      .ImportType("Byte", 0xA0B4)
      .ImportType("String", 0xA0B2)
      .ImportTypeSized("TObject", 0, 0x0BC8DA2A)
      .ImportTypeSized("IUnknown", 0, 0x1C2D3E4F)
      .EndBlock();
  // One index for the System block and one for each of its five imports. A change to the import
  // list has to change this count too, and the type numbers that follow the imports.
  for (int k = 0; k < 6; ++k) addr.Next();
  // Hashes depend on position, not on names. With one used unit, one record and one variable they
  // are 0x100, 0x101 and 0x102. Inline constants take none.
  uint32_t hash = 0x100;
  for (const std::string& u : uses_) {
    w.Uses('d', u, hash++).EndBlock();
    addr.Next();
  }

  uint32_t type = kFirstOwnType;
  for (const TypeItem& t : types_) {
    if (t.IsEnum) {
      // Bounds are ordinals: three values give 0 to 2, and an enum without values gets -1 as its
      // upper bound.
      w.RangeType('C', 1, type, 0, static_cast<int64_t>(t.Values.size()) - 1);
      for (size_t k = 0; k < t.Values.size(); ++k) {
        w.ConstInline(t.Values[k], type, static_cast<int64_t>(k), kInterfaceFlag);
        // Values are counted before the enum's own name, matching the order of the records.
        addr.Next(t.Values[k]);
      }
    } else {
      w.TypeHeader('M', t.Size).Byte(0);
      for (const DiffField& f : t.Fields) {
        w.Tag(',').Name(f.Name).PackedUInt(f.Flags).PackedUInt(f.Type).PackedInt(f.Offset);
        addr.Next();
      }
      w.Tag('c');
    }
    // The number goes up only after the type is written, so the enum values above carry the number
    // of their own enum.
    w.TypeDecl(t.Name, type++, kInterfaceFlag, hash++);
    addr.Next(t.Name);
  }

  for (const auto& [name, value] : consts_) {
    w.ConstInline(name, kInteger, value, kInterfaceFlag);
    addr.Next(name);
  }
  for (const auto& [name, t] : vars_) {
    w.VarDecl(name, t, 0, kInterfaceFlag, ' ', hash++);
    addr.Next(name);
  }

  std::vector<uint32_t> typedConstAddr;
  for (const auto& [name, value] : typedConsts_) {
    w.VarDecl(name, kInteger, 0, kInterfaceFlag, '\'', hash++);
    typedConstAddr.push_back(addr.Next(name));
  }

  std::vector<uint8_t> code;
  std::vector<UnitWriter::Fixup> fixups;
  for (const DiffProc& p : procs_) {
    const uint8_t bproc = p.Interface ? kInterfaceFlag : 0;
    w.Tag('(').Name(p.Name).ProcFlags(bproc);
    w.Byte(0).PackedUInt(static_cast<uint32_t>(p.Code.size())).PackedInt(p.Overload ? 0x1000 : 0).PackedUInt(p.Result);
    if (p.CallConv) w.Tag(0x80 + p.CallConv);
    // Taken before the parameters use up indices. Overloads share a name, and a lookup by name
    // finds the first of them, so the start fixup uses this number instead.
    const uint32_t self = addr.Next(p.Name);
    for (const DiffParam& a : p.Params) {
      w.Tag(a.Var ? 0x22 : '!').Name(a.Name).PackedUInt(0).PackedUInt(a.Type).PackedInt(8);
      addr.Next();
    }
    w.Tag('c');
    const uint32_t start = static_cast<uint32_t>(code.size());
    fixups.push_back({start, kDeclStart, self});
    std::vector<std::pair<uint32_t, std::string>> refs = p.Refs;
    std::sort(refs.begin(), refs.end());
    // Targets are looked up at once, so a routine can refer to itself and to what was written
    // before it, such as variables or earlier routines. A later routine or a class is not known
    // yet and makes Of throw.
    for (const auto& [ofs, target] : refs) fixups.push_back({start + ofs, kAbsolute32, addr.Of(target)});
    code.insert(code.end(), p.Code.begin(), p.Code.end());
  }

  // These bytes come after the code of all routines although the declarations were written before
  // them; the saved indices join the two.
  for (size_t k = 0; k < typedConsts_.size(); ++k) {
    fixups.push_back({static_cast<uint32_t>(code.size()), kDeclStart, typedConstAddr[k]});
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01. The cast to unsigned keeps the
    // shifts well defined for negative values, so -2 becomes FE FF FF FF.
    for (int b = 0; b < 4; ++b) code.push_back(static_cast<uint8_t>(static_cast<uint32_t>(typedConsts_[k].second) >> (8 * b)));
  }

  // Classes come after the routines because each method needs the index of its Impl, which must be
  // known by now.
  for (const DiffClass& c : classes_) {
    w.TypeHeader('F', 4).PackedUInt(c.Parent);
    w.PackedUInt(0).PackedInt(c.InstanceSize).PackedUInt(0);  // the instance's header
    w.PackedUInt(0).PackedUInt(0).PackedUInt(0).Byte(0);
    w.PackedInt(static_cast<int32_t>(c.Interfaces.size()));
    for (uint32_t i : c.Interfaces) w.PackedUInt(i).PackedUInt(0);
    std::map<std::string, uint32_t> members;
    for (const DiffField& f : c.Fields) {
      w.Tag(',').Name(f.Name).PackedUInt(f.Flags).PackedUInt(f.Type).PackedInt(f.Offset);
      // Kept per class, so that equal member names in two classes do not collide in addr. A
      // repeated name within one class leaves the last index here, whereas addr keeps the first.
      members[f.Name] = addr.Next();
    }
    for (const DiffMethod& m : c.Methods) {
      w.Tag(m.Tag).Name(m.Name).PackedUInt(m.Flags).PackedUInt(0).PackedUInt(addr.Of(m.Impl));
      members[m.Name] = addr.Next();
    }
    // An empty name gives 0 for no accessor; otherwise a member of this class is preferred to a
    // declaration of the unit.
    auto accessor = [&](const std::string& Name) -> uint32_t {
      if (Name.empty()) return 0;
      auto it = members.find(Name);
      return it != members.end() ? it->second : addr.Of(Name);
    };
    for (const DiffProperty& p : c.Properties) {
      w.Tag('0').Name(p.Name).PackedInt(p.Flags).PackedUInt(p.Type).PackedInt(0).PackedInt(p.Index);
      w.PackedUInt(accessor(p.Read)).PackedUInt(accessor(p.Write)).PackedUInt(0).PackedInt(p.Default);
      addr.Next();
    }
    w.Tag('c');
    // Classes are numbered after all enums and records, whatever the order of the calls. With two
    // of those, the first class is kFirstOwnType + 2, and callers passing type numbers have to
    // count that way.
    w.TypeDecl(c.Name, type++, kInterfaceFlag, hash++);
    addr.Next(c.Name);
  }

  if (!initCode_.empty()) {
    w.Tag('(').Name("").Byte(0).Byte(0).PackedUInt(static_cast<uint32_t>(initCode_.size()));
    const uint32_t self = addr.Next();
    const uint32_t start = static_cast<uint32_t>(code.size());
    fixups.push_back({start, kDeclStart, self});
    // The references point to the initialisation routine itself. Unlike those of the routines
    // above, they are not sorted but go into the table in the order given.
    for (uint32_t ofs : initRefs_) fixups.push_back({start + ofs, kAbsolute32, self});
    code.insert(code.end(), initCode_.begin(), initCode_.end());
  }

  // The unit's finalization: the last declaration start, which gets no
  // range of the block, so that every routine before it gets its own.
  w.Tag('(').Name("").Byte(0).Byte(0).PackedUInt(1);
  // The offset is read before the last byte is added, so the start falls on that byte.
  fixups.push_back({static_cast<uint32_t>(code.size()), kDeclStart, addr.Next()});
  code.push_back(0xC3);
  w.DataBlock(code).FixupTable(fixups);
  w.Tag(0x90);
  return w.Finish();
}

}  // namespace morvia::testing
