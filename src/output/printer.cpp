#include "output/printer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace morvia {

thread_local TPrinterState Printer;
thread_local TPrinterSettings PrinterSettings;
thread_local TPrinterLists Lists;

namespace {

struct LineState {
  std::string Buf;      // the logical line not yet emitted; bytes < 32 are markers
  int32_t Indent = 0;   // indentation of the line that Buf will start
  int32_t Markers = 0;  // number of marker bytes in Buf
  std::string FmtTmp;   // scratch for EmitFormat, reused to avoid allocation
  // The text mark while it is in Buf (an offset), and once its line is in the
  // target list.
  int64_t MarkInBuf = -1;
  TTextMark Mark;
};

thread_local LineState Line;

TTextList* TargetList() {
  switch (Printer.OutputTarget) {
    case 0:
      return &Lists.MainLines;
    case 1:
      return &Lists.AddrLines;
    case 2:
      return &Lists.TypeLines;
    case 3:
      return &Lists.FixupLines;
    default:
      return nullptr;
  }
}

uint8_t MarkerValue() {
  uint32_t level = static_cast<uint32_t>(Printer.NestLevel);
  return static_cast<uint8_t>(std::min<uint32_t>(level, MaxIndent));
}

// The blanks in front of the line that Line.Buf starts.
size_t LineIndent() { return static_cast<size_t>(std::min(std::max(Line.Indent, 0), MaxIndent)); }

// Position of the first marker byte (below 32) in Text from I on, or its size.
inline size_t NextMarker(std::string_view Text, size_t I) {
  const char* p = Text.data();
  const size_t n = Text.size();
  // Eight bytes at a time, the first byte in memory as the lowest: a byte
  // below 32 sets its high bit in the test. A borrow can set the bit of a
  // higher byte too, never of a lower one, so the lowest bit set is the first
  // marker.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  for (; I + 8 <= n; I += 8) {
    uint64_t w;
    std::memcpy(&w, p + I, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    if (const uint64_t m = (w - kOnes * 32) & ~w & kHigh) return I + static_cast<size_t>(__builtin_ctzll(m) / 8);
  }
  while (I < n && static_cast<uint8_t>(p[I]) >= 32) ++I;
  return I;
}

// Ends the output line at position P of the buffer; the rest starts a new
// logical line with indentation NewIndent.
void BreakAt(size_t P, int32_t NewIndent) {
  std::string& buf = Line.Buf;
  const bool markers = Line.Markers > 0;
  TTextList* target = Printer.DryRun ? nullptr : TargetList();
  // A mark in the part that is ended lands in the line it ends; one in the
  // blanks after it, at the start of the next line.
  if (Line.MarkInBuf >= 0 && static_cast<size_t>(Line.MarkInBuf) < P && target) {
    Line.Mark = TTextMark{true, target->size(), LineIndent() + static_cast<size_t>(Line.MarkInBuf)};
    Line.MarkInBuf = -1;
  }
  if (target) {
    if (P > 0) {
      char* body = target->AddLine(LineIndent(), std::string_view(buf.data(), P));
      // The markers of the part that is ended become blanks.
      if (markers)
        for (size_t k = NextMarker(std::string_view(body, P), 0); k < P;
             k = NextMarker(std::string_view(body, P), k + 1)) {
          body[k] = ' ';
          --Line.Markers;
        }
    } else {
      target->push_back({});
    }
  } else if (markers) {
    for (size_t k = 0; k < P; ++k)
      if (static_cast<uint8_t>(buf[k]) < 32) --Line.Markers;
  }
  size_t q = P;
  while (q < buf.size() && static_cast<uint8_t>(buf[q]) <= 32) {
    if (static_cast<uint8_t>(buf[q]) < 32) --Line.Markers;
    ++q;
  }
  if (q >= buf.size())
    buf.clear();
  else
    buf.erase(0, q);
  if (Line.MarkInBuf >= 0) Line.MarkInBuf = static_cast<size_t>(Line.MarkInBuf) < q ? 0 : Line.MarkInBuf - static_cast<int64_t>(q);
  Line.Indent = NewIndent;
}

void FitLine() {
  for (;;) {
    const std::string& buf = Line.Buf;
    if (buf.empty() || Line.Indent + static_cast<int64_t>(buf.size()) <= LineWidth) return;
    if (Line.Markers <= 0) return;
    size_t best = std::string::npos;
    uint8_t bestValue = 255;
    for (size_t k = buf.size(); k-- > 0;) {
      uint8_t b = static_cast<uint8_t>(buf[k]);
      if (b < 32 && b < bestValue) {
        bestValue = b;
        best = k;
        if (b == 0) break;
      }
    }
    if (best == std::string::npos) return;
    BreakAt(best, bestValue);
  }
}

void Append(std::string_view Text) {
  std::string& buf = Line.Buf;
  size_t i = 0;
  while (i < Text.size()) {
    size_t j = NextMarker(Text, i);
    buf.append(Text.data() + i, j - i);
    if (j == Text.size()) break;
    buf.push_back(static_cast<char>(MarkerValue()));
    ++Line.Markers;
    FitLine();
    i = j + 1;
  }
  // A line without break markers cannot be fitted, and one within the width
  // needs no fitting.
  if (Line.Markers > 0 && Line.Indent + static_cast<int64_t>(buf.size()) > LineWidth) FitLine();
}

}  // namespace

void EmitText(std::string_view Text) {
  if (Printer.QuietDepth > 0 || Text.empty()) return;
  Append(Text);
}

bool IsPlainText(std::string_view Text) { return NextMarker(Text, 0) == Text.size(); }

