// lutAtoB and lutBtoA mapping models on tags built in the test: which
// elements become items, where the XYZ marks and the scaling go, the 16-bit
// model, and the refusals of malformed tags.
#include <gtest/gtest.h>

#include "builder_test_support.h"
#include "engine_fixture.h"

namespace tw::xform::test {
namespace {

using Items = std::vector<std::string>;

// Checks how mappingIntrpModel turns lutAtoB and lutBtoA tags built in the test into items.
// ab_profile wraps an AbShape in a printer profile that has a white point, and ab_descriptor asks
// for model 1 at intent 1 in a given direction. rgb_to_xyz is the common RGB base that single
// tests alter: gamma-2.2 A curves, a 9x9x9 grid, type-1 M curves, identity B curves and an
// optional matrix. Each test opens the profile, runs the model from a chosen start index, compares
// the dump or raw fields, and then releases the items from that start to the returned index.
// Further tests cover refused tags, the list capacity and the failure of each allocation in turn.
zylMappingDescriptor ab_descriptor(uint32_t direction, uint32_t tag) {
  zylMappingDescriptor d{};
  d.direction = direction;
  d.intent = 1;
  d.tagSignature = tag;
  d.model = 1;
  return d;
}

// Puts the shape's built tag under the given signature, next to a white point tag. space and pcs
// go straight into the header, so the caller's PCS decides whether the XYZ marks and the scaling
// appear.
std::vector<uint8_t> ab_profile(uint32_t space, uint32_t pcs, uint32_t tag, const AbShape& shape) {
  tw_test::ProfileShape s;
  s.version = 0x04200000;
  s.device_class = tw::four_cc("prtr");
  s.color_space = space;
  s.pcs = pcs;
  s.tag(tw::four_cc("wtpt"), xyz_tag(0.9642, 1.0, 0.8249)).tag(tag, shape.build());
  return s.build();
}

// A parametric type 0 curve with gamma 1 is the identity that the model may drop. kGamma22 is a
// real curve and must stay as an item.
const std::vector<uint8_t> kIdentity = para_tag(0, {1.0});
const std::vector<uint8_t> kGamma22 = para_tag(0, {2.2});

// Callers copy this base and change single fields. The matrix flag chooses whether a matrix sits
// between the M and B curves.
AbShape rgb_to_xyz(bool matrix) {
  AbShape s;
  s.a = curves(3, kGamma22);
  s.grid_points = {9, 9, 9};
  s.m = curves(3, para_tag(1, {1.8, 1.0, 0.0}));
  s.matrix = matrix;
  s.b = curves(3, kIdentity);
  return s;
}

// Gives these tests EngineTest's context and allocation counters.
class AbModels : public EngineTest {};

// Each row gives a PCS, a tag, a direction, a shape, the XYZ flags for dst_xyz and src_xyz, and
// the exact dump expected.
TEST_F(AbModels, ItemsMarksAndScaling) {
  AbShape b_only;
  b_only.b = curves(3, kIdentity);
  AbShape from_xyz = rgb_to_xyz(false);
  // Builds the reverse form of the tag, which the rows read as B2A0 with direction 3.
  from_xyz.a_to_b = false;
  AbShape wide = rgb_to_xyz(true);
  // 2-byte grid samples. With an XYZ PCS this row expects the 16-bit model, meaning table16 and
  // lut16 items.
  wide.grid_bytes = 2;
  std::vector<uint16_t> squares(256);
  // A sampled square curve: 0 maps to 0 and 255 to 255*255*65535/(255*255) = 65535. The product
  // 65025*65535 = 4261413375 still fits in 32 bits.
  for (uint32_t i = 0; i < 256; ++i) squares[i] = uint16_t(i * i * 65535 / (255 * 255));
  wide.a = curves(3, curv_tag(squares));
  AbShape per_axis;
  per_axis.a = curves(3, kIdentity);
  // Unequal axes must reach the lut item unchanged, as 9x17x17.
  per_axis.grid_points = {9, 17, 17};
  per_axis.b = curves(3, kIdentity);
  AbShape curved_b = rgb_to_xyz(true);
  // Gamma-2.2 B curves are no identity, so the XYZ mark and the x2 scaling cannot be folded into
  // the matrix.
  curved_b.b = curves(3, kGamma22);
  AbShape curved_b_from_xyz = curved_b;
  curved_b_from_xyz.a_to_b = false;
  AbShape identity_type3 = rgb_to_xyz(true);
  // Parameters g = 1, a = 1, b = 0, c = 0.5, d = 0. The row expects the curve to count as identity
  // and be dropped like an identity B.
  identity_type3.b = curves(3, para_tag(3, {1.0, 1.0, 0.0, 0.5, 0.0}));
  struct Row {
    const char* why;
    uint32_t pcs, tag, direction;
    AbShape shape;
    int dst_xyz, src_xyz;
    Items items;
  };
  // For B2A0 the expected list is the A2B0 list reversed, with the scaling pair moved to the
  // front.
  const Row rows[] = {
      {"B curves alone, all identities: kept as the only element",
       tw::four_cc("Lab "),
       tw::four_cc("A2B0"),
       2,
       b_only,
       0,
       0,
       {"gamma 3 ch 8/8 t0:g1 t0:g1 t0:g1"}},
      {"to XYZ with a matrix: the matrix takes the mark, identity B dropped",
       tw::four_cc("XYZ "),
       tw::four_cc("A2B0"),
       2,
       rgb_to_xyz(true),
       1,
       0,
       {"gamma 3 ch 8/8 t0:g2.2 t0:g2.2 t0:g2.2", "lut 3->3 grid 9x9x9 8/8 bytes 1 pcs 0",
        "gamma 3 ch 8/8 t1:g1.8 t1:g1.8 t1:g1.8", "matrix 8/11/8 scale 3 xyz 2 mode 0"}},
      // The B curves work on the tag's half-range XYZ: the scaling goes
      // beyond them, not on the matrix.
      {"to XYZ with a matrix under real B curves: B marked, then the x2 scaling",
       tw::four_cc("XYZ "),
       tw::four_cc("A2B0"),
       2,
       curved_b,
       1,
       0,
       {"gamma 3 ch 8/8 t0:g2.2 t0:g2.2 t0:g2.2", "lut 3->3 grid 9x9x9 8/8 bytes 1 pcs 0",
        "gamma 3 ch 8/8 t1:g1.8 t1:g1.8 t1:g1.8", "matrix 8/8/8 scale 0 xyz 0 mode 0",
        "gamma 3 ch 8/11 t0:g2.2 t0:g2.2 t0:g2.2", "gamma 3 ch 11/11 t1:g1 t1:g1 t1:g1"}},
      {"from XYZ with a matrix under real B curves: the x0.5 scaling first",
       tw::four_cc("XYZ "),
       tw::four_cc("B2A0"),
       3,
       curved_b_from_xyz,
       0,
       1,
       {"gamma 3 ch 11/11 t1:g1 t1:g1 t1:g1", "gamma 3 ch 11/8 t0:g2.2 t0:g2.2 t0:g2.2",
        "matrix 8/8/8 scale 0 xyz 0 mode 0", "gamma 3 ch 8/8 t1:g1.8 t1:g1.8 t1:g1.8",
        "lut 3->3 grid 9x9x9 8/8 bytes 1 pcs 0", "gamma 3 ch 8/8 t0:g2.2 t0:g2.2 t0:g2.2"}},
      {"to XYZ without a matrix: B marked, then the x2 scaling",
       tw::four_cc("XYZ "),
       tw::four_cc("A2B0"),
       2,
       rgb_to_xyz(false),
       1,
       0,
       {"gamma 3 ch 8/8 t0:g2.2 t0:g2.2 t0:g2.2", "lut 3->3 grid 9x9x9 8/8 bytes 1 pcs 0",
        "gamma 3 ch 8/8 t1:g1.8 t1:g1.8 t1:g1.8", "gamma 3 ch 8/11 t0:g1 t0:g1 t0:g1",
        "gamma 3 ch 11/11 t1:g1 t1:g1 t1:g1"}},
      {"from XYZ without a matrix: the x0.5 scaling first",
       tw::four_cc("XYZ "),
       tw::four_cc("B2A0"),
       3,
       from_xyz,
       0,
       1,
       {"gamma 3 ch 11/11 t1:g1 t1:g1 t1:g1", "gamma 3 ch 11/8 t0:g1 t0:g1 t0:g1",
        "gamma 3 ch 8/8 t1:g1.8 t1:g1.8 t1:g1.8", "lut 3->3 grid 9x9x9 8/8 bytes 1 pcs 0",
        "gamma 3 ch 8/8 t0:g2.2 t0:g2.2 t0:g2.2"}},
      {"16-bit grid to XYZ: the 16-bit model; identity B curves give way to the matrix",
       tw::four_cc("XYZ "),
       tw::four_cc("A2B0"),
       2,
       wide,
       1,
       0,
       {"table16 3 ch 8/11 entries 256 x2 inv 0 xyz 0 gamut 0",
        "lut16 3->3 grid 9x9x9 11/11 bytes 2 pcs 0", "gamma 3 ch 11/11 t1:g1.8 t1:g1.8 t1:g1.8",
        "matrix 11/11/11 scale 3 xyz 2 mode 0"}},
      {"per-axis grid points kept; Lab PCS code",
       tw::four_cc("Lab "),
       tw::four_cc("A2B0"),
       2,
       per_axis,
       0,
       0,
       {"lut 3->3 grid 9x17x17 8/8 bytes 1 pcs -1"}},
      {"type-3 B with d = 0 is an identity (c does not matter)",
       tw::four_cc("XYZ "),
       tw::four_cc("A2B0"),
       2,
       identity_type3,
       1,
       0,
       {"gamma 3 ch 8/8 t0:g2.2 t0:g2.2 t0:g2.2", "lut 3->3 grid 9x9x9 8/8 bytes 1 pcs 0",
        "gamma 3 ch 8/8 t1:g1.8 t1:g1.8 t1:g1.8", "matrix 8/11/8 scale 3 xyz 2 mode 0"}},
  };
  // Each row starts at index 1, so a model that ignored the start index would fail the comparison.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    OpenProfile p(context_, ab_profile(tw::four_cc("RGB "), row.pcs, row.tag, row.shape));
    ASSERT_EQ(p.result, zylOK);
    ItemArray a;
    int index = 1;
    // The XYZ flags tell the model which end of the chain meets XYZ. The same profile is passed in
    // both profile positions.
    const int result = MV(mappingIntrpModel)(words(), a.get(), &index, p.profile,
                                             ab_descriptor(row.direction, row.tag), p.profile,
                                             row.dst_xyz, row.src_xyz);
    ASSERT_EQ(result, zylOK);
    // The legacy build marks and scales differently; it only has to succeed.
    if (!TW_LEGACY) {
      // The dump covers [1, index), so an extra item or a missing one both fail.
      EXPECT_EQ(describe(a.get(), 1, index), row.items);
    }
    // Frees the tables owned by the written items, so the fixture's counters stay balanced across
    // rows.
    release_items(context_, a.get(), 1, index);
  }
}

TEST_F(AbModels, ScalingParametersAndMatrix) {
  OpenProfile p(context_, ab_profile(tw::four_cc("RGB "), tw::four_cc("XYZ "), tw::four_cc("A2B0"),
                                     rgb_to_xyz(false)));
  ASSERT_EQ(p.result, zylOK);
  ItemArray a;
  int index = 0;
  ASSERT_EQ(MV(mappingIntrpModel)(words(), a.get(), &index, p.profile,
                                  ab_descriptor(2, tw::four_cc("A2B0")), p.profile, 1, 0),
            zylOK);
  if (!TW_LEGACY) {
    // Without a matrix the last item is the scaling curve set. The first parameter of channel 0 is
    // the factor 2, and the second parameter of channel 2 is 0.
    const gammaDataType& s = a.get()[index - 1].data.gamma;
    EXPECT_EQ(s.params[0][0], 2.0f);
    EXPECT_EQ(s.params[2][1], 0.0f);
  }
  release_items(context_, a.get(), 0, index);

  OpenProfile q(context_, ab_profile(tw::four_cc("RGB "), tw::four_cc("XYZ "), tw::four_cc("A2B0"),
                                     rgb_to_xyz(true)));
  ASSERT_EQ(q.result, zylOK);
  // Reuses the same ItemArray from 0. The first run's tables were released above.
  index = 0;
  ASSERT_EQ(MV(mappingIntrpModel)(words(), a.get(), &index, q.profile,
                                  ab_descriptor(2, tw::four_cc("A2B0")), q.profile, 1, 0),
            zylOK);
  // With a matrix, the scaling folds into it. The last item is the matrix (kind 0), and its
  // scaleType is 3 outside the legacy build.
  const mtrxDataType& m = a.get()[index - 1].data.mtrx;
  EXPECT_EQ(a.get()[index - 1].kind, 0u);
  EXPECT_FLOAT_EQ(m.matrix[0][1], 0.25f);
  EXPECT_NEAR(m.offset[2], 0.03, 1e-4);
  EXPECT_EQ(m.scaleType, TW_LEGACY ? 0u : 3u);
  release_items(context_, a.get(), 0, index);
}

TEST_F(AbModels, RefusedTags) {
  // Every row must fail with its code and write nothing. The tag sits as A2B0 in a CMYK/Lab
  // profile.
  AbShape zero_gamma = rgb_to_xyz(true);
  // A gamma of 0 in the first A curve. The row expects zylErrNotImplemented rather than items
  // built on it.
  zero_gamma.a[0] = para_tag(0, {0.0});
  AbShape fourth_gamma;  // four B curves: the fourth is checked as well
  // Four inputs and four outputs, so four B curves match the channel count.
  fourth_gamma.in = fourth_gamma.out = 4;
  fourth_gamma.b = curves(4, kGamma22);
  // Only the fourth curve is bad, so a check that stopped after three channels would accept this
  // tag.
  fourth_gamma.b[3] = para_tag(0, {-1.0});
  AbShape no_grid_unequal;
  // No grid, three A curves and four B curves: without a grid between them, the channel counts
  // cannot line up.
  no_grid_unequal.out = 4;
  no_grid_unequal.a = curves(3, kGamma22);
  no_grid_unequal.b = curves(4, kGamma22);
  AbShape one_point = rgb_to_xyz(true);
  one_point.grid_points = {9, 1, 9};
  AbShape zero_points = rgb_to_xyz(true);
  zero_points.grid_points = {0, 9, 9};
  struct Row {
    const char* why;
    std::vector<uint8_t> tag;
    int result;
  } rows[] = {
      {"a gamma of 0 in a curve set without table", zero_gamma.build(), zylErrNotImplemented},
      {"a negative gamma past the third channel", fourth_gamma.build(), zylErrNotImplemented},
      {"no grid and unequal counts", no_grid_unequal.build(), zylErrMalformed},
      {"a grid axis of one point", one_point.build(), zylErrMalformed},
      {"a grid axis of no point", zero_points.build(), zylErrMalformed},
      {"B curves past the end of the tag",
       [] {
         // Writes size + 64 big-endian into bytes 12..15, the field the row names as the B curve
         // offset. When k = 0 the shift is 24, which takes the top byte.
         auto t = rgb_to_xyz(true).build();
         const uint32_t beyond = uint32_t(t.size() + 64);
         for (int k = 0; k < 4; ++k) t[12 + k] = uint8_t(beyond >> (24 - 8 * k));
         return t;
       }(),
       zylErrShortTag},
      {"the grid cut short",
       [] {
         auto t = rgb_to_xyz(true);
         // Without A curves, the row takes the last 40 bytes to fall in the grid.
         t.a.clear();
         auto b = t.build();
         b.resize(b.size() - 40);
         return b;
       }(),
       zylErrShortTag},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    tw_test::ProfileShape s;
    s.version = 0x04200000;
    s.device_class = tw::four_cc("prtr");
    s.color_space = tw::four_cc("CMYK");
    s.pcs = tw::four_cc("Lab ");
    s.tag(tw::four_cc("A2B0"), row.tag);
    // Opening still succeeds. The fault shows only when the model reads the tag.
    OpenProfile p(context_, s.build());
    ASSERT_EQ(p.result, zylOK);
    ItemArray a;
    int index = 0;
    const int result =
        MV(mappingIntrpModel)(words(), a.get(), &index, p.profile,
                              ab_descriptor(2, tw::four_cc("A2B0")), p.profile, 0, 0);
    EXPECT_EQ(result, row.result);
    // A refused tag must leave the index where it started.
    EXPECT_EQ(index, 0);
  }
}

// Without a matrix, the scaling is its own item, so five slots are needed. The legacy build writes
// four.
TEST_F(AbModels, CapacityReachedByTheScalingItem) {
  OpenProfile p(context_, ab_profile(tw::four_cc("RGB "), tw::four_cc("XYZ "), tw::four_cc("A2B0"),
                                     rgb_to_xyz(false)));
  ASSERT_EQ(p.result, zylOK);
  const int items_needed = TW_LEGACY ? 4 : 5;
  // The first start leaves room for items_needed - 1 slots and the second for none. Both must fail
  // and leave index unmoved.
  for (int start : {kMaxItems - items_needed + 1, kMaxItems}) {
    ItemArray a;
    int index = start;
    EXPECT_EQ(MV(mappingIntrpModel)(words(), a.get(), &index, p.profile,
                                    ab_descriptor(2, tw::four_cc("A2B0")), p.profile, 1, 0),
              zylErrListFull);
    EXPECT_EQ(index, start);
  }
  ItemArray a;
  // Exactly enough room, so the list ends at kMaxItems.
  int index = kMaxItems - items_needed;
  ASSERT_EQ(MV(mappingIntrpModel)(words(), a.get(), &index, p.profile,
                                  ab_descriptor(2, tw::four_cc("A2B0")), p.profile, 1, 0),
            zylOK);
  EXPECT_EQ(index, kMaxItems);
  release_items(context_, a.get(), kMaxItems - items_needed, kMaxItems);
}

// isLinearGamma returns -1 for identity and 0 otherwise, as the expectations show. A count of 0
// counts as identity.
TEST_F(AbModels, IdentityTestOfCurveDescriptions) {
  zylCurveType c{};
  EXPECT_EQ(MV(isLinearGamma)(c), -1) << "no channel";
  c.count = 3;
  for (int i = 0; i < 3; ++i) c.gamma[i] = 1.0f;
  EXPECT_EQ(MV(isLinearGamma)(c), -1);
  // Channel 1 becomes type 4 with a = 1 and all other parameters 0, which is still identity.
  c.curveType[1] = 4;
  c.params[1][0] = 1.0f;
  EXPECT_EQ(MV(isLinearGamma)(c), -1) << "type 4 with a = 1, b = d = e = 0";
  c.params[1][4] = 0.01f;
  EXPECT_EQ(MV(isLinearGamma)(c), 0) << "e matters for type 4";
  c.params[1][4] = 0.0f;
  // A gamma off by 1e-4 is already enough to count as not linear.
  c.gamma[2] = 1.0001f;
  EXPECT_EQ(MV(isLinearGamma)(c), 0);
}

// For both grid widths, fails allocation n for n = 1, 2, … Each time the result must be OK or
// zylErrNoMemory, and the live allocation count must return to its value before the call.
TEST_F(AbModels, EveryAllocationFailure) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    AbShape shape = rgb_to_xyz(false);
    // A 64-entry sampled A curve takes the place of the parametric one.
    shape.a = curves(3, curv_tag(ramp(64)));
    shape.grid_bytes = wide ? 2 : 1;
    OpenProfile p(context_,
                  ab_profile(tw::four_cc("RGB "), tw::four_cc("XYZ "), tw::four_cc("A2B0"), shape));
    ASSERT_EQ(p.result, zylOK);
    for (long n = 1;; ++n) {
      SCOPED_TRACE(n);
      // Count taken before the call. It must match afterwards, whether the call succeeded or
      // failed.
      const long live = counting_.live;
      fail_allocation_after(n);
      const long target = counting_.failAt;
      ItemArray a;
      int index = 0;
      const int result =
          MV(mappingIntrpModel)(words(), a.get(), &index, p.profile,
                                ab_descriptor(2, tw::four_cc("A2B0")), p.profile, 1, 0);
      // If fewer allocations were attempted than the target, the call finished before reaching it,
      // so every allocation has had its turn.
      const bool reached = counting_.attempts >= target;
      // Clears the failure point so that release_items and the next setup allocate normally.
      counting_.failAt = 0;
      if (result == zylOK) {
        release_items(context_, a.get(), 0, index);
      } else {
        EXPECT_EQ(result, zylErrNoMemory);
      }
      EXPECT_EQ(counting_.live, live);
      if (!reached) break;
      // Bounds the walk so that a model that keeps allocating cannot loop forever.
      ASSERT_LT(n, 400);
    }
  }
}

}  // namespace
}  // namespace tw::xform::test
