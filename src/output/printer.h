// The output printer: callers append text fragments with break markers, the
// printer assembles lines no wider than the line width where it can, indents
// continuation lines by the level recorded at the break, and appends finished
// lines to the list chosen by Printer.OutputTarget.
//
// All printer state is thread-local: separate threads can list separate units.
// Lines are never cut: a logical line of any length is kept whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/text_format.h"
#include "output/text_list.h"

namespace morvia {

inline constexpr int32_t DefaultLineWidth = 75;
// The widths a listing may ask for; 0 stands for no wrapping at all.
inline constexpr int32_t MaxLineWidth = 1000;
inline constexpr int32_t MaxIndent = 31;

// The printer's settings for one listing, which the listing facade sets from
// its options.
struct TPrinterSettings {
  // Target width of a line, indentation included; 0: lines are not wrapped.
  int32_t LineWidth = DefaultLineWidth;
};
extern thread_local TPrinterSettings PrinterSettings;

// The width lines are fitted to, as a number to compare lengths with: the
// setting, or no limit when it is 0.
struct TLineWidthLimit {
  operator int64_t() const noexcept {
    const int32_t w = PrinterSettings.LineWidth;
    return w > 0 ? w : INT64_MAX;
  }
};
inline constexpr TLineWidthLimit LineWidth{};

// The printer's scalar state; a reset is one assignment of TPrinterState{}.
struct TPrinterState {
  int32_t NestLevel = 0;
  // Above 0, text is not printed (AuxText raises it).
  int32_t QuietDepth = 0;
  // Auxiliary text is printed too: AuxText leaves QuietDepth alone.
  bool ShowAux = false;
  bool DryRun = false;
  uint8_t OutputTarget = 0;
};
extern thread_local TPrinterState Printer;

// The four target lists (Printer.OutputTarget 0..3).
struct TPrinterLists {
  TTextList MainLines;
  TTextList AddrLines;
  TTextList TypeLines;
  TTextList FixupLines;
};
extern thread_local TPrinterLists Lists;

void EmitText(std::string_view Text);
// EmitText and EmitNewLine in one: a text without break markers that starts
// a line goes straight into the list.
void EmitLine(std::string_view Text);
// The same for a text known to hold no byte below 32 (no break marker).
void EmitPlainLine(std::string_view Text);
// Whether Text holds no byte below 32, so that EmitPlainLine may take it.
bool IsPlainText(std::string_view Text);
void EmitFormat(std::string_view Fmt, FmtArgs Args);
// The parts as one text, as EmitFormat("%s%s...") would print them, without
// reading a format.
void EmitJoined(std::initializer_list<std::string_view> Parts);
void EmitSoftBreak();
void EmitNewLine();
void FlushLine();
void ResetPrinter();
void PadToColumn(uint8_t Column);

// Clears the four target lists.
void ClearAllLists();

// A place in the text printed: the line of the target list and the column.
struct TTextMark {
  bool Set = false;
  size_t Line = 0;
  size_t Column = 0;
};
// Marks the place where the next text printed will stand; once its line is
// in the target list, TakeTextMark tells where it landed (unset until then).
void SetTextMark();
TTextMark TakeTextMark();
// Whether a mark is set and not taken.
bool TextMarkSet();

// Sends what the printer writes into a list of its own, from a printer state
// of its own, for the lifetime of the object; the main list, the printer's
// line and state are put back afterwards. Texts captured are fitted to the
// default width, whatever width the listing has.
class TextCapture {
 public:
  TextCapture();
  ~TextCapture();
  TextCapture(const TextCapture&) = delete;
  TextCapture& operator=(const TextCapture&) = delete;
  // The lines printed so far, joined with '\n', without trailing blank lines
  // and without the indentation common to all; with From, only from there
  // on. The capture starts afresh afterwards.
  std::string Take();
  std::string Take(TTextMark From);

 private:
  TTextList saved_;
  TPrinterState savedState_;
  TPrinterSettings savedSettings_;
  std::shared_ptr<void> savedLine_;
};

// Introspection of the current logical line (used by tests and the listing).
int32_t CurrentLineLength();
int32_t CurrentLineIndent();

// Auxiliary text for the lifetime of the guard: unless Printer.ShowAux, it
// raises Printer.QuietDepth.
class AuxText {
 public:
  AuxText() : counted_(!Printer.ShowAux) {
    if (counted_) ++Printer.QuietDepth;
  }
  ~AuxText() {
    if (counted_) --Printer.QuietDepth;
  }
  AuxText(const AuxText&) = delete;
  AuxText& operator=(const AuxText&) = delete;

 private:
  bool counted_;
};

// Small text routines.
std::string LabelName(uint32_t Number);
std::string CopyPrintable(const uint8_t* Src, int32_t Len);
std::string RepeatChar(char C, int32_t Count);
std::string HexByte(uint8_t B);
std::string HexBytes(const uint8_t* Src, int32_t Count);

}  // namespace morvia
