// Delphi-style formatting of texts with "%d", "%x", "%s", "%g" and friends.
//
// Conventions: "%x" is upper-case hexadecimal without prefix; a 32-bit argument
// prints its 32-bit pattern (negative values included), a 64-bit argument its
// 64-bit pattern. Width pads with blanks (left-aligned with '-'), precision is
// the minimum number of digits for "%d"/"%x" and the maximum length for "%s".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace morvia {

struct FmtArg {
  enum class Kind : uint8_t { Int32, Int64, Char, Str, Float };
  Kind kind;
  int64_t i = 0;
  char ch = 0;
  std::string_view s;
  long double f = 0;

  FmtArg(int v) : kind(Kind::Int32), i(v) {}
  FmtArg(unsigned v) : kind(Kind::Int32), i(static_cast<int32_t>(v)) {}
  FmtArg(long v) : kind(Kind::Int64), i(v) {}
  FmtArg(unsigned long v) : kind(Kind::Int64), i(static_cast<int64_t>(v)) {}
  FmtArg(long long v) : kind(Kind::Int64), i(v) {}
  FmtArg(unsigned long long v) : kind(Kind::Int64), i(static_cast<int64_t>(v)) {}
  // A plain char is a one-character text (a tag shown as a letter); bytes
  // (uint8_t) promote to int and print as numbers.
  FmtArg(char c) : kind(Kind::Char), ch(c) {}
  FmtArg(const char* t) : kind(Kind::Str), s(t ? t : "") {}
  FmtArg(std::string_view t) : kind(Kind::Str), s(t) {}
  FmtArg(const std::string& t) : kind(Kind::Str), s(t) {}
  FmtArg(double v) : kind(Kind::Float), f(v) {}
  FmtArg(long double v) : kind(Kind::Float), f(v) {}
};

using FmtArgs = std::initializer_list<FmtArg>;

// Appends the formatted text to Out.
void AppendFormat(std::string& Out, std::string_view Fmt, FmtArgs Args);

std::string FormatText(std::string_view Fmt, FmtArgs Args);

// The digits of V in Radix (2 to 16), upper case, at least MinDigits of them
// with leading zeros.
void AppendUnsigned(std::string& Out, uint64_t V, unsigned Radix, int MinDigits);

// The general float format: 15 significant digits, fixed notation when the
// number fits, scientific with at least three exponent digits otherwise.
void AppendGeneralFloat(std::string& Out, long double Value);

}  // namespace morvia
