// Generated 32-bit instructions for the differential test and the benchmark:
// every opcode of the one-byte and 0F maps that the decoder covers, with a
// spread of ModR/M, SIB, displacement, immediate and prefix forms (before the
// MMX, SSE and SSE2 opcodes also the 66, F2 and F3 that select their forms),
// and the x87 escapes.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace morvia::x86diff {

inline constexpr int kSampleSize = 24;

// One instruction followed by random bytes, so that every decoder sees the
// same bytes whatever length it finds.
struct TSample {
  uint8_t Bytes[kSampleSize] = {};
  uint8_t PrefixLen = 0;
  uint8_t OpcodeLen = 1;  // 2 for the 0F map

  uint8_t Op() const { return Bytes[PrefixLen]; }
  bool TwoByte() const { return OpcodeLen == 2; }
  uint8_t Op2() const { return Bytes[PrefixLen + 1]; }
  // The byte after the opcode: the ModR/M byte of the forms that have one.
  uint8_t ModRM() const { return Bytes[PrefixLen + OpcodeLen]; }
  uint8_t Mod() const { return ModRM() >> 6; }
  uint8_t Reg() const { return (ModRM() >> 3) & 7; }
  uint8_t Rm() const { return ModRM() & 7; }
  bool HasPrefix(uint8_t P) const;
};

// Opcodes the decoder's maps cover (prefixes and 0F itself excluded).
bool CoveredOneByte(uint8_t Op);
bool CoveredTwoByte(uint8_t Op);
// The 0F opcodes of MMX, SSE and SSE2, whose forms the prefixes 66, F2 and F3
// select.
bool SimdTwoByte(uint8_t Op);

class TInstrGenerator {
 public:
  explicit TInstrGenerator(uint64_t Start) : Rng_(Start) {}

  // Every covered one-byte and 0F opcode and every x87 escape with each of the
  // 256 values of the byte after the opcode, the rest random, prefixes drawn
  // from the spread.
  void AllForms(std::vector<TSample>& Out);
  // One sample of opcode Op (0F: Op2 of the two-byte map) with ModR/M value M.
  TSample Make(uint8_t Op, int Op2, uint8_t M);
  // A sample of a covered opcode, weighted towards the opcodes compiled code
  // is made of.
  TSample RandomCodeLike();

  uint32_t Next() { return static_cast<uint32_t>(Rng_()); }

 private:
  void AddPrefixes(TSample& S, uint8_t Op, int Op2, uint8_t M, uint8_t* Pre, int& N);
  std::mt19937_64 Rng_;
};

}  // namespace morvia::x86diff
