// Matrix kernels: fixed-point tables, range limits, rounding, scale types,
// input curves and the float form.
#include <cmath>

#include "convert_test_util.h"

namespace {

class MtrxTest : public EngineTest {
 protected:
  // Builds a diagonal identity record at the given depths with each gamma set to −1.0. The rows
  // below derive their variants from it.
  static zylInitMtrxType identity(int16_t in_bits = 8, int16_t out_bits = 8) {
    zylInitMtrxType r{};
    r.inBits = in_bits;
    r.outBits = out_bits;
    for (int i = 0; i < 3; ++i) {
      r.matrix[i][i] = 1.0f;
      r.gamma[i] = -1.0f;
    }
    return r;
  }
  // Builds a fresh state from r on each call and kills it on return. If the Init left no state,
  // the EXPECT has already failed, and empty slots come back instead of apply being called with
  // null.
  Slots mtrx(const zylInitMtrxType& r, Slots in, Apply apply = ZYL_Mtrx16) {
    State s(words(), ZYL_KillMtrx16);
    EXPECT_EQ(ZYL_InitMtrx16(words(), &r, s.out()), zylOK);
    return s.get() ? run(words(), apply, s.get(), in) : Slots{};
  }
};

TEST_F(MtrxTest, WorkedValues) {
  zylInitMtrxType id = identity();
  zylInitMtrxType quarter = identity();
  for (int i = 0; i < 3; ++i) quarter.matrix[i][i] = 0.25f;
  zylInitMtrxType overflow = identity();
  overflow.matrix[1][0] = 1.0f;  // row 1 = x0 + x1
  zylInitMtrxType negative = identity();
  negative.matrix[2][2] = -1.0f;
  zylInitMtrxType halves = identity(), doubles = identity();
  halves.scaleType = 1;
  doubles.scaleType = 2;
  zylInitMtrxType offset = identity();
  offset.offset[0] = 0.1f;  // 408 in the table scale: + 25.5 codes
  zylInitMtrxType huge = identity();
  huge.matrix[0][0] = 1e30f;
  // Each row holds a reference to one of the records above, which live until the test ends. In the
  // gamut form slot 0 is dropped, the three results move to slots 0 to 2, and slot 3 is 255 when a
  // row fell outside the range, 0 otherwise. Quarter: 1 × 0.25 is a quarter code, giving 0 in
  // Mtrx16 and 1 in the gamut form. Offset: 100 + 25.5 = 125.5 rounds to 126. Scale type 2: 200
  // doubles to 400 and limits at 255.
  struct Row {
    const char* reason;
    const zylInitMtrxType& rec;
    Apply apply;
    Slots in, out;
  } rows[] = {
      {"identity", id, ZYL_Mtrx16, {9, 10, 128, 255}, {9, 10, 128, 255}},
      {"identity, gamut form", id, ZYL_Mtrx16Gamut, {9, 10, 128, 255}, {10, 128, 255, 0}},
      {"low bits 4 round down", quarter, ZYL_Mtrx16, {0, 1, 1, 1}, {0, 0, 0, 0}},
      {"low bits 4 round up in the gamut form", quarter, ZYL_Mtrx16Gamut, {0, 1, 1, 1}, {1, 1, 1, 0}},
      {"row above the range", overflow, ZYL_Mtrx16, {0, 200, 100, 5}, {0, 200, 255, 5}},
      {"row above the range flags", overflow, ZYL_Mtrx16Gamut, {0, 200, 100, 5}, {200, 255, 5, 255}},
      {"negative row", negative, ZYL_Mtrx16, {0, 1, 2, 3}, {0, 1, 2, 0}},
      {"negative row flags", negative, ZYL_Mtrx16Gamut, {0, 1, 2, 3}, {1, 2, 0, 255}},
      {"scale type 1 halves", halves, ZYL_Mtrx16, {0, 200, 100, 0}, {0, 100, 50, 0}},
      {"scale type 2 doubles", doubles, ZYL_Mtrx16, {0, 100, 50, 200}, {0, 200, 100, 255}},
      {"offset as a fraction of the range", offset, ZYL_Mtrx16, {0, 100, 0, 0}, {0, 126, 0, 0}},
      {"the gamut form applies no offset", offset, ZYL_Mtrx16Gamut, {0, 100, 0, 0}, {100, 0, 0, 0}},
      {"huge coefficient saturates", huge, ZYL_Mtrx16, {0, 255, 1, 2}, {0, 255, 1, 2}},
      {"inputs past the table take its last entry", id, ZYL_Mtrx16, {0, 300, 65535, 7}, {0, 255, 255, 7}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    EXPECT_EQ(mtrx(r.rec, r.in, r.apply), r.out);
  }
}

TEST_F(MtrxTest, IdentityTableEntries) {
  int32_t table[256];
  // With an identity coefficient and no offset, each entry k must be k × 256.
  MV(computeMtrx16LUT)(table, 1.0f, 0, 16, 255, 255, 256, 0, 0, 0.0f, 0);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(table[k], 256 * k) << k;
}

// Equal curves share one table: equal exponents and types, and equal
// values of the parameters that the type reads.
TEST_F(MtrxTest, CurveEquivalence) {
  zylInitMtrxType r = identity();
  for (int k = 0; k < 3; ++k) {
    r.gamma[k] = 2.4f;
    r.curveType[k] = 3;
    r.params[k][0] = 0.9f;
    r.params[k][3] = 0.04f;
  }
  // Returns −1 when the three curves are equal and 0 otherwise, per the checks below.
  EXPECT_EQ(MV(checkEquivalenceProperty)(&r), -1);
  r.params[2][5] = 7.0f;  // f: not read by type 3
  EXPECT_EQ(MV(checkEquivalenceProperty)(&r), -1);
  r.params[2][3] = 0.05f;  // d: read
  EXPECT_EQ(MV(checkEquivalenceProperty)(&r), 0);
  r.params[2][3] = 0.04f;
  // The inverse of type 4 reads f, so the 7.0 left in channel 2 breaks equality until it is reset
  // to 0.
  for (int k = 0; k < 3; ++k) r.curveType[k] = 0x8004;
  EXPECT_EQ(MV(checkEquivalenceProperty)(&r), 0);  // the inverse of type 4 reads f
  r.params[2][5] = 0.0f;
  EXPECT_EQ(MV(checkEquivalenceProperty)(&r), -1);
  r.gamma[1] = 2.2f;
  EXPECT_EQ(MV(checkEquivalenceProperty)(&r), 0);
}

TEST_F(MtrxTest, InputCurvesFoldIntoTheTables) {
  zylInitMtrxType gamma = identity();
  for (int k = 0; k < 3; ++k) gamma.gamma[k] = 2.2f;
  // 128 through x^2.2 is 56 in a table, 55.98 in the float curve.
  EXPECT_EQ(mtrx(gamma, {0, 128, 255, 0}), (Slots{0, 56, 255, 0}));
  // Three 256-entry copies of the inverting ramp 255 − i, one per channel, so 0 maps to 255, 255
  // to 0 and 100 to 155.
  std::vector<uint16_t> curve(3 * 256);
  for (int i = 0; i < 256; ++i) curve[i] = curve[256 + i] = curve[512 + i] = static_cast<uint16_t>(255 - i);
  zylInitMtrxType table = identity();
  table.curveTable = curve.data();
  table.curveBits = 8;
  EXPECT_EQ(mtrx(table, {0, 0, 255, 100}), (Slots{0, 255, 0, 155}));
  // An unknown curve type fails the Init with zylErrNotImplemented and leaves the sentinel
  // untouched.
  gamma.curveType[1] = 9;
  void* out = this;
  EXPECT_EQ(ZYL_InitMtrx16(words(), &gamma, &out), zylErrNotImplemented);
  EXPECT_EQ(out, this);
}

TEST_F(MtrxTest, InitRefusesDepthsBeyondTheStateFields) {
  // Each pair is refused: 15-bit input, 16-bit output, and zero bits on either side.
  for (auto [ib, ob] : {std::pair{15, 8}, {8, 16}, {0, 8}, {8, 0}}) {
    SCOPED_TRACE(testing::Message() << ib << " " << ob);
    zylInitMtrxType r = identity(static_cast<int16_t>(ib), static_cast<int16_t>(ob));
    void* out = this;
    EXPECT_EQ(ZYL_InitMtrx16(words(), &r, &out), zylErrBadArgument);
    EXPECT_EQ(out, this);
  }
}

TEST_F(MtrxTest, FloatMatrixScalesToTheOutputRange) {
  zylInitMtrxType r = identity(11, 8);
  r.scaleType = 2;
  r.offset[2] = 100.0f;  // input code units, doubled too
  State s(words(), ZYL_KillFloatMtrx);
  ASSERT_EQ(ZYL_InitFloatMtrx(words(), &r, s.out()), zylOK);
  // Two pixels, where scale type 2 doubles each value and results are scaled by 255/2047. 1023.5
  // doubles to 2047 and gives 255, and 2047 doubles past it and limits at 255. Offset 100 doubles
  // to 200, −10 limits at 0, and 400 doubles to 800.
  float px[8] = {3.0f, 1023.5f, 2047.0f, 0.0f, 0, -10.0f, 400.0f, 0.0f};
  ASSERT_EQ(ZYL_FloatMtrx(words(), px, s.get(), 2), zylOK);
  EXPECT_EQ(px[0], 3.0f);
  EXPECT_FLOAT_EQ(px[1], 255.0f);                      // 2047 x 255/2047
  EXPECT_FLOAT_EQ(px[2], 255.0f);                      // limited
  EXPECT_FLOAT_EQ(px[3], 200.0f * 255.0f / 2047.0f);   // the offset alone
  EXPECT_EQ(px[5], 0.0f);                              // negative limited
  EXPECT_FLOAT_EQ(px[6], 800.0f * 255.0f / 2047.0f);
}

}  // namespace
