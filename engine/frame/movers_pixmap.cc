/*
 * Moves one chunk of pixels between a caller's pixel map and the engine's run, where every pixel
 * has four or ten 16-bit slots (or byte slots in compact mode), in both directions. Packed maps go
 * straight to the packed movers, picked by pixmap type and slot count through Packed. Any other
 * map is first settled by make_plan, which validates it with check_map and chooses a slot scale
 * with input_mode or output_mode. It then takes one of two paths: a whole-pixel loop over the
 * caller's stretches for four interleaved integer channels, or one strided Aligned or float mover
 * call per channel and stretch. walk_chunk hands each stretch to these loops as a byte offset, a
 * length and the index of its first run pixel. The exported entry points instantiate pixmap_in and
 * pixmap_out for a plain pixmap with four slots, and for an extended pixmap with four slots (_nor)
 * or ten slots (_ex).
 */
#include "frame/movers_pixmap.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/frame.h"
#include "frame/movers_aligned.h"
#include "frame/movers_packed.h"
#include "frame/movers_walk.h"
#include "frame/pixel_layout.h"
#include "zyl_result.h"

namespace tw::movers {
namespace {

// If any of these flags is set, a packed map goes to the high-precision packed mover with all
// flags intact; otherwise these bits and kMoveComposing are cleared and what remains is passed as
// the `compact` argument.
constexpr uint32_t kWideScale =
    px::kMoveHighPrecision | px::kMoveXyzSource | px::kMoveXyzDestination;

// The packed movers that serve each pixmap mover.
template <class Pixmap, int kSlots>
struct Packed;
// A plain pixmap moved into a four-slot run uses the unsuffixed packed movers.
template <>
struct Packed<zylPixmap, 4> {
  static constexpr auto in = &MV(cpNotAlignedBuffer2internal);
  static constexpr auto in_hq = &MV(cpNotAlignedBuffer2internalHQ);
  static constexpr auto out = &MV(cpInternal2notAlignedBuffer);
  static constexpr auto out_hq = &MV(cpInternal2notAlignedBufferHQ);
};
// An extended pixmap moved into a four-slot run uses the _nor packed movers.
template <>
struct Packed<zylExPixmap, 4> {
  static constexpr auto in = &MV(cpNotAlignedBuffer2internal_nor);
  static constexpr auto in_hq = &MV(cpNotAlignedBuffer2internalHQ_nor);
  static constexpr auto out = &MV(cpInternal2notAlignedBuffer_nor);
  static constexpr auto out_hq = &MV(cpInternal2notAlignedBufferHQ_nor);
};
// An extended pixmap moved into a ten-slot run uses the _ex packed movers; no other pairing is
// specialized, so it would not compile.
template <>
struct Packed<zylExPixmap, 10> {
  static constexpr auto in = &MV(cpNotAlignedBuffer2internal_ex);
  static constexpr auto in_hq = &MV(cpNotAlignedBuffer2internalHQ_ex);
  static constexpr auto out = &MV(cpInternal2notAlignedBuffer_ex);
  static constexpr auto out_hq = &MV(cpInternal2notAlignedBufferHQ_ex);
};

// Which slot scale a side uses (the scale rules of the internal pixel).
enum class Mode { kNormal, kCompact, kHigh, kDirect };

// The tests run in a fixed order, and each earlier one wins. For example, compact together with
// kMoveXyzDestination on 8-bit input gives kNormal, while the same flags with kMoveHighPrecision
// added give kHigh. kDirect is returned only for 16-bit samples.
Mode input_mode(uint32_t flags, Sample sample) {
  const bool compact = (flags & px::kMoveCompactMask) != 0;
  // While composing, 16-bit grid values pass unscaled; 8-bit and float
  // samples follow the slot layout the chain runs in, which is word slots
  // whenever high precision or an XYZ side is set.
  if ((flags & px::kMoveComposing) && sample == Sample::k16) return Mode::kDirect;
  if (flags & (px::kMoveHighPrecision | px::kMoveXyzSource)) return Mode::kHigh;
  if ((flags & px::kMoveXyzDestination) || !compact) return Mode::kNormal;
  return Mode::kCompact;
}

// Mirrors input_mode with the XYZ roles swapped: an XYZ destination raises the output to word
// slots at high precision, and an XYZ source forces the normal scale even when the compact bits
// are set.
Mode output_mode(uint32_t flags, Sample sample) {
  const bool compact = (flags & px::kMoveCompactMask) != 0;
  if ((flags & px::kMoveComposing) && sample == Sample::k16) return Mode::kDirect;
  if (flags & (px::kMoveHighPrecision | px::kMoveXyzDestination)) return Mode::kHigh;
  if ((flags & px::kMoveXyzSource) || !compact) return Mode::kNormal;
  return Mode::kCompact;
}

// Checks shared by both directions once packed maps are handed off.
template <class Pixmap, int kSlots>
int check_map(const Pixmap& map, Sample* sample) {
  // A channel count beyond the record's arrays would read past them, and
  // beyond the run's pixel would put channel 0 in front of the pixel.
  if (map.channelCount == 0 || map.channelCount > kSlots ||
      map.channelCount > kChannelCapacity<Pixmap>)
    return zylErrPixmap;
  // The checks run in order, so the first failing one decides the result. A bad channel count is
  // reported as zylErrPixmap even when the channel bases are also missing.
  if (!channels_alike(map)) return zylErrUnsupported;
  if (!bases_present(map, map.channelCount)) return zylErrBadArgument;
  *sample = sample_kind(map.bitsPerChannel[0]);
  // The ten-slot run has no float movers; moving floats as 16-bit samples
  // would silently produce garbage.
  if (kSlots == 10 && sample_bytes(map.bitsPerChannel[0]) == 4) return zylErrUnsupported;
  // The region is tested last, so a ten-slot float map reports zylErrUnsupported even when its
  // region would also fail.
  if (!region_fits(map)) return zylErrPixmap;
  return zylOK;
}

// Four interleaved channels of one integer width fill whole four-slot
// pixels: sample k of the caller's stretch is slot k of the run. The move is
// then one widening or narrowing loop over 4n samples instead of four
// strided channel calls; it gives exactly what those calls give (the tests
// compare the two), at several times their speed on RGBA pixels.
template <class Pixmap>
bool whole_pixels(const Pixmap& map, Sample sample) {
  // Floats never take this path, and the width is the sample size in bytes. bytesPerPixel must be
  // exactly four samples, so there is no padding, and channel j must start j samples after channel
  // 0. A 16-bit RGBA map, for example, needs bytesPerPixel 8 and bases at base, base+2, base+4 and
  // base+6.
  if (map.channelCount != 4 || sample == Sample::kFloat) return false;
  const int width = sample == Sample::k8 ? 1 : 2;
  if (sample_bytes(map.bitsPerChannel[0]) != width || map.bytesPerPixel != 4 * width) return false;
  const uint8_t* base = static_cast<const uint8_t*>(map.channelBase[0]);
  for (int j = 1; j < 4; ++j)
    if (static_cast<const uint8_t*>(map.channelBase[j]) != base + j * width) return false;
  return true;
}

// Lane-wise conversions of eight 16-bit values, the same as the scalar ones.
#if defined(__SSE2__)
inline __m128i lanes_8_to_11(__m128i v) {
  // Computes (v << 3) | (v >> 5) per lane; for example 255 becomes 2040 | 7 = 2047.
  return _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 5));
}
inline __m128i lanes_11_to_16(__m128i s) {
  // Computes (s << 5) | (s >> 6) per lane; for example 2047 becomes 65504 | 31 = 65535.
  return _mm_or_si128(_mm_slli_epi16(s, 5), _mm_srli_epi16(s, 6));
}
// Computes (s << 8) + s, which wraps modulo 2^16 just like uint16_t(s * 257u); for example 255
// becomes 65535.
inline __m128i lanes_times_257(__m128i s) { return _mm_add_epi16(_mm_slli_epi16(s, 8), s); }
// The low byte of each lane, packed into the low eight bytes.
inline __m128i lanes_low_bytes(__m128i s) {
  // Each lane is masked to its low byte before the saturating pack, so a value such as 0x1234
  // yields 0x34 instead of saturating to 255.
  return _mm_packus_epi16(_mm_and_si128(s, _mm_set1_epi16(0xFF)), _mm_setzero_si128());
}
#endif

