// CIE 1994 chromatic adaptation: corresponding colours between two adapting
// whites and luminances, with a noise term of 1. The Init folds the input
// matrix, the cone matrix, the per-channel power law of the adaptation and
// the output matrix into tables, so the apply is nine lookups and integer
// sums per pixel.
//
// Fixed-point scales: an input-table sum (cone response index) j stands for
// the response j x 200/2047, so the 2048 output-table entries per channel
// cover responses 0..200; output-table entries are on the 11-bit output
// scale and are shifted down to the output depth in the apply.
#include <algorithm>
#include <cmath>

#include "convert/appearance.h"
#include "convert/convert.h"
#include "frame/matrix.h"

using namespace tw::convert;

namespace {

constexpr int kResponseLevels = 2048;
constexpr int kResponseMax = kResponseLevels - 1;
constexpr int kOutputTableLimit = 16383;
constexpr int kMaxInBits = 16;   // the slots carry 16 bits
constexpr int kMaxOutBits = 11;  // the output tables are on the 11-bit scale

// Hunt-Pointer-Estevez cone matrix and its inverse as published with the
// CIE 1994 model (not recomputed, so results match the published ones).
constexpr float kCone[9] = {0.40024f, 0.70760f, -0.08081f, -0.22630f, 1.16532f,
                            0.04570f, 0.0f,     0.0f,      0.91822f};
constexpr float kConeInverse[9] = {1.85995f, -1.12939f, 0.21990f, 0.36119f, 0.63881f,
                                   0.0f,     0.0f,      0.0f,     1.08906f};

constexpr float kOneThird = 1.0f / 3.0f;
constexpr float kTwoThirds = 2.0f / 3.0f;

struct CATState {
  int16_t* in;    // T[3][3][inLevels]
  int16_t* out;   // O[3][3][2048]
  int16_t shift;  // 11 - outBits
  uint16_t inMax;
  uint16_t outMax;
  int32_t inLevels;
  int32_t neutral;
};

struct Side {
  float w[3];  // cone responses of the white normalised to Y = 1
  float beta[3];
};

float beta1(double x) {
  const float p = static_cast<float>(std::pow(x, 0.4495));
  return static_cast<float>((6.469 + 6.362 * p) / (6.469 + p));
}
float beta2(double x) {
  const float p = static_cast<float>(std::pow(x, 0.5128));
  return static_cast<float>(0.7844 * (8.414 + 8.091 * p) / (8.414 + p));
}

Side side(const float white[3], float adapting_luminance, float y0) {
  Side s{};
  s.w[0] = white[0] / white[1];
  s.w[1] = 1.0f;
  s.w[2] = white[2] / white[1];
  MV(compute3x3M3x1)(kCone, s.w);
  const float k = static_cast<float>(y0 * (5.0 * adapting_luminance) * 0.01);
  s.beta[0] = beta1(static_cast<float>(s.w[0] * k));
  s.beta[1] = beta1(static_cast<float>(s.w[1] * k));
  s.beta[2] = beta2(static_cast<float>(s.w[2] * k));
  return s;
}

// The part of K that one side contributes.
double k_term(const Side& s, double y0) {
  return std::pow((y0 * s.w[0] + 1.0) / (20.0 * s.w[0] + 1.0),
                  kTwoThirds * static_cast<double>(s.beta[0])) *
         std::pow((y0 * s.w[1] + 1.0) / (20.0 * s.w[1] + 1.0),
                  kOneThird * static_cast<double>(s.beta[1]));
}

// Input codes k = 0..inMax times a coefficient, accumulated in single
// precision and rounded by a third toward zero's far side, as the tables
// were always built.
void fill_input_table(int16_t* t, float coefficient, int in_levels) {
  const float step = static_cast<float>(coefficient * 1023.0 / (in_levels - 1));
  float acc = 0.0f;
  for (int k = 0; k < in_levels; ++k) {
    t[k] = to_i16(trunc_sat(step > 0 ? acc + kOneThird : acc - kOneThird));
    acc += step;
  }
}

void fill_output_table(int16_t* t, float coefficient, const float* response) {
  const float s = static_cast<float>(coefficient * 2047.0 / 100.0);
  for (int j = 0; j < kResponseLevels; ++j) {
    const double w = static_cast<double>(response[j]) * s;
    const double v = s > 0 ? std::min(w + kOneThird, static_cast<double>(kOutputTableLimit))
                           : std::max(w - kOneThird, -static_cast<double>(kOutputTableLimit));
    t[j] = to_i16(trunc_sat(v));
  }
}

bool finite_record(const zylInitCATType& r) {
  const float scalars[] = {r.white1[0],          r.white1[1],          r.white1[2],
                           r.adaptingLuminance1, r.white2[0],          r.white2[1],
                           r.white2[2],          r.adaptingLuminance2, r.background};
  for (float v : scalars)
    if (!std::isfinite(v)) return false;
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(r.inMatrix[i]) || !std::isfinite(r.outMatrix[i])) return false;
  return true;
}

}  // namespace

