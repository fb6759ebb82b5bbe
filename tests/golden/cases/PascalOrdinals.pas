unit Values;

// The declarations of PascalOrdinals.dcu (format generation 5) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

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
  I8Min = -$80;
  I8MinusOne = -$1;
  I8Max = $7F;
  I16Min = -$8000;
  I32Min = -$80000000;
  I32Max = $7FFFFFFF;
  I32Minus100 = -$64;
  U8Five = $05;
  U8Max = $FF;
  U16One = $0001;
  U32Max = $FFFFFFFF;
  I64Big = $123456789;
  I64Min = -9223372036854775807 - 1;
  I64MinusOne = -$1;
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
  ColorBeyond = TColor($07);
  WarmBlue = $02;
  OddOne = TOdd($000001);
  BytesI32 = -$2;
  // const BytesLonger: not written: bytes its type does not show
  // const BytesShorter: not written: bytes its type does not show
  // const OfVariant: not written: a number of a type that is no ordinal
  // const OfNoType: not written: a number of a type that is no ordinal
  // const OfUnknownType: not written: a number of a type that is no ordinal

implementation

end.
