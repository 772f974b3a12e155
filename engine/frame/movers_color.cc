/*
 * Moves colour records (zylColor16 and zylExColor16) into and out of runs of internal pixels,
 * reads one gamut byte from the last slot of each pixel, and converts between runs, records and
 * flat float buffers. A record mover first has shape_of turn the colour space code into a Shape
 * (channel count, pixel width, value scale), refusing any code its Family rejects. with_shape then
 * turns that Shape into compile-time constants and builds one loop per precision (Normal,
 * HighPrecision, Compact, Full16), scale and shape. For zylColor16 records on a non-float scale
 * the loop moves most records with SSE2 and finishes the rest one record at a time; nothing is
 * allocated and no state is kept between calls.
 */
#include "frame/movers_color.h"

#include <emmintrin.h>

#include <type_traits>

#include "frame/pixel_layout.h"
#include "zyl_result.h"

namespace tw::movers {
namespace {

// What a colour space code means for a record mover: how many channels, in
// which slots of which pixel width, and on which scale.
enum class Values { kDevice, kXyz, kFloat };
// Filled by shape_of; with_shape picks the loop from channels, pixel_slots and values.
struct Shape {
  int channels;
  int first_slot;
  int pixel_slots;  // 4 or 10
  Values values;
  bool clears_channel3;  // three-channel codes other than 'XYZ ' on output
};

// Which codes a mover takes besides those every mover knows.
enum class Family {
  kFourSlot,          // unlisted codes are three channels
  kFourSlotWithWide,  // the same, plus '5CLR'..'ACLR' in ten-slot pixels
  kTenSlot,           // unlisted codes refused
};

// Three device channels in slots 1..3 of a four-slot pixel. Used for RGB and 3CLR in every family,
// and in the four-slot families for any code not listed.
constexpr Shape kThree{3, 1, 4, Values::kDevice, true};

// Channel count of a wide code, 5 for '5CLR' up to 10 for 'ACLR'; 0 means not wide, which is how
// shape_of's test at the wide step reads it.
int wide_channels(uint32_t code) {
  switch (code) {
    case px::kSpace5Clr:
      return 5;
    case px::kSpace6Clr:
      return 6;
    case px::kSpace7Clr:
      return 7;
    case px::kSpace8Clr:
      return 8;
    case px::kSpace9Clr:
      return 9;
    case px::kSpaceAClr:
      return 10;
    default:
      return 0;
  }
}

// Returns false for a code the family refuses.
bool shape_of(unsigned long code_word, Family family, bool takes_floats, Shape* shape) {
  // Only the low 32 bits of the code word are compared.
  uint32_t code = static_cast<uint32_t>(code_word);
  // Float codes are looked at only when the record has floatValue, the caller allows floats and
  // px::kFloatSamples is set. Otherwise a float code falls through and is treated like any other
  // unlisted code.
  if (takes_floats && px::kFloatSamples) {
    if (code == px::kSpace1ChF) return *shape = {1, 3, 4, Values::kFloat, false}, true;
    if (code == px::kSpace3ChF) return *shape = {3, 1, 4, Values::kFloat, false}, true;
    if (code == px::kSpace4ChF) return *shape = {4, 0, 4, Values::kFloat, false}, true;
  }
  // Fixed shapes: CMYK and 4CLR fill all four slots, Gray takes slot 3 alone, and XYZ takes slots
  // 1..3 on the XYZ scale.
  switch (code) {
    case px::kSpaceCmyk:
    case px::kSpace4Clr:
      return *shape = {4, 0, 4, Values::kDevice, false}, true;
    case px::kSpaceGray:
      return *shape = {1, 3, 4, Values::kDevice, false}, true;
    case px::kSpaceXyz:
      return *shape = {3, 1, 4, Values::kXyz, false}, true;
    default:
      break;
  }
  if (family != Family::kFourSlot) {
    // n channels end at slot 9 of a ten-slot pixel. For example '7CLR' gives n = 7 and first slot
    // 3, so slots 3..9.
    if (int n = wide_channels(code)) return *shape = {n, 10 - n, 10, Values::kDevice, false}, true;
  }
  // The ten-slot family stops here for anything but RGB and 3CLR. The four-slot families accept
  // every remaining code as three channels.
  if (family == Family::kTenSlot && code != px::kSpaceRgb && code != px::kSpace3Clr) return false;
  *shape = kThree;
  return true;
}

// The four precisions of a record mover: how a record value becomes a slot
// value and back.
struct Normal {
  using Slot = uint16_t;
  // 8-bit slot for device values.
  static Slot in(uint16_t v) { return px::narrow_16_to_8(v); }
  // XYZ keeps 11 bits even at normal precision.
  static Slot in_xyz(uint16_t v) { return px::narrow_16_to_11(v); }
  static Slot in_float(float x) { return px::float_to_8(x); }
  // Widens an 8-bit slot to the full range by byte repetition: 0xAB becomes 0xABAB, and 255
  // becomes 65535.
  static uint16_t out(Slot s) { return uint16_t(s * 257u); }
  static uint16_t out_xyz(Slot s) { return px::widen_11_to_16(s); }
  // Float output on the 0..1 scale of an 8-bit slot.
  static float out_float(Slot s) { return static_cast<float>(s / 255.0); }
};
// Every scale is held in 11-bit slots.
struct HighPrecision {
  using Slot = uint16_t;
  static Slot in(uint16_t v) { return px::narrow_16_to_11(v); }
  static Slot in_xyz(uint16_t v) { return px::narrow_16_to_11(v); }
  // Keeps 11 bits of the float, unlike the float pixel-map mover.
  static Slot in_float(float x) { return px::narrow_16_to_11(px::float_to_16(x)); }
  // Turns the 11-bit slot back into a 16-bit value through the px helper.
  static uint16_t out(Slot s) { return px::widen_11_to_16(s); }
  static uint16_t out_xyz(Slot s) { return px::widen_11_to_16(s); }
  static float out_float(Slot s) { return static_cast<float>(px::widen_11_to_16(s) / 65535.0); }
};
// Byte slots for the compact layout; XYZ is also narrowed to 8 bits here.
struct Compact {
  using Slot = uint8_t;
  static Slot in(uint16_t v) { return px::narrow_16_to_8(v); }
  static Slot in_xyz(uint16_t v) { return px::narrow_16_to_8(v); }
  static Slot in_float(float x) { return px::float_to_8(x); }
  static uint16_t out(Slot b) { return uint16_t(b * 257u); }
  static uint16_t out_xyz(Slot b) { return uint16_t(b * 257u); }
  static float out_float(Slot b) { return static_cast<float>(b / 255.0); }
};
// 16-bit slots that hold record values unchanged. Only float values are converted.
struct Full16 {
  using Slot = uint16_t;
  static Slot in(uint16_t v) { return v; }
  static Slot in_xyz(uint16_t v) { return v; }
  static Slot in_float(float x) { return px::float_to_16(x); }
  static uint16_t out(Slot s) { return s; }
  static uint16_t out_xyz(Slot s) { return s; }
  static float out_float(Slot s) { return static_cast<float>(s / 65535.0); }
};

// Only zylExColor16 has floatValue, so only it may take a float scale.
template <class Record>
constexpr bool kHasFloats = std::is_same_v<Record, zylExColor16>;
// Number of entries in the record's channel array. with_shape needs ten of them before it builds a
// ten-slot loop.
template <class Record>
constexpr int kRecordChannels = sizeof(Record::channel) / sizeof(Record::channel[0]);

template <int N>
using Int = std::integral_constant<int, N>;

// Calls body(values, channels, slots) with all three as compile-time
// constants for every shape shape_of can give, so each mover's loop is built
// for its exact pixel: no decision is left for the per-record loop. The
// channels of a shape sit at the end of the pixel, from slot slots - channels.
template <class Record, class Body>
void with_shape(const Shape& s, Body body) {
  // Dispatches on pixel width and channel count for a scale v that is already fixed at compile
  // time.
  auto values = [&](auto v) {
    if (s.pixel_slots == px::kSlots10) {
      // Ten-slot shapes come only from wide device codes, so only that combination is built, and
      // only for records with ten channels. Anything else returns without calling body.
      if constexpr (decltype(v)::value == int(Values::kDevice) && kRecordChannels<Record> == 10) {
        switch (s.channels) {
          case 5: return body(v, Int<5>{}, Int<10>{});
          case 6: return body(v, Int<6>{}, Int<10>{});
          case 7: return body(v, Int<7>{}, Int<10>{});
          case 8: return body(v, Int<8>{}, Int<10>{});
          case 9: return body(v, Int<9>{}, Int<10>{});
          case 10: return body(v, Int<10>{}, Int<10>{});
          default: return;
        }
      }
      return;
    }
    switch (s.channels) {
      case 1:
        // The if constexpr keeps loops for shapes that shape_of never pairs with XYZ from being
        // built.
        if constexpr (decltype(v)::value != int(Values::kXyz)) return body(v, Int<1>{}, Int<4>{});
        return;
      case 3: return body(v, Int<3>{}, Int<4>{});
      case 4:
        if constexpr (decltype(v)::value != int(Values::kXyz)) return body(v, Int<4>{}, Int<4>{});
        return;
      default: return;
    }
  };
  switch (s.values) {
    case Values::kDevice: return values(Int<int(Values::kDevice)>{});
    case Values::kXyz: return values(Int<int(Values::kXyz)>{});
    case Values::kFloat:
      // Float loops are built only for zylExColor16, since the value functions read floatValue.
      if constexpr (kHasFloats<Record>) return values(Int<int(Values::kFloat)>{});
      return;
  }
}

template <class P, Values V, class Record>
typename P::Slot value_in(const Record& r, int c) {
  if constexpr (V == Values::kDevice) return P::in(r.channel[c]);
  if constexpr (V == Values::kXyz) return P::in_xyz(r.channel[c]);
  if constexpr (V == Values::kFloat) return P::in_float(r.floatValue[c]);
}

template <class P, Values V, class Record>
void value_out(typename P::Slot s, Record& r, int c) {
  if constexpr (V == Values::kDevice) r.channel[c] = P::out(s);
  if constexpr (V == Values::kXyz) r.channel[c] = P::out_xyz(s);
  if constexpr (V == Values::kFloat) r.floatValue[c] = P::out_float(s);
}

// A three-channel device code also clears channel 3 of the record it writes.
template <Values V, int kChannels>
constexpr bool kClearsChannel3 = V == Values::kDevice && kChannels == 3;

// SSE2 forms of the same conversions, on eight 16-bit lanes at a time. The
// zylColor16 record and the four-slot word pixel are both four 16-bit values,
// so a vector holds two records or two pixels lane for lane; the compact
// pixel is the same in bytes. Channels go to slots by shifting each 64-bit
// (word) or 32-bit (compact) group, and lanes the mover must leave alone are
// blended back from memory.
template <class P, Values V>
__m128i lanes_in(__m128i v) {
  // Full16 slots are the record values as they stand.
  if constexpr (std::is_same_v<P, Full16>) return v;
  // HighPrecision on any scale and Normal on XYZ keep 11 bits: v >> 5. Normal device values and
  // every Compact value keep 8 bits: v >> 8.
  if constexpr (std::is_same_v<P, HighPrecision> ||
                (std::is_same_v<P, Normal> && V == Values::kXyz))
    return _mm_srli_epi16(v, 5);
  return _mm_srli_epi16(v, 8);
}
template <class P, Values V>
__m128i lanes_out(__m128i s) {
  if constexpr (std::is_same_v<P, Full16>) return s;
  // Widens 11 bits to 16 as (s << 5) | (s >> 6). For example 2047 gives 65504 | 31 = 65535.
  if constexpr (std::is_same_v<P, HighPrecision> ||
                (std::is_same_v<P, Normal> && V == Values::kXyz))
    return _mm_or_si128(_mm_slli_epi16(s, 5), _mm_srli_epi16(s, 6));
  // 8-bit slots times 257. The product fits in 16 bits, so the low half from mullo is exact, for
  // example 255 * 257 = 65535.
  return _mm_mullo_epi16(s, _mm_set1_epi16(257));
}

// Keeps `fresh` where mask is set and what memory holds elsewhere.
inline __m128i blend(__m128i mask, __m128i fresh, const void* old) {
  // Reads 16 bytes at old. Callers pass the same address they are about to store to, so the read
  // stays within what is written.
  __m128i kept = _mm_loadu_si128(static_cast<const __m128i*>(old));
  return _mm_or_si128(_mm_and_si128(mask, fresh), _mm_andnot_si128(mask, kept));
}
// 16-bit lanes first..last of each group of four set.
inline __m128i word_mask(int first, int last) {
  int16_t m[4];
  for (int k = 0; k < 4; ++k) m[k] = int16_t(k >= first && k <= last ? -1 : 0);
  // _mm_set_epi16 takes lanes from high to low, so m[0] lands in lane 0. For example (1, 3) sets
  // lanes 1..3 and 5..7.
  return _mm_set_epi16(m[3], m[2], m[1], m[0], m[3], m[2], m[1], m[0]);
}
// Bytes first..last of each group of four set.
inline __m128i byte_mask(int first, int last) {
  uint32_t m = 0;
  // For example (3, 3) gives 0xFF000000 in each 32-bit group, which is byte 3 of every pixel.
  for (int k = first; k <= last; ++k) m |= 0xFFu << (8 * k);
  return _mm_set1_epi32(static_cast<int>(m));
}

// The vector paths take only zylColor16 on a non-float scale. with_shape never gives that record a
// ten-slot shape, so these paths always see 8-byte (word) or 4-byte (compact) pixels.
template <class Slot, class Record, Values V>
constexpr bool kVectorRecords =
    std::is_same_v<Record, zylColor16> && V != Values::kFloat;

// Records i.. of a zylColor16 run in vector steps; returns how many it
// moved, the rest go through the plain loop.
template <class P, Values V, int kChannels>
long vector_in(const zylColor16* colours, typename P::Slot* run, long count) {
  // First slot of the shape, because channels sit at the end of the pixel.
  constexpr int kFirst = 4 - kChannels;
  const auto* from = reinterpret_cast<const unsigned char*>(colours);
  auto* to = reinterpret_cast<unsigned char*>(run);
  long i = 0;
  if constexpr (sizeof(typename P::Slot) == 2) {
    const __m128i mask = word_mask(kFirst, 3);
    // Two 8-byte records become two 8-byte pixels per step.
    for (; i + 2 <= count; i += 2) {
      __m128i v = lanes_in<P, V>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8 * i)));
      // A left shift of each 64-bit group moves record channel 0 up to slot kFirst and drops
      // channels past the shape. The blend keeps slots 0..kFirst-1 as the pixel held them. For
      // Gray, kFirst = 3, so only slot 3 changes.
      if constexpr (kFirst > 0) v = blend(mask, _mm_slli_epi64(v, 16 * kFirst), to + 8 * i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8 * i), v);
    }
  } else {
    const __m128i mask = byte_mask(kFirst, 3);
    // Four records (32 bytes) are packed into four 4-byte pixels (16 bytes) per step.
    for (; i + 4 <= count; i += 4) {
      __m128i a = lanes_in<P, V>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8 * i)));
      __m128i b =
          lanes_in<P, V>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8 * i + 16)));
      __m128i v = _mm_packus_epi16(a, b);  // every lane is below 256
      if constexpr (kFirst > 0) v = blend(mask, _mm_slli_epi32(v, 8 * kFirst), to + 4 * i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * i), v);
    }
  }
  // i is a whole number of steps. For example, a compact count of 7 moves 4 records here and
  // leaves 3 for the scalar loop.
  return i;
}