void EmitPlainLine(std::string_view Text) {
  if (Printer.QuietDepth > 0) return;
  if (!Line.Buf.empty() || Text.empty()) {
    if (!Text.empty()) Append(Text);
    FlushLine();
    return;
  }
  // A line without break markers after an empty buffer goes straight into
  // the list.
  if (TTextList* target = Printer.DryRun ? nullptr : TargetList()) target->AddLine(LineIndent(), Text);
  Line.Indent = Printer.NestLevel;
}

void EmitLine(std::string_view Text) {
  if (IsPlainText(Text)) return EmitPlainLine(Text);
  if (Printer.QuietDepth > 0) return;
  Append(Text);
  FlushLine();
}

void EmitFormat(std::string_view Fmt, FmtArgs Args) {
  if (Printer.QuietDepth > 0) return;
  std::string& tmp = Line.FmtTmp;
  tmp.clear();
  AppendFormat(tmp, Fmt, Args);
  if (!tmp.empty()) Append(tmp);
}

void EmitJoined(std::initializer_list<std::string_view> Parts) {
  if (Printer.QuietDepth > 0) return;
  std::string& tmp = Line.FmtTmp;
  tmp.clear();
  for (std::string_view p : Parts) tmp.append(p);
  if (!tmp.empty()) Append(tmp);
}

void EmitSoftBreak() {
  if (Printer.QuietDepth > 0) return;
  static const char kMarker = 0;
  Append(std::string_view(&kMarker, 1));
}

void EmitNewLine() {
  if (Printer.QuietDepth > 0) return;
  FlushLine();
}

void FlushLine() { BreakAt(Line.Buf.size(), Printer.NestLevel); }

void ResetPrinter() {
  Printer.NestLevel = 0;
  Line.Buf.clear();
  Line.Markers = 0;
  Line.Indent = 0;
  Line.MarkInBuf = -1;
  Line.Mark = TTextMark{};
}

void SetTextMark() {
  Line.MarkInBuf = static_cast<int64_t>(Line.Buf.size());
  Line.Mark = TTextMark{};
}

bool TextMarkSet() { return Line.MarkInBuf >= 0 || Line.Mark.Set; }

TTextMark TakeTextMark() {
  TTextMark m = Line.Mark;
  Line.Mark = TTextMark{};
  Line.MarkInBuf = -1;
  return m;
}

TextCapture::TextCapture() : savedState_(Printer), savedSettings_(PrinterSettings) {
  saved_.swap(Lists.MainLines);
  savedLine_ = std::make_shared<LineState>(std::move(Line));
  Line = LineState{};
  Printer = TPrinterState{};
  PrinterSettings = TPrinterSettings{};
}

TextCapture::~TextCapture() {
  Line = std::move(*static_cast<LineState*>(savedLine_.get()));
  Lists.MainLines.swap(saved_);
  Printer = savedState_;
  PrinterSettings = savedSettings_;
}

std::string TextCapture::Take() { return Take(TTextMark{}); }

std::string TextCapture::Take(TTextMark From) {
  FlushLine();
  TTextList& lines = Lists.MainLines;
  while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string_view::npos) lines.pop_back();
  size_t common = std::string::npos;
  for (std::string_view l : lines) {
    size_t k = l.find_first_not_of(' ');
    if (k != std::string::npos && k < common) common = k;
  }
  std::string out;
  for (size_t k = From.Set ? From.Line : 0; k < lines.size(); ++k) {
    std::string_view l = lines[k];
    // A line of blanks shorter than the common indentation is left empty.
    size_t skip = common == std::string::npos ? 0 : std::min(common, l.size());
    if (From.Set && k == From.Line) skip = std::max(skip, std::min(From.Column, l.size()));
    if (From.Set ? k > From.Line : k > 0) out.push_back('\n');
    out.append(l.substr(skip));
  }
  lines.clear();
  ResetPrinter();
  Printer = TPrinterState{};
  return out;
}

void PadToColumn(uint8_t Column) {
  if (Column > Line.Buf.size()) Line.Buf.append(Column - Line.Buf.size(), ' ');
}

void ClearAllLists() {
  Lists.MainLines.clear();
  Lists.AddrLines.clear();
  Lists.TypeLines.clear();
  Lists.FixupLines.clear();
}

int32_t CurrentLineLength() { return static_cast<int32_t>(Line.Buf.size()); }
int32_t CurrentLineIndent() { return Line.Indent; }

std::string LabelName(uint32_t Number) { return FormatText("@@%.4x", {Number}); }

std::string CopyPrintable(const uint8_t* Src, int32_t Len) {
  std::string out;
  if (Len <= 0) return out;
  Len = std::min<int32_t>(Len, 255);
  out.resize(static_cast<size_t>(Len));
  for (int32_t k = 0; k < Len; ++k) out[static_cast<size_t>(k)] = Src[k] < 32 ? '.' : static_cast<char>(Src[k]);
  return out;
}

std::string RepeatChar(char C, int32_t Count) {
  if (Count <= 0) return std::string();
  return std::string(static_cast<size_t>(std::min<int32_t>(Count, 255)), C);
}

std::string HexByte(uint8_t B) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string{kHex[B >> 4], kHex[B & 15]};
}

std::string HexBytes(const uint8_t* Src, int32_t Count) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (Count <= 0) return out;
  Count = std::min<int32_t>(Count, 85);
  out.reserve(static_cast<size_t>(Count) * 3);
  for (int32_t k = 0; k < Count; ++k) {
    if (k) out.push_back(' ');
    out.push_back(kHex[Src[k] >> 4]);
    out.push_back(kHex[Src[k] & 15]);
  }
  return out;
}

}  // namespace morvia
