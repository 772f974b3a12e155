/*
 * Converts packed pixels, 16-bit 5:5:5 and 5:6:5 words and 32-bit 10:10:10 words, to and from
 * interleaved triples of 8- or 16-bit values, and builds movers between packed maps and internal
 * runs on top of that. A reading mover checks the map, sizes the chunk, and unpacks each
 * walk_chunk segment into a context-allocated triple buffer at its record index. An Aligned mover
 * then spreads each channel into the last three slots of a four- or ten-slot run. A writing mover
 * gathers from the run first and packs second. The Scale chosen by each entry point decides
 * whether the buffer holds bytes or words and which Aligned mover meets the run.
 */
#include "frame/movers_packed.h"

#include "frame/frame.h"
#include "frame/movers_aligned.h"
#include "frame/movers_walk.h"
#include "frame/pixel_layout.h"
#include "zyl_result.h"

// 5- and 6-bit fields to bytes and back: entry i = round(i * outMax / inMax).
// No entry falls on a half, so the tie rule does not matter. The legacy
// library exports the four tables to its clients.
#if TW_LEGACY
#define TW_PACKED_TABLE const uint8_t
#else
// Outside the legacy build the tables have internal linkage and are seen by this file only.
#define TW_PACKED_TABLE static const uint8_t
#endif
// The forward tables are indexed by a 5- or 6-bit field in split_16; the gRev tables are indexed
// by a whole byte in join_16, so every byte value has an entry.
TW_PACKED_TABLE g5bitsLUT[32] = {
    0,   8,   16,  25,  33,  41,  49,  58,  66,  74,  82,  90,  99,  107, 115, 123,
    132, 140, 148, 156, 165, 173, 181, 189, 197, 206, 214, 222, 230, 239, 247, 255,
};
TW_PACKED_TABLE g6bitsLUT[64] = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  45,  49,  53,  57,  61,
    65,  69,  73,  77,  81,  85,  89,  93,  97,  101, 105, 109, 113, 117, 121, 125,
    130, 134, 138, 142, 146, 150, 154, 158, 162, 166, 170, 174, 178, 182, 186, 190,
    194, 198, 202, 206, 210, 215, 219, 223, 227, 231, 235, 239, 243, 247, 251, 255,
};
TW_PACKED_TABLE gRev5bitsLUT[256] = {
    0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  2,  2,  2,  3,  3,  3,
    3,  3,  3,  3,  3,  4,  4,  4,  4,  4,  4,  4,  4,  4,  5,  5,  5,  5,  5,  5,  5,  5,  6,  6,
    6,  6,  6,  6,  6,  6,  7,  7,  7,  7,  7,  7,  7,  7,  8,  8,  8,  8,  8,  8,  8,  8,  9,  9,
    9,  9,  9,  9,  9,  9,  9,  10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11, 12,
    12, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14,
    15, 15, 15, 15, 15, 15, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 17, 17, 17,
    18, 18, 18, 18, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19, 19, 19, 20, 20, 20, 20, 20, 20, 20,
    20, 21, 21, 21, 21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23, 23, 23,
    23, 23, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 25, 26, 26, 26, 26, 26, 26,
    26, 26, 27, 27, 27, 27, 27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 28, 28, 28, 29, 29, 29, 29, 29,
    29, 29, 29, 30, 30, 30, 30, 30, 30, 30, 30, 31, 31, 31, 31, 31,
};
TW_PACKED_TABLE gRev6bitsLUT[256] = {
    0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  5,  5,  5,  5,  6,
    6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10, 11, 11, 11, 11, 12,
    12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17, 17, 18,
    18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 21, 21, 21, 21, 21, 22, 22, 22, 22, 23, 23, 23, 23,
    24, 24, 24, 24, 25, 25, 25, 25, 26, 26, 26, 26, 27, 27, 27, 27, 28, 28, 28, 28, 29, 29, 29, 29,
    30, 30, 30, 30, 31, 31, 31, 31, 32, 32, 32, 32, 33, 33, 33, 33, 34, 34, 34, 34, 35, 35, 35, 35,
    36, 36, 36, 36, 37, 37, 37, 37, 38, 38, 38, 38, 39, 39, 39, 39, 40, 40, 40, 40, 41, 41, 41, 41,
    42, 42, 42, 42, 42, 43, 43, 43, 43, 44, 44, 44, 44, 45, 45, 45, 45, 46, 46, 46, 46, 47, 47, 47,
    47, 48, 48, 48, 48, 49, 49, 49, 49, 50, 50, 50, 50, 51, 51, 51, 51, 52, 52, 52, 52, 53, 53, 53,
    53, 54, 54, 54, 54, 55, 55, 55, 55, 56, 56, 56, 56, 57, 57, 57, 57, 58, 58, 58, 58, 59, 59, 59,
    59, 60, 60, 60, 60, 61, 61, 61, 61, 62, 62, 62, 62, 63, 63, 63,
};
#undef TW_PACKED_TABLE