template <class P, Values V, int kChannels>
long vector_out(const typename P::Slot* run, zylColor16* colours, long count) {
  constexpr int kFirst = 4 - kChannels;
  // Last record channel this mover writes. A three-channel device shape also covers channel 3 so
  // that it is cleared.
  constexpr int kLast = kClearsChannel3<V, kChannels> ? 3 : kChannels - 1;
  const auto* from = reinterpret_cast<const unsigned char*>(run);
  auto* to = reinterpret_cast<unsigned char*>(colours);
  // Record lanes 0..kLast of each record take new values; the rest of the record is kept from
  // memory.
  const __m128i mask = word_mask(0, kLast);
  auto put = [&](unsigned char* at, __m128i v) {
    // With kLast = 3 the whole record is written, so no blend or extra read is needed.
    if constexpr (kLast < 3) v = blend(mask, v, at);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
  };
  long i = 0;
  if constexpr (sizeof(typename P::Slot) == 2) {
    for (; i + 2 <= count; i += 2) {
      __m128i v = lanes_out<P, V>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8 * i)));
      // A right shift of each 64-bit group brings slot kFirst down to channel 0 and fills the top
      // with zeros. For three device channels this zero is what clears channel 3, as the scalar
      // loop does.
      put(to + 8 * i, _mm_srli_epi64(v, 16 * kFirst));
    }
  } else {
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
      // Moves each compact pixel's first slot to byte 0. Unpacking with zero then turns the low
      // two pixels and the high two pixels into two records each.
      __m128i v = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * i)),
                                 8 * kFirst);
      put(to + 8 * i, lanes_out<P, V>(_mm_unpacklo_epi8(v, zero)));
      put(to + 8 * i + 16, lanes_out<P, V>(_mm_unpackhi_epi8(v, zero)));
    }
  }
  return i;
}