// 8-bit samples into word slots (normal or high precision).
void bytes_to_words(const uint8_t* src, uint16_t* dst, long count, bool high) {
  // i carries across the 16-wide loop, the 8-wide loop and the scalar tail, so every sample is
  // converted exactly once, whatever the count.
  long i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // Unpacking against zero widens each byte to a 16-bit lane with a zero high byte.
    __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
    if (high) {
      lo = lanes_8_to_11(lo);
      hi = lanes_8_to_11(hi);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), hi);
  }
  for (; i + 8 <= count; i += 8) {
    __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)), zero);
    if (high) v = lanes_8_to_11(v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
  }
#endif
  for (; i < count; ++i) dst[i] = high ? px::widen_8_to_11(src[i]) : src[i];
}

// Word slots to 8-bit samples: the low byte, or s >> 3 at high precision.
void words_to_bytes(const uint16_t* src, uint8_t* dst, long count, bool high) {
  long i = 0;
#if defined(__SSE2__)
  // The mask keeps only the low byte ahead of the saturating pack, which matches the truncating
  // uint8_t cast in the scalar tail.
  const __m128i low = _mm_set1_epi16(0xFF);
  for (; i + 16 <= count; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
    if (high) {
      a = _mm_srli_epi16(a, 3);
      b = _mm_srli_epi16(b, 3);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
  }
  for (; i + 8 <= count; i += 8) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // At high precision an 11-bit slot of 2047 shifts to 255.
    if (high) s = _mm_srli_epi16(s, 3);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), lanes_low_bytes(s));
  }
