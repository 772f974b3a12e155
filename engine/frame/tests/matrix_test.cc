/*
 * Checks the 3x3 colour-matrix routines against published sRGB matrices, inverse round trips and
 * degenerate input. Every matrix is a row-major float[3][3] or a flat nine-float array. The
 * routines return zylOK, zylErrSingular or zylErrBadArgument, and several tests also check what
 * the output holds after a refusal. Tolerances follow the precision of each reference table: seven
 * decimals for the D65 matrix, four for the D50 colorants.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frame/matrix.h"

namespace {

using M3 = float[3][3];

// Walks the nine row-major elements; a tolerance of 0 demands exact equality, used where every
// value is exactly representable in float.
void expect_near(const float* got, const float* want, double tolerance) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "element " << i;
}

// sRGB primaries as XYZ columns (chromaticities with Y = 1 scaled by y).
void srgb_primaries(M3 p) {
  // Each primary becomes the column (x/y, 1, (1-x-y)/y); for red, x = 0.64 and y = 0.33 give
  // (1.9394, 1, 0.0909).
  const double xy[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  for (int c = 0; c < 3; ++c) {
    double x = xy[c][0], y = xy[c][1];
    p[0][c] = static_cast<float>(x / y);
    p[1][c] = 1.0f;
    p[2][c] = static_cast<float>((1 - x - y) / y);
  }
}

// sRGB to XYZ for the D65 white (0.95047, 1, 1.08883), to seven decimals.
const float kSrgbD65[9] = {0.4124564f, 0.3575761f, 0.1804375f, 0.2126729f, 0.7151522f,
                           0.0721750f, 0.0193339f, 0.1191920f, 0.9503041f};
// The Bradford-adapted sRGB colorants of every ICC sRGB profile.
const float kSrgbD50[9] = {0.4361f, 0.3851f, 0.1431f, 0.2225f, 0.7169f,
                           0.0606f, 0.0139f, 0.0971f, 0.7141f};

TEST(Matrix, PublishedMatrices) {
  M3 p, out;
  srgb_primaries(p);
  float d65[3] = {0.95047f, 1.0f, 1.08883f};
  // The primaries only have Y = 1, so the published matrix matches only after each column is
  // scaled so the rows sum to the D65 white.
  ASSERT_EQ(MV(tristim2mtrx)(p, d65, out), zylOK);
  expect_near(&out[0][0], kSrgbD65, 1e-4);

  M3 srgb;
  std::memcpy(srgb, kSrgbD65, sizeof srgb);
  float d50[3] = {0.9642f, 1.0f, 0.8249f};
  // The reference colorants have four decimals, hence the looser 2e-4.
  ASSERT_EQ(MV(getICCmtrxB)(srgb, d50, out), zylOK);
  expect_near(&out[0][0], kSrgbD50, 2e-4);
  // Each row sum is the image of device white (1, 1, 1), so after adaptation it must equal the D50
  // white component.
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(out[r][0] + out[r][1] + out[r][2], d50[r], 2e-4);

  // Adapting to the matrix's own white changes nothing.
  float own[3] = {kSrgbD65[0] + kSrgbD65[1] + kSrgbD65[2], kSrgbD65[3] + kSrgbD65[4] + kSrgbD65[5],
                  kSrgbD65[6] + kSrgbD65[7] + kSrgbD65[8]};
  // The white is taken as the row sums of the matrix itself, so the adaptation has nothing to
  // move.
  ASSERT_EQ(MV(getICCmtrxB)(srgb, own, out), zylOK);
  expect_near(&out[0][0], kSrgbD65, 1e-4);  // the stored inverse has four decimals
}

TEST(Matrix, InverseRoundTripsAndSingular) {
  // The cases are the identity, a four-decimal sRGB matrix, a symmetric tridiagonal matrix, and a
  // scaled anti-diagonal that needs row exchanges.
  const float cases[][9] = {
      {1, 0, 0, 0, 1, 0, 0, 0, 1},
      {0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f},
      {2, -1, 0, -1, 2, -1, 0, -1, 2},
      {0, 0, 3, 0, 5, 0, 7, 0, 0},
  };
  for (const auto& c : cases) {
    M3 m;
    std::memcpy(m, c, sizeof m);
    // Inversion happens in place, so the original is kept in c for the product.
    ASSERT_EQ(MV(computeInvMtrx)(m), zylOK);
    float product[9];
    std::memcpy(product, c, sizeof product);
    // The first argument is overwritten with first × second, here original × inverse, which should
    // be the identity.
    MV(compute3x3M3x3)(product, &m[0][0]);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expect_near(product, identity, 1e-5);
  }
  struct Row {
    float m[9];
    const char* why;
  } singular[] = {
      {{5e-8f, 0, 0, 0, 1, 0, 0, 0, 1}, "determinant 5e-8"},
      {{1, 2, 3, 2, 4, 6, 1, 1, 1}, "dependent rows"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0}, "zero"},
      {{__builtin_nanf(""), 0, 0, 0, 1, 0, 0, 0, 1}, "NaN element"},
  };
  for (const Row& row : singular) {
    SCOPED_TRACE(row.why);
    M3 m;
    std::memcpy(m, row.m, sizeof m);
    // A determinant of 5e-8 is refused like an exact zero, so the singular test has a threshold
    // above such tiny values; NaN is refused too.
    EXPECT_EQ(MV(computeInvMtrx)(m), zylErrSingular);
    // A refused matrix keeps its bytes, so callers can go on using it.
    EXPECT_EQ(std::memcmp(m, row.m, sizeof m), 0) << "left unchanged";
  }
}

TEST(Matrix, TristimAndChroma) {
  M3 identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, out;
  float d50[3] = {0.9642f, 1.0f, 0.8249f};
  // With identity primaries each column is scaled by one white component, which gives the white on
  // the diagonal exactly.
  ASSERT_EQ(MV(tristim2mtrx)(identity, d50, out), zylOK);
  const float diagonal[9] = {0.9642f, 0, 0, 0, 1, 0, 0, 0, 0.8249f};
  expect_near(&out[0][0], diagonal, 0);

  // chroma2mtrx with invert gives the device-to-XYZ matrix that tristim2mtrx
  // builds for a white of Y = 1; without it, its inverse.
  M3 p;
  srgb_primaries(p);
  float d65[3] = {0.95047f, 1.0f, 1.08883f};
  M3 forward, backward;
  ASSERT_EQ(MV(chroma2mtrx)(&p[0][0], d65, forward, 1), zylOK);
  expect_near(&forward[0][0], kSrgbD65, 1e-4);
  ASSERT_EQ(MV(chroma2mtrx)(&p[0][0], d65, backward, 0), zylOK);
  // backward × forward must be the identity, which ties the invert flag's two results together.
  MV(compute3x3M3x3)(&backward[0][0], &forward[0][0]);
  expect_near(&backward[0][0], &identity[0][0], 1e-5);

  // All rows are equal, so the matrix has rank 1 and both builders refuse it.
  M3 flat = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  EXPECT_EQ(MV(tristim2mtrx)(flat, d50, out), zylErrSingular);
  EXPECT_EQ(MV(chroma2mtrx)(&flat[0][0], d50, out, 1), zylErrSingular);
  expect_near(&out[0][0], &flat[0][0], 0);  // out keeps P for callers that ignore the result
  float no_y[3] = {0.9f, 0.0f, 0.8f};
  // A white whose Y is 0 is refused as a bad argument rather than as singular.
  EXPECT_EQ(MV(chroma2mtrx)(&p[0][0], no_y, out, 1), zylErrBadArgument);
}

TEST(Matrix, DegenerateRowsAndProducts) {
  M3 p = {{0.5f, 0.25f, 0.25f}, {0, 0, 0}, {1, 1, 2}}, out;
  float white[3] = {2, 1, 1};
  // Row 1 sums to 0, so it cannot be scaled to a white component.
  EXPECT_EQ(MV(getICCmtrx)(p, white, out), zylErrBadArgument) << "row sum 0";
  p[1][1] = 4;
  // getICCmtrx scales each row to sum to the matching white component. The row sums are 1, 4 and 4
  // against the white (2, 1, 1), so the rows are multiplied by 2, 1/4 and 1/4.
  ASSERT_EQ(MV(getICCmtrx)(p, white, out), zylOK);
  const float scaled[9] = {1, 0.5f, 0.5f, 0, 1, 0, 0.25f, 0.25f, 0.5f};
  expect_near(&out[0][0], scaled, 0);
  M3 zero = {};
  EXPECT_EQ(MV(getICCmtrxB)(zero, white, out), zylErrBadArgument);
  M3 singular = {{1, 2, 3}, {2, 4, 6}, {0, 0, 1}};
  // Only B is singular here, and the refusal leaves a copy of B in out.
  EXPECT_EQ(MV(getICCmtrxC)(p, singular, out), zylErrSingular);
  expect_near(&out[0][0], &singular[0][0], 0);  // out keeps B
  M3 two = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
  // The two scaled identities cancel, giving the identity exactly.
  ASSERT_EQ(MV(getICCmtrxC)(two, two, out), zylOK);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  expect_near(&out[0][0], identity, 0);

  float v[3] = {1, 2, 3};
  const float m[9] = {1, 0, 0, 0, 0, 1, 0, 1, 0};
  // v is overwritten with m × v; m swaps the second and third components, so (1, 2, 3) becomes (1,
  // 3, 2).
  MV(compute3x3M3x1)(m, v);
  EXPECT_EQ(v[1], 3);
  EXPECT_EQ(v[2], 2);
  float a[9] = {1, 2, 0, 0, 1, 0, 0, 0, 1};
  // This is a := a × m, so m swaps a's columns 1 and 2: row 0 goes from (1, 2, 0) to (1, 0, 2).
  MV(compute3x3M3x3)(a, m);
  EXPECT_EQ(a[1], 0);
  EXPECT_EQ(a[2], 2);

  float src[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, dst[9] = {};
  // Zero rows copy nothing; two rows of three copy elements 0 to 5, so dst[5] is 6 and dst[6]
  // keeps its 0.
  MV(copyMtrxMxN)(dst, src, 0, 3);
  EXPECT_EQ(dst[0], 0);
  MV(copyMtrxMxN)(dst, src, 2, 3);
  EXPECT_EQ(dst[5], 6);
  EXPECT_EQ(dst[6], 0);
  MV(copyMtrx)(dst, src);
  EXPECT_EQ(std::memcmp(dst, src, sizeof src), 0);
}

}  // namespace