namespace tw::movers {
namespace {

using px::load;
using px::store;

// 10:10:10 words: host order in the current build; the legacy build reads
// and writes the four bytes most significant first.
inline uint32_t load_1010(const uint8_t* p) {
  // The byte order is fixed at compile time; the big-endian branch assembles the word from single
  // bytes, so its result does not depend on the host.
  if constexpr (config::kPacked1010BigEndian)
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  else
    return load<uint32_t>(p);
}
// Mirror of load_1010, so a stored word reads back unchanged under either setting.
inline void store_1010(uint8_t* p, uint32_t w) {
  if constexpr (config::kPacked1010BigEndian) {
    p[0] = uint8_t(w >> 24);
    p[1] = uint8_t(w >> 16);
    p[2] = uint8_t(w >> 8);
    p[3] = uint8_t(w);
  } else {
    store<uint32_t>(p, w);
  }
}

// 10-bit to 8-bit and back in double; no value falls on a tie.
inline uint8_t ten_to_8(uint32_t v) { return uint8_t(v * 255.0 / 1023.0 + 0.5); }
// Both directions scale in double and round by adding 0.5 before truncation. For example,
// eight_to_10(128) = trunc(513.505 + 0.5) = 514, and ten_to_8(514) = trunc(128.12 + 0.5) = 128, so
// that byte survives the round trip.
inline uint32_t eight_to_10(uint32_t b) { return uint32_t(b * 1023.0 / 255.0 + 0.5); }

// The three 8-bit values of a 16-bit packed pixel.
inline void split_16(uint16_t w, bool six, uint8_t out[3]) {
  // The first value always comes from bits 15..11.
  out[0] = g5bitsLUT[(w >> 11) & 31];
  // 5:6:5 takes bits 10..5 and 4..0; 5:5:5 takes bits 10..6 and 5..1 and never reads bit 0.
  if (six) {
    out[1] = g6bitsLUT[(w >> 5) & 63];
    out[2] = g5bitsLUT[w & 31];
  } else {
    out[1] = g5bitsLUT[(w >> 6) & 31];
    out[2] = g5bitsLUT[(w >> 1) & 31];
  }
}
inline uint16_t join_16(const uint8_t b[3], bool six) {
  if (six) return uint16_t(gRev5bitsLUT[b[0]] << 11 | gRev6bitsLUT[b[1]] << 5 | gRev5bitsLUT[b[2]]);
  // The 5:5:5 word is built with shifts of 11, 6 and 1, so bit 0 is always written as zero.
  return uint16_t(gRev5bitsLUT[b[0]] << 11 | gRev5bitsLUT[b[1]] << 6 | gRev5bitsLUT[b[2]] << 1);
}

}  // namespace

// 10:10:10 fields sit in bits 31..22, 21..12 and 11..2, and bits 1..0 are ignored. Pixels step 4
// bytes for 10:10:10 and 2 bytes otherwise; triples always step 3.
void unpack_to_bytes(PackedLayout layout, const uint8_t* pixels, uint8_t* triples, long n) {
  if (layout == PackedLayout::k101010) {
    for (long i = 0; i < n; ++i, pixels += 4, triples += 3) {
      uint32_t w = load_1010(pixels);
      triples[0] = ten_to_8(w >> 22);
      triples[1] = ten_to_8((w >> 12) & 0x3FF);
      triples[2] = ten_to_8((w >> 2) & 0x3FF);
    }
    return;
  }
  // Any layout other than k101010 is taken as 16-bit, with k565 selecting six middle bits. Every
  // caller in these files rejects kNone before reaching here.
  const bool six = layout == PackedLayout::k565;
  for (long i = 0; i < n; ++i, pixels += 2, triples += 3)
    split_16(load<uint16_t>(pixels), six, triples);
}

void unpack_to_words(PackedLayout layout, const uint8_t* pixels, uint16_t* triples, long n) {
  if (layout == PackedLayout::k101010) {
    for (long i = 0; i < n; ++i, pixels += 4, triples += 3) {
      uint32_t w = load_1010(pixels);
      const uint32_t c[3] = {w >> 22, (w >> 12) & 0x3FF, (w >> 2) & 0x3FF};
      // A 10-bit value widens by repeating its top bits below it, c << 6 | c >> 4: 1023 gives
      // 65535 and 512 gives 32768 | 32 = 32800.
      for (int k = 0; k < 3; ++k) triples[k] = uint16_t(c[k] << 6 | c[k] >> 4);
    }
    return;
  }
  const bool six = layout == PackedLayout::k565;
  for (long i = 0; i < n; ++i, pixels += 2, triples += 3) {
    uint8_t b[3];
    split_16(load<uint16_t>(pixels), six, b);
    // The 16-bit layouts reach words through the byte value, so their words carry no more
    // precision than the byte path.
    for (int k = 0; k < 3; ++k) triples[k] = px::widen_8_to_16(b[k]);
  }
}

void pack_from_bytes(PackedLayout layout, const uint8_t* triples, uint8_t* pixels, long n) {
  if (layout == PackedLayout::k101010) {
    // Each word is assembled from three 10-bit fields shifted by 22, 12 and 2, so bits 1..0 are
    // written as zero.
    for (long i = 0; i < n; ++i, pixels += 4, triples += 3)
      store_1010(pixels, eight_to_10(triples[0]) << 22 | eight_to_10(triples[1]) << 12 |
                             eight_to_10(triples[2]) << 2);
    return;
  }
  const bool six = layout == PackedLayout::k565;
  for (long i = 0; i < n; ++i, pixels += 2, triples += 3)
    store<uint16_t>(pixels, join_16(triples, six));
}

void pack_from_words(PackedLayout layout, const uint16_t* triples, uint8_t* pixels, long n) {
  if (layout == PackedLayout::k101010) {
    // Only the top 10 bits of each word are kept, by truncation: 65535 >> 6 = 1023 and 32800 >> 6
    // = 512, so a word from unpack_to_words returns to its original field.
    for (long i = 0; i < n; ++i, pixels += 4, triples += 3)
      store_1010(pixels, uint32_t(triples[0] >> 6) << 22 | uint32_t(triples[1] >> 6) << 12 |
                             uint32_t(triples[2] >> 6) << 2);
    return;
  }
  const bool six = layout == PackedLayout::k565;
  for (long i = 0; i < n; ++i, pixels += 2, triples += 3) {
    // The 16-bit layouts narrow each word to a byte first, then pack through the reverse tables.
    const uint8_t b[3] = {px::narrow_16_to_8(triples[0]), px::narrow_16_to_8(triples[1]),
                          px::narrow_16_to_8(triples[2])};
    store<uint16_t>(pixels, join_16(b, six));
  }
}

namespace {

// The checks every packed mover makes before it touches anything, in order.
template <class Pixmap>
int check_packed(unsigned long* context, const Pixmap* map, PackedLayout* layout) {
  // The order fixes which code a caller sees: missing context, null map, unpacked map as
  // zylErrCancelled, unknown layout, missing first base, then a region that does not fit.
  if (context == nullptr) return zylErrNoContext;
  if (map == nullptr) return zylErrBadArgument;
  if (!map->packed) return zylErrCancelled;
  *layout = packed_layout(*map);
  if (*layout == PackedLayout::kNone) return zylErrNotImplemented;
  if (!bases_present(*map, 1)) return zylErrBadArgument;
  if (!region_fits(*map)) return zylErrPixmap;
  return zylOK;
}

// What an intermediate holds and how it meets the run.
enum class Scale { kBytes, kBytesCompact, kWords8, kWords11 };

template <int kSlots, class Pixmap>
int packed_in(unsigned long* context, const Pixmap* map, uint16_t* run, unsigned long start,
              long reverse, long* moved, long chunk, Scale scale) {
  PackedLayout layout;
  if (int rc = check_packed(context, map, &layout)) return rc;
  const long n = chunk_pixels(map->pixelCount, start, chunk);
  // With nothing to move, no buffer is allocated and *moved becomes 0; on an earlier failure
  // *moved is not written.
  if (n == 0) {
    *moved = 0;
    return zylOK;
  }
  zylContext* ctx = as_context(context);
  uint8_t* base = static_cast<uint8_t*>(map->channelBase[0]);
  // The three channels fill the last three slots: 1..3 of a four-slot run, and 7..9 of a ten-slot
  // run.
  const int slot = kSlots - 3;
  using A = Aligned<kSlots>;
  if (scale == Scale::kWords8 || scale == Scale::kWords11) {
    Owned<uint16_t> inter = ctx_new_array<uint16_t>(ctx, size_t(n) * 3);
    if (!inter) return zylErrNoMemory;
    walk_chunk(*map, start, n, reverse != 0, [&](ptrdiff_t offset, long length, long first) {
      unpack_to_words(layout, base + offset, inter.get() + 3 * first, length);
    });
    auto mover = scale == Scale::kWords11 ? A::in16_hq : A::in16;
    // Starting at inter + k with a stride of 3 picks channel k out of the interleaved triples, so
    // each call fills one slot for all n pixels.
    for (int k = 0; k < 3; ++k) mover(inter.get() + k, run + slot + k, n, 3);
  } else {
    Owned<uint8_t> inter = ctx_new_array<uint8_t>(ctx, size_t(n) * 3);
    if (!inter) return zylErrNoMemory;
    walk_chunk(*map, start, n, reverse != 0, [&](ptrdiff_t offset, long length, long first) {
      unpack_to_bytes(layout, base + offset, inter.get() + 3 * first, length);
    });
    for (int k = 0; k < 3; ++k) {
      // The compact movers address the run as bytes, so here slot + k counts bytes rather than
      // 16-bit slots.
      if (scale == Scale::kBytesCompact)
        A::in8_compact(inter.get() + k, reinterpret_cast<uint8_t*>(run) + slot + k, n, 3);
      else
        A::in8(inter.get() + k, run + slot + k, n, 3);
    }
  }
  *moved = n;
  return zylOK;
}

template <int kSlots, class Pixmap>
int packed_out(unsigned long* context, const uint16_t* run, const Pixmap* map, unsigned long* done,
               long reverse, long chunk, Scale scale) {
  PackedLayout layout;
  if (int rc = check_packed(context, map, &layout)) return rc;
  // *done is the first pixel to write and, on success, is advanced by n so the next call continues
  // after this chunk; an empty chunk returns zylOK with it unchanged.
  const long n = chunk_pixels(map->pixelCount, *done, chunk);
  if (n == 0) return zylOK;
  zylContext* ctx = as_context(context);
  uint8_t* base = static_cast<uint8_t*>(map->channelBase[0]);
  const int slot = kSlots - 3;
  using A = Aligned<kSlots>;
  if (scale == Scale::kWords8 || scale == Scale::kWords11) {
    Owned<uint16_t> inter = ctx_new_array<uint16_t>(ctx, size_t(n) * 3);
    if (!inter) return zylErrNoMemory;
    auto mover = scale == Scale::kWords11 ? A::out16_hq : A::out16;
    // Every channel is gathered from the run before any pixel is packed, the reverse of packed_in.
    for (int k = 0; k < 3; ++k) mover(run + slot + k, inter.get() + k, n, 3);
    walk_chunk(*map, *done, n, reverse != 0, [&](ptrdiff_t offset, long length, long first) {
      pack_from_words(layout, inter.get() + 3 * first, base + offset, length);
    });
  } else {
    Owned<uint8_t> inter = ctx_new_array<uint8_t>(ctx, size_t(n) * 3);
    if (!inter) return zylErrNoMemory;
    for (int k = 0; k < 3; ++k) {
      if (scale == Scale::kBytesCompact)
        A::out8_compact(reinterpret_cast<const uint8_t*>(run) + slot + k, inter.get() + k, n, 3);
      else
        A::out8(run + slot + k, inter.get() + k, n, 3);
    }
    walk_chunk(*map, *done, n, reverse != 0, [&](ptrdiff_t offset, long length, long first) {
      pack_from_bytes(layout, inter.get() + 3 * first, base + offset, length);
    });
  }
  *done += static_cast<unsigned long>(n);
  return zylOK;
}

// A non-zero compact selects the byte movers that see the run as bytes.
Scale normal_scale(long compact) { return compact ? Scale::kBytesCompact : Scale::kBytes; }
// Either high precision or an XYZ source selects the _hq word movers; hq_out_scale tests the XYZ
// destination flag instead.
Scale hq_in_scale(unsigned long flags) {
  return flags & (px::kMoveHighPrecision | px::kMoveXyzSource) ? Scale::kWords11 : Scale::kWords8;
}
Scale hq_out_scale(unsigned long flags) {
  return flags & (px::kMoveHighPrecision | px::kMoveXyzDestination) ? Scale::kWords11
                                                                    : Scale::kWords8;
}

// The routines over consecutive pixels. The 16-bit layouts are told apart by
// bitsPerChannel[1]; a map that is neither is refused before anything moves.
template <class Pixmap>
int routine_layout(const Pixmap* map, bool ten, PackedLayout* layout) {
  // A 10:10:10 routine takes its layout from the macro argument alone and never reads the map.
  if (ten) {
    *layout = PackedLayout::k101010;
    return zylOK;
  }
  if (map == nullptr) return zylErrBadArgument;
  // The 16-bit layouts are told apart by the second channel's depth, 5 or 6 bits. Any other depth
  // returns zylErrPixmap before any pixel is converted.
  if (map->bitsPerChannel[1] == 5)
    *layout = PackedLayout::k555;
  else if (map->bitsPerChannel[1] == 6)
    *layout = PackedLayout::k565;
  else
    return zylErrPixmap;
  return zylOK;
}

}  // namespace
}  // namespace tw::movers