#endif
  for (; i < count; ++i) dst[i] = uint8_t(high ? src[i] >> 3 : src[i]);
}

// 16-bit samples into word slots: shifted right by `shift` (8 normal, 5 high
// precision, 0 copied).
void samples_to_words(const uint8_t* src, uint16_t* dst, long count, int shift) {
  long i = 0;
#if defined(__SSE2__)
  // _mm_srl_epi16 shifts every lane by the count held in this register, so a single loop covers
  // all three scales. For example 65535 becomes 2047 with shift 5 and 255 with shift 8.
  const __m128i by = _mm_cvtsi32_si128(shift);
  for (; i + 8 <= count; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_srl_epi16(v, by));
  }
#endif
  for (; i < count; ++i) dst[i] = uint16_t(px::load<uint16_t>(src + 2 * i) >> shift);
}

// kTimes257 widens normal byte-scale slots (255 becomes 65535), k11To16 widens high-precision
// slots, and kCopy writes direct slots unchanged.
enum class Widen { kTimes257, k11To16, kCopy };
void words_to_samples(const uint16_t* src, uint8_t* dst, long count, Widen widen) {
  long i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= count; i += 8) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    if (widen == Widen::kTimes257)
      s = lanes_times_257(s);
    else if (widen == Widen::k11To16)
      s = lanes_11_to_16(s);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), s);
  }
#endif
  for (; i < count; ++i) {
    uint16_t s = src[i];
    uint16_t v = widen == Widen::kTimes257 ? uint16_t(s * 257u)
                 : widen == Widen::k11To16 ? px::widen_11_to_16(s)
                                           : s;
    px::store<uint16_t>(dst + 2 * i, v);
  }
}

// One stretch of whole pixels in; `run` is the stretch's first pixel.
void whole_in(Mode mode, Sample sample, const uint8_t* src, uint16_t* run, long pixels) {
  // Every pixel carries four samples into four consecutive slots, so the stretch is 4 * pixels
  // samples long.
  const long count = 4 * pixels;
  if (sample == Sample::k8) {
    // In compact mode the slots are bytes, so 8-bit samples are copied byte for byte.
    if (mode == Mode::kCompact)
      std::memcpy(run, src, size_t(count));
    else
      bytes_to_words(src, run, count, mode == Mode::kHigh);
    return;
  }
  if (mode == Mode::kCompact) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(run);
    // Compact 16-bit input fills byte slots, narrowing each sample with narrow_16_to_8.
    for (long i = 0; i < count; ++i) bytes[i] = px::narrow_16_to_8(px::load<uint16_t>(src + 2 * i));
    return;
  }
  // The shift is 5 at high precision, 0 when direct and 8 when normal, which gives 11-bit,
  // unchanged or byte-scale slots.
  samples_to_words(src, run, count, mode == Mode::kHigh ? 5 : mode == Mode::kDirect ? 0 : 8);
}

