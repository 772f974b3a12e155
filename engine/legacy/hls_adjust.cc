// HLS adjustment: a cubic saturation curve and a piecewise-linear warp of
// one hue range, both tabulated at Init for the 256 slot values. The tables
// are computed in single precision, step by step as the formulas read, so
// both builds produce the same bytes.
#include <algorithm>

#include "frame/frame.h"
#include "zyl_legacy.h"
#include "zyl_result.h"

namespace {

constexpr int kLevels = 256;
constexpr float kWrapMark = -1.0f;  // an hStart of exactly -1: the range wraps through red

struct HLSParameters {
  float a, b, c, h_start, h_end, h_target, h_source;
};

// Truncates v + 0.5 to a slot value. Curves that overshoot, and warps whose
// parameters throw a hue outside the circle, are clamped rather than
// wrapped into a byte (or cast from an out-of-range float).
uint16_t to_slot(float v) {
  if (!(v >= 0.0f)) return 0;
  if (v > 255.0f) return 255;
  return static_cast<uint16_t>(v);
}

uint16_t saturation_entry(const HLSParameters& p, int i) {
  const float s = static_cast<float>(i) / 255.0f;
  const float y = p.a * s * s * s + p.b * s * s + p.c * s;
  return to_slot(255.0f * y + 0.5f);
}

uint16_t hue_entry(const HLSParameters& p, int i) {
  const float hue = 6.0f * static_cast<float>(i) / 255.0f;
  float h = hue;
  if (p.h_start == kWrapMark && h > 5.0f) h -= 6.0f;
  float warped = hue;
  if (p.h_start < h && h < p.h_end) {
    if (h < p.h_source) {
      const float ratio = (p.h_target - p.h_start) / (p.h_source - p.h_start);
      warped = p.h_target - (p.h_source - h) * ratio;
    } else {
      const float ratio = (p.h_end - p.h_target) / (p.h_end - p.h_source);
      warped = p.h_target + (h - p.h_source) * ratio;
    }
  }
  if (warped < 0.0f) warped += 6.0f;
  return to_slot(warped / 6.0f * 255.0f + 0.5f);
}

}  // namespace

ZYL_API int ZYL_InitHLSAdj(unsigned long* context_words, float* parameters, void** state_out) {
  zylContext* context = tw::as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (state_out == nullptr) return zylErrBadArgument;
  *state_out = nullptr;
  if (parameters == nullptr) return zylErrBadArgument;
  const HLSParameters p{parameters[0], parameters[1], parameters[2], parameters[3],
                        parameters[4], parameters[5], parameters[6]};
  // The warp divides by the distances from hSource to both ends.
  if (p.h_start < p.h_end && (p.h_source == p.h_start || p.h_source == p.h_end))
    return zylErrBadArgument;
  tw::Owned<uint16_t> tables = tw::ctx_new_array<uint16_t>(context, 2 * kLevels);
  if (!tables) return zylErrNoMemory;
  for (int i = 0; i < kLevels; ++i) {
    tables.get()[i] = saturation_entry(p, i);
    tables.get()[kLevels + i] = hue_entry(p, i);
  }
  *state_out = tables.release();
  return zylOK;
}

ZYL_API int ZYL_HLSAdj(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const uint16_t* saturation = static_cast<const uint16_t*>(state);
  const uint16_t* hue = saturation + kLevels;
  for (uint32_t i = 0; i < count; ++i, pixels += 4) {
    pixels[1] = hue[std::min<uint16_t>(pixels[1], kLevels - 1)];
    pixels[3] = saturation[std::min<uint16_t>(pixels[3], kLevels - 1)];
  }
  return zylOK;
}

ZYL_API int ZYL_KillHLSAdj(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  tw::ctx_free(tw::as_context(context), state);
  return zylOK;
}
