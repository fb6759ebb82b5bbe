unit Values;

// The declarations of PascalGenerationTwo.dcu (format generation 2) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

type
  Integer = -2147483648..2147483647;

  Char = #0..#255;

  PInteger = ^Integer;

  &String = AnsiString;

var
  Counter: Integer;

procedure DoIt;

const
  // typed const ToVariable: not written: an address that no name stands for
  Routine: procedure = DoIt;
  Text: String = 'abc';
  Number: Integer = -$A;

implementation

// 1 bytes of code
procedure DoIt;
begin
end;

end.
