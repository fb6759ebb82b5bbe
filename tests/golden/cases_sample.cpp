// The sample unit of the quick start.
#include "golden/golden_case.h"
#include "writer/sample_unit.h"

namespace morvia::testing {

MORVIA_GOLDEN_CASE(Sample, [](GoldenCase& c) { c.Image = SampleUnitImage(); });

MORVIA_GOLDEN_CASE(SampleAuxTablesDataBlock, [](GoldenCase& c) {
  c.Image = SampleUnitImage();
  c.Options.ShowAuxValues = true;
  c.Options.ShowDataBlock = true;
  c.Tables = true;
});

MORVIA_GOLDEN_CASE(SampleInterfaceOnly, [](GoldenCase& c) {
  c.Image = SampleUnitImage();
  c.Options.InterfaceOnly = true;
  c.Options.ShowImpNames = false;
  c.Tables = true;
});

// A unit cut short (its stored size patched to match) ends in the format
// error after what was listed before it.
MORVIA_GOLDEN_CASE(SampleTruncated, [](GoldenCase& c) {
  c.Image = SampleUnitImage();
  c.Image.resize(c.Image.size() * 2 / 3);
  const auto size = static_cast<uint32_t>(c.Image.size());
  for (int k = 0; k < 4; ++k) c.Image[4 + static_cast<size_t>(k)] = static_cast<uint8_t>(size >> (8 * k));
});

MORVIA_GOLDEN_CASE(PascalSample, [](GoldenCase& c) {
  c.Image = SampleUnitImage();
  c.Pascal = true;
});

// A damaged unit: what was read, then why reading stopped.
MORVIA_GOLDEN_CASE(PascalSampleTruncated, [](GoldenCase& c) {
  c.Image = SampleUnitImage();
  c.Image.resize(c.Image.size() * 2 / 3);
  const auto size = static_cast<uint32_t>(c.Image.size());
  for (int k = 0; k < 4; ++k) c.Image[4 + static_cast<size_t>(k)] = static_cast<uint8_t>(size >> (8 * k));
  c.Pascal = true;
});

}  // namespace morvia::testing
