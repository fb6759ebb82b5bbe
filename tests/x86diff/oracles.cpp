/*
 * Wraps Zydis and Capstone so that both give the same kind of answer for a byte range: success,
 * length and a bare mnemonic. Each constructor sets up its library for 32-bit code and throws on
 * failure, and the decode calls then reuse that state. A failed decode is an ordinary result,
 * reported as Ok false or length 0. Capstone's calls share one instruction buffer, so each decode
 * overwrites the text of the last.
 */
#include "oracles.h"

#include <stdexcept>
#include <string_view>

namespace morvia::x86diff {

namespace {

// Capstone writes prefixes into the mnemonic ("rep movsd", "lock add").
std::string WithoutPrefixWords(std::string_view M) {
  // The trailing space makes each entry match a whole word, so "rep " does not match the start of
  // "repne ".
  static constexpr std::string_view kWords[] = {"lock ",  "rep ",      "repe ",     "repz ",  "repne ",
                                                "repnz ", "bnd ",      "notrack ",  "xacquire ",
                                                "xrelease ", "data16 ", "addr16 "};
  // Passes repeat until nothing is removed, because the words can come in any order: in "rep lock
  // add" the first pass has already gone by "lock " when it strips "rep ", and the second strips
  // "lock ".
  for (bool again = true; again;) {
    again = false;
    for (std::string_view w : kWords) {
      if (M.substr(0, w.size()) == w) {
        M.remove_prefix(w.size());
        again = true;
      }
    }
  }
  return std::string(M);
}

}  // namespace

TZydisOracle::TZydisOracle() {
  if (!ZYAN_SUCCESS(ZydisDecoderInit(&Decoder_, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32)) ||
      !ZYAN_SUCCESS(ZydisFormatterInit(&Formatter_, ZYDIS_FORMATTER_STYLE_INTEL)))
    throw std::runtime_error("Zydis initialisation failed");
}

TOracleDecode TZydisOracle::Decode(const uint8_t* P, size_t N) const {
  TOracleDecode r;
  ZydisDecodedInstruction ins;
  // The null context is allowed because no operands are decoded afterwards from this result.
  if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&Decoder_, nullptr, P, N, &ins))) return r;
  r.Ok = true;
  r.Length = ins.length;
  const char* m = ZydisMnemonicGetString(ins.mnemonic);
  // A std::string must not be assigned a null pointer, so a missing name becomes empty.
  r.Mnemonic = m ? m : "";
  return r;
}

uint32_t TZydisOracle::DecodeLength(const uint8_t* P, size_t N) const {
  ZydisDecodedInstruction ins;
  if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&Decoder_, nullptr, P, N, &ins))) return 0;
  return ins.length;
}

uint32_t TZydisOracle::DecodeAndFormat(const uint8_t* P, size_t N, uint64_t Address, char* Buf,
                                       size_t BufSize) const {
  ZydisDecodedInstruction ins;
  ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
  if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&Decoder_, P, N, &ins, ops))) return 0;
  // A formatting failure also returns 0, so 0 does not always mean that the bytes failed to
  // decode.
  if (!ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&Formatter_, &ins, ops, ins.operand_count_visible, Buf,
                                                    BufSize, Address, nullptr)))
    return 0;
  return ins.length;
}

TCapstoneOracle::TCapstoneOracle() {
  if (cs_open(CS_ARCH_X86, CS_MODE_32, &Handle_) != CS_ERR_OK) throw std::runtime_error("Capstone cs_open failed");
  // Set before cs_malloc, which allocates detail storage when the option is on.
  cs_option(Handle_, CS_OPT_DETAIL, CS_OPT_OFF);
  Insn_ = cs_malloc(Handle_);
}

TCapstoneOracle::~TCapstoneOracle() {
  // The count 1 matches the single instruction from cs_malloc, freed while the handle is still
  // open.
  if (Insn_) cs_free(Insn_, 1);
  cs_close(&Handle_);
}

TOracleDecode TCapstoneOracle::Decode(const uint8_t* P, size_t N) {
  TOracleDecode r;
  // cs_disasm_iter advances the pointer, size and address it is given, so it works on local
  // copies.
  const uint8_t* code = P;
  size_t size = N;
  uint64_t address = 0;
  if (!cs_disasm_iter(Handle_, &code, &size, &address, Insn_)) return r;
  r.Ok = true;
  r.Length = Insn_->size;
  r.Mnemonic = WithoutPrefixWords(Insn_->mnemonic);
  return r;
}

uint32_t TCapstoneOracle::DecodeText(const uint8_t* P, size_t N, uint64_t Address) {
  const uint8_t* code = P;
  size_t size = N;
  if (!cs_disasm_iter(Handle_, &code, &size, &Address, Insn_)) return 0;
  // The operand text stays in Insn_ for LastText until the next decode.
  return Insn_->size;
}

}  // namespace morvia::x86diff
