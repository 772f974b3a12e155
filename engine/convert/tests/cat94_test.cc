// CIE 1994 chromatic adaptation kernel: the published corresponding
// colours, the neutral rule, limits, refusals and failure paths.
#include <cmath>

#include "convert/appearance.h"
#include "convert_test_util.h"

namespace {

class CATTest : public EngineTest {};

constexpr double kPi = 3.14159265358979323846;
constexpr float kD65xy[2] = {0.3127f, 0.3290f};

// XYZ of a white of chromaticity xy at Y = 1.
void white_of(const float xy[2], float out[3]) {
  out[0] = xy[0] / xy[1];
  out[1] = 1.0f;
  out[2] = (1.0f - xy[0] - xy[1]) / xy[1];
}

// 11-bit XYZ codes in and out: the input matrix 2 I and the output matrix
// 0.5 I put the tables on the percent scale.
zylInitCATType record(const float xy1[2], double e1, const float xy2[2], double e2, float y0) {
  zylInitCATType r{};
  white_of(xy1, r.white1);
  white_of(xy2, r.white2);
  r.adaptingLuminance1 = static_cast<float>(e1 / (5 * kPi));
  r.adaptingLuminance2 = static_cast<float>(e2 / (5 * kPi));
  r.background = y0;
  r.inBits = r.outBits = 11;
  for (int i = 0; i < 3; ++i) {
    r.inMatrix[4 * i] = 2.0f;
    r.outMatrix[4 * i] = 0.5f;
  }
  return r;
}

uint16_t code(double percent) { return static_cast<uint16_t>(percent * 10.235 + 0.5); }

// The three worked cases published with the CIE 1994 model.
TEST_F(CATTest, PublishedCorrespondingColours) {
  const float illuminant_a[2] = {0.4476f, 0.4074f};
  const float other[2] = {0.37208f, 0.37529f};
  struct Row {
    const char* why;
    zylInitCATType rec;
    double in[3], out[3];
  } rows[] = {
      {"illuminant A to D65 at 1000 lx",
       record(illuminant_a, 1000, kD65xy, 1000, 20),
       {28.00, 21.26, 5.27},
       {24.03379521, 21.15621214, 17.64301199}},
      {"D65 from 100 to 1000 lx, Y0 50",
       record(kD65xy, 100, kD65xy, 1000, 50),
       {21.77, 19.18, 16.73},
       {21.12891746, 19.42980532, 19.49577765}},
      {"D65 to a yellowish white, 100 to 1000 lx",
       record(kD65xy, 100, other, 1000, 20),
       {7.818780, 6.157201, 28.099326},
       {9.14287406, 9.35843355, 15.95753504}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    State s(words(), ZYL_KillCAT);
    ASSERT_EQ(ZYL_InitCAT(words(), &r.rec, s.out()), zylOK);
    const Slots out =
        run(words(), ZYL_CAT, s.get(), {7, code(r.in[0]), code(r.in[1]), code(r.in[2])});
    EXPECT_EQ(out[0], 7);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c + 1], r.out[c] * 10.235, 2.0) << "channel " << c;
  }
}

// Identical sides adapt nothing: the kernel is outMatrix x inMatrix on the
// codes, quantised by the tables, for every colour whose cone responses are
// within the tables (negative ones are taken as 0, those above 200 % as
// 200 %).
TEST_F(CATTest, IdenticalSidesReturnTheInput) {
  const zylInitCATType rec = record(kD65xy, 500, kD65xy, 500, 20);
  State s(words(), ZYL_KillCAT);
  ASSERT_EQ(ZYL_InitCAT(words(), &rec, s.out()), zylOK);
  for (uint16_t x : {0, 100, 700, 1500, 1900})
    for (uint16_t y : {0, 400, 1024, 1800})
      for (uint16_t z : {0, 300, 1100, 1700}) {
        const double r = 0.40024 * x + 0.7076 * y - 0.08081 * z,
                     g = -0.2263 * x + 1.16532 * y + 0.0457 * z;
        if (r < 0 || g < 0 || r > 2040 || g > 2040 || 0.91822 * z > 2040) continue;
        const Slots out = run(words(), ZYL_CAT, s.get(), {0, x, y, z});
        ASSERT_NEAR(out[1], x, 3) << x << " " << y << " " << z;
        ASSERT_NEAR(out[2], y, 3) << x << " " << y << " " << z;
        ASSERT_NEAR(out[3], z, 3) << x << " " << y << " " << z;
      }
}

