// Matrix kernels: three channels through a 3x3 matrix with offsets,
// optionally after per-channel input curves. The 16-bit kernel folds each
// coefficient, the input curve of its column and all scaling into one table
// of fixed-point products per coefficient (four fraction bits plus s extra
// bits so an output of ob bits keeps 12 significant bits before the shift);
// the apply is nine lookups, additions, a shift and a rounding per pixel.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert/convert.h"
#include "convert/curves.h"

using namespace tw::convert;

namespace {

// Bounds of the fixed-point tables: three entries and an offset always sum
// inside 32 bits.
constexpr int32_t kEntryLimit = 1 << 28;

int32_t to_entry(double v) { return std::clamp(trunc_sat(v), -kEntryLimit, kEntryLimit); }

double scaled_coefficient(float coef, uint32_t scale_type) {
  return scale_type == 1 ? coef * 0.5 : scale_type == 2 ? coef * 2.0 : coef;
}

struct Mtrx16State {
  int32_t* tables;  // nine blocks of `entries`, block 3r + j for m[r][j]; owned
  int16_t entries;
  int16_t shift;
  int32_t rangeMask;  // -2^ob
  int16_t outMax;
  uint32_t compat;
  int32_t offset[3];
};

struct FloatMtrxState {
  float m[9];
  uint16_t inMax;
  uint16_t outMax;
  float offset[3];
};

// Parameters that a curve type's formula reads, for the equality test of
// shared input curves.
int used_params(uint16_t type) {
  switch (type & ~kInverseCurve) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    default: return ZYL_CURVE_PARAMS;
  }
}

}  // namespace

// Float curve table of count entries on the scale S = gain x outMax for
// inputs 0..inMax; every type but the pure powers is limited to 0..S.
ZYL_INTERNAL int MV(computeGammaLut)(float* out, float gamma, int gain, int inMax, int outMax, int count,
                                     uint16_t type, const float params[6]) {
  if (out == nullptr) return zylErrBadArgument;
  if (count > 0) out[0] = 0.0f;
  if (!curve_type_known(type)) return zylErrNotImplemented;
  if (params == nullptr) return zylErrBadArgument;
  const double scale = static_cast<double>(gain) * outMax;
  const bool limited = type != 0 && type != kInverseCurve;
  for (int i = 1; i < count; ++i) {
    const double x = i / static_cast<double>(inMax);
    double v = curve_value(type, x, gamma, params) * scale;
    if (limited) v = clamp_curve(v, scale);
    out[i] = static_cast<float>(v);
  }
  return zylOK;
}

// Coefficient table of a column without input curve: a running single-
// precision sum of the per-code step.
ZYL_INTERNAL int MV(computeMtrx16LUT)(int32_t* out, float coef, int rounding, int gain, int inMax, int outMax,
                                      int count, uint32_t scaleType, uint32_t compat, float rowValue,
                                      int matrixMode) {
  if (out == nullptr) return zylErrBadArgument;
  const double step = single(scaled_coefficient(coef, scaleType) / inMax * outMax * gain);
  double sum = 0.0;
  for (int k = 0; k < count; ++k) {
    out[k] = to_entry(single(sum * 16.0) + 0.5);
    sum = single(sum + step);
  }
  return zylOK;
}

// Coefficient table through a 16-bit input curve of inMax full scale.
ZYL_INTERNAL int MV(computeUMtrx16LUT)(int32_t* out, float coef, int rounding, int gain, int inMax, int outMax,
                                       int count, const uint16_t* curve, uint32_t scaleType, uint32_t compat,
                                       float rowValue, int matrixMode) {
  if (out == nullptr || curve == nullptr) return zylErrBadArgument;
  const double f = single(scaled_coefficient(coef, scaleType) * outMax / inMax * gain);
  for (int k = 0; k < count; ++k) out[k] = to_entry(single(f * curve[k] * 16.0) + 0.5);
  return zylOK;
}

// Coefficient table through a float input curve that already carries the
// scale gain x outMax.
ZYL_INTERNAL int MV(computeGammaMtrx16LUT)(int32_t* out, float coef, int first, int gain, int inMax, int outMax,
                                           int count, const float* curve, uint32_t scaleType, uint32_t compat,
                                           float rowValue, int matrixMode) {
  if (out == nullptr || curve == nullptr) return zylErrBadArgument;
  const double c = scaled_coefficient(coef, scaleType);
  if (count > 0) out[0] = first;
  for (int k = 1; k < count; ++k) out[k] = to_entry(c * curve[k] * 16.0 + 0.5);
  return zylOK;
}

