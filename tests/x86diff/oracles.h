// The two reference decoders the decoder is compared with: Zydis (32-bit
// legacy mode) and Capstone (CS_MODE_32, detail off). Test and benchmark use
// only; the program itself depends on neither.
#pragma once

#include <capstone/capstone.h>

#include <Zydis/Zydis.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvia::x86diff {

struct TOracleDecode {
  bool Ok = false;
  uint32_t Length = 0;
  std::string Mnemonic;  // as the oracle spells it, prefix words removed
};

class TZydisOracle {
 public:
  TZydisOracle();
  TOracleDecode Decode(const uint8_t* P, size_t N) const;
  // Length only (no operands), for the benchmark; 0 when it does not decode.
  uint32_t DecodeLength(const uint8_t* P, size_t N) const;
  // Full decode plus Intel formatting into Buf; 0 when it does not decode.
  uint32_t DecodeAndFormat(const uint8_t* P, size_t N, uint64_t Address, char* Buf, size_t BufSize) const;

 private:
  ZydisDecoder Decoder_;
  ZydisFormatter Formatter_;
};

class TCapstoneOracle {
 public:
  TCapstoneOracle();
  ~TCapstoneOracle();
  TCapstoneOracle(const TCapstoneOracle&) = delete;
  TCapstoneOracle& operator=(const TCapstoneOracle&) = delete;
  TOracleDecode Decode(const uint8_t* P, size_t N);
  // Decode with text (mnemonic and operand string); 0 when it does not decode.
  uint32_t DecodeText(const uint8_t* P, size_t N, uint64_t Address);
  const char* LastText() const { return Insn_->op_str; }

 private:
  csh Handle_ = 0;
  cs_insn* Insn_ = nullptr;
};

}  // namespace morvia::x86diff