using tw::movers::packed_in;
using tw::movers::packed_out;
using tw::movers::Scale;

// Each use defines four entry points for one pixmap type: reading and writing, each in a normal
// form whose compact flag picks the byte movers and an HQ form whose move flags pick the word
// movers. The final unsigned long of both writing forms is unnamed and unused.
#define TW_PACKED_MOVERS(Pixmap, suffix, slots)                                               \
  ZYL_INTERNAL int MV(cpNotAlignedBuffer2internal##suffix)(                                   \
      unsigned long* context, const Pixmap* pixmap, uint16_t* run, unsigned long start,       \
      long reverse, long* moved, long chunk, long compact) {                                  \
    return packed_in<slots>(context, pixmap, run, start, reverse, moved, chunk,               \
                            tw::movers::normal_scale(compact));                               \
  }                                                                                           \
  ZYL_INTERNAL int MV(cpNotAlignedBuffer2internalHQ##suffix)(                                 \
      unsigned long* context, const Pixmap* pixmap, uint16_t* run, unsigned long start,       \
      long reverse, long* moved, long chunk, unsigned long moveFlags) {                       \
    return packed_in<slots>(context, pixmap, run, start, reverse, moved, chunk,               \
                            tw::movers::hq_in_scale(moveFlags));                              \
  }                                                                                           \
  ZYL_INTERNAL int MV(cpInternal2notAlignedBuffer##suffix)(                                   \
      unsigned long* context, const uint16_t* run, const Pixmap* pixmap, unsigned long* done, \
      long reverse, long chunk, long compact, unsigned long) {                                \
    return packed_out<slots>(context, run, pixmap, done, reverse, chunk,                      \
                             tw::movers::normal_scale(compact));                              \
  }                                                                                           \
  ZYL_INTERNAL int MV(cpInternal2notAlignedBufferHQ##suffix)(                                 \
      unsigned long* context, const uint16_t* run, const Pixmap* pixmap, unsigned long* done, \
      long reverse, long chunk, unsigned long moveFlags, unsigned long) {                     \
    return packed_out<slots>(context, run, pixmap, done, reverse, chunk,                      \
                             tw::movers::hq_out_scale(moveFlags));                            \
  }

