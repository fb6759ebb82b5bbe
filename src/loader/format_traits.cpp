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
  return t;
}

constexpr TFormatTraits Gen5() {
  TFormatTraits t = Gen4();
  t.Generation = 5;
  t.Magic = 0xF21F148B;
  t.ConstHasXIndex = true;
  return t;
}

}  // namespace

const TFormatTraits kFormatGenerations[] = {Gen2(), Gen3(), Gen4(), Gen5()};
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

const TFormatTraits& DefaultFormatTraits() { return kFormatGenerations[kFormatGenerationCount - 1]; }

}  // namespace morvia
