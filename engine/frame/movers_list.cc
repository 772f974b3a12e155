/*
 * Moves samples between pixel maps and zylExColor16 records without any colour conversion. Each
 * public mover first checks its pointers and hands packed maps to the packed companions. It then
 * validates the map, sizes the chunk, and walks the map's region with walk_chunk, whose callback
 * receives a byte offset, a segment length and the index of the segment's first record. Unpacked
 * maps are copied one channel at a time through the per-depth strided copies. Packed maps pass
 * through a context-allocated buffer of three bytes per pixel, and writing movers advance the
 * caller's position by the pixels moved.
 */
#include "frame/movers_list.h"

#include "frame/frame.h"
#include "frame/movers_packed.h"
#include "frame/movers_walk.h"
#include "frame/pixel_layout.h"
#include "zyl_result.h"

namespace tw::movers {
namespace {

using px::load;
using px::store;

// Record strides in units of the record-side pointers.
constexpr long kRecordWords = sizeof(zylExColor16) / sizeof(uint16_t);
// A record is 20 bytes, so one channel's 16-bit samples lie 10 words apart from record to record
// and its float samples 5 floats apart; the per-depth copies use these as the record-side stride.
constexpr long kRecordFloats = sizeof(zylExColor16) / sizeof(uint32_t);

// Copies count samples, advancing each side by its own stride in elements and converting each
// sample through conv. Samples go through px load and store rather than a plain dereference. A
// zero or negative count copies nothing, and the result is always zylOK.
template <class Src, class Dst, class Conv>
int copy_samples(const Src* src, long src_step, Dst* dst, long dst_step, long count, Conv conv) {
  for (long i = 0; i < count; ++i, src += src_step, dst += dst_step)
    store<Dst>(dst, static_cast<Dst>(conv(load<Src>(src))));
  return zylOK;
}

// Pixels left for a writing call: min(chunk, pixelCount - position), or 0 once position reaches
// the end. For example, pixelCount 100, position 90 and chunk 64 give 10. The early return keeps
// the unsigned subtraction from wrapping.
inline long records_chunk(uint32_t pixel_count, unsigned long position, unsigned long chunk) {
  if (position >= pixel_count) return 0;
  unsigned long left = pixel_count - position;
  return static_cast<long>(chunk < left ? chunk : left);
}

// The first failing check decides the code, in this order: channel count, alike channels, present
// bases, then sample width. The width is read from channel 0 only, which covers every channel once
// they are known alike.
int check_unpacked(const zylExPixmap& map, int* width) {
  if (map.channelCount == 0 || map.channelCount > kChannelCapacity<zylExPixmap>)
    return zylErrPixmap;
  if (!channels_alike(map)) return zylErrUnsupported;
  if (!bases_present(map, map.channelCount)) return zylErrBadArgument;
  *width = sample_bytes(map.bitsPerChannel[0]);
  // Four-byte samples count as floats only where px::kFloatSamples holds; elsewhere a width of 4
  // ends in zylErrUnsupported.
  const bool floats = *width == 4 && px::kFloatSamples;
  if (*width != 1 && *width != 2 && !floats) return zylErrUnsupported;
  // A record holds five floats.
  if (floats && map.channelCount > kRecordFloats) return zylErrUnsupported;
  // The region is compared with pixelCount only after every format check passes, so a map with
  // both faults reports the format error.
  if (!region_fits(map)) return zylErrPixmap;
  return zylOK;
}

// Moves every channel of the n pixels from `first` between map and records.
template <bool kToRecords>
void move_unpacked(const zylExPixmap& map, zylExColor16* colours, unsigned long first, long n,
                   bool backward, int width) {
  // Distance between pixels in samples, not bytes: an interleaved three-channel 16-bit map with
  // bytesPerPixel 6 gives 6 / 2 = 3.
  const long step = map.bytesPerPixel / width;
  // Each channel is walked from its own base, so planar and interleaved maps take the same path.
  for (int j = 0; j < map.channelCount; ++j) {
    void* base = map.channelBase[j];
    walk_chunk(map, first, n, backward, [&](ptrdiff_t offset, long length, long at_record) {
      zylExColor16* record = colours + at_record;
      // Floats are copied as raw 32-bit patterns into floatValue[j], so no scaling or rounding
      // touches them.
      if (width == 4) {
        uint32_t* values = reinterpret_cast<uint32_t*>(&record->floatValue[j]);
        if (kToRecords)
          MV(cp4BPixmap2Color16)(at<uint32_t>(base, offset), values, length, step);
        else
          MV(cpColor162Pixmap4B)(values, at<uint32_t>(base, offset), length, step);
      } else if (width == 2) {
        if (kToRecords)
          MV(cp2BPixmap2Color16)(at<uint16_t>(base, offset), &record->channel[j], length, step);
        else
          MV(cpColor162Pixmap2B)(&record->channel[j], at<uint16_t>(base, offset), length, step);
      } else {
        if (kToRecords)
          MV(cp1BPixmap2Color16)(at<uint8_t>(base, offset), &record->channel[j], length, step);
        else
          MV(cpColor162Pixmap1B)(&record->channel[j], at<uint8_t>(base, offset), length, step);
      }
    });
  }
}

// A packed companion handed an unpacked map returns zylErrCancelled, and a packed layout other
// than the three known ones returns zylErrNotImplemented. Only the first base is checked because
// packed pixels are read and written through channelBase[0] alone.
int check_packed_map(const zylExPixmap& map, PackedLayout* layout) {
  if (!map.packed) return zylErrCancelled;
  *layout = packed_layout(map);
  if (*layout == PackedLayout::kNone) return zylErrNotImplemented;
  if (!bases_present(map, 1)) return zylErrBadArgument;
  if (!region_fits(map)) return zylErrPixmap;
  return zylOK;
}

}  // namespace
}  // namespace tw::movers

