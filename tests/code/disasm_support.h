// Helpers for the decoder and disassembly text tests: decode a byte string as
// one region and print it the way the code listing does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "code/decoder.h"
#include "code/disasm_text.h"
#include "loader/fixup_entry.h"
#include "loader/fixups.h"
#include "output/options.h"
#include "support/test_support.h"

namespace morvia::testing {

inline std::vector<uint8_t> HexToBytes(const std::string& Hex) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : Hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

struct TDecoded {
  bool Ok = false;
  uint32_t Length = 0;
  std::string Text;  // the printed line; "?" when the decode failed
};

// Decodes the instruction at Offset of Bytes (the region is all of Bytes, or
// its first RegionLength bytes) with the fixup entries given, named by Unit
// when there is one, and prints it as the listing does, with the current
// Options.DebugMode.
// ShowAux prints the auxiliary texts, as the unit listing does when
// Options.ShowAuxValues is on.
inline TDecoded DecodeText(const std::vector<uint8_t>& Bytes, uint32_t Offset = 0,
                           const std::vector<TFixupEntry>& Fixups = {}, TUnit* Unit = nullptr,
                           int32_t RegionLength = -1, bool ShowAux = false) {
  TDecoded d;
  const int32_t length = RegionLength >= 0 ? RegionLength : static_cast<int32_t>(Bytes.size());
  SetFixupBlock(Bytes.data(), Bytes.data(), length);
  SetFixupList(static_cast<int32_t>(Fixups.size()), Fixups.empty() ? nullptr : Fixups.data(), Unit);
  SetDecodePosition(Bytes.data() + Offset);
  d.Text = Printed([&] {
    Printer.ShowAux = ShowAux;
    d.Ok = DecodeInstruction();
    if (d.Ok) {
      d.Length = InstrLength();
      PrintInstruction();
    } else {
      EmitText("?");
    }
    Printer.ShowAux = false;
  });
  return d;
}

inline TDecoded DecodeHex(const std::string& Hex) { return DecodeText(HexToBytes(Hex)); }

// Options.DebugMode off and the listing's work lists empty for every test.
class DisasmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOptionsToDefaults();
    Options.DebugMode = false;
    ResetOutput();
  }
  void TearDown() override { ResetOptionsToDefaults(); }
};

}  // namespace morvia::testing
