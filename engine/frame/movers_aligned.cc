/*
 * Moves runs of pixels between caller sample buffers and internal pixels of 4 or 10 elements,
 * converting the sample depth on the way. Each exported function fixes the internal stride, both
 * sample types and one conversion struct, then calls move_in (caller to internal) or move_out
 * (internal to caller). with_step turns the common caller steps into compile-time constants. An
 * SSE2 prefix covers pixels in groups where a vector form exists, and scalar_loop finishes the run
 * with the same conversion. No state is shared between calls, and the movers always return 0.
 */
#include "frame/movers_aligned.h"

#include <emmintrin.h>

#include <type_traits>

#include "frame/pixel_layout.h"

namespace tw::movers {

using px::load;
using px::store;

// One conversion per mover; each maps one value of its source range to the
// destination range. Those with `lanes` also convert eight 16-bit lanes at
// once (the value zero-extended to 16 bits; an 8-bit result in the low byte,
// the high byte ignored); every one of them maps 0 to 0, which the vector
// movers below rely on for the lanes they fill with zeros.
struct copy16 {
  // Each conversion struct has apply for the scalar loop and, where it has kLanes, a lanes form
  // for SSE2. The lanes form must give the same result as apply for every value the vector paths
  // feed it.
  static uint16_t apply(uint16_t v) { return v; }
  static constexpr bool kLanes = true;
  static __m128i lanes(__m128i v) { return v; }
};
struct copy8 {
  static uint8_t apply(uint8_t v) { return v; }
  static constexpr bool kLanes = true;
  static __m128i lanes(__m128i v) { return v; }
};
// The lanes form keeps the high byte of each 16-bit lane.
struct hi8 {
  static uint8_t apply(uint16_t v) { return px::narrow_16_to_8(v); }
  static constexpr bool kLanes = true;
  // Example: 0xABCD becomes 0x00AB.
  static __m128i lanes(__m128i v) { return _mm_srli_epi16(v, 8); }
};
// Shifting right by 5 keeps the top 11 of 16 bits. Example: 65535 becomes 2047.
struct to11 {
  static uint16_t apply(uint16_t v) { return px::narrow_16_to_11(v); }
  static constexpr bool kLanes = true;
  static __m128i lanes(__m128i v) { return _mm_srli_epi16(v, 5); }
};
struct w8to11 {
  static uint16_t apply(uint8_t v) { return px::widen_8_to_11(v); }
  static constexpr bool kLanes = true;
  // Repeats the top bits below the shift, so 255 becomes 2040 | 7 = 2047, 128 becomes 1024 | 4 =
  // 1028, and 0 stays 0.
  static __m128i lanes(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 5)); }
};
// This struct has no kLanes, so float sources always take the scalar loop.
struct f8 {
  static uint8_t apply(float x) { return px::float_to_8(x); }
};
struct f11 {
  // Goes through 8 bits first, so only 256 distinct levels reach the 11-bit slot.
  static uint16_t apply(float x) { return px::widen_8_to_11(px::float_to_8(x)); }
};
// A normal-scale slot should hold 0..255; anything a kernel left above that
// is kept to 16 bits, as the low byte repeated would be.
struct x257 {
  // Example: 255 * 257 = 65535 and 0x12 becomes 0x1212. Larger values are cut to 16 bits.
  // _mm_mullo_epi16 keeps the low 16 bits of each product, as the uint16_t cast does.
  static uint16_t apply(uint32_t s) { return uint16_t(s * 257u); }
  static constexpr bool kLanes = true;
  static __m128i lanes(__m128i s) { return _mm_mullo_epi16(s, _mm_set1_epi16(257)); }
};
struct w11to16 {
  static uint16_t apply(uint16_t s) { return px::widen_11_to_16(s); }
  static constexpr bool kLanes = true;
  // Example: 2047 becomes 65504 | 31 = 65535, so the 11-bit full scale maps to the 16-bit full
  // scale.
  static __m128i lanes(__m128i s) { return _mm_or_si128(_mm_slli_epi16(s, 5), _mm_srli_epi16(s, 6)); }
};
struct low8 {
  static uint8_t apply(uint16_t s) { return uint8_t(s); }
  static constexpr bool kLanes = true;
  // The lanes form returns its input unchanged. The byte mask in vector_out does the truncation
  // that the uint8_t cast does in apply.
  static __m128i lanes(__m128i s) { return s; }
};
struct n11to8 {
  static uint8_t apply(uint16_t s) { return uint8_t(s >> 3); }
  static constexpr bool kLanes = true;
  // Example: 2047 becomes 255. Larger values are cut to their low byte by the cast in apply, and
  // by the mask in vector_out.
  static __m128i lanes(__m128i s) { return _mm_srli_epi16(s, 3); }
};
struct div255 {
  // Example: 255 becomes 1.0. Values above 255 give results above 1.
  static float apply(uint32_t s) { return static_cast<float>(s / 255.0); }
};
struct w11div65535 {
  // Example: 2047 widens to 65535 and becomes 1.0.
  static float apply(uint16_t s) { return static_cast<float>(px::widen_11_to_16(s) / 65535.0); }
};