// -1 when the three parametric input curves are the same curve: equal
// exponents and types, and equal values of the parameters the type reads.
ZYL_INTERNAL int MV(checkEquivalenceProperty)(const zylInitMtrxType* record) {
  if (record == nullptr) return 0;
  const auto& r = *record;
  if (r.gamma[0] != r.gamma[1] || r.gamma[1] != r.gamma[2]) return 0;
  if (r.curveType[0] != r.curveType[1] || r.curveType[1] != r.curveType[2]) return 0;
  const int used = used_params(r.curveType[0]);
  for (int k = 1; k < 3; ++k) {
    for (int j = 0; j < used; ++j) {
      if (r.params[k][j] != r.params[0][j]) return 0;
    }
  }
  return -1;
}

// ---- 16-bit matrix kernel -------------------------------------------------------

namespace {

// Table entries index E = 2^ib and the output maximum is 2^ob - 1, both
// kept as signed 16-bit values; curve tables hold values of up to 16 bits.
bool mtrx16_depths_ok(const zylInitMtrxType& r) {
  if (r.inBits < 1 || r.inBits > 14 || r.outBits < 1 || r.outBits > 15) return false;
  return r.curveTable == nullptr || (r.curveBits >= 1 && r.curveBits <= 16);
}

int build_curve_tables(zylContext* ctx, const zylInitMtrxType& r, int32_t* tables, int entries, int gain,
                       int out_max) {
  const int in_max = entries - 1;
  const bool gammas = r.gamma[0] > 0.0f && r.gamma[1] > 0.0f && r.gamma[2] > 0.0f;
  if (r.curveTable != nullptr) {
    const int curve_max = static_cast<int>((1u << r.curveBits) - 1);
    for (int row = 0; row < 3; ++row)
      for (int j = 0; j < 3; ++j)
        MV(computeUMtrx16LUT)(tables + (3 * row + j) * entries, r.matrix[row][j], 0, gain, curve_max, out_max,
                              entries, r.curveTable + j * entries, r.scaleType, r.compat, r.white[row],
                              r.matrixMode);
    return zylOK;
  }
  if (!gammas) {
    for (int row = 0; row < 3; ++row)
      for (int j = 0; j < 3; ++j)
        MV(computeMtrx16LUT)(tables + (3 * row + j) * entries, r.matrix[row][j], 0, gain, in_max, out_max,
                             entries, r.scaleType, r.compat, r.white[row], r.matrixMode);
    return zylOK;
  }
  auto curves = tw::ctx_new_array<float>(ctx, 3 * static_cast<size_t>(entries));
  if (!curves) return zylErrNoMemory;
  const bool shared = MV(checkEquivalenceProperty)(&r) != 0;
  for (int j = 0; j < (shared ? 1 : 3); ++j) {
    int rc = MV(computeGammaLut)(curves.get() + j * entries, r.gamma[j], gain, in_max, out_max, entries,
                                 r.curveType[j], r.params[j]);
    if (rc != zylOK) return rc;
  }
  for (int row = 0; row < 3; ++row)
    for (int j = 0; j < 3; ++j)
      MV(computeGammaMtrx16LUT)(tables + (3 * row + j) * entries, r.matrix[row][j], 0, gain, in_max, out_max,
                                entries, curves.get() + (shared ? 0 : j * entries), r.scaleType, r.compat,
                                r.white[row], r.matrixMode);
  return zylOK;
}

}  // namespace

ZYL_KERNEL int ZYL_InitMtrx16(unsigned long* context, const zylInitMtrxType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  const auto& r = *record;
  if (!mtrx16_depths_ok(r)) return zylErrBadArgument;
  auto s = new_state<Mtrx16State>(ctx);
  if (!s) return zylErrNoMemory;
  const int entries = 1 << r.inBits;
  auto tables = tw::ctx_new_array<int32_t>(ctx, 9 * static_cast<size_t>(entries));
  if (!tables) return zylErrNoMemory;
  const int shift = std::max(0, 12 - r.outBits);
  const int gain = 1 << shift;
  const int out_max = (1 << r.outBits) - 1;
  int rc = build_curve_tables(ctx, r, tables.get(), entries, gain, out_max);
  if (rc != zylOK) return rc;
  const double offset_scale = r.scaleType == 1 ? 8.0 : r.scaleType == 2 ? 32.0 : 16.0;
  for (int row = 0; row < 3; ++row) s->offset[row] = to_entry(static_cast<double>(r.offset[row]) * out_max * offset_scale);
  s->entries = static_cast<int16_t>(entries);
  s->shift = static_cast<int16_t>(shift);
  s->rangeMask = -(1 << r.outBits);
  s->outMax = static_cast<int16_t>(out_max);
  s->compat = r.compat;
  s->tables = tables.release();
  *state = s.release();
  return zylOK;
}

