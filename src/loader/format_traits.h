// What each format generation of the unit files decides: one table that the
// readers and printers ask instead of comparing generation numbers. A new
// generation is a new row here and, where it brings a new record form, a
// new trait that the reader of that record tests.
#pragma once

#include <cstdint>

namespace morvia {

// The bit of packed flags that marks a declaration of the interface part,
// after which a hash follows (DeclInterfaceBit where the flags are packed).
inline constexpr uint32_t kPackedInterfaceBit = 0x40;

struct TFormatTraits {
  int32_t Generation = 0;
  // The first four bytes of the file, little-endian.
  uint32_t Magic = 0;

  // The header: after the magic, the file size and the compile time come the
  // unit's stamp, two bytes and the packed unit flags; without them a single
  // byte. From generation 4 one more byte follows the flags; in generation 7
  // a third byte stands before them.
  bool HasStampAndFlags = false;
  bool ByteAfterFlags = false;
  bool ThirdByteBeforeFlags = false;
  // Unit flags that mark the unit deprecated or platform-specific (0: none).
  uint32_t UnitDeprecatedFlag = 0;
  uint32_t UnitPlatformFlag = 0;
  // Every uses entry has a 32-bit word of flags after its stamp (0x80: a
  // unit the source names in no uses clause).
  bool UsesEntryFlags = false;
  // Address index 1 is kept for the unit's initialisation routine (the
  // routine named as the unit, read after the uses blocks).
  bool InitRoutineFirstSlot = false;
  // Records of the unit names as the source writes them ('4').
  bool UnitNameRecords = false;
  // Two records of unknown meaning: a number after the finalisation and
  // initialisation routines (0x9E), and one for dispinterfaces (0x9C).
  bool InitMarkRecords = false;
  bool DispatchRecords = false;

  // Packed integers may take the 9-byte form (a 5-byte form whose first byte
  // has a high nibble) that carries a 64-bit value.
  bool WidePackedInts = false;

  // The two fixup kinds that mark where a declaration's memory starts
  // instead of patching bytes; every smaller kind patches an address.
  uint8_t DeclStartKind = 5;
  uint8_t DeclStartKind2 = 6;

  // Member records of methods ('-', '.', '/') hold the offset before the
  // type index (generation 2) instead of after it.
  bool MethodOfsBeforeType = false;
  // Methods of classes and objects end with a number of their own, that of
  // the routine implementing them.
  bool MethodHasVProc = false;
  // The flags of named declarations (types, variables, constants, ...) are a
  // packed integer instead of a byte, and the bit that marks the interface
  // part (and a hash after the flags) is DeclInterfaceBit.
  bool PackedDeclFlags = false;
  uint32_t DeclInterfaceBit = 0x80;
  // A procedure starts with packed flags (the interface bit 0x40, with a hash
  // after them) instead of the BProc byte and what it implies.
  bool PackedProcFlags = false;
  // The hint bits of declaration flags (0: none): deprecated, platform.
  uint32_t DeprecatedFlag = 0;
  uint32_t PlatformFlag = 0;
  // The name of the code of a linked object file, a unit procedure like the
  // unnamed ones: "." until generation 5, ".." from generation 6 (where a
  // lone "." is still taken as one).
  bool LinkedCodeDoubleDot = false;
  // An absolute variable at unit level carries a hash after its flags when
  // they mark the interface part.
  bool AbsoluteVarHash = false;
  // In a routine's parameter list an embedded-stop tag (before the default
  // values of a routine without a body) is passed over.
  bool ProcArgsPassEmbeddedStop = false;
  // The embedded declarations of a routine may go on after their stop tag,
  // up to the routine.
  bool EmbeddedGoesOnAfterStop = false;
  // A constant carries an extra index after its type.
  bool ConstHasXIndex = false;
  // A procedure carries its VProc number, which from OverloadBit on marks
  // overloaded routines with bit 0x1000 (abstract methods carry negative
  // numbers, every high bit set, and are not overloaded for that).
  bool ProcHasVProc = false;
  bool OverloadBit = false;
  // A procedural type carries its NDX0 field (bit 0x10: "of object").
  bool ProcTypeHasNdx0 = false;
  // A class lists the interfaces it implements.
  bool ClassHasInterfaces = false;
  // The bytes of an entry of a class's interface table, in its virtual
  // method table: the interface's GUID, the pointer to the table of the
  // routines implementing its methods, the offset of the interface in the
  // instance and, from generation 4, the getter of a delegated interface.
  int32_t InterfaceEntrySize = 0;
  // A variant type carries a byte of its own.
  bool VariantHasByte = false;
  // In the parameter list of a procedural type an embedded-stop tag is
  // passed over instead of ending the list.
  bool ProcTypeArgsPassEmbeddedStop = false;
  // A used unit is taken only when its stamp is the one the using unit
  // recorded.
  bool StampsChecked = false;

  // A fixup of this kind patches an address in the data block.
  bool IsAddressFixupKind(uint8_t Kind) const { return Kind < DeclStartKind; }
  bool IsDeclStartKind(uint8_t Kind) const { return Kind == DeclStartKind || Kind == DeclStartKind2; }
};

// The generations read, oldest first.
extern const TFormatTraits kFormatGenerations[];
extern const int kFormatGenerationCount;

// The traits of the generation whose files start with Magic; none for an
// unknown magic.
const TFormatTraits* FormatTraitsByMagic(uint32_t Magic);
// The traits of a generation by its number; none for one not read.
const TFormatTraits* FormatTraitsOf(int32_t Generation);
// What a unit not yet read, or a fixup list of no unit, assumes: generation
// 5, whose fixup kinds (declaration starts 5 and 6) generations 3 to 6 share.
const TFormatTraits& DefaultFormatTraits();

}  // namespace morvia
