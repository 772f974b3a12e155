// The internal pixel: what every kernel reads and writes and every mover
// produces from caller data.
//
// Word layout: a pixel of a stage of 1 to 4 channels has four u16 slots (8
// bytes), of 5 to 10 channels ten slots (20 bytes). Channels are right
// aligned: channel j of n lies in slot S - n + j, so gray is always the last
// slot and a three-channel stage leaves slot 0 alone. Slots in front of the
// first channel are never written by a mover; the drivers clear the buffer.
// Compact layout: the same slot positions, one byte each (4 or 10 bytes a
// pixel), used by the compact kernels at normal precision only.
// Float work layout: 4 or 10 f32 per pixel holding the slot numbers unscaled.
//
// Slot scales: normal 0..255; high precision 0..2047 (also the XYZ side of a
// normal-precision transform); full 16-bit 0..65535.
#ifndef TW_ENGINE_FRAME_PIXEL_LAYOUT_H
#define TW_ENGINE_FRAME_PIXEL_LAYOUT_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame/engine_config.h"
#include "frame/four_cc.h"
#include "zyl_export.h"

namespace tw::px {

constexpr int kSlots4 = 4;
constexpr int kSlots10 = 10;

// moveFlags: how the drivers tell the movers which layout and scale a run
// uses. These are not the transform creation flags of the same values.
constexpr uint32_t kMoveCompactMask = 0x3;  // draft or compose request
constexpr uint32_t kMoveHighPrecision = 0x10;
constexpr uint32_t kMoveXyzSource = 0x1000;
constexpr uint32_t kMoveXyzDestination = 0x2000;
constexpr uint32_t kMoveComposing = 0x4000;

// Float samples in pixel maps are a feature of the current build only; the
// legacy build moves every sample wider than a byte as 16-bit.
constexpr bool kFloatSamples = config::kFloatSamples;

// Four-character colour space codes, compared as integers.
using tw::four_cc;
constexpr uint32_t kSpaceCmyk = four_cc("CMYK");
constexpr uint32_t kSpace4Clr = four_cc("4CLR");
constexpr uint32_t kSpaceGray = four_cc("GRAY");
constexpr uint32_t kSpaceXyz = four_cc("XYZ ");
constexpr uint32_t kSpaceRgb = four_cc("RGB ");
constexpr uint32_t kSpace3Clr = four_cc("3CLR");
constexpr uint32_t kSpace5Clr = four_cc("5CLR");
constexpr uint32_t kSpace6Clr = four_cc("6CLR");
constexpr uint32_t kSpace7Clr = four_cc("7CLR");
constexpr uint32_t kSpace8Clr = four_cc("8CLR");
constexpr uint32_t kSpace9Clr = four_cc("9CLR");
constexpr uint32_t kSpaceAClr = four_cc("ACLR");
constexpr uint32_t kSpace1ChF = four_cc("1CHf");
constexpr uint32_t kSpace3ChF = four_cc("3CHf");
constexpr uint32_t kSpace4ChF = four_cc("4CHf");
constexpr uint32_t kSpaceXyzF = four_cc("XYZf");

// Scale conversions between value ranges. Every mover that changes a
// value's range uses exactly these.
constexpr uint16_t widen_8_to_11(uint32_t v) { return uint16_t((v << 3) | (v >> 5)); }
constexpr uint16_t widen_11_to_16(uint32_t s) { return uint16_t((s << 5) | (s >> 6)); }
constexpr uint16_t widen_8_to_16(uint32_t v) { return uint16_t(v | (v << 8)); }
constexpr uint8_t narrow_16_to_8(uint32_t v) { return uint8_t(v >> 8); }
constexpr uint16_t narrow_16_to_11(uint32_t v) { return uint16_t(v >> 5); }
constexpr uint8_t narrow_11_to_8(uint32_t s) { return uint8_t(s >> 3); }

// Floats come from callers and may be anything: out-of-range values clamp
// and NaN counts as 0, so the conversion to an integer is always defined.
inline uint8_t float_to_8(float x) {
  if (!(x >= 0.0f)) return 0;  // NaN and negatives
  if (x > 1.0f) return 255;
  return uint8_t(static_cast<double>(x) * 255.0 + 0.5);
}
// 0..1 to 0..65535 with rounding; the record movers keep 11 or 16 bits of it.
inline uint16_t float_to_16(float x) {
  if (!(x >= 0.0f)) return 0;
  if (x > 1.0f) return 65535;
  return uint16_t(static_cast<double>(x) * 65535.0 + 0.5);
}
// trunc(x + 0.5) of an unscaled slot number, limited to the slot's range.
inline uint16_t float_to_slot(float x) {
  if (!(x >= 0.0f)) return 0;
  double v = static_cast<double>(x) + 0.5;
  if (v >= 65535.0) return 65535;
  return uint16_t(v);
}
// 0..1 to the 11-bit scale: trunc(x * 2047 + 0.5), limited to 2047.
inline uint16_t float_to_11(float x) {
  if (!(x >= 0.0f)) return 0;
  double v = static_cast<double>(x) * 2047.0 + 0.5;
  if (v >= 2047.0) return 2047;
  return uint16_t(v);
}
// Limits a caller float to 0..1 (NaN to 0).
inline float clamp_unit(float x) {
  if (!(x >= 0.0f)) return 0.0f;
  return x > 1.0f ? 1.0f : x;
}

// Caller buffers carry no alignment promise; every sample is read and written
// through these, which compile to plain moves on x86.
template <class T>
inline T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
inline void store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace tw::px

#endif
