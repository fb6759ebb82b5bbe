unit Old;

// The declarations of PascalMethodGen2.dcu (format generation 2) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

type
  TOld = class(TObject)
  public
    procedure Run; virtual;
    destructor Destroy; override;
  end;

implementation

// no bytes of code
procedure TOld.Run;
begin
end;

// no bytes of code
destructor TOld.Destroy;
begin
end;

end.
