unit Hints deprecated;

// The declarations of PascalGeneration6.dcu (format generation 6) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

const
  Share = $30;

var
  Old: Integer deprecated;
  Counter: Integer;
  Alias: Integer absolute Counter;

procedure Run(const Count: Integer = $5); deprecated;

implementation

// no bytes of code
procedure Run(const Count: Integer);
begin
end;

// no bytes of code
procedure Show;
begin
end;

end.
