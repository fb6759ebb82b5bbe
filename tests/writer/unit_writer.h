// Writes synthetic unit files of any format generation byte by byte: header,
// source-file records, uses blocks, tags and packed integers of every width.
//
//   auto image = UnitWriter(5).Header().SourceFile("Demo.pas")
//                    .Uses('d', "System", 0x1234).ImportType("Integer", 1).EndBlock()
//                    .Tag(0x61).Finish();
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace morvia::testing {

// Packed date-time of a file: date in the high 16 bits, time in the low 16.
int32_t PackFileTime(int Year, int Month, int Day, int Hour, int Minute, int Second);

class UnitWriter {
 public:
  explicit UnitWriter(int Version = 5);

  int Version() const { return version_; }
  size_t Size() const { return bytes_.size(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  // Raw bytes.
  UnitWriter& Byte(uint8_t B);
  UnitWriter& Raw(std::initializer_list<uint8_t> Bs);
  UnitWriter& Raw(const std::vector<uint8_t>& Bs);
  UnitWriter& U16(uint16_t V);
  UnitWriter& U32(uint32_t V);
  // A tag byte: a character such as 'p' or a number such as 0x90.
  UnitWriter& Tag(int T) { return Byte(static_cast<uint8_t>(T)); }
  // A length-prefixed name of at most 255 bytes.
  UnitWriter& Name(std::string_view N);

  // Packed integers: the shortest form, or a forced width of 1 to 5 bytes.
  UnitWriter& PackedUInt(uint32_t V);
  UnitWriter& PackedUIntWidth(uint32_t V, int Width);
  UnitWriter& PackedInt(int32_t V);
  UnitWriter& PackedIntWidth(int32_t V, int Width);
  // A 64-bit value: the nine-byte form when it does not fit in 32 bits.
  UnitWriter& Packed64(int64_t V);

  // The file header of the generation: magic, size (patched by Finish),
  // stamp and flags where the generation has them.
  UnitWriter& Header(uint32_t Stamp = 0x12345678, uint32_t Flags = 0);
  // A source-file record; Kind 'p' source, 'q' object file, 'r' resource,
  // 's' assembler source.
  UnitWriter& SourceFile(std::string_view FileName, int32_t Time = -1, uint8_t Flag = 0, char Kind = 'p');

  // A uses block: 'd' interface uses, 'e' implementation uses, 'h' DLL;
  // generation 7 writes the entry's flags after the stamp.
  UnitWriter& Uses(char BlockTag, std::string_view UnitName, uint32_t Stamp, uint32_t EntryFlags = 0);
  UnitWriter& ImportType(std::string_view TypeName, uint32_t Hash);                        // 'f'
  UnitWriter& ImportTypeSized(std::string_view TypeName, uint32_t RttiSize, uint32_t Hash);  // 'n'
  UnitWriter& ImportAddr(std::string_view AddrName, uint32_t HashOrOrdinal);                // 'g'
  UnitWriter& EndBlock();                                                                   // 'c'

  // Declaration records. Flags are given as the byte of generations up to
  // 5, whose bit 7 marks the interface part and brings the hash; from
  // generation 6 they are written packed (that bit as 0x40), with the hints.
  UnitWriter& NameFlags(std::string_view DeclName, uint8_t Flags, uint32_t Hash = 0);
  // Hint bits (generation 6 on: 0x200 deprecated, 0x400 platform) for the
  // flags of the next declaration or routine written.
  UnitWriter& Hints(uint32_t Bits) {
    hints_ = Bits;
    return *this;
  }
  // A routine's flags as the generation writes them, given as its BProc
  // byte (0x80: the interface part).
  UnitWriter& ProcFlags(uint8_t BProc);
  // Generation 7: a unit name record (the unit itself first, address 1).
  UnitWriter& UnitNameRecord(std::string_view UnitName, uint32_t UnitAddr, bool First);
  // Generation 7: the records of unknown meaning, 0x9E and 0x9C.
  UnitWriter& InitMark(int32_t Value);
  UnitWriter& DispatchMark(uint8_t B, uint32_t DeclAddr, uint32_t X, uint32_t Y);
  UnitWriter& TypeDecl(std::string_view DeclName, uint32_t TypeIndex, uint8_t Flags = 0x80, uint32_t Hash = 1);
  UnitWriter& VarDecl(std::string_view DeclName, uint32_t TypeIndex, uint32_t Ofs = 0, uint8_t Flags = 0x80,
                      char Tag = ' ', uint32_t Hash = 2);
  // A constant with an inline value (ValSize 0) or with value bytes.
  UnitWriter& ConstInline(std::string_view DeclName, uint32_t TypeIndex, int64_t Value, uint8_t Flags = 0x80,
                          uint32_t XIndex = 0);
  UnitWriter& ConstBytes(std::string_view DeclName, uint32_t TypeIndex, const std::vector<uint8_t>& Value,
                         uint8_t Flags = 0x80, uint32_t XIndex = 0);
  // The header of a type definition: tag, RTTI size, size, third value.
  UnitWriter& TypeHeader(char Tag, int32_t Sz, uint32_t RttiSz = 0, uint32_t V = 0);
  // A range type ('A', 'B', 'D', 'Q' or 'V') or an enumeration ('C').
  UnitWriter& RangeType(char Tag, int32_t Sz, uint32_t BaseType, int64_t Lo, int64_t Hi);
  // Types and declarations that hold values.
  UnitWriter& TypedConst(std::string_view DeclName, uint32_t TypeIndex, uint8_t Flags = 0x80);  // tag 0x27
  UnitWriter& FloatType(int32_t Sz, uint8_t Kind = 0);                                         // 'I'
  UnitWriter& PointerType(uint32_t TargetType);                                                // 'E', 4 bytes
  UnitWriter& SetType(int32_t Sz, uint8_t BStart, uint32_t ElemType);                          // 'J'
  // An array ('L'), a short string ('K') or a long string ('R').
  UnitWriter& ArrayType(char Tag, int32_t Sz, uint32_t IndexType, uint32_t ElemType);
  // A record ('M') or an old-style object ('N'): the header, then Field()
  // for each field, then EndBlock().
  UnitWriter& RecordType(int32_t Sz);
  UnitWriter& ObjectType(int32_t Sz, uint32_t Parent = 0);
  UnitWriter& Field(std::string_view FieldName, uint32_t TypeIndex, int32_t Ofs);
  // A procedural type without parameters ('H'); NDX0 bit 0x10 makes it a
  // method pointer.
  UnitWriter& ProcType(int32_t Sz, uint32_t ResultType, uint32_t NDX0 = 0);
  UnitWriter& ClassRefType(uint32_t RefType);  // 'G', 4 bytes
  // A routine with a name, Sz bytes of code and no parameters; BProc 0x80
  // lists it in the interface.
  UnitWriter& Proc(std::string_view ProcName, uint32_t Sz, uint8_t BProc = 0x80, uint32_t ResultType = 0);
  // A routine without a name whose memory holds literals (Sz bytes).
  UnitWriter& LiteralHolder(uint32_t Sz);

  // The data block and the fixup table (offsets ascending).
  UnitWriter& DataBlock(const std::vector<uint8_t>& Bytes);
  struct Fixup {
    uint32_t Offset;
    uint8_t Kind;
    uint32_t Target;
  };
  UnitWriter& FixupTable(const std::vector<Fixup>& Entries);

  // The fixup kinds of the generation: the first address kind and the kind
  // that marks the start of a declaration's memory.
  uint8_t AddrFixupKind() const { return 1; }
  uint8_t DeclStartFixupKind() const { return version_ == 2 ? 3 : version_ >= 7 ? 6 : 5; }

  // A routine record ('(') without parameters, listed in the implementation
  // part only, with a code size of Size bytes (generation 3 and later).
  UnitWriter& ProcDecl(std::string_view DeclName, uint32_t Size, uint32_t ResultType = 0);

  // Routines whose code lies in the data block: their records (taking the
  // address indices FirstIndex, FirstIndex + 1, ... in order), a last
  // unnamed unit routine whose block starts after their code, the data block
  // with their code one after the other, and the fixup table: a declaration
  // start per routine and its own fixups, whose offsets count from the
  // routine's start and whose Target 0 names the routine itself. An entry
  // with a DataTag other than '(' is a data declaration of that tag among
  // the routines instead (a typed constant '\'', a virtual method table
  // '&'), of type TypeIndex, whose memory holds Code.
  struct Routine {
    std::string Name;
    std::vector<uint8_t> Code;
    std::vector<Fixup> Fixups;
    char DataTag = '(';
    uint32_t TypeIndex = 0;
  };
  UnitWriter& Routines(const std::vector<Routine>& Rs, uint32_t FirstIndex);

  // The image with the stored size set to the real size (when there is a
  // header), or exactly as written.
  std::vector<uint8_t> Finish() const;
  std::vector<uint8_t> FinishRaw() const { return bytes_; }
  // Writes Finish() to a file.
  void WriteFile(const std::string& Path) const;

 private:
  uint32_t TakeHints();

  int version_;
  bool hasHeader_ = false;
  uint32_t hints_ = 0;
  std::vector<uint8_t> bytes_;
};

// Lays out a data block: the memory of each declaration begins with its
// declaration-start fixup, address fixups name the targets of 4-byte values.
class DataLayout {
 public:
  explicit DataLayout(const UnitWriter& W) : declStart_(W.DeclStartFixupKind()), addr_(W.AddrFixupKind()) {}

  uint32_t Offset() const { return static_cast<uint32_t>(bytes_.size()); }
  // Starts the memory of the declaration at address index Target.
  DataLayout& Begin(uint32_t Target);
  DataLayout& Raw(const std::vector<uint8_t>& Bs);
  DataLayout& U32(uint32_t V);
  // A 4-byte value Addend with an address fixup to Target (or of Kind).
  DataLayout& Addr(uint32_t Target, uint32_t Addend = 0, int Kind = -1);
  // A fixup at the current offset without bytes.
  DataLayout& Mark(uint8_t Kind, uint32_t Target);
  // A long string literal block: reference count, length, characters, 0.
  DataLayout& LongStr(std::string_view Text, uint32_t RefCount = 0xFFFFFFFF, int64_t Length = -1);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  const std::vector<UnitWriter::Fixup>& Fixups() const { return fixups_; }

 private:
  uint8_t declStart_, addr_;
  std::vector<uint8_t> bytes_;
  std::vector<UnitWriter::Fixup> fixups_;
};

}  // namespace morvia::testing
