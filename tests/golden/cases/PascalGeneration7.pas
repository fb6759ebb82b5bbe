unit Seven;

// The declarations of PascalGeneration7.dcu (format generation 7) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

uses
  Tools;

var
  Counter: Integer;

type
  TThing = class
  public
    procedure Show; virtual;
  end;

implementation

// 1 bytes of code
procedure TThing.Show;
begin
end;

initialization
  // 1 bytes of code
finalization
  // 7 bytes of code

end.