using namespace tw::movers;

ZYL_INTERNAL int MV(cpPixmap2Color16)(unsigned long* context, const zylExPixmap* pixmap,
                                      zylExColor16* colours, unsigned long start, int backward,
                                      long* count, long chunk) {
  if (context == nullptr) return zylErrNoContext;
  if (pixmap == nullptr || colours == nullptr || count == nullptr) return zylErrBadArgument;
  if (pixmap->packed)
    return MV(cpNotAlignedPixmap2Color16)(context, pixmap, colours, start, backward, count, chunk);
  int width;
  if (int rc = check_unpacked(*pixmap, &width)) return rc;
  // *count is written only on success; an earlier error leaves it as the caller set it.
  const long n = chunk_pixels(pixmap->pixelCount, start, chunk);
  move_unpacked<true>(*pixmap, colours, start, n, backward != 0, width);
  *count = n;
  return zylOK;
}

ZYL_INTERNAL int MV(cpColor162Pixmap)(unsigned long* context, const zylExColor16* colours,
                                      const zylExPixmap* pixmap, unsigned long* position,
                                      int backward, unsigned long chunk) {
  if (context == nullptr) return zylErrNoContext;
  if (pixmap == nullptr || colours == nullptr || position == nullptr) return zylErrBadArgument;
  if (pixmap->packed)
    return MV(cpColor162NotAlignedPixmap)(context, colours, pixmap, position, backward, chunk);
  int width;
  if (int rc = check_unpacked(*pixmap, &width)) return rc;
  const long n = records_chunk(pixmap->pixelCount, *position, chunk);
  // The records are only read on this path.
  move_unpacked<false>(*pixmap, const_cast<zylExColor16*>(colours), *position, n, backward != 0,
                       width);
  *position += static_cast<unsigned long>(n);
  return zylOK;
}