template <class P, Values V, int kChannels, int kSlots, class Record>
void records_in_loop(const Record* colours, typename P::Slot* run, long count) {
  long i = 0;
  // The vector path handles the leading records and the scalar loop starts at the index it
  // returns.
  if constexpr (kVectorRecords<typename P::Slot, Record, V>)
    i = vector_in<P, V, kChannels>(colours, run, count);
  // Points at the first shape slot of pixel i. For example, a 7-channel shape in ten-slot pixels
  // at i = 2 gives 20 + 3 = 23.
  typename P::Slot* pixel = run + i * kSlots + (kSlots - kChannels);
  for (; i < count; ++i, pixel += kSlots)
    for (int c = 0; c < kChannels; ++c) pixel[c] = value_in<P, V>(colours[i], c);
}

template <class P, Values V, int kChannels, int kSlots, class Record>
void records_out_loop(const typename P::Slot* run, Record* colours, long count) {
  long i = 0;
  if constexpr (kVectorRecords<typename P::Slot, Record, V>)
    i = vector_out<P, V, kChannels>(run, colours, count);
  const typename P::Slot* pixel = run + i * kSlots + (kSlots - kChannels);
  for (; i < count; ++i, pixel += kSlots) {
    Record& r = colours[i];
    for (int c = 0; c < kChannels; ++c) value_out<P, V>(pixel[c], r, c);
    // Matches the zero that vector_out shifts into lane 3.
    if constexpr (kClearsChannel3<V, kChannels>) r.channel[3] = 0;
  }
}

