// Chromatic adaptation and colour appearance kernels: the CIE 1994
// corresponding-colours kernel, the CIECAM97s forward, inverse and chain
// kernels, and the CIECAM02 chain kernel. Each carries XYZ codes in slots
// 1..3 of four-slot word pixels; slot 0 is never touched.
#ifndef TW_ENGINE_CONVERT_APPEARANCE_H
#define TW_ENGINE_CONVERT_APPEARANCE_H

#include <cstdint>

#include "zyl_convert.h"
#include "zyl_export.h"

// ---- CIE 1994 chromatic adaptation -------------------------------------------
ZYL_KERNEL int ZYL_InitCAT(unsigned long* context, const zylInitCATType* record, void** state);
ZYL_KERNEL int ZYL_CAT(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillCAT(unsigned long* context, void* state);

// ---- CIECAM97s ---------------------------------------------------------------
ZYL_KERNEL int ZYL_InitFCAM(unsigned long* context, const zylInitFCAMType* record, void** state);
ZYL_KERNEL int ZYL_FCAM(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillFCAM(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitICAM(unsigned long* context, const zylInitICAMType* record, void** state);
ZYL_KERNEL int ZYL_ICAM(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillICAM(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitCAM(unsigned long* context, const zylInitCAMType* record, void** state);
ZYL_KERNEL int ZYL_CAM(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillCAM(unsigned long* context, void* state);

// ---- CIECAM02 ----------------------------------------------------------------
ZYL_KERNEL int ZYL_InitCAM02(unsigned long* context, const zylInitCAMType* record, void** state);
ZYL_KERNEL int ZYL_CAM02(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillCAM02(unsigned long* context, void* state);

namespace tw::convert {

// The fixed distance of the neutral rule: 12 codes at 11 bits.
inline int neutral_tolerance(int in_levels) { return (in_levels >> 7) - (in_levels >> 9); }

// When a kernel's neutral flag is set, a pixel whose codes differ by less
// than the fixed distance on X to Y and on Y to Z comes out exactly gray.
// All three steps (CIE 1994, CIECAM97s, CIECAM02) ask this one rule, on
// the codes they read: linear in light, normalised so that equal codes are
// the white's colour and the top code is the white.
//
// A fixed distance is a small chroma high up and a large one near black.
// Snapping every triple the fixed distance takes to its mean moves it by at
// most 0.7 dE76 at the top code, 1.2 at half scale, 1.8 at a quarter and
// about 3 at an eighth (code 256 of 2047, L* 42); below an eighth the move
// grows fast, to 4 at code 170, 8.5 at 60 and 15 near black, where dark
// greens and reds would come out gray (measured in Lab relative to the
// white, on the adaptation steps' linear RGB, whites D50 and D65). So the
// level is an eighth of the scale: from there up the fixed distance stands
// as it is, and below it shrinks in proportion to the largest code, which
// keeps the move at about 3 dE76 (3.2 at most) down to black. A sixth of
// the fixed distance (2 codes at 11 bits, at most 3.2 dE76 even at black)
// always counts, the rounding a gray picks up on its way into the kernel;
// never less than 1 code, so at 8 bits the rule is the fixed one.
inline bool near_neutral(int x, int y, int z, int in_levels) {
  const int tolerance = neutral_tolerance(in_levels);
  const int level = in_levels / 8;
  const int rounding = tolerance / 6 > 1 ? tolerance / 6 : 1;
  const int largest = x > y ? (x > z ? x : z) : (y > z ? y : z);
  auto within = [&](int d) {
    if (d < 0) d = -d;
    if (d >= tolerance) return false;
    return largest >= level || d <= rounding || int64_t(d) * level < int64_t(tolerance) * largest;
  };
  return within(x - y) && within(y - z);
}

}  // namespace tw::convert

#endif
