#include "writer/unit_writer.h"

#include <fstream>
#include <stdexcept>

namespace morvia::testing {

namespace {

uint32_t MagicOf(int Version) {
  switch (Version) {
    case 2:
      return 0x50505348;
    case 3:
      return 0x44518641;
    case 4:
      return 0x4768A6D8;
    case 5:
      return 0xF21F148B;
    case 6:
      return 0x0E0000DD;
    case 7:
      return 0x0F0000DF;
    default:
      throw std::invalid_argument("unit generation must be 2 to 7");
  }
}

}  // namespace

// Uses the DOS layout: years since 1980 from bit 9, month from bit 5 and day in the date; hour
// from bit 11, minute from bit 5 and half the seconds in the time. 1999-08-11 14:30:12 gives
// 0x270B and 0x73C6, together 0x270B73C6. Odd seconds round down, and the parts are not checked
// for range.
int32_t PackFileTime(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  uint32_t date = static_cast<uint32_t>((Year - 1980) << 9 | Month << 5 | Day);
  uint32_t time = static_cast<uint32_t>(Hour << 11 | Minute << 5 | Second / 2);
  return static_cast<int32_t>(date << 16 | time);
}

// The magic is not kept; the call is there to throw at once for a generation outside 2 to 5.
UnitWriter::UnitWriter(int Version) : version_(Version) { MagicOf(Version); }

UnitWriter& UnitWriter::Byte(uint8_t B) {
  bytes_.push_back(B);
  return *this;
}

UnitWriter& UnitWriter::Raw(std::initializer_list<uint8_t> Bs) {
  bytes_.insert(bytes_.end(), Bs.begin(), Bs.end());
  return *this;
}

UnitWriter& UnitWriter::Raw(const std::vector<uint8_t>& Bs) {
  bytes_.insert(bytes_.end(), Bs.begin(), Bs.end());
  return *this;
}

// Low byte first, and U32 builds on it: 0x12345678 becomes 78 56 34 12.
UnitWriter& UnitWriter::U16(uint16_t V) { return Byte(V & 0xFF).Byte(V >> 8); }

UnitWriter& UnitWriter::U32(uint32_t V) { return U16(V & 0xFFFF).U16(static_cast<uint16_t>(V >> 16)); }

// The length prefix is a single byte, hence the limit. The check comes before anything is written,
// so a name that is too long leaves the buffer unchanged. An empty name is one zero byte.
UnitWriter& UnitWriter::Name(std::string_view N) {
  if (N.size() > 255) throw std::invalid_argument("names have at most 255 bytes");
  Byte(static_cast<uint8_t>(N.size()));
  for (char c : N) Byte(static_cast<uint8_t>(c));
  return *this;
}

// A width of n bytes, up to four, leaves 7 * n bits for the value: 127 still takes one byte, 128
// takes two.
UnitWriter& UnitWriter::PackedUInt(uint32_t V) {
  if (V < (1u << 7)) return PackedUIntWidth(V, 1);
  if (V < (1u << 14)) return PackedUIntWidth(V, 2);
  if (V < (1u << 21)) return PackedUIntWidth(V, 3);
  if (V < (1u << 28)) return PackedUIntWidth(V, 4);
  return PackedUIntWidth(V, 5);
}

// The low bits of the first byte tell the width: 0, 01, 011, 0111, and 0x0F before a full 32-bit
// value. 300 in two bytes is 300 << 2 | 1 = 0x04B1, written B1 04. A width too small for V drops
// its high bits without an error; a larger one gives a longer form of the same value.
UnitWriter& UnitWriter::PackedUIntWidth(uint32_t V, int Width) {
  switch (Width) {
    case 1:
      return Byte(static_cast<uint8_t>(V << 1));
    case 2:
      return U16(static_cast<uint16_t>(V << 2 | 1));
    case 3: {
      uint32_t w = V << 3 | 3;
      return Byte(w & 0xFF).Byte(w >> 8 & 0xFF).Byte(w >> 16 & 0xFF);
    }
    case 4:
      return U32(V << 4 | 7);
    case 5:
      return Byte(0x0F).U32(V);
    default:
      throw std::invalid_argument("packed width must be 1 to 5");
  }
}

// One bit of each width goes to the sign, so the limits are half those of PackedUInt(): 63 takes
// one byte, 64 takes two, and -64 again one.
UnitWriter& UnitWriter::PackedInt(int32_t V) {
  if (V >= -64 && V <= 63) return PackedIntWidth(V, 1);
  if (V >= -8192 && V <= 8191) return PackedIntWidth(V, 2);
  if (V >= -1048576 && V <= 1048575) return PackedIntWidth(V, 3);
  if (V >= -134217728 && V <= 134217727) return PackedIntWidth(V, 4);
  return PackedIntWidth(V, 5);
}

// Shifts the unsigned copy, so negative values keep their two's complement bits. -4 in one byte is
// F8, the same byte that PackedUInt() writes for 124, so a field must be read with the signedness
// it was written with.
UnitWriter& UnitWriter::PackedIntWidth(int32_t V, int Width) {
  uint32_t u = static_cast<uint32_t>(V);
  switch (Width) {
    case 1:
      return Byte(static_cast<uint8_t>(u << 1));
    case 2:
      return U16(static_cast<uint16_t>(u << 2 | 1));
    case 3: {
      uint32_t w = u << 3 | 3;
      return Byte(w & 0xFF).Byte(w >> 8 & 0xFF).Byte(w >> 16 & 0xFF);
    }
    case 4:
      return U32(u << 4 | 7);
    case 5:
      return Byte(0x0F).U32(u);
    default:
      throw std::invalid_argument("packed width must be 1 to 5");
  }
}

// The test is for the signed 32-bit range, so 3000000000 already takes the nine-byte form: 0xFF,
// then the low and the high half. Generations 2 and 3 throw only for such values; smaller ones
// work in all four.
UnitWriter& UnitWriter::Packed64(int64_t V) {
  if (V >= INT32_MIN && V <= INT32_MAX) return PackedInt(static_cast<int32_t>(V));
  if (version_ < 4) throw std::invalid_argument("64-bit packed values need generation 4 or 5");
  uint64_t u = static_cast<uint64_t>(V);
  return Byte(0xFF).U32(static_cast<uint32_t>(u)).U32(static_cast<uint32_t>(u >> 32));
}

UnitWriter& UnitWriter::Header(uint32_t Stamp, uint32_t Flags) {
  hasHeader_ = true;
  U32(MagicOf(version_));
  U32(0);  // file size, set by Finish
  U32(0);
  if (version_ == 2) return Byte(0);
  U32(Stamp);
  Byte(0);
  if (version_ >= 7) Byte(2);  // a byte of unknown meaning, 2 in the real units
  Byte(0);
  PackedUInt(Flags);
  if (version_ >= 4) Byte(0);
  return *this;
}

UnitWriter& UnitWriter::SourceFile(std::string_view FileName, int32_t Time, uint8_t Flag, char Kind) {
  return Tag(Kind).Name(FileName).U32(static_cast<uint32_t>(Time)).Byte(Flag);
}

UnitWriter& UnitWriter::Uses(char BlockTag, std::string_view UnitName, uint32_t Stamp, uint32_t EntryFlags) {
  Tag(BlockTag).Name(UnitName).U32(Stamp);
  if (version_ >= 7) U32(EntryFlags);
  return *this;
}

UnitWriter& UnitWriter::ImportType(std::string_view TypeName, uint32_t Hash) {
  return Tag('f').Name(TypeName).U32(Hash);
}

UnitWriter& UnitWriter::ImportTypeSized(std::string_view TypeName, uint32_t RttiSize, uint32_t Hash) {
  return Tag('n').Name(TypeName).PackedUInt(RttiSize).U32(Hash);
}

UnitWriter& UnitWriter::ImportAddr(std::string_view AddrName, uint32_t HashOrOrdinal) {
  return Tag('g').Name(AddrName).U32(HashOrOrdinal);
}

UnitWriter& UnitWriter::EndBlock() { return Tag('c'); }

UnitWriter& UnitWriter::NameFlags(std::string_view DeclName, uint8_t Flags, uint32_t Hash) {
  Name(DeclName);
  if (version_ >= 6) {
    // Packed: the byte's bits one place down (the interface bit 0x80 is
    // 0x40), with the hints.
    const uint32_t packed = static_cast<uint32_t>(Flags >> 1) | TakeHints();
    PackedUInt(packed);
    if (packed & 0x40) U32(Hash);
    return *this;
  }
  Byte(Flags);
  if (Flags & 0x80) U32(Hash);
  return *this;
}

uint32_t UnitWriter::TakeHints() {
  const uint32_t h = hints_;
  hints_ = 0;
  return h;
}

UnitWriter& UnitWriter::ProcFlags(uint8_t BProc) {
  if (version_ >= 6) {
    const uint32_t packed = (BProc & 0x80 ? 0x40u : 0u) | TakeHints();
    PackedUInt(packed);
    if (packed & 0x40) U32(0);
    return *this;
  }
  Byte(BProc);
  if (BProc == 1) Byte(0);  // D1_B0 without D1_D
  if (BProc >= 2) U32(0);   // D1_D
  return *this;
}

UnitWriter& UnitWriter::UnitNameRecord(std::string_view UnitName, uint32_t UnitAddr, bool First) {
  Tag('4').Name(UnitName);
  if (First)
    PackedUInt(0x40).U32(0x40666969);
  else
    PackedUInt(0);
  return PackedUInt(UnitAddr).Tag('c');
}

UnitWriter& UnitWriter::InitMark(int32_t Value) { return Tag(0x9E).PackedInt(Value); }

UnitWriter& UnitWriter::DispatchMark(uint8_t B, uint32_t DeclAddr, uint32_t X, uint32_t Y) {
  return Tag(0x9C).Byte(B).PackedUInt(DeclAddr).PackedUInt(X).PackedUInt(Y);
}

UnitWriter& UnitWriter::TypeDecl(std::string_view DeclName, uint32_t TypeIndex, uint8_t Flags, uint32_t Hash) {
  return Tag('*').NameFlags(DeclName, Flags, Hash).PackedUInt(TypeIndex);
}

UnitWriter& UnitWriter::VarDecl(std::string_view DeclName, uint32_t TypeIndex, uint32_t Ofs, uint8_t Flags, char T,
                                uint32_t Hash) {
  return Tag(T).NameFlags(DeclName, Flags, Hash).PackedUInt(TypeIndex).PackedUInt(Ofs);
}

UnitWriter& UnitWriter::ConstInline(std::string_view DeclName, uint32_t TypeIndex, int64_t Value, uint8_t Flags,
                                    uint32_t XIndex) {
  Tag('%').NameFlags(DeclName, Flags, 3).PackedUInt(TypeIndex);
  // Only generation 5 has this field; for older ones XIndex is ignored.
  if (version_ > 4) PackedUInt(XIndex);
  // The zero is the value size that marks an inline value.
  return PackedUInt(0).Packed64(Value);
}

// Value must not be empty: its size would be written as 0, which announces an inline value that
// does not follow.
UnitWriter& UnitWriter::ConstBytes(std::string_view DeclName, uint32_t TypeIndex, const std::vector<uint8_t>& Value,
                                   uint8_t Flags, uint32_t XIndex) {
  Tag('%').NameFlags(DeclName, Flags, 3).PackedUInt(TypeIndex);
  if (version_ > 4) PackedUInt(XIndex);
  return PackedUInt(static_cast<uint32_t>(Value.size())).Raw(Value);
}

// RttiSz is written before Sz although it comes later in the arguments. The definition has no name
// of its own; a TypeDecl() after it gives one.
UnitWriter& UnitWriter::TypeHeader(char T, int32_t Sz, uint32_t RttiSz, uint32_t V) {
  return Tag(T).PackedUInt(RttiSz).PackedInt(Sz).PackedUInt(V);
}

// The bounds go through Packed64(), so an upper bound of 4294967295 needs generation 4 or 5. In
// older ones it throws when the start of the record is already in the buffer.
UnitWriter& UnitWriter::RangeType(char T, int32_t Sz, uint32_t BaseType, int64_t Lo, int64_t Hi) {
  TypeHeader(T, Sz).PackedUInt(BaseType);
  // An enumeration has one more field between its base type and its bounds.
  if (T == 'C') PackedInt(0);
  return Packed64(Lo).Packed64(Hi).Byte(0);
}

UnitWriter& UnitWriter::TypedConst(std::string_view DeclName, uint32_t TypeIndex, uint8_t Flags) {
  return VarDecl(DeclName, TypeIndex, 0, Flags, '\'');
}

UnitWriter& UnitWriter::FloatType(int32_t Sz, uint8_t Kind) { return TypeHeader('I', Sz).Byte(Kind); }

UnitWriter& UnitWriter::PointerType(uint32_t TargetType) { return TypeHeader('E', 4).PackedUInt(TargetType); }

UnitWriter& UnitWriter::SetType(int32_t Sz, uint8_t BStart, uint32_t ElemType) {
  return TypeHeader('J', Sz).Byte(BStart).PackedUInt(ElemType);
}

UnitWriter& UnitWriter::ArrayType(char T, int32_t Sz, uint32_t IndexType, uint32_t ElemType) {
  return TypeHeader(T, Sz).Byte(0).PackedUInt(IndexType).PackedUInt(ElemType);
}

UnitWriter& UnitWriter::RecordType(int32_t Sz) { return TypeHeader('M', Sz).Byte(0); }

UnitWriter& UnitWriter::ObjectType(int32_t Sz, uint32_t Parent) {
  return TypeHeader('N', Sz).Byte(0).PackedUInt(Parent).Byte(0).PackedInt(0).Byte(0);
}

UnitWriter& UnitWriter::Field(std::string_view FieldName, uint32_t TypeIndex, int32_t Ofs) {
  return Tag(',').Name(FieldName).PackedUInt(2).PackedUInt(TypeIndex).PackedInt(Ofs);
}

// Closes its empty parameter list itself, so no EndBlock() may follow. Generation 2 has no NDX0
// field, and the argument is dropped there.
UnitWriter& UnitWriter::ProcType(int32_t Sz, uint32_t ResultType, uint32_t NDX0) {
  TypeHeader('H', Sz);
  if (version_ > 2) PackedUInt(NDX0);
  return PackedUInt(ResultType).Tag('c');
}

UnitWriter& UnitWriter::ClassRefType(uint32_t RefType) { return TypeHeader('G', 4).PackedUInt(RefType).PackedInt(0); }

UnitWriter& UnitWriter::Proc(std::string_view ProcName, uint32_t Sz, uint8_t BProc, uint32_t ResultType) {
  Tag('(').Name(ProcName).ProcFlags(BProc);
  Byte(0).PackedUInt(Sz);
  if (version_ > 2) PackedInt(0);
  return PackedUInt(ResultType).Tag('c');
}

UnitWriter& UnitWriter::LiteralHolder(uint32_t Sz) {
  Tag('(').Name("");
  // Generations 6 and 7 mark such a block in its flags (the three- and
  // two-byte forms the real units use).
  if (version_ == 6)
    PackedUIntWidth(0x8000, 3);
  else if (version_ >= 7)
    PackedUIntWidth(0x800, 2);
  else
    Byte(0);
  return Byte(0).PackedUInt(Sz);
}

UnitWriter& UnitWriter::DataBlock(const std::vector<uint8_t>& Bytes) {
  return Tag('l').PackedUInt(static_cast<uint32_t>(Bytes.size())).Raw(Bytes);
}

// Stores each offset as the distance from the one before: 0, 3, 8, 11, 12 become 0, 3, 5, 3, 1.
// Equal offsets give 0, but a descending one would wrap to a huge unsigned distance, so entries
// must be sorted.
UnitWriter& UnitWriter::FixupTable(const std::vector<Fixup>& Entries) {
  Tag('m').PackedUInt(static_cast<uint32_t>(Entries.size()));
  uint32_t at = 0;
  for (const Fixup& f : Entries) {
    PackedUInt(f.Offset - at).Byte(f.Kind).PackedUInt(f.Target);
    at = f.Offset;
  }
  return *this;
}

// Adds no bytes, so it must come before the declaration's first byte.
DataLayout& DataLayout::Begin(uint32_t Target) { return Mark(declStart_, Target); }

DataLayout& DataLayout::Raw(const std::vector<uint8_t>& Bs) {
  bytes_.insert(bytes_.end(), Bs.begin(), Bs.end());
  return *this;
}

DataLayout& DataLayout::U32(uint32_t V) {
  for (int k = 0; k < 4; ++k) bytes_.push_back(static_cast<uint8_t>(V >> (8 * k)));
  return *this;
}

// The fixup is marked before the value is added, since Mark() takes the current end of the bytes
// as its offset. A negative Kind selects the address kind of the writer's generation.
DataLayout& DataLayout::Addr(uint32_t Target, uint32_t Addend, int Kind) {
  Mark(Kind < 0 ? addr_ : static_cast<uint8_t>(Kind), Target);
  return U32(Addend);
}

// Bytes are only ever appended, so fixups come out in ascending order, as FixupTable() needs them.
DataLayout& DataLayout::Mark(uint8_t Kind, uint32_t Target) {
  fixups_.push_back({Offset(), Kind, Target});
  return *this;
}

// A negative Length stands for the real text size; any other is stored as given, even if it
// disagrees with the characters. "abc" takes 12 bytes: two words, three characters and the final
// 0.
DataLayout& DataLayout::LongStr(std::string_view Text, uint32_t RefCount, int64_t Length) {
  U32(RefCount).U32(static_cast<uint32_t>(Length < 0 ? static_cast<int64_t>(Text.size()) : Length));
  for (char c : Text) bytes_.push_back(static_cast<uint8_t>(c));
  bytes_.push_back(0);
  return *this;
}

// Gives the same bytes as Proc() with BProc 0.
UnitWriter& UnitWriter::ProcDecl(std::string_view DeclName, uint32_t Size, uint32_t ResultType) {
  Tag('(').Name(DeclName).Byte(0).Byte(0).PackedUInt(Size);
  if (version_ > 2) PackedInt(0);
  return PackedUInt(ResultType).Tag('c');
}

UnitWriter& UnitWriter::Routines(const std::vector<Routine>& Rs, uint32_t FirstIndex) {
  const uint8_t declStart = DeclStartFixupKind();
  std::vector<uint8_t> code;
  std::vector<Fixup> fixups;
  uint32_t index = FirstIndex;
  for (const Routine& r : Rs) {
    if (r.DataTag == '(')
      ProcDecl(r.Name, static_cast<uint32_t>(r.Code.size()));
    else
      VarDecl(r.Name, r.TypeIndex, 0, 0x80, r.DataTag);
    const uint32_t at = static_cast<uint32_t>(code.size());
    fixups.push_back({at, declStart, index});
    for (const Fixup& f : r.Fixups) fixups.push_back({at + f.Offset, f.Kind, f.Target == 0 ? index : f.Target});
    code.insert(code.end(), r.Code.begin(), r.Code.end());
    ++index;
  }
  // The unit's own routine: its declaration start ends the last block.
  Tag('(').Name("").Byte(0).Byte(0).PackedUInt(1);
  fixups.push_back({static_cast<uint32_t>(code.size()), declStart, index});
  code.push_back(0xC3);
  return DataBlock(code).FixupTable(fixups);
}

// Patches a copy, so the writer can go on and be finished again later. The size covers the whole
// image, header included.
std::vector<uint8_t> UnitWriter::Finish() const {
  std::vector<uint8_t> out = bytes_;
  if (hasHeader_ && out.size() >= 8) {
    uint32_t size = static_cast<uint32_t>(out.size());
    for (int k = 0; k < 4; ++k) out[4 + static_cast<size_t>(k)] = static_cast<uint8_t>(size >> (8 * k));
  }
  return out;
}

void UnitWriter::WriteFile(const std::string& Path) const {
  std::vector<uint8_t> out = Finish();
  std::ofstream f(Path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // A stream that failed to open stays failed through the write, so this one check covers both
  // errors.
  if (!f) throw std::runtime_error("cannot write " + Path);
}

}  // namespace morvia::testing
