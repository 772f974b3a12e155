// Kernel states of the table-driven PCS kernels (XYZ, normalised XYZ and
// Lab), shared between the plain, normalised and absolute-intent Inits,
// and the per-pixel steps that read them.
#ifndef TW_ENGINE_CONVERT_LAB_TABLES_H
#define TW_ENGINE_CONVERT_LAB_TABLES_H

#include <algorithm>
#include <cstdint>

#include "convert/convert.h"

namespace tw::convert {

constexpr int kCodeLevels = 2048;  // 11-bit XYZ and HQ Lab codes
constexpr int kCodeMax = 2047;
constexpr int kFxLevels = 4096;    // index range of the inverse-f tables

// XYZ (or normalised XYZ) to 8-bit Lab. The a*/b* tables carry five
// fraction bits and a half step, so XA - YA >> 5 rounds.
struct XYZ2LabState {
  uint8_t L[kCodeLevels];
  uint16_t XA[kCodeLevels];
  uint16_t YA[kCodeLevels];
  uint16_t YB[kCodeLevels];
  uint16_t ZB[kCodeLevels];
};

struct XYZ2LabHQState {
  uint16_t inMax;
  uint16_t outMax;
  uint16_t overflowMask;  // -2^outBits, sign-extended when applied
  uint16_t shift;
  uint16_t L[kCodeLevels];
  int32_t XA[kCodeLevels];
  int32_t YA[kCodeLevels];
  int32_t YB[kCodeLevels];
  int32_t ZB[kCodeLevels];
};

// The mask of the bits above an out_bits-bit code.
inline uint16_t overflow_mask(int bits) { return static_cast<uint16_t>(0x10000 - (1 << bits)); }

// Fills the four component tables of a high-precision XYZ-to-Lab state:
// X and Y for a* (scale 500), Y and Z for b* (scale 200), the first of each
// pair raised by half the code range. n holds each component's last linear
// entry and w its white or scale, as `fill` takes them.
using HQTableFill = void (*)(uint32_t* table, int count, int n, long a, long b, long c, float s,
                             long e, float w, long g);
inline void fill_hq_tables(XYZ2LabHQState* s, HQTableFill fill, int levels, float sf,
                           const int (&n)[3], const float (&w)[3]) {
  const long c = levels / 256, g = levels / 2;
  auto words = [](int32_t* table) { return reinterpret_cast<uint32_t*>(table); };
  fill(words(s->XA), levels, n[0], 500, 32, c, sf, 16, w[0], g);
  fill(words(s->YA), levels, n[1], 500, 32, c, sf, 0, w[1], 0);
  fill(words(s->YB), levels, n[1], 200, 32, c, sf, 16, w[1], g);
  fill(words(s->ZB), levels, n[2], 200, 32, c, sf, 0, w[2], 0);
}

// The code maxima and the fixed point of a high-precision XYZ-to-Lab state.
inline void finish_hq_state(XYZ2LabHQState* s, int in_max, int out_max, int out_bits) {
  s->inMax = static_cast<uint16_t>(in_max);
  s->outMax = static_cast<uint16_t>(out_max);
  s->overflowMask = overflow_mask(out_bits);
  s->shift = 5;
}

// 8-bit Lab to XYZ (or normalised XYZ): Y by L, f(Y) by L with the a*/b*
// terms added in the same fixed point, and X/Z by the resulting f value.
struct Lab2XYZState {
  uint16_t YT[256];
  int16_t FY[256];
  int16_t A[256];
  int16_t B[256];
  uint16_t XT[kFxLevels];
  uint16_t ZT[kFxLevels];
};

struct Lab2XYZHQState {
  uint16_t inMax;
  uint16_t outMax;
  uint16_t offset;
  uint16_t shift;
  uint16_t YT[kCodeLevels];
  int16_t FY[kCodeLevels];
  int16_t A[kCodeLevels];
  int16_t B[kCodeLevels];
  uint16_t XT[kFxLevels];
  uint16_t ZT[kFxLevels];
};

struct Lab2XnYnZnHQState {
  uint16_t inMax;
  uint16_t outMax;
  uint16_t YN[kCodeLevels];
  int16_t FY[kCodeLevels];
  int16_t A[kCodeLevels];
  int16_t B[kCodeLevels];
  uint16_t XN[kFxLevels];
  uint16_t ZN[kFxLevels];
};

// Entries of the HQ a*/b* tables stay below 2^30 so that every table
// difference fits in 32 bits, whatever white the record carries.
inline uint32_t to_hq_entry(double v) {
  int32_t t = trunc_sat(v);
  return t < 0 ? 0u : std::min<uint32_t>(static_cast<uint32_t>(t), 1u << 30);
}

// Last index of a table's linear segment, kept inside an 11-bit table.
inline int linear_limit(double v) { return std::clamp<int32_t>(trunc_sat(v), -1, kCodeMax); }

// a* or b* from two 16-bit table terms: the difference as a signed 16-bit
// value, shifted out of its five fraction bits and limited to 0..255.
inline uint16_t lab_ab_normal(uint16_t plus, uint16_t minus) {
  int v = static_cast<int16_t>(static_cast<uint16_t>(plus - minus)) >> 5;
  return static_cast<uint16_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline void xyz_to_lab_normal(const XYZ2LabState& s, unsigned x, unsigned y, unsigned z, uint16_t out[3]) {
  x = limit(x, kCodeMax);
  y = limit(y, kCodeMax);
  z = limit(z, kCodeMax);
  out[0] = s.L[y];
  out[1] = lab_ab_normal(s.XA[x], s.YA[y]);
  out[2] = lab_ab_normal(s.YB[y], s.ZB[z]);
}

inline uint16_t lab_ab_hq(int32_t plus, int32_t minus, const XYZ2LabHQState& s) {
  int32_t v = (plus - minus) >> s.shift;
  if (v & static_cast<int32_t>(static_cast<int16_t>(s.overflowMask))) v = v < 0 ? 0 : s.outMax;
  return static_cast<uint16_t>(v);
}

inline void xyz_to_lab_hq(const XYZ2LabHQState& s, unsigned x, unsigned y, unsigned z, uint16_t out[3]) {
  x = limit(x, s.inMax);
  y = limit(y, s.inMax);
  z = limit(z, s.inMax);
  out[0] = s.L[y];
  out[1] = lab_ab_hq(s.XA[x], s.YA[y], s);
  out[2] = lab_ab_hq(s.YB[y], s.ZB[z], s);
}

// f value (fixed point) plus offset, negative to 0, shifted, and kept
// inside the inverse table.
inline unsigned fx_index(int sum, int offset, int shift) {
  int v = static_cast<int16_t>(sum) + offset;
  if (v < 0) v = 0;
  v >>= shift;
  return static_cast<unsigned>(v < kFxLevels ? v : kFxLevels - 1);
}

}  // namespace tw::convert

#endif
