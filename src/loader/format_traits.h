// What each format generation of the unit files decides: one table that the
// readers and printers ask instead of comparing generation numbers. A new
// generation is a new row here and, where it brings a new record form, a
// new trait that the reader of that record tests.
#pragma once

#include <cstdint>

namespace morvia {

struct TFormatTraits {
  int32_t Generation = 0;
  // The first four bytes of the file, little-endian.
  uint32_t Magic = 0;

  // The header: after the magic, the file size and the compile time come the
  // unit's stamp, two bytes and the packed unit flags; without them a single
  // byte. From generation 4 one more byte follows the flags.
  bool HasStampAndFlags = false;
  bool ByteAfterFlags = false;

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
// What a unit not yet read (or not read at all) assumes: the newest
// generation's fixup kinds and forms.
const TFormatTraits& DefaultFormatTraits();

}  // namespace morvia