template <class P, class Record>
int records_in(const Record* colours, typename P::Slot* run, long count, unsigned long code,
               Family family, bool takes_floats = true) {
  Shape s;
  // An unknown code returns before either buffer is touched. Floats are offered only for records
  // that have them.
  if (!shape_of(code, family, kHasFloats<Record> && takes_floats, &s)) return zylErrNotImplemented;
  // The lambda turns the integral_constant arguments back into template arguments.
  with_shape<Record>(s, [&](auto values, auto channels, auto slots) {
    records_in_loop<P, Values(decltype(values)::value), decltype(channels)::value,
                    decltype(slots)::value>(colours, run, count);
  });
  return zylOK;
}

template <class P, class Record>
int records_out(const typename P::Slot* run, Record* colours, long count, unsigned long code,
                Family family, bool takes_floats = true) {
  Shape s;
  if (!shape_of(code, family, kHasFloats<Record> && takes_floats, &s)) return zylErrNotImplemented;
  with_shape<Record>(s, [&](auto values, auto channels, auto slots) {
    records_out_loop<P, Values(decltype(values)::value), decltype(channels)::value,
                     decltype(slots)::value>(run, colours, count);
  });
  return zylOK;
}

template <int kSlots, class Slot, class Conv>
int gamut_out(const Slot* run, uint8_t* bytes, long count, Conv conv) {
  // Gamut is the last slot of each pixel. With four slots it reads offsets 3, 7, 11 and so on, and
  // writes one byte per pixel.
  const Slot* last = run + kSlots - 1;
  for (long i = 0; i < count; ++i, last += kSlots) bytes[i] = conv(*last);
  return zylOK;
}

