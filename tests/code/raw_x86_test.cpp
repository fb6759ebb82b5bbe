#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "cli/cli_run.h"
#include "code/disasm_support.h"
#include "code/raw_sweep.h"
#include "loader/fixup_entry.h"
#include "output/options.h"
#include "support/test_support.h"

namespace morvia {
namespace {

using testing::HexToBytes;
using testing::TempDir;

using TRun = testing::CliRun;

TRun RunRaw(const std::string& Path, std::optional<uint32_t> Start = {}, std::optional<uint32_t> Length = {}) {
  std::vector<std::string> args = {"--raw-x86", Path};
  if (Start) args.insert(args.end(), {"--start", std::to_string(*Start)});
  if (Length) args.insert(args.end(), {"--length", std::to_string(*Length)});
  return testing::Morvia(args);
}

TEST(RawX86, OneLinePerInstructionWithTabs) {
  TempDir dir;
  const std::string file = dir.Write("code.bin", HexToBytes("55 8B EC 75 FE F3 A5 0F"));
  Options.DebugMode = true;
  const TRun r = RunRaw(file);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out,
            "00000000\t55\tPUSH  EBP\n"
            "00000001\t8B EC\tMOV   EBP,ESP\n"
            "00000003\t75 FE\tJNE   @@0003\n"
            "00000005\tF3 A5\tREPE MOVSD \n"
            "00000007\t0F\t?\n");
  EXPECT_TRUE(r.Err.empty());
  // The option is back as it was.
  EXPECT_TRUE(Options.DebugMode);
  ResetOptionsToDefaults();
}

TEST(RawX86, StartAndLengthSelectTheRegion) {
  TempDir dir;
  const std::string file = dir.Write("code.bin", HexToBytes("90 90 EB FE E8 00 00 00 00 C3"));
  // Labels and offsets are file offsets.
  EXPECT_EQ(RunRaw(file, 2, 2).Out, "00000002\tEB FE\tJMP   @@0002\n");
  // A region cut inside an instruction fails that instruction only; the
  // sweep goes on with the next byte.
  EXPECT_EQ(RunRaw(file, 4, 3).Out,
            "00000004\tE8\t?\n"
            "00000005\t00 00\tADD   BYTE PTR [EAX],AL\n");
  // After a failed decode the next byte starts afresh: the 4-byte read of
  // the failed attempt leaves nothing refused.
  const std::string restart = dir.Write("restart.bin", HexToBytes("81 05 90 90 90 90 05 01 02"));
  EXPECT_EQ(RunRaw(restart).Out,
            "00000000\t81\t?\n"
            "00000001\t05 90 90 90 90\tADD   EAX,$90909090\n"
            "00000006\t05\t?\n"
            "00000007\t01 02\tADD   DWORD PTR [EDX],EAX\n");
  // A length past the end stops at the end.
  EXPECT_EQ(RunRaw(file, 9, 100).Out, "00000009\tC3\tRET   NEAR\n");
  EXPECT_EQ(RunRaw(file, 10).Out, "");
}

// With a fixup list, every start of the sweep sees the fields that reach
// it: a patched address is never read as opcodes or a byte immediate.
TEST(RawX86, FixupFieldsRefuseTheirBytesAtEveryStart) {
  const std::vector<uint8_t> code = HexToBytes("90 6A 00 00 00 00 90");
  const std::vector<TFixupEntry> fixups = {TFixupEntry::Make(2, 1, 1)};
  std::string out;
  SweepRawX86(code.data(), static_cast<uint32_t>(code.size()), 0, static_cast<uint32_t>(code.size()),
              fixups.data(), static_cast<int32_t>(fixups.size()), [&](std::string_view Piece) { out += Piece; });
  EXPECT_EQ(out,
            "00000000\t90\tNOP   \n"
            "00000001\t6A\t?\n"
            "00000002\t00\t?\n"
            "00000003\t00\t?\n"
            "00000004\t00\t?\n"
            "00000005\t00\t?\n"
            "00000006\t90\tNOP   \n");
}

TEST(RawX86, UnreadableInput) {
  TempDir dir;
  const std::string file = dir.Write("code.bin", HexToBytes("90"));
  const TRun beyond = RunRaw(file, 2);
  EXPECT_EQ(beyond.Status, 1);
  EXPECT_NE(beyond.Err.find("beyond the end"), std::string::npos);
  EXPECT_EQ(RunRaw(dir.File("missing.bin")).Status, 1);
}

TEST(RawX86, NumbersAreDecimalOrHex) {
  struct TCase {
    const char* Text;
    bool Ok;
    uint32_t Value;
  };
  for (const TCase& c : {TCase{"0", true, 0}, TCase{"4096", true, 4096}, TCase{"0x1F", true, 31},
                         TCase{"0X1f", true, 31}, TCase{"4294967295", true, 0xFFFFFFFF},
                         TCase{"0xFFFFFFFF", true, 0xFFFFFFFF}, TCase{"4294967296", false, 0},
                         TCase{"0x100000000", false, 0}, TCase{"", false, 0}, TCase{"0x", false, 0},
                         TCase{"12a", false, 0}, TCase{"-1", false, 0}, TCase{"1F", false, 0}}) {
    uint32_t v = 7;
    EXPECT_EQ(ParseRawX86Number(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
}

}  // namespace
}  // namespace morvia
