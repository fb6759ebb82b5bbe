// What the comparison of two units needs beyond the declarations model: the
// code of each routine, with the places that fixups patch and the names they
// refer to (table indices differ from build to build, names do not), and the
// interfaces that each class implements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvia {

class TUnit;

struct CodeFixupInfo {
  uint32_t Offset = 0;  // from the start of the routine
  uint8_t Kind = 0;
  std::string Unit;    // the unit the target belongs to
  std::string Target;  // the target's name
};

struct RoutineCodeInfo {
  int32_t AddrIndex = -1;  // the routine's declaration (DeclInfo::AddrIndex)
  std::vector<uint8_t> Bytes;
  std::vector<CodeFixupInfo> Fixups;  // by offset
};

struct ClassInterfacesInfo {
  int32_t AddrIndex = -1;  // the class's type declaration (DeclInfo::AddrIndex)
  std::vector<std::string> Interfaces;  // by name, in the order of the class's table
};

struct UnitDiffFacts {
  std::vector<RoutineCodeInfo> Code;  // every top-level routine with code in the data block
  std::vector<ClassInterfacesInfo> ClassInterfaces;
};

UnitDiffFacts BuildDiffFacts(TUnit* U);

}  // namespace morvia
