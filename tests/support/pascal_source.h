// A reader of Object Pascal sources for the tests that hold listings against
// the sources of real units: the declarations of a unit's interface part as
// the source writes them, after conditional compilation.
//
// Conditional directives follow the defines given. An expression of $IF or
// $ELSEIF may use Defined(X), Declared(X) (true for a constant in
// Conditions.Constants), not, and, or, parentheses, numbers, comparisons, the
// names CompilerVersion and RTLVersion (both Conditions.CompilerVersion) and
// Boolean constants by name (Conditions.Constants; any other name is false).
// $IFOPT is always false. Include files are not read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace morvia::testing {

struct PasConditions {
  std::set<std::string> Defines;  // upper case
  double CompilerVersion = 0;
  std::map<std::string, bool> Constants;  // Boolean constants by lower-case name
};

// A constant's value where the source gives a literal: a number, a string or
// character (its bytes), True or False.
struct PasLiteral {
  enum TKind { kNone, kInteger, kFloat, kString, kBoolean } Kind = kNone;
  int64_t Int = 0;
  long double Float = 0;
  std::string Bytes;
};

struct PasParam {
  std::string Name;
  std::string Mode;  // "", "var", "const" or "out"
  std::string Type;  // empty for an untyped parameter
};

struct PasDecl {
  // Top level: "const", "typed const", "resourcestring", "type", "var",
  // "threadvar", "procedure", "function"; members: "field", "method",
  // "constructor", "destructor", "property".
  std::string Kind;
  std::string Name;
  int Line = 0;
  // Members of classes and objects: the keyword of their visibility section,
  // empty before the first one.
  std::string Visibility;
  // Types: "class", "object", "interface", "dispinterface", "record",
  // "enumeration", "procedural", "class reference", "alias" (another name
  // of a named type), "distinct" (a named type written "type Name"),
  // "other".
  std::string TypeKind;
  // The type as written (variables, fields, constants, properties); for an
  // alias or a distinct type the name it is made from.
  std::string Type;
  bool Initialized = false;  // variables with an initial value
  std::string Parent;        // classes, objects, interfaces
  std::vector<std::string> Interfaces;
  // Routines, methods, procedural types; array properties' indices.
  std::vector<PasParam> Params;
  std::optional<std::string> Result;
  bool ClassMethod = false;
  bool OfObject = false;
  // The directives after a heading, lower case, without their arguments.
  std::vector<std::string> Directives;
  std::string Read, Write;  // properties: the accessors as written
  PasLiteral Value;         // constants
  std::vector<std::string> EnumNames;
  std::vector<PasDecl> Members;
};

struct PasInterface {
  std::string UnitName;
  std::vector<PasDecl> Decls;
  // Boolean constants the part declares by literal or by another's name.
  std::map<std::string, bool> BoolConstants;
};

// Reads the interface part of the unit in Source; throws std::runtime_error
// with the line where the text is not a unit as the reader knows it.
PasInterface ReadInterfacePart(std::string_view Source, const PasConditions& Conditions);

}  // namespace morvia::testing
