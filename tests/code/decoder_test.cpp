#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "code/decoder.h"
#include "code/disasm_hooks.h"
#include "code/disasm_support.h"
#include "code/name_table.h"
#include "loader/unit.h"

namespace morvia {
namespace {

using testing::DecodeHex;
using testing::DecodeText;
using testing::DisasmTest;
using testing::HexToBytes;

struct TCase {
  const char* Bytes;
  uint32_t Length;
  const char* Text;
};

void ExpectCases(const std::vector<TCase>& Cases) {
  for (const TCase& c : Cases) {
    const testing::TDecoded d = DecodeHex(c.Bytes);
    EXPECT_TRUE(d.Ok) << c.Bytes;
    EXPECT_EQ(d.Length, c.Length) << c.Bytes;
    EXPECT_EQ(d.Text, c.Text) << c.Bytes;
  }
}

class Decoder : public DisasmTest {};

TEST_F(Decoder, OneByteMapForms) {
  ExpectCases({
      {"8B C3", 2, "MOV   EAX,EBX"},
      {"01 08", 2, "ADD   DWORD PTR [EAX],ECX"},
      {"3C 7F", 2, "CMP   AL,$7F"},
      {"25 78 56 34 12", 5, "AND   EAX,$12345678"},
      {"81 C1 78 56 34 12", 6, "ADD   ECX,$12345678"},
      {"F7 C1 78 56 34 12", 6, "TEST  ECX,$12345678"},
      {"C6 00 41", 3, "MOV   BYTE PTR [EAX],$41"},
      {"91", 1, "XCHG  EAX,ECX"},
      {"87 C8", 2, "XCHG  ECX,EAX"},
      {"1F", 1, "POP   DS"},
      {"8C D8", 2, "MOV   AX,DS"},
      {"8E D8", 2, "MOV   DS,AX"},
      {"8D 04 24", 3, "LEA   EAX,DWORD PTR [ESP]"},
      {"8F 00", 2, "POP   DWORD PTR [EAX]"},
      {"62 00", 2, "BOUND EAX,DWORD PTR [EAX]"},
      {"C4 00", 2, "LES   EAX,DWORD PTR [EAX]"},
      {"D1 E0", 2, "SHL   EAX,$1"},
      {"D3 E8", 2, "SHR   EAX,CL"},
      {"E4 60", 2, "IN    AL,$60"},
      {"EF", 1, "OUT   DX,EAX"},
      {"C8 10 00 00", 4, "ENTER 16,0"},
      {"C3", 1, "RET   NEAR"},
      {"C2 08 00", 3, "RET   NEAR,8"},
      {"CA 08 00", 3, "RET   FAR,8"},
      {"FF 15 78 56 34 12", 6, "CALL  DWORD PTR [$12345678],NEAR"},
      {"FF 2D 78 56 34 12", 6, "JMP   DWORD PTR [$12345678],FAR"},
      {"FF E0", 2, "JMP   EAX,NEAR"},
      {"FF 30", 2, "PUSH  DWORD PTR [EAX]"},
      {"FE 10", 2, "?     BYTE PTR [EAX]"},
      {"9A 78 56 34 12 CD AB", 7, "CALL  $ABCD:$12345678"},
      {"66 9A 34 12 CD AB", 6, "CALL  $ABCD1234"},
      {"A1 78 56 34 12", 5, "MOV   EAX,DWORD PTR [$12345678]"},
      {"A2 78 56 34 12", 5, "MOV   BYTE PTR [$12345678],AL"},
      {"2E A4", 2, "MOVSB CS"},
      {"F0 01 08", 3, "LOCK ADD   DWORD PTR [EAX],ECX"},
      {"F2 AE", 2, "REPNE SCASB "},
      {"CC", 1, "INT   $3"},
      {"CD 21", 2, "INT   $21"},
      {"9B", 1, "WAIT  "},
      {"90", 1, "NOP   "},
  });
}

TEST_F(Decoder, TwoByteMapForms) {
  ExpectCases({
      {"0F 00 C0", 3, "SLDT  AX"},
      {"0F 01 E0", 3, "SMSW  AX"},
      {"0F 01 38", 3, "INVLPG WORD PTR [EAX]"},
      {"E0 FE", 2, "LOOPNE @@0000"},
      {"0F 02 C1", 3, "LAR   EAX,ECX"},
      {"0F 05", 2, "LOADALL "},
      {"0F 0B", 2, "ILLEGAL "},
      {"0F B9", 2, "ILLEG1 "},
      {"0F 20 C0", 3, "MOV   EAX,CR0"},
      {"0F 22 D8", 3, "MOV   CR3,EAX"},
      {"0F 21 F8", 3, "MOV   EAX,DR7"},
      {"0F 31", 2, "RDTSC "},
      {"0F 84 00 01 00 00", 6, "JE    @@0106"},
      {"0F A0", 2, "PUSH  FS"},
      {"0F A4 C2 04", 4, "SHLD  EDX,EAX,$04"},
      {"0F AD C2", 3, "SHRD  EDX,EAX,CL"},
      {"0F AF C1", 3, "IMUL  EAX,ECX"},
      {"0F B6 C0", 3, "MOVZX EAX,AL"},
      {"0F BF 00", 3, "MOVSX EAX,WORD PTR [EAX]"},
      {"0F BA E0 05", 4, "BT    EAX,$05"},
      {"0F C1 C8", 3, "XADD  EAX,ECX"},
      {"0F C8", 2, "BSWAP EAX"},
      {"0F FF", 2, "?     "},  // outside the map: ? with the opcode bytes
  });
}

// The cases of the decoder's description that are easy to get wrong.
TEST_F(Decoder, EdgeCases) {
  ExpectCases({
      // 66: 16-bit register and word immediate; a second 66 does not switch back.
      {"66 B8 34 12", 4, "MOV   AX,$1234"},
      {"66 66 B8 34 12", 5, "MOV   AX,$1234"},
      // 67: 16-bit base/index pairs and word displacements.
      {"67 8B 40 08", 4, "MOV   EAX,DWORD PTR [BX + SI + 8]"},
      {"67 8B 80 34 12", 5, "MOV   EAX,DWORD PTR [BX + SI + 4660]"},
      {"67 8B 46 FE", 4, "MOV   EAX,DWORD PTR [BP-2]"},
      {"67 8B 06 34 12", 5, "MOV   EAX,DWORD PTR [$1234]"},
      {"67 A1 34 12", 4, "MOV   EAX,DWORD PTR [$1234]"},
      // Several segment prefixes: the last one counts.
      {"26 64 8B 00", 4, "MOV   EAX,DWORD PTR FS:[EAX]"},
      // REP MOVS with the dword name.
      {"F3 A5", 2, "REPE MOVSD "},
      {"66 A5", 2, "MOVSW "},
      // x87 memory sizes.
      {"DF 6D 08", 3, "FILD  QWORD PTR [EBP + 8]"},
      {"DF 25 78 56 34 12", 6, "FBLD  TWORD PTR [$12345678]"},
      {"DB 3D 78 56 34 12", 6, "FSTP  TWORD PTR [$12345678]"},
      {"DB 28", 2, "FLD   TWORD PTR [EAX]"},
      {"D9 28", 2, "FLDCW  [EAX]"},
      {"DD 45 08", 3, "FLD    QWORD PTR [EBP + 8]"},
      {"DE 08", 2, "FIMUL   WORD PTR [EAX]"},
      // DC register forms: reversed SUB/SUBR, operands ST(i), ST.
      {"DC E9", 2, "FSUB   ST1,ST"},
      {"DC E1", 2, "FSUBR  ST1,ST"},
      {"D8 D9", 2, "FCOMP  ST1"},
      {"DE D9", 2, "FCOMPP ST1"},
      {"DD E9", 2, "FUCOMP ST1"},
      // P6 forms.
      {"DA C1", 2, "FCMOVB ST,ST1"},
      {"DB D1", 2, "FCMOVNBE ST,ST1"},
      {"DB E8", 2, "FUCOMI ST,ST"},
      {"DF F1", 2, "FCOMIP ST,ST1"},
      {"DF E0", 2, "FNSTSW AX"},
      // Register forms outside the groups fall back to ESC with the escape number.
      {"DA F0", 2, "ESC   $2"},
      {"DF C0", 2, "ESC   $7"},
      // r/m first for BT, the byte immediate of 6B unsigned.
      {"0F A3 C8", 3, "BT    EAX,ECX"},
      {"6B C8 0A", 3, "IMUL  ECX,EAX,$0A"},
  });
}

// The 0F map of MMX, SSE, SSE2, 3DNow! and the instructions that came with them:
// each operand form with its register sets, memory size and immediate.
TEST_F(Decoder, MmxSseAndSse2Forms) {
  ExpectCases({
      // MMX: MM registers, QWORD memory; the low unpacks read a DWORD.
      {"0F FC C1", 3, "PADDB MM0,MM1"},
      {"0F EF 45 F8", 4, "PXOR  MM0,QWORD PTR [EBP-8]"},
      {"0F 60 04 24", 4, "PUNPCKLBW MM0,DWORD PTR [ESP]"},
      {"0F 6E C8", 3, "MOVD  MM1,EAX"},
      {"0F 7E 08", 3, "MOVD  DWORD PTR [EAX],MM1"},
      {"0F 6F 0D 78 56 34 12", 7, "MOVQ  MM1,QWORD PTR [$12345678]"},
      {"0F 7F 4C 24 08", 5, "MOVQ  QWORD PTR [ESP + 8],MM1"},
      {"0F 71 D0 04", 4, "PSRLW MM0,$04"},
      {"0F 72 E1 1F", 4, "PSRAD MM1,$1F"},
      {"0F 73 F2 20", 4, "PSLLQ MM2,$20"},
      {"0F 77", 2, "EMMS  "},
      // SSE: XMM registers, DQWORD memory for the packed forms, DWORD for the
      // scalar ones (F3); the shuffle byte.
      {"0F 58 C1", 3, "ADDPS XMM0,XMM1"},
      {"0F 28 00", 3, "MOVAPS XMM0,DQWORD PTR [EAX]"},
      {"0F 29 4E 10", 4, "MOVAPS DQWORD PTR [ESI + 16],XMM1"},
      {"F3 0F 10 45 08", 5, "MOVSS XMM0,DWORD PTR [EBP + 8]"},
      {"F3 0F 11 0C 8E", 5, "MOVSS DWORD PTR [ESI + 4* ECX],XMM1"},
      {"0F C6 C1 1B", 4, "SHUFPS XMM0,XMM1,$1B"},
      {"0F C2 C1 01", 4, "CMPPS XMM0,XMM1,$01"},
      {"F3 0F 2D C1", 4, "CVTSS2SI EAX,XMM1"},
      {"F3 0F 2A C8", 4, "CVTSI2SS XMM1,EAX"},
      {"0F 2C C1", 3, "CVTTPS2PI MM0,XMM1"},
      {"0F 2A 00", 3, "CVTPI2PS XMM0,QWORD PTR [EAX]"},
      {"0F 12 C1", 3, "MOVHLPS XMM0,XMM1"},
      {"0F 12 00", 3, "MOVLPS XMM0,QWORD PTR [EAX]"},
      {"0F 16 C1", 3, "MOVLHPS XMM0,XMM1"},
      {"0F 17 00", 3, "MOVHPS QWORD PTR [EAX],XMM0"},
      {"0F 50 C1", 3, "MOVMSKPS EAX,XMM1"},
      {"0F C5 C1 03", 4, "PEXTRW EAX,MM1,$03"},
      {"0F C4 00 05", 4, "PINSRW MM0,WORD PTR [EAX],$05"},
      {"0F E7 07", 3, "MOVNTQ QWORD PTR [EDI],MM0"},
      {"0F F7 C1", 3, "MASKMOVQ MM0,MM1"},
      // SSE2: 66 for the packed double and XMM integer forms, F2 for the
      // scalar double (QWORD) forms.
      {"66 0F 58 C1", 4, "ADDPD XMM0,XMM1"},
      {"F2 0F 59 40 08", 5, "MULSD XMM0,QWORD PTR [EAX + 8]"},
      {"F2 0F 10 05 78 56 34 12", 8, "MOVSD XMM0,QWORD PTR [$12345678]"},
      {"66 0F 6F 05 78 56 34 12", 8, "MOVDQA XMM0,DQWORD PTR [$12345678]"},
      {"F3 0F 7F 0F", 4, "MOVDQU DQWORD PTR [EDI],XMM1"},
      {"66 0F FE C1", 4, "PADDD XMM0,XMM1"},
      {"66 0F 60 00", 4, "PUNPCKLBW XMM0,DQWORD PTR [EAX]"},
      {"66 0F 6E C0", 4, "MOVD  XMM0,EAX"},
      {"F3 0F 7E C1", 4, "MOVQ  XMM0,XMM1"},
      {"66 0F D6 07", 4, "MOVQ  QWORD PTR [EDI],XMM0"},
      {"F3 0F D6 C1", 4, "MOVQ2DQ XMM0,MM1"},
      {"F2 0F D6 C1", 4, "MOVDQ2Q MM0,XMM1"},
      {"66 0F 70 C1 4E", 5, "PSHUFD XMM0,XMM1,$4E"},
      {"F2 0F 70 C1 1B", 5, "PSHUFLW XMM0,XMM1,$1B"},
      {"66 0F 73 F8 08", 5, "PSLLDQ XMM0,$08"},
      {"66 0F 73 D1 02", 5, "PSRLQ XMM1,$02"},
      {"66 0F 6C C1", 4, "PUNPCKLQDQ XMM0,XMM1"},
      {"F2 0F 2C C1", 4, "CVTTSD2SI EAX,XMM1"},
      {"66 0F 5A C1", 4, "CVTPD2PS XMM0,XMM1"},
      {"F3 0F E6 00", 4, "CVTDQ2PD XMM0,QWORD PTR [EAX]"},
      {"66 0F F7 C1", 4, "MASKMOVDQU XMM0,XMM1"},
      {"0F C3 08", 3, "MOVNTI DWORD PTR [EAX],ECX"},
      // The forms SSE3 put into empty slots of the map.
      {"F2 0F F0 00", 4, "LDDQU XMM0,DQWORD PTR [EAX]"},
      {"66 0F 7C C1", 4, "HADDPD XMM0,XMM1"},
      {"F2 0F D0 C1", 4, "ADDSUBPS XMM0,XMM1"},
      // 3DNow!: the suffix byte after the operands names the instruction.
      {"0F 0F C1 9E", 4, "PFADD MM0,MM1"},
      {"0F 0F 44 24 08 B4", 6, "PFMUL MM0,QWORD PTR [ESP + 8]"},
      {"0F 0F C1 00", 4, "?     MM0,MM1"},
      {"0F 0E", 2, "FEMMS "},
      {"0F 0D 08", 3, "PREFETCHW BYTE PTR [EAX]"},
      // The prefetch, fence and state group, hint NOPs, CMPXCHG.
      {"0F 18 0E", 3, "PREFETCHT0 BYTE PTR [ESI]"},
      {"0F 18 20", 3, "NOP   DWORD PTR [EAX]"},
      {"0F 1F 44 00 00", 5, "NOP   DWORD PTR [EAX + EAX + 0]"},
      {"66 0F 1F 00", 4, "NOP   WORD PTR [EAX]"},
      {"0F AE 00", 3, "FXSAVE  [EAX]"},
      {"0F AE 5D FC", 4, "STMXCSR DWORD PTR [EBP-4]"},
      {"0F AE 38", 3, "CLFLUSH BYTE PTR [EAX]"},
      {"0F AE F0", 3, "MFENCE "},
      {"0F AE F8", 3, "SFENCE "},
      {"0F AE 20", 3, "?      [EAX]"},
      {"0F 34", 2, "SYSENTER "},
      {"F0 0F B1 0A", 4, "LOCK CMPXCHG DWORD PTR [EDX],ECX"},
      {"0F B0 D1", 3, "CMPXCHG CL,DL"},
      {"F0 0F C7 0E", 4, "LOCK CMPXCHG8B QWORD PTR [ESI]"},
      {"0F C7 00", 3, "?     QWORD PTR [EAX]"},
      // Addressing forms and prefixes that are no form prefix.
      {"67 66 0F 6F 46 02", 6, "MOVDQA XMM0,DQWORD PTR [BP + 2]"},
      {"64 0F 58 05 78 56 34 12", 8, "ADDPS XMM0,DQWORD PTR FS:[$12345678]"},
  });
}

// The last F2 or F3 selects the form when the opcode has one for it, else 66
// does; a prefix that selects no form stays a prefix of the text.
TEST_F(Decoder, PrefixesSelectTheSimdForm) {
  ExpectCases({
      {"66 F3 0F 58 C1", 5, "ADDSS XMM0,XMM1"},
      {"F3 66 0F 58 C1", 5, "ADDSS XMM0,XMM1"},
      // Of two, the other stays a prefix.
      {"F3 F2 0F 58 C1", 5, "REPE ADDSD XMM0,XMM1"},
      {"F2 F3 0F 58 C1", 5, "REPNE ADDSS XMM0,XMM1"},
      {"F3 26 0F 58 00", 5, "ADDSS XMM0,DWORD PTR ES:[EAX]"},
      // F3 selects no form of UNPCKLPS, F2 none of RSQRTPS, 66 none of EMMS.
      {"F3 0F 14 C1", 4, "REPE UNPCKLPS XMM0,XMM1"},
      {"66 F3 0F 54 C1", 5, "REPE ANDPD XMM0,XMM1"},
      {"F2 0F 52 C1", 4, "REPNE RSQRTPS XMM0,XMM1"},
      {"66 0F 77", 3, "EMMS  "},
      {"F0 F3 0F 58 C1", 5, "LOCK ADDSS XMM0,XMM1"},
      // An opcode whose every form needs a prefix: ? after the two opcode bytes.
      {"0F 6C C1", 2, "?     "},
      {"0F D6 C1", 2, "?     "},
  });
  // Cut inside the ModR/M operand or before the immediate.
  for (const char* hex : {"0F 58", "66 0F 6F 05 78 56", "0F C6 C1", "66 0F 73 F8", "F3 0F 10 44", "0F 0F 00"})
    EXPECT_FALSE(DecodeHex(hex).Ok) << hex;
}

// ARPL with its ModR/M operand (always of word size), AAM and AAD with their
// base byte, named only when it is not 10, and the alias /1 of TEST in group 3.
TEST_F(Decoder, OperandsOfArplAamAadAndTheTestAlias) {
  ExpectCases({
      {"63 C8", 2, "ARPL  AX,CX"},
      {"66 63 C8", 3, "ARPL  AX,CX"},
      {"63 04 24", 3, "ARPL  WORD PTR [ESP],AX"},
      {"63 88 78 56 34 12", 6, "ARPL  WORD PTR [EAX + 305419896],CX"},
      {"67 63 46 FE", 4, "ARPL  WORD PTR [BP-2],AX"},
      {"D4 0A", 2, "AAM   "},
      {"D5 0A", 2, "AAD   "},
      {"D4 10", 2, "AAM   $10"},
      {"D5 07", 2, "AAD   $07"},
      {"F6 C8 41", 3, "TEST  AL,$41"},
      {"F7 08 78 56 34 12", 6, "TEST  DWORD PTR [EAX],$12345678"},
      {"66 F7 C9 34 12", 5, "TEST  CX,$1234"},
  });
  for (const char* hex : {"63", "63 04", "D4", "D5", "F6 C8", "F7 08 78 56 34"}) EXPECT_FALSE(DecodeHex(hex).Ok) << hex;
}

TEST_F(Decoder, EmulatorInterrupts) {
  ExpectCases({
      // 34h..3Bh: the escapes D8..DF.
      {"CD 35 45 08", 4, "FLD    DWORD PTR [EBP + 8]"},
      {"CD 34 C1", 3, "FADD   ST,ST1"},
      {"CD 3A C9", 3, "FMULP ST1,ST"},
      // 3Dh: FWAIT.
      {"CD 3D", 2, "FWAIT "},
      // 3Ch: a byte with 011 in bits 3-5 and the segment in bits 6-7 (CS
      // here), a byte whose low bits select the escape (DD), the ModR/M.
      {"CD 3C 58 05 45 08", 6, "FLD    QWORD PTR CS:[EBP + 8]"},
      {"CD 3C D8 01 C1", 5, "FLD   ST1"},
      // A failed emulator form is INT n, two bytes long.
      {"CD 3C 00 05", 2, "INT   $3C"},
      {"CD 36 F0", 2, "INT   $36"},
      {"CD 34", 2, "INT   $34"},
  });
}

// Names that the original table spelled for other instructions or for none in
// 32-bit code; they follow the operand and address size.
TEST_F(Decoder, NamesOfTheThirtyTwoBitForms) {
  ExpectCases({
      {"C1 F8 02", 3, "SAR   EAX,$02"},
      {"F4", 1, "HLT   "},
      {"98", 1, "CWDE  "},
      {"66 98", 2, "CBW   "},
      {"99", 1, "CDQ   "},
      {"66 99", 2, "CWD   "},
      {"60", 1, "PUSHAD "},
      {"66 60", 2, "PUSHA "},
      {"61", 1, "POPAD "},
      {"9C", 1, "PUSHFD "},
      {"9D", 1, "POPFD "},
      {"66 9D", 2, "POPF  "},
      {"CF", 1, "IRETD "},
      {"66 CF", 2, "IRET  "},
      {"6D", 1, "INSD  "},
      {"6F", 1, "OUTSD "},
      {"A7", 1, "CMPSD "},
      {"AB", 1, "STOSD "},
      {"AD", 1, "LODSD "},
      {"AF", 1, "SCASD "},
      {"66 AF", 2, "SCASW "},
      {"E3 FE", 2, "JECXZ @@0000"},
      {"67 E3 FD", 3, "JCXZ  @@0000"},
  });
  // Shift group /6 stays unnamed.
  ExpectCases({{"C0 F0 01", 3, "?     AL,$01"}});
}

// The x87 forms without the wait prefix carry the no-wait names; a wait
// before them is an instruction of its own. DD /4 is FRSTOR.
TEST_F(Decoder, X87NoWaitForms) {
  ExpectCases({
      {"DF E0", 2, "FNSTSW AX"},
      {"DD 38", 2, "FNSTSW  [EAX]"},
      {"D9 7D FC", 3, "FNSTCW  [EBP-4]"},
      {"D9 30", 2, "FNSTENV  [EAX]"},
      {"DB E2", 2, "FNCLEX "},
      {"DB E3", 2, "FNINIT "},
      {"DD 30", 2, "FNSAVE  [EAX]"},
      {"DD 20", 2, "FRSTOR  [EAX]"},
      {"9B DF E0", 1, "WAIT  "},
      {"CD 35 7D FC", 4, "FNSTCW  [EBP-4]"},
  });
}

TEST_F(Decoder, NameCodesKeepTheirNumbers) {
  EXPECT_EQ(NameOf(ncUnknown), "?");
  EXPECT_EQ(NameOf(81), "RAR");
  EXPECT_EQ(NameOf(266), "HALT");
  EXPECT_EQ(NameOf(273), "STD");
  EXPECT_EQ(NameOf(ncSAR), "SAR");
  EXPECT_EQ(ncSAR, 274);
  EXPECT_EQ(NameOf(ncJECXZ), "JECXZ");
  EXPECT_EQ(NameOf(kNameCount), "");
  EXPECT_EQ(NameOf(0xFFFFFFFF), "");
}

TEST_F(Decoder, CutOrUnreadableInstructionsFail) {
  for (const char* hex : {"8B", "8B 45", "8B 04", "E8 00 00", "CD", "D9", "0F", "0F 84 00", "66", "F3 66 26",
                          "81 C1 78 56 34", "9A 78 56 34 12 CD"}) {
    EXPECT_FALSE(DecodeHex(hex).Ok) << hex;
  }
  // MOV with a control register needs mod 3.
  EXPECT_FALSE(DecodeHex("0F 20 00").Ok);
  // The region is cut at 3 bytes of a 5-byte instruction; the bytes after
  // the cut are never read.
  EXPECT_FALSE(DecodeText(HexToBytes("B8 78 56 34 12"), 0, {}, nullptr, 3).Ok);
  EXPECT_TRUE(DecodeText(HexToBytes("B8 78 56 34 12 90"), 0, {}, nullptr, 5).Ok);
}

TEST_F(Decoder, AtMostFifteenBytes) {
  const std::string fourteen = "66 66 66 66 66 66 66 66 66 66 66 66 66 66";
  const testing::TDecoded nop = DecodeHex(fourteen + " 90");
  EXPECT_TRUE(nop.Ok);
  EXPECT_EQ(nop.Length, 15u);
  EXPECT_FALSE(DecodeHex("66 " + fourteen + " 90").Ok);
  // Every LOCK/REP prefix that fits is kept.
  EXPECT_EQ(DecodeHex("F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 A4").Text,
            "REPE REPE REPE REPE REPE REPE REPE REPE REPE REPE REPE REPE MOVSB ");
}

// A long run of prefixes cut by the region end: each start fails after at
// most 15 bytes, so a sweep over the run stays linear.
TEST_F(Decoder, LongPrefixRunFailsQuickly) {
  std::vector<uint8_t> run(1 << 20, 0x66);
  SetFixupBlock(run.data(), run.data(), static_cast<int32_t>(run.size()));
  SetFixupList(0, nullptr, nullptr);
  size_t failures = 0;
  for (size_t k = 0; k < run.size(); ++k) {
    SetDecodePosition(run.data() + k);
    if (!DecodeInstruction()) ++failures;
    ASSERT_LE(DecodePosition(), run.data() + k + kMaxInstrLength);
  }
  EXPECT_EQ(failures, run.size());
}

// ---------------------------------------------------------------------------
// Fixups

class DecoderFixups : public DisasmTest {
 protected:
  TFixupEntry At(uint32_t Offset, uint8_t Kind = 0) const { return TFixupEntry::Make(Offset, Kind, kTarget); }
  testing::TDecoded Decode(const std::string& Hex, std::vector<TFixupEntry> Fixups, bool Named = true,
                           uint32_t Offset = 0) {
    Bytes = HexToBytes(Hex);
    Entries = std::move(Fixups);
    return DecodeText(Bytes, Offset, Entries, Named ? &Unit : nullptr);
  }
  std::string Name() const { return Unit.WriteAddrRef(kTarget, true); }

