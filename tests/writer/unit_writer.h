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

  // A uses block: 'd' interface uses, 'e' implementation uses, 'h' DLL.
  UnitWriter& Uses(char BlockTag, std::string_view UnitName, uint32_t Stamp);
  UnitWriter& ImportType(std::string_view TypeName, uint32_t Hash);                        // 'f'
  UnitWriter& ImportTypeSized(std::string_view TypeName, uint32_t RttiSize, uint32_t Hash);  // 'n'
  UnitWriter& ImportAddr(std::string_view AddrName, uint32_t HashOrOrdinal);                // 'g'
  UnitWriter& EndBlock();                                                                   // 'c'

  // The image with the stored size set to the real size (when there is a
  // header), or exactly as written.
  std::vector<uint8_t> Finish() const;
  std::vector<uint8_t> FinishRaw() const { return bytes_; }
  // Writes Finish() to a file.
  void WriteFile(const std::string& Path) const;

 private:
  int version_;
  bool hasHeader_ = false;
  std::vector<uint8_t> bytes_;
};

}  // namespace morvia::testing
