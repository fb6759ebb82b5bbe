// Declarations in full: routine headings, methods resolved and unresolved,
// properties, classes with their interfaces, interfaces and dispinterfaces,
// procedural types, records, objects, arrays and strings.
#include "golden/golden_case.h"
#include "writer/decl_writer.h"

namespace morvia::testing {

namespace {

constexpr uint8_t kIntf = 0x80;  // a declaration of the interface part

const uint8_t kGuidA[16] = {0x00, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
const uint8_t kGuidB[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

UnitWriter StartDemo(int Version, std::string_view Source) {
  UnitWriter w(Version);
  w.Header().SourceFile(Source);
  return w;
}

// A class with a parent and two interfaces, fields, methods of every kind
// and properties, then the routines that implement the methods.
std::vector<uint8_t> ClassUnit() {
  // Types: T1 Integer, T2 Boolean, T3 TObject, T4 IUnknown, T5 IFirst,
  // T6 ISecond, T7 TBase, T8 TShape, T9 the parameters of Items.
  // Addresses: A1 System and its four imports, then in stream order.
  enum : uint32_t { tInteger = 1, tBoolean, tObject, tUnknown, tFirst, tSecond, tBase, tShape, tItemsSig };
  enum : uint32_t {
    aFCount = 11, aFFlag = 12,
    aBaseShow = 26, aBaseNotify = 28, aGetItem = 30, aSetFlag = 33, aIsFlagStored = 36, aCreate = 38,
    aShow = 40, aNotify = 42, aMake = 44,
  };
  UnitWriter w = StartDemo(5, "Shapes.pas");
  w.Uses('d', "System", 0x11)
      .ImportType("Integer", 1).ImportType("Boolean", 2).ImportType("TObject", 3).ImportType("IUnknown", 4)
      .EndBlock();
  InterfaceHead(w, tUnknown, kGuidA).EndBlock().TypeDecl("IFirst", tFirst);     // A6
  InterfaceHead(w, tUnknown, kGuidB).EndBlock().TypeDecl("ISecond", tSecond);   // A7
  ClassHead(w, 4, tObject);
  Method(w, '-', "Show", kPublic | kVirtual, 0, aBaseShow);                   // A8
  Method(w, '-', "Notify", kProtected | kDynamic, 0, aBaseNotify);            // A9
  w.EndBlock().TypeDecl("TBase", tBase);                                      // A10
  ClassHead(w, 12, tBase, {{tFirst, 0x10}, {tSecond, 0x14}});
  Field(w, "FCount", kPrivate, tInteger, 4);                                  // A11
  Field(w, "FFlag", kPrivate, tBoolean, 8);                                   // A12
  Method(w, '-', "GetItem", kPrivate, 0, aGetItem);                           // A13
  Method(w, '-', "SetFlag", kPrivate, 0, aSetFlag);                           // A14
  Method(w, '-', "IsFlagStored", kPrivate, 0, aIsFlagStored);                 // A15
  Method(w, '.', "Create", kPublic, 0, aCreate);                              // A16
  Method(w, '-', "Show", kPublic | kOverride | kVirtual, 0, aShow);           // A17
  Method(w, '-', "Notify", kProtected | kOverride | kDynamic, 0, aNotify);    // A18
  Method(w, '-', "Make", kPublic | kClassMethod, 0, aMake);                   // A19
  Method(w, '-', "Lost", kPublic, 0, aFCount);                                // A20: names no routine
  ProcTypeHead(w, 0, tInteger, {}, true);
  Local(w, '!', "Index", tInteger, 0).EndBlock();                             // A21
  Property(w, {.Name = "Count", .Type = tInteger, .Read = aFCount});          // A22
  Property(w, {.Name = "Items", .Flags = kPublic | kDefaultProp, .Type = tItemsSig, .Read = aGetItem});  // A23
  Property(w, {.Name = "Flag", .Flags = kPublished, .Type = tBoolean, .Index = 3, .Read = aFFlag,
               .Write = aSetFlag, .Stored = aIsFlagStored, .Default = 1});    // A24
  w.EndBlock().TypeDecl("TShape", tShape);                                    // A25
  auto self = [&](uint32_t Class) { Local(w, '!', "Self", Class, 0).EndBlock(); };
  ProcHead(w, {.Name = "TBase.Show"});                                        // A26
  self(tBase);
  ProcHead(w, {.Name = "TBase.Notify"});                                      // A28
  self(tBase);
  ProcHead(w, {.Name = "TShape.GetItem", .Result = tInteger});                // A30
  Local(w, '!', "Self", tShape, 0);
  Local(w, '!', "Index", tInteger, 1).EndBlock();
  ProcHead(w, {.Name = "TShape.SetFlag"});                                    // A33
  Local(w, '!', "Self", tShape, 0);
  Local(w, '!', "Value", tBoolean, 1).EndBlock();
  ProcHead(w, {.Name = "TShape.IsFlagStored", .Result = tBoolean});           // A36
  self(tShape);
  ProcHead(w, {.Name = "TShape.Create"});                                     // A38
  self(tShape);
  ProcHead(w, {.Name = "TShape.Show"});                                       // A40
  self(tShape);
  ProcHead(w, {.Name = "TShape.Notify"});                                     // A42
  self(tShape);
  ProcHead(w, {.Name = "TShape.Make", .Result = tInteger});                   // A44
  self(tShape);
  ProcHead(w, {.Name = "Helper"}).EndBlock();                                 // A46
  // The class's virtual method table, a typed constant of its class
  // reference type (T10), listed with --vmt only.
  ClassRefType(w, tShape);
  w.VarDecl(".TShape", tItemsSig + 1, 0, kIntf, '&');                         // A47
  return w.Tag(0x90).Finish();
}

// An interface whose methods are declared through procedural types, and a
// dispinterface with read-only, write-only and plain properties.
std::vector<uint8_t> InterfaceUnit() {
  enum : uint32_t { tInteger = 1, tUnknown, tValues, tGetValueSig, tDispValues, tRefreshSig };
  enum : uint32_t { aGetValue = 6 };
  UnitWriter w = StartDemo(5, "Values.pas");
  w.Uses('d', "System", 0x11).ImportType("Integer", 1).ImportType("IUnknown", 2).EndBlock();
  InterfaceHead(w, tUnknown, kGuidA);
  ProcTypeHead(w, 0, tInteger, {0x83}, true);
  Local(w, '!', "Self", tValues, 0);                                          // A4
  Local(w, '!', "Key", tInteger, 1).EndBlock();                               // A5
  Method(w, '-', "GetValue", kPublic, 0, tGetValueSig, 0);                     // A6
  Method(w, '-', "Broken", kPublic, 0, tInteger, 1);                           // A7: no procedural type
  Property(w, {.Name = "Value", .Type = tInteger, .Read = aGetValue});        // A8
  w.EndBlock().TypeDecl("IValues", tValues);                                  // A9
  InterfaceHead(w, tUnknown, kGuidB, true);
  DispProperty(w, "Count", tInteger, 2, 1);                                   // A10
  DispProperty(w, "Name", tInteger, 4, 2);                                    // A11
  DispProperty(w, "Plain", tInteger, 0, 3);                                   // A12
  ProcTypeHead(w, 0, 0, {}, false);
  Method(w, '-', "Refresh", kPublic, 0, tRefreshSig, 0);                       // A13
  w.EndBlock().TypeDecl("IDispValues", tDispValues);                          // A14
  return w.Tag(0x90).Finish();
}

// Procedural types, a class reference, and routines with value and var
// parameters, a result, a calling convention, overload, locals, an absolute
// local, embedded declarations and a nested routine.
std::vector<uint8_t> RoutineUnit(int Version) {
  enum : uint32_t { tInteger = 1, tChar, tObject, tNotify, tCompare, tSimple, tTwoConv, tThing, tThingClass, tScale };
  enum : uint32_t { aTemp = 18 };
  UnitWriter w = StartDemo(Version, "Routines.pas");
  w.Uses('d', "System", 0x11).ImportType("Integer", 1).ImportType("Char", 2).ImportType("TObject", 3).EndBlock();
  ProcTypeHead(w, 0x10, 0, {}, true);
  Local(w, '!', "Sender", tObject, 0).EndBlock();                             // A5
  w.TypeDecl("TNotify", tNotify);                                             // A6
  ProcTypeHead(w, 0, tInteger, {0x83}, true);
  Local(w, '!', "A", tInteger, 0);                                            // A7
  Local(w, '"', "B", tChar, 1).EndBlock();                                    // A8
  w.TypeDecl("TCompare", tCompare);                                           // A9
  ProcTypeHead(w, 0, tInteger, {}, false).TypeDecl("TSimple", tSimple);       // A10
  ProcTypeHead(w, 0, 0, {0x83, 0x81}, false).TypeDecl("TTwoConv", tTwoConv);  // A11
  ClassHead(w, 4, tObject).EndBlock().TypeDecl("TThing", tThing);             // A12
  ClassRefType(w, tThing).TypeDecl("TThingClass", tThingClass);               // A13
  // Embedded declarations belong to the routine that follows them.
  w.Tag('j').ConstInline("Limit", tInteger, 10, 0).Tag('k');                  // A14
  ProcHead(w, {.Name = "Combine", .Result = tInteger, .VProc = 0x1000, .CallConv = 3});  // A15
  Local(w, '!', "A", tInteger, 8);                                            // A16
  Local(w, '"', "B", tChar, 12);                                              // A17
  Local(w, ' ', "Temp", tInteger, -4);                                        // A18
  Local(w, '$', "Alias", tInteger, static_cast<int32_t>(aTemp));              // A19
  Local(w, '#', "Result", tInteger, -8);                                      // A20
  ProcHead(w, {.Name = "Inner", .BProc = 0});                                 // A21
  Local(w, '!', "X", tInteger, -4).EndBlock();                                // A22
  w.EndBlock();
  // Abstract methods carry a negative VProc: no overload.
  ProcHead(w, {.Name = "Abstracted", .Result = tChar, .VProc = -58}).EndBlock();  // A23
  ProcHead(w, {.Name = "Plain", .BProc = 0}).EndBlock();                      // A24
  // A routine's own enumeration: its constants stand before the type's name
  // and go into the type, as at unit level.
  w.Tag('j').RangeType('C', 1, tScale, 0, 2);
  w.ConstInline("sLow", tScale, 0, 0).ConstInline("sMid", tScale, 1, 0).ConstInline("sHigh", tScale, 2, 0);  // A25
  w.TypeDecl("TScale", tScale, 0).Tag('k');                                   // A28
  ProcHead(w, {.Name = "Scaled", .BProc = 0});                                // A29
  Local(w, ' ', "S", tScale, -4).EndBlock();
  return w.Tag(0x90).Finish();
}

// The same class in the field order of generation 2 (the implementing
// routine's index before the type index).
std::vector<uint8_t> Gen2MethodUnit() {
  enum : uint32_t { tObject = 1, tOld };
  enum : uint32_t { aRun = 6 };
  UnitWriter w = StartDemo(2, "Old.pas");
  w.Uses('d', "System", 0).ImportType("TObject", 3).EndBlock();
  ClassHead(w, 4, tObject);
  Method(w, '-', "Run", kPublic | kVirtual, 0x77, aRun);                      // A3
  Method(w, '/', "Destroy", kPublic | kOverride | kVirtual, 0x78, aRun + 2);  // A4
  w.EndBlock().TypeDecl("TOld", tOld);                                        // A5
  ProcHead(w, {.Name = "TOld.Run"});                                          // A6
  Local(w, '!', "Self", tOld, 0).EndBlock();
  ProcHead(w, {.Name = "TOld.Destroy"});                                      // A8
  Local(w, '!', "Self", tOld, 0).EndBlock();
  return w.Tag(0x90).Finish();
}

// Records nested in records, old-style objects, arrays over signed, unsigned
// and named index types, open and dynamic arrays, and the string types.
std::vector<uint8_t> RecordArrayUnit() {
  enum : uint32_t {
    tInteger = 1, tChar, tByte, tSigned, tUnsigned, tIdxSigned, tSignedArr, tIdxUnsigned, tUnsignedArr, tNamedArr,
    tIdxNeg, tNegArr, tName, tLong, tWide, tIdxOpen, tOpenElems, tInts, tOuter, tInner, tOldBase, tOld, tIdxOpen2,
    tOpen,
  };
  enum : uint32_t { aMove = 26 };
  UnitWriter w = StartDemo(5, "Shapes2.pas");
  w.Uses('d', "System", 0x11).ImportType("Integer", 1).ImportType("Char", 2).ImportType("Byte", 3).EndBlock();
  w.RangeType('D', 4, tSigned, INT32_MIN, INT32_MAX).TypeDecl("TSigned", tSigned);     // A5
  w.RangeType('D', 1, tUnsigned, 0, 255).TypeDecl("TUnsigned", tUnsigned);             // A6
  w.RangeType('D', 1, tSigned, 0, 9);
  ArrayType(w, 'L', 40, tIdxSigned, tInteger).TypeDecl("TSignedArr", tSignedArr);      // A7
  w.RangeType('D', 1, tUnsigned, 0, 9);
  ArrayType(w, 'L', 10, tIdxUnsigned, tChar).TypeDecl("TUnsignedArr", tUnsignedArr);  // A8
  ArrayType(w, 'L', 256, tByte, tChar).TypeDecl("TNamedArr", tNamedArr);               // A9
  w.RangeType('D', 1, tSigned, -5, 5);
  ArrayType(w, 'L', 11, tIdxNeg, tByte).TypeDecl("TNegArr", tNegArr);                 // A10
  ArrayType(w, 'K', 21, 0, tChar).TypeDecl("TName", tName);                            // A11
  ArrayType(w, 'R', 4, 0, tChar).TypeDecl("TLong", tLong);                             // A12
  ArrayType(w, 'U', 4, 0, 0).TypeDecl("TWide", tWide);                                 // A13
  w.RangeType('D', 4, tSigned, 0, -1);
  ArrayType(w, 'L', -1, tIdxOpen, tInteger);
  w.TypeHeader('E', 4).PackedUInt(tOpenElems).TypeDecl("TInts", tInts);               // A14
  RecordHead(w, 12);
  Field(w, "Tag", kPublic, tInteger, 0);                                      // A15
  RecordHead(w, 8);
  Field(w, "X", kPublic, tInteger, 0);                                        // A16
  Field(w, "Y", kPublic, tInteger, 4).EndBlock();                             // A17
  Field(w, "Pos", kPublic, tInner, 4).EndBlock();                             // A18
  w.TypeDecl("TOuter", tOuter);                                               // A19
  ObjectHead(w, 4, 0);
  Field(w, "FX", kPublic, tInteger, 0).EndBlock().TypeDecl("TOldBase", tOldBase);  // A20, A21
  ObjectHead(w, 8, tOldBase);
  Field(w, "FY", kPrivate, tInteger, 4);                                      // A22
  Method(w, '-', "Move", kPublic, 0, aMove);                                  // A23
  Method(w, '.', "Init", kPublic, 0, 0);                                      // A24: no routine
  w.EndBlock().TypeDecl("TOldThing", tOld);                                   // A25
  ProcHead(w, {.Name = "TOldThing.Move"});                                    // A26
  Local(w, '"', "Self", tOld, 0).EndBlock();
  w.RangeType('D', 4, tSigned, 0, -1);
  ArrayType(w, 'L', -1, tIdxOpen2, tInteger);
  ProcHead(w, {.Name = "Sum", .Result = tInteger});                           // A28
  Local(w, '"', "Values", tOpen, 0);
  Local(w, '!', ".", tIdxOpen2, 1).EndBlock();
  return w.Tag(0x90).Finish();
}

}  // namespace

MORVIA_GOLDEN_CASE(DeclClassResolved, [](GoldenCase& c) { c.Image = ClassUnit(); });

MORVIA_GOLDEN_CASE(DeclClassUnresolved, [](GoldenCase& c) {
  c.Image = ClassUnit();
  c.Options.ResolveMethods = false;
});

MORVIA_GOLDEN_CASE(DeclClassAux, [](GoldenCase& c) {
  c.Image = ClassUnit();
  c.Options.ShowAuxValues = true;
  c.Options.InterfaceOnly = true;
});

MORVIA_GOLDEN_CASE(DeclClassVMT, [](GoldenCase& c) {
  c.Image = ClassUnit();
  c.Options.ShowVMT = true;
});

MORVIA_GOLDEN_CASE(DeclInterfaces, [](GoldenCase& c) { c.Image = InterfaceUnit(); });

MORVIA_GOLDEN_CASE(DeclInterfacesAux, [](GoldenCase& c) {
  c.Image = InterfaceUnit();
  c.Options.ShowAuxValues = true;
  c.Options.InterfaceOnly = true;
});

MORVIA_GOLDEN_CASE(DeclRoutines, [](GoldenCase& c) { c.Image = RoutineUnit(5); });

MORVIA_GOLDEN_CASE(DeclRoutinesAux, [](GoldenCase& c) {
  c.Image = RoutineUnit(5);
  c.Options.ShowAuxValues = true;
});

// Generation 3 never prints "overload", whatever the bit holds.
MORVIA_GOLDEN_CASE(DeclRoutinesGen3, [](GoldenCase& c) {
  c.Image = RoutineUnit(3);
  c.Options.InterfaceOnly = true;
});

MORVIA_GOLDEN_CASE(DeclMethodGen2, [](GoldenCase& c) { c.Image = Gen2MethodUnit(); });

MORVIA_GOLDEN_CASE(DeclRecordsArrays, [](GoldenCase& c) { c.Image = RecordArrayUnit(); });

MORVIA_GOLDEN_CASE(DeclRecordsArraysAux, [](GoldenCase& c) {
  c.Image = RecordArrayUnit();
  c.Options.ShowAuxValues = true;
  c.Options.InterfaceOnly = true;
});

// The Pascal form of the same units.
MORVIA_GOLDEN_CASE(PascalClass, [](GoldenCase& c) {
  c.Image = ClassUnit();
  c.Pascal = true;
});
MORVIA_GOLDEN_CASE(PascalInterfaces, [](GoldenCase& c) {
  c.Image = InterfaceUnit();
  c.Pascal = true;
});
MORVIA_GOLDEN_CASE(PascalRoutines, [](GoldenCase& c) {
  c.Image = RoutineUnit(5);
  c.Pascal = true;
});
MORVIA_GOLDEN_CASE(PascalRoutinesGen3, [](GoldenCase& c) {
  c.Image = RoutineUnit(3);
  c.Pascal = true;
});
MORVIA_GOLDEN_CASE(PascalMethodGen2, [](GoldenCase& c) {
  c.Image = Gen2MethodUnit();
  c.Pascal = true;
});
MORVIA_GOLDEN_CASE(PascalRecordsArrays, [](GoldenCase& c) {
  c.Image = RecordArrayUnit();
  c.Pascal = true;
});

}  // namespace morvia::testing
