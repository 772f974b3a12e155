// Aligned channel movers: each moves one channel of a run between a caller
// buffer, whose samples of that channel lie `step` samples apart, and the
// matching slot of a run of internal pixels (see pixel_layout.h).
//
// Input movers take (first caller sample, slot address in the first pixel,
// count, step); output movers (slot address, first caller sample, count,
// step). The slot address is the pixel address plus 2 * slot in the word
// layout, plus slot in the compact layout. The step counts samples of the
// caller's width (bytes, 16-bit units or floats). Four-slot members step 8
// (word) or 4 (compact) bytes from pixel to pixel, their `_ex` twins 20 or
// 10. Every mover returns 0 and allocates nothing; the caller picks the
// member once per channel and run, so the loops take no decision per pixel.
//
// Conversions (v caller sample, s word slot, b compact byte):
//   cpDirect2B*, *2B full-16-bit:   copied; 8-bit v <-> v * 257 / high byte
//   cp2Bbuf2internal, cpComp2B...:  v >> 8;   out s * 257, b * 257
//   *HQ 16-bit:                     v >> 5;   out (s << 5) | (s >> 6)
//   cp1B / cpComp1B:                v;        out low byte of s, b
//   cp1Bbuf2internalHQ:             (v << 3) | (v >> 5); out s >> 3
//   cp4B (float):                   clamp to 0..1, trunc(x * 255 + 0.5), NaN 0;
//                                   HQ widens that byte to 11 bits
//   *2buf4B (float out):            s / 255, b / 255; HQ widened / 65535
#ifndef TW_ENGINE_FRAME_MOVERS_ALIGNED_H
#define TW_ENGINE_FRAME_MOVERS_ALIGNED_H

#include <cstdint>

#include "zyl_export.h"

ZYL_INTERNAL int MV(cpDirect2Bbuf2internal)(const uint16_t* source, uint16_t* destination,
                                            long count, long step);
ZYL_INTERNAL int MV(cpDirect2Bbuf2internal_ex)(const uint16_t* source, uint16_t* destination,
                                               long count, long step);
ZYL_INTERNAL int MV(cp2Bbuf2internal)(const uint16_t* source, uint16_t* destination, long count,
                                      long step);
ZYL_INTERNAL int MV(cp2Bbuf2internal_ex)(const uint16_t* source, uint16_t* destination, long count,
                                         long step);
ZYL_INTERNAL int MV(cpComp2Bbuf2internal)(const uint16_t* source, uint8_t* destination, long count,
                                          long step);
ZYL_INTERNAL int MV(cpComp2Bbuf2internal_ex)(const uint16_t* source, uint8_t* destination,
                                             long count, long step);
ZYL_INTERNAL int MV(cp2Bbuf2internalHQ)(const uint16_t* source, uint16_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cp2Bbuf2internalHQ_ex)(const uint16_t* source, uint16_t* destination,
                                           long count, long step);
ZYL_INTERNAL int MV(cp1Bbuf2internal)(const uint8_t* source, uint16_t* destination, long count,
                                      long step);
ZYL_INTERNAL int MV(cp1Bbuf2internal_ex)(const uint8_t* source, uint16_t* destination, long count,
                                         long step);
ZYL_INTERNAL int MV(cpComp1Bbuf2internal)(const uint8_t* source, uint8_t* destination, long count,
                                          long step);
ZYL_INTERNAL int MV(cpComp1Bbuf2internal_ex)(const uint8_t* source, uint8_t* destination,
                                             long count, long step);
ZYL_INTERNAL int MV(cp1Bbuf2internalHQ)(const uint8_t* source, uint16_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cp1Bbuf2internalHQ_ex)(const uint8_t* source, uint16_t* destination, long count,
                                           long step);
ZYL_INTERNAL int MV(cp4Bbuf2internal)(const float* source, uint16_t* destination, long count,
                                      long step);
ZYL_INTERNAL int MV(cpComp4Bbuf2internal)(const float* source, uint8_t* destination, long count,
                                          long step);
ZYL_INTERNAL int MV(cp4Bbuf2internalHQ)(const float* source, uint16_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cpDirect2Binternal2buf)(const uint16_t* source, uint16_t* destination,
                                            long count, long step);
ZYL_INTERNAL int MV(cpDirect2Binternal2buf_ex)(const uint16_t* source, uint16_t* destination,
                                               long count, long step);
ZYL_INTERNAL int MV(cp2Binternal2buf)(const uint16_t* source, uint16_t* destination, long count,
                                      long step);
ZYL_INTERNAL int MV(cp2Binternal2buf_ex)(const uint16_t* source, uint16_t* destination, long count,
                                         long step);
ZYL_INTERNAL int MV(cpComp2Binternal2buf)(const uint8_t* source, uint16_t* destination, long count,
                                          long step);
ZYL_INTERNAL int MV(cpComp2Binternal2buf_ex)(const uint8_t* source, uint16_t* destination,
                                             long count, long step);
ZYL_INTERNAL int MV(cp2Binternal2bufHQ)(const uint16_t* source, uint16_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cp2Binternal2bufHQ_ex)(const uint16_t* source, uint16_t* destination,
                                           long count, long step);
ZYL_INTERNAL int MV(cp1Binternal2buf)(const uint16_t* source, uint8_t* destination, long count,
                                      long step);
