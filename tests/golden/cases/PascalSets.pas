unit Values;

// The declarations of PascalSets.dcu (format generation 5) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

type
  TDigit = 0..9;

  Byte = 0..255;

  Char = #0..#255;

  TColor = (Red, Green, Blue);

  // type Double: not written: the compiler's own type Double

  TDigits = set of TDigit;

  TColors = set of TColor;

  TCharSet = set of Char;

  TNoBytes = 0..7;

const
  Runs = [$01..$03, $05];
  Empty = [];
  Full = [$00..$07];
  AcrossBytes = [$06..$09];
  RedBlue = [Red, Blue];
  Letters = [#1, '0'..'9', 'a'..'z'];
  FromByteTwo = [$10, $17];
  // const OfFloat: not written: bytes its type does not show
  OfNoBytes = [$0..$1, $3];
  // typed const InMemory: not written: bytes its type does not show

implementation

end.
