// The table-driven 3x3 matrix stage of word pixels: nine coefficient tables,
// one per matrix coefficient, indexed by the input slot values, with the
// input tone curve folded in at Init. One apply is nine look-ups, three sums,
// three shifts and three clamp tests per pixel.
//
// The tables carry s = 12 - outputBits fraction bits (none from 12 output
// bits up); the first column's table carries the rounding term once per
// output. N (the table length) and the output maximum are kept in 16 bits,
// so Init refuses input bits above 14 and output bits above 15.
#include <algorithm>
#include <cmath>

#include "convert/convert.h"
#include "legacy/legacy.h"
#include "frame/frame.h"
#include "zyl_legacy.h"
#include "zyl_result.h"

namespace {

constexpr int kMaxInputBits = 14;
constexpr int kMaxOutputBits = 15;
constexpr int kMaxCurveBits = 16;
constexpr int kFractionTop = 12;  // s = 12 - outputBits, at least 0
constexpr float kThird = 1.0f / 3.0f;
// Compat words 1..kLastRoundedForm fold the rounding into the truncated sum;
// 0 and every later word add it after truncation.
constexpr uint32_t kLastRoundedForm = 0x0104FFFF;

struct Mtrx8State {
  int16_t* tables;  // 9 x N, table 3i + j for output i, input j
  int16_t entries;  // N
  int16_t shift;    // s
  int32_t clamp_mask;
  int16_t out_max;
  uint32_t compat;
  int16_t offsets[3];
};

float scaled(float c, uint32_t scale_type) {
  return scale_type == 1 ? c * 0.5f : scale_type == 2 ? c * 2.0f : c;
}

// Truncation toward zero into a signed 16-bit entry; coefficients too large
// for the table's range saturate instead of wrapping.
int16_t to_entry(float x) {
  if (!(x > -32768.0f)) return x != x ? 0 : -32768;
  if (x >= 32767.0f) return 32767;
  return static_cast<int16_t>(std::trunc(x));
}

bool rounded_form(uint32_t compat) { return compat >= 1 && compat <= kLastRoundedForm; }

int16_t table_entry(float x, float c, int rounding, uint32_t compat) {
  const float e = c > 0 ? kThird : -kThird;
  if (rounded_form(compat)) return to_entry(x + static_cast<float>(rounding + e));
  return static_cast<int16_t>(std::clamp(to_entry(x + e) + rounding, -32768, 32767));
}

}  // namespace

ZYL_INTERNAL void MV(computeMtrxLUT)(int16_t* table, float coefficient, int rounding, int gain,
                                     int in_max, int out_max, int count, uint32_t scale_type,
                                     uint32_t compat) {
  if (table == nullptr || in_max <= 0) return;
  const float c = scaled(coefficient, scale_type);
  const float step = c / static_cast<float>(in_max) * static_cast<float>(out_max) *
                     static_cast<float>(gain);
  const float e = c > 0 ? kThird : -kThird;
  if (rounded_form(compat)) {
    float sum = static_cast<float>(rounding + e);
    for (int i = 0; i < count; ++i, sum += step) table[i] = to_entry(sum);
  } else {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i, sum += step)
      table[i] = static_cast<int16_t>(std::clamp(to_entry(sum + e) + rounding, -32768, 32767));
  }
}

ZYL_INTERNAL void MV(computeUMtrxLUT)(int16_t* table, float coefficient, int rounding, int gain,
                                      int in_max, int out_max, int count, const uint16_t* curve,
                                      uint32_t scale_type, uint32_t compat) {
  if (table == nullptr || curve == nullptr || in_max <= 0) return;
  const float c = scaled(coefficient, scale_type);
  const float factor = static_cast<float>(static_cast<double>(c) * out_max / in_max * gain);
  for (int i = 0; i < count; ++i)
    table[i] = table_entry(static_cast<float>(curve[i]) * factor, c, rounding, compat);
}

ZYL_INTERNAL void MV(computeGammaMtrxLUT)(int16_t* table, float coefficient, int rounding, int,
                                          int, int, int count, const float* curve,
                                          uint32_t scale_type, uint32_t compat) {
  if (table == nullptr || curve == nullptr || count < 1) return;
  const float c = scaled(coefficient, scale_type);
  table[0] = static_cast<int16_t>(rounding);
  for (int i = 1; i < count; ++i) table[i] = table_entry(curve[i] * c, c, rounding, compat);
}