// True when Conv declares a kLanes member, whatever its value. This decides at compile time
// whether a vector path is instantiated.
template <class Conv, class = void>
struct HasLanes : std::false_type {};
template <class Conv>
struct HasLanes<Conv, std::void_t<decltype(Conv::kLanes)>> : std::true_type {};

// The SSE2 movers between a caller channel and one slot of four-slot word
// pixels. They see the pixel from the mover's slot on, so a 16-byte vector at
// the slot address holds that slot of two pixels in lanes 0 and 4 and six
// other slots, which are written back as they were read. Caller samples of
// 8 bits are gathered four pixels at a time into 32-bit lanes. Reads and
// writes never go past the slot or sample of the last pixel: a vector step is
// taken only while a pixel follows the ones it covers, and the plain loop
// finishes the run.
template <class Src, class Dst, class Conv>
constexpr bool kVectorWord = HasLanes<Conv>::value && sizeof(Src) <= 2 && sizeof(Dst) <= 2;

// Unaligned loads and stores, so caller buffers and slot runs need no 16-byte alignment.
inline __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Lanes 0 and 4 of a pair of word pixels.
inline __m128i slot_lanes() { return _mm_set_epi16(0, 0, 0, -1, 0, 0, 0, -1); }

// Four 8-bit samples, `step` apart, zero-extended into 32-bit lanes.
template <class Step>
inline __m128i gather8(const uint8_t* src, Step step) {
  // With four samples per pixel, one 16-byte load holds the four samples at bytes 0, 4, 8 and 12.
  // The mask keeps those bytes. The other bytes read belong to the same four pixels.
  if constexpr (std::is_same_v<Step, std::integral_constant<long, 4>>) {
    return _mm_and_si128(load16(src), _mm_set1_epi32(0xFF));
  } else if constexpr (std::is_same_v<Step, std::integral_constant<long, 1>>) {
    // Reads exactly four adjacent bytes and widens them twice, from 8 to 16 to 32 bits.
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(load<uint32_t>(src)));
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
  } else {
    // For steps 3 and run-time steps, the bytes are gathered one by one.
    return _mm_set_epi32(src[3 * step], src[2 * step], src[step], src[0]);
  }
}

// The low bytes of four 32-bit lanes (each below 256) to samples `step`
// apart.
template <class Step>
inline void scatter8(uint8_t* dst, __m128i v, Step step) {
  // Merges the four low bytes into the 16 bytes already in dst, so every other byte is written
  // back unchanged.
  if constexpr (std::is_same_v<Step, std::integral_constant<long, 4>>) {
    const __m128i keep = _mm_set1_epi32(~0xFF);
    store16(dst, _mm_or_si128(v, _mm_and_si128(keep, load16(dst))));
  } else if constexpr (std::is_same_v<Step, std::integral_constant<long, 1>>) {
    // Both packs saturate, but every lane is below 256, so the four bytes come through unchanged.
    v = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    store<uint32_t>(dst, static_cast<uint32_t>(_mm_cvtsi128_si32(v)));
  } else {
    // Writes the low byte of lane 0, then shifts the next lane down, four times.
    for (int k = 0; k < 4; ++k) {
      dst[k * step] = static_cast<uint8_t>(_mm_cvtsi128_si32(v));
      v = _mm_srli_si128(v, 4);
    }
  }
}

