// The System unit's own types, known without its file: for each generation a
// table of their names with their kinds and sizes, from which a unit is
// built in memory. A uses entry of System that the search path does not
// satisfy takes its types from there; a System that is found always wins.
//
// The unit is declared here and built by the type definitions
// (src/types/builtin_system.cpp), whose records it holds.
#pragma once

#include <memory>

namespace morvia {

class TUnit;
struct TFormatTraits;

// The built-in System of the generation, with TUnit::BuiltIn set; none when
// the generation has no table.
std::unique_ptr<TUnit> MakeBuiltInSystem(const TFormatTraits& Traits);

}  // namespace morvia
