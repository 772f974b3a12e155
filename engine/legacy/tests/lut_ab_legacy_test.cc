// The legacy build's 16-bit lutAtoB model: on the destination side, B
// curves that are the identity with a plain gamma of 1.0 first give way to
// the matrix, which then ends the chain with the destination's precision;
// any other B set keeps its place at the end.
#include <gtest/gtest.h>

#include "../../xform/tests/builder_test_support.h"
#include "engine_fixture.h"

namespace tw::xform::test {
namespace {

using Items = std::vector<std::string>;

// The A2B0 descriptor every row shares, with fixed direction, intent and model values.
zylMappingDescriptor a2b0_descriptor() {
  zylMappingDescriptor d{};
  d.direction = 2;
  d.intent = 1;
  d.tagSignature = sig("A2B0");
  d.model = 1;
  return d;
}

// Builds version-4.2 printer profile bytes, RGB to XYZ, with a D50 white point tag and the shape
// as A2B0.
std::vector<uint8_t> ab_profile(const AbShape& shape) {
  tw_test::ProfileShape s;
  s.version = 0x04200000;
  s.device_class = sig("prtr");
  s.color_space = sig("RGB ");
  s.pcs = sig("XYZ ");
  s.tag(sig("wtpt"), xyz_tag(0.9642, 1.0, 0.8249)).tag(sig("A2B0"), shape.build());
  return s.build();
}

// A curves with gamma 2.2 (type 0), a 5x5x5 grid of 2-byte entries, M curves of type 1 with gamma
// 1.8, an optional matrix and the given B curve on all three channels.
AbShape wide_shape(bool matrix, const std::vector<uint8_t>& b) {
  AbShape s;
  s.a = curves(3, para_tag(0, {2.2}));
  s.grid_points = {5, 5, 5};
  s.grid_bytes = 2;
  s.m = curves(3, para_tag(1, {1.8, 1.0, 0.0}));
  s.matrix = matrix;
  s.b = curves(3, b);
  return s;
}

class LegacyAbModel : public EngineTest {};

TEST_F(LegacyAbModel, IdentityBCurvesGiveWayToTheMatrixOnTheDestinationSide) {
  const std::vector<uint8_t> plain = para_tag(0, {1.0});
  // Also the identity, but not of the plain-gamma form.
  const std::vector<uint8_t> type3 = para_tag(3, {1.0, 1.0, 0.0, 0.5, 0.0});
  struct Row {
    const char* why;
    AbShape shape;
    int dst_xyz, src_xyz;
    Items items;
  };
  // When the destination is not XYZ, the first curves run 11/11 and the chain ends at 8 bits. When
  // it is XYZ, the first curves take 8 bits in and the matrix ends at 11.
  const Row rows[] = {
      {"plain identity B, destination not XYZ: the matrix ends at 8 bits",
       wide_shape(true, plain),
       0,
       1,
       {"gamma 3 ch 11/11 t0:g2.2 t0:g2.2 t0:g2.2", "lut16 3->3 grid 5x5x5 11/11 bytes 2 pcs 0",
        "gamma 3 ch 11/11 t1:g1.8 t1:g1.8 t1:g1.8", "matrix 11/8/11 scale 0 xyz 0 mode 0"}},
      {"plain identity B, destination XYZ: the matrix ends at 11 bits",
       wide_shape(true, plain),
       1,
       0,
       {"gamma 3 ch 8/11 t0:g2.2 t0:g2.2 t0:g2.2", "lut16 3->3 grid 5x5x5 11/11 bytes 2 pcs 0",
        "gamma 3 ch 11/11 t1:g1.8 t1:g1.8 t1:g1.8", "matrix 11/11/11 scale 0 xyz 2 mode 0"}},
      {"type-3 identity B is not of the plain form: it stays last",
       wide_shape(true, type3),
       0,
       1,
       {"gamma 3 ch 11/11 t0:g2.2 t0:g2.2 t0:g2.2", "lut16 3->3 grid 5x5x5 11/11 bytes 2 pcs 0",
        "gamma 3 ch 11/11 t1:g1.8 t1:g1.8 t1:g1.8", "matrix 11/11/11 scale 0 xyz 0 mode 0",
        "gamma 3 ch 11/8 t3:g1 t3:g1 t3:g1"}},
      {"no matrix to give way to: B stays last",
       wide_shape(false, plain),
       0,
       1,
       {"gamma 3 ch 11/11 t0:g2.2 t0:g2.2 t0:g2.2", "lut16 3->3 grid 5x5x5 11/11 bytes 2 pcs 0",
        "gamma 3 ch 11/11 t1:g1.8 t1:g1.8 t1:g1.8", "gamma 3 ch 11/8 t0:g1 t0:g1 t0:g1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    OpenProfile p(context_, ab_profile(row.shape));
    ASSERT_EQ(p.result, zylOK);
    // Zero-initialised room for kMaxItems items.
    std::unique_ptr<zylXfromItemType[]> items(new zylXfromItemType[kMaxItems]());
    int index = 0;
    // The same profile serves as source and destination; dst_xyz and src_xyz alone decide which
    // side is XYZ.
    ASSERT_EQ(MV(mappingIntrpCurvePrecModel)(words(), items.get(), &index, p.profile,
                                             a2b0_descriptor(), p.profile, row.dst_xyz,
                                             row.src_xyz),
              zylOK);
    // describe renders the items from 0 to index as strings, compared in order; releasing them
    // afterwards lets each row start clean.
    EXPECT_EQ(describe(items.get(), 0, index), row.items);
    release_items(context_, items.get(), 0, index);
  }
}

}  // namespace
}  // namespace tw::xform::test
