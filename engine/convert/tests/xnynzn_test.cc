// Lab <-> normalised XYZ and the absolute-intent kernels.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "convert/lab_tables.h"
#include "convert_test_util.h"

namespace {

using tw::convert::XYZ2LabState;
using tw::convert::XYZ2LabHQState;

class XnYnZnTest : public EngineTest {};

TEST_F(XnYnZnTest, WorkedValues) {
  const zylInitLab2XnYnZnType to_norm{11, 11, kD50[0], kD50[1], kD50[2]};
  const zylInitXnYnZn2LabType to_lab{11, 11, kD50[0], kD50[1], kD50[2]};
  State a(words(), ZYL_KillLab2XnYnZn), b(words(), ZYL_KillXnYnZn2Lab);
  ASSERT_EQ(ZYL_InitLab2XnYnZn(words(), &to_norm, a.out()), zylOK);
  ASSERT_EQ(ZYL_InitXnYnZn2Lab(words(), &to_lab, b.out()), zylOK);
  const PixelCase rows[] = {
      {"white written at 1023.5", ZYL_Lab2XnYnZn, a.get(), {5, 255, 128, 128}, {5, 1023, 1023, 1023}},
      {"black", ZYL_Lab2XnYnZn, a.get(), {0, 0, 128, 128}, {0, 0, 0, 0}},
      {"mid gray", ZYL_Lab2XnYnZn, a.get(), {0, 128, 128, 128}, {0, 190, 190, 190}},
      {"Z limited", ZYL_Lab2XnYnZn, a.get(), {0, 255, 255, 0}, {0, 2017, 1023, 2047}},
      {"white read at 2047", ZYL_XnYnZn2Lab, b.get(), {0, 2047, 2047, 2047}, {0, 255, 128, 128}},
      {"the writers' white read at half", ZYL_XnYnZn2Lab, b.get(), {0, 1023, 1023, 1023}, {0, 194, 128, 128}},
      {"black to Lab", ZYL_XnYnZn2Lab, b.get(), {0, 0, 0, 0}, {0, 0, 128, 128}},
  };
  expect_pixels(words(), rows);
  // The linear segment of the L table ends after entry 18 (9 in the legacy
  // engine, whose entries 10..18 follow the cube root).
  const auto& t = *static_cast<const XYZ2LabState*>(b.get());
  EXPECT_EQ(t.L[10], TW_LEGACY ? 9 : 11);
}

// Each call remembers only its own previous pixel: the first pixel of a
// call is converted even when it equals the last pixel of a call on
// another state.
TEST_F(XnYnZnTest, PreviousPixelReuseIsPerCall) {
  const zylInitXnYnZn2LabType rec{11, 11, kD50[0], kD50[1], kD50[2]};
  const zylInitXnYnZn2LabHQType hq{11, 11, kD50[0], kD50[1], kD50[2]};
  State normal(words(), ZYL_KillXnYnZn2Lab), high(words(), ZYL_KillXnYnZn2LabHQ);
  ASSERT_EQ(ZYL_InitXnYnZn2Lab(words(), &rec, normal.out()), zylOK);
  ASSERT_EQ(ZYL_InitXnYnZn2LabHQ(words(), &hq, high.out()), zylOK);
  const std::vector<uint16_t> px = {1, 500, 600, 700, 2, 500, 600, 700, 3, 900, 600, 700, 4, 900, 600, 700};
  auto normal_out = run_many(words(), ZYL_XnYnZn2Lab, normal.get(), px);
  auto high_out = run_many(words(), ZYL_XnYnZn2LabHQ, high.get(), px);
  for (size_t p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(normal_out[4 * p], px[4 * p]);  // slot 0 untouched
    Slots alone = run(words(), ZYL_XnYnZn2Lab, normal.get(), {0, px[4 * p + 1], px[4 * p + 2], px[4 * p + 3]});
    EXPECT_EQ(normal_out[4 * p + 1], alone[1]);
    EXPECT_EQ(normal_out[4 * p + 2], alone[2]);
    EXPECT_EQ(normal_out[4 * p + 3], alone[3]);
  }
  EXPECT_NE(normal_out[2], normal_out[10]);  // X changed between the runs: a* differs
  // The normal call ended with (900, 600, 700); an HQ call starting with it
  // gives the HQ answer, not the remembered normal one.
  Slots first = run(words(), ZYL_XnYnZn2LabHQ, high.get(), {0, 900, 600, 700});
  EXPECT_EQ(first[1], high_out[13]);
  EXPECT_EQ(first[2], high_out[14]);
  EXPECT_NE(first[1], normal_out[13]);
}

// Makes reuse observable: the run lies inside a table of a copy of the
// state, at the entry its own index slot selects, so converting the first
// pixel rewrites the entry that the second, equal pixel would look up.
// Reuse gives the second pixel the first one's results; a lookup would
// read the rewritten entry (shown by converting the same inputs alone).
template <class S>
void expect_reuse_observable(unsigned long* context, Apply apply, void* state,
                             uint16_t* (*table)(S&), int index_slot, Slots inputs) {
  S copy;
  std::memcpy(&copy, state, sizeof copy);
  uint16_t* t = table(copy);
  const int base = 100;
  inputs[index_slot] = static_cast<uint16_t>(base + index_slot);  // the slot indexes itself
  uint16_t* run = t + base;
  std::copy(inputs.begin(), inputs.end(), run);
  std::copy(inputs.begin(), inputs.end(), run + 4);
  ASSERT_EQ(apply(context, run, &copy, 2), zylOK);
  const Slots first{run[0], run[1], run[2], run[3]}, second{run[4], run[5], run[6], run[7]};
  EXPECT_EQ(second, first);
  Slots alone = inputs;
  ASSERT_EQ(apply(context, alone.data(), &copy, 1), zylOK);
  EXPECT_NE(alone, first) << "the rewritten entry would have changed a looked-up result";
}

TEST_F(XnYnZnTest, RepeatedPixelsReuseTheLastResults) {
  const zylInitLab2XnYnZnType l2n{11, 11, kD50[0], kD50[1], kD50[2]};
  const zylInitLab2XnYnZnHQType l2n_hq{11, 11, kD50[0], kD50[1], kD50[2]};
  const zylInitXnYnZn2LabType n2l{11, 11, kD50[0], kD50[1], kD50[2]};
  const zylInitXnYnZn2LabHQType n2l_hq{11, 11, kD50[0], kD50[1], kD50[2]};
  State a(words(), ZYL_KillLab2XnYnZn), b(words(), ZYL_KillLab2XnYnZnHQ),
      c(words(), ZYL_KillXnYnZn2Lab), d(words(), ZYL_KillXnYnZn2LabHQ);
  ASSERT_EQ(ZYL_InitLab2XnYnZn(words(), &l2n, a.out()), zylOK);
  ASSERT_EQ(ZYL_InitLab2XnYnZnHQ(words(), &l2n_hq, b.out()), zylOK);
  ASSERT_EQ(ZYL_InitXnYnZn2Lab(words(), &n2l, c.out()), zylOK);
  ASSERT_EQ(ZYL_InitXnYnZn2LabHQ(words(), &n2l_hq, d.out()), zylOK);
  {
    SCOPED_TRACE("Lab to XnYnZn: Y by L, X written over the entry of L");
    expect_reuse_observable<tw::convert::Lab2XYZState>(
        words(), ZYL_Lab2XnYnZn, a.get(), [](tw::convert::Lab2XYZState& s) { return s.YT; }, 1,
        {0, 0, 160, 90});
  }
  {
    SCOPED_TRACE("HQ Lab to XnYnZn");
    expect_reuse_observable<tw::convert::Lab2XnYnZnHQState>(
        words(), ZYL_Lab2XnYnZnHQ, b.get(), [](tw::convert::Lab2XnYnZnHQState& s) { return s.YN; },
        1, {0, 0, 1500, 700});
  }
  {
    SCOPED_TRACE("XnYnZn to Lab: a* written over the Y entry of its own a* term");
    expect_reuse_observable<XYZ2LabState>(words(), ZYL_XnYnZn2Lab, c.get(),
                                          [](XYZ2LabState& s) { return s.YA; }, 2, {0, 0, 0, 900});
  }
  {
    SCOPED_TRACE("XnYnZn to HQ Lab: a* written over the L entry");
    expect_reuse_observable<XYZ2LabHQState>(words(), ZYL_XnYnZn2LabHQ, d.get(),
                                            [](XYZ2LabHQState& s) { return s.L; }, 2,
                                            {0, 1500, 0, 900});
  }
}

TEST_F(XnYnZnTest, HQInitsRefuseDepthsOtherThan11) {
  for (int bits : {10, 12, 16}) {
    SCOPED_TRACE(bits);
    const uint16_t b = static_cast<uint16_t>(bits);
    void* out = &bits;
    const zylInitXnYnZn2LabHQType to_lab{b, 11, kD50[0], kD50[1], kD50[2]};
    EXPECT_EQ(ZYL_InitXnYnZn2LabHQ(words(), &to_lab, &out), zylErrNotImplemented);
    const zylInitLab2XnYnZnHQType to_norm{11, b, kD50[0], kD50[1], kD50[2]};
    EXPECT_EQ(ZYL_InitLab2XnYnZnHQ(words(), &to_norm, &out), zylErrNotImplemented);
#if !TW_LEGACY
    const zylInitSrcXYZ2DstLabForAbsHQType abs{b, 11, {100, 100, 100}, {90, 95, 80}, {96, 100, 82}};
    EXPECT_EQ(ZYL_InitSrcXYZ2DstLabForAbsHQ(words(), &abs, &out), zylErrNotImplemented);
#endif
    EXPECT_EQ(out, &bits);  // left untouched
  }
}

TEST_F(XnYnZnTest, HQLab2XnYnZnWhiteAndBlack) {
  const zylInitLab2XnYnZnHQType rec{11, 11, kD50[0], kD50[1], kD50[2]};
  State s(words(), ZYL_KillLab2XnYnZnHQ);
  ASSERT_EQ(ZYL_InitLab2XnYnZnHQ(words(), &rec, s.out()), zylOK);
  EXPECT_EQ(run(words(), ZYL_Lab2XnYnZnHQ, s.get(), {0, 2047, 1024, 1024}), (Slots{0, 1024, 1024, 1024}));
  EXPECT_EQ(run(words(), ZYL_Lab2XnYnZnHQ, s.get(), {0, 0, 1024, 1024}), (Slots{0, 0, 0, 0}));
}

#if !TW_LEGACY
// With a reference white of 100 and equal media whites the absolute kernel
// is the normalised one: same linear limit and L table, a/b tables within
// one of it (the two builders accumulate differently).
TEST_F(XnYnZnTest, AbsoluteWithEqualMediaWhitesMatchesNormalised) {
  const zylInitSrcXYZ2DstLabForAbsType abs{11, 11, {100, 100, 100}, {90, 95, 80}, {90, 95, 80}};
  const zylInitXnYnZn2LabType norm{11, 11, kD50[0], kD50[1], kD50[2]};
  State a(words(), ZYL_KillXnYnZn2Lab), n(words(), ZYL_KillXnYnZn2Lab);
  ASSERT_EQ(ZYL_InitSrcXYZ2DstLabForAbs(words(), &abs, a.out()), zylOK);
  ASSERT_EQ(ZYL_InitXnYnZn2Lab(words(), &norm, n.out()), zylOK);
  const auto& ta = *static_cast<const XYZ2LabState*>(a.get());
  const auto& tn = *static_cast<const XYZ2LabState*>(n.get());
  for (int i = 0; i < 2048; ++i) {
    ASSERT_EQ(ta.L[i], tn.L[i]) << i;
    ASSERT_LE(std::abs(ta.XA[i] - tn.XA[i]), 1) << i;
    ASSERT_LE(std::abs(ta.YA[i] - tn.YA[i]), 1) << i;
    ASSERT_LE(std::abs(ta.YB[i] - tn.YB[i]), 1) << i;
    ASSERT_LE(std::abs(ta.ZB[i] - tn.ZB[i]), 1) << i;
  }
}

// Media whites of 0 would divide by zero in the tables: refused.
TEST_F(XnYnZnTest, AbsoluteRefusesUnusableWhites) {
  void* out = this;
  const zylInitSrcXYZ2DstLabForAbsType zero{11, 11, {100, 100, 100}, {90, 0, 80}, {90, 95, 80}};
  EXPECT_EQ(ZYL_InitSrcXYZ2DstLabForAbs(words(), &zero, &out), zylErrBadArgument);
  const zylInitSrcXYZ2DstLabForAbsHQType hq{11, 11, {100, 100, 100}, {90, 95, 80}, {90, 95, -1}};
  EXPECT_EQ(ZYL_InitSrcXYZ2DstLabForAbsHQ(words(), &hq, &out), zylErrBadArgument);
  EXPECT_EQ(out, this);
}
#endif

}  // namespace
