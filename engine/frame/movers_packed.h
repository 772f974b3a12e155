// Packed-pixel movers: three-channel pixel maps whose pixels are one 16-bit
// word (5:5:5 with channels in bits 15..11, 10..6, 5..1; 5:6:5 in 15..11,
// 10..5, 4..0) or one 32-bit word (10:10:10 in bits 31..22, 21..12, 11..2),
// all at channelBase[0]. Spare bits are written as 0. The current build reads
// the words in host byte order; the legacy build reads a 10:10:10 pixel as
// four bytes, most significant first.
//
// A mover unpacks the chunk into an intermediate of three bytes (normal) or
// three u16 (high precision) per pixel, allocated through the context and
// freed before it returns, and moves that into slots 1..3 (four-slot) or
// 7..9 (ten-slot) of the run with the aligned movers; output goes the other
// way. Results: 0; zylErrNoContext; zylErrCancelled for a map that is not
// packed; zylErrNotImplemented for a layout other than the three (or a
// channel count other than 3); zylErrBadArgument for a null record or
// channelBase[0]; zylErrPixmap for a region that is not a
// rectangle holding the map's pixels; zylErrNoMemory. On any of them nothing
// is moved and moved/done keep their values.
#ifndef TW_ENGINE_FRAME_MOVERS_PACKED_H
#define TW_ENGINE_FRAME_MOVERS_PACKED_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_pixmap.h"

// Input: `compact` non-zero for a compact run; the high-precision movers take
// moveFlags and carry 11-bit values (16-bit values >> 5 with 0x10 or 0x1000,
// else >> 8 for the XYZ-destination case).
ZYL_INTERNAL int MV(cpNotAlignedBuffer2internal)(unsigned long* context, const zylPixmap* pixmap,
                                                 uint16_t* run, unsigned long start, long reverse,
                                                 long* moved, long chunk, long compact);
ZYL_INTERNAL int MV(cpNotAlignedBuffer2internalHQ)(unsigned long* context, const zylPixmap* pixmap,
                                                   uint16_t* run, unsigned long start, long reverse,
                                                   long* moved, long chunk,
                                                   unsigned long moveFlags);
ZYL_INTERNAL int MV(cpInternal2notAlignedBuffer)(unsigned long* context, const uint16_t* run,
                                                 const zylPixmap* pixmap, unsigned long* done,
                                                 long reverse, long chunk, long compact,
                                                 unsigned long unused);
ZYL_INTERNAL int MV(cpInternal2notAlignedBufferHQ)(unsigned long* context, const uint16_t* run,
                                                   const zylPixmap* pixmap, unsigned long* done,
                                                   long reverse, long chunk,
                                                   unsigned long moveFlags, unsigned long unused);

ZYL_INTERNAL int MV(cpNotAlignedBuffer2internal_nor)(unsigned long* context,
                                                     const zylExPixmap* pixmap, uint16_t* run,
                                                     unsigned long start, long reverse, long* moved,
                                                     long chunk, long compact);
ZYL_INTERNAL int MV(cpNotAlignedBuffer2internalHQ_nor)(unsigned long* context,
                                                       const zylExPixmap* pixmap, uint16_t* run,
                                                       unsigned long start, long reverse,
                                                       long* moved, long chunk,
                                                       unsigned long moveFlags);
ZYL_INTERNAL int MV(cpInternal2notAlignedBuffer_nor)(unsigned long* context, const uint16_t* run,
                                                     const zylExPixmap* pixmap, unsigned long* done,
                                                     long reverse, long chunk, long compact,
                                                     unsigned long unused);
ZYL_INTERNAL int MV(cpInternal2notAlignedBufferHQ_nor)(unsigned long* context, const uint16_t* run,
                                                       const zylExPixmap* pixmap,
                                                       unsigned long* done, long reverse,
                                                       long chunk, unsigned long moveFlags,
                                                       unsigned long unused);

ZYL_INTERNAL int MV(cpNotAlignedBuffer2internal_ex)(unsigned long* context,
                                                    const zylExPixmap* pixmap, uint16_t* run,
                                                    unsigned long start, long reverse, long* moved,
                                                    long chunk, long compact);
ZYL_INTERNAL int MV(cpNotAlignedBuffer2internalHQ_ex)(unsigned long* context,
                                                      const zylExPixmap* pixmap, uint16_t* run,
                                                      unsigned long start, long reverse,
                                                      long* moved, long chunk,
                                                      unsigned long moveFlags);