template <int kValues>
int floats_to_11(const float* floats, uint16_t* run, long count) {
  // Converts every value of count pixels, kValues per pixel, with no regard to which slot it is
  // in.
  for (long i = 0; i < count * kValues; ++i) run[i] = px::float_to_11(floats[i]);
  return zylOK;
}

}  // namespace
}  // namespace tw::movers

using tw::movers::Compact;
using tw::movers::Family;
using tw::movers::Full16;
using tw::movers::HighPrecision;
using tw::movers::Normal;
using tw::movers::records_in;
using tw::movers::records_out;

// Four-slot movers for zylColor16 records at each precision. Unlisted codes are taken as three
// channels.
ZYL_INTERNAL int MV(cpColor2internal)(const zylColor16* colours, uint16_t* run, long count,
                                      unsigned long code) {
  return records_in<Normal>(colours, run, count, code, Family::kFourSlot);
}
ZYL_INTERNAL int MV(cpColor2internalHQ)(const zylColor16* colours, uint16_t* run, long count,
                                        unsigned long code) {
  return records_in<HighPrecision>(colours, run, count, code, Family::kFourSlot);
}
ZYL_INTERNAL int MV(cpCompColor2internal)(const zylColor16* colours, uint8_t* run, long count,
                                          unsigned long code) {
  return records_in<Compact>(colours, run, count, code, Family::kFourSlot);
}
ZYL_INTERNAL int MV(cpColor2internal2B)(const zylColor16* colours, uint16_t* run, long count,
                                        unsigned long code) {
  return records_in<Full16>(colours, run, count, code, Family::kFourSlot);
}
ZYL_INTERNAL int MV(cpExColor2internal)(const zylExColor16* colours, uint16_t* run, long count,
                                        unsigned long code) {
  return records_in<Normal>(colours, run, count, code, Family::kFourSlot);
}
ZYL_INTERNAL int MV(cpExColor2internalHQ)(const zylExColor16* colours, uint16_t* run, long count,
                                          unsigned long code) {
  return records_in<HighPrecision>(colours, run, count, code, Family::kFourSlot);
}
ZYL_INTERNAL int MV(cpCompExColor2internal)(const zylExColor16* colours, uint8_t* run, long count,
                                            unsigned long code) {
  return records_in<Compact>(colours, run, count, code, Family::kFourSlot);
}
// Only this Full16 record pair also takes wide codes into ten-slot pixels.
ZYL_INTERNAL int MV(cpExColor2internal2B)(const zylExColor16* colours, uint16_t* run, long count,
                                          unsigned long code) {
  return records_in<Full16>(colours, run, count, code, Family::kFourSlotWithWide);
}
// Ten-slot family: codes other than the listed ones, RGB, 3CLR and the wide codes are refused with
// zylErrNotImplemented.
ZYL_INTERNAL int MV(cpColor2internal_ex)(const zylExColor16* colours, uint16_t* run, long count,
                                         unsigned long code) {
  return records_in<Normal>(colours, run, count, code, Family::kTenSlot);
}
ZYL_INTERNAL int MV(cpColor2internalHQ_ex)(const zylExColor16* colours, uint16_t* run, long count,
                                           unsigned long code) {
  return records_in<HighPrecision>(colours, run, count, code, Family::kTenSlot);
}
ZYL_INTERNAL int MV(cpCompColor2internal_ex)(const zylExColor16* colours, uint8_t* run, long count,
                                             unsigned long code) {
  // The compact kernels have no float form: float codes are refused here.
  return records_in<Compact>(colours, run, count, code, Family::kTenSlot, false);
}

