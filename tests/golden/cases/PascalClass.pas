unit Shapes;

// The declarations of PascalClass.dcu (format generation 5) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

type
  IFirst = interface(IUnknown)
    ['{00020400-0000-0000-C000-000000000046}']
  end;

  ISecond = interface(IUnknown)
    ['{12345678-9ABC-DEF0-0123-456789ABCDEF}']
  end;

  TBase = class(TObject)
  public
    procedure Show; virtual;
  protected
    procedure Notify; dynamic;
  end;

  TShape = class(TBase, IFirst, ISecond)
  private
    FCount: Integer;
    FFlag: Boolean;
    function GetItem(const Index: Integer): Integer;
    procedure SetFlag(const Value: Boolean);
    function IsFlagStored: Boolean;
  public
    constructor Create;
    procedure Show; override;
  protected
    procedure Notify; override;
  public
    class function Make: Integer;
    // method Lost: not written: a method whose routine the unit does not hold
    property Count: Integer read FCount;
    property Items[const Index: Integer]: Integer read GetItem; default;
  published
    property Flag: Boolean index 3 read FFlag write SetFlag stored IsFlagStored default 1;
  end;

procedure Helper;

implementation

// no bytes of code
procedure TBase.Show;
begin
end;

// no bytes of code
procedure TBase.Notify;
begin
end;

// no bytes of code
function TShape.GetItem(const Index: Integer): Integer;
begin
end;

// no bytes of code
procedure TShape.SetFlag(const Value: Boolean);
begin
end;

// no bytes of code
function TShape.IsFlagStored: Boolean;
begin
end;

// no bytes of code
constructor TShape.Create;
begin
end;

// no bytes of code
procedure TShape.Show;
begin
end;

// no bytes of code
procedure TShape.Notify;
begin
end;

// no bytes of code
class function TShape.Make: Integer;
begin
end;

// no bytes of code
procedure Helper;
begin
end;

end.
