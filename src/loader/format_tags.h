// The tag bytes of a unit file: every record starts with one. Readers and
// printers name them by these constants, never by their characters.
#pragma once

#include <cstdint>

namespace morvia::tag {

// Source files, after the header.
inline constexpr uint8_t SourcePascal = 'p';
inline constexpr uint8_t SourceObject = 'q';    // a $L object file
inline constexpr uint8_t SourceResource = 'r';  // a $R resource file
inline constexpr uint8_t SourceAsm = 's';       // assembler sources of debug runtime builds; laid out as 'p'

// Uses blocks and the imports inside them.
inline constexpr uint8_t UsesInterface = 'd';
inline constexpr uint8_t UsesImplementation = 'e';
inline constexpr uint8_t DllImports = 'h';
inline constexpr uint8_t ImportType = 'f';
inline constexpr uint8_t ImportTypeRtti = 'n';  // a type import with the size of its RTTI
inline constexpr uint8_t ImportAddr = 'g';      // an address import, or a DLL entry
// Ends a uses block, a member list and a parameter list.
inline constexpr uint8_t Stop = 'c';

// Declarations.
inline constexpr uint8_t Local = ' ';           // a variable, or a local in a parameter list
inline constexpr uint8_t ValueParam = '!';
inline constexpr uint8_t VarParam = '"';
inline constexpr uint8_t ResultVar = '#';
inline constexpr uint8_t AbsoluteLocal = '$';
inline constexpr uint8_t Const = '%';
inline constexpr uint8_t Vmt = '&';             // the virtual method table of a class
inline constexpr uint8_t TypedConst = '\'';
inline constexpr uint8_t Proc = '(';
inline constexpr uint8_t SysProc = ')';
inline constexpr uint8_t TypeName = '*';
inline constexpr uint8_t Label = '+';
inline constexpr uint8_t Field = ',';
inline constexpr uint8_t Method = '-';
inline constexpr uint8_t Constructor = '.';
inline constexpr uint8_t Destructor = '/';
inline constexpr uint8_t Property = '0';        // a dispinterface's own property form in its member list
inline constexpr uint8_t Var = '1';           // a variable, read as one of ' ' outside parameter lists
inline constexpr uint8_t ResString = '2';
inline constexpr uint8_t Export = 'i';
inline constexpr uint8_t EmbeddedStart = 'j';   // declarations of the procedure that follows
inline constexpr uint8_t EmbeddedStop = 'k';
inline constexpr uint8_t DataBlock = 'l';
inline constexpr uint8_t FixupTable = 'm';
// Calling conventions: cdecl, pascal, stdcall, safecall.
inline constexpr uint8_t CallConvFirst = 0x81;
inline constexpr uint8_t CallConvLast = 0x84;
inline constexpr uint8_t SetDefault = 0x9A;     // a default value given to a declaration
inline constexpr uint8_t UnitName = '4';        // a unit's name as the source writes it
inline constexpr uint8_t DispatchMark = 0x9C;   // of unknown meaning, for dispinterfaces
inline constexpr uint8_t InitMark = 0x9E;       // of unknown meaning, after the initialisation routines

// Type definitions.
inline constexpr uint8_t Void = '@';
inline constexpr uint8_t BoolRange = 'A';
inline constexpr uint8_t CharRange = 'B';
inline constexpr uint8_t Enum = 'C';
inline constexpr uint8_t IntRange = 'D';
inline constexpr uint8_t Pointer = 'E';
inline constexpr uint8_t Class = 'F';
inline constexpr uint8_t ClassRef = 'G';
inline constexpr uint8_t ProcType = 'H';
inline constexpr uint8_t Float = 'I';
inline constexpr uint8_t Set = 'J';
inline constexpr uint8_t ShortString = 'K';
inline constexpr uint8_t Array = 'L';
inline constexpr uint8_t Record = 'M';
inline constexpr uint8_t Object = 'N';
inline constexpr uint8_t File = 'O';
inline constexpr uint8_t Text = 'P';
inline constexpr uint8_t WideCharRange = 'Q';
inline constexpr uint8_t LongString = 'R';
inline constexpr uint8_t Variant = 'S';
inline constexpr uint8_t Interface = 'T';
inline constexpr uint8_t WideString = 'U';
inline constexpr uint8_t Range = 'V';         // an ordinal range shown as an integer

inline constexpr bool IsSourceFile(uint8_t T) {
  return T == SourcePascal || T == SourceObject || T == SourceResource || T == SourceAsm;
}
inline constexpr bool IsParam(uint8_t T) { return T == ValueParam || T == VarParam; }
inline constexpr bool IsMethod(uint8_t T) { return T == Method || T == Constructor || T == Destructor; }

}  // namespace morvia::tag
