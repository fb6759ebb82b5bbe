#include "code/raw_sweep.h"

#include <string>

#include "code/decoder.h"
#include "code/disasm_text.h"
#include "loader/fixups.h"
#include "output/options.h"
#include "output/printer.h"

namespace morvia {

namespace {

// Printer and option state that the sweep changes, put back afterwards.
class TPrintStateScope {
 public:
  TPrintStateScope()
      : DebugMode_(Options.DebugMode),
        ShowAux_(Options.ShowAuxValues),
        Quiet_(Printer.QuietDepth),
        ShowAuxText_(Printer.ShowAux),
        DryRun_(Printer.DryRun),
        Target_(Printer.OutputTarget) {
    MainLines_.swap(Lists.MainLines);
    Options.DebugMode = false;
    Options.ShowAuxValues = false;
    Printer.QuietDepth = 0;
    Printer.ShowAux = false;
    Printer.DryRun = false;
    Printer.OutputTarget = 0;
    ResetPrinter();
  }
  ~TPrintStateScope() {
    ResetPrinter();
    MainLines_.swap(Lists.MainLines);
    Options.DebugMode = DebugMode_;
    Options.ShowAuxValues = ShowAux_;
    Printer.QuietDepth = Quiet_;
    Printer.ShowAux = ShowAuxText_;
    Printer.DryRun = DryRun_;
    Printer.OutputTarget = Target_;
  }
  TPrintStateScope(const TPrintStateScope&) = delete;
  TPrintStateScope& operator=(const TPrintStateScope&) = delete;

 private:
  bool DebugMode_, ShowAux_;
  int32_t Quiet_;
  bool ShowAuxText_;
  bool DryRun_;
  uint8_t Target_;
  TTextList MainLines_;
};

void AppendHex8(std::string& S, uint32_t V) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) S.push_back(kHex[(V >> shift) & 15]);
}

// The sweep over Bytes, which holds the region's bytes from offset From to
// Size: the bytes before From are not there, and no offset below From is read.
void Sweep(const uint8_t* Bytes, uint32_t From, uint32_t Size, uint32_t Start, uint32_t End, const TFixupEntry* Fixups,
           int32_t Count, const std::function<void(std::string_view)>& Sink) {
  if (End > Size) End = Size;
  if (Start > End) Start = End;
  if (Start < From) Start = From;
  if (End <= Start) return;  // nothing to sweep, and Bytes may hold nothing
  TPrintStateScope printState;
  FixupCursorScope cursorScope;
  // One region from offset 0, so that labels name offsets from it; the sweep
  // begins at Start and the region ends at End. The region's start is only
  // ever taken as a number (labels and fixup offsets are distances from it),
  // never read: only Bytes is.
  const auto at = [&](uint32_t Offset) { return Bytes + (Offset - From); };
  const uint8_t* base = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(Bytes) - From);
  SetFixupBlock(base, base, static_cast<int32_t>(End));
  SetFixupList(Count, Fixups, nullptr);

  std::string out;
  uint32_t pos = Start;
  int32_t first = 0;
  if (!Fixups) Count = 0;
  while (pos < End) {
    // Every start is a fresh one: after a byte that did not decode, the
    // failed attempt must not leave bytes refused; the fields that reach
    // into the start still do.
    while (first < Count && Fixups[first].Offset() + 3 < pos) ++first;
    RearmFixupEntries(Fixups + first, Count - first, at(pos));
    SetDecodePosition(at(pos));
    const bool ok = DecodeInstruction();
    const uint32_t len = ok ? InstrLength() : 1;
    if (ok) PrintInstruction();
    FlushLine();
    AppendHex8(out, pos);
    out.push_back('\t');
    out += HexBytes(at(pos), static_cast<int32_t>(len));
    out.push_back('\t');
    if (ok) {
      for (size_t k = 0; k < Lists.MainLines.size(); ++k) {
        if (k) out.push_back(' ');
        out += Lists.MainLines[k];
      }
    } else {
      out.push_back('?');
    }
    out.push_back('\n');
    Lists.MainLines.clear();
    if (out.size() > (1u << 16)) {
      Sink(out);
      out.clear();
    }
    pos += len;
  }
  if (!out.empty()) Sink(out);
}

}  // namespace

void SweepRawX86(const uint8_t* Base, uint32_t Size, uint32_t Start, uint32_t End,
                 const std::function<void(std::string_view)>& Sink) {
  Sweep(Base, 0, Size, Start, End, nullptr, 0, Sink);
}

void SweepRawX86(const uint8_t* Base, uint32_t Size, uint32_t Start, uint32_t End, const TFixupEntry* Fixups,
                 int32_t Count, const std::function<void(std::string_view)>& Sink) {
  Sweep(Base, 0, Size, Start, End, Fixups, Count, Sink);
}

void SweepRawX86Part(const uint8_t* Bytes, uint32_t Start, uint32_t End,
                     const std::function<void(std::string_view)>& Sink) {
  Sweep(Bytes, Start, End, Start, End, nullptr, 0, Sink);
}

}  // namespace morvia