// Conv applied to four pixels' values held in 32-bit lanes, merged into the
// slot of four word pixels at dst.
template <class Conv>
inline void put_word_slots(uint16_t* dst, __m128i values) {
  const __m128i zero = _mm_setzero_si128();
  // keep selects the six slots of the two pixels that the mover does not touch.
  const __m128i keep = _mm_andnot_si128(slot_lanes(), _mm_set1_epi32(-1));
  // Spreading the 32-bit values into 64-bit lanes puts pixels 0 and 1 in 16-bit lanes 0 and 4,
  // with zeros elsewhere. Because every conversion maps 0 to 0, the zero lanes stay zero and the
  // OR leaves the kept slots intact.
  __m128i a = Conv::lanes(_mm_unpacklo_epi32(values, zero));
  __m128i b = Conv::lanes(_mm_unpackhi_epi32(values, zero));
  store16(dst, _mm_or_si128(a, _mm_and_si128(keep, load16(dst))));
  store16(dst + 8, _mm_or_si128(b, _mm_and_si128(keep, load16(dst + 8))));
}

// The slot of four word pixels at src, through Conv, into 32-bit lanes.
template <class Conv>
inline __m128i get_word_slots(const uint16_t* src, __m128i lane_mask) {
  // The mask is applied after Conv, which clears the converted neighbouring slots. Those were
  // converted too, but never used.
  __m128i a = _mm_and_si128(Conv::lanes(load16(src)), lane_mask);
  __m128i b = _mm_and_si128(Conv::lanes(load16(src + 8)), lane_mask);
  // After masking, the two wanted values sit in 32-bit lanes 0 and 2. The shuffle moves them to
  // lanes 0 and 1, and unpacklo_epi64 joins the pairs as pixels 0 to 3.
  const int pick = _MM_SHUFFLE(3, 3, 2, 0);
  return _mm_unpacklo_epi64(_mm_shuffle_epi32(a, pick), _mm_shuffle_epi32(b, pick));
}

// Returns how many pixels the vector loop moved.
template <int kSlots, class Src, class Dst, class Conv, class Step>
long vector_in(const Src* src, Dst* dst, long count, Step step) {
  long i = 0;
  // 16-bit samples stay with the plain loop: a blended vector step measured
  // no faster on the way in.
  if constexpr (kSlots == 4 && sizeof(Src) == 1 && sizeof(Dst) == 2 &&
                kVectorWord<Src, Dst, Conv>) {
    // Used only for 8-bit caller samples into 4-element word pixels. The test i + 4 < count keeps
    // a pixel after each group. Example: count 9 moves 0..3 and 4..7 here and leaves pixel 8 to
    // the scalar loop, while count 8 moves only 0..3.
    for (; i + 4 < count; i += 4)
      put_word_slots<Conv>(dst + 4 * i, gather8(src + i * step, step));
  }
  return i;
}

template <int kSlots, class Src, class Dst, class Conv, class Step>
long vector_out(const Src* src, Dst* dst, long count, Step step) {
  long i = 0;
  // Used only for 4-element word pixels going out. 16-bit destinations get a vector step only when
  // the caller step is also 4, and otherwise i stays 0 and the scalar loop does the whole run.
  if constexpr (kSlots == 4 && sizeof(Src) == 2 && kVectorWord<Src, Dst, Conv>) {
    if constexpr (sizeof(Dst) == 1) {
      // The byte mask limits each gathered value to 0..255, as the uint8_t cast in apply does, and
      // scatter8 needs values in that range.
      const __m128i mask = _mm_and_si128(slot_lanes(), _mm_set1_epi16(0xFF));
      for (; i + 4 < count; i += 4)
        scatter8(dst + i * step, get_word_slots<Conv>(src + 4 * i, mask), step);
    } else if constexpr (std::is_same_v<Step, std::integral_constant<long, 4>>) {
      // Same pixel shape on both sides: two pixels a vector, lane for lane.
      const __m128i mask = slot_lanes();
      // The test i + 2 < count leaves at least one pixel for the scalar loop, so the 16-byte
      // access never covers the last pixel.
      for (; i + 2 < count; i += 2) {
        __m128i v = _mm_and_si128(mask, Conv::lanes(load16(src + 4 * i)));
        store16(dst + 4 * i, _mm_or_si128(v, _mm_andnot_si128(mask, load16(dst + 4 * i))));
      }
    }
  }
  return i;
}

// A compile-time stride. It converts to long in the index arithmetic, so scalar_loop takes either
// form.
template <long N>
using Step = std::integral_constant<long, N>;