// Pixel-to-record forms of the movers above, with the same families and precisions.
ZYL_INTERNAL int MV(cpinternal2Color)(const uint16_t* run, zylColor16* colours, long count,
                                      unsigned long code) {
  return records_out<Normal>(run, colours, count, code, Family::kFourSlot);
}
ZYL_INTERNAL int MV(cpinternal2ColorHQ)(const uint16_t* run, zylColor16* colours, long count,
                                        unsigned long code) {
  return records_out<HighPrecision>(run, colours, count, code, Family::kFourSlot);
}
ZYL_INTERNAL int MV(cpCompinternal2Color)(const uint8_t* run, zylColor16* colours, long count,
                                          unsigned long code) {
  return records_out<Compact>(run, colours, count, code, Family::kFourSlot);
}
ZYL_INTERNAL int MV(cpinternal2Color2B)(const uint16_t* run, zylColor16* colours, long count,
                                        unsigned long code) {
  return records_out<Full16>(run, colours, count, code, Family::kFourSlot);
}
ZYL_INTERNAL int MV(cpinternal2ExColor)(const uint16_t* run, zylExColor16* colours, long count,
                                        unsigned long code) {
  return records_out<Normal>(run, colours, count, code, Family::kFourSlot);
}
ZYL_INTERNAL int MV(cpinternal2ExColorHQ)(const uint16_t* run, zylExColor16* colours, long count,
                                          unsigned long code) {
  return records_out<HighPrecision>(run, colours, count, code, Family::kFourSlot);
}
ZYL_INTERNAL int MV(cpCompinternal2ExColor)(const uint8_t* run, zylExColor16* colours, long count,
                                            unsigned long code) {
  return records_out<Compact>(run, colours, count, code, Family::kFourSlot);
}
ZYL_INTERNAL int MV(cpinternal2ExColor2B)(const uint16_t* run, zylExColor16* colours, long count,
                                          unsigned long code) {
  // Full16 is again the only record pair that also takes wide codes.
  return records_out<Full16>(run, colours, count, code, Family::kFourSlotWithWide);
}
ZYL_INTERNAL int MV(cpinternal2Color_ex)(const uint16_t* run, zylExColor16* colours, long count,
                                         unsigned long code) {
  return records_out<Normal>(run, colours, count, code, Family::kTenSlot);
}
ZYL_INTERNAL int MV(cpinternal2ColorHQ_ex)(const uint16_t* run, zylExColor16* colours, long count,
                                           unsigned long code) {
  return records_out<HighPrecision>(run, colours, count, code, Family::kTenSlot);
}
ZYL_INTERNAL int MV(cpCompinternal2Color_ex)(const uint8_t* run, zylExColor16* colours, long count,
                                             unsigned long code) {
  return records_out<Compact>(run, colours, count, code, Family::kTenSlot, false);
}

