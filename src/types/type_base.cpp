/*
 * Supplies what type definitions share: reading the common header, claiming the RTTI memory once,
 * and a fallback that shows a value as raw bytes. ReadTypeHeader must run first, since the other
 * methods rely on the sizes it reads.
 */
#include "loader/type_base.h"

#include "code/data_block.h"
#include "loader/unit.h"
#include "output/printer.h"
#include "types/value_display.h"

namespace morvia {

void TTypeDef::ReadTypeHeader() {
  DefPos = InputCursor.TagPos;
  UnitIndex = -1;
  // The three fetches consume the input in turn, so their order is the stored order.
  RTTISz = FetchPackedUInt();
  Sz = FetchPackedInt();
  V = FetchPackedUInt();
  Owner->RegisterTypeDef(this);
  // -1 means unclaimed; ClaimMemory refuses any other value.
  RTTIOfs = -1;
}

int32_t TTypeDef::ClaimMemory(int32_t Ofs, int32_t Size) {
  std::string_view name = NameView(NameOf());
  if (RTTIOfs != -1) RaiseFormatErrorFmt("Trying to change RTTI(%s) memory to 0x%x[0x%x]", {name, Ofs, Size});
  if (static_cast<uint32_t>(Size) != RTTISz)
    RaiseFormatErrorFmt("RTTI %s: memory size mismatch (.[0x%x]<>0x%x[0x%x])", {name, RTTISz, Ofs, Size});
  RTTIOfs = Ofs;
  return 0;
}

void TTypeDef::Print() { ShowBaseInfo(); }

int32_t TTypeDef::DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  // A type of unknown (negative) size has no bytes to dump; the caller dumps
  // what it was given.
  if (!HoldsValue(Size) || !TakeValueSteps(static_cast<uint64_t>(Sz) / 16 + 1)) return -1;
  Out.Dump(Data, Sz, 0);
  return Sz;
}

void TTypeDef::ShowBaseInfo() {
  AuxText aux;
  EmitFormat("{Sz: %x, RTTISz: %x, V: %x}", {Sz, RTTISz, V});
  if (static_cast<int32_t>(RTTISz) > 0) {
    EmitText("{ RTTI: ");
    Printer.NestLevel += 2;
    EmitNewLine();
    ShowRawRange(Owner, 0, RTTIOfs, static_cast<int32_t>(RTTISz));
    Printer.NestLevel -= 2;
    EmitText("}");
  }
}

}  // namespace morvia