// The state is three blocks (header, input tables, output tables); a
// failed Init frees whichever were allocated and writes no state.
ZYL_KERNEL int ZYL_InitCAT(unsigned long* context, const zylInitCATType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  // Output depths above 11 would need a left shift of the 11-bit tables;
  // input depths beyond the slots' 16 bits would size tables without bound.
  if (record->outBits < 1 || record->outBits > kMaxOutBits || record->inBits < 1 ||
      record->inBits > kMaxInBits)
    return zylErrNotImplemented;
  // The whites are used as ratios to their Y.
  if (!finite_record(*record) || record->white1[1] == 0.0f || record->white2[1] == 0.0f)
    return zylErrBadArgument;

  auto header = new_state<CATState>(ctx);
  if (!header) return zylErrNoMemory;
  const float y0 = record->background;
  const Side s1 = side(record->white1, record->adaptingLuminance1, y0);
  const Side s2 = side(record->white2, record->adaptingLuminance2, y0);
  const float k = static_cast<float>(k_term(s1, y0) / k_term(s2, y0));

  const int in_levels = 1 << record->inBits;
  auto in = tw::ctx_new_array<int16_t>(ctx, 9 * static_cast<size_t>(in_levels));
  if (!in) return zylErrNoMemory;
  float a[9];
  MV(copyMtrx)(a, kCone);
  MV(compute3x3M3x3)(a, record->inMatrix);
  for (int rc = 0; rc < 9; ++rc)
    fill_input_table(in.get() + static_cast<size_t>(rc) * in_levels, a[rc], in_levels);

  auto out = tw::ctx_new_array<int16_t>(ctx, 9 * kResponseLevels);
  if (!out) return zylErrNoMemory;
  auto work = tw::ctx_new_array<float>(ctx, 3 * kResponseLevels);
  if (!work) return zylErrNoMemory;
  for (int i = 0; i < 3; ++i) {
    const double e = static_cast<double>(s1.beta[i]) / s2.beta[i];
    const float c = static_cast<float>(std::pow(k, 1.0 / s2.beta[i]) * (y0 * s2.w[i] + 1.0) /
                                       std::pow(y0 * s1.w[i] + 1.0, e));
    for (int j = 0; j < kResponseLevels; ++j) {
      const float p = static_cast<float>(std::pow(j * static_cast<double>(0.0977039561f) + 1.0, e));
      work.get()[i * kResponseLevels + j] = static_cast<float>(static_cast<double>(p) * c - 1.0);
    }
  }
  float b[9];
  MV(copyMtrx)(b, record->outMatrix);
  MV(compute3x3M3x3)(b, kConeInverse);
  for (int rc = 0; rc < 9; ++rc)
    fill_output_table(out.get() + static_cast<size_t>(rc) * kResponseLevels, b[rc],
                      work.get() + (rc % 3) * kResponseLevels);
  work.reset();

  header->shift = static_cast<int16_t>(11 - record->outBits);
  header->inMax = static_cast<uint16_t>(in_levels - 1);
  header->outMax = static_cast<uint16_t>((1 << record->outBits) - 1);
  header->inLevels = in_levels;
  header->neutral = record->neutralFlag;
  header->in = in.release();
  header->out = out.release();
  *state = header.release();
  return zylOK;
}

// Slots above the input maximum are taken as the maximum, and cone sums
// are limited to the output tables' 0..2047, so no input reads outside the
// tables whatever the matrices are.
ZYL_KERNEL int ZYL_CAT(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  const auto* s = static_cast<const CATState*>(state);
  if (s == nullptr || s->in == nullptr || s->out == nullptr) return zylErrMissing;
  const int levels = s->inLevels;
  const int16_t* t = s->in;
  const int16_t* o = s->out;
  const int out_max = s->outMax;
  const int shift = s->shift;
  for (uint16_t* px = pixels; count != 0; --count, px += 4) {
    const int x = std::min<int>(px[1], s->inMax);
    const int y = std::min<int>(px[2], s->inMax);
    const int z = std::min<int>(px[3], s->inMax);
    int sum[3];
    for (int r = 0; r < 3; ++r) {
      const int16_t* row = t + 3 * r * levels;
      sum[r] = std::clamp(row[x] + row[levels + y] + row[2 * levels + z], 0, kResponseMax);
    }
    int o3[3];
    for (int r = 0; r < 3; ++r) {
      const int16_t* row = o + 3 * r * kResponseLevels;
      o3[r] = (row[sum[0]] + row[kResponseLevels + sum[1]] + row[2 * kResponseLevels + sum[2]]) >>
              shift;
    }
    if (s->neutral != 0 && near_neutral(x, y, z, levels)) {
      const int v = std::clamp((((o3[0] + o3[1] + o3[2]) * 4 + 6) / 3) >> 2, 0, out_max);
      px[1] = px[2] = px[3] = static_cast<uint16_t>(v);
    } else {
      px[1] = static_cast<uint16_t>(std::clamp(o3[0], 0, out_max));
      px[2] = static_cast<uint16_t>(std::clamp(o3[1], 0, out_max));
      px[3] = static_cast<uint16_t>(std::clamp(o3[2], 0, out_max));
    }
  }
  return zylOK;
}

// A null state has no tables to free: 1115 without touching the allocator.
ZYL_KERNEL int ZYL_KillCAT(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  zylContext* ctx = tw::as_context(context);
  auto* s = static_cast<CATState*>(state);
  tw::ctx_free(ctx, s->in);
  tw::ctx_free(ctx, s->out);
  tw::ctx_free(ctx, s);
  return zylOK;
}
