/*
 * Writes the records of members, routines and structured types, field by field, onto a UnitWriter
 * passed in by reference. The functions hold no state; they return the same writer so that calls
 * can be chained, and they ask it for its version wherever the layout differs between generations.
 * Field order is the format here, so a value moved or left out changes how the rest of the record
 * is read.
 */
#include "writer/decl_writer.h"

namespace morvia::testing {

UnitWriter& Local(UnitWriter& W, char Tag, std::string_view Name, uint32_t Type, int32_t Ofs, uint32_t Flags,
                  int32_t Ndxb) {
  W.Tag(Tag).Name(Name).PackedUInt(Flags).PackedUInt(Type);
  // -1 means the field is left out altogether, not written as -1.
  if (Ndxb != -1) W.PackedUInt(static_cast<uint32_t>(Ndxb));
  return W.PackedInt(Ofs);
}

UnitWriter& Method(UnitWriter& W, char Tag, std::string_view Name, uint32_t Flags, uint32_t Type, uint32_t Impl,
                   int32_t Ndxb, uint32_t HImp, int32_t MVProc) {
  W.Tag(Tag).Name(Name).PackedUInt(Flags);
  // Both orders keep Ndxb in the middle: generation 2 gives Impl, Ndxb, Type, later ones Type,
  // Ndxb, Impl.
  const bool v2 = W.Version() == 2;
  W.PackedUInt(v2 ? Impl : Type);
  if (Ndxb != -1) W.PackedUInt(static_cast<uint32_t>(Ndxb));
  W.PackedUInt(v2 ? Type : Impl);
  // HImp is written for unnamed methods only; with a name, the argument is ignored.
  if (Name.empty()) W.PackedUInt(HImp);
  // Generation 7 ends a method of a class or object with its routine's number.
  if (W.Version() >= 7 && Ndxb == -1) W.PackedInt(MVProc);
  return W;
}

UnitWriter& Property(UnitWriter& W, const PropSpec& P) {
  return W.Tag('0').Name(P.Name).PackedInt(P.Flags).PackedUInt(P.Type).PackedInt(P.Ndx).PackedInt(P.Index)
      .PackedUInt(P.Read).PackedUInt(P.Write).PackedUInt(P.Stored).PackedInt(P.Default);
}

UnitWriter& DispProperty(UnitWriter& W, std::string_view Name, uint32_t Type, int32_t Ndxb, int32_t DispId,
                         uint32_t Flags) {
  // The dispatch id takes the place of the offset, so it comes last, after Ndxb.
  return Local(W, '0', Name, Type, DispId, Flags, Ndxb);
}

UnitWriter& ProcHead(UnitWriter& W, const ProcSpec& P) {
  W.Tag('(').Name(P.Name).ProcFlags(P.BProc);
  W.Byte(0).PackedUInt(P.Sz);
  if (W.Version() > 2) W.PackedInt(P.VProc);
  W.PackedUInt(P.Result);
  // The convention is one optional byte, 0x81 for 1 up to 0x84 for 4; 0 writes nothing.
  if (P.CallConv != 0) W.Byte(static_cast<uint8_t>(0x80 + P.CallConv));
  return W;
}

UnitWriter& ClassHead(UnitWriter& W, int32_t Sz, uint32_t Parent,
                      std::initializer_list<std::pair<uint32_t, uint32_t>> Interfaces) {
  // Parent, the instance header (RTTISz, Sz, V), Ndx2, NdxFE, NDX00a, B04.
  W.TypeHeader('F', 4).PackedUInt(Parent).PackedUInt(0).PackedInt(Sz).PackedUInt(0).PackedUInt(0).PackedUInt(0)
      .PackedUInt(0).Byte(0);
  // Generation 2 has no interface list, so Interfaces is dropped there without an error.
  if (W.Version() > 2) {
    W.PackedInt(static_cast<int32_t>(Interfaces.size()));
    for (const auto& [type, value] : Interfaces) W.PackedUInt(type).PackedUInt(value);
  }
  return W;
}

UnitWriter& InterfaceHead(UnitWriter& W, uint32_t Parent, const uint8_t (&Guid)[16], bool Dispinterface) {
  W.TypeHeader('T', 4).PackedUInt(Parent).PackedInt(0);
  for (uint8_t b : Guid) W.Byte(b);
  return W.Byte(Dispinterface ? 4 : 0);
}

UnitWriter& RecordHead(UnitWriter& W, int32_t Sz) { return W.TypeHeader('M', Sz).Byte(0); }

UnitWriter& ObjectHead(UnitWriter& W, int32_t Sz, uint32_t Parent) {
  return W.TypeHeader('N', Sz).Byte(0).PackedUInt(Parent).Byte(0).PackedInt(0).Byte(0);
}

UnitWriter& ProcTypeHead(UnitWriter& W, uint32_t Ndx0, uint32_t Result, std::initializer_list<uint8_t> Extra,
                         bool HasParams, int32_t Sz) {
  W.TypeHeader('H', Sz);
  if (W.Version() > 2) W.PackedUInt(Ndx0);
  W.PackedUInt(Result);
  for (uint8_t b : Extra) W.Byte(b);
  // Without parameters the record is already closed by 'c', and another EndBlock() from the caller
  // would be one too many.
  return W.Tag(HasParams ? 'j' : 'c');
}

UnitWriter& ArrayType(UnitWriter& W, char Tag, int32_t Sz, uint32_t IndexType, uint32_t ElemType) {
  return W.TypeHeader(Tag, Sz).Byte(0).PackedUInt(IndexType).PackedUInt(ElemType);
}

UnitWriter& ClassRefType(UnitWriter& W, uint32_t RefType) {
  return W.TypeHeader('G', 4).PackedUInt(RefType).PackedInt(0);
}

}  // namespace morvia::testing
