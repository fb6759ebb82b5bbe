#include "instr_gen.h"

#include <algorithm>

namespace morvia::x86diff {

// The search stops after PrefixLen bytes, so an equal value in the opcode or the random tail does
// not count.
bool TSample::HasPrefix(uint8_t P) const { return std::find(Bytes, Bytes + PrefixLen, P) != Bytes + PrefixLen; }

bool CoveredOneByte(uint8_t Op) {
  switch (Op) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: case 0x66: case 0x67:
    case 0xF0: case 0xF2: case 0xF3:  // prefixes
    case 0x0F:                        // the two-byte map
    case 0xD6: case 0xF1:             // not in the map
      return false;
    default:
      return true;
  }
}

bool SimdTwoByte(uint8_t Op) {
  return (Op >= 0x10 && Op <= 0x17) || (Op >= 0x28 && Op <= 0x2F) || (Op >= 0x50 && Op <= 0x77) ||
         (Op >= 0x7C && Op <= 0x7F) || (Op >= 0xC2 && Op <= 0xC6) || (Op >= 0xD0 && Op <= 0xFE);
}

bool CoveredTwoByte(uint8_t Op) {
  if (SimdTwoByte(Op)) return true;
  if ((Op >= 0x40 && Op <= 0x4F) || (Op >= 0x80 && Op <= 0x9F) || (Op >= 0x18 && Op <= 0x1F)) return true;
  if (Op >= 0xC8) return Op <= 0xCF;
  switch (Op) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x05: case 0x06: case 0x08: case 0x09: case 0x0B:
    case 0x0D: case 0x0E: case 0x0F:
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x26:
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35:
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA4: case 0xA5: case 0xA6: case 0xA7:
    case 0xA8: case 0xA9: case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF:
    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7: case 0xB9: case 0xBA:
    case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF: case 0xC0: case 0xC1: case 0xC7:
      return true;
    default:
      return false;
  }
}

namespace {

// Instructions that accept LOCK with a memory destination.
bool Lockable(uint8_t Op, int Op2, uint8_t M) {
  const uint8_t reg = (M >> 3) & 7;
  if ((M >> 6) == 3) return false;
  if (Op2 >= 0) {
    switch (Op2) {
      case 0xAB: case 0xB0: case 0xB1: case 0xB3: case 0xBB: case 0xC0: case 0xC1:
        return true;
      case 0xC7:
        return reg == 1;
      case 0xBA:
        return reg >= 5;
      default:
        return false;
    }
  }
  if (Op < 0x38 && (Op & 7) < 2) return true;  // ADD..XOR r/m, reg
  switch (Op) {
    case 0x80: case 0x81: case 0x82: case 0x83:
      return reg != 7;
    case 0x86: case 0x87:
      return true;
    case 0xF6: case 0xF7:
      return reg == 2 || reg == 3;
    case 0xFE: case 0xFF:
      return reg <= 1;
    default:
      return false;
  }
}

constexpr uint8_t kSegPrefixes[6] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};

// The suffix bytes that name a 3DNow! instruction (0F 0F).
constexpr uint8_t k3DNowSuffixes[] = {0x0C, 0x0D, 0x1C, 0x1D, 0x8A, 0x8E, 0x90, 0x94, 0x96, 0x97, 0x9A, 0x9E,
                                      0xA0, 0xA4, 0xA6, 0xA7, 0xAA, 0xAE, 0xB0, 0xB4, 0xB6, 0xB7, 0xBB, 0xBF};

// The bytes of the ModR/M operand at P: the ModR/M byte, a SIB byte, the
// displacement.
int ModRMLength(const uint8_t* P, bool Addr16) {
  const uint8_t mod = P[0] >> 6, rm = P[0] & 7;
  if (mod == 3) return 1;
  if (Addr16) return 1 + (mod == 1 ? 1 : (mod == 2 || rm == 6) ? 2 : 0);
  const uint8_t base = rm == 4 ? (P[1] & 7) : rm;
  return 1 + (rm == 4 ? 1 : 0) + (mod == 1 ? 1 : (mod == 2 || base == 5) ? 4 : 0);
}

}  // namespace

void TInstrGenerator::AddPrefixes(TSample& S, uint8_t Op, int Op2, uint8_t M, uint8_t* Pre, int& N) {
  (void)S;
  const uint32_t pick = Next() % 100;
  auto seg = [&] { Pre[N++] = kSegPrefixes[Next() % 6]; };
  if (pick < 40) {
  } else if (pick < 50) {
    Pre[N++] = 0x66;
  } else if (pick < 58) {
    Pre[N++] = 0x67;
  } else if (pick < 68) {
    seg();
  } else if (pick < 71) {
    seg();
    seg();
  } else if (pick < 76) {
    Pre[N++] = 0x66;
    Pre[N++] = 0x67;
  } else if (pick < 80) {
    seg();
    Pre[N++] = 0x66;
  } else if (pick < 82) {
    Pre[N++] = 0x66;
    Pre[N++] = 0x66;
  } else if (pick < 92) {
    // REP prefixes select other instructions in the 0F map of later
    // processors (POPCNT, LZCNT, TZCNT), so they go only in front of one-byte
    // opcodes and of the MMX, SSE and SSE2 ones, where they select the form.
    if (Op2 < 0) Pre[N++] = (Next() & 1) ? 0xF3 : 0xF2;
  }
  // The prefixes that select the forms of the MMX, SSE and SSE2 opcodes; now
  // and then two of them, where the last REPNE or REPE wins.
  if (Op2 >= 0 && SimdTwoByte(static_cast<uint8_t>(Op2))) {
    static constexpr uint8_t kSelect[3] = {0x66, 0xF3, 0xF2};
    const uint32_t sel = Next() % 8;
    if (sel < 3) Pre[N++] = kSelect[sel];
    if (sel >= 3 && sel < 6) Pre[N++] = kSelect[sel - 3];
    if (sel == 6) {
      Pre[N++] = kSelect[Next() % 3];
      Pre[N++] = kSelect[Next() % 3];
    }
  }
  if (Lockable(Op, Op2, M) && Next() % 3 == 0) Pre[N++] = 0xF0;
  // Mix the order.
  for (int k = N - 1; k > 0; --k) std::swap(Pre[k], Pre[Next() % static_cast<uint32_t>(k + 1)]);
}