namespace {

// Sum of a row's three table terms shifted to the fixed point with four
// fraction bits; input codes past the table take its last entry. `range`
// has a bit set in any sum outside the output range, and `full` is the
// output maximum, both in that fixed point.
struct Mtrx16Rows {
  const Mtrx16State& s;
  unsigned last;
  int32_t range;
  int32_t full;
  explicit Mtrx16Rows(const Mtrx16State& state)
      : s(state), last(static_cast<unsigned>(state.entries - 1)), range(state.rangeMask * 16),
        full(state.outMax * 16) {}
  int32_t row(int r, unsigned x0, unsigned x1, unsigned x2) const {
    const int32_t* t = s.tables + 3 * r * static_cast<size_t>(last + 1);
    const size_t block = last + 1;
    return (t[x0] + t[block + x1] + t[2 * block + x2]) >> s.shift;
  }
};

}  // namespace

ZYL_KERNEL int ZYL_Mtrx16(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const Mtrx16State*>(state);
  const Mtrx16Rows rows(s);
  const int32_t range = rows.range, full = rows.full;
  apply_with_reuse(pixels, count, [&](unsigned x0, unsigned x1, unsigned x2, uint16_t out[3]) {
    x0 = limit(x0, rows.last);
    x1 = limit(x1, rows.last);
    x2 = limit(x2, rows.last);
    for (int r = 0; r < 3; ++r) {
      int32_t v = rows.row(r, x0, x1, x2) + s.offset[r];
      if (v & range) v = v < 0 ? 0 : full;
      // Rounds up from 5/16: the tables' truncation leans low.
      int32_t result = (v >> 4) + ((v & 15) >= 5 ? 1 : 0);
      out[r] = static_cast<uint16_t>(std::min<int32_t>(result, s.outMax));
    }
  });
  return zylOK;
}

// The gamut-check form: results in slots 0..2 and, in slot 3, the output
// maximum when any channel left the range before clamping. It applies no
// offsets and rounds up from 4/16.
ZYL_KERNEL int ZYL_Mtrx16Gamut(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const Mtrx16State*>(state);
  const Mtrx16Rows rows(s);
  const int32_t range = rows.range, full = rows.full;
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    const unsigned x0 = limit(p[1], rows.last), x1 = limit(p[2], rows.last),
                   x2 = limit(p[3], rows.last);
    uint16_t flag = 0, out[3];
    for (int r = 0; r < 3; ++r) {
      int32_t v = rows.row(r, x0, x1, x2);
      if (v & range) {
        v = v < 0 ? 0 : full;
        flag = static_cast<uint16_t>(s.outMax);
      }
      int32_t result = (v >> 4) + ((v & 15) >= 4 ? 1 : 0);
      out[r] = static_cast<uint16_t>(std::min<int32_t>(result, s.outMax));
    }
    p[0] = out[0];
    p[1] = out[1];
    p[2] = out[2];
    p[3] = flag;
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillMtrx16(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylOK;
  zylContext* ctx = tw::as_context(context);
  tw::ctx_free(ctx, static_cast<Mtrx16State*>(state)->tables);
  tw::ctx_free(ctx, state);
  return zylOK;
}

// ---- Float matrix kernel -----------------------------------------------------------

ZYL_KERNEL int ZYL_InitFloatMtrx(unsigned long* context, const zylInitMtrxType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  const auto& r = *record;
  // The state keeps both maxima in 16 bits: depths outside 1..16 are
  // refused rather than wrapped.
  if (r.inBits < 1 || r.inBits > 16 || r.outBits < 1 || r.outBits > 16) return zylErrBadArgument;
  auto s = new_state<FloatMtrxState>(ctx);
  if (!s) return zylErrNoMemory;
  const double k = r.scaleType == 2 ? 2.0 : r.scaleType == 1 ? 0.5 : 1.0;
  for (int i = 0; i < 9; ++i) s->m[i] = static_cast<float>(r.matrix[i / 3][i % 3] * k);
  for (int i = 0; i < 3; ++i) s->offset[i] = static_cast<float>(r.offset[i] * k);
  s->inMax = static_cast<uint16_t>((1u << r.inBits) - 1);
  s->outMax = static_cast<uint16_t>((1u << r.outBits) - 1);
  *state = s.release();
  return zylOK;
}

// Results are scaled from the input range to the output range and limited
// to 0..output maximum.
ZYL_KERNEL int ZYL_FloatMtrx(unsigned long* context, float* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const FloatMtrxState*>(state);
  const double q = static_cast<double>(s.outMax) / s.inMax;
  const double out_max = s.outMax;
  for (float* p = pixels; count != 0; --count, p += 4) {
    const double c0 = p[1], c1 = p[2], c2 = p[3];
    for (int r = 0; r < 3; ++r) {
      const double v = single(q * (s.m[3 * r] * c0 + s.m[3 * r + 1] * c1 + s.m[3 * r + 2] * c2 + s.offset[r]));
      p[1 + r] = static_cast<float>(clamp_curve(v, out_max));
    }
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillFloatMtrx(unsigned long* context, void* state) {
  return kill_state(context, state);
}
