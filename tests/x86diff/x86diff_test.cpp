// Differential test of the decoder against Zydis (the primary oracle) and
// Capstone (the second vote): over every covered opcode of the one-byte and 0F
// maps (MMX, SSE and SSE2 with the prefixes that select their forms, 3DNow!
// with its suffix byte) and the x87 escapes, with a spread of ModR/M, SIB, displacement and prefix forms,
// every instruction must have the oracles' length and, under the spelling
// table below, their mnemonic. The forms where a difference is expected are
// listed in kKnownDiffs with the reason for each; a length that both oracles
// find and this decoder does not is allowed only where the reason says so.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "code/decoder.h"
#include "loader/fixups.h"
#include "instr_gen.h"
#include "oracles.h"

namespace morvia::x86diff {
namespace {

constexpr uint64_t kRngStart = 20240611;

// ---------------------------------------------------------------------------
// Spelling

// Oracle spellings of mnemonics that this decoder names otherwise.
constexpr std::pair<std::string_view, std::string_view> kSpellings[] = {
    {"FWAIT", "WAIT"},          // 9B
    {"INT3", "INT"},            // CC: INT $3
    {"RETF", "RET"},            // CA, CB: RET FAR
    {"LCALL", "CALL"},          // 9A, FF /3: CALL ...,FAR
    {"LJMP", "JMP"},            // EA, FF /5
    {"PUSHAL", "PUSHAD"},       // 60
    {"POPAL", "POPAD"},         // 61
    {"PUSHAW", "PUSHA"},        // 66 60
    {"POPAW", "POPA"},          // 66 61
    {"XLATB", "XLAT"},          // D7
    {"PAUSE", "NOP"},           // F3 90: REPE NOP
    {"UD2", "ILLEGAL"},         // 0F 0B
    {"UD1", "ILLEG1"},          // 0F B9
    {"UD2B", "ILLEG1"},         // 0F B9
    {"FENI8087_NOP", "FENI"},   // DB E0
    {"FDISI8087_NOP", "FDISI"}, // DB E1
    {"FSETPM287_NOP", "FSETPM"},// DB E4
    {"FSTPNCE", "FSTP"},        // D9 D8-DF, the undocumented second encoding of FSTP ST(i)
    {"PFCPIT1", "PFRCPIT1"},    // 0F 0F /r A6, as Zydis spells it
    {"PFSQRT", "PFRSQRT"},      // 0F 0F /r 97, as Zydis spells it
};

// Condition names with several spellings, mapped to one; applied to the
// stems J, SET, CMOV and FCMOV on both sides.
constexpr std::pair<std::string_view, std::string_view> kConditions[] = {
    {"Z", "E"},    {"NZ", "NE"}, {"C", "B"},   {"NAE", "B"}, {"NC", "NB"}, {"AE", "NB"},
    {"NA", "BE"},  {"NBE", "A"}, {"PE", "P"},  {"PO", "NP"}, {"NGE", "L"}, {"NL", "GE"},
    {"NG", "LE"},  {"NLE", "G"},
};

std::string Upper(std::string_view S) {
  std::string u(S);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Capstone names CMPPS, CMPPD, CMPSS and CMPSD by the predicate of their
// immediate (CMPLTPS for predicate 1); the decoder prints the immediate.
constexpr std::string_view kComparePredicates[] = {"EQ", "LT", "LE", "UNORD", "NEQ", "NLT", "NLE", "ORD"};

std::string Canonical(std::string_view Name) {
  std::string u = Upper(Name);
  if (u.size() > 5 && u.starts_with("CMP")) {
    const std::string_view v(u), suffix = v.substr(v.size() - 2);
    if (suffix == "PS" || suffix == "PD" || suffix == "SS" || suffix == "SD")
      for (std::string_view p : kComparePredicates)
        if (v.substr(3, v.size() - 5) == p) return "CMP" + std::string(suffix);
  }
  for (auto [from, to] : kSpellings)
    if (u == from) return std::string(to);
  for (std::string_view stem : {"FCMOV", "CMOV", "SET", "J"}) {
    if (u.size() <= stem.size() || std::string_view(u).substr(0, stem.size()) != stem) continue;
    std::string_view cond = std::string_view(u).substr(stem.size());
    for (auto [from, to] : kConditions)
      if (cond == from) return std::string(stem) + std::string(to);
    break;
  }
  return u;
}

// ---------------------------------------------------------------------------
// This decoder

struct TOurDecode {
  bool Ok = false;
  uint32_t Length = 0;
  bool Unknown = false;  // mnemonic ?
  std::string Mnemonic;  // name prefix, mnemonic, condition, name suffix
  bool KeptRep = false;  // a REPNE or REPE is still a prefix of the text
};

TOurDecode DecodeOurs(const uint8_t* P, size_t N) {
  TOurDecode d;
  SetFixupBlock(P, P, static_cast<int32_t>(N));
  SetDecodePosition(P);
  if (!DecodeInstruction()) return d;
  const TInstrRecord& r = InstrRecord;
  d.Ok = true;
  d.Length = InstrLength();
  d.Unknown = r.Mnemonic == ncUnknown;
  if (r.NamePrefix) d.Mnemonic += NameOf(r.NamePrefix);
  std::string_view m = NameOf(r.Mnemonic);
  const bool stem = !m.empty() && m.back() == '_';
  if (stem) m.remove_suffix(1);
  d.Mnemonic += m;
  if (stem && r.OperandCount > 0 && r.Operands[0].Kind == okName) d.Mnemonic += NameOf(r.Operands[0].Value);
  if (r.NameSuffix) d.Mnemonic += NameOf(r.NameSuffix);
  for (int k = 0; k < r.PrefixCount; ++k) d.KeptRep |= r.Prefixes[k] == ncREPNE || r.Prefixes[k] == ncREPE;
  return d;
}

// ---------------------------------------------------------------------------
// Known differences

enum TAllow : uint16_t {
  alZydisRejects = 1 << 0,     // Zydis does not decode the form
  alZydisLength = 1 << 1,      // Zydis finds another length
  alZydisName = 1 << 2,        // Zydis names it otherwise
  alCapstoneRejects = 1 << 3,
  alCapstoneLength = 1 << 4,
  alCapstoneName = 1 << 5,
  alWeRefuse = 1 << 6,         // this decoder does not decode the form
  alBothLengths = 1 << 7,      // both oracles find another length than this decoder
};

constexpr uint16_t kRejects = alZydisRejects | alCapstoneRejects;
constexpr uint16_t kNames = alZydisName | alCapstoneName;
// The length of one oracle, or of each where they disagree with each other;
// a length that both find and this decoder does not needs alBothLengths,
// which only the deliberate forms below allow.
constexpr uint16_t kLengths = alZydisLength | alCapstoneLength;
constexpr uint16_t kAnything = kRejects | kNames | kLengths;

struct TKnownDiff {
  const char* Forms;
  bool (*Match)(const TSample&);
  uint16_t Allow;
  const char* Reason;
};

bool One(const TSample& S, uint8_t Op) { return !S.TwoByte() && S.Op() == Op; }
bool Two(const TSample& S, uint8_t Op) { return S.TwoByte() && S.Op2() == Op; }
bool Mem(const TSample& S) { return S.Mod() != 3; }
bool IsX87(const TSample& S) { return !S.TwoByte() && S.Op() >= 0xD8 && S.Op() <= 0xDF; }
// The prefix that selects the form of an MMX, SSE or SSE2 opcode: the last
// F2 or F3, else 66; 0 for none.
uint8_t FormPrefix(const TSample& S) {
  uint8_t rep = 0;
  for (int k = 0; k < S.PrefixLen; ++k)
    if (S.Bytes[k] == 0xF2 || S.Bytes[k] == 0xF3) rep = S.Bytes[k];
  return rep ? rep : S.HasPrefix(0x66) ? 0x66 : 0;
}
// Capstone 4 takes only the prefix right before the opcode.
uint8_t CapstoneFormPrefix(const TSample& S) {
  const uint8_t last = S.PrefixLen ? S.Bytes[S.PrefixLen - 1] : 0;
  return last == 0x66 || last == 0xF2 || last == 0xF3 ? last : 0;
}
bool Simd(const TSample& S) { return S.TwoByte() && SimdTwoByte(S.Op2()); }
bool TwoIn(const TSample& S, uint8_t First, uint8_t Last) {
  return S.TwoByte() && S.Op2() >= First && S.Op2() <= Last;
}
// A 66, F2 or F3 before a 0F opcode that selects none of its forms: a REPNE
// or REPE that the decoder keeps as a prefix, or a 66 without which the
// mnemonic stays the same.
bool FormPrefixSelectsNothing(const TSample& S) {
  const uint8_t p = S.TwoByte() ? FormPrefix(S) : 0;
  if (p == 0) return false;
  const TOurDecode with = DecodeOurs(S.Bytes, kSampleSize);
  if (!with.Ok || p != 0x66) return with.KeptRep;
  uint8_t b[kSampleSize];
  size_t n = 0;
  for (size_t k = 0; k < kSampleSize; ++k)
    if (k >= S.PrefixLen || S.Bytes[k] != 0x66) b[n++] = S.Bytes[k];
  const TOurDecode without = DecodeOurs(b, n);
  return without.Ok && without.Mnemonic == with.Mnemonic;
}
bool X87Reg(const TSample& S, uint8_t Op, uint8_t First, uint8_t Last) {
  return One(S, Op) && S.ModRM() >= First && S.ModRM() <= Last;
}

const TKnownDiff kKnownDiffs[] = {
    // Deliberate forms of this decoder.
    {"prefix that selects no form", FormPrefixSelectsNothing, alZydisRejects | alCapstoneName | alCapstoneRejects,
     "a 66, F2 or F3 that selects no form of the 0F opcode leaves the form without it, a REPNE or REPE printed "
     "as such, as the processors of the time run it; Zydis refuses the combination, Capstone picks the form by "
     "the prefix right before the opcode"},
    {"3DNow! ?", [](const TSample& S) { return Two(S, 0x0F); }, kRejects,
     "0F 0F with a suffix byte that names no 3DNow! instruction: ? with the operands (only with mnemonic ?, see "
     "EntryFitsMnemonic)"},
    {"MMX, SSE ?", [](const TSample& S) { return Simd(S); }, kRejects,
     "0F opcodes whose every form needs a prefix (0F 6C, 0F D6, 0F E6, 0F F0 ...), without one that selects a "
     "form: ? after the two opcode bytes (only with mnemonic ?, see EntryFitsMnemonic)"},
    {"0F 71-73 memory forms, undefined /r",
     [](const TSample& S) { return TwoIn(S, 0x71, 0x73); }, kRejects,
     "the shifts by an immediate take a register; memory forms are decoded by the table, the undefined reg "
     "fields as ? with the operands"},
    {"memory-only forms of the later 0F map with a register",
     [](const TSample& S) {
       return S.Mod() == 3 && (Two(S, 0x13) || Two(S, 0x17) || Two(S, 0x2B) || Two(S, 0xC3) || Two(S, 0xE7) ||
                               Two(S, 0xF0) || (Two(S, 0xC7) && S.Reg() == 1) ||
                               ((Two(S, 0x12) || Two(S, 0x16)) && FormPrefix(S) == 0x66));
     },
     kRejects | alCapstoneName,
     "MOVLPS, MOVHPS, MOVNTPS, MOVNTI, MOVNTQ, LDDQU, CMPXCHG8B ... need a memory operand; the decoder decodes "
     "the register form by its table (Capstone reads 66 0F 12 and 66 0F 16 as MOVHLPS and MOVLHPS)"},
    {"register-only forms of the later 0F map with memory",
     [](const TSample& S) {
       return S.Mod() != 3 && (Two(S, 0x50) || Two(S, 0xC5) || Two(S, 0xD7) || Two(S, 0xF7) ||
                               (Two(S, 0xD6) && (FormPrefix(S) == 0xF2 || FormPrefix(S) == 0xF3)));
     },
     kRejects | alCapstoneName,
     "MOVMSKPS, PEXTRW, PMOVMSKB, MASKMOVQ, MOVQ2DQ and MOVDQ2Q need a register operand; the decoder decodes "
     "the memory form by its table"},
    {"x87 ESC", [](const TSample& S) { return IsX87(S) && S.Mod() == 3; }, kRejects | kNames,
     "x87 register forms outside the decoder's groups print as ESC with the escape number (only with "
     "mnemonic ESC, see EntryFitsMnemonic); their length stays two bytes"},

    // Where the oracles disagree with each other. (0F FF is another such form,
    // UD0 with or without a ModR/M byte, but it lies outside the maps.)
    {"MMX, SSE, SSE2 with the form prefix not last",
     [](const TSample& S) { return Simd(S) && FormPrefix(S) != CapstoneFormPrefix(S); },
     alCapstoneName | alCapstoneRejects,
     "Capstone 4 selects the form by the prefix right before the opcode only; Zydis and the processor by the "
     "last F2 or F3 anywhere in the prefixes, else 66"},
    {"0F 0D, 0F 18-1F register forms",
     [](const TSample& S) { return (Two(S, 0x0D) || TwoIn(S, 0x18, 0x1F)) && S.Mod() == 3; }, alCapstoneRejects,
     "the prefetch groups and hint NOPs with a register operand are NOPs: Capstone 4 refuses them, Zydis decodes "
     "them"},
    {"0F 0D /0, /2-7", [](const TSample& S) { return Two(S, 0x0D) && S.Reg() != 1; },
     alCapstoneRejects | alZydisName,
     "AMD's PREFETCH: Capstone 4 knows only PREFETCHW (/1); Zydis names /2 PREFETCHWT1, a later addition"},
    {"0F AE fences with r/m 1-7",
     [](const TSample& S) { return Two(S, 0xAE) && S.Mod() == 3 && S.Reg() >= 5 && S.Rm() != 0; },
     alCapstoneRejects, "LFENCE, MFENCE and SFENCE ignore the r/m field; Capstone 4 takes only r/m 0"},
    {"0F B9", [](const TSample& S) { return Two(S, 0xB9); }, alZydisLength,
     "ILLEG1 (UD1) takes no ModR/M byte here and in Capstone; Zydis reads one, as Intel documents it today"},

    {"98, 99, E3 after two prefixes",
     [](const TSample& S) { return (One(S, 0x98) || One(S, 0x99) || One(S, 0xE3)) && S.PrefixLen >= 2; },
     alCapstoneName, "Capstone 4 loses an operand-size or address-size prefix that another prefix follows "
                     "(CWDE for CBW, JECXZ for JCXZ); Zydis agrees with the decoder"},

    // Undocumented aliases and undefined entries that the groups name "?".
    {"C0, C1, D0-D3 /6", [](const TSample& S) { return (One(S, 0xC0) || One(S, 0xC1) || (S.Op() >= 0xD0 && S.Op() <= 0xD3 && !S.TwoByte())) && S.Reg() == 6; },
     kNames, "shift group /6, the undocumented alias of SHL, is ? in the group"},
    {"FE /2-7, FF /7", [](const TSample& S) { return (One(S, 0xFE) && S.Reg() >= 2) || (One(S, 0xFF) && S.Reg() == 7); },
     kRejects | kNames, "undefined in groups 4 and 5: ? with the ModR/M operand"},
    {"0F 00 /6-7, 0F 01 /5, 0F BA /0-3",
     [](const TSample& S) { return (Two(S, 0x00) && S.Reg() >= 6) || (Two(S, 0x01) && S.Reg() == 5) || (Two(S, 0xBA) && S.Reg() < 4); },
     kRejects | kNames | kLengths, "undefined in groups 6, 7 and 8 (later processors put RDPKRU, WRPKRU, SERIALIZE ... there)"},
    {"x87 ?", [](const TSample& S) { return IsX87(S); }, kRejects | kNames,
     "x87 entries that the groups name ? (only with mnemonic ?, see EntryFitsMnemonic): undefined, or "
     "undocumented aliases (FXCH4, FCOMP5 ...), or later additions (FISTTP)"},

    {"D9 F5", [](const TSample& S) { return X87Reg(S, 0xD9, 0xF5, 0xF5); }, kNames,
     "FPREM1 of the 387 has no name in the table; the D9 group names it FPREM"},
    {"DF E1-E7", [](const TSample& S) { return X87Reg(S, 0xDF, 0xE1, 0xE7); }, kRejects,
     "DF E0-E7 decode as FNSTSW with the 16-bit register of r/m; only DF E0 (AX) exists"},
    {"D9 D1-D7", [](const TSample& S) { return X87Reg(S, 0xD9, 0xD1, 0xD7); }, kRejects,
     "the D9 register group names reg 2 FNOP for every r/m; only D9 D0 is FNOP"},
    {"DA E8, DA EA-EF", [](const TSample& S) { return X87Reg(S, 0xDA, 0xE8, 0xEF); }, kRejects,
     "DA E8-EF decode as FUCOMPP; only DA E9 is FUCOMPP"},
    {"DE D8, DE DA-DF", [](const TSample& S) { return X87Reg(S, 0xDE, 0xD8, 0xDF); }, kRejects,
     "DE D8-DF decode as FCOMPP with an operand; only DE D9 is FCOMPP"},

    // Forms of later processors in the 0F map.
    {"0F 1A-1C", [](const TSample& S) { return TwoIn(S, 0x1A, 0x1C); }, kNames | alZydisRejects,
     "hint NOPs here; later processors put MPX (BNDLDX, BNDSTX, BNDMOV ...) and CLDEMOTE there"},
    {"F2 0F 2B, F3 0F 2B", [](const TSample& S) { return Two(S, 0x2B) && FormPrefix(S) >= 0xF2; }, kNames,
     "MOVNTSD and MOVNTSS of AMD's SSE4a (2007) are not in the table: MOVNTPS with the prefix"},
    {"0F AE later forms",
     [](const TSample& S) {
       return Two(S, 0xAE) && ((Mem(S) && S.Reg() >= 4 && S.Reg() <= 6) || S.HasPrefix(0x66) || S.Mod() == 3);
     },
     kNames | kRejects,
     "group 15: XSAVE, XRSTOR, XSAVEOPT at /4-6 and the 66 forms (CLFLUSHOPT, CLWB, TPAUSE ...) came later; the "
     "register forms /0-4 are ? (RDFSBASE and the like are 64-bit only)"},
    {"0F C7 /0, /2-7", [](const TSample& S) { return Two(S, 0xC7) && S.Reg() != 1; }, kNames | kRejects,
     "group 9 has only CMPXCHG8B (/1) here; later processors put VMPTRLD, VMPTRST, RDRAND, RDSEED ... at the "
     "others: ? with the r/m operand"},

    // Forms of older processors, or reused by later ones.
    {"0F 05", [](const TSample& S) { return Two(S, 0x05); }, kNames,
     "LOADALL of the 286; later processors put SYSCALL there"},
    {"0F A6, 0F A7", [](const TSample& S) { return Two(S, 0xA6) || Two(S, 0xA7); }, kRejects | kNames | kLengths,
     "CMPXCHG in the encoding of the first 486 steppings; later processors leave it undefined or put the VIA "
     "PadLock instructions there"},
    {"0F 24, 0F 26", [](const TSample& S) { return Two(S, 0x24) || Two(S, 0x26); }, kRejects,
     "MOV to and from the test registers of the 386 and 486"},
    {"0F 01 register forms", [](const TSample& S) { return Two(S, 0x01) && S.Mod() == 3; }, kRejects | kNames | kLengths,
     "later processors put system instructions (VMX, SVM, MONITOR, XGETBV, SWAPGS, RDTSCP ...) in the register "
     "forms of group 7; the decoder names them by the group"},
    {"0F 20-23 memory forms", [](const TSample& S) { return S.TwoByte() && S.Op2() >= 0x20 && S.Op2() <= 0x23 && Mem(S); },
     alWeRefuse, "MOV with control and debug registers needs mod 3 here; the processor ignores the mod bits"},
    {"0F 20-23 missing registers", [](const TSample& S) { return S.TwoByte() && S.Op2() >= 0x20 && S.Op2() <= 0x23; },
     kRejects, "CR1, CR5-CR7 do not exist, CR4, DR4 and DR5 are not in the register groups (printed ?)"},

    // Encodings the processor refuses; the decoder decodes them by its tables.
    {"register forms of memory-only instructions",
     [](const TSample& S) {
       if (S.Mod() != 3) return false;
       return One(S, 0x8D) || One(S, 0x62) || One(S, 0xC4) || One(S, 0xC5) || Two(S, 0xB2) || Two(S, 0xB4) ||
              Two(S, 0xB5) || (One(S, 0xFF) && (S.Reg() == 3 || S.Reg() == 5));
     },
     kAnything | alBothLengths, "LEA, BOUND, LES, LDS, LSS, LFS, LGS and far CALL/JMP need a memory operand; later processors read "
                "62, C4 and C5 with a register ModR/M as the EVEX and VEX prefixes"},
    {"8C, 8E /6-7, 8E /1", [](const TSample& S) { return (One(S, 0x8C) || One(S, 0x8E)) && (S.Reg() >= 6 || (S.Op() == 0x8E && S.Reg() == 1)); },
     kRejects, "no segment register 6 or 7 (printed ?), and CS cannot be loaded with MOV"},
    {"8F /1-7", [](const TSample& S) { return One(S, 0x8F) && S.Reg() != 0; }, kAnything,
     "POP r/m is only /0; AMD's XOP prefix takes the rest"},
    {"C6, C7 /1-7", [](const TSample& S) { return (One(S, 0xC6) || One(S, 0xC7)) && S.Reg() != 0; }, kAnything,
     "MOV r/m, immediate is only /0; later processors put XABORT and XBEGIN at /7"},
};

// ---------------------------------------------------------------------------
// Comparison

struct TCounts {
  size_t Compared = 0;
  size_t Agreed = 0;
  std::map<const TKnownDiff*, size_t> Used;
  std::map<std::string, std::pair<size_t, std::string>> Unexplained;  // by form, with one example
};

std::string Hex(const uint8_t* P, size_t N) {
  std::string s;
  char b[4];
  for (size_t k = 0; k < N; ++k) {
    std::snprintf(b, sizeof b, "%02X ", P[k]);
    s += b;
  }
  return s;
}

uint16_t Differences(const TOurDecode& Ours, const TOracleDecode& Z, const TOracleDecode& C) {
  uint16_t need = 0;
  auto one = [&](const TOracleDecode& O, uint16_t Rejects, uint16_t Length, uint16_t Name) {
    if (!O.Ok) {
      if (Ours.Ok) need |= Rejects;
      return;
    }
    if (!Ours.Ok) {
      need |= alWeRefuse;
      return;
    }
    if (O.Length != Ours.Length) need |= Length;
    if (Ours.Unknown || Canonical(O.Mnemonic) != Canonical(Ours.Mnemonic)) need |= Name;
  };
  one(Z, alZydisRejects, alZydisLength, alZydisName);
  one(C, alCapstoneRejects, alCapstoneLength, alCapstoneName);
  if (Ours.Ok && Z.Ok && C.Ok && Z.Length != Ours.Length && C.Length != Ours.Length) need |= alBothLengths;
  // An unknown opcode of ours is a difference even where the oracles refuse too.
  if (Ours.Unknown) need |= (Z.Ok ? alZydisName : alZydisRejects) | (C.Ok ? alCapstoneName : alCapstoneRejects);
  return need;
}

// Entries that cover only some of their forms' mnemonics.
bool EntryFitsMnemonic(const TKnownDiff& E, const TOurDecode& Ours) {
  const std::string_view forms = E.Forms;
  if (forms == "x87 ESC") return Ours.Mnemonic == "ESC";
  if (forms == "x87 ?" || forms == "MMX, SSE ?" || forms == "3DNow! ?") return Ours.Unknown;
  return true;
}

void Compare(const TSample& S, const uint8_t* Bytes, size_t N, const TOurDecode& Ours, TZydisOracle& Z,
             TCapstoneOracle& C, TCounts& Counts) {
  ++Counts.Compared;
  const TOracleDecode z = Z.Decode(Bytes, N);
  const TOracleDecode c = C.Decode(Bytes, N);
  const uint16_t need = Differences(Ours, z, c);
  if (need == 0) {
    ++Counts.Agreed;
    return;
  }
  // Every difference must be allowed by one of the entries that match the
  // form; each entry that allows one of them counts as used.
  uint16_t allowed = 0;
  const TKnownDiff* matching[std::size(kKnownDiffs)];
  size_t matches = 0;
  for (const TKnownDiff& e : kKnownDiffs) {
    if ((e.Allow & need) && e.Match(S) && EntryFitsMnemonic(e, Ours)) {
      allowed |= e.Allow;
      matching[matches++] = &e;
    }
  }
  if ((need & ~allowed) == 0) {
    for (size_t k = 0; k < matches; ++k) ++Counts.Used[matching[k]];
    return;
  }
  char key[96];
  std::snprintf(key, sizeof key, "%s%02X /%d mod%d: ours %s/%u, zydis %s/%u, capstone %s/%u",
                S.TwoByte() ? "0F " : "", S.TwoByte() ? S.Op2() : S.Op(), S.Reg(), S.Mod() == 3 ? 3 : 0,
                Ours.Ok ? Ours.Mnemonic.c_str() : "-", Ours.Length, z.Ok ? z.Mnemonic.c_str() : "-", z.Length,
                c.Ok ? c.Mnemonic.c_str() : "-", c.Length);
  auto& u = Counts.Unexplained[key];
  if (u.first++ == 0) u.second = Hex(Bytes, N < 12 ? N : 12);
}

void Report(const TCounts& Counts, const char* What) {
  std::printf("%s: %zu compared, %zu agreed with both oracles\n", What, Counts.Compared, Counts.Agreed);
  for (const auto& [e, n] : Counts.Used) std::printf("  %6zu  %s\n", n, e->Forms);
  size_t shown = 0;
  for (const auto& [key, u] : Counts.Unexplained) {
    if (shown++ < 60) ADD_FAILURE() << u.first << " x " << key << "   e.g. " << u.second;
  }
  EXPECT_TRUE(Counts.Unexplained.empty()) << Counts.Unexplained.size() << " unexplained forms";
}

bool IsEmulatorInt(const TSample& S) {
  return One(S, 0xCD) && S.ModRM() >= 0x34 && S.ModRM() <= 0x3D;
}

TEST(X86Differential, EveryCoveredOpcodeAgreesWithTheOracles) {
  TInstrGenerator gen(kRngStart);
  std::vector<TSample> samples;
  gen.AllForms(samples);
  TZydisOracle z;
  TCapstoneOracle c;
  TCounts counts;
  for (const TSample& s : samples) {
    if (IsEmulatorInt(s)) continue;  // compared in EmulatorInterruptsDecodeAsTheirEscape
    const TOurDecode ours = DecodeOurs(s.Bytes, kSampleSize);
    Compare(s, s.Bytes, kSampleSize, ours, z, c, counts);
  }
  Report(counts, "one-byte and 0F maps, x87");
  // Every form of the table is generated here: an allowance that no longer
  // explains a difference is stale and could hide a regression.
  for (const TKnownDiff& e : kKnownDiffs)
    EXPECT_TRUE(counts.Used.count(&e)) << "allowed difference no longer used: " << e.Forms << " (" << e.Reason << ")";
}

// INT 34h..3Bh stand for the escapes D8..DF, INT 3Ch for an escape with a
// segment override (CD 3C, a byte with bits 3-5 = 011 and the segment in bits
// 6-7, a byte whose low bits give the escape, then the ModR/M byte), and INT
// 3Dh for FWAIT. The oracles read them as INT n; they are compared with the
// oracles' decoding of the escape they stand for.
TEST(X86Differential, EmulatorInterruptsDecodeAsTheirEscape) {
  TInstrGenerator gen(kRngStart + 1);
  TZydisOracle z;
  TCapstoneOracle c;
  TCounts counts;
  size_t intFallbacks = 0;
  for (int n = 0x34; n <= 0x3D; ++n) {
    for (int m = 0; m < 256; ++m) {
      // The escape the interrupt stands for, with the ModR/M byte m.
      const uint8_t esc = n == 0x3C ? static_cast<uint8_t>(0xD8 + (m & 7)) : static_cast<uint8_t>(0xD8 + (n - 0x34));
      TSample equiv = gen.Make(esc, -1, static_cast<uint8_t>(n == 0x3C ? gen.Next() : m));
      // The same bytes behind CD n (and, for 3C, the two bytes of its form).
      uint8_t bytes[kSampleSize + 4];
      size_t k = 0;
      for (; k < equiv.PrefixLen; ++k) bytes[k] = equiv.Bytes[k];
      bytes[k++] = 0xCD;
      bytes[k++] = static_cast<uint8_t>(n);
      size_t extra = 1;
      if (n == 0x3C) {
        const bool valid = gen.Next() % 8 != 0;
        bytes[k++] = static_cast<uint8_t>((m & 0xC0) | (valid ? 0x18 : (gen.Next() & 0x27)));
        bytes[k++] = static_cast<uint8_t>((gen.Next() & 0xF8) | (m & 7));
        extra = 3;
      }
      const size_t escAt = equiv.PrefixLen;
      for (size_t j = escAt + 1; j < kSampleSize; ++j) bytes[k++] = equiv.Bytes[j];
      const TOurDecode ours = DecodeOurs(bytes, k);
      ASSERT_TRUE(ours.Ok) << Hex(bytes, k);
      if (n == 0x3D) {
        EXPECT_EQ(ours.Mnemonic, "FWAIT");
        EXPECT_EQ(ours.Length, equiv.PrefixLen + 2u);
        continue;
      }
      const bool formValid = n != 0x3C || ((bytes[escAt + 2] >> 3) & 7) == 3;
      const TOurDecode asEscape = DecodeOurs(equiv.Bytes, kSampleSize);
      if (!formValid || asEscape.Mnemonic == "ESC") {
        // The emulator form fails: INT n, two bytes.
        ++intFallbacks;
        EXPECT_EQ(ours.Mnemonic, "INT") << Hex(bytes, k);
        EXPECT_EQ(ours.Length, equiv.PrefixLen + 2u) << Hex(bytes, k);
        continue;
      }
      TOurDecode shifted = ours;
      shifted.Length -= static_cast<uint32_t>(extra);
      Compare(equiv, equiv.Bytes, kSampleSize, shifted, z, c, counts);
    }
  }
  std::printf("INT n fallbacks: %zu\n", intFallbacks);
  Report(counts, "emulator interrupts");
}

// Streams of code-like instructions: a linear sweep finds every instruction
// start, each instruction agrees with the oracles decoding the stream there,
// decodes alike in a region that ends right after it, and fails in a region
// that ends inside it.
TEST(X86Differential, StreamsDecodeInstructionByInstruction) {
  TInstrGenerator gen(kRngStart + 2);
  TZydisOracle z;
  TCapstoneOracle c;
  TCounts counts;
  for (int stream = 0; stream < 8; ++stream) {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> starts;
    std::vector<TSample> samples;
    while (starts.size() < 4000) {
      TSample s = gen.RandomCodeLike();
      if (IsEmulatorInt(s)) continue;
      const TOurDecode d = DecodeOurs(s.Bytes, kSampleSize);
      if (!d.Ok) continue;
      starts.push_back(static_cast<uint32_t>(bytes.size()));
      bytes.insert(bytes.end(), s.Bytes, s.Bytes + d.Length);
      samples.push_back(s);
    }
    // The sweep over the whole stream as one region.
    SetFixupBlock(bytes.data(), bytes.data(), static_cast<int32_t>(bytes.size()));
    const uint8_t* p = bytes.data();
    for (size_t k = 0; k < starts.size(); ++k) {
      ASSERT_EQ(static_cast<uint32_t>(p - bytes.data()), starts[k]) << "instruction " << k;
      SetDecodePosition(p);
      ASSERT_TRUE(DecodeInstruction()) << Hex(p, 8);
      p = DecodePosition();
    }
    ASSERT_EQ(p, bytes.data() + bytes.size());
    for (size_t k = 0; k < starts.size(); ++k) {
      const uint8_t* at = bytes.data() + starts[k];
      const size_t left = bytes.size() - starts[k];
      const size_t len = (k + 1 < starts.size() ? starts[k + 1] : bytes.size()) - starts[k];
      const TOurDecode ours = DecodeOurs(at, left);
      Compare(samples[k], at, left, ours, z, c, counts);
      // An exact copy, so that a read past its end is caught by the sanitizer.
      std::vector<uint8_t> exact(at, at + len);
      const TOurDecode alone = DecodeOurs(exact.data(), exact.size());
      EXPECT_TRUE(alone.Ok && alone.Length == len && alone.Mnemonic == ours.Mnemonic) << Hex(at, len);
      if (len > 1) {
        const size_t cut = 1 + gen.Next() % (len - 1);
        std::vector<uint8_t> part(at, at + cut);
        EXPECT_FALSE(DecodeOurs(part.data(), part.size()).Ok) << "cut at " << cut << ": " << Hex(at, len);
      }
    }
  }
  Report(counts, "code-like streams");
}

}  // namespace
}  // namespace morvia::x86diff
