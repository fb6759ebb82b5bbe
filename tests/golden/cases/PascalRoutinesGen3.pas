unit Routines;

// The declarations of PascalRoutinesGen3.dcu (format generation 3) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

type
  TNotify = procedure(const Sender: TObject) of object;

  TCompare = function(const A: Integer; const B: Char): Integer; stdcall;

  TSimple = function: Integer;

  TTwoConv = procedure; cdecl;

  TThing = class(TObject)
  end;

  TThingClass = class of TThing;

function Combine(const A: Integer; const B: Char): Integer; stdcall;

function Abstracted: Char;

implementation

// no bytes of code
function Combine(const A: Integer; const B: Char): Integer; stdcall;
begin
end;

// no bytes of code
function Abstracted: Char;
begin
end;

// no bytes of code
procedure Plain;
begin
end;

// no bytes of code
procedure Scaled;
begin
end;

end.
