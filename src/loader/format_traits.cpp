#include "loader/format_traits.h"

namespace morvia {

namespace {

constexpr TFormatTraits Gen2() {
  TFormatTraits t;
  t.Generation = 2;
  t.Magic = 0x50505348;
  t.DeclStartKind = 3;
  t.DeclStartKind2 = 4;
  t.MethodOfsBeforeType = true;
  return t;
}

constexpr TFormatTraits Gen3() {
  TFormatTraits t;
  t.Generation = 3;
  t.Magic = 0x44518641;
  t.HasStampAndFlags = true;
  t.ProcHasVProc = true;
  t.ProcTypeHasNdx0 = true;
  t.ClassHasInterfaces = true;
  t.InterfaceEntrySize = 24;
  t.VariantHasByte = true;
  t.StampsChecked = true;
  return t;
}

constexpr TFormatTraits Gen4() {
  TFormatTraits t = Gen3();
  t.Generation = 4;
  t.Magic = 0x4768A6D8;
  t.ByteAfterFlags = true;
  t.WidePackedInts = true;
  t.OverloadBit = true;
  t.ProcTypeArgsPassEmbeddedStop = true;
  t.InterfaceEntrySize = 28;
  return t;
}

constexpr TFormatTraits Gen5() {
  TFormatTraits t = Gen4();
  t.Generation = 5;
  t.Magic = 0xF21F148B;
  t.ConstHasXIndex = true;
  return t;
}

constexpr TFormatTraits Gen6() {
  TFormatTraits t = Gen5();
  t.Generation = 6;
  t.Magic = 0x0E0000DD;
  t.UnitDeprecatedFlag = 0x8000;
  t.UnitPlatformFlag = 0x2000;
  t.PackedDeclFlags = true;
  t.DeclInterfaceBit = 0x40;
  t.PackedProcFlags = true;
  t.DeprecatedFlag = 0x200;
  t.PlatformFlag = 0x400;
  t.LinkedCodeDoubleDot = true;
  t.AbsoluteVarHash = true;
  t.ProcArgsPassEmbeddedStop = true;
  t.EmbeddedGoesOnAfterStop = true;
  return t;
}

constexpr TFormatTraits Gen7() {
  TFormatTraits t = Gen6();
  t.Generation = 7;
  t.Magic = 0x0F0000DF;
  t.ThirdByteBeforeFlags = true;
  t.UsesEntryFlags = true;
  t.InitRoutineFirstSlot = true;
  t.UnitNameRecords = true;
  t.InitMarkRecords = true;
  t.DispatchRecords = true;
  t.MethodHasVProc = true;
  t.DeclStartKind = 6;
  t.DeclStartKind2 = 7;
  return t;
}

}  // namespace

const TFormatTraits kFormatGenerations[] = {Gen2(), Gen3(), Gen4(), Gen5(), Gen6(), Gen7()};
const int kFormatGenerationCount = static_cast<int>(sizeof kFormatGenerations / sizeof kFormatGenerations[0]);

const TFormatTraits* FormatTraitsByMagic(uint32_t Magic) {
  for (const TFormatTraits& t : kFormatGenerations)
    if (t.Magic == Magic) return &t;
  return nullptr;
}

const TFormatTraits* FormatTraitsOf(int32_t Generation) {
  for (const TFormatTraits& t : kFormatGenerations)
    if (t.Generation == Generation) return &t;
  return nullptr;
}

const TFormatTraits& DefaultFormatTraits() {
  static const TFormatTraits& gen5 = *FormatTraitsOf(5);
  return gen5;
}

}  // namespace morvia
