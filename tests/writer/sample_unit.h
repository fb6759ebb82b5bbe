// The sample unit of the quick start.
#pragma once

#include <cstdint>
#include <vector>

namespace morvia::testing {

std::vector<uint8_t> SampleUnitImage();

}  // namespace morvia::testing
