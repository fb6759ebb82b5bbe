// Inputs built with the test-side unit writer: the generated starting inputs of each
// target, the minimised inputs of the faults found (written once into
// fuzz/regressions/ by morvia-fuzz-inputs), the unit that wraps fuzz_x86
// code, and the boundary forms of the boundary sweep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/fixup_entry.h"

namespace morvia::fuzz {

struct NamedInput {
  std::string Name;
  std::vector<uint8_t> Bytes;
};

// Target names: "unit", "x86", "used_units".
std::vector<NamedInput> GeneratedStartInputs(const std::string& Target);
// Regression inputs by target, named by their fault.
std::vector<NamedInput> RegressionInputs(const std::string& Target);

// A generation-5 unit whose data block is Code, claimed by one routine, with
// Fixups (targets taken modulo the unit's declarations) in its fixup table.
std::vector<uint8_t> CodeUnitImage(const std::vector<uint8_t>& Code, const std::vector<TFixupEntry>& Fixups);

// Packed integers and 32-bit values at the edges of their ranges: 0x80000000,
// 0xFFFFFFFF and 0x7FFFFFFF in the 5-byte form, the 9-byte forms, the widest
// 4-byte values and the raw 32-bit words. The sweep writes each of them over
// every byte position of a starting input.
const std::vector<std::vector<uint8_t>>& BoundaryForms();

}  // namespace morvia::fuzz
