// Tone-curve kernels: sampled tables of the parametric types and their
// inverses, shared channel tables, and the float kernel.
#include <cmath>
#include <vector>

#include "convert/updt.h"
#include "convert_test_util.h"

namespace {

class GammaTest : public EngineTest {};

std::vector<uint16_t> lut(float gamma, uint16_t type, std::vector<float> p, int bits = 8) {
  p.resize(6, 0.0f);
  const int n = 1 << bits;
  std::vector<uint16_t> t(n);
  EXPECT_EQ(MV(createGammaLut)(t.data(), gamma, static_cast<float>(n - 1), static_cast<float>(n - 1), n, type,
                               p.data()),
            zylOK);
  return t;
}

// sRGB's curve as type 3 and 4 (type 4 with a lifted black: e = f = 0.02).
constexpr float kA = 1 / 1.055f, kB = 0.055f / 1.055f, kC = 1 / 12.92f, kD = 0.04045f;

TEST_F(GammaTest, WorkedTableEntries) {
  const auto identity = lut(1.0f, 0, {});
  for (int i = 0; i < 256; ++i) ASSERT_EQ(identity[i], i);
  EXPECT_EQ(lut(2.2f, 0, {})[128], 56);
  const auto srgb = lut(2.4f, 3, {kA, kB, kC, kD});
  for (int i = 0; i < 256 && i / 255.0 < kD; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(srgb[i], static_cast<uint16_t>(i / 255.0 * static_cast<double>(kC) * 255.0 + 0.5));
  }
  EXPECT_EQ(lut(1 / 2.2f, 0x8001, {1, 0}), lut(1 / 2.2f, 0, {}));
}

// Entries are built from X = i / inMax divided in single precision; a
// double quotient puts some entries a code off (12 bits, gamma 0.4545:
// entry 2492 would be 3267).
TEST_F(GammaTest, NormalisedInputIsASinglePrecisionQuotient) {
  struct Row {
    const char* reason;
    float gamma;
    uint16_t type;
    std::vector<float> p;
  } rows[] = {
      {"gamma 0.4545", 0.4545f, 0, {}},
      {"gamma 2.2", 2.2f, 0, {}},
      {"inverse power", 1 / 2.2f, 0x8001, {1, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    const auto table = lut(r.gamma, r.type, r.p, 12);
    for (int i = 0; i < 4096; ++i) {
      const float x = static_cast<float>(i) / 4095.0f;
      const double want =
          std::pow(static_cast<double>(x), static_cast<double>(r.gamma)) * 4095.0 + 0.5;
      ASSERT_EQ(table[i], static_cast<uint16_t>(want)) << i;
    }
  }
  EXPECT_EQ(lut(0.4545f, 0, {}, 12)[2492], 3268);
}

// The inverse of type 4 switches where the forward curve's linear part
// ends (c d + f); switching at d leaves a jump in the table.
TEST_F(GammaTest, InverseCurvesAreMonotoneAndInvert) {
  struct Row {
    const char* reason;
    uint16_t type;
    float gamma;
    std::vector<float> p;
  } rows[] = {
      {"type 4, lifted", 4, 2.4f, {kA, kB, kC, kD, 0.02f, 0.02f}},
      {"type 3", 3, 2.4f, {kA, kB, kC, kD}},
      {"type 2", 2, 2.2f, {0.9f, 0.1f, 0.05f}},
      {"type 1", 1, 1.8f, {1.0f, 0.0f}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    const auto forward = lut(r.gamma, r.type, r.p, 12);
    const auto inverse = lut(1 / r.gamma, static_cast<uint16_t>(0x8000 + r.type), r.p, 12);
    for (int i = 1; i < 4096; ++i) {
      ASSERT_GE(forward[i], forward[i - 1]) << i;
      ASSERT_GE(inverse[i], inverse[i - 1]) << i;
    }
    // inverse(forward(x)) comes back to x wherever the forward curve is
    // steep enough to carry it and not limited at the top.
    for (int i = 0; i < 4096; ++i) {
      if (forward[i] == 4095 || (i > 0 && i < 4095 && forward[i + 1] - forward[i - 1] < 2)) continue;
      ASSERT_NEAR(inverse[forward[i]], i, 3) << i;
    }
  }
}

TEST_F(GammaTest, InitGammaSharesEqualChannelsAndRefusesUnknownTypes) {
  zylInitGammaType rec{};
  rec.inBits = rec.outBits = 8;
  rec.channels = 3;
  for (int k = 0; k < 3; ++k) {
    rec.gamma[k] = 2.2f;
    rec.curveType[k] = 0;
  }
  {
    State s(words(), ZYL_KillUpdt);
    ASSERT_EQ(ZYL_InitGamma(words(), &rec, s.out()), zylOK);
    EXPECT_EQ(run(words(), ZYL_2B3DUpdt, s.get(), {0, 128, 128, 128}), (Slots{0, 56, 56, 56}));
  }
  rec.gamma[2] = 1.0f;
  {
    State s(words(), ZYL_KillUpdt);
    ASSERT_EQ(ZYL_InitGamma(words(), &rec, s.out()), zylOK);
    EXPECT_EQ(run(words(), ZYL_2B3DUpdt, s.get(), {0, 128, 128, 128}), (Slots{0, 56, 56, 128}));
  }
  rec.curveType[1] = 5;
  void* out = this;
  EXPECT_EQ(ZYL_InitGamma(words(), &rec, &out), zylErrNotImplemented);
  EXPECT_EQ(out, this);
  rec.curveType[1] = 0;
  rec.channels = 11;
  EXPECT_EQ(ZYL_InitGamma(words(), &rec, &out), zylErrBadArgument);
}

TEST_F(GammaTest, FloatGammaConvertsThreeChannelsAndReportsUnknownTypes) {
  zylInitGammaType rec{};
  rec.inBits = rec.outBits = 8;
  rec.channels = 3;
  for (int k = 0; k < 3; ++k) rec.gamma[k] = 2.2f;
  rec.curveType[2] = 0x8001;  // inverse types exist only for tables
  rec.params[2][0] = 1.0f;
  State s(words(), ZYL_KillFloatGamma);
  ASSERT_EQ(ZYL_InitFloatGamma(words(), &rec, s.out()), zylOK);
  float px[4] = {7.0f, 128.0f, 255.0f, 128.0f};
  EXPECT_EQ(ZYL_FloatGamma(words(), px, s.get(), 1), zylErrNotImplemented);
  EXPECT_EQ(px[0], 7.0f);
  EXPECT_NEAR(px[1], std::pow(128 / 255.0, 2.2) * 255.0, 1e-3);  // no rounding
  EXPECT_FLOAT_EQ(px[2], 255.0f);
  EXPECT_EQ(px[3], 128.0f);  // unknown type: unchanged
}

// The float state keeps four channels: records of more (or fewer than the
// three the apply converts) are refused instead of overrunning it.
TEST_F(GammaTest, FloatGammaRefusesChannelCountsItCannotHold) {
  zylInitGammaType rec{};
  rec.inBits = rec.outBits = 8;
  for (uint16_t n : {1, 2, 5, 10}) {
    SCOPED_TRACE(n);
    rec.channels = n;
    void* out = this;
    EXPECT_EQ(ZYL_InitFloatGamma(words(), &rec, &out), zylErrBadArgument);
    EXPECT_EQ(out, this);
  }
}

}  // namespace
