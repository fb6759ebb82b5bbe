/*
 * Holds the text behind each name code as one constant array, with the code itself as the index,
 * so that a lookup is a plain array access. The disassembly text turns the array into padded
 * 16-byte chunks at start-up and prints from those. Nothing but position ties a string to its
 * enumerator, so the checks at the end stop the build when the two lists drift apart at chosen
 * points or when a name does not suit the chunks.
 */
#include "code/name_table.h"

namespace morvia {

// The earlier extern declaration in the header gives this array external linkage, which a
// namespace-scope constexpr would not have by itself. Being constexpr, it is ready before any
// dynamic initialization, so kNameChunks in another source file can be built from it, and the
// assertions below can read it. Keep the trailing "_" of a stem: PrintInstruction recognizes it,
// drops it and appends the first operand, so "J_" with "E" prints as "JE".
constexpr std::string_view NameTable[kNameCount] = {
    "?", "RET", "JMP", "J_", "LOOP", "LOOPE", "LOOPNE", "JCXZ", "CALL", "AL", "CL", "DL", "BL", "AH",
    "CH", "DH", "BH", "AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI", "EAX", "ECX", "EDX", "EBX",
    "ESP", "EBP", "ESI", "EDI", "O", "NO", "B", "NB", "E", "NE", "BE", "A", "S", "NS", "P", "NP", "L",
    "GE", "LE", "G", "ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP", "DAA", "DAS", "AAA", "AAS",
    "INC", "DEC", "PUSH", "POP", "MOVSB", "MOVSW", "CMPSB", "CMPSW", "STOSB", "STOSW", "LODSB",
    "LODSW", "SCASB", "SCASW", "ROL", "ROR", "RCL", "RCR", "SHL", "SHR", "RAR", "BT", "BTS", "BTR",
    "BTC", "ES", "CS", "SS", "DS", "FS", "GS", "NEAR", "FAR", "TEST", "NOT", "NEG", "MUL", "IMUL",
    "DIV", "IDIV", "SLDT", "STR", "LLDT", "LTR", "VERR", "VERW", "SGDT", "SIDT", "LGDT", "LIDT",
    "SMSW", "LMSW", "INVLPG", "CR0", "CR2", "CR3", "DR0", "DR1", "DR2", "DR3", "DR6", "DR7", "TR3",
    "TR4", "TR5", "TR6", "TR7", "LAR", "LSL", "LOADALL", "CLTS", "INVD", "WBINVD", "ILLEGAL", "MOV",
    "WRMSR", "RDTSC", "RDMSR", "RDPMC", "CMOV_", "SET_", "CPUID", "SHLD", "CMPXCHG", "RSM", "SHRD",
    "LSS", "LFS", "LGS", "MOVZX", "ILLEG1", "BSF", "BSR", "MOVSX", "XADD", "BSWAP", "ST", "ST1", "ST2",
    "ST3", "ST4", "ST5", "ST6", "ST7", "COM", "COMP", "SUBR", "DIVR", "LD", "STP", "FLDENV", "FLDCW",
    "FSTENV", "FSTCW", "FLD", "FXCH", "FNOP", "FSTP", "FCHS", "FABS", "FTST", "FXAM", "FLD1", "FLDL2T",
    "FLDL2E", "FLDPI", "FLDLG2", "FLDLN2", "FLDZ", "F2XM1", "FYL2X", "FPTAN", "FPATAN", "FXTRACT",
    "FPREM", "FDECSTP", "FINCSTP", "FYL2XP1", "FSQRT", "FSINCOS", "FRNDINT", "FSCALE", "FSIN", "FCOS",
    "FST", "FENI", "FDISI", "FCLEX", "FINIT", "FSETPM", "FSTOR", "FSAVE", "FSTSW", "FFREE", "FUCOM",
    "FUCOMP", "FBLD", "FILD", "FBSTP", "FISTP", "U", "F", "FI", "FCMOV_", "FUCOMPP", "FCMOVN_",
    "FUCOMI", "FCOMI", "FUCOMIP", "FCOMIP", "FWAIT", "PUSHA", "POPA", "BOUND", "ARPL", "INSB", "INSW",
    "OUTSB", "OUTSW", "XCHG", "LEA", "NOP", "CBW", "CWD", "WAIT", "PUSHF", "POPF", "SAHF", "LAHF",
    "LES", "LDS", "ENTER", "LEAVE", "INT", "INTO", "IRET", "AAM", "AAD", "XLAT", "ESC", "IN", "OUT",
    "LOCK", "REPNE", "REPE", "HALT", "CMC", "CLC", "STC", "CLI", "STI", "CLD", "STD", "SAR", "HLT",
    "CWDE", "CDQ", "MOVSD", "CMPSD", "STOSD", "LODSD", "SCASD", "INSD", "OUTSD", "PUSHAD", "POPAD",
    "PUSHFD", "POPFD", "IRETD", "JECXZ", "FNSTSW", "FNSTCW", "FNCLEX", "FNINIT", "FNSAVE", "FNSTENV",
    "FRSTOR",
    "MM0", "MM1", "MM2", "MM3", "MM4", "MM5", "MM6", "MM7", "XMM0", "XMM1", "XMM2", "XMM3", "XMM4", "XMM5",
    "XMM6", "XMM7", "SYSENTER", "SYSEXIT", "CMPXCHG8B", "PREFETCHNTA", "PREFETCHT0", "PREFETCHT1",
    "PREFETCHT2", "FXSAVE", "FXRSTOR", "LDMXCSR", "STMXCSR", "LFENCE", "MFENCE", "SFENCE", "CLFLUSH", "EMMS",
    "MOVD", "MOVQ", "MOVDQA", "MOVDQU", "MOVQ2DQ", "MOVDQ2Q", "MOVNTQ", "MOVNTDQ", "MOVNTI", "MASKMOVQ",
    "MASKMOVDQU", "PUNPCKLBW", "PUNPCKLWD", "PUNPCKLDQ", "PACKSSWB", "PCMPGTB", "PCMPGTW", "PCMPGTD",
    "PACKUSWB", "PUNPCKHBW", "PUNPCKHWD", "PUNPCKHDQ", "PACKSSDW", "PUNPCKLQDQ", "PUNPCKHQDQ", "PSHUFW",
    "PSHUFD", "PSHUFHW", "PSHUFLW", "PCMPEQB", "PCMPEQW", "PCMPEQD", "PSRLW", "PSRLD", "PSRLQ", "PSRAW",
    "PSRAD", "PSLLW", "PSLLD", "PSLLQ", "PSRLDQ", "PSLLDQ", "PADDQ", "PMULLW", "PMOVMSKB", "PSUBUSB",
    "PSUBUSW", "PMINUB", "PAND", "PADDUSB", "PADDUSW", "PMAXUB", "PANDN", "PAVGB", "PAVGW", "PMULHUW",
    "PMULHW", "PSUBSB", "PSUBSW", "PMINSW", "POR", "PADDSB", "PADDSW", "PMAXSW", "PXOR", "PMULUDQ", "PMADDWD",
    "PSADBW", "PSUBB", "PSUBW", "PSUBD", "PSUBQ", "PADDB", "PADDW", "PADDD", "PINSRW", "PEXTRW", "MOVUPS",
    "MOVUPD", "MOVSS", "MOVLPS", "MOVLPD", "MOVHLPS", "MOVHPS", "MOVHPD", "MOVLHPS", "MOVAPS", "MOVAPD",
    "MOVNTPS", "MOVNTPD", "UNPCKLPS", "UNPCKLPD", "UNPCKHPS", "UNPCKHPD", "MOVMSKPS", "MOVMSKPD", "CVTPI2PS",
    "CVTPI2PD", "CVTSI2SS", "CVTSI2SD", "CVTTPS2PI", "CVTTPD2PI", "CVTTSS2SI", "CVTTSD2SI", "CVTPS2PI",
    "CVTPD2PI", "CVTSS2SI", "CVTSD2SI", "UCOMISS", "UCOMISD", "COMISS", "COMISD", "CVTPS2PD", "CVTPD2PS",
    "CVTSS2SD", "CVTSD2SS", "CVTDQ2PS", "CVTPS2DQ", "CVTTPS2DQ", "CVTTPD2DQ", "CVTDQ2PD", "CVTPD2DQ",
    "SQRTPS", "SQRTPD", "SQRTSS", "SQRTSD", "RSQRTPS", "RSQRTSS", "RCPPS", "RCPSS", "ANDPS", "ANDPD",
    "ANDNPS", "ANDNPD", "ORPS", "ORPD", "XORPS", "XORPD", "ADDPS", "ADDPD", "ADDSS", "ADDSD", "MULPS",
    "MULPD", "MULSS", "MULSD", "SUBPS", "SUBPD", "SUBSS", "SUBSD", "MINPS", "MINPD", "MINSS", "MINSD",
    "DIVPS", "DIVPD", "DIVSS", "DIVSD", "MAXPS", "MAXPD", "MAXSS", "MAXSD", "CMPPS", "CMPPD", "CMPSS",
    "SHUFPS", "SHUFPD", "MOVSLDUP", "MOVSHDUP", "MOVDDUP", "ADDSUBPD", "ADDSUBPS", "HADDPD", "HADDPS",
    "HSUBPD", "HSUBPS", "LDDQU", "FEMMS", "PREFETCH", "PREFETCHW", "PAVGUSB", "PFADD", "PFSUB", "PFSUBR",
    "PFACC", "PFCMPGE", "PFCMPGT", "PFCMPEQ", "PFMIN", "PFMAX", "PI2FD", "PF2ID", "PFRCP", "PFRSQRT", "PFMUL",
    "PFRCPIT1", "PFRSQIT1", "PFRCPIT2", "PMULHRW", "PF2IW", "PFNACC", "PFPNACC", "PI2FW", "PSWAPD",
};

namespace {

// The text copies a name, and the space after it in the mnemonic column, as
// one 16-byte chunk.
constexpr bool AllNamesShort() {
  // The limit is 15 because BuildNameChunks adds at least one space: a name of 15 takes 15 + 1 =
  // 16 bytes, the whole chunk, and one of 16 would write past it. The test for empty names finds
  // slots without an initializer, such as the last one after a missing comma has joined two
  // neighbouring strings.
  for (std::string_view n : NameTable)
    if (n.empty() || n.size() > 15) return false;
  return true;
}

// Each check of this kind has two halves: the text catches a shift in the table, the number a
// shift in the enum. An entry inserted into both lists alike passes the first half and fails the
// second.
static_assert(NameTable[ncSTD] == "STD" && ncSTD == 273);
// Ends the run of 17 names that starts with SAR at 274: 274 + 16 = 290.
static_assert(NameTable[ncJECXZ] == "JECXZ" && ncJECXZ == 290);
// Seven x87 names follow JECXZ, so the last has code 290 + 7 = 297.
static_assert(NameTable[ncFRSTOR] == "FRSTOR" && ncFRSTOR == 297);
// The eight MM names must stand directly before the eight XMM names.
static_assert(NameTable[ncMM0] == "MM0" && NameTable[ncXMM7] == "XMM7" && ncXMM0 == ncMM0 + 8);
// Ties the last name to the array size; a name appended after it has to move this check along with
// kNameCount.
static_assert(NameTable[ncPSWAPD] == "PSWAPD" && ncPSWAPD == kNameCount - 1);
static_assert(AllNamesShort());

}  // namespace

}  // namespace morvia
