/*
 * Builds the 3x3 colour matrices that profiles and transforms need from primaries and white
 * points, on top of a cofactor inverse and in-place matrix products. Products and sums are formed
 * in double and rounded to float on each store. compute3x3M3x3 always overwrites its left operand
 * with the product, so every chain below is written as a left-to-right series of right
 * multiplications. Every builder copies the inputs it still needs before writing `out`, so input
 * and output may be the same matrix.
 */
#include "frame/matrix.h"

#include <cmath>
#include <cstring>

namespace {

// Bradford cone-response matrix and its stored four-decimal inverse.
constexpr float kBradford[9] = {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f,
                                0.0367f, 0.0389f, -0.0685f, 1.0296f};
constexpr float kBradfordInverse[9] = {0.9870f, -0.1471f, 0.1600f, 0.4323f, 0.5184f,
                                       0.0493f, -0.0085f, 0.0400f, 0.9685f};
// The starting point of the diagonal cone-ratio matrix in getICCmtrxB, whose three diagonal
// entries are then overwritten.
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A determinant below this magnitude (after rounding to float) is singular.
constexpr double kSingularLimit = 1e-7;

// Views a 3x3 array as nine row-major floats, with element (r, c) at 3r + c.
float* flat(float (*m)[3]) { return &m[0][0]; }

// Forms the sum in double; callers round the result to float only when they store it.
double dot3(const float* row, double x, double y, double z) {
  return row[0] * x + row[1] * y + row[2] * z;
}

// Rejects zero, infinities and NaN, so a quotient by d is always finite when the numerator is.
bool usable_divisor(double d) { return d != 0.0 && std::isfinite(d); }

}  // namespace

// memmove rather than memcpy, so dst and src may overlap.
ZYL_INTERNAL void MV(copyMtrx)(float* dst, const float* src) { std::memmove(dst, src, 9 * sizeof(float)); }

ZYL_INTERNAL void MV(copyMtrxMxN)(float* dst, const float* src, uint16_t m, uint16_t n) {
  std::memmove(dst, src, static_cast<size_t>(m) * n * sizeof(float));
}

// c00, c01 and c02 are the row-0 minors. Their alternating signs are applied in the determinant
// and in inv[3], which expands det along row 0.
ZYL_INTERNAL int MV(computeInvMtrx)(float (*m)[3]) {
  const float* a = flat(m);
  double c00 = static_cast<double>(a[4]) * a[8] - static_cast<double>(a[5]) * a[7];
  double c01 = static_cast<double>(a[3]) * a[8] - static_cast<double>(a[5]) * a[6];
  double c02 = static_cast<double>(a[3]) * a[7] - static_cast<double>(a[4]) * a[6];
  // det is rounded to float before the test, so the 1e-7 limit applies to the float value.
  float det = static_cast<float>(a[0] * c00 - a[1] * c01 + a[2] * c02);
  // The negated >= also sends a NaN determinant to the singular branch. isfinite catches an
  // infinite one. In both cases m is returned unchanged.
  if (!(std::fabs(static_cast<double>(det)) >= kSingularLimit) || !std::isfinite(det))
    return zylErrSingular;
  double d = det;
  float inv[9];
  // Element (i, j) of the inverse is the cofactor of (j, i) over det.
  inv[0] = static_cast<float>(c00 / d);
  inv[1] = static_cast<float>((static_cast<double>(a[2]) * a[7] - static_cast<double>(a[1]) * a[8]) / d);
  inv[2] = static_cast<float>((static_cast<double>(a[1]) * a[5] - static_cast<double>(a[2]) * a[4]) / d);
  inv[3] = static_cast<float>(-c01 / d);
  inv[4] = static_cast<float>((static_cast<double>(a[0]) * a[8] - static_cast<double>(a[2]) * a[6]) / d);
  inv[5] = static_cast<float>((static_cast<double>(a[2]) * a[3] - static_cast<double>(a[0]) * a[5]) / d);
  inv[6] = static_cast<float>(c02 / d);
  inv[7] = static_cast<float>((static_cast<double>(a[1]) * a[6] - static_cast<double>(a[0]) * a[7]) / d);
  inv[8] = static_cast<float>((static_cast<double>(a[0]) * a[4] - static_cast<double>(a[1]) * a[3]) / d);
  // m is overwritten only after all nine entries are computed, because each entry reads the
  // original a.
  std::memcpy(flat(m), inv, sizeof inv);
  return zylOK;
}

ZYL_INTERNAL void MV(compute3x3M3x1)(const float* M, float* v) {
  // The inputs are read before any output is written, so the vector can be transformed in place.
  double x = v[0], y = v[1], z = v[2];
  for (int r = 0; r < 3; ++r) v[r] = static_cast<float>(dot3(M + 3 * r, x, y, z));
}

// Computes A = A * B one row at a time, saving each row of A before overwriting it. B is read in
// full for every row, so it must not be A itself.
ZYL_INTERNAL void MV(compute3x3M3x3)(float* A, const float* B) {
  for (int r = 0; r < 3; ++r) {
    double a0 = A[3 * r], a1 = A[3 * r + 1], a2 = A[3 * r + 2];
    for (int c = 0; c < 3; ++c)
      A[3 * r + c] = static_cast<float>(a0 * B[c] + a1 * B[3 + c] + a2 * B[6 + c]);
  }
}

