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

// Codes within this distance of each other on every channel count as
// neutral when a kernel's neutral flag is set: 12 for 11-bit input.
inline int neutral_tolerance(int in_levels) { return (in_levels >> 7) - (in_levels >> 9); }

inline bool near_neutral(int x, int y, int z, int tolerance) {
  const int dxy = x - y, dyz = y - z;
  return dxy < tolerance && -dxy < tolerance && dyz < tolerance && -dyz < tolerance;
}

// The same test with the tolerance in proportion to the colour's largest
// code below half scale. A fixed distance is a small chroma at mid scale
// (12 codes at half scale are about 1.5 a*) but a large one near black,
// where lightness is linear in the code: there 12 codes are more than 20
// a*, and dark greens and reds would come out gray. Two codes always count
// as neutral, the rounding a gray picks up on its way into the kernel.
inline bool near_neutral_scaled(int x, int y, int z, int tolerance, int in_levels) {
  const int half = in_levels / 2;
  const int floor = (2 * half + tolerance - 1) / tolerance;
  const int largest = x > y ? (x > z ? x : z) : (y > z ? y : z);
  const int64_t scale = largest < floor ? floor : largest > half ? half : largest;
  auto within = [&](int d) { return int64_t(d < 0 ? -d : d) * half < int64_t(tolerance) * scale; };
  return within(x - y) && within(y - z);
}

}  // namespace tw::convert

#endif