void whole_out(Mode mode, Sample sample, const uint16_t* run, uint8_t* dst, long pixels) {
  const long count = 4 * pixels;
  if (sample == Sample::k8) {
    if (mode == Mode::kCompact)
      std::memcpy(dst, run, size_t(count));
    else
      words_to_bytes(run, dst, count, mode == Mode::kHigh);
    return;
  }
  if (mode == Mode::kCompact) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(run);
    // Compact byte slots widen to 16 bits as byte * 257.
    for (long i = 0; i < count; ++i) px::store<uint16_t>(dst + 2 * i, uint16_t(bytes[i] * 257u));
    return;
  }
  words_to_samples(run, dst, count,
                   mode == Mode::kHigh     ? Widen::k11To16
                   : mode == Mode::kDirect ? Widen::kCopy
                                           : Widen::kTimes257);
}

// What both directions settle once per call for a map that is not packed:
// the sample kind, the pixels of the chunk, the slot of the first channel,
// the caller's step in samples, the slot scale, and the map as it is walked.
template <class Pixmap>
struct Plan {
  Sample sample;
  long pixels;
  int first_slot;
  long step;
  Mode mode;
  // A copy of the map, so clearing useRegion leaves the caller's record unchanged.
  Pixmap walk_map;
  bool whole;  // four interleaved channels fill whole pixels
  // 1 when the run holds byte slots (compact), else 2; the whole-pixel path uses it to find the
  // byte offset of run pixel `first`.
  int slot_bytes;
};

template <class Pixmap, int kSlots>
int make_plan(const Pixmap& map, unsigned long start, long chunk, uint32_t flags,
              Mode (*mode_of)(uint32_t, Sample), Plan<Pixmap>* plan) {
  if (int rc = check_map<Pixmap, kSlots>(map, &plan->sample)) return rc;
  plan->pixels = chunk_pixels(map.pixelCount, start, chunk);
  const int channels = map.channelCount;
  // Channels take the last slots of the pixel. In a four-slot run that gives 4 - channels, so
  // three channels land in slots 1..3. A ten-slot run with more than four channels gives 10 -
  // channels, so six channels land in slots 4..9; with four or fewer it behaves like the four-slot
  // run.
  plan->first_slot = (kSlots == 10 && channels > 4 ? 10 : 4) - channels;
  // The caller's stride in samples. An interleaved 8-bit RGB map with 3 bytes per pixel gives step
  // 3, and a 16-bit RGBA map with 8 bytes per pixel gives 8 / 2 = 4.
  plan->step = map.bytesPerPixel / sample_bytes(map.bitsPerChannel[0]);
  plan->mode = mode_of(flags, plan->sample);
  // The composing path walks straight through the map, region or not.
  plan->walk_map = map;
  if ((flags & px::kMoveComposing) != 0) plan->walk_map.useRegion = 0;
  // The whole-pixel path exists only for four-slot runs.
  plan->whole = kSlots == 4 && whole_pixels(map, plan->sample);
  plan->slot_bytes = plan->mode == Mode::kCompact ? 1 : 2;
  return zylOK;
}

