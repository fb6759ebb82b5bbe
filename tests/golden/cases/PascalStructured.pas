unit Values;

// The declarations of PascalStructured.dcu (format generation 5) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

type
  Integer = -2147483648..2147483647;

  Byte = 0..255;

  Char = #0..#255;

  TColor = (Red, Green, Blue);

  TShort = string[10];

  TChars = array[0..3] of Char;

  TInts = array[0..3] of Integer;

  TMatrix = array[0..3] of TInts;

  TColorPair = array[0..3] of TColor;

  TPoint = record
    X: Integer;
    Y: Integer;
  end;

  TPoints = array[0..3] of TPoint;

  TLostField = record
    A: Integer;
    B: Integer;
  end;

  // type TUnknownField: not written: a type the unit Values does not define

  TNested = record
    Name: TShort;
    Pair: TColorPair;
  end;

  TObj = object
  public
    V: Integer;
  end;

  // type TUnknownElems: not written: a type the unit Values does not define

  TNone = record
  end;

  TNones = array[0..3] of TNone;

const
  ShortAbc = 'abc';
  ShortQuote = 'it''s';
  ShortFull = '0123456789';
  ShortBeyond = #11'abcdefghij';
  CharsWithZeros = 'ab'#0#0;
  // typed const Ints: not written: an array value of another length than its type's
  // typed const Matrix: not written: an array value of another length than its type's
  // typed const Colors: not written: bytes its type does not show
  Origin: TPoint = (X: $1; Y: $2);
  // typed const Points: not written: an array value of another length than its type's
  // typed const LostField: not written: bytes its type does not show
  // typed const UnknownField: not written: bytes its type does not show
  // typed const Nested: not written: an array value of another length than its type's
  &Object: TObj = (V: $5);
  // typed const UnknownElems: not written: bytes its type does not show
  // typed const Nones: not written: an array value of another length than its type's

implementation

end.
