unit Values;

// The declarations of PascalRest.dcu (format generation 5) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

type
  Int64 = -9223372036854775807 - 1..9223372036854775807;

var
  Counter: Int64;

const
  // typed const Inside: not written: bytes its type does not show
  // const Outside: not written: bytes its type does not show
  // typed const NoMemory: not written: no value
  // typed const UnknownType: not written: a type the unit does not define
  Dotted: 0..9 = $05;

implementation

end.
