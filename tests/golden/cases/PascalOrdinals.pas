unit Values;

// The declarations of PascalOrdinals.dcu (format generation 5) as Pascal source; the code of its routines is not recovered: their bodies are empty.

interface

type
  ShortInt = -128..127;

  SmallInt = -32768..32767;

  Integer = -2147483648..2147483647;

  Byte = 0..255;

  Word = 0..65535;

  Cardinal = 0..4294967295;

  Int64 = -9223372036854775807 - 1..9223372036854775807;

  Boolean = False..True;

  WordBool = False..True;

  LongBool = False..True;

  Char = #0..#255;

  WideChar = #0..#65535;

  TColor = (Red, Green, Blue);

  TWarm = Green..Blue;

  TOdd = 0..1;

  // type Variant: not written: the compiler's own type Variant

const
  I8Min = -128;
  I8MinusOne = -1;
  I8Max = 127;
  I16Min = -32768;
  I32Min = -2147483648;
  I32Max = 2147483647;
  I32Minus100 = -100;
  U8Five = 5;
  U8Max = 255;
  U16One = 1;
  U32Max = 4294967295;
  I64Big = 4886718345;
  I64Min = -9223372036854775807 - 1;
  I64MinusOne = -1;
  BoolFalse = False;
  BoolTrue = True;
  BoolTwo = Boolean(2);
  WordBoolFalse = False;
  WordBoolTrue = True;
  WordBoolMinusOne = Boolean(65535);
  LongBoolTrue = True;
  LongBoolHigh = Boolean(16777216);
  CharA = 'A';
  CharCR = #13;
  CharQuote = '''';
  WideA = 'A';
  WideTab = #9;
  WideEuro = #8364;
  ColorGreen = Green;
  ColorBeyond = TColor(7);
  WarmBlue = 2;
  OddOne = TOdd(1);
  BytesI32 = -2;
  // const BytesLonger: not written: bytes its type does not show
  // const BytesShorter: not written: bytes its type does not show
  // const OfVariant: not written: a number of a type that is no ordinal
  // const OfNoType: not written: a number of a type that is no ordinal
  // const OfUnknownType: not written: a number of a type that is no ordinal

implementation

end.
