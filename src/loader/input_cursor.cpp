#include "loader/input_cursor.h"

#include "loader/unit.h"

namespace morvia {

thread_local TInputWindow InputWindow;
thread_local const uint8_t* TagPos = nullptr;
thread_local uint8_t CurTag = 0;
thread_local int32_t HighPart = 0;

namespace {

// Byte difference as a 32-bit pattern, valid also for unrelated pointers.
int32_t Offset32(const uint8_t* P, const uint8_t* Base) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(P) - reinterpret_cast<uintptr_t>(Base));
}

bool WideFormsAllowed() { return ActiveUnit && ActiveUnit->UnitVersion > 3; }

}  // namespace

void RaiseFormatError(std::string_view Msg) {
  throw Exception(FormatText("Error at 0x%x (Def: 0x%x, Tag=\"%s\"(0x%x)): %s",
                             {Offset32(InputWindow.Cur, InputWindow.Start), Offset32(TagPos, InputWindow.Start),
                              static_cast<char>(CurTag), static_cast<int>(CurTag), Msg}));
}

void RaiseFormatErrorFmt(std::string_view Fmt, FmtArgs Args) { RaiseFormatError(FormatText(Fmt, Args)); }

void RaiseWrongTag(std::string_view Context) {
  RaiseFormatErrorFmt("%s: wrong tag %s=0x%x", {Context, static_cast<char>(CurTag), static_cast<int>(CurTag)});
}

void PushInputWindow(TInputWindow& Saved, const uint8_t* Start, int32_t Len) {
  Saved = InputWindow;
  InputWindow.Start = Start;
  InputWindow.Cur = Start;
  InputWindow.End = Start + (Len > 0 ? Len : 0);
}

void PopInputWindow(const TInputWindow& Saved) { InputWindow = Saved; }

namespace {

// Reads the bytes of a packed integer and returns its raw little-endian bits
// together with the number of bytes; the five-byte form returns B1..B4.
struct PackedRaw {
  uint32_t Bits;
  int Bytes;
  bool Extended;  // nine-byte form: HighPart comes from the stream
};

PackedRaw FetchPackedRaw() {
  uint8_t b0 = FetchU8();
  if ((b0 & 1) == 0) return {b0, 1, false};
  if ((b0 & 2) == 0) {
    uint32_t v = b0 | static_cast<uint32_t>(FetchU8()) << 8;
    return {v, 2, false};
  }
  if ((b0 & 4) == 0) {
    RequireBytes(2);
    const uint8_t* p = InputWindow.Cur;
    InputWindow.Cur += 2;
    return {b0 | static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16, 3, false};
  }
  if ((b0 & 8) == 0) {
    RequireBytes(3);
    const uint8_t* p = InputWindow.Cur;
    InputWindow.Cur += 3;
    return {b0 | static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                static_cast<uint32_t>(p[2]) << 24,
            4, false};
  }
  uint32_t v = FetchU32();
  bool extended = (b0 & 0xF0) != 0 && WideFormsAllowed();
  return {v, 5, extended};
}

}  // namespace

uint32_t FetchPackedUInt() {
  HighPart = 0;
  PackedRaw r = FetchPackedRaw();
  switch (r.Bytes) {
    case 1:
      return r.Bits >> 1;
    case 2:
      return r.Bits >> 2;
    case 3:
      return r.Bits >> 3;
    case 4:
      return r.Bits >> 4;
    default:
      if (r.Extended) HighPart = static_cast<int32_t>(FetchU32());
      return r.Bits;
  }
}

int32_t FetchPackedInt() {
  PackedRaw r = FetchPackedRaw();
  int32_t v;
  switch (r.Bytes) {
    case 1:
      v = static_cast<int8_t>(r.Bits) >> 1;
      break;
    case 2:
      v = static_cast<int16_t>(r.Bits) >> 2;
      break;
    case 3:
      v = static_cast<int32_t>(r.Bits << 8) >> 11;
      break;
    case 4:
      v = static_cast<int32_t>(r.Bits) >> 4;
      break;
    default:
      v = static_cast<int32_t>(r.Bits);
      if (r.Extended) {
        HighPart = static_cast<int32_t>(FetchU32());
        return v;
      }
      break;
  }
  HighPart = v < 0 ? -1 : 0;
  return v;
}

void FetchPackedInt64(TInt64Pair& Pair) {
  Pair.Low = FetchPackedInt();
  Pair.High = HighPart;
}

std::string FormatHex64(int32_t Low) {
  int32_t high = HighPart;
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
