/*
 * Supplies the text of every name code as one constant array in the order of TNameCode, so that
 * NameOf needs only a range check and an index. The array is fixed while compiling, and the static
 * assertions below it then compare it with the enum at three places and check the length of every
 * name.
 */
#include "code/name_table.h"

namespace morvia {

// Position is all that ties a string to its code. A string put in or left out in the middle shifts
// each later name by one, so a new name belongs at the end, with a new enum value and a larger
// kNameCount. Surplus strings do not compile.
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
};

namespace {

// Strings missing at the end would leave empty views in the array, hence the test for emptiness
// beside the length; seven letters, as in FSINCOS, still pass.
constexpr bool AllNamesShort() {
  for (std::string_view n : NameTable)
    if (n.empty() || n.size() > 7) return false;
  return true;
}

// One string lost earlier would put "SAR" at 273 and stop the build here.
static_assert(NameTable[ncSTD] == "STD" && ncSTD == 273);
static_assert(NameTable[ncJECXZ] == "JECXZ" && ncJECXZ == 290);
static_assert(NameTable[ncFRSTOR] == "FRSTOR" && ncFRSTOR == kNameCount - 1);
static_assert(AllNamesShort());

}  // namespace

}  // namespace morvia
