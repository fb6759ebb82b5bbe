// The input cursor: every byte of a unit file is read through the current
// InputCursor.Window, each fetch guarded by a bounds test. Code that reads bytes
// stored elsewhere in the image pushes a window, reads and pops it again.
//
// The cursor is thread-local module state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "loader/exception.h"
#include "output/text_format.h"

namespace morvia {

// A length-prefixed name (at most 255 characters) inside a file image.
using PName = const uint8_t*;

inline std::string_view NameView(PName N) {
  return N ? std::string_view(reinterpret_cast<const char*>(N) + 1, N[0]) : std::string_view();
}

struct TInputWindow {
  const uint8_t* Start = nullptr;
  const uint8_t* Cur = nullptr;
  const uint8_t* End = nullptr;
  bool Pushed = false;  // a read is in progress (an empty window too)
};

// The cursor's whole state: saving or restoring it around a nested load is
// one assignment.
struct TInputCursor {
  TInputWindow Window;
  const uint8_t* TagPos = nullptr;  // the tag byte of the record being read
  uint8_t CurTag = 0;
  int32_t HighPart = 0;             // high 32 bits of the last 64-bit packed integer
  // The 9-byte packed form (64-bit values) is read in the unit being read.
  bool WidePackedInts = false;
};
extern thread_local TInputCursor InputCursor;

// A format error: while a unit is read, with the offsets of the read
// position and of the record's tag in the window, its tag and Msg; while it is
// printed, Msg alone, without an offset.
[[noreturn]] void RaiseFormatError(std::string_view Msg);
[[noreturn]] void RaiseFormatErrorFmt(std::string_view Fmt, FmtArgs Args);
[[noreturn]] void RaiseWrongTag(std::string_view Context);

void PushInputWindow(TInputWindow& Saved, const uint8_t* Start, int32_t Len);
void PopInputWindow(const TInputWindow& Saved);

// Pushes a window in the constructor and pops it in the destructor, so the
// outer window is back whatever the nested read does.
class InputWindowScope {
 public:
  InputWindowScope(const uint8_t* Start, int32_t Len) { PushInputWindow(Saved_, Start, Len); }
  ~InputWindowScope() { PopInputWindow(Saved_); }
  InputWindowScope(const InputWindowScope&) = delete;
  InputWindowScope& operator=(const InputWindowScope&) = delete;

 private:
  TInputWindow Saved_;
};

inline void RequireBytes(int32_t N) {
  if (N < 0) RaiseFormatErrorFmt("Negative block size %d", {N});
  if (static_cast<size_t>(InputCursor.Window.End - InputCursor.Window.Cur) < static_cast<size_t>(N))
    RaiseFormatErrorFmt("Wrong block size %x", {N});
}

inline uint8_t FetchU8() {
  RequireBytes(1);
  return *InputCursor.Window.Cur++;
}

inline uint8_t FetchTag() {
  InputCursor.TagPos = InputCursor.Window.Cur;
  return FetchU8();
}

inline uint32_t FetchU32() {
  RequireBytes(4);
  const uint8_t* p = InputCursor.Window.Cur;
  InputCursor.Window.Cur += 4;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void SkipBytes(int32_t N) {
  RequireBytes(N);
  InputCursor.Window.Cur += N;
}

inline const uint8_t* TakeBytes(int32_t N) {
  const uint8_t* p = InputCursor.Window.Cur;
  SkipBytes(N);
  return p;
}

inline PName FetchName() {
  const uint8_t* p = InputCursor.Window.Cur;
  uint8_t len = FetchU8();
  SkipBytes(len);
  return p;
}

uint32_t FetchPackedUInt();
int32_t FetchPackedInt();

// A packed unsigned integer that indexes a table (type or address index).
inline int32_t FetchPackedIndex() { return static_cast<int32_t>(FetchPackedUInt()); }

struct TInt64Pair {
  int32_t Low = 0;
  int32_t High = 0;
  int64_t Value() const {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(High)) << 32 |
                                static_cast<uint32_t>(Low));
  }
};

void FetchPackedInt64(TInt64Pair& Pair);

// Pascal hex text of the 64-bit value High:Low.
std::string FormatHex64(int32_t Low, int32_t High);

// Reads an unsigned value of 1, 2 or 4 bytes from memory (not the window).
bool ReadSizedValue(const uint8_t* P, int32_t Size, uint32_t& Value);

// Offset of the current read position from the window start.
inline int32_t InputOffset() { return static_cast<int32_t>(InputCursor.Window.Cur - InputCursor.Window.Start); }

}  // namespace morvia
