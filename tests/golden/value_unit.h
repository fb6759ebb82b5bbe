// The writer of the golden cases of values: a unit of declarations that
// keeps count of the type and address indices they take and lays out the
// memory of its typed constants, and the bytes of numbers.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "loader/format_traits.h"
#include "writer/unit_writer.h"

namespace morvia::testing {

inline constexpr uint8_t kInterface = 0x80;

// Writes a unit of declarations and keeps count of the type and address
// indices they take, and lays out the memory of its typed constants.
class ValueUnit {
 public:
  explicit ValueUnit(int Version = 5, std::string_view Source = "Values.pas", uint32_t Stamp = 0x12345678)
      : w_(Version), data_(w_) {
    w_.Header(Stamp).SourceFile(Source);
    // Where the generation keeps address 1 for the initialisation routine,
    // the declarations start at 2.
    if (FormatTraitsOf(Version)->InitRoutineFirstSlot) addr_ = 2;
  }

  UnitWriter& W() { return w_; }
  DataLayout& Data() { return data_; }

  // A uses block with imported addresses (the unit itself takes a slot).
  std::vector<uint32_t> Uses(std::string_view Unit, std::initializer_list<std::string_view> Addrs) {
    w_.Uses('d', Unit, 0);
    ++addr_;
    std::vector<uint32_t> out;
    for (std::string_view a : Addrs) {
      w_.ImportAddr(a, 0);
      out.push_back(addr_++);
    }
    w_.EndBlock();
    return out;
  }
  // A uses block with imported types, each with the hash given (the unit
  // itself takes an address slot, each import a type and an address slot):
  // their type indices.
  std::vector<uint32_t> UsesTypes(std::string_view Unit, uint32_t Stamp,
                                  const std::vector<std::pair<std::string_view, uint32_t>>& Types) {
    w_.Uses('d', Unit, Stamp);
    ++addr_;
    std::vector<uint32_t> out;
    for (const auto& [name, hash] : Types) {
      w_.ImportType(name, hash);
      out.push_back(type_++);
      ++addr_;
    }
    w_.EndBlock();
    return out;
  }
  // Call after writing one type record: its index.
  uint32_t Type() { return type_++; }
  uint32_t Range(char Tag, int32_t Sz, int64_t Lo, int64_t Hi, std::string_view Name = {}, uint32_t Base = 0) {
    w_.RangeType(Tag, Sz, Base ? Base : type_, Lo, Hi);
    uint32_t t = Type();
    if (!Name.empty()) TypeName(Name, t);
    return t;
  }
  // An enumeration with its constants.
  uint32_t Enum(std::string_view Name, std::initializer_list<std::string_view> Names, int32_t Sz = 1) {
    w_.RangeType('C', Sz, type_, 0, static_cast<int64_t>(Names.size()) - 1);
    uint32_t t = Type();
    int64_t v = 0;
    for (std::string_view n : Names) Const(n, t, v++);
    TypeName(Name, t);
    return t;
  }
  uint32_t Record(int32_t Sz, std::initializer_list<std::tuple<std::string_view, uint32_t, int32_t>> Fields,
                  std::string_view Name = {}, bool Object = false) {
    if (Object)
      w_.ObjectType(Sz);
    else
      w_.RecordType(Sz);
    uint32_t t = Type();
    for (const auto& [n, type, ofs] : Fields) {
      w_.Field(n, type, ofs);
      ++addr_;
    }
    w_.EndBlock();
    if (!Name.empty()) TypeName(Name, t);
    return t;
  }
  uint32_t TypeName(std::string_view Name, uint32_t T) {
    w_.TypeDecl(Name, T);
    return addr_++;
  }
  uint32_t Const(std::string_view Name, uint32_t T, int64_t V) {
    w_.ConstInline(Name, T, V, kInterface);
    return addr_++;
  }
  uint32_t ConstBytes(std::string_view Name, uint32_t T, const std::vector<uint8_t>& Bytes) {
    w_.ConstBytes(Name, T, Bytes, kInterface);
    return addr_++;
  }
  uint32_t Var(std::string_view Name, uint32_t T) {
    w_.VarDecl(Name, T, 0, kInterface);
    return addr_++;
  }
  uint32_t Proc(std::string_view Name, const std::vector<uint8_t>& Code) {
    w_.Proc(Name, static_cast<uint32_t>(Code.size()));
    uint32_t a = addr_++;
    data_.Begin(a).Raw(Code);
    return a;
  }
  // A typed constant whose memory Fill writes; with no Fill it gets none.
  uint32_t TypedConst(std::string_view Name, uint32_t T, const std::function<void(DataLayout&)>& Fill = {}) {
    w_.TypedConst(Name, T, kInterface);
    uint32_t a = addr_++;
    if (Fill) {
      data_.Begin(a);
      Fill(data_);
    }
    return a;
  }
  // A routine without a name holding a long string literal block (or, with
  // Zero, the characters and a 0 byte).
  uint32_t Literal(std::string_view Text, uint32_t RefCount = 0xFFFFFFFF, int64_t Length = -1) {
    w_.LiteralHolder(static_cast<uint32_t>(Text.size() + 9));
    uint32_t a = addr_++;
    data_.Begin(a).LongStr(Text, RefCount, Length);
    return a;
  }
  uint32_t ZeroLiteral(std::string_view Text) {
    w_.LiteralHolder(static_cast<uint32_t>(Text.size() + 1));
    uint32_t a = addr_++;
    std::vector<uint8_t> bytes(Text.begin(), Text.end());
    bytes.push_back(0);
    data_.Begin(a).Raw(bytes);
    return a;
  }
  // The initialisation routine ends the memory of the last declaration; then
  // the data block and the fixup table.
  std::vector<uint8_t> Finish() {
    w_.LiteralHolder(0);
    data_.Begin(addr_++);
    w_.DataBlock(data_.Bytes()).FixupTable(data_.Fixups()).Tag(0x90);
    return w_.Finish();
  }

 private:
  UnitWriter w_;
  DataLayout data_;
  uint32_t type_ = 1;
  uint32_t addr_ = 1;
};

inline std::vector<uint8_t> LE(uint64_t V, int Bytes) {
  std::vector<uint8_t> out;
  for (int k = 0; k < Bytes; ++k) out.push_back(static_cast<uint8_t>(V >> (8 * k)));
  return out;
}

template <class T>
std::vector<uint8_t> BytesOf(T V) {
  std::vector<uint8_t> out(sizeof V);
  std::memcpy(out.data(), &V, sizeof V);
  return out;
}

// An 80-bit extended number: significand with its integer bit, exponent
// with the sign in its top bit.
inline std::vector<uint8_t> Extended(uint64_t Significand, uint16_t SignExponent) {
  std::vector<uint8_t> out = LE(Significand, 8);
  out.push_back(static_cast<uint8_t>(SignExponent));
  out.push_back(static_cast<uint8_t>(SignExponent >> 8));
  return out;
}

}  // namespace morvia::testing
