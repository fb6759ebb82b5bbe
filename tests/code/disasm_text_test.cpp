/*
 * Checks the exact text printed for decoded x86 instructions. DecodeText and DecodeHex set up
 * region and fixups, decode one instruction and capture its line; some tests drive the decoder and
 * printer directly to reach states that decoding does not give here. Options, Printer, InstrRecord
 * and DisasmHooks are shared by all tests, so a test that changes a hook or the quiet depth must
 * put it back. Hook calls are collected in Targets and SelfRefs, which are cleared before use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code/decoder.h"
#include "code/disasm_hooks.h"
#include "code/disasm_support.h"
#include "code/disasm_text.h"
#include "loader/unit.h"

namespace morvia {
namespace {

using testing::DecodeHex;
using testing::DecodeText;
using testing::DisasmTest;
using testing::HexToBytes;
using testing::Printed;

class DisasmText : public DisasmTest {};

TEST_F(DisasmText, OperandAndNumberForms) {
  struct TCase {
    const char* Bytes;
    const char* Text;
  };
  // Displacements are little-endian and signed: 00 FF FF FF is 0xFFFFFF00, printed as -256, and 78
  // 56 34 12 is 0x12345678, printed as 305419896. Jump labels count from the end of the
  // instruction, so EB FC gives 2 - 4 = -2, shown as FFFFFFFE.
  for (const TCase& c : std::vector<TCase>{
           {"8B 45 00", "MOV   EAX,DWORD PTR [EBP + 0]"},
           {"8B 45 F8", "MOV   EAX,DWORD PTR [EBP-8]"},
           {"8B 45 08", "MOV   EAX,DWORD PTR [EBP + 8]"},
           {"8A 04 90", "MOV   AL,BYTE PTR [EAX + 4* EDX]"},
           {"8B 44 90 0C", "MOV   EAX,DWORD PTR [EAX + 4* EDX + 12]"},
           {"8B 04 8D 78 56 34 12", "MOV   EAX,DWORD PTR [4* ECX + 305419896]"},
           {"8B 84 48 00 FF FF FF", "MOV   EAX,DWORD PTR [EAX + 2* ECX-256]"},
           {"8B 04 C8", "MOV   EAX,DWORD PTR [EAX + 8* ECX]"},
           {"8B 04 08", "MOV   EAX,DWORD PTR [EAX + ECX]"},
           // Unsigned byte immediates, signed bytes in decimal, and the
           // logical operations in hex of the sign-extended value.
           {"6A FF", "PUSH  $FF"},
           {"83 C0 FF", "ADD   EAX,-1"},
           {"83 C8 F0", "OR    EAX,$FFFFFFF0"},
           {"83 E0 0F", "AND   EAX,$F"},
           // The rule holds for a byte displacement too.
           {"33 45 F8", "XOR   EAX,DWORD PTR [EBP + $FFFFFFF8]"},
           {"66 68 34 12", "PUSH  $1234"},
           {"C2 FE FF", "RET   NEAR,-2"},
           // Names are followed by PadToColumn(5): stems fill to 5 characters.
           {"70 00", "JO    @@0002"},
           {"0F 90 C0", "SETO  AL"},
           {"0F 44 C1", "CMOVE EAX,ECX"},
           {"F3 0F 94 C0", "REPE SETE AL"},
           // A jump before the routine start.
           {"EB FC", "JMP   @@FFFFFFFE"},
       }) {
    EXPECT_EQ(DecodeHex(c.Bytes).Text, c.Text) << c.Bytes;
  }
}

TEST_F(DisasmText, DebugModeNotes) {
  Options.DebugMode = true;
  EXPECT_EQ(DecodeHex("75 10").Text, "JNE   @@0012; (0x12) { OpCode : 03 }");
  EXPECT_EQ(DecodeHex("90").Text, "NOP    { OpCode : F2 }");
  // The low 8 bits of the code.
  EXPECT_EQ(DecodeHex("D1 F8").Text, "SAR   EAX,$1 { OpCode : 12 }");
}

std::vector<uint32_t> Targets;

TEST_F(DisasmText, JumpTargetsGetTheLabels) {
  // Labels are offsets from the region start, at least four hex digits; the
  // hook gets the offsets.
  Targets.clear();
  DisasmHooks.JumpTargetHook = [](uint32_t T) { Targets.push_back(T); };
  std::vector<uint8_t> b(0x40, 0x90);
  const std::vector<uint8_t> jumps = HexToBytes("EB 00 E9 FB FF FE FF E9 00 00 FF 7F");
  std::copy(jumps.begin(), jumps.end(), b.begin() + 0x20);
  std::vector<std::string> texts;
  // A target is the jump's offset plus its length plus the displacement: 0x20 + 2 + 0 = 0x22, 0x22
  // + 5 + 0xFFFEFFFB = 0xFFFF0022, 0x27 + 5 + 0x7FFF0000 = 0x7FFF002C. Targets outside the
  // 0x40-byte region still reach the hook.
  for (uint32_t at : {0x20u, 0x22u, 0x27u}) texts.push_back(DecodeText(b, at).Text);
  EXPECT_EQ(Targets, (std::vector<uint32_t>{0x22, 0xFFFF0022, 0x7FFF002C}));
  EXPECT_EQ(texts, (std::vector<std::string>{"JMP   @@0022", "JMP   @@FFFF0022", "JMP   @@7FFF002C"}));
  EXPECT_EQ(LabelName(0xFFFF0022), "@@FFFF0022");
  EXPECT_EQ(LabelName(0x22), "@@0022");
  // A register move has no jump target, so the count stays at 3.
  DecodeHex("8B C3");
  EXPECT_EQ(Targets.size(), 3u);
  DisasmHooks.JumpTargetHook = nullptr;
}

// The column padding counts what the printer's line already holds, and the
// text comes out as if every piece had gone to the printer on its own, also
// where the printer breaks the line.
TEST_F(DisasmText, PaddingFollowsThePrintersLine) {
  std::vector<uint8_t> b = HexToBytes("70 00");
  SetFixupBlock(b.data(), b.data(), 2);
  SetFixupList(0, nullptr, nullptr);
  // SetDecodePosition rewinds to the first byte, so the region set above serves each print. A
  // failed ASSERT_TRUE leaves only this lambda, not the test.
  auto decodeAndPrint = [&] {
    SetDecodePosition(b.data());
    ASSERT_TRUE(DecodeInstruction());
    PrintInstruction();
  };
  // With xx on the line, JO ends at column 4, so the padding adds one space instead of three and
  // the separator adds another.
  EXPECT_EQ(Printed([&] {
              EmitText("xx");
              decodeAndPrint();
            }),
            "xxJO  @@0002");
  const std::string head = std::string(70, 'a') + std::string(1, '\0') + "bb";
  // The expected text comes from the printer itself, fed the pieces one by one, so the test does
  // not spell out where the line breaks.
  const std::string expected = Printed([&] {
    EmitText(head);
    EmitText("JO");
    PadToColumn(5);
    EmitText(" ");
    EmitText("@@0002");
  });
  EXPECT_EQ(Printed([&] {
              EmitText(head);
              decodeAndPrint();
            }),
            expected);
  // Quiet: nothing but the padding reaches the line, as with the printer.
  EXPECT_EQ(Printed([&] {
              // Quiet text does not count towards the column: JO is dropped, so the padding fills
              // all five places.
              ++Printer.QuietDepth;
              decodeAndPrint();
              --Printer.QuietDepth;
            }),
            "     ");
}

TEST_F(DisasmText, OperandsOutsideTheDecodersForms) {
  std::vector<uint8_t> b = HexToBytes("41 42 09 43 44 45 46 47 48 49 FF FF");
  SetFixupBlock(b.data(), b.data(), static_cast<int32_t>(b.size()));
  SetDecodePosition(b.data());
  ResetDecoder();
  // Set by hand because no instruction is decoded here. MOV is not a logical operation, so the
  // byte 9 prints in decimal.
  InstrRecord.Mnemonic = ncMOV;
  // Eight and ten byte immediates print as characters, with the tab 09 shown as a dot; a size of 0
  // gives ?Immed.
  EXPECT_EQ(Printed([] { PrintImmediate(isQword, 0, nullptr); }), "AB.CDEFG");
  EXPECT_EQ(Printed([] { PrintImmediate(isTbyte, 0, nullptr); }), "AB.CDEFGHI");
  EXPECT_EQ(Printed([] { PrintImmediate(0, 0, nullptr); }), "?Immed");
  int32_t v = 1;
  EXPECT_EQ(Printed([&] { v = PrintSignedImm(false, isQword, 0, nullptr); }), "?Int");
  EXPECT_EQ(v, 0);
  EXPECT_EQ(Printed([&] { v = PrintSignedImm(true, isWord, 10, nullptr); }), "-1");
  EXPECT_EQ(v, -1);
  EXPECT_EQ(Printed([&] { v = PrintSignedImm(true, isByte, 2, nullptr); }), " + 9");
  EXPECT_EQ(Printed([] { PrintOperand(TInstrOperand{}); }), "?");
  InstrRecord.MemSize = msOther;
  // Register number 0 is EAX, so a separate flag has to tell whether there is a base.
  InstrRecord.HasMemBase = true;
  InstrRecord.MemBase = 0;
  EXPECT_EQ(Printed([] { PrintMemOperand(); }), "? PTR [EAX]");
}

// ---------------------------------------------------------------------------
// References into the routine

struct TSelfRef {
  uint32_t Target;
  uint8_t SizeClass;
  uint16_t Mnemonic;
};

std::vector<TSelfRef> SelfRefs;

void RecordSelfRef(uint32_t Target, uint8_t SizeClass, uint16_t Mnemonic) {
  SelfRefs.push_back({Target, SizeClass, Mnemonic});
  // The marker shows in the expected texts that the hook runs right after the offset is printed,
  // before any closing bracket.
  EmitText("<self>");
}

class DisasmSelfRefs : public DisasmTest {
 protected:
  void SetUp() override {
    DisasmTest::SetUp();
    SelfRefs.clear();
    DisasmHooks.SelfAddrIndex = kSelf;
    DisasmHooks.MarkSelfRefHook = &RecordSelfRef;
  }
  void TearDown() override {
    DisasmHooks.SelfAddrIndex = 0;
    DisasmHooks.MarkSelfRefHook = nullptr;
    DisasmTest::TearDown();
  }
  // Decodes Hex with one kind 0 fixup at byte FixupAt, the start of the four-byte address field.
  // Bytes and Entries are members, so the pointers given to the fixup cursor stay valid after the
  // call.
  testing::TDecoded Decode(const std::string& Hex, uint32_t FixupAt, int32_t Target = kSelf) {
    Bytes = HexToBytes(Hex);
    Entries = {TFixupEntry::Make(FixupAt, 0, Target)};
    return DecodeText(Bytes, 0, Entries, &Unit);
  }
  std::string Name(int32_t Target = kSelf) const { return Unit.WriteAddrRef(Target, true); }

  static constexpr int32_t kSelf = 3;
  TUnit Unit{"self.dcu"};
  std::vector<uint8_t> Bytes;
  std::vector<TFixupEntry> Entries;
};

TEST_F(DisasmSelfRefs, TheHookGetsTheValueAndTheSizeClass) {
  // The hook gets the value stored in the field, here 0x20. It prints as 32 beside an index
  // register, while the addresses without a register below print eight hex digits.
  EXPECT_EQ(Decode("FF 24 85 20 00 00 00", 3).Text,
            "JMP   DWORD PTR [4* EAX + " + Name() + "+32<self>],NEAR");
  EXPECT_EQ(Decode("68 40 00 00 00", 1).Text, "PUSH  " + Name() + "+$00000040<self>");
  EXPECT_EQ(Decode("C6 05 10 00 00 00 01", 2).Text, "MOV   BYTE PTR [" + Name() + "+$00000010<self>],$01");
  EXPECT_EQ(Decode("FF 2D 08 00 00 00", 2).Text, "JMP   DWORD PTR [" + Name() + "+$00000008<self>],FAR");
  ASSERT_EQ(SelfRefs.size(), 4u);
  EXPECT_EQ(SelfRefs[0].Target, 0x20u);
  EXPECT_EQ(SelfRefs[0].SizeClass, msDword);
  EXPECT_EQ(SelfRefs[0].Mnemonic, ncJMP);
  EXPECT_EQ(SelfRefs[1].Target, 0x40u);
  // PUSH takes the address itself and reads no memory there, hence no size class.
  EXPECT_EQ(SelfRefs[1].SizeClass, msNone);
  EXPECT_EQ(SelfRefs[1].Mnemonic, ncPUSH);
  EXPECT_EQ(SelfRefs[2].SizeClass, msByte);
  // A far pointer operand is not a jump table.
  EXPECT_EQ(SelfRefs[3].SizeClass, msFarDword);
}

TEST_F(DisasmSelfRefs, OtherTargetsAndNoHookCallNothing) {
  // The fixup names index 4 while SelfAddrIndex is 3, so the text has no marker.
  EXPECT_EQ(Decode("68 40 00 00 00", 1, kSelf + 1).Text, "PUSH  " + Name(kSelf + 1) + "+$00000040");
  DisasmHooks.MarkSelfRefHook = nullptr;
  EXPECT_EQ(Decode("68 40 00 00 00", 1).Text, "PUSH  " + Name() + "+$00000040");
  EXPECT_TRUE(SelfRefs.empty());
}

}  // namespace
}  // namespace morvia
