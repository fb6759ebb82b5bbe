unit Sample;

// The declarations of PascalSample.dcu (format generation 5) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

uses
  SysUtils;

type
  TColor = (clRed, clGreen, clBlue);

const
  MaxItems = $64;

type
  TSmall = 0..9;

  TColors = set of TColor;

  PSmall = ^TSmall;

  TPoint = record
    X: Integer;
    Y: Integer;
  end;

var
  Counter: Integer;

procedure Reset;

function Twice(const A: Integer): Integer;

implementation

uses
  Windows;

const
  Greeting: TSmall = $07;

var
  Hidden: Boolean;

// 8 bytes of code
procedure Reset;
begin
end;

// 3 bytes of code
function Twice(const A: Integer): Integer;
begin
end;

end.