TSample TInstrGenerator::Make(uint8_t Op, int Op2, uint8_t M) {
  TSample s;
  for (uint8_t& b : s.Bytes) b = static_cast<uint8_t>(Next());
  uint8_t pre[8];
  int n = 0;
  AddPrefixes(s, Op, Op2, M, pre, n);
  int k = 0;
  for (; k < n; ++k) s.Bytes[k] = pre[k];
  s.PrefixLen = static_cast<uint8_t>(n);
  s.Bytes[k++] = Op;
  if (Op2 >= 0) {
    s.Bytes[k++] = static_cast<uint8_t>(Op2);
    s.OpcodeLen = 2;
  }
  s.Bytes[k++] = M;
  // Small displacements and immediates now and then, as compiled code has.
  if (Next() % 4 == 0) {
    for (int j = k + 1; j < kSampleSize; ++j)
      if (Next() % 2) s.Bytes[j] = 0;
  }
  // 3DNow!: mostly a suffix byte that names an instruction.
  if (Op2 == 0x0F && Next() % 4 != 0)
    s.Bytes[k - 1 + ModRMLength(&s.Bytes[k - 1], s.HasPrefix(0x67))] = k3DNowSuffixes[Next() % sizeof k3DNowSuffixes];
  return s;
}

// Appends to Out without clearing it.
void TInstrGenerator::AllForms(std::vector<TSample>& Out) {
  for (int op = 0; op < 256; ++op) {
    if (!CoveredOneByte(static_cast<uint8_t>(op))) continue;
    for (int m = 0; m < 256; ++m) Out.push_back(Make(static_cast<uint8_t>(op), -1, static_cast<uint8_t>(m)));
  }
  for (int op2 = 0; op2 < 256; ++op2) {
    if (!CoveredTwoByte(static_cast<uint8_t>(op2))) continue;
    for (int m = 0; m < 256; ++m) Out.push_back(Make(0x0F, op2, static_cast<uint8_t>(m)));
  }
  // The x87 escapes once more, for a second spread of SIB bytes and
  // displacements.
  for (int op = 0xD8; op <= 0xDF; ++op)
    for (int m = 0; m < 256; ++m) Out.push_back(Make(static_cast<uint8_t>(op), -1, static_cast<uint8_t>(m)));
}

TSample TInstrGenerator::RandomCodeLike() {
  // Opcodes that make up most of compiled 32-bit code.
  static constexpr uint8_t kFrequent[] = {0x8B, 0x8B, 0x8B, 0x89, 0x89, 0x8D, 0xE8, 0xE8, 0x50, 0x53, 0x56,
                                          0x55, 0x5B, 0x5E, 0x5D, 0x83, 0x83, 0x85, 0x74, 0x75, 0xEB, 0xC3,
                                          0x33, 0x3B, 0x80, 0xC7, 0xFF, 0x6A, 0x68, 0xB8, 0xBA, 0x8A, 0x88,
                                          0x3C, 0x2B, 0x03, 0xE9, 0x7C, 0x7F, 0xD9, 0xDD, 0xC1, 0xF7, 0x90};
  static constexpr uint8_t kFrequent0F[] = {0xB6, 0xB7, 0x84, 0x85, 0x8C, 0x8F, 0x94, 0x95, 0xAF, 0xBE, 0xBF};
  const uint32_t pick = Next() % 100;
  uint8_t m = static_cast<uint8_t>(Next());
  if (pick < 60) {
    // Repeated entries are the weights: 8B fills 3 of the 44 places. The sizeof is the element
    // count only because the elements are single bytes.
    const uint8_t op = kFrequent[Next() % sizeof(kFrequent)];
    // The reg fields and memory forms these opcodes have in real code.
    if (op == 0xC7 || op == 0x8F) m &= 0xC7;
    // LEA has no register form; clearing the top bit turns mod 3 into mod 1, for example C1 into
    // 41.
    if (op == 0x8D && (m >> 6) == 3) m &= 0x7F;
    // Flipping the lowest reg bit moves C1 /6 to /7 and F7 /1 to /0.
    if ((op == 0xC1 || op == 0xF7) && ((m >> 3) & 7) == (op == 0xC1 ? 6 : 1)) m ^= 0x08;
    // Moves /3, /5 and /7 down to the even neighbour: D8 (/3) becomes D0 (/2).
    if (op == 0xFF && ((m >> 3) & 7) % 2 == 1 && ((m >> 3) & 7) != 1) m ^= 0x08;
    return Make(op, -1, m);
  }
  if (pick < 68) return Make(0x0F, kFrequent0F[Next() % sizeof(kFrequent0F)], m);
  // Redraws until a covered opcode comes up. A rejected second byte also discards the 0F, while m
  // stays as drawn.
  for (;;) {
    uint8_t op = static_cast<uint8_t>(Next());
    if (op == 0x0F) {
      uint8_t op2 = static_cast<uint8_t>(Next());
      if (CoveredTwoByte(op2)) return Make(0x0F, op2, m);
    } else if (CoveredOneByte(op)) {
      return Make(op, -1, m);
    }
  }
}

}  // namespace morvia::x86diff
