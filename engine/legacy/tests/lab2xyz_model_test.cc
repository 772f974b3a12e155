// The Lab-to-XYZ item builder on a construction list.
#include <gtest/gtest.h>

#include <memory>

#include "legacy/legacy.h"
#include "xform/items.h"

namespace {

// mappingLab2XYZModel writes one item at index *count and advances the count: kind 5, the white
// point, 8 bits in and 11 out. With the count already at kMaxItems (20) it refuses with
// zylErrListFull and leaves both the count and the last item untouched.
TEST(Lab2XYZModel, AppendsAnItemUntilTheListIsFull) {
  auto list = std::make_unique<zylXformListType>();
  float white[3] = {96.42f, 100.0f, 82.49f};
  int count = 0;
  ASSERT_EQ(mappingLab2XYZModel(list->items, white, &count), zylOK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(list->items[0].kind, 5u);
  EXPECT_EQ(list->items[0].data.xyz2lab.white[2], 82.49f);
  EXPECT_EQ(list->items[0].data.xyz2lab.inPrecision, 8);
  EXPECT_EQ(list->items[0].data.xyz2lab.outPrecision, 11);
  count = tw::xform::kMaxItems;
  list->items[count - 1].kind = 77;
  EXPECT_EQ(mappingLab2XYZModel(list->items, white, &count), zylErrListFull);
  EXPECT_EQ(count, tw::xform::kMaxItems) << "the count is kept";
  EXPECT_EQ(list->items[count - 1].kind, 77u);
  static_assert(tw::xform::kMaxItems == 20, "the legacy build holds 20 items");
}

}  // namespace