// zylPixmap and the _nor zylExPixmap variant fill four-slot runs; the _ex variant fills ten-slot
// runs.
TW_PACKED_MOVERS(zylPixmap, , 4)
TW_PACKED_MOVERS(zylExPixmap, _nor, 4)
TW_PACKED_MOVERS(zylExPixmap, _ex, 10)
#undef TW_PACKED_MOVERS

#define TW_PACKED_ROUTINE(name, Pixmap, ten, In, Out, work)                           \
  ZYL_INTERNAL int MV(name)(const Pixmap* pixmap, const In* source, Out* destination, \
                            long count) {                                             \
    tw::movers::PackedLayout layout;                                                  \
    if (int rc = tw::movers::routine_layout(pixmap, ten, &layout)) return rc;         \
    tw::movers::work(layout, source, destination, count);                             \
    return zylOK;                                                                     \
  }
#define TW_PACKED_ROUTINES(Pixmap, suffix)                                                       \
  TW_PACKED_ROUTINE(cp1BNotAlignBuffer2Intermediate1B##suffix, Pixmap, false, uint8_t, uint8_t,  \
                    unpack_to_bytes)                                                             \
  TW_PACKED_ROUTINE(cp2B10x10x10Buffer2Intermediate1B##suffix, Pixmap, true, uint8_t, uint8_t,   \
                    unpack_to_bytes)                                                             \
  TW_PACKED_ROUTINE(cp1BNotAlignBuffer2Intermediate2B##suffix, Pixmap, false, uint8_t, uint16_t, \
                    unpack_to_words)                                                             \
  TW_PACKED_ROUTINE(cp2B10x10x10Buffer2Intermediate2B##suffix, Pixmap, true, uint8_t, uint16_t,  \
                    unpack_to_words)                                                             \
  TW_PACKED_ROUTINE(cp1BIntermediate2NotAlignedBuffer##suffix, Pixmap, false, uint8_t, uint8_t,  \
                    pack_from_bytes)                                                             \
  TW_PACKED_ROUTINE(cp1BIntermediate2Buffer10x10x10##suffix, Pixmap, true, uint8_t, uint8_t,     \
                    pack_from_bytes)                                                             \
  TW_PACKED_ROUTINE(cp2BIntermediate2NotAlignedBuffer##suffix, Pixmap, false, uint16_t, uint8_t, \
                    pack_from_words)                                                             \
  TW_PACKED_ROUTINE(cp2BIntermediate2Buffer10x10x10##suffix, Pixmap, true, uint16_t, uint8_t,    \
                    pack_from_words)

TW_PACKED_ROUTINES(zylPixmap, )
TW_PACKED_ROUTINES(zylExPixmap, _ex)
#undef TW_PACKED_ROUTINES
#undef TW_PACKED_ROUTINE