namespace {

// Fills the nine tables from the record: through the caller's 16-bit curves,
// through parametric curves when all three gammas are above 0, or straight.
int fill_tables(zylContext* context, const zylInitMtrxType& r, int16_t* tables, int entries,
                int gain, int out_max) {
  const int rounding = gain >> 1;
  auto table = [&](int i, int j) { return tables + (3 * i + j) * entries; };
  auto rounding_of = [&](int j) { return j == 0 ? rounding : 0; };
  if (r.curveTable != nullptr) {
    const int in_max = (1 << r.curveBits) - 1;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        MV(computeUMtrxLUT)(table(i, j), r.matrix[i][j], rounding_of(j), gain, in_max, out_max,
                            entries, r.curveTable + j * entries, r.scaleType, r.compat);
    return zylOK;
  }
  const int in_max = entries - 1;
  if (r.gamma[0] > 0 && r.gamma[1] > 0 && r.gamma[2] > 0) {
    tw::Owned<float> curves = tw::ctx_new_array<float>(context, 3 * static_cast<size_t>(entries));
    if (!curves) return zylErrNoMemory;
    const bool shared = MV(checkEquivalenceProperty)(&r) != 0;
    for (int j = 0; j < (shared ? 1 : 3); ++j) {
      const int result = MV(computeGammaLut)(curves.get() + j * entries, r.gamma[j], gain, in_max,
                                             out_max, entries, r.curveType[j], r.params[j]);
      if (result != zylOK) return result;
    }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        MV(computeGammaMtrxLUT)(table(i, j), r.matrix[i][j], rounding_of(j), gain, in_max,
                                out_max, entries, curves.get() + (shared ? 0 : j * entries),
                                r.scaleType, r.compat);
    return zylOK;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      MV(computeMtrxLUT)(table(i, j), r.matrix[i][j], rounding_of(j), gain, in_max, out_max,
                         entries, r.scaleType, r.compat);
  return zylOK;
}

struct Sums {
  int32_t v[3];
  bool clamped;
};

inline Sums matrix_sums(const Mtrx8State& st, const uint16_t* px, bool offsets) {
  const int32_t top = st.entries - 1;
  const int32_t c[3] = {std::min<int32_t>(px[1], top), std::min<int32_t>(px[2], top),
                        std::min<int32_t>(px[3], top)};
  Sums out{{}, false};
  for (int i = 0; i < 3; ++i) {
    const int16_t* t = st.tables + 3 * i * st.entries;
    int32_t v = (t[c[0]] + t[st.entries + c[1]] + t[2 * st.entries + c[2]]) >> st.shift;
    if (offsets) v += st.offsets[i];
    if (v & st.clamp_mask) {
      v = v < 0 ? 0 : st.out_max;
      out.clamped = true;
    }
    out.v[i] = v;
  }
  return out;
}

int check_apply(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  return state == nullptr ? zylErrMissing : zylOK;
}

}  // namespace

ZYL_API int ZYL_InitMtrx(unsigned long* context_words, zylInitMtrxType* record, void** state_out) {
  zylContext* context = tw::as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (record == nullptr || state_out == nullptr) return zylErrBadArgument;
  const zylInitMtrxType& r = *record;
  if (r.inBits < 1 || r.inBits > kMaxInputBits || r.outBits < 1 || r.outBits > kMaxOutputBits)
    return zylErrBadArgument;
  if (r.curveTable != nullptr && (r.curveBits < 1 || r.curveBits > kMaxCurveBits))
    return zylErrBadArgument;
  tw::Owned<Mtrx8State> state = tw::ctx_new_array<Mtrx8State>(context, 1);
  if (!state) return zylErrNoMemory;
  const int entries = 1 << r.inBits;
  tw::Owned<int16_t> tables = tw::ctx_new_array<int16_t>(context, 9 * static_cast<size_t>(entries));
  if (!tables) return zylErrNoMemory;
  const int shift = std::max(0, kFractionTop - r.outBits);
  const int out_max = (1 << r.outBits) - 1;
  if (int result = fill_tables(context, r, tables.get(), entries, 1 << shift, out_max);
      result != zylOK)
    return result;
  const float offset_scale = r.scaleType == 1 ? 0.5f : r.scaleType == 2 ? 2.0f : 1.0f;
  Mtrx8State* st = state.get();
  for (int k = 0; k < 3; ++k)
    st->offsets[k] = to_entry(r.offset[k] * static_cast<float>(out_max) * offset_scale);
  st->entries = static_cast<int16_t>(entries);
  st->shift = static_cast<int16_t>(shift);
  st->clamp_mask = -(1 << r.outBits);
  st->out_max = static_cast<int16_t>(out_max);
  st->compat = r.compat;
  st->tables = tables.release();
  *state_out = state.release();
  return zylOK;
}

ZYL_API int ZYL_Mtrx(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (int result = check_apply(context, state); result != zylOK) return result;
  const Mtrx8State& st = *static_cast<const Mtrx8State*>(state);
  for (uint32_t p = 0; p < count; ++p, pixels += 4) {
    const Sums s = matrix_sums(st, pixels, true);
    for (int i = 0; i < 3; ++i) pixels[1 + i] = static_cast<uint16_t>(s.v[i]);
  }
  return zylOK;
}

// Results go to slots 0..2 and the gamut flag to slot 3: all three sums are
// formed before any slot is written, since slots 1 and 2 are inputs too.
ZYL_API int ZYL_MtrxGamut(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (int result = check_apply(context, state); result != zylOK) return result;
  const Mtrx8State& st = *static_cast<const Mtrx8State*>(state);
  for (uint32_t p = 0; p < count; ++p, pixels += 4) {
    const Sums s = matrix_sums(st, pixels, false);
    for (int i = 0; i < 3; ++i) pixels[i] = static_cast<uint16_t>(s.v[i]);
    pixels[3] = s.clamped ? static_cast<uint16_t>(st.out_max) : 0;
  }
  return zylOK;
}

ZYL_API int ZYL_KillMtrx(unsigned long* context_words, void* state) {
  zylContext* context = tw::as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  tw::ctx_free(context, static_cast<Mtrx8State*>(state)->tables);
  tw::ctx_free(context, state);
  return zylOK;
}

// Copies element (r, c) for r < rows and c < columns of matrices stored as
// rows of five floats.
ZYL_INTERNAL void MV(copyMtrx3x5)(float* destination, const float* source, uint16_t rows,
                                  uint16_t columns) {
  if (destination == nullptr || source == nullptr) return;
  for (uint16_t r = 0; r < rows; ++r)
    for (uint16_t c = 0; c < columns; ++c) destination[r * 5 + c] = source[r * 5 + c];
}
