// A used unit whose stamp is not the one recorded, with and without
// IgnoreStamps: refused, or taken with its names found by name alone.
#include "golden/golden_case.h"
#include "golden/value_unit.h"

namespace morvia::testing {

namespace {

// Base as it is on the path (stamp $2222) and a unit built against another
// Base (stamp $1111): TCount is there under another hash, TGone is not.
std::vector<uint8_t> BaseUnit() {
  ValueUnit base(5, "Base.pas", 0x2222);
  base.Range('D', 1, 0, 100, "TCount");  // its declaration's hash is not the one recorded
  return base.Finish();
}

std::vector<uint8_t> UserOfBase() {
  ValueUnit u(5, "User.pas");
  const std::vector<uint32_t> t = u.UsesTypes("Base", 0x1111, {{"TCount", 0x77}, {"TGone", 0x78}});
  u.Const("Limit", t[0], 42);
  u.Const("Lost", t[1], 3);
  u.TypedConst("Current", t[0], [](DataLayout& d) { d.Raw({9}); });
  return u.Finish();
}

}  // namespace

MORVIA_GOLDEN_CASE(StampDiffers, [](GoldenCase& c) {
  c.UsedUnits = {{"Base.dcu", BaseUnit()}};
  c.Image = UserOfBase();
});

MORVIA_GOLDEN_CASE(StampDiffersIgnored, [](GoldenCase& c) {
  c.UsedUnits = {{"Base.dcu", BaseUnit()}};
  c.Image = UserOfBase();
  c.Options.Library.IgnoreStamps = true;
});

}  // namespace morvia::testing
