// The output printer: callers append text fragments with break markers, the
// printer assembles lines no wider than LineWidth where it can, indents
// continuation lines by the level recorded at the break, and appends finished
// lines to the list chosen by OutputTarget.
//
// All printer state is thread-local: separate threads can list separate units.
// Lines are never cut: a logical line of any length is kept whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/text_format.h"

namespace morvia {

using TTextList = std::vector<std::string>;

inline constexpr int32_t LineWidth = 75;
inline constexpr int32_t MaxIndent = 31;

extern thread_local int32_t NestLevel;
extern thread_local int32_t QuietDepth;
extern thread_local bool DryRun;
extern thread_local uint8_t OutputTarget;

// The four target lists (OutputTarget 0..3) and the code listing's work lists.
extern thread_local TTextList MainLines;
extern thread_local TTextList AddrLines;
extern thread_local TTextList TypeLines;
extern thread_local TTextList FixupLines;
extern thread_local TTextList LineLabels;
extern thread_local TTextList JumpTargets;

void EmitText(std::string_view Text);
void EmitFormat(std::string_view Fmt, FmtArgs Args);
void EmitSoftBreak();
void EmitNewLine();
void FlushLine();
void ResetPrinter();
void PadToColumn(uint8_t Column);

// Clears the four target lists and the two work lists.
void ClearAllLists();

// Introspection of the current logical line (used by tests and the listing).
int32_t CurrentLineLength();
int32_t CurrentLineIndent();

// Raises QuietDepth for the lifetime of the guard: auxiliary text.
class AuxText {
 public:
  AuxText() { ++QuietDepth; }
  ~AuxText() { --QuietDepth; }
  AuxText(const AuxText&) = delete;
  AuxText& operator=(const AuxText&) = delete;
};

// Small text routines.
std::string LabelName(uint32_t Number);
std::string CopyPrintable(const uint8_t* Src, int32_t Len);
std::string RepeatChar(char C, int32_t Count);
std::string HexByte(uint8_t B);
std::string HexBytes(const uint8_t* Src, int32_t Count);

}  // namespace morvia