TEST_F(CATTest, NeutralPixelsGetTheRoundedMean) {
  zylInitCATType rec = record(kD65xy, 100, kD65xy, 1000, 50);
  State plain(words(), ZYL_KillCAT), neutral(words(), ZYL_KillCAT);
  ASSERT_EQ(ZYL_InitCAT(words(), &rec, plain.out()), zylOK);
  rec.neutralFlag = 1;
  ASSERT_EQ(ZYL_InitCAT(words(), &rec, neutral.out()), zylOK);
  struct Row {
    const char* why;
    Slots in;
    bool is_neutral;
  } rows[] = {
      {"differences of 11 are neutral", {0, 1000, 1011, 1000}, true},
      {"a difference of 12 is not", {0, 1000, 1012, 1000}, false},
      {"Y to Z of 12 is not", {0, 1000, 1000, 1012}, false},
      {"below on both sides", {0, 1011, 1000, 989}, true},
      {"at the top, differences of 11 stay neutral", {0, 2000, 2011, 2000}, true},
      // Down to an eighth of the scale (code 256) the fixed distance
      // stands; below, it shrinks with the largest code: near black a few
      // codes are a strong colour, not rounding.
      {"mid tones keep the fixed distance", {0, 900, 911, 900}, true},
      {"a quarter down, 6 of 500 is neutral", {0, 500, 506, 500}, true},
      {"and 5 of 500", {0, 500, 505, 500}, true},
      {"at an eighth, 11 of 256 still", {0, 245, 256, 245}, true},
      {"below, 10 of 200 is a colour", {0, 200, 210, 200}, false},
      {"and 9 of 200 is not", {0, 200, 209, 200}, true},
      {"a dark green is not gray", {0, 15, 21, 10}, false},
      {"nor a darker red", {0, 9, 4, 4}, false},
      {"a dark gray's rounding of 2 codes is neutral", {0, 12, 14, 13}, true},
      {"3 codes near black are a colour", {0, 12, 15, 13}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const Slots computed = run(words(), ZYL_CAT, plain.get(), r.in);
    const Slots got = run(words(), ZYL_CAT, neutral.get(), r.in);
    if (!r.is_neutral) {
      EXPECT_EQ(got, computed);
      continue;
    }
    const int mean = ((computed[1] + computed[2] + computed[3]) * 4 + 6) / 3 >> 2;
    EXPECT_EQ(got, (Slots{0, static_cast<uint16_t>(mean), static_cast<uint16_t>(mean),
                          static_cast<uint16_t>(mean)}));
    EXPECT_NE(computed[1], computed[3]);  // the rule changed something
  }
}

// Inputs and matrices that leave the tables' ranges are limited instead of
// read out of bounds; outputs are clamped to the output depth.
TEST_F(CATTest, LimitsInputsSumsAndOutputs) {
  zylInitCATType rec = record(kD65xy, 500, kD65xy, 500, 20);
  State s(words(), ZYL_KillCAT);
  ASSERT_EQ(ZYL_InitCAT(words(), &rec, s.out()), zylOK);
  EXPECT_EQ(run(words(), ZYL_CAT, s.get(), {0, 65535, 4095, 2048}),
            run(words(), ZYL_CAT, s.get(), {0, 2047, 2047, 2047}));
  // A tenfold input matrix pushes the cone sums far beyond 2047 and a
  // negative one below 0.
  for (float gain : {20.0f, -2.0f}) {
    SCOPED_TRACE(gain);
    zylInitCATType strong = rec;
    for (int i = 0; i < 3; ++i) strong.inMatrix[4 * i] = gain;
    State t(words(), ZYL_KillCAT);
    ASSERT_EQ(ZYL_InitCAT(words(), &strong, t.out()), zylOK);
    const Slots out = run(words(), ZYL_CAT, t.get(), {0, 2047, 2047, 2047});
    for (int c = 1; c < 4; ++c) EXPECT_LE(out[c], 2047);
    if (gain < 0) {
      EXPECT_EQ(out, (Slots{0, 0, 0, 0}));
    }
  }
  // Eight output bits: the 11-bit sums are shifted down by 3.
  zylInitCATType eight = rec;
  eight.outBits = 8;
  State e(words(), ZYL_KillCAT);
  ASSERT_EQ(ZYL_InitCAT(words(), &eight, e.out()), zylOK);
  const Slots wide = run(words(), ZYL_CAT, s.get(), {0, 800, 900, 1000});
  const Slots narrow = run(words(), ZYL_CAT, e.get(), {0, 800, 900, 1000});
  for (int c = 1; c < 4; ++c) EXPECT_NEAR(narrow[c], wide[c] / 8.0, 1.0);
  for (int i = 0; i < 3; ++i) eight.outMatrix[4 * i] = 0.6f;  // white beyond the output range
  State bright(words(), ZYL_KillCAT);
  ASSERT_EQ(ZYL_InitCAT(words(), &eight, bright.out()), zylOK);
  EXPECT_EQ(run(words(), ZYL_CAT, bright.get(), {0, 2047, 2047, 2047}), (Slots{0, 255, 255, 255}));
}

TEST_F(CATTest, RefusesRecordsItCannotBuild) {
  const zylInitCATType good = record(kD65xy, 500, kD65xy, 500, 20);
  struct Row {
    const char* why;
    void (*edit)(zylInitCATType&);
    int rc;
  } rows[] = {
      {"12 output bits would shift by -1", [](zylInitCATType& r) { r.outBits = 12; },
       zylErrNotImplemented},
      {"0 output bits", [](zylInitCATType& r) { r.outBits = 0; }, zylErrNotImplemented},
      {"17 input bits", [](zylInitCATType& r) { r.inBits = 17; }, zylErrNotImplemented},
      {"negative input bits", [](zylInitCATType& r) { r.inBits = -3; }, zylErrNotImplemented},
      {"white 1 with Y 0", [](zylInitCATType& r) { r.white1[1] = 0; }, zylErrBadArgument},
      {"white 2 with Y 0", [](zylInitCATType& r) { r.white2[1] = 0; }, zylErrBadArgument},
      {"NaN luminance", [](zylInitCATType& r) { r.adaptingLuminance2 = NAN; }, zylErrBadArgument},
      {"infinite matrix", [](zylInitCATType& r) { r.outMatrix[4] = INFINITY; }, zylErrBadArgument},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    zylInitCATType rec = good;
    r.edit(rec);
    void* out = this;
    EXPECT_EQ(ZYL_InitCAT(words(), &rec, &out), r.rc);
    EXPECT_EQ(out, this);
  }
  void* out = this;
  EXPECT_EQ(ZYL_InitCAT(nullptr, &good, &out), zylErrNoContext);
  EXPECT_EQ(ZYL_InitCAT(words(), nullptr, &out), zylErrBadArgument);
  EXPECT_EQ(out, this);
}

TEST_F(CATTest, EveryAllocationFailureLeavesNothing) {
  const zylInitCATType rec = record(kD65xy, 100, kD65xy, 1000, 50);
  const long failures = walk_allocation_failures([&] {
    void* state = this;
    const int rc = ZYL_InitCAT(words(), &rec, &state);
    if (rc == zylOK)
      EXPECT_EQ(ZYL_KillCAT(words(), state), zylOK);
    else
      EXPECT_EQ(state, this);
    return rc;
  });
  EXPECT_EQ(failures, 4);  // header, input tables, output tables, work table
}

TEST_F(CATTest, NullContextAndNullState) {
  Slots px{1, 2, 3, 4};
  EXPECT_EQ(ZYL_CAT(nullptr, px.data(), nullptr, 1), zylErrNoContext);
  EXPECT_EQ(ZYL_CAT(words(), px.data(), nullptr, 1), zylErrMissing);
  EXPECT_EQ(px, (Slots{1, 2, 3, 4}));
  EXPECT_EQ(ZYL_KillCAT(nullptr, nullptr), zylErrNoContext);
  EXPECT_EQ(ZYL_KillCAT(words(), nullptr), zylErrMissing);
}

}  // namespace