template <class Pixmap, int kSlots>
int pixmap_in(unsigned long* context, const Pixmap* map, uint16_t* run, unsigned long start,
              long reverse, long* moved, long chunk, unsigned long move_flags) {
  // The context is checked before the map, so a call with both null returns zylErrNoContext.
  if (context == nullptr) return zylErrNoContext;
  if (map == nullptr) return zylErrBadArgument;
  const uint32_t flags = static_cast<uint32_t>(move_flags);
  using P = Packed<Pixmap, kSlots>;
  // Packed maps skip check_map and the plan; everything else about them is up to the packed mover.
  if (map->packed) {
    if (flags & kWideScale) return P::in_hq(context, map, run, start, reverse, moved, chunk, flags);
    // A non-zero value tells the plain packed mover that the run is compact.
    return P::in(context, map, run, start, reverse, moved, chunk,
                 long(flags & ~(kWideScale | px::kMoveComposing)));
  }
  Plan<Pixmap> p;
  if (int rc = make_plan<Pixmap, kSlots>(*map, start, chunk, flags, input_mode, &p)) return rc;
  const Mode mode = p.mode;
  const Sample sample = p.sample;
  const long step = p.step;
  // One walk covers all four channels. Each stretch moves length pixels starting at byte offset
  // `offset` of channel 0, into the run starting at pixel `first`, which lies first * 4 *
  // slot_bytes bytes in.
  if (p.whole) {
    uint8_t* base = static_cast<uint8_t*>(map->channelBase[0]);
    walk_chunk(p.walk_map, start, p.pixels, reverse != 0,
               [&](ptrdiff_t offset, long length, long first) {
                 whole_in(mode, sample, base + offset,
                          reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(run) +
                                                      first * 4 * p.slot_bytes),
                          length);
               });
    *moved = p.pixels;
    return zylOK;
  }
  using A = Aligned<kSlots>;
  // A byte view of the run for compact mode, where pixel `first` slot `slot` is byte first *
  // kSlots + slot.
  uint8_t* compact_run = reinterpret_cast<uint8_t*>(run);
  // The walk is repeated for each channel with the same start, pixel count and direction, so every
  // channel fills the same run pixels.
  for (int j = 0; j < map->channelCount; ++j) {
    void* base = map->channelBase[j];
    const int slot = p.first_slot + j;
    walk_chunk(p.walk_map, start, p.pixels, reverse != 0,
               [&](ptrdiff_t offset, long length, long first) {
      // Both addresses are formed for every stretch, but only the one that matches the mode is
      // used.
      uint16_t* word = run + first * kSlots + slot;
      uint8_t* byte = compact_run + first * kSlots + slot;
      // kDirect occurs only for 16-bit samples, so the 8-bit and float branches need no direct
      // case.
      switch (sample) {
        case Sample::k8: {
          const uint8_t* src = at<uint8_t>(base, offset);
          if (mode == Mode::kCompact)
            A::in8_compact(src, byte, length, step);
          else if (mode == Mode::kHigh)
            A::in8_hq(src, word, length, step);
          else
            A::in8(src, word, length, step);
          break;
        }
        case Sample::k16: {
          const uint16_t* src = at<uint16_t>(base, offset);
          if (mode == Mode::kDirect)
            A::in16_direct(src, word, length, step);
          else if (mode == Mode::kCompact)
            A::in16_compact(src, byte, length, step);
          else if (mode == Mode::kHigh)
            A::in16_hq(src, word, length, step);
          else
            A::in16(src, word, length, step);
          break;
        }
        case Sample::kFloat: {
          const float* src = at<float>(base, offset);
          if (mode == Mode::kCompact)
            MV(cpComp4Bbuf2internal)(src, byte, length, step);
          else if (mode == Mode::kHigh)
            MV(cp4Bbuf2internalHQ)(src, word, length, step);
          else
            MV(cp4Bbuf2internal)(src, word, length, step);
          break;
        }
      }
    });
  }
  *moved = p.pixels;
  return zylOK;
}

template <class Pixmap, int kSlots>
int pixmap_out(unsigned long* context, const uint16_t* run, const Pixmap* map, unsigned long* done,
               long reverse, long chunk, unsigned long move_flags) {
  if (context == nullptr) return zylErrNoContext;
  if (map == nullptr) return zylErrBadArgument;
  const uint32_t flags = static_cast<uint32_t>(move_flags);
  using P = Packed<Pixmap, kSlots>;
  if (map->packed) {
    // The trailing argument of the packed movers is always passed as 0.
    if (flags & kWideScale) return P::out_hq(context, run, map, done, reverse, chunk, flags, 0);
    return P::out(context, run, map, done, reverse, chunk,
                  long(flags & ~(kWideScale | px::kMoveComposing)), 0);
  }
  Plan<Pixmap> p;
  // *done is the starting pixel, and it is advanced after the move, so consecutive calls continue
  // where the previous one stopped.
  if (int rc = make_plan<Pixmap, kSlots>(*map, *done, chunk, flags, output_mode, &p)) return rc;
  const Mode mode = p.mode;
  const Sample sample = p.sample;
  const long step = p.step;
  // Mirrors the input path, reading run pixel `first` and writing the caller's stretch at
  // `offset`.
  if (p.whole) {
    uint8_t* base = static_cast<uint8_t*>(map->channelBase[0]);
    walk_chunk(p.walk_map, *done, p.pixels, reverse != 0,
               [&](ptrdiff_t offset, long length, long first) {
                 whole_out(mode, sample,
                           reinterpret_cast<const uint16_t*>(
                               reinterpret_cast<const uint8_t*>(run) + first * 4 * p.slot_bytes),
                           base + offset, length);
               });
    *done += static_cast<unsigned long>(p.pixels);
    return zylOK;
  }
  using A = Aligned<kSlots>;
  const uint8_t* compact_run = reinterpret_cast<const uint8_t*>(run);
  for (int j = 0; j < map->channelCount; ++j) {
    void* base = map->channelBase[j];
    const int slot = p.first_slot + j;
    walk_chunk(p.walk_map, *done, p.pixels, reverse != 0,
               [&](ptrdiff_t offset, long length, long first) {
      const uint16_t* word = run + first * kSlots + slot;
      const uint8_t* byte = compact_run + first * kSlots + slot;
      // The same dispatch as input, from slots to samples. Float output again has no direct case,
      // because kDirect requires 16-bit samples.
      switch (sample) {
        case Sample::k8: {
          uint8_t* dst = at<uint8_t>(base, offset);
          if (mode == Mode::kCompact)
            A::out8_compact(byte, dst, length, step);
          else if (mode == Mode::kHigh)
            A::out8_hq(word, dst, length, step);
          else
            A::out8(word, dst, length, step);
          break;
        }
        case Sample::k16: {
          uint16_t* dst = at<uint16_t>(base, offset);
          if (mode == Mode::kDirect)
            A::out16_direct(word, dst, length, step);
          else if (mode == Mode::kCompact)
            A::out16_compact(byte, dst, length, step);
          else if (mode == Mode::kHigh)
            A::out16_hq(word, dst, length, step);
          else
            A::out16(word, dst, length, step);
          break;
        }
        case Sample::kFloat: {
          float* dst = at<float>(base, offset);
          if (mode == Mode::kCompact)
            MV(cpComp2Binternal2buf4B)(byte, dst, length, step);
          else if (mode == Mode::kHigh)
            MV(cp2Binternal2buf4BHQ)(word, dst, length, step);
          else
            MV(cp2Binternal2buf4B)(word, dst, length, step);
          break;
        }
      }
    });
  }
  *done += static_cast<unsigned long>(p.pixels);
  return zylOK;
}

}  // namespace
}  // namespace tw::movers

