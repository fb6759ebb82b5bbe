// One entry of a unit's fixup table, held in memory as 8 bytes: a 24-bit
// offset in the data block, an 8-bit kind and the AddrTable index of the
// target.
#pragma once

#include <cstdint>

namespace morvia {

struct TFixupEntry {
  uint32_t OfsKind = 0;  // bits 0..23 offset, bits 24..31 kind
  int32_t Target = 0;

  uint32_t Offset() const { return OfsKind & 0xFFFFFF; }
  uint8_t Kind() const { return static_cast<uint8_t>(OfsKind >> 24); }
  static TFixupEntry Make(uint32_t Offset, uint8_t Kind, int32_t Target) {
    return TFixupEntry{(Offset & 0xFFFFFF) | static_cast<uint32_t>(Kind) << 24, Target};
  }
};

static_assert(sizeof(TFixupEntry) == 8);

}  // namespace morvia