ZYL_INTERNAL int MV(cpInternal2notAlignedBuffer_ex)(unsigned long* context, const uint16_t* run,
                                                    const zylExPixmap* pixmap, unsigned long* done,
                                                    long reverse, long chunk, long compact,
                                                    unsigned long unused);
ZYL_INTERNAL int MV(cpInternal2notAlignedBufferHQ_ex)(unsigned long* context, const uint16_t* run,
                                                      const zylExPixmap* pixmap,
                                                      unsigned long* done, long reverse, long chunk,
                                                      unsigned long moveFlags,
                                                      unsigned long unused);

// Unpack and pack routines over `count` pixels stored one after another. The
// pixel map is consulted only for bitsPerChannel[1] of the 16-bit layouts
// (5 or 6; anything else gives zylErrPixmap and moves nothing).
//   5/6-bit fields <-> bytes through the tables round(i * 255 / 31) and
//   round(i * 255 / 63) and their reverses; two-byte intermediates hold the
//   byte * 257 and pack from the high byte. 10-bit fields: to a byte
//   trunc(v * 255 / 1023 + 0.5), back trunc(b * 1023 / 255 + 0.5); to 16
//   bits (v << 6) | (v >> 4), back v >> 6.
#define TW_PACKED_ROUTINES(Pixmap, suffix)                                             \
  ZYL_INTERNAL int MV(cp1BNotAlignBuffer2Intermediate1B##suffix)(                      \
      const Pixmap* pixmap, const uint8_t* source, uint8_t* destination, long count);  \
  ZYL_INTERNAL int MV(cp2B10x10x10Buffer2Intermediate1B##suffix)(                      \
      const Pixmap* pixmap, const uint8_t* source, uint8_t* destination, long count);  \
  ZYL_INTERNAL int MV(cp1BNotAlignBuffer2Intermediate2B##suffix)(                      \
      const Pixmap* pixmap, const uint8_t* source, uint16_t* destination, long count); \
  ZYL_INTERNAL int MV(cp2B10x10x10Buffer2Intermediate2B##suffix)(                      \
      const Pixmap* pixmap, const uint8_t* source, uint16_t* destination, long count); \
  ZYL_INTERNAL int MV(cp1BIntermediate2NotAlignedBuffer##suffix)(                      \
      const Pixmap* pixmap, const uint8_t* source, uint8_t* destination, long count);  \
  ZYL_INTERNAL int MV(cp1BIntermediate2Buffer10x10x10##suffix)(                        \
      const Pixmap* pixmap, const uint8_t* source, uint8_t* destination, long count);  \
  ZYL_INTERNAL int MV(cp2BIntermediate2NotAlignedBuffer##suffix)(                      \
      const Pixmap* pixmap, const uint16_t* source, uint8_t* destination, long count); \
  ZYL_INTERNAL int MV(cp2BIntermediate2Buffer10x10x10##suffix)(                        \
      const Pixmap* pixmap, const uint16_t* source, uint8_t* destination, long count);

TW_PACKED_ROUTINES(zylPixmap, )
TW_PACKED_ROUTINES(zylExPixmap, _ex)
#undef TW_PACKED_ROUTINES

namespace tw::movers {

enum class PackedLayout { kNone, k555, k565, k101010 };

// The layout of a packed map, or kNone for anything but the three layouts.
template <class Pixmap>
PackedLayout packed_layout(const Pixmap& map) {
  if (map.channelCount != 3) return PackedLayout::kNone;
  const uint16_t* b = map.bitsPerChannel;
  if (map.bytesPerPixel == 2 && b[0] == 5 && b[2] == 5 && (b[1] == 5 || b[1] == 6))
    return b[1] == 5 ? PackedLayout::k555 : PackedLayout::k565;
  if (map.bytesPerPixel == 4 && b[0] == 10 && b[1] == 10 && b[2] == 10)
    return PackedLayout::k101010;
  return PackedLayout::kNone;
}

// n consecutive packed pixels to and from byte triples (or u16 triples).
void unpack_to_bytes(PackedLayout layout, const uint8_t* pixels, uint8_t* triples, long n);
void unpack_to_words(PackedLayout layout, const uint8_t* pixels, uint16_t* triples, long n);
void pack_from_bytes(PackedLayout layout, const uint8_t* triples, uint8_t* pixels, long n);
void pack_from_words(PackedLayout layout, const uint16_t* triples, uint8_t* pixels, long n);

}  // namespace tw::movers

#endif
