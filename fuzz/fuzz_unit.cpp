// fuzz_unit: the input is a unit image. It is listed through the facade with
// the default options, with every option on (and every output form), and
// with the default options again; the third listing must equal the first,
// and no listing may leave
// thread state behind (the boundary sweep of the replay lists twice). A
// format error is a correct outcome.
#include "fuzz_common.h"

using namespace morvia;
using namespace morvia::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > kMaxInput) return -1;
  const std::vector<uint8_t> image(Data, Data + Size);
  ListingResult first = ListUnitImage(image, "Fuzz.dcu", DefaultOptions());
  RequireCleanThreadState();
  ListUnitImage(image, "Fuzz.dcu", AllOptions());
  RequireCleanThreadState();
  if (OncePerOptionSet) return 0;
  ListingResult again = ListUnitImage(image, "Fuzz.dcu", DefaultOptions());
  RequireCleanThreadState();
  RequireSameListing(first, again, "a listing after a listing with every option on differs from the first");
  return 0;
}