  static constexpr int32_t kTarget = 5;
  TUnit Unit{"fixups.dcu"};
  std::vector<uint8_t> Bytes;
  std::vector<TFixupEntry> Entries;
};

TEST_F(DecoderFixups, AddressesPrintAsNames) {
  EXPECT_EQ(Decode("8B 80 00 00 00 00", {At(2)}).Text, "MOV   EAX,DWORD PTR [EAX + " + Name() + "]");
  EXPECT_EQ(Decode("8B 80 FC FF FF FF", {At(2)}).Text, "MOV   EAX,DWORD PTR [EAX + " + Name() + "+-4]");
  EXPECT_EQ(Decode("A1 00 00 00 00", {At(1)}).Text, "MOV   EAX,DWORD PTR [" + Name() + "]");
  EXPECT_EQ(Decode("A1 04 00 00 00", {At(1)}).Text, "MOV   EAX,DWORD PTR [" + Name() + "+$00000004]");
  EXPECT_EQ(Decode("68 00 00 00 00", {At(1)}).Text, "PUSH  " + Name());
  EXPECT_EQ(Decode("C7 05 00 00 00 00 07 00 00 00", {At(2)}).Text,
            "MOV   DWORD PTR [" + Name() + "],$00000007");
  EXPECT_EQ(Decode("E8 FC FF FF FF", {At(1)}).Text, "CALL  " + Name());
}

TEST_F(DecoderFixups, WithoutAUnitTheNumberPrints) {
  EXPECT_EQ(Decode("A1 04 00 00 00", {At(1)}, false).Text, "MOV   EAX,DWORD PTR [$00000004]");
  EXPECT_EQ(Decode("E8 00 00 00 00", {At(1)}, false).Text, "CALL  @@0005");
}

TEST_F(DecoderFixups, AuxValuesShowTheKind) {
  Bytes = HexToBytes("68 00 00 00 00");
  Entries = {At(1, 2)};
  EXPECT_EQ(DecodeText(Bytes, 0, Entries, &Unit, -1, true).Text, "PUSH  K2 " + Name());
}

TEST_F(DecoderFixups, ValuesThatAFixupDoesNotFitFail) {
  // Not at the first byte of the displacement.
  EXPECT_FALSE(Decode("8B 80 00 00 00 00 00", {At(3)}).Ok);
  // Two address fixups at one place.
  EXPECT_FALSE(Decode("8B 80 00 00 00 00", {At(2), At(2)}).Ok);
  // A declaration start is not accepted for an operand, of either kind.
  EXPECT_FALSE(Decode("8B 80 00 00 00 00", {At(2, DefaultFormatTraits().DeclStartKind)}).Ok);
  EXPECT_FALSE(Decode("8B 80 00 00 00 00", {At(2, DefaultFormatTraits().DeclStartKind2)}).Ok);
  // A fixup on a byte immediate.
  EXPECT_FALSE(Decode("6A 00 00 00 00", {At(1)}).Ok);
  // The opcode byte is the second byte of a patched address; the field's end
  // is left in CoveredUntil for the listing.
  EXPECT_FALSE(Decode("00 00 00 00 90", {At(0)}, true, 1).Ok);
  EXPECT_EQ(FixupCursor.CoveredUntil, Bytes.data() + 4);
  // Right after the field the next instruction decodes.
  EXPECT_TRUE(Decode("00 00 00 00 90", {At(0)}, true, 4).Ok);
  // A declaration start covers no bytes.
  EXPECT_TRUE(Decode("90 90", {At(1, DefaultFormatTraits().DeclStartKind)}, true, 1).Ok);
}

TEST_F(DecoderFixups, FixupOfAnEscapeDisplacement) {
  // The x87 memory form steps back over its ModR/M byte and reads the
  // displacement with its fixup; so does the emulator form.
  EXPECT_EQ(Decode("DD 05 00 00 00 00", {At(2)}).Text, "FLD    QWORD PTR [" + Name() + "]");
  EXPECT_EQ(Decode("CD 39 05 00 00 00 00", {At(3)}).Text, "FLD    QWORD PTR [" + Name() + "]");
  EXPECT_FALSE(Decode("DD 05 00 00 00 00", {At(1)}).Ok);
}

// Over random instructions and random address fixups: an instruction decodes
// if and only if every fixup field reaching into it starts exactly at one of
// its 4-byte values, one fixup per value; and then it decodes as it does
// without fixups, with each value carrying its entry.
TEST_F(DecoderFixups, FixupsRefuseExactlyTheOverlappingFields) {
  constexpr uint64_t kRngStart = 99;
  std::mt19937_64 rng(kRngStart);
  size_t decodedWithFixup = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> bytes(24);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    // Instructions with dword operands now and then.
    static constexpr uint8_t kOps[] = {0x8B, 0xA1, 0x68, 0xE8, 0xC7, 0x81, 0xFF, 0xDD, 0xCD, 0x69, 0x0F};
    if (rng() % 2) bytes[4] = kOps[rng() % sizeof kOps];
    if (bytes[4] == 0xCD) bytes[5] = static_cast<uint8_t>(0x34 + rng() % 8);
    const uint32_t start = 4;
    const testing::TDecoded plain = DecodeText(bytes, start);
    if (!plain.Ok) continue;
    // The 4-byte values of the instruction, from the record.
    std::vector<uint32_t> dwords;
    const TInstrRecord& r = InstrRecord;
    if (r.MemDispSize == isDword) dwords.push_back(start + r.MemDispPos);
    for (int k = 0; k < r.OperandCount; ++k) {
      const TInstrOperand& op = r.Operands[k];
      if ((op.Kind == okImmediate || op.Kind == okJumpTarget || op.Kind == okSignedImm) && op.Size == isDword)
        dwords.push_back(start + op.Value);
    }
    std::vector<TFixupEntry> fixups;
    uint32_t ofs = static_cast<uint32_t>(rng() % 6);
    while (ofs < bytes.size()) {
      // Put a fixup on a value now and then, elsewhere otherwise.
      if (!dwords.empty() && rng() % 2) ofs = std::max(ofs, dwords[rng() % dwords.size()]);
      fixups.push_back(TFixupEntry::Make(ofs, 0, 1));
      ofs += 1 + static_cast<uint32_t>(rng() % 10);
    }
    std::sort(fixups.begin(), fixups.end(),
              [](const TFixupEntry& A, const TFixupEntry& B) { return A.Offset() < B.Offset(); });
    bool expectOk = true;
    std::vector<int> perValue(dwords.size(), 0);
    for (const TFixupEntry& f : fixups) {
      const uint32_t o = f.Offset();
      if (o + 4 <= start || o >= start + plain.Length) continue;
      auto it = std::find(dwords.begin(), dwords.end(), o);
      if (it == dwords.end() || ++perValue[static_cast<size_t>(it - dwords.begin())] > 1) expectOk = false;
    }
    const testing::TDecoded withFixups = DecodeText(bytes, start, fixups);
    if (!expectOk && bytes[start] == 0xCD && plain.Length > 2) {
      // An emulator form that cannot be read is INT n, unless a field
      // reaches into its two bytes.
      bool intFree = true;
      for (const TFixupEntry& f : fixups)
        if (f.Offset() + 4 > start && f.Offset() < start + 2) intFree = false;
      if (intFree) {
        EXPECT_TRUE(withFixups.Ok);
        EXPECT_EQ(withFixups.Length, 2u);
        EXPECT_EQ(withFixups.Text.substr(0, 3), "INT");
        continue;
      }
    }
    ASSERT_EQ(withFixups.Ok, expectOk) << plain.Text << " at round " << round;
    if (!expectOk) continue;
    EXPECT_EQ(withFixups.Length, plain.Length);
    EXPECT_EQ(withFixups.Text, plain.Text);
    const TFixupEntry* disp = InstrRecord.MemDispFixup;
    if (disp) {
      EXPECT_EQ(disp->Offset(), start + InstrRecord.MemDispPos);
      ++decodedWithFixup;
    }
  }
  EXPECT_GT(decodedWithFixup, 100u);
}

// ---------------------------------------------------------------------------
// The building blocks

TEST_F(Decoder, FetchesStepBackAndOperands) {
  std::vector<uint8_t> b = HexToBytes("11 22 33 44 55 66");
  std::vector<TFixupEntry> f = {TFixupEntry::Make(2, 0, 9)};
  SetFixupBlock(b.data(), b.data(), static_cast<int32_t>(b.size()));
  SetFixupList(1, f.data(), nullptr);
  SetDecodePosition(b.data());
  ResetDecoder();
  EXPECT_FALSE(StepBack());
  uint8_t byte = 0;
  ASSERT_TRUE(FetchCodeByte(byte));
  EXPECT_EQ(byte, 0x11);
  ASSERT_TRUE(StepBack());
  EXPECT_EQ(DecodePosition(), b.data());
  ASSERT_TRUE(FetchCodeByte(byte));
  ASSERT_TRUE(FetchCodeByte(byte));
  // The 4-byte value at 2 comes with its fixup.
  uint8_t pos = 0;
  const TFixupEntry* fixup = nullptr;
  ASSERT_TRUE(FetchCodeValue(4, pos, fixup));
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(fixup, &f[0]);
  EXPECT_FALSE(FetchCodeValue(1, pos, fixup));  // past the region end

  // A fourth operand is ignored.
  ResetDecoder();
  for (uint32_t k = 0; k < 4; ++k) AddOperand(k);
  EXPECT_EQ(InstrRecord.OperandCount, 3);
  EXPECT_EQ(InstrRecord.Operands[2].Kind, okConstant);
  EXPECT_FALSE(AddImmediate(isByte));
  AddOperand(kMemOperandCode);
  ResetDecoder();
  AddOperand(NameOperand(ncEAX));
  AddOperand(kMemOperandCode);
  EXPECT_EQ(InstrRecord.Operands[0].Kind, okName);
  EXPECT_EQ(InstrRecord.Operands[0].Value, static_cast<uint32_t>(ncEAX));
  EXPECT_EQ(InstrRecord.Operands[1].Kind, okMemory);
}

// The cursor may change between decodes (the listing hands it the fixups of
// every item); the public reads follow it.
TEST_F(Decoder, PublicReadsFollowTheCursor) {
  std::vector<uint8_t> b = HexToBytes("90 90 90 90");
  SetFixupBlock(b.data(), b.data(), 4);
  SetDecodePosition(b.data() + 2);
  ASSERT_TRUE(DecodeInstruction());
  SetFixupBlock(b.data(), b.data(), 2);
  uint8_t byte;
  EXPECT_FALSE(FetchCodeByte(byte));
  uint32_t rm;
  uint8_t reg;
  EXPECT_FALSE(DecodeModRM(2, reg, rm));
}

// ---------------------------------------------------------------------------
// Bad input

// Any byte string decodes to instructions or fails one item at a time; a
// decode never passes the region end, and the text prints (the sanitizer
// build checks that nothing outside the region is read).
TEST_F(Decoder, RandomBytesDecodeOrFailInsideTheRegion) {
  constexpr uint64_t kRngStart = 4711;
  std::mt19937_64 rng(kRngStart);
  TUnit unit("random.dcu");
  for (int round = 0; round < 3000; ++round) {
    const size_t n = 1 + rng() % (round % 10 == 0 ? 400 : 24);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    std::vector<TFixupEntry> fixups;
    for (uint32_t ofs = static_cast<uint32_t>(rng() % 8); ofs < n; ofs += 1 + static_cast<uint32_t>(rng() % 12))
      fixups.push_back(TFixupEntry::Make(ofs, static_cast<uint8_t>(rng() % 8), static_cast<int32_t>(rng() % 4)));
    Options.DebugMode = round % 2 == 0;
    DisasmHooks.SelfAddrIndex = 2;
    DisasmHooks.MarkSelfRefHook = round % 4 == 0 ? +[](uint32_t, uint8_t, uint16_t) {} : nullptr;
    size_t k = 0;
    while (k < n) {
      const testing::TDecoded d = DecodeText(bytes, static_cast<uint32_t>(k), fixups, round % 3 ? &unit : nullptr);
      if (d.Ok) {
        ASSERT_GE(d.Length, 1u);
        ASSERT_LE(k + d.Length, n);
        ASSERT_LE(d.Length, static_cast<uint32_t>(kMaxInstrLength));
        k += d.Length;
      } else {
        ++k;
      }
    }
  }
  DisasmHooks.SelfAddrIndex = 0;
  DisasmHooks.MarkSelfRefHook = nullptr;
}

}  // namespace
}  // namespace morvia
