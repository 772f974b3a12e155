// Tone-curve kernels: parametric curves sampled into per-channel 16-bit
// tables (then run by the per-channel table kernels), or evaluated on every
// float pixel.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert/convert.h"
#include "convert/curves.h"
#include "convert/updt.h"

using namespace tw::convert;

namespace {

// The float kernel keeps and converts at most this many channels.
constexpr int kFloatGammaChannels = 4;

struct FloatGammaState {
  float gamma[kFloatGammaChannels];
  uint16_t inMax;
  uint16_t outMax;
  uint16_t curveType[kFloatGammaChannels];
  float params[kFloatGammaChannels][ZYL_CURVE_PARAMS];
};

// Depths the 16-bit slots can carry. Beyond them the tables (2^bits
// entries per channel) would grow without bound and the maxima would not
// fit the state's 16-bit fields, so the Inits refuse such records.
bool depth_ok(int bits) { return bits >= 1 && bits <= 16; }

bool same_curve(const zylInitGammaType& r, int k) {
  if (r.curveType[k] != r.curveType[k - 1] || r.gamma[k] != r.gamma[k - 1]) return false;
  for (int j = 0; j < ZYL_CURVE_PARAMS; ++j) {
    if (r.params[k][j] != r.params[0][j]) return false;
  }
  return true;
}

}  // namespace

// Samples one curve into count entries of 0..outMax, rounding half up.
// Types 0 and 0x8000 are pure powers and are not limited to outMax (they
// stay inside it for inputs 0..inMax); stored entries never leave 16 bits.
ZYL_INTERNAL int MV(createGammaLut)(uint16_t* table, float gamma, float inMax, float outMax, int count,
                                    uint16_t type, const float params[6]) {
  if (!curve_type_known(type)) return zylErrNotImplemented;
  if (table == nullptr || params == nullptr) return zylErrBadArgument;
  const bool limited = type != 0 && type != kInverseCurve;
  for (int i = 0; i < count; ++i) {
    // The normalised input is a single-precision quotient: tables built in
    // double differ by a code at some entries (a 12-bit gamma 0.4545 table
    // at entry 2492).
    const float x = static_cast<float>(i) / inMax;
    double v = curve_value(type, x, gamma, params) * outMax;
    if (limited) v = clamp_curve(v, outMax);
    table[i] = to_u16(trunc_sat(v + 0.5));
  }
  return zylOK;
}

// Converts every fourth float of count values in place: no rounding, no
// limiting, forward types only.
ZYL_INTERNAL int MV(createFloatGamma)(float* values, float gamma, float inMax, float outMax, int count,
                                      uint16_t type, const float params[6]) {
  if (!forward_curve_type(type)) return zylErrNotImplemented;
  if (values == nullptr || params == nullptr) return zylErrBadArgument;
  for (int i = 0; i < count; ++i) {
    float& v = values[4 * i];
    v = static_cast<float>(forward_curve(type, v / static_cast<double>(inMax), gamma, params) * outMax);
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_InitGamma(unsigned long* context, const zylInitGammaType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  const int n = record->channels;
  if (n < 1 || n > ZYL_GAMMA_MAX_CHANNELS || !depth_ok(record->inBits) || !depth_ok(record->outBits))
    return zylErrBadArgument;
  const int entries = 1 << record->inBits;
  const float in_max = static_cast<float>(entries - 1);
  const float out_max = static_cast<float>((1 << record->outBits) - 1);
  auto table = tw::ctx_new_array<uint16_t>(ctx, static_cast<size_t>(n) * entries);
  if (!table) return zylErrNoMemory;
  bool all_equal = n > 1;
  for (int k = 1; k < n && all_equal; ++k) all_equal = same_curve(*record, k);
  const int built = all_equal ? 1 : n;
  for (int k = 0; k < built; ++k) {
    int rc = MV(createGammaLut)(table.get() + static_cast<size_t>(k) * entries, record->gamma[k], in_max,
                                out_max, entries, record->curveType[k], record->params[k]);
    if (rc != zylOK) return rc;
  }
  for (int k = built; k < n; ++k)
    std::memcpy(table.get() + static_cast<size_t>(k) * entries, table.get(), entries * sizeof(uint16_t));
  int rc = init_updt(ctx, table.get(), n, record->inBits, record->outBits, false, state);
  if (rc != zylOK) return rc;
  table.release();  // now the state's
  return zylOK;
}

// Keeps the curves of the first channels; the apply converts three. Only
// records of three or four channels fit the four-channel state.
ZYL_KERNEL int ZYL_InitFloatGamma(unsigned long* context, const zylInitGammaType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  const int n = record->channels;
  if (n < 3 || n > kFloatGammaChannels || !depth_ok(record->inBits) || !depth_ok(record->outBits))
    return zylErrBadArgument;
  auto s = new_state<FloatGammaState>(ctx);
  if (!s) return zylErrNoMemory;
  std::memcpy(s->gamma, record->gamma, sizeof s->gamma);
  s->inMax = static_cast<uint16_t>((1u << record->inBits) - 1);
  s->outMax = static_cast<uint16_t>((1u << record->outBits) - 1);
  for (int k = 0; k < n; ++k) {
    s->curveType[k] = record->curveType[k];
    std::memcpy(s->params[k], record->params[k], sizeof s->params[k]);
  }
  *state = s.release();
  return zylOK;
}

ZYL_KERNEL int ZYL_FloatGamma(unsigned long* context, float* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const FloatGammaState*>(state);
  int result = zylOK;
  for (int k = 0; k < 3; ++k) {
    int rc = MV(createFloatGamma)(pixels + 1 + k, s.gamma[k], s.inMax, s.outMax, count, s.curveType[k],
                                  s.params[k]);
    if (rc != zylOK) result = rc;
  }
  return result;
}

ZYL_KERNEL int ZYL_KillFloatGamma(unsigned long* context, void* state) {
  return kill_state(context, state);
}
