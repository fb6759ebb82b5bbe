#include "loader/input_cursor.h"


namespace morvia {

thread_local TInputCursor InputCursor;

namespace {

// Byte difference as a 32-bit pattern, valid also for unrelated pointers.
int32_t Offset32(const uint8_t* P, const uint8_t* Base) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(P) - reinterpret_cast<uintptr_t>(Base));
}

bool WideFormsAllowed() { return InputCursor.WidePackedInts; }

// The tag as it may stand in a message: a control byte (a file of zeros has
// tag 0) would reach the terminal raw, so it shows as #n.
std::string TagText(uint8_t Tag) {
  if (Tag < 32 || Tag == 127) return FormatText("#%d", {static_cast<int>(Tag)});
  return std::string(1, static_cast<char>(Tag));
}

}  // namespace

void RaiseFormatError(std::string_view Msg) {
  // Outside a read (a unit is printed, not read) the cursor tells nothing of
  // where the error is: it has no file offsets.
  if (!InputCursor.Window.Pushed) throw Exception(std::string(Msg));
  int32_t at = Offset32(InputCursor.Window.Cur, InputCursor.Window.Start);
  throw Exception(FormatText("Error at 0x%x (Def: 0x%x, Tag=\"%s\"(0x%x)): %s",
                             {at, Offset32(InputCursor.TagPos, InputCursor.Window.Start),
                              TagText(InputCursor.CurTag), static_cast<int>(InputCursor.CurTag), Msg}),
                  static_cast<uint32_t>(at));
}

void RaiseFormatErrorFmt(std::string_view Fmt, FmtArgs Args) { RaiseFormatError(FormatText(Fmt, Args)); }

void RaiseWrongTag(std::string_view Context) {
  RaiseFormatErrorFmt("%s: wrong tag %s=0x%x", {Context, TagText(InputCursor.CurTag), static_cast<int>(InputCursor.CurTag)});
}

void PushInputWindow(TInputWindow& Saved, const uint8_t* Start, int32_t Len) {
  Saved = InputCursor.Window;
  InputCursor.Window.Start = Start;
  InputCursor.Window.Cur = Start;
  InputCursor.Window.End = Start + (Len > 0 ? Len : 0);
  InputCursor.Window.Pushed = true;
}

void PopInputWindow(const TInputWindow& Saved) { InputCursor.Window = Saved; }

namespace {

// Reads the bytes of a packed integer and returns its raw little-endian bits
// together with the number of bytes; the five-byte form returns B1..B4.
struct PackedRaw {
  uint32_t Bits;
  int Bytes;
  bool Extended;  // nine-byte form: InputCursor.HighPart comes from the stream
};

// The low bits of the first byte give the length: 0 is one byte, 01 two, 011 three, 0111 four,
// 1111 five or nine. The marker stays in Bits for the caller to shift out.
PackedRaw FetchPackedRaw() {
  uint8_t b0 = FetchU8();
  if ((b0 & 1) == 0) return {b0, 1, false};
  if ((b0 & 2) == 0) {
    uint32_t v = b0 | static_cast<uint32_t>(FetchU8()) << 8;
    return {v, 2, false};
  }
  if ((b0 & 4) == 0) {
    RequireBytes(2);
    const uint8_t* p = InputCursor.Window.Cur;
    InputCursor.Window.Cur += 2;
    return {b0 | static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16, 3, false};
  }
  if ((b0 & 8) == 0) {
    RequireBytes(3);
    const uint8_t* p = InputCursor.Window.Cur;
    InputCursor.Window.Cur += 3;
    return {b0 | static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                static_cast<uint32_t>(p[2]) << 24,
            4, false};
  }
  uint32_t v = FetchU32();
  // Before version 4 a nonzero high nibble is ignored and the value stays 32 bits wide.
  bool extended = (b0 & 0xF0) != 0 && WideFormsAllowed();
  return {v, 5, extended};
}

}  // namespace

uint32_t FetchPackedUInt() {
  InputCursor.HighPart = 0;
  PackedRaw r = FetchPackedRaw();
  switch (r.Bytes) {
    case 1:
      return r.Bits >> 1;
    case 2:
      // Bytes B1 04 form 0x04B1, and shifting out the two marker bits gives 300.
      return r.Bits >> 2;
    case 3:
      return r.Bits >> 3;
    case 4:
      return r.Bits >> 4;
    default:
      if (r.Extended) InputCursor.HighPart = static_cast<int32_t>(FetchU32());
      return r.Bits;
  }
}

int32_t FetchPackedInt() {
  PackedRaw r = FetchPackedRaw();
  int32_t v;
  switch (r.Bytes) {
    case 1:
      // The cast makes the top bit the sign: FE gives -1 here but 127 in FetchPackedUInt.
      v = static_cast<int8_t>(r.Bits) >> 1;
      break;
    case 2:
      v = static_cast<int16_t>(r.Bits) >> 2;
      break;
    case 3:
      // Moves bit 23 up to the sign position, then drops those 8 bits and the 3 marker bits: FB FF
      // FF gives -1.
      v = static_cast<int32_t>(r.Bits << 8) >> 11;
      break;
    case 4:
      v = static_cast<int32_t>(r.Bits) >> 4;
      break;
    default:
      v = static_cast<int32_t>(r.Bits);
      if (r.Extended) {
        InputCursor.HighPart = static_cast<int32_t>(FetchU32());
        // Returns early so that the sign fill below does not overwrite the high half read from the
        // stream.
        return v;
      }
      break;
  }
  InputCursor.HighPart = v < 0 ? -1 : 0;
  return v;
}

void FetchPackedInt64(TInt64Pair& Pair) {
  Pair.Low = FetchPackedInt();
  Pair.High = InputCursor.HighPart;
}

std::string FormatHex64(int32_t Low, int32_t High) {
  int32_t high = High;
  if (high == 0) return FormatText("$%x", {Low});
  int64_t value =
      static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | static_cast<uint32_t>(Low));
  if (value > 0) return FormatText("$%x%8.8x", {high, Low});
  uint64_t mag = 0 - static_cast<uint64_t>(value);
  uint32_t magHigh = static_cast<uint32_t>(mag >> 32);
  uint32_t magLow = static_cast<uint32_t>(mag);
  if (magHigh == 0) return FormatText("-$%x", {magLow});
  return FormatText("-$%x%8.8x", {magHigh, magLow});
}

// No bounds test here: the caller must have Size bytes at P. Assembling single bytes allows
// unaligned data; another Size sets Value to 0 and returns false.
bool ReadSizedValue(const uint8_t* P, int32_t Size, uint32_t& Value) {
  switch (Size) {
    case 1:
      Value = P[0];
      return true;
    case 2:
      Value = static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8;
      return true;
    case 4:
      Value = static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 | static_cast<uint32_t>(P[2]) << 16 |
              static_cast<uint32_t>(P[3]) << 24;
      return true;
    default:
      Value = 0;
      return false;
  }
}

}  // namespace morvia