// Moves a plain pixmap into a four-slot run.
ZYL_INTERNAL int MV(cpbuffer2internal)(unsigned long* context, const zylPixmap* pixmap,
                                       uint16_t* run, unsigned long start, long reverse,
                                       long* moved, long chunk, unsigned long moveFlags) {
  return tw::movers::pixmap_in<zylPixmap, 4>(context, pixmap, run, start, reverse, moved, chunk,
                                             moveFlags);
}
// Moves an extended pixmap into a four-slot run.
ZYL_INTERNAL int MV(cpbuffer2internal_nor)(unsigned long* context, const zylExPixmap* pixmap,
                                           uint16_t* run, unsigned long start, long reverse,
                                           long* moved, long chunk, unsigned long moveFlags) {
  return tw::movers::pixmap_in<zylExPixmap, 4>(context, pixmap, run, start, reverse, moved, chunk,
                                               moveFlags);
}
// Moves an extended pixmap into a ten-slot run. Float maps are refused here by check_map.
ZYL_INTERNAL int MV(cpbuffer2internal_ex)(unsigned long* context, const zylExPixmap* pixmap,
                                          uint16_t* run, unsigned long start, long reverse,
                                          long* moved, long chunk, unsigned long moveFlags) {
  return tw::movers::pixmap_in<zylExPixmap, 10>(context, pixmap, run, start, reverse, moved, chunk,
                                                moveFlags);
}
// The trailing unnamed argument is accepted and not passed on.
ZYL_INTERNAL int MV(cpinternal2buffer)(unsigned long* context, const uint16_t* run,
                                       const zylPixmap* pixmap, unsigned long* done, long reverse,
                                       long chunk, unsigned long moveFlags, unsigned long) {
  return tw::movers::pixmap_out<zylPixmap, 4>(context, run, pixmap, done, reverse, chunk,
                                              moveFlags);
}
ZYL_INTERNAL int MV(cpinternal2buffer_nor)(unsigned long* context, const uint16_t* run,
                                           const zylExPixmap* pixmap, unsigned long* done,
                                           long reverse, long chunk, unsigned long moveFlags,
                                           unsigned long) {
  return tw::movers::pixmap_out<zylExPixmap, 4>(context, run, pixmap, done, reverse, chunk,
                                                moveFlags);
}
// Moves a ten-slot run out to an extended pixmap. Float maps are refused, as on input.
ZYL_INTERNAL int MV(cpinternal2buffer_ex)(unsigned long* context, const uint16_t* run,
                                          const zylExPixmap* pixmap, unsigned long* done,
                                          long reverse, long chunk, unsigned long moveFlags,
                                          unsigned long) {
  return tw::movers::pixmap_out<zylExPixmap, 10>(context, run, pixmap, done, reverse, chunk,
                                                 moveFlags);
}
