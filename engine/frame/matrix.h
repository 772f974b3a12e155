// 3x3 single-precision matrix helpers shared by the profile store, the
// transform builder and the kernels. Matrices are row-major (element (r, c)
// at 3r + c) and act on column vectors. Intermediate sums are formed in
// double and stored as float, so both x86 builds give the same bits.
//
// The helpers that receive white points or primaries from profiles or
// callers report degenerate input instead of producing inf or NaN that would
// later be turned into integers: zylErrSingular for a singular matrix,
// zylErrBadArgument for a zero divisor (a row sum, a white Y or cone
// response of 0). On failure the output holds no partial result of use.
#ifndef TW_ENGINE_FRAME_MATRIX_H
#define TW_ENGINE_FRAME_MATRIX_H

#include <cstdint>

#include "frame/frame.h"

ZYL_INTERNAL void MV(copyMtrx)(float* dst, const float* src);
ZYL_INTERNAL void MV(copyMtrxMxN)(float* dst, const float* src, uint16_t m, uint16_t n);
// 0, or zylErrSingular with m unchanged when |det| < 1e-7.
ZYL_INTERNAL int MV(computeInvMtrx)(float (*m)[3]);
ZYL_INTERNAL void MV(compute3x3M3x1)(const float* M, float* v);
ZYL_INTERNAL void MV(compute3x3M3x3)(float* A, const float* B);
// RGB-to-XYZ matrix whose columns are P's scaled so that out (1,1,1) = white.
ZYL_INTERNAL int MV(tristim2mtrx)(float (*P)[3], float* white, float (*out)[3]);
// Each row r of P scaled to sum to white[r].
ZYL_INTERNAL int MV(getICCmtrx)(float (*P)[3], float* white, float (*out)[3]);
// P adapted from its own white (its row sums) to white by Bradford.
ZYL_INTERNAL int MV(getICCmtrxB)(float (*P)[3], float* white, float (*out)[3]);
// out = B^-1 A.
ZYL_INTERNAL int MV(getICCmtrxC)(float (*A)[3], float (*B)[3], float (*out)[3]);
// XYZ-to-device matrix diag(1/v) P^-1 for a white normalised to Y = 1, or
// with invert set its inverse, the device-to-XYZ matrix P diag(v).
ZYL_INTERNAL int MV(chroma2mtrx)(const float* P, const float* white, float (*out)[3],
                                 long invert);

#endif