// Pixels i..count-1 in groups of eight, then the rest one by one with the
// same conversion. The strides are template parameters for the slot side
// and the common caller-side interleavings (1 to 4 samples), so the
// compiler can turn the strided accesses into shuffles; other caller steps
// run the same loop with a run-time stride.
template <class Src, class Dst, class Conv, class SrcStride, class DstStride>
inline void scalar_loop(const Src* src, Dst* dst, long i, long count, SrcStride src_stride,
                        DstStride dst_stride) {
  // Both pointers are advanced past the i pixels already moved by the vector prefix.
  src += i * src_stride;
  dst += i * dst_stride;
  // Groups of eight run with fixed offsets k * stride, which become constants when the strides are
  // Step types.
  for (; i + 8 <= count; i += 8) {
    for (int k = 0; k < 8; ++k)
      store<Dst>(dst + k * dst_stride,
                 static_cast<Dst>(Conv::apply(load<Src>(src + k * src_stride))));
    src += 8 * src_stride;
    dst += 8 * dst_stride;
  }
  // The remaining pixels, fewer than eight, go one at a time. When count is at most i, nothing is
  // moved.
  for (; i < count; ++i) {
    store<Dst>(dst, static_cast<Dst>(Conv::apply(load<Src>(src))));
    src += src_stride;
    dst += dst_stride;
  }
}

template <int kSlots, class Src, class Dst, class Conv, class StepT>
inline void in_loop(const Src* src, Dst* dst, long count, StepT step) {
  const long i = vector_in<kSlots, Src, Dst, Conv>(src, dst, count, step);
  // On the way in, the caller side uses `step` and the internal side uses kSlots elements per
  // pixel.
  scalar_loop<Src, Dst, Conv>(src, dst, i, count, step, Step<kSlots>{});
}

template <int kSlots, class Src, class Dst, class Conv, class StepT>
inline void out_loop(const Src* src, Dst* dst, long count, StepT step) {
  const long i = vector_out<kSlots, Src, Dst, Conv>(src, dst, count, step);
  // On the way out, the strides swap: kSlots on the source side and `step` on the caller side.
  scalar_loop<Src, Dst, Conv>(src, dst, i, count, Step<kSlots>{}, step);
}

// Calls f with the common steps (1, 3, 4 samples per pixel) as compile-time
// constants, so their loops are unrolled with fixed offsets, and with the
// run-time step otherwise.
template <class F>
inline void with_step(long step, F&& f) {
  // Step 2, and any other value, takes the run-time stride.
  switch (step) {
    case 1: f(Step<1>{}); break;
    case 3: f(Step<3>{}); break;
    case 4: f(Step<4>{}); break;
    default: f(step); break;
  }
}

template <int kSlots, class Src, class Dst, class Conv>
int move_in(const Src* src, Dst* dst, long count, long step) {
  // The generic lambda is instantiated once for each Step type and once for long.
  with_step(step, [&](auto s) { in_loop<kSlots, Src, Dst, Conv>(src, dst, count, s); });
  return 0;
}

template <int kSlots, class Src, class Dst, class Conv>
int move_out(const Src* src, Dst* dst, long count, long step) {
  with_step(step, [&](auto s) { out_loop<kSlots, Src, Dst, Conv>(src, dst, count, s); });
  return 0;
}

template <int kValues>
int slots_to_floats(const uint16_t* run, float* floats, long count) {
  // Copies count * kValues values, each slot as its integer value with no scaling.
  for (long i = 0; i < count; ++i)
    for (int k = 0; k < kValues; ++k)
      floats[i * kValues + k] = static_cast<float>(run[i * kValues + k]);
  return 0;
}

template <int kValues>
int floats_to_slots(const float* floats, uint16_t* run, long count) {
  for (long i = 0; i < count; ++i)
    for (int k = 0; k < kValues; ++k)
      run[i * kValues + k] = px::float_to_slot(floats[i * kValues + k]);
  return 0;
}

}  // namespace tw::movers