// Example: P = diag(2, 2, 2) and white (1, 1, 1) give P^-1 = diag(0.5, 0.5, 0.5) and s = (0.5,
// 0.5, 0.5). Then out = identity, and out (1, 1, 1) = white.
ZYL_INTERNAL int MV(tristim2mtrx)(float (*P)[3], float* white, float (*out)[3]) {
  float p[9];
  std::memcpy(p, flat(P), sizeof p);
  std::memcpy(flat(out), p, sizeof p);
  // On a singular P, out is left holding the copy of P.
  if (MV(computeInvMtrx)(out) != zylOK) return zylErrSingular;
  float s[3] = {white[0], white[1], white[2]};
  MV(compute3x3M3x1)(flat(out), s);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = static_cast<float>(static_cast<double>(p[3 * r + c]) * s[c]);
  return zylOK;
}

// Example: the row (1, 1, 2) has sum 4. With white[r] = 2 this gives k = 0.5 and the row (0.5,
// 0.5, 1). All three scales are checked before out is written, so on error out is untouched.
ZYL_INTERNAL int MV(getICCmtrx)(float (*P)[3], float* white, float (*out)[3]) {
  float k[3];
  for (int r = 0; r < 3; ++r) {
    double sum = static_cast<double>(P[r][0]) + P[r][1] + P[r][2];
    if (!usable_divisor(sum)) return zylErrBadArgument;
    k[r] = static_cast<float>(white[r] / sum);
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = static_cast<float>(static_cast<double>(k[r]) * P[r][c]);
  return zylOK;
}

ZYL_INTERNAL int MV(getICCmtrxB)(float (*P)[3], float* white, float (*out)[3]) {
  float ws[3];
  // Each row sum is P (1, 1, 1), the source white.
  for (int r = 0; r < 3; ++r) ws[r] = static_cast<float>(static_cast<double>(P[r][0]) + P[r][1] + P[r][2]);
  float rho_s[3] = {ws[0], ws[1], ws[2]};
  float rho_d[3] = {white[0], white[1], white[2]};
  MV(compute3x3M3x1)(kBradford, rho_s);
  MV(compute3x3M3x1)(kBradford, rho_d);
  float d[9];
  MV(copyMtrx)(d, kIdentity);
  for (int i = 0; i < 3; ++i) {
    // A zero or non-finite source cone response returns before out is written.
    if (!usable_divisor(rho_s[i])) return zylErrBadArgument;
    d[4 * i] = static_cast<float>(static_cast<double>(rho_d[i]) / rho_s[i]);
  }
  float p[9];
  std::memcpy(p, flat(P), sizeof p);  // P and out may be the same matrix
  // The result is out = Minv * D * M * P, with d first turned into D * M. The order of these calls
  // sets the order of the product.
  MV(compute3x3M3x3)(d, kBradford);
  MV(copyMtrx)(flat(out), kBradfordInverse);
  MV(compute3x3M3x3)(flat(out), d);
  MV(compute3x3M3x3)(flat(out), p);
  return zylOK;
}

// Both inputs are copied first, so A, B and out may be any mix of the same matrix.
ZYL_INTERNAL int MV(getICCmtrxC)(float (*A)[3], float (*B)[3], float (*out)[3]) {
  float a[9];
  std::memcpy(a, flat(A), sizeof a);
  float inv[9];
  std::memcpy(inv, flat(B), sizeof inv);
  // A singular B leaves B in out: callers that do not look at the result
  // still find a defined matrix there.
  if (MV(computeInvMtrx)(reinterpret_cast<float(*)[3]>(inv)) != zylOK) {
    std::memcpy(flat(out), inv, sizeof inv);
    return zylErrSingular;
  }
  // inv times a, which is B^-1 A.
  MV(compute3x3M3x3)(inv, a);
  std::memcpy(flat(out), inv, sizeof inv);
  return zylOK;
}

ZYL_INTERNAL int MV(chroma2mtrx)(const float* P, const float* white, float (*out)[3],
                                 long invert) {
  // Example: white (2, 4, 6) is normalised to w = (0.5, 1, 1.5).
  if (!usable_divisor(white[1])) return zylErrBadArgument;
  float w[3] = {static_cast<float>(static_cast<double>(white[0]) / white[1]), 1.0f,
                static_cast<float>(static_cast<double>(white[2]) / white[1])};
  float m[9];
  MV(copyMtrx)(m, P);
  if (MV(computeInvMtrx)(reinterpret_cast<float(*)[3]>(m)) != zylOK) {
    std::memcpy(flat(out), m, sizeof m);  // out keeps P, as for getICCmtrxC
    return zylErrSingular;
  }
  float v[3] = {w[0], w[1], w[2]};
  // v = P^-1 w, the amount of each device channel that makes up the white.
  MV(compute3x3M3x1)(m, v);
  for (int r = 0; r < 3; ++r) {
    if (!usable_divisor(v[r])) return zylErrBadArgument;
    // Row r of P^-1 is scaled by 1 / v[r], so the matrix maps w to (1, 1, 1).
    float scale = static_cast<float>(1.0 / v[r]);
    for (int c = 0; c < 3; ++c) m[3 * r + c] = static_cast<float>(static_cast<double>(m[3 * r + c]) * scale);
  }
  std::memcpy(flat(out), m, sizeof m);
  // A singular result is inverted in place only on success. On zylErrSingular, out keeps the
  // forward matrix.
  if (invert != 0) return MV(computeInvMtrx)(out);
  return zylOK;
}
