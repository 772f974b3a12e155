// XYZ <-> Lab kernels: the worked values of the tables and conversions,
// the limits of the float forms and the depth checks of the HQ Inits.
#include "convert/lab_tables.h"
#include "convert_test_util.h"

namespace {

using tw::convert::XYZ2LabState;

class LabXYZTest : public EngineTest {};

TEST_F(LabXYZTest, XYZToNormalLabWorkedValues) {
  const zylInitXYZ2LabType white{kD50[0], kD50[1], kD50[2]};
  State s(words(), ZYL_KillXYZ2Lab);
  ASSERT_EQ(ZYL_InitXYZ2Lab(words(), &white, s.out()), zylOK);
  struct Row {
    const char* reason;
    Slots in, out;
  } rows[] = {
      {"the white", {7, 987, 1024, 844}, {7, 255, 128, 128}},
      {"black", {0, 0, 0, 0}, {0, 0, 128, 128}},
      {"the code maximum", {0, 2047, 2047, 2047}, {0, 255, 136, 111}},
      {"X above 2047 taken as 2047", {0, 4095, 2047, 2047}, {0, 255, 136, 111}},
      {"a and b limited", {0, 0, 2047, 0}, {0, 255, 0, 255}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    EXPECT_EQ(run(words(), ZYL_XYZ2Lab, s.get(), r.in), r.out);
  }
  const auto& t = *static_cast<const XYZ2LabState*>(s.get());
  EXPECT_EQ(t.XA[0], 6319);
  EXPECT_EQ(t.YA[0], 2207);
  EXPECT_EQ(t.YB[0], 4995);
  EXPECT_EQ(t.ZB[0], 883);
}

// The linear segment ends by index: nX = 8, nY = 9, nZ = 7 for D50, so the
// entries up to n step by the accumulated slope and the next one jumps to
// the cube root.
TEST_F(LabXYZTest, TableBuilderSwitchesByIndex) {
  uint16_t linear_x[2048], wide[2048];
  MV(computXYZTbl)(linear_x, 8, 500, 32, 16, kD50[0], 128);
  MV(computXYZTbl)(wide, 20, 500, 32, 16, kD50[0], 128);
  for (int i = 0; i <= 8; ++i) EXPECT_EQ(linear_x[i], wide[i]) << i;
  EXPECT_NE(linear_x[15], wide[15]);  // cube root vs. the extended line
  for (int i = 21; i < 2048; ++i) ASSERT_EQ(linear_x[i], wide[i]) << i;
  for (int i = 1; i < 2048; ++i) ASSERT_GE(linear_x[i], linear_x[i - 1]) << i;
}

TEST_F(LabXYZTest, NeutralBlackGivesZeroXYZ) {
  const zylInitLab2XYZType white{kD50[0], kD50[1], kD50[2]};
  const zylInitLab2XYZHQType hq{kD50[0], kD50[1], kD50[2], 11, 11};
  State normal(words(), ZYL_KillLab2XYZ), high(words(), ZYL_KillLab2XYZHQ);
  ASSERT_EQ(ZYL_InitLab2XYZ(words(), &white, normal.out()), zylOK);
  ASSERT_EQ(ZYL_InitLab2XYZHQ(words(), &hq, high.out()), zylOK);
  EXPECT_EQ(run(words(), ZYL_Lab2XYZ, normal.get(), {9, 0, 128, 128}), (Slots{9, 0, 0, 0}));
  EXPECT_EQ(run(words(), ZYL_Lab2XYZHQ, high.get(), {9, 0, 1024, 1024}), (Slots{9, 0, 0, 0}));
  // The white comes back at the white's codes (percent x 10.235); L code
  // 255 is 100/255 in single precision times 255, a hair below 100, so its
  // Y rounds to 1023.
  EXPECT_EQ(run(words(), ZYL_Lab2XYZ, normal.get(), {0, 255, 128, 128}), (Slots{0, 987, 1023, 844}));
  EXPECT_EQ(run(words(), ZYL_Lab2XYZHQ, high.get(), {0, 2047, 1024, 1024}), (Slots{0, 987, 1024, 844}));
}

TEST_F(LabXYZTest, HQInitsCheckDepthsAndClearTheOutState) {
  zylInitXYZ2LabHQType rec{kD50[0], kD50[1], kD50[2], 11, 11};
  zylInitLab2XYZHQType back{kD50[0], kD50[1], kD50[2], 11, 11};
  void* sentinel = &rec;
  struct Row {
    const char* reason;
    int16_t in_bits, out_bits;
    int expected;
  } rows[] = {{"input 10 bits", 10, 11, zylErrNotImplemented},
              {"output 12 bits", 11, 12, zylErrNotImplemented},
              {"input 16 bits would overrun the 2048-entry tables", 16, 11, zylErrNotImplemented}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    rec.inBits = back.inBits = r.in_bits;
    rec.outBits = back.outBits = r.out_bits;
    void* out = sentinel;
    EXPECT_EQ(ZYL_InitXYZ2LabHQ(words(), &rec, &out), r.expected);
    EXPECT_EQ(out, nullptr);
    out = sentinel;
    EXPECT_EQ(ZYL_InitLab2XYZHQ(words(), &back, &out), r.expected);
    EXPECT_EQ(out, nullptr);
  }
  rec.inBits = rec.outBits = 11;
  void* out = sentinel;
  EXPECT_EQ(ZYL_InitXYZ2LabHQ(nullptr, &rec, &out), zylErrNoContext);
  EXPECT_EQ(out, nullptr);
}

TEST_F(LabXYZTest, FloatFormsLimitOnlyWhereTheyShould) {
  const zylInitXYZ2LabType white{kD50[0], kD50[1], kD50[2]};
  State to_lab(words(), ZYL_KillFloatXYZ2Lab), to_xyz(words(), ZYL_KillFloatLab2XYZ);
  ASSERT_EQ(ZYL_InitFloatXYZ2Lab(words(), &white, to_lab.out()), zylOK);
  const zylInitLab2XYZType back{kD50[0], kD50[1], kD50[2]};
  ASSERT_EQ(ZYL_InitFloatLab2XYZ(words(), &back, to_xyz.out()), zylOK);

  // Y at 200 % gives L* above 100 (not limited); a saturated green limits
  // a* to -128 and b* to 127.
  float px[8] = {0, 987.0f, 1024.0f, 844.0f, 0, 0, 4000.0f, 0};
  ASSERT_EQ(ZYL_FloatXYZ2Lab(words(), px, to_lab.get(), 2), zylOK);
  EXPECT_NEAR(px[1], 255.0f, 0.05f);
  EXPECT_NEAR(px[2], 128.0f, 0.1f);
  EXPECT_NEAR(px[3], 128.0f, 0.1f);
  EXPECT_GT(px[5], 255.0f);
  EXPECT_EQ(px[6], 0.0f);
  EXPECT_EQ(px[7], 255.0f);

  // Lab to XYZ: strongly negative a* floors X at 0; large L* exceeds 2047.
  float lab[8] = {0, 10.0f, 0.0f, 128.0f, 0, 400.0f, 128.0f, 128.0f};
  ASSERT_EQ(ZYL_FloatLab2XYZ(words(), lab, to_xyz.get(), 2), zylOK);
  EXPECT_EQ(lab[1], 0.0f);
  EXPECT_GT(lab[6], 2047.0f);
}

TEST_F(LabXYZTest, CountZeroLeavesPixelsAlone) {
  const zylInitXYZ2LabType white{kD50[0], kD50[1], kD50[2]};
  State s(words(), ZYL_KillXYZ2Lab);
  ASSERT_EQ(ZYL_InitXYZ2Lab(words(), &white, s.out()), zylOK);
  Slots px{1, 2, 3, 4};
  EXPECT_EQ(ZYL_XYZ2Lab(words(), px.data(), s.get(), 0), zylOK);
  EXPECT_EQ(px, (Slots{1, 2, 3, 4}));
}

// Lab codes above 255 would index past the 256-entry tables; they are
// taken as 255.
TEST_F(LabXYZTest, NormalLabCodesAbove255AreLimited) {
  const zylInitLab2XYZType white{kD50[0], kD50[1], kD50[2]};
  State s(words(), ZYL_KillLab2XYZ);
  ASSERT_EQ(ZYL_InitLab2XYZ(words(), &white, s.out()), zylOK);
  EXPECT_EQ(run(words(), ZYL_Lab2XYZ, s.get(), {0, 60000, 128, 128}),
            run(words(), ZYL_Lab2XYZ, s.get(), {0, 255, 128, 128}));
}

}  // namespace