// Normal precision: the low byte of the word slot.
ZYL_INTERNAL int MV(cpinternal2Gamut)(const uint16_t* run, uint8_t* bytes, long count) {
  return tw::movers::gamut_out<4>(run, bytes, count, [](uint16_t s) { return uint8_t(s); });
}
ZYL_INTERNAL int MV(cpinternal2GamutHQ)(const uint16_t* run, uint8_t* bytes, long count) {
  // 11-bit slot down to 8 bits, for example 2047 >> 3 = 255.
  return tw::movers::gamut_out<4>(run, bytes, count, [](uint16_t s) { return uint8_t(s >> 3); });
}
ZYL_INTERNAL int MV(cpCompinternal2Gamut)(const uint8_t* run, uint8_t* bytes, long count) {
  return tw::movers::gamut_out<4>(run, bytes, count, [](uint8_t b) { return b; });
}
ZYL_INTERNAL int MV(cpinternal2Gamut_ex)(const uint16_t* run, uint8_t* bytes, long count) {
  return tw::movers::gamut_out<10>(run, bytes, count, [](uint16_t s) { return uint8_t(s); });
}
ZYL_INTERNAL int MV(cpinternal2GamutHQ_ex)(const uint16_t* run, uint8_t* bytes, long count) {
  return tw::movers::gamut_out<10>(run, bytes, count, [](uint16_t s) { return uint8_t(s >> 3); });
}
ZYL_INTERNAL int MV(cpCompinternal2Gamut_ex)(const uint8_t* run, uint8_t* bytes, long count) {
  return tw::movers::gamut_out<10>(run, bytes, count, [](uint8_t b) { return b; });
}

