unit Values;

// The declarations of PascalImportedAlias.dcu (format generation 5) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

uses
  B;

const
  AllBits = $FFFFFFFF;
  // const Looping: not written: a number of a type that is no ordinal

implementation

end.