// Caller 16-bit samples are copied unchanged into one slot of each 4-element pixel. The _ex
// variants below write 10-element pixels and never vectorise, because the vector paths require a
// stride of 4.
ZYL_INTERNAL int MV(cpDirect2Bbuf2internal)(const uint16_t* source, uint16_t* destination,
                                            long count, long step) {
  return tw::movers::move_in<4, uint16_t, uint16_t, tw::movers::copy16>(source, destination, count,
                                                                        step);
}
ZYL_INTERNAL int MV(cpDirect2Bbuf2internal_ex)(const uint16_t* source, uint16_t* destination,
                                               long count, long step) {
  return tw::movers::move_in<10, uint16_t, uint16_t, tw::movers::copy16>(source, destination, count,
                                                                         step);
}
// Keeps the high byte of each 16-bit sample in a word slot.
ZYL_INTERNAL int MV(cp2Bbuf2internal)(const uint16_t* source, uint16_t* destination, long count,
                                      long step) {
  return tw::movers::move_in<4, uint16_t, uint16_t, tw::movers::hi8>(source, destination, count,
                                                                     step);
}
ZYL_INTERNAL int MV(cp2Bbuf2internal_ex)(const uint16_t* source, uint16_t* destination, long count,
                                         long step) {
  return tw::movers::move_in<10, uint16_t, uint16_t, tw::movers::hi8>(source, destination, count,
                                                                      step);
}
// The same high byte, stored into byte-wide internal pixels.
ZYL_INTERNAL int MV(cpComp2Bbuf2internal)(const uint16_t* source, uint8_t* destination, long count,
                                          long step) {
  return tw::movers::move_in<4, uint16_t, uint8_t, tw::movers::hi8>(source, destination, count,
                                                                    step);
}
ZYL_INTERNAL int MV(cpComp2Bbuf2internal_ex)(const uint16_t* source, uint8_t* destination,
                                             long count, long step) {
  return tw::movers::move_in<10, uint16_t, uint8_t, tw::movers::hi8>(source, destination, count,
                                                                     step);
}
// Keeps the top 11 bits of each 16-bit sample.
ZYL_INTERNAL int MV(cp2Bbuf2internalHQ)(const uint16_t* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_in<4, uint16_t, uint16_t, tw::movers::to11>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cp2Bbuf2internalHQ_ex)(const uint16_t* source, uint16_t* destination,
                                           long count, long step) {
  return tw::movers::move_in<10, uint16_t, uint16_t, tw::movers::to11>(source, destination, count,
                                                                       step);
}
// Copies 8-bit samples into word slots. For 4-element pixels, this takes the gather8 vector path.
ZYL_INTERNAL int MV(cp1Bbuf2internal)(const uint8_t* source, uint16_t* destination, long count,
                                      long step) {
  return tw::movers::move_in<4, uint8_t, uint16_t, tw::movers::copy8>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cp1Bbuf2internal_ex)(const uint8_t* source, uint16_t* destination, long count,
                                         long step) {
  return tw::movers::move_in<10, uint8_t, uint16_t, tw::movers::copy8>(source, destination, count,
                                                                       step);
}
// Byte to byte. No vector path exists when both sides are 8-bit.
ZYL_INTERNAL int MV(cpComp1Bbuf2internal)(const uint8_t* source, uint8_t* destination, long count,
                                          long step) {
  return tw::movers::move_in<4, uint8_t, uint8_t, tw::movers::copy8>(source, destination, count,
                                                                     step);
}
ZYL_INTERNAL int MV(cpComp1Bbuf2internal_ex)(const uint8_t* source, uint8_t* destination,
                                             long count, long step) {
  return tw::movers::move_in<10, uint8_t, uint8_t, tw::movers::copy8>(source, destination, count,
                                                                      step);
}
// Widens 8-bit samples to 11 bits by repeating the top bits.
ZYL_INTERNAL int MV(cp1Bbuf2internalHQ)(const uint8_t* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_in<4, uint8_t, uint16_t, tw::movers::w8to11>(source, destination, count,
                                                                       step);
}
ZYL_INTERNAL int MV(cp1Bbuf2internalHQ_ex)(const uint8_t* source, uint16_t* destination, long count,
                                           long step) {
  return tw::movers::move_in<10, uint8_t, uint16_t, tw::movers::w8to11>(source, destination, count,
                                                                        step);
}
// The float inputs are always scalar. Each goes through px::float_to_8, and the HQ form then
// widens to 11 bits.
ZYL_INTERNAL int MV(cp4Bbuf2internal)(const float* source, uint16_t* destination, long count,
                                      long step) {
  return tw::movers::move_in<4, float, uint16_t, tw::movers::f8>(source, destination, count, step);
}
ZYL_INTERNAL int MV(cpComp4Bbuf2internal)(const float* source, uint8_t* destination, long count,
                                          long step) {
  return tw::movers::move_in<4, float, uint8_t, tw::movers::f8>(source, destination, count, step);
}
ZYL_INTERNAL int MV(cp4Bbuf2internalHQ)(const float* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_in<4, float, uint16_t, tw::movers::f11>(source, destination, count, step);
}
// Copies 16-bit slots out unchanged. The vector step applies only when the caller step is 4.
ZYL_INTERNAL int MV(cpDirect2Binternal2buf)(const uint16_t* source, uint16_t* destination,
                                            long count, long step) {
  return tw::movers::move_out<4, uint16_t, uint16_t, tw::movers::copy16>(source, destination, count,
                                                                         step);
}
ZYL_INTERNAL int MV(cpDirect2Binternal2buf_ex)(const uint16_t* source, uint16_t* destination,
                                               long count, long step) {
  return tw::movers::move_out<10, uint16_t, uint16_t, tw::movers::copy16>(source, destination,
                                                                          count, step);
}
// Scales a 0..255 slot to 16 bits by multiplying by 257.
ZYL_INTERNAL int MV(cp2Binternal2buf)(const uint16_t* source, uint16_t* destination, long count,
                                      long step) {
  return tw::movers::move_out<4, uint16_t, uint16_t, tw::movers::x257>(source, destination, count,
                                                                       step);
}
ZYL_INTERNAL int MV(cp2Binternal2buf_ex)(const uint16_t* source, uint16_t* destination, long count,
                                         long step) {
  return tw::movers::move_out<10, uint16_t, uint16_t, tw::movers::x257>(source, destination, count,
                                                                        step);
}
// Byte-wide internal pixels are scaled by 257. Their 8-bit source rules out a vector step.
ZYL_INTERNAL int MV(cpComp2Binternal2buf)(const uint8_t* source, uint16_t* destination, long count,
                                          long step) {
  return tw::movers::move_out<4, uint8_t, uint16_t, tw::movers::x257>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cpComp2Binternal2buf_ex)(const uint8_t* source, uint16_t* destination,
                                             long count, long step) {
  return tw::movers::move_out<10, uint8_t, uint16_t, tw::movers::x257>(source, destination, count,
                                                                       step);
}
// Widens 11-bit slots to 16 bits.
ZYL_INTERNAL int MV(cp2Binternal2bufHQ)(const uint16_t* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_out<4, uint16_t, uint16_t, tw::movers::w11to16>(source, destination,
                                                                          count, step);
}
ZYL_INTERNAL int MV(cp2Binternal2bufHQ_ex)(const uint16_t* source, uint16_t* destination,
                                           long count, long step) {
  return tw::movers::move_out<10, uint16_t, uint16_t, tw::movers::w11to16>(source, destination,
                                                                           count, step);
}
// Writes the low byte of each slot to 8-bit samples, with a vector prefix for 4-element pixels.
ZYL_INTERNAL int MV(cp1Binternal2buf)(const uint16_t* source, uint8_t* destination, long count,
                                      long step) {
  return tw::movers::move_out<4, uint16_t, uint8_t, tw::movers::low8>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cp1Binternal2buf_ex)(const uint16_t* source, uint8_t* destination, long count,
                                         long step) {
  return tw::movers::move_out<10, uint16_t, uint8_t, tw::movers::low8>(source, destination, count,
                                                                       step);
}
ZYL_INTERNAL int MV(cpComp1Binternal2buf)(const uint8_t* source, uint8_t* destination, long count,
                                          long step) {
  return tw::movers::move_out<4, uint8_t, uint8_t, tw::movers::copy8>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cpComp1Binternal2buf_ex)(const uint8_t* source, uint8_t* destination,
                                             long count, long step) {
  return tw::movers::move_out<10, uint8_t, uint8_t, tw::movers::copy8>(source, destination, count,
                                                                       step);
}
// Drops 11-bit slots to 8 bits with a right shift of 3.
ZYL_INTERNAL int MV(cp1Binternal2bufHQ)(const uint16_t* source, uint8_t* destination, long count,
                                        long step) {
  return tw::movers::move_out<4, uint16_t, uint8_t, tw::movers::n11to8>(source, destination, count,
                                                                        step);
}
ZYL_INTERNAL int MV(cp1Binternal2bufHQ_ex)(const uint16_t* source, uint8_t* destination, long count,
                                           long step) {
  return tw::movers::move_out<10, uint16_t, uint8_t, tw::movers::n11to8>(source, destination, count,
                                                                         step);
}
// Converts 0..255 slots to floats by dividing by 255.
ZYL_INTERNAL int MV(cp2Binternal2buf4B)(const uint16_t* source, float* destination, long count,
                                        long step) {
  return tw::movers::move_out<4, uint16_t, float, tw::movers::div255>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cpComp2Binternal2buf4B)(const uint8_t* source, float* destination, long count,
                                            long step) {
  return tw::movers::move_out<4, uint8_t, float, tw::movers::div255>(source, destination, count,
                                                                     step);
}
// Converts 11-bit slots to floats near 0..1, through the 16-bit widening.
ZYL_INTERNAL int MV(cp2Binternal2buf4BHQ)(const uint16_t* source, float* destination, long count,
                                          long step) {
  return tw::movers::move_out<4, uint16_t, float, tw::movers::w11div65535>(source, destination,
                                                                           count, step);
}
// The 2B movers keep full 16-bit internal values. Caller 16-bit samples are copied unchanged.
ZYL_INTERNAL int MV(cp2Bbuf2internal2B)(const uint16_t* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_in<4, uint16_t, uint16_t, tw::movers::copy16>(source, destination, count,
                                                                        step);
}
ZYL_INTERNAL int MV(cp2Bbuf2internal2B_ex)(const uint16_t* source, uint16_t* destination,
                                           long count, long step) {
  return tw::movers::move_in<10, uint16_t, uint16_t, tw::movers::copy16>(source, destination, count,
                                                                         step);
}
// Caller 8-bit samples are scaled by 257 into 16-bit slots, with the gather8 vector path for
// 4-element pixels.
ZYL_INTERNAL int MV(cp1Bbuf2internal2B)(const uint8_t* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_in<4, uint8_t, uint16_t, tw::movers::x257>(source, destination, count,
                                                                     step);
}
ZYL_INTERNAL int MV(cp1Bbuf2internal2B_ex)(const uint8_t* source, uint16_t* destination, long count,
                                           long step) {
  return tw::movers::move_in<10, uint8_t, uint16_t, tw::movers::x257>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cp2Binternal2buf2B)(const uint16_t* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_out<4, uint16_t, uint16_t, tw::movers::copy16>(source, destination, count,
                                                                         step);
}
ZYL_INTERNAL int MV(cp2Binternal2buf2B_ex)(const uint16_t* source, uint16_t* destination,
                                           long count, long step) {
  return tw::movers::move_out<10, uint16_t, uint16_t, tw::movers::copy16>(source, destination,
                                                                          count, step);
}
ZYL_INTERNAL int MV(cp1Binternal2buf2B)(const uint16_t* source, uint8_t* destination, long count,
                                        long step) {
  // Writes the high byte of each 16-bit slot to 8-bit caller samples.
  return tw::movers::move_out<4, uint16_t, uint8_t, tw::movers::hi8>(source, destination, count,
                                                                     step);
}
ZYL_INTERNAL int MV(cp1Binternal2buf2B_ex)(const uint16_t* source, uint8_t* destination, long count,
                                           long step) {
  return tw::movers::move_out<10, uint16_t, uint8_t, tw::movers::hi8>(source, destination, count,
                                                                      step);
}

// Each pixel contributes px::kSlots4 values, and the _ex forms use px::kSlots10. Slots become
// floats of the same integer value.
ZYL_INTERNAL int MV(cpinternal2floatbuffer)(const uint16_t* run, float* floats, long count) {
  return tw::movers::slots_to_floats<tw::px::kSlots4>(run, floats, count);
}
ZYL_INTERNAL int MV(cpfloat2internalbuffer)(const float* floats, uint16_t* run, long count) {
  return tw::movers::floats_to_slots<tw::px::kSlots4>(floats, run, count);
}
ZYL_INTERNAL int MV(cpinternal2floatbuffer_ex)(const uint16_t* run, float* floats, long count) {
  return tw::movers::slots_to_floats<tw::px::kSlots10>(run, floats, count);
}
ZYL_INTERNAL int MV(cpfloat2internalbuffer_ex)(const float* floats, uint16_t* run, long count) {
  return tw::movers::floats_to_slots<tw::px::kSlots10>(floats, run, count);
}
