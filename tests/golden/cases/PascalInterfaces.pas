unit Values;

// The declarations of PascalInterfaces.dcu (format generation 5) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

type
  IValues = interface(IUnknown)
    ['{00020400-0000-0000-C000-000000000046}']
    function GetValue(const Key: Integer): Integer; stdcall;
    procedure Broken;
    property Value: Integer read GetValue;
  end;

  IDispValues = dispinterface
    ['{12345678-9ABC-DEF0-0123-456789ABCDEF}']
    property Count: Integer readonly dispid 1;
    property Name: Integer writeonly dispid 2;
    property Plain: Integer dispid 3;
    procedure Refresh; dispid 0;
  end;

implementation

end.
