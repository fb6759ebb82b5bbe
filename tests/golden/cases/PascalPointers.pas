unit Values;

// The declarations of PascalPointers.dcu (format generation 5) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

uses
  Other;

type
  Integer = -2147483648..2147483647;

  Char = #0..#255;

  PInteger = ^Integer;

  PChar = ^Char;

  &String = AnsiString;

  TProc = procedure;

  TMethodProc = procedure of object;

  TIntClass = class of Integer;

  // type TPointers: not written: a type the unit Values does not define

var
  Counter: Integer;
  Table: Integer;

procedure DoIt;

const
  ToVariable: PInteger = @Counter;
  // typed const IntoVariable: not written: an address that no name stands for
  ToImport: PInteger = @Shared;
  NoFixup: PInteger = Pointer(4235264);
  NilPointer: PInteger = nil;
  CharsAtStart: PChar = 'hello';
  CharsInLiteral: PChar = 'abc';
  CharsToVariable: PChar = @Counter;
  BeforeOverlap: PInteger = Pointer(67305985);
  Overlapped: PInteger = Pointer(460293);
  Routine: TProc = DoIt;
  NoRoutine: TProc = nil;
  MethodPointer: TMethodProc = nil;
  ClassReference: TIntClass = @Counter;
  PointerTable: TPointers = (@Counter, Pointer(4660), nil);
  Text: String = 'abc';
  TextWithQuote: String = 'it''s'#13#10;
  // typed const TextRefCountOne: not written: an address that no name stands for
  TextEmpty: String = '';
  // typed const TextTooLong: not written: an address that no name stands for
  // typed const TextBeforeBlock: not written: an address that no name stands for
  TextNil: String = '';
  TextNoFixup: String = Pointer(4239360);
  ConstText = 'abc';
  // const ConstNotText: not written: bytes its type does not show
  ConstNil = nil;
  ConstAddress = Pointer(4235264);

implementation

// 1 bytes of code
procedure DoIt;
begin
end;

end.
