// RGB/CMY <-> hue, lightness, saturation in integer arithmetic with small
// tables, and the piecewise-linear hue warp between them. Hue runs 0..255
// for a full turn (0 = red). Inputs are 8-bit codes; larger slot values are
// taken as 255, which keeps every table index and divisor in range.
#include <algorithm>
#include <cmath>

#include "convert/convert.h"

using namespace tw::convert;

namespace {

constexpr unsigned kByteMax = 255;
constexpr int kHueSteps = 1536;    // six sextants of 256
constexpr int kHueWrap = 1535;     // added to negative hue indexes
constexpr int kWarpEntries = 256;

struct RGB2HLSState {
  uint8_t hue[kHueSteps];
};

struct HLS2RGBState {
  uint8_t sextant[256];
  uint8_t fraction[256];
};

struct ColorWarpState {
  int16_t table[kWarpEntries];
};

// Splits an 8-bit RGB triple into hue code, lightness and saturation, written to out[0..2];
// lightness is the truncated mean of the largest and smallest channel.
void rgb_to_hls(const RGB2HLSState& s, int r, int g, int b, uint16_t* out) {
  const int max = std::max({r, g, b}), min = std::min({r, g, b});
  const int l = (max + min) >> 1;
  // A gray pixel has no hue: it takes the table entry for index 0 and saturation 0.
  if (max == min) {
    out[0] = s.hue[0];
    out[1] = static_cast<uint16_t>(l);
    out[2] = 0;
    return;
  }
  const int delta = max - min;
  // The divisor is never zero: with distinct max and min, max + min lies in 1..509, so both
  // branches give at least 1.
  const unsigned divisor = static_cast<unsigned>(l >= 128 ? 510 - max - min : max + min);
  // Pure red (255, 0, 0) gives l = 127, divisor 255 and 255 * 256 / 255 = 256, which the limit
  // brings to 255.
  const unsigned sat = std::min(static_cast<unsigned>(delta) * 256u / divisor, kByteMax);
  int index;
  // Each sextant pair spans 512 steps of the 1536-step circle: for (255, 128, 0), delta = 255 and
  // index = 32768 / 255 = 128, and hue[128] = 21.
  if (r == max) {
    index = (g - b) * 256 / delta;
  } else if (g == max) {
    index = (b - r) * 256 / delta + 512;
  } else {
    index = (r - g) * 256 / delta + 1024;
  }
  // Red-max pixels with b > g give -256..-1, which the wrap turns into 1279..1534, inside the
  // table.
  if (index < 0) index += kHueWrap;
  out[0] = s.hue[index];
  out[1] = static_cast<uint16_t>(l);
  out[2] = static_cast<uint16_t>(sat);
}

// Rebuilds RGB from a hue code h (0..255, indexing both tables), lightness and saturation.
void hls_to_rgb(const HLS2RGBState& s, unsigned h, int l, int sat, int rgb[3]) {
  if (sat == 0) {
    rgb[0] = rgb[1] = rgb[2] = l;
    return;
  }
  // e is the distance from l to the nearer end of 0..255, so max and min stay within 0..255.
  const int e = l <= 127 ? l : 255 - l;
  const int half = (sat * e + 128) >> 8;
  const int max = l + half, min = l - half;
  // o is how far across the current sextant the hue lies, as a share of the max - min span; up
  // rises from min and down falls from max by that amount.
  const int o = (s.fraction[h] * 2 * half + 128) >> 8;
  const int up = min + o, down = max - o;
  // Each row names, for R, G and B, which of max, up, min, down it takes in that sextant; sextant
  // 0 with fraction 0 gives max, min, min (red).
  static constexpr int kOrder[6][3] = {{0, 1, 2}, {3, 0, 2}, {2, 0, 1}, {2, 3, 0}, {1, 2, 0}, {0, 2, 3}};
  const int values[4] = {max, up, min, down};  // indexed by kOrder
  for (int c = 0; c < 3; ++c) rgb[c] = values[kOrder[s.sextant[h]][c]];
}

// Shared by the three table kernels: it takes no record, allocates a zeroed-by-new_state state and
// lets fill build its tables.
template <class State>
int init_table(unsigned long* context, void** state, void (*fill)(State&)) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kClearedFirst, Takes::kNoRecord>(context, nullptr, state, &ctx))
    return r;
  auto s = new_state<State>(ctx);
  if (!s) return zylErrNoMemory;
  fill(*s);
  *state = s.release();
  return zylOK;
}

int kill_table(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  tw::ctx_free(tw::as_context(context), state);
  return zylOK;
}

}  // namespace

ZYL_KERNEL int ZYL_InitRGB2HLS(unsigned long* context, const zylInitRGB2HLSType* record, void** state) {
  return init_table<RGB2HLSState>(context, state, [](RGB2HLSState& s) {
    // Maps the 1536 hue indexes onto codes 0..255 with rounding; index 1535 gives 255.
    for (int i = 0; i < kHueSteps; ++i) s.hue[i] = static_cast<uint8_t>(trunc_sat(i / 1535.0 * 255.0 + 0.5));
  });
}

