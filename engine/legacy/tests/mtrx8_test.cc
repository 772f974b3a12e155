// The table-driven 8-bit matrix stage: identity, clamping and the gamut
// flag, the two table forms, the input-curve paths, and a general matrix
// against a float reference in both applies.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "legacy/legacy.h"

namespace {

zylInitMtrxType record(int in_bits, int out_bits, const float m[3][3]) {
  zylInitMtrxType r{};
  r.inBits = static_cast<int16_t>(in_bits);
  r.outBits = static_cast<int16_t>(out_bits);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.matrix[i][j] = m[i][j];
  return r;
}

const float kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class Mtrx8 : public EngineTest {
 protected:
  void* make(zylInitMtrxType r) {
    void* state = nullptr;
    EXPECT_EQ(ZYL_InitMtrx(words(), &r, &state), zylOK);
    return state;
  }
  // Every pixel (i, i, 255 - i) for i below 2^bits, slot 0 a marker.
  static std::vector<uint16_t> ramp(int bits) {
    const int n = 1 << bits;
    std::vector<uint16_t> px;
    for (int i = 0; i < n; ++i)
      px.insert(px.end(), {0xBEEF, static_cast<uint16_t>(i), static_cast<uint16_t>(i),
                           static_cast<uint16_t>(n - 1 - i)});
    return px;
  }
  void apply(void* state, std::vector<uint16_t>& px, bool gamut = false) {
    for (size_t done = 0; done < px.size() / 4;) {
      const auto n = static_cast<uint16_t>(std::min<size_t>(px.size() / 4 - done, 65535));
      EXPECT_EQ((gamut ? ZYL_MtrxGamut : ZYL_Mtrx)(words(), px.data() + 4 * done, state, n), zylOK);
      done += n;
    }
  }
};

// 8 bits in and out: s = 4, tables of 16 v (+8 in the first column); 12
// output bits: s = 0 and no rounding term. Every pixel comes out as it went
// in, through each way of shaping the input.
TEST_F(Mtrx8, IdentityReturnsEveryPixel) {
  std::vector<uint16_t> linear_curve(3 * 256);
  for (int i = 0; i < 3 * 256; ++i) linear_curve[i] = static_cast<uint16_t>((i % 256) * 257);
  struct Row {
    int in_bits, out_bits;
    bool curve, gamma;
    uint32_t compat;
    const char* why;
  } rows[] = {
      {8, 8, false, false, 0, "straight tables, second form"},
      {8, 8, false, false, 0x01040000, "straight tables, first form"},
      {12, 12, false, false, 0, "12 bits: no fraction bits"},
      {8, 8, true, false, 0x01050000, "through a linear 16-bit curve table"},
      {8, 8, false, true, 0, "through gamma 1 curves"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylInitMtrxType r = record(row.in_bits, row.out_bits, kIdentity);
    r.compat = row.compat;
    if (row.curve) r.curveTable = linear_curve.data(), r.curveBits = 16;
    if (row.gamma) r.gamma[0] = r.gamma[1] = r.gamma[2] = 1.0f;
    void* state = make(r);
    ASSERT_NE(state, nullptr);
    std::vector<uint16_t> px = ramp(row.in_bits);
    const std::vector<uint16_t> original = px;
    EXPECT_EQ(ZYL_Mtrx(words(), px.data(), state, 0), zylOK);
    apply(state, px);
    EXPECT_EQ(px, original);
    EXPECT_EQ(ZYL_KillMtrx(words(), state), zylOK);
  }
}

// The two forms differ where truncation toward zero meets a negative
// coefficient: -1/3 folded into the rounding (7.67, truncated to 7) or
// truncated first (0) and the rounding added after (8).
TEST_F(Mtrx8, TableFormsFollowTheCompatWord) {
  struct Row {
    uint32_t compat;
    int16_t first_entry, second_entry;
    const char* why;
  } rows[] = {
      {0x01040000, 7, -8, "last word of the first form"},
      {1, 7, -8, "first word of the first form"},
      {0x01050000, 8, -8, "first word of the second form"},
      {0, 8, -8, "0 takes the second form"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    int16_t table[256];
    computeMtrxLUT(table, -1.0f, 8, 16, 255, 255, 256, 0, row.compat);
    EXPECT_EQ(table[0], row.first_entry);
    EXPECT_EQ(table[1], row.second_entry);
    EXPECT_EQ(table[255], -255 * 16 + 8);
  }
  int16_t table[256];
  computeMtrxLUT(table, 1.0f, 8, 16, 255, 255, 256, 0, 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], 16 * i + 8) << i;
  computeMtrxLUT(table, 1.0f, 8, 16, 255, 255, 256, 1, 0);
  EXPECT_EQ(table[254], 8 * 254 + 8) << "scale type 1 halves the coefficient";
}

// Double-precision matrix of the slot values, clamped. The stage adds its
// offsets as whole output codes, truncated toward zero.
double reference(const float m[3][3], const float offset[3], int i, const uint16_t* px) {
  double v = std::trunc(offset[i] * 255.0f);
  for (int j = 0; j < 3; ++j) v += m[i][j] * px[1 + j];
  return std::clamp(v, 0.0, 255.0);
}

// A general matrix, with offsets in ZYL_Mtrx; ZYL_MtrxGamut writes its
// results one slot lower than it reads, so a kernel that stored a result
// before forming the next sum would read its own output.
TEST_F(Mtrx8, GeneralMatrixAgainstFloatReference) {
  const float m[3][3] = {{0.2f, 0.7f, 0.1f}, {0.05f, 0.3f, 0.6f}, {0.5f, -0.2f, 0.65f}};
  const float offset[3] = {0.02f, -0.01f, 0.0f};
  zylInitMtrxType r = record(8, 8, m);
  for (int k = 0; k < 3; ++k) r.offset[k] = offset[k];
  void* state = make(r);
  ASSERT_NE(state, nullptr);
  std::mt19937 rng(3);
  std::vector<uint16_t> px(4 * 500);
  for (auto& v : px) v = rng() & 0xFF;
  std::vector<uint16_t> plain = px, gamut = px;
  apply(state, plain);
  apply(state, gamut, true);
  const float no_offset[3] = {};
  for (size_t p = 0; p < 500; ++p) {
    const uint16_t* in = &px[4 * p];
    bool out_of_range = false;
    for (int i = 0; i < 3; ++i) {
      ASSERT_NEAR(plain[4 * p + 1 + i], reference(m, offset, i, in), 1.0) << p;
      ASSERT_NEAR(gamut[4 * p + i], reference(m, no_offset, i, in), 1.0) << p;
      double raw = 0;
      for (int j = 0; j < 3; ++j) raw += m[i][j] * in[1 + j];
      out_of_range = out_of_range || raw < -0.5 || raw > 255.5;
    }
    EXPECT_EQ(plain[4 * p], in[0]) << "slot 0 is not touched";
    if (!out_of_range) {
      EXPECT_EQ(gamut[4 * p + 3], 0) << p;
    }
  }
  EXPECT_EQ(ZYL_KillMtrx(words(), state), zylOK);
}

// Sums below 0 become 0, above outMax outMax; the gamut apply flags both.
TEST_F(Mtrx8, ClampingAndTheGamutFlag) {
  const float m[3][3] = {{2, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  void* state = make(record(8, 8, m));
  ASSERT_NE(state, nullptr);
  std::vector<uint16_t> px = {9, 200, 50, 40, 9, 100, 0, 40};
  std::vector<uint16_t> gamut = px;
  apply(state, px);
  EXPECT_EQ(px, (std::vector<uint16_t>{9, 255, 0, 40, 9, 200, 0, 40}));
  apply(state, gamut, true);
  EXPECT_EQ(gamut, (std::vector<uint16_t>{255, 0, 40, 255, 200, 0, 40, 0}));
  EXPECT_EQ(ZYL_KillMtrx(words(), state), zylOK);
}

// Gamma 2.2 on every input of an identity matrix is the curve itself;
// channels whose curves differ get tables of their own.
TEST_F(Mtrx8, GammaCurvesFoldIntoTheTables) {
  zylInitMtrxType r = record(8, 8, kIdentity);
  r.gamma[0] = 2.2f, r.gamma[1] = 1.0f, r.gamma[2] = 2.2f;
  void* state = make(r);
  ASSERT_NE(state, nullptr);
  std::vector<uint16_t> px = ramp(8);
  apply(state, px);
  for (int i = 0; i < 256; ++i) {
    ASSERT_NEAR(px[4 * i + 1], 255 * std::pow(i / 255.0, 2.2), 1.0) << i;
    ASSERT_EQ(px[4 * i + 2], i) << "gamma 1 on the second input";
    ASSERT_NEAR(px[4 * i + 3], 255 * std::pow((255 - i) / 255.0, 2.2), 1.0) << i;
  }
  EXPECT_EQ(ZYL_KillMtrx(words(), state), zylOK);
}

TEST_F(Mtrx8, Refusals) {
  struct Row {
    int in_bits, out_bits;
    const char* why;
  } rows[] = {
      {15, 8, "2^15 entries do not fit the signed 16-bit N"},
      {0, 8, "no input levels"},
      {8, 16, "the output maximum does not fit 16 signed bits"},
      {8, 0, "no output bits"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylInitMtrxType r = record(row.in_bits, row.out_bits, kIdentity);
    void* state = nullptr;
    EXPECT_EQ(ZYL_InitMtrx(words(), &r, &state), zylErrBadArgument);
    EXPECT_EQ(state, nullptr);
  }
  zylInitMtrxType r = record(8, 8, kIdentity);
  r.gamma[0] = r.gamma[1] = r.gamma[2] = 2.2f;
  void* state = nullptr;
  EXPECT_EQ(ZYL_InitMtrx(nullptr, &r, &state), zylErrNoContext);
  for (long fail = 1; fail <= 3; ++fail) {
    SCOPED_TRACE("failing allocation " + std::to_string(fail));
    fail_allocation_after(fail);
    EXPECT_EQ(ZYL_InitMtrx(words(), &r, &state), zylErrNoMemory);
    EXPECT_EQ(state, nullptr);
  }
  uint16_t px[4] = {};
  EXPECT_EQ(ZYL_Mtrx(nullptr, px, nullptr, 1), zylErrNoContext);
  EXPECT_EQ(ZYL_MtrxGamut(words(), px, nullptr, 1), zylErrMissing);
  EXPECT_EQ(ZYL_KillMtrx(nullptr, nullptr), zylErrNoContext);
}

TEST(CopyMtrx3x5, CopiesTheNamedCorner) {
  float source[15], destination[15];
  for (int i = 0; i < 15; ++i) source[i] = static_cast<float>(i), destination[i] = -1;
  copyMtrx3x5(destination, source, 2, 4);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c)
      EXPECT_EQ(destination[r * 5 + c], r < 2 && c < 4 ? source[r * 5 + c] : -1) << r << c;
}

}  // namespace