ZYL_INTERNAL int MV(cpNotAlignedPixmap2Color16)(unsigned long* context, const zylExPixmap* pixmap,
                                                zylExColor16* colours, unsigned long start,
                                                int backward, long* count, long chunk) {
  if (context == nullptr) return zylErrNoContext;
  if (pixmap == nullptr || colours == nullptr || count == nullptr) return zylErrBadArgument;
  PackedLayout layout;
  if (int rc = check_packed_map(*pixmap, &layout)) return rc;
  const long n = chunk_pixels(pixmap->pixelCount, start, chunk);
  // With n = 0 no buffer is allocated, and the call only stores 0 in *count.
  if (n > 0) {
    // Three bytes per pixel come from the context; if allocation fails the call returns
    // zylErrNoMemory before *count is written.
    tw::Owned<uint8_t> triples = tw::ctx_new_array<uint8_t>(tw::as_context(context), size_t(n) * 3);
    if (!triples) return zylErrNoMemory;
    uint8_t* base = static_cast<uint8_t*>(pixmap->channelBase[0]);
    // Each segment unpacks at three times its first record index, so every pixel's triple lands
    // beside the record it belongs to.
    walk_chunk(*pixmap, start, n, backward != 0, [&](ptrdiff_t offset, long length, long first) {
      unpack_to_bytes(layout, base + offset, triples.get() + 3 * first, length);
    });
    // Only channels 0..2 of the first n records are written; channels 3 and up keep their old
    // values.
    for (long i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k)
        colours[i].channel[k] = tw::px::widen_8_to_16(triples.get()[3 * i + k]);
  }
  *count = n;
  return zylOK;
}

ZYL_INTERNAL int MV(cpColor162NotAlignedPixmap)(unsigned long* context, const zylExColor16* colours,
                                                const zylExPixmap* pixmap, unsigned long* position,
                                                int backward, unsigned long chunk) {
  if (context == nullptr) return zylErrNoContext;
  if (pixmap == nullptr || colours == nullptr || position == nullptr) return zylErrBadArgument;
  PackedLayout layout;
  if (int rc = check_packed_map(*pixmap, &layout)) return rc;
  const long n = records_chunk(pixmap->pixelCount, *position, chunk);
  if (n > 0) {
    tw::Owned<uint8_t> triples = tw::ctx_new_array<uint8_t>(tw::as_context(context), size_t(n) * 3);
    if (!triples) return zylErrNoMemory;
    // The opposite order to reading: the records are narrowed into the buffer first, then packed
    // segment by segment.
    for (long i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k)
        triples.get()[3 * i + k] = tw::px::narrow_16_to_8(colours[i].channel[k]);
    uint8_t* base = static_cast<uint8_t*>(pixmap->channelBase[0]);
    walk_chunk(*pixmap, *position, n, backward != 0,
               [&](ptrdiff_t offset, long length, long first) {
                 pack_from_bytes(layout, triples.get() + 3 * first, base + offset, length);
               });
  }
  *position += static_cast<unsigned long>(n);
  return zylOK;
}

// The six per-depth copies differ only in element type, which side carries the caller's step, and
// the conversion: widening or narrowing for bytes, none for words and floats.
ZYL_INTERNAL int MV(cp1BPixmap2Color16)(const uint8_t* source, uint16_t* destination, long count,
                                        long step) {
  return copy_samples(source, step, destination, kRecordWords, count,
                      [](uint8_t v) { return tw::px::widen_8_to_16(v); });
}
ZYL_INTERNAL int MV(cp2BPixmap2Color16)(const uint16_t* source, uint16_t* destination, long count,
                                        long step) {
  return copy_samples(source, step, destination, kRecordWords, count, [](uint16_t v) { return v; });
}
ZYL_INTERNAL int MV(cp4BPixmap2Color16)(const uint32_t* source, uint32_t* destination, long count,
                                        long step) {
  return copy_samples(source, step, destination, kRecordFloats, count,
                      [](uint32_t v) { return v; });
}
ZYL_INTERNAL int MV(cpColor162Pixmap1B)(const uint16_t* source, uint8_t* destination, long count,
                                        long step) {
  return copy_samples(source, kRecordWords, destination, step, count,
                      [](uint16_t v) { return tw::px::narrow_16_to_8(v); });
}
ZYL_INTERNAL int MV(cpColor162Pixmap2B)(const uint16_t* source, uint16_t* destination, long count,
                                        long step) {
  return copy_samples(source, kRecordWords, destination, step, count, [](uint16_t v) { return v; });
}
ZYL_INTERNAL int MV(cpColor162Pixmap4B)(const uint32_t* source, uint32_t* destination, long count,
                                        long step) {
  return copy_samples(source, kRecordFloats, destination, step, count,
                      [](uint32_t v) { return v; });
}