ZYL_INTERNAL int MV(cpfloatColor2floatbuf)(const zylExColor16* colours, float* floats, long count,
                                           unsigned long code) {
  const uint32_t space = static_cast<uint32_t>(code);
  // XYZ floats divided by 100 go into slots 1..3 of four-float pixels; slot 0 is not written.
  if (space == tw::px::kSpaceXyzF) {
    for (long i = 0; i < count; ++i)
      for (int c = 0; c < 3; ++c)
        floats[i * 4 + 1 + c] = static_cast<float>(colours[i].floatValue[c] / 100.0);
    return zylOK;
  }
  if (space == tw::px::kSpaceXyz) {
    // 16-bit XYZ channels are divided by 32767, so 32767 becomes 1.0.
    for (long i = 0; i < count; ++i)
      for (int c = 0; c < 3; ++c)
        floats[i * 4 + 1 + c] = static_cast<float>(colours[i].channel[c] / 32767.0);
    return zylOK;
  }
  // Any other code leaves the float buffer untouched.
  return zylErrNotImplemented;
}

ZYL_INTERNAL int MV(cpfloat2internalbuf)(const float* floats, uint16_t* run, long count) {
  return tw::movers::floats_to_11<4>(floats, run, count);
}
ZYL_INTERNAL int MV(cpfloat2internalbuf_ex)(const float* floats, uint16_t* run, long count) {
  return tw::movers::floats_to_11<10>(floats, run, count);
}

ZYL_INTERNAL int MV(cpinternal2floatbuf_ex)(const uint16_t* run, float* floats, long count) {
  // Ten 11-bit values per pixel on a 0..1 scale: 2047 becomes 1.0.
  for (long i = 0; i < count * 10; ++i) floats[i] = static_cast<float>(run[i] / 2047.0);
  return zylOK;
}

namespace {
// A record holds five floats or ten channels; a larger n would read or write
// the next record, and past the array at the last one.
long clamp_values(long n, long most) { return n < 0 ? 0 : (n > most ? most : n); }
}  // namespace

ZYL_INTERNAL int MV(cpExColor2floatBuffer)(const zylExColor16* colours, float* floats, long count,
                                           long n, long kind) {
  // Bit 0 of kind picks floatValue, at most 5 values per record. Otherwise up to 10 channels are
  // scaled by 1/65535.
  if (kind & 1) {
    n = clamp_values(n, 5);
    // Output is packed with n values per record, so count 2 and n = 3 fill 6 floats.
    for (long i = 0; i < count; ++i)
      for (long c = 0; c < n; ++c) *floats++ = colours[i].floatValue[c];
  } else {
    n = clamp_values(n, 10);
    for (long i = 0; i < count; ++i)
      for (long c = 0; c < n; ++c) *floats++ = static_cast<float>(colours[i].channel[c] / 65535.0);
  }
  return zylOK;
}

ZYL_INTERNAL int MV(cpfloatBuffer2ExColor)(float* floats, zylExColor16* colours, long count, long n,
                                           long kind) {
  // Here bit 1 of kind picks floatValue, and values are read packed n per record as above.
  if (kind & 2) {
    n = clamp_values(n, 5);
    for (long i = 0; i < count; ++i)
      for (long c = 0; c < n; ++c) colours[i].floatValue[c] = *floats++;
  } else {
    n = clamp_values(n, 10);
    for (long i = 0; i < count; ++i)
      for (long c = 0; c < n; ++c, ++floats) {
        *floats = tw::px::clamp_unit(*floats);
        colours[i].channel[c] = tw::px::float_to_16(*floats);
      }
  }
  return zylOK;
}

ZYL_INTERNAL int MV(cpfloatBuffer2Gamut)(float* floats, uint8_t* bytes, long count) {
  for (long i = 0; i < count; ++i) {
    // As above, the clamped value is written back to floats before it is narrowed to one byte per
    // value.
    floats[i] = tw::px::clamp_unit(floats[i]);
    bytes[i] = tw::px::float_to_8(floats[i]);
  }
  return zylOK;
}
