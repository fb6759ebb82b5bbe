/*
 * Reads the whole file into memory, cuts the requested range to its size and decodes it front to
 * back, one output line per step. Decoder and printer work through shared state: SetDecodePosition
 * picks the address, DecodeInstruction and InstrLength give the result, and the instruction's text
 * is collected from MainLines after FlushLine. TPrintStateScope sets the caller's lists and
 * options aside until RunRawX86 returns.
 */
#include "cli/raw_x86.h"

#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

#include "code/decoder.h"
#include "code/disasm_text.h"
#include "code/fixups.h"
#include "output/options.h"
#include "output/printer.h"

namespace morvia {

namespace {

// Printer and option state that the sweep changes, put back afterwards.
class TPrintStateScope {
 public:
  TPrintStateScope()
      : DebugMode_(DebugMode),
        ShowAux_(ShowAuxValues),
        Quiet_(QuietDepth),
        DryRun_(DryRun),
        Target_(OutputTarget) {
    // The members start out empty, so one swap both saves the caller's lines and leaves the global
    // list empty for the sweep.
    MainLines_.swap(MainLines);
    JumpTargets_.swap(JumpTargets);
    DebugMode = false;
    ShowAuxValues = false;
    QuietDepth = 0;
    DryRun = false;
    OutputTarget = 0;
    ResetPrinter();
  }
  ~TPrintStateScope() {
    ResetPrinter();
    MainLines_.swap(MainLines);
    JumpTargets_.swap(JumpTargets);
    DebugMode = DebugMode_;
    ShowAuxValues = ShowAux_;
    QuietDepth = Quiet_;
    DryRun = DryRun_;
    OutputTarget = Target_;
  }
  TPrintStateScope(const TPrintStateScope&) = delete;
  TPrintStateScope& operator=(const TPrintStateScope&) = delete;

 private:
  bool DebugMode_, ShowAux_;
  int32_t Quiet_;
  bool DryRun_;
  uint8_t Target_;
  TTextList MainLines_, JumpTargets_;
};

void AppendHex8(std::string& S, uint32_t V) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) S.push_back(kHex[(V >> shift) & 15]);
}

}  // namespace

bool ParseRawX86Number(std::string_view Text, uint32_t& Value) {
  uint64_t v = 0;
  unsigned base = 10;
  // A bare "0x" is too short for this test, stays decimal and fails at the 'x'.
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    base = 16;
    Text.remove_prefix(2);
  }
  if (Text.empty()) return false;
  for (char c : Text) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    v = v * base + d;
    // Checked after each digit, so v never exceeds 32 bits before the next multiplication and
    // cannot wrap in 64; "4294967296" fails at its last digit. Value is left untouched on failure.
    if (v > 0xFFFFFFFFu) return false;
  }
  Value = static_cast<uint32_t>(v);
  return true;
}

int RunRawX86(const std::string& Path, std::optional<uint32_t> Start, std::optional<uint32_t> Length,
              std::ostream& Out, std::ostream& Err) {
  std::ifstream f(Path, std::ios::binary);
  if (!f) {
    Err << "morvia: cannot read " << Path << "\n";
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) {
    Err << "morvia: cannot read " << Path << "\n";
    return 1;
  }
  const uint64_t size = bytes.size();
  const uint64_t start = Start.value_or(0);
  // Start equal to the size passes: the loop then never runs and the output is empty with status
  // 0.
  if (start > size) {
    Err << "morvia: --start " << start << " is beyond the end of " << Path << " (" << size << " bytes)\n";
    return 1;
  }
  // The sum is taken in 64 bits, so a large Start plus a large Length cannot wrap to a small end.
  uint64_t end = Length ? start + *Length : size;
  if (end > size) end = size;
  // SetFixupBlock takes the end as int32_t. Only the end counts, so a larger file still works with
  // a Length that stops below the limit.
  if (end > 0x7FFFFFFF) {
    Err << "morvia: " << Path << " is too large for one region\n";
    return 1;
  }

  TPrintStateScope printState;
  FixupCursorScope cursorScope;
  const uint8_t* base = bytes.data();
  // One region from the start of the file, so that labels name file offsets;
  // the sweep begins at Start and the region ends at Start + Length.
  SetFixupBlock(base, base, static_cast<int32_t>(end));
  SetFixupList(0, nullptr, nullptr);

  std::string out;
  uint64_t pos = start;
  while (pos < end) {
    SetDecodePosition(base + pos);
    const bool ok = DecodeInstruction();
    // A failed decode counts as one byte, which keeps pos moving.
    const uint32_t len = ok ? InstrLength() : 1;
    if (ok) PrintInstruction();
    FlushLine();
    AppendHex8(out, static_cast<uint32_t>(pos));
    out.push_back('\t');
    out += HexBytes(base + pos, static_cast<int32_t>(len));
    out.push_back('\t');
    if (ok) {
      // Several printed lines for one instruction are joined by spaces, keeping one record per
      // output line.
      for (size_t k = 0; k < MainLines.size(); ++k) {
        if (k) out.push_back(' ');
        out += MainLines[k];
      }
    } else {
      out.push_back('?');
    }
    out.push_back('\n');
    MainLines.clear();
    JumpTargets.clear();
    // Writes in chunks of about 64 KiB, so the text of a large file does not pile up in memory.
    if (out.size() > (1u << 16)) {
      Out.write(out.data(), static_cast<std::streamsize>(out.size()));
      out.clear();
    }
    pos += len;
  }
  Out.write(out.data(), static_cast<std::streamsize>(out.size()));
  Out.flush();
  return 0;
}

}  // namespace morvia