ZYL_INTERNAL int MV(cp1Binternal2buf_ex)(const uint16_t* source, uint8_t* destination, long count,
                                         long step);
ZYL_INTERNAL int MV(cpComp1Binternal2buf)(const uint8_t* source, uint8_t* destination, long count,
                                          long step);
ZYL_INTERNAL int MV(cpComp1Binternal2buf_ex)(const uint8_t* source, uint8_t* destination,
                                             long count, long step);
ZYL_INTERNAL int MV(cp1Binternal2bufHQ)(const uint16_t* source, uint8_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cp1Binternal2bufHQ_ex)(const uint16_t* source, uint8_t* destination, long count,
                                           long step);
ZYL_INTERNAL int MV(cp2Binternal2buf4B)(const uint16_t* source, float* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cpComp2Binternal2buf4B)(const uint8_t* source, float* destination, long count,
                                            long step);
ZYL_INTERNAL int MV(cp2Binternal2buf4BHQ)(const uint16_t* source, float* destination, long count,
                                          long step);
ZYL_INTERNAL int MV(cp2Bbuf2internal2B)(const uint16_t* source, uint16_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cp2Bbuf2internal2B_ex)(const uint16_t* source, uint16_t* destination,
                                           long count, long step);
ZYL_INTERNAL int MV(cp1Bbuf2internal2B)(const uint8_t* source, uint16_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cp1Bbuf2internal2B_ex)(const uint8_t* source, uint16_t* destination, long count,
                                           long step);
ZYL_INTERNAL int MV(cp2Binternal2buf2B)(const uint16_t* source, uint16_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cp2Binternal2buf2B_ex)(const uint16_t* source, uint16_t* destination,
                                           long count, long step);
ZYL_INTERNAL int MV(cp1Binternal2buf2B)(const uint16_t* source, uint8_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cp1Binternal2buf2B_ex)(const uint16_t* source, uint8_t* destination, long count,
                                           long step);

// Float work movers around the operations of floating-point transforms:
// slots to unscaled floats and back (trunc(x + 0.5), limited to 0..65535,
// NaN to 0). Four or ten values per pixel.
ZYL_INTERNAL int MV(cpinternal2floatbuffer)(const uint16_t* run, float* floats, long count);
ZYL_INTERNAL int MV(cpfloat2internalbuffer)(const float* floats, uint16_t* run, long count);
ZYL_INTERNAL int MV(cpinternal2floatbuffer_ex)(const uint16_t* run, float* floats, long count);
ZYL_INTERNAL int MV(cpfloat2internalbuffer_ex)(const float* floats, uint16_t* run, long count);

namespace tw::movers {

// The aligned movers by pixel width, for movers that are generic over it.
template <int kSlots>
struct Aligned;
template <>
struct Aligned<4> {
  static constexpr auto in8 = &MV(cp1Bbuf2internal);
  static constexpr auto in8_compact = &MV(cpComp1Bbuf2internal);
  static constexpr auto in8_hq = &MV(cp1Bbuf2internalHQ);
  static constexpr auto in16 = &MV(cp2Bbuf2internal);
  static constexpr auto in16_compact = &MV(cpComp2Bbuf2internal);
  static constexpr auto in16_hq = &MV(cp2Bbuf2internalHQ);
  static constexpr auto in16_direct = &MV(cpDirect2Bbuf2internal);
  static constexpr auto out8 = &MV(cp1Binternal2buf);
  static constexpr auto out8_compact = &MV(cpComp1Binternal2buf);
  static constexpr auto out8_hq = &MV(cp1Binternal2bufHQ);
  static constexpr auto out16 = &MV(cp2Binternal2buf);
  static constexpr auto out16_compact = &MV(cpComp2Binternal2buf);
  static constexpr auto out16_hq = &MV(cp2Binternal2bufHQ);
  static constexpr auto out16_direct = &MV(cpDirect2Binternal2buf);
};
template <>
struct Aligned<10> {
  static constexpr auto in8 = &MV(cp1Bbuf2internal_ex);
  static constexpr auto in8_compact = &MV(cpComp1Bbuf2internal_ex);
  static constexpr auto in8_hq = &MV(cp1Bbuf2internalHQ_ex);
  static constexpr auto in16 = &MV(cp2Bbuf2internal_ex);
  static constexpr auto in16_compact = &MV(cpComp2Bbuf2internal_ex);
  static constexpr auto in16_hq = &MV(cp2Bbuf2internalHQ_ex);
  static constexpr auto in16_direct = &MV(cpDirect2Bbuf2internal_ex);
  static constexpr auto out8 = &MV(cp1Binternal2buf_ex);
  static constexpr auto out8_compact = &MV(cpComp1Binternal2buf_ex);
  static constexpr auto out8_hq = &MV(cp1Binternal2bufHQ_ex);
  static constexpr auto out16 = &MV(cp2Binternal2buf_ex);
  static constexpr auto out16_compact = &MV(cpComp2Binternal2buf_ex);
  static constexpr auto out16_hq = &MV(cp2Binternal2bufHQ_ex);
  static constexpr auto out16_direct = &MV(cpDirect2Binternal2buf_ex);
};

}  // namespace tw::movers

#endif
