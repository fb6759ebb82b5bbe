/*
 * Turns declarations given as text into the bytes of a unit, with cross references held as numeric
 * indices. The adding methods only store what they get; Image looks names up, so a routine may
 * mention a class that is added after it. Image walks the stored lists in a fixed order, handing
 * out address indices and separate type indices, then joins code and constants into one data block
 * whose fixups use those indices. Writing a declaration without its matching Next call would shift
 * the indices after it. The two functions at the end build a pair in which Drawing imports from
 * Shapes.
 */
#include "writer/cross_units.h"

#include <algorithm>
#include <climits>
#include <map>
#include <stdexcept>

#include "writer/address_counter.h"
#include "writer/unit_writer.h"

namespace morvia::testing {

namespace {

constexpr uint8_t kInterfaceFlag = 0x80;
constexpr uint8_t kAbsolute32 = 1;
constexpr uint8_t kRelative32 = 2;

}  // namespace

// The range lets Image write a single layout with no version branches: the helpers in
// decl_writer.cpp show that generation 2 swaps two method fields and leaves others out, and
// generation 7 adds a number after class methods.
CrossUnit::CrossUnit(std::string Name, uint32_t Stamp, int Generation)
    : name_(std::move(Name)), stamp_(Stamp), version_(Generation) {
  if (Generation < 3 || Generation > 6) throw std::invalid_argument("cross units are written in generations 3 to 6");
}

// FNV-1a over the bytes of the name, with the lowest bit forced on. The result is therefore never
// 0, the value that makes Image compute an import's hash. Exporter and importer must both pass the
// bare name: Shapes writes Counter with HashOf("Counter"), and Drawing's import of it gets the
// same number.
uint32_t CrossUnit::HashOf(const std::string& Name) {
  uint32_t h = 2166136261u;
  // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which would
  // make the hash depend on the platform.
  for (char c : Name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h | 1;
}

CrossUnit& CrossUnit::Uses(std::string UnitName, uint32_t Stamp, std::vector<CrossImport> Imports) {
  uses_.push_back(UsesBlock{std::move(UnitName), Stamp, std::move(Imports)});
  return *this;
}

CrossUnit& CrossUnit::Var(std::string Name, std::string Type) {
  vars_.push_back(Typed{std::move(Name), std::move(Type), {}});
  return *this;
}

CrossUnit& CrossUnit::TypedConst(std::string Name, std::string Type, std::string PointsTo) {
  typedConsts_.push_back(Typed{std::move(Name), std::move(Type), std::move(PointsTo)});
  return *this;
}

// Names in P are not checked here; an unknown type or target makes Image throw
// std::invalid_argument.
CrossUnit& CrossUnit::Proc(CrossProc P) {
  procs_.push_back(std::move(P));
  return *this;
}

CrossUnit& CrossUnit::Class(CrossClass C) {
  classes_.push_back(std::move(C));
  return *this;
}

std::vector<uint8_t> CrossUnit::Image() const {
  UnitWriter w(version_);
  const uint8_t declStart = w.DeclStartFixupKind();
  // Two separate numberings: addr counts declarations, types counts only types. An imported type
  // takes a number from both.
  AddressCounter addr, types;
  w.Header(stamp_).SourceFile(name_ + ".pas");
  for (const UsesBlock& u : uses_) {
    w.Uses('d', u.Unit, u.Stamp);
    // The uses block itself takes an index, so the first import of the first block is number 2.
    addr.Next();
    for (const CrossImport& i : u.Imports) {
      const uint32_t hash = i.Hash ? i.Hash : HashOf(i.Name);
      const std::string qualified = u.Unit + "." + i.Name;
      if (i.Type) {
        w.ImportTypeSized(i.Name, 0, hash);
        const uint32_t t = types.Next(qualified);
        // Own declarations may name an imported type without its unit. If two units export the
        // same type name, the bare form stays with the first one, and the other needs its
        // qualified form.
        if (!types.Has(i.Name)) types.Alias(i.Name, t);
      } else {
        w.ImportAddr(i.Name, hash);
      }
      // Counter names keep their first index. Drawing imports TShape twice, so "Shapes.TShape"
      // finds the type import at 6 and not the later address import at 10.
      addr.Next(qualified);
    }
    w.EndBlock();
  }
  // The unit's own types come after the imported ones.
  for (const CrossClass& c : classes_) types.Next(c.Name);
  // An empty name gives 0, for no result or no parent; any other name has to be known, or Of
  // throws.
  auto type = [&](const std::string& Name) { return Name.empty() ? 0u : types.Of(Name); };

  for (const Typed& v : vars_) {
    w.VarDecl(v.Name, type(v.Type), 0, kInterfaceFlag, ' ', HashOf(v.Name));
    addr.Next(v.Name);
  }
  // Indices are kept by position, so that each data item is tied to its own declaration even if a
  // name occurs twice.
  std::vector<uint32_t> typedConstAddr;
  for (const Typed& c : typedConsts_) {
    w.VarDecl(c.Name, type(c.Type), 0, kInterfaceFlag, '\'', HashOf(c.Name));
    typedConstAddr.push_back(addr.Next(c.Name));
  }

  // Routines first, so that methods can name them; their fixups once all
  // names are known.
  std::vector<uint32_t> procAddr;
  for (const CrossProc& p : procs_) {
    w.Tag('(').Name(p.Name).ProcFlags(p.Interface ? kInterfaceFlag : 0);
    w.Byte(0).PackedUInt(static_cast<uint32_t>(p.Code.size())).PackedInt(0).PackedUInt(type(p.Result));
    procAddr.push_back(addr.Next(p.Name));
    for (const CrossParam& a : p.Params) {
      w.Tag('!').Name(a.Name).PackedUInt(0).PackedUInt(type(a.Type)).PackedInt(8);
      // Parameters use up an index but stay unnamed, so the many called Self do not collide and
      // cannot be the target of a reference.
      addr.Next();
    }
    w.Tag('c');
  }

  for (const CrossClass& c : classes_) {
    w.TypeHeader('F', 4).PackedUInt(type(c.Parent));
    w.PackedUInt(0).PackedInt(c.InstanceSize).PackedUInt(0);  // the instance's header
    w.PackedUInt(0).PackedUInt(0).PackedUInt(0).Byte(0);
    w.PackedInt(0);  // no interfaces
    // Member names are local to one class, so two classes can both have a Grow. They stay out of
    // addr, where the first would hide the second.
    std::map<std::string, uint32_t> members;
    for (const CrossField& f : c.Fields) {
      w.Tag(',').Name(f.Name).PackedUInt(2).PackedUInt(type(f.Type)).PackedInt(f.Offset);
      members[f.Name] = addr.Next();
    }
    for (const CrossMethod& m : c.Methods) {
      // Impl must name a routine already counted above or an import; the method gets an index of
      // its own. In Shapes, the routine TShape.Grow is 9 and the method Grow is 15.
      w.Tag('-').Name(m.Name).PackedUInt(m.Flags).PackedUInt(0).PackedUInt(addr.Of(m.Impl));
      members[m.Name] = addr.Next();
    }
    // Members of the class win over declarations of the unit. For Size in Shapes, "FSize" is found
    // as field 14, while "TShape.SetSize" is no member name and gives routine 11.
    auto accessor = [&](const std::string& Name) -> uint32_t {
      if (Name.empty()) return 0;
      auto it = members.find(Name);
      return it != members.end() ? it->second : addr.Of(Name);
    };
    for (const CrossProperty& p : c.Properties) {
      w.Tag('0').Name(p.Name).PackedInt(2).PackedUInt(type(p.Type)).PackedInt(0).PackedInt(INT32_MIN);
      w.PackedUInt(accessor(p.Read)).PackedUInt(accessor(p.Write)).PackedUInt(0).PackedInt(INT32_MIN);
      addr.Next();
    }
    w.Tag('c');
    w.TypeDecl(c.Name, types.Of(c.Name), kInterfaceFlag, HashOf(c.Name));
    // The class name is counted after its members, in the order the records are written: TShape in
    // Shapes is 18, after its property at 17.
    addr.Next(c.Name);
  }

  std::vector<uint8_t> data;
  std::vector<UnitWriter::Fixup> fixups;
  // Runs after all declarations have been counted, so code may refer to later routines and to
  // classes.
  for (size_t k = 0; k < procs_.size(); ++k) {
    const CrossProc& p = procs_[k];
    const auto start = static_cast<uint32_t>(data.size());
    fixups.push_back({start, declStart, procAddr[k]});
    std::vector<CrossRef> refs = p.Refs;
    // Sorts a copy, as Image is const. With the declaration start pushed first, fixups run in
    // ascending offset as long as each reference lies inside its routine's code.
    std::sort(refs.begin(), refs.end(), [](const CrossRef& A, const CrossRef& B) { return A.Offset < B.Offset; });
    for (const CrossRef& r : refs)
      fixups.push_back({start + r.Offset, r.Relative ? kRelative32 : kAbsolute32, addr.Of(r.Target)});
    data.insert(data.end(), p.Code.begin(), p.Code.end());
  }
  for (size_t k = 0; k < typedConsts_.size(); ++k) {
    const auto at = static_cast<uint32_t>(data.size());
    fixups.push_back({at, declStart, typedConstAddr[k]});
    // The four bytes stay zero and the target is held by the fixup alone. It shares its offset
    // with the declaration start, which goes first. An empty PointsTo throws, because unnamed
    // entries are never stored.
    fixups.push_back({at, kAbsolute32, addr.Of(typedConsts_[k].PointsTo)});
    data.insert(data.end(), 4, 0);
  }
  // The unit's finalization: the last declaration start, which gets no
  // range of the block, so that every declaration before it gets its own.
  w.Tag('(').Name("").Byte(0).Byte(0).PackedUInt(1);
  // The size is read before the byte is added, so the start points at that byte. In Shapes the
  // routines take 1 + 1 + 1 + 6 + 6 bytes, which puts it at 15.
  fixups.push_back({static_cast<uint32_t>(data.size()), declStart, addr.Next()});
  data.push_back(0xC3);
  w.DataBlock(data).FixupTable(fixups);
  w.Tag(0x90);
  return w.Finish();
}

namespace {

constexpr uint32_t kSystemStamp = 0x2DA3A649;
// Written both in the header of Shapes and in Drawing's uses block, so the two must go on sharing
// it.
constexpr uint32_t kShapesStamp = 0x5A5A0001;

}  // namespace

// The code of TShape.Grow starts at 3, after three one-byte routines, so its reference to Helper
// is a fixup at 3 + 1 = 4.
std::vector<uint8_t> CrossShapesUnit(int Generation) {
  CrossUnit u("Shapes", kShapesStamp, Generation);
  u.Uses("System", kSystemStamp, {{"Integer", true}, {"TObject", true}, {"@LStrAsg"}})
      .Var("Counter", "Integer")
      .Proc({.Name = "Helper"})
      .Proc({.Name = "Unused"})
      .Proc({.Name = "Internal", .Interface = false})
      // CALL Helper
      .Proc({.Name = "TShape.Grow",
             .Params = {{"Self", "TShape"}},
             .Code = {0xE8, 0, 0, 0, 0, 0xC3},
             .Refs = {{1, "Helper", true}}})
      // CALL @LStrAsg
      .Proc({.Name = "TShape.SetSize",
             .Params = {{"Self", "TShape"}, {"Value", "Integer"}},
             .Code = {0xE8, 0, 0, 0, 0, 0xC3},
             .Refs = {{1, "System.@LStrAsg", true}}})
      .Class({.Name = "TShape",
              .Parent = "TObject",
              .Fields = {{"FSize", "Integer", 4}},
              .Methods = {{"Grow", "TShape.Grow", 0x42}, {"SetSize", "TShape.SetSize"}},
              .Properties = {{"Size", "Integer", "FSize", "TShape.SetSize"}}});
  return u.Image();
}

// Reference offsets count from the start of the routine and point past the opcode byte: the call
// at 0 has its field at 1, the load at 5 has it at 6. The last four bytes of Paint have no opcode,
// so their field is at 20 itself. Paint takes 24 bytes, which puts the field of TCircle.Grow at
// 25. Changing the code means moving these offsets by hand.
std::vector<uint8_t> CrossDrawingUnit(int Generation) {
  CrossUnit u("Drawing", 0x5A5A0002, Generation);
  u.Uses("System", kSystemStamp, {{"Integer", true}, {"TObject", true}, {"@LStrAsg"}})
      // TShape twice, as a class comes: as a type and as its table's address.
      .Uses("Shapes", kShapesStamp, {{"TShape", true}, {"Helper"}, {"Counter"}, {"TShape.Grow"}, {"TShape"}})
      .TypedConst("Hook", "Integer", "Shapes.Helper")
      // CALL Helper; MOV EAX,[Counter]; CALL @LStrAsg; JMP Helper; DD TShape.Grow
      .Proc({.Name = "Paint",
             .Params = {{"S", "TShape"}},
             .Result = "TShape",
             .Code = {0xE8, 0, 0, 0, 0, 0xA1, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0xE9, 0, 0, 0, 0, 0, 0, 0, 0},
             .Refs = {{1, "Shapes.Helper", true},
                      {6, "Shapes.Counter"},
                      {11, "System.@LStrAsg", true},
                      {16, "Shapes.Helper", true},
                      {20, "Shapes.TShape.Grow"}}})
      // CALL TShape.Grow (inherited)
      .Proc({.Name = "TCircle.Grow",
             .Params = {{"Self", "TCircle"}},
             .Code = {0xE8, 0, 0, 0, 0, 0xC3},
             .Refs = {{1, "Shapes.TShape.Grow", true}}})
      .Proc({.Name = "Unrelated"})
      // The initialisation and finalisation code as units list them.
      .Proc({.Name = "Drawing"})
      .Proc({.Name = "Finalization"})
      .Class({.Name = "TCircle",
              .Parent = "TShape",
              .Fields = {{"FOwner", "TShape", 8}},
              .Methods = {{"Grow", "TCircle.Grow", 0x22}},
              .Properties = {{"Owner", "TShape", "FOwner", ""}}});
  return u.Image();
}

}  // namespace morvia::testing
