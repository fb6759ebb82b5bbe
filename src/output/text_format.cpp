/*
 * Turns a format text and a list of tagged arguments into characters appended to the caller's
 * string. AppendFormat walks the format once and takes the arguments strictly in order. It writes
 * integers straight from a local buffer, while texts, characters and floats become a body that
 * AppendPadded brings to the width. AppendGeneralFloat lays out the floats and uses AppendUnsigned
 * for the exponent. A mismatch between format and arguments raises no error; it only changes what
 * is printed.
 */
#include "output/text_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace morvia {

namespace {

// Width is a minimum, so a longer Body goes out whole. The difference is kept signed because it
// may be negative.
void AppendPadded(std::string& Out, std::string_view Body, int Width, bool Left) {
  int pad = Width - static_cast<int>(Body.size());
  if (pad > 0 && !Left) Out.append(static_cast<size_t>(pad), ' ');
  Out.append(Body);
  if (pad > 0 && Left) Out.append(static_cast<size_t>(pad), ' ');
}

}  // namespace

// Digits come out lowest first, so they are collected in tmp and appended backwards. 64 places
// hold a full 64-bit value even in radix 2. The do loops give zero one digit; 5 in radix 10 with
// MinDigits 3 becomes "005".
void AppendUnsigned(std::string& Out, uint64_t V, unsigned Radix, int MinDigits) {
  static const char kDigits[] = "0123456789ABCDEF";
  char tmp[64];
  int n = 0;
  if (Radix == 16) {
    // The code listing's many hex numbers: shifts, not divisions.
    do {
      tmp[n++] = kDigits[V & 15];
      V >>= 4;
    } while (V != 0);
  } else {
    do {
      tmp[n++] = kDigits[V % Radix];
      V /= Radix;
    } while (V != 0);
  }
  for (int k = n; k < MinDigits; ++k) Out.push_back('0');
  while (n > 0) Out.push_back(tmp[--n]);
}

// Lets snprintf round to 15 significant digits in scientific form, then takes the digits and the
// exponent apart and places the decimal point itself. Negative zero compares equal to 0 and prints
// without a sign.
void AppendGeneralFloat(std::string& Out, long double Value) {
  if (std::isnan(Value)) {
    Out += "NAN";
    return;
  }
  if (std::isinf(Value)) {
    Out += Value < 0 ? "-INF" : "INF";
    return;
  }
  if (Value == 0) {
    Out += "0";
    return;
  }
  constexpr int kPrecision = 15;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*Le", kPrecision - 1, Value);
  // buf: [-]d.ddddddddddddddde[+-]XX
  const char* p = buf;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  std::string digits;
  while (*p && *p != 'e') {
    if (*p != '.') digits.push_back(*p);
    ++p;
  }
  int exp10 = (*p == 'e') ? std::atoi(p + 1) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Decimal exponent in the 0.ddd form: value = 0.d1d2... * 10^Exponent.
  int exponent = exp10 + 1;
  if (negative) Out.push_back('-');
  // With 15 digits, 1e15 has exponent 16 and becomes "1E015", and 0.00001 has exponent -4 and
  // becomes "1E-005"; 0.00012 has exponent -3 and stays fixed.
  if (exponent > kPrecision || exponent < -3) {
    Out.push_back(digits[0]);
    if (digits.size() > 1) {
      Out.push_back('.');
      Out.append(digits, 1, std::string::npos);
    }
    Out.push_back('E');
    int e = exponent - 1;
    if (e < 0) {
      Out.push_back('-');
      e = -e;
    }
    AppendUnsigned(Out, static_cast<uint64_t>(e), 10, 3);
    return;
  }
  // For 0.00012 the digits are "12" and the exponent is -3, so three zeros go between "0." and the
  // digits.
  if (exponent <= 0) {
    Out += "0.";
    Out.append(static_cast<size_t>(-exponent), '0');
    Out += digits;
    return;
  }
  size_t intDigits = static_cast<size_t>(exponent);
  // Stripped trailing zeros that belong to the integer part are put back: 1500 has digits "15" and
  // exponent 4, so two zeros follow. 123.45 has exponent 3 and is split after "123".
  if (digits.size() <= intDigits) {
    Out += digits;
    Out.append(intDigits - digits.size(), '0');
  } else {
    Out.append(digits, 0, intDigits);
    Out.push_back('.');
    Out.append(digits, intDigits, std::string::npos);
  }
}

