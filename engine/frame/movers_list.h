// Pixel maps to and from arrays of zylExColor16 records, chunk by chunk and
// without any colour transform, so that a client can run pixel data through
// the colour-list operations.
//
// Record side: 8- and 16-bit samples of channel j occupy channel[j] (8-bit v
// becomes v * 257 and comes back as the high byte); float samples occupy
// floatValue[j] unchanged, so a float map holds at most five channels.
// Packed maps (5:5:5, 5:6:5, 10:10:10) pass through 8-bit values into
// channels 0..2.
//
// cpPixmap2Color16 converts n = min(chunk, pixelCount - start) pixels from
// pixel `start` (with `backward` and no region: the chunk taken from the end
// of the map) into the first n records and stores n in *count.
// cpColor162Pixmap writes n = min(chunk, pixelCount - *position) records from
// pixel *position and advances *position. A start at or past the end moves
// nothing.
//
// Results: 0; zylErrNoContext; zylErrBadArgument for a null pointer or channel base;
// zylErrUnsupported for channels of unequal or zero bitsPerChannel, a sample
// width other than 1, 2 or 4 bytes (the legacy build: 1 or 2), or floats in
// more than five channels; zylErrPixmap for a channel count of 0 or above 10
// and a region that is not a rectangle holding pixelCount pixels; for packed
// maps zylErrCancelled (a packed companion given an unpacked map),
// zylErrNotImplemented (not one of the three layouts) and zylErrNoMemory.
#ifndef TW_ENGINE_FRAME_MOVERS_LIST_H
#define TW_ENGINE_FRAME_MOVERS_LIST_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_pixmap.h"

ZYL_INTERNAL int MV(cpPixmap2Color16)(unsigned long* context, const zylExPixmap* pixmap,
                                      zylExColor16* colours, unsigned long start, int backward,
                                      long* count, long chunk);
ZYL_INTERNAL int MV(cpColor162Pixmap)(unsigned long* context, const zylExColor16* colours,
                                      const zylExPixmap* pixmap, unsigned long* position,
                                      int backward, unsigned long chunk);
ZYL_INTERNAL int MV(cpNotAlignedPixmap2Color16)(unsigned long* context, const zylExPixmap* pixmap,
                                                zylExColor16* colours, unsigned long start,
                                                int backward, long* count, long chunk);
ZYL_INTERNAL int MV(cpColor162NotAlignedPixmap)(unsigned long* context, const zylExColor16* colours,
                                                const zylExPixmap* pixmap, unsigned long* position,
                                                int backward, unsigned long chunk);

// Per-depth copies of one channel: `count` samples `step` samples apart on
// the pixel-map side, one record (20 bytes) apart on the record side.
ZYL_INTERNAL int MV(cp1BPixmap2Color16)(const uint8_t* source, uint16_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cp2BPixmap2Color16)(const uint16_t* source, uint16_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cp4BPixmap2Color16)(const uint32_t* source, uint32_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cpColor162Pixmap1B)(const uint16_t* source, uint8_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cpColor162Pixmap2B)(const uint16_t* source, uint16_t* destination, long count,
                                        long step);
ZYL_INTERNAL int MV(cpColor162Pixmap4B)(const uint32_t* source, uint32_t* destination, long count,
                                        long step);

#endif
