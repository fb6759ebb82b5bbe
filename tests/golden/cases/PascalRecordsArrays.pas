unit Shapes2;

// The declarations of PascalRecordsArrays.dcu (format generation 5) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

type
  TSigned = -2147483648..2147483647;

  TUnsigned = 0..255;

  TSignedArr = array[0..9] of Integer;

  TUnsignedArr = array[0..9] of Char;

  TNamedArr = array[Byte] of Char;

  TNegArr = array[-5..5] of Byte;

  TName = string[20];

  TLong = AnsiString;

  TWide = WideString;

  TInts = array of Integer;

  TOuter = record
    Tag: Integer;
    Pos: record
      X: Integer;
      Y: Integer;
    end;
  end;

  TOldBase = object
  public
    FX: Integer;
  end;

  TOldThing = object(TOldBase)
  private
    FY: Integer;
  public
    procedure Move;
    // constructor Init: not written: a method whose routine the unit does not hold
  end;

function Sum(const Values: array of Integer): Integer;

implementation

// no bytes of code
procedure TOldThing.Move;
begin
end;

// no bytes of code
function Sum(const Values: array of Integer): Integer;
begin
end;

end.