void AppendFormat(std::string& Out, std::string_view Fmt, FmtArgs Args) {
  const FmtArg* arg = Args.begin();
  const FmtArg* argEnd = Args.end();
  size_t i = 0;
  // Numbers are formed in a small buffer and texts are not copied, so that
  // a format costs no allocation but for long float texts.
  std::string floatBody;
  // The longest 64-bit number has 20 decimal digits, so 24 places are enough; sign and precision
  // zeros never enter the buffer.
  char num[24];
  while (i < Fmt.size()) {
    char c = Fmt[i];
    if (c != '%') {
      size_t next = Fmt.find('%', i);
      if (next == std::string_view::npos) next = Fmt.size();
      Out.append(Fmt.substr(i, next - i));
      i = next;
      continue;
    }
    ++i;
    if (i < Fmt.size() && Fmt[i] == '%') {
      Out.push_back('%');
      ++i;
      continue;
    }
    bool left = false;
    if (i < Fmt.size() && Fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9') width = width * 10 + (Fmt[i++] - '0');
    int prec = -1;
    if (i < Fmt.size() && Fmt[i] == '.') {
      ++i;
      prec = 0;
      while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9') prec = prec * 10 + (Fmt[i++] - '0');
    }
    // A format that ends inside a specifier stops here and prints nothing for it.
    if (i >= Fmt.size()) break;
    char type = Fmt[i++];
    // Once the arguments have run out, a specifier prints nothing, not even its width, and the
    // text after it still follows.
    if (arg == argEnd) continue;
    const FmtArg& a = *arg++;
    // Stays in place for an unknown type letter, or a text or character given to a number
    // specifier. The argument is used up all the same, so later ones keep their places.
    std::string_view body = "?";
    switch (type) {
      case 'd':
      case 'u':
      case 'x':
      case 'X': {
        if (a.kind == FmtArg::Kind::Str || a.kind == FmtArg::Kind::Char) break;
        const bool hex = type == 'x' || type == 'X';
        uint64_t mag;
        bool negative = false;
        if (hex) {
          // A 32-bit argument is stored sign-extended in 64 bits; the cast cuts it back, so -1
          // prints as FFFFFFFF and not as sixteen digits.
          mag = a.kind == FmtArg::Kind::Int32 ? static_cast<uint32_t>(a.i) : static_cast<uint64_t>(a.i);
        } else {
          int64_t v = a.kind == FmtArg::Kind::Float ? static_cast<int64_t>(a.f) : a.i;
          // An unsigned 3000000000 is stored as -1294967296; the cast brings the original value
          // back.
          if (type == 'u' && a.kind == FmtArg::Kind::Int32) v = static_cast<uint32_t>(v);
          negative = v < 0 && type == 'd';
          // Subtracting in unsigned arithmetic also gives the right magnitude for the lowest
          // int64_t, whose negation would overflow.
          mag = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        }
        static const char kDigits[] = "0123456789ABCDEF";
        const unsigned radix = hex ? 16 : 10;
        char* end = num + sizeof num;
        char* p = end;
        do {
          *--p = kDigits[mag % radix];
          mag /= radix;
        } while (mag != 0);
        // The sign, the zeros up to the precision and the digits, padded to
        // the width as one body.
        const size_t digits = static_cast<size_t>(end - p);
        const size_t zeros = prec > 0 && static_cast<size_t>(prec) > digits ? static_cast<size_t>(prec) - digits : 0;
        // "%5.3d" with -7 has one digit, two zeros and a sign, so one blank is left and the result
        // is " -007".
        const int pad = width - static_cast<int>((negative ? 1 : 0) + zeros + digits);
        if (pad > 0 && !left) Out.append(static_cast<size_t>(pad), ' ');
        if (negative) Out.push_back('-');
        Out.append(zeros, '0');
        Out.append(p, digits);
        if (pad > 0 && left) Out.append(static_cast<size_t>(pad), ' ');
        // The number is already written with its padding, so the AppendPadded call after the
        // switch must be skipped.
        continue;
      }
      case 's':
      case 'c': {
        std::string_view t;
        if (a.kind == FmtArg::Kind::Char) {
          t = std::string_view(&a.ch, 1);
        } else if (a.kind == FmtArg::Kind::Str) {
          t = a.s;
        }
        if (prec >= 0 && static_cast<size_t>(prec) < t.size()) t = t.substr(0, static_cast<size_t>(prec));
        body = t;
        break;
      }
      case 'g':
      case 'e':
      case 'f': {
        long double v = a.kind == FmtArg::Kind::Float ? a.f : static_cast<long double>(a.i);
        floatBody.clear();
        AppendGeneralFloat(floatBody, v);
        // body only views floatBody, which is therefore declared outside the loop and outlives the
        // switch.
        body = floatBody;
        break;
      }
      default:
        break;
    }
    AppendPadded(Out, body, width, left);
  }
}

std::string FormatText(std::string_view Fmt, FmtArgs Args) {
  std::string out;
  AppendFormat(out, Fmt, Args);
  return out;
}

}  // namespace morvia