ZYL_KERNEL int ZYL_RGB2HLS(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const RGB2HLSState*>(state);
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    rgb_to_hls(s, static_cast<int>(limit(p[1], kByteMax)), static_cast<int>(limit(p[2], kByteMax)),
               static_cast<int>(limit(p[3], kByteMax)), p + 1);
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_CMY2HLS(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const RGB2HLSState*>(state);
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    // CMY codes are inverted into RGB before the shared split, so both kernels use one table.
    rgb_to_hls(s, 255 - static_cast<int>(limit(p[1], kByteMax)), 255 - static_cast<int>(limit(p[2], kByteMax)),
               255 - static_cast<int>(limit(p[3], kByteMax)), p + 1);
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillRGB2HLS(unsigned long* context, void* state) { return kill_table(context, state); }

ZYL_KERNEL int ZYL_InitHLS2CMY(unsigned long* context, const zylInitHLS2CMYType* record, void** state) {
  // Hue code i becomes a sextant 0..5 and a fraction 0..255 of it: i = 64 gives x = 1.50588,
  // sextant 1, fraction 129.
  return init_table<HLS2RGBState>(context, state, [](HLS2RGBState& s) {
    for (int i = 0; i < 256; ++i) {
      const double x = single(i / 255.0 * 6.0);
      const int whole = trunc_sat(x);
      if (whole < 6) {
        s.sextant[i] = static_cast<uint8_t>(whole);
        s.fraction[i] = static_cast<uint8_t>(trunc_sat(single(x - whole) * 255.0 + 0.5));
      } else {
        s.sextant[i] = 5;
        s.fraction[i] = 255;
      }
    }
  });
}

namespace {

// Shared by the RGB and CMY outputs; kCmy inverts each result code.
template <bool kCmy>
int apply_hls(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const HLS2RGBState*>(state);
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    int rgb[3];
    hls_to_rgb(s, limit(p[1], kByteMax), static_cast<int>(limit(p[2], kByteMax)),
               static_cast<int>(limit(p[3], kByteMax)), rgb);
    for (int c = 0; c < 3; ++c) p[1 + c] = static_cast<uint16_t>(kCmy ? 255 - rgb[c] : rgb[c]);
  }
  return zylOK;
}

}  // namespace

ZYL_KERNEL int ZYL_HLS2RGB(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  return apply_hls<false>(context, pixels, state, count);
}

ZYL_KERNEL int ZYL_HLS2CMY(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  return apply_hls<true>(context, pixels, state, count);
}

ZYL_KERNEL int ZYL_KillHLS2CMY(unsigned long* context, void* state) { return kill_table(context, state); }

// The warp carries hue `from` onto hue `to`, keeps lo and hi in place and
// stretches both sides linearly; hues outside (lo, hi) stay. Entries are
// limited to 0..255 so they remain hue codes whatever the record holds.
ZYL_KERNEL int ZYL_InitColorWarp(unsigned long* context, const zylInitColorWarpType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kClearedFirst>(context, record, state, &ctx)) return r;
  const double lo = record->lo, hi = record->hi, to = record->to, from = record->from;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(to) || !std::isfinite(from))
    return zylErrBadArgument;
  auto s = new_state<ColorWarpState>(ctx);
  if (!s) return zylErrNoMemory;
  for (int i = 0; i < kWarpEntries; ++i) {
    // Entry i's hue in sextant units, 0..6 for a full turn, the same scale as lo, hi, from and to.
    const double h = single(i / 255.0 * 6.0);
    double warped = h;
    // With lo = 1, from = 2, to = 3, hi = 4, hue 1.5 maps to 3 - 0.5 * 2 = 2.
    if (lo < h && h < hi) {
      warped = h < from ? to - (from - h) * single((to - lo) / (from - lo))
                        : to + (h - from) * single((hi - to) / (hi - from));
    }
    warped = single(warped);
    // A warp below zero wraps one full turn so it becomes a positive hue code.
    if (warped < 0) warped += 6.0;
    s->table[i] = static_cast<int16_t>(std::clamp(trunc_sat(warped / 6.0 * 255.0 + 0.5), 0, 255));
  }
  *state = s.release();
  return zylOK;
}

ZYL_KERNEL int ZYL_ColorWarp(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const ColorWarpState*>(state);
  // Only the hue in slot 1 is remapped; lightness and saturation pass through.
  for (uint16_t* p = pixels; count != 0; --count, p += 4) p[1] = static_cast<uint16_t>(s.table[limit(p[1], kByteMax)]);
  return zylOK;
}

ZYL_KERNEL int ZYL_KillColorWarp(unsigned long* context, void* state) { return kill_table(context, state); }
