// Pixmap movers: one chunk of a caller's pixel map into a run of internal
// pixels and back, channel by channel, straight through the pixels, row by
// row through a region, or chunk by chunk from the end of the map.
//
//   cpbuffer2internal / cpinternal2buffer          zylPixmap, four-slot run
//   cpbuffer2internal_nor / cpinternal2buffer_nor  zylExPixmap, four-slot run
//   cpbuffer2internal_ex / cpinternal2buffer_ex    zylExPixmap, ten-slot run
//
// Input: (context, map, run, start, reverse, moved, chunk, moveFlags) moves
// min(chunk, pixelCount - start) pixels from pixel `start` and stores their
// number in *moved. Output: (context, run, map, done, reverse, chunk,
// moveFlags, unused) writes the chunk from pixel *done and advances *done.
// With `reverse` and no region, the chunk after d pixels is taken from the
// end: pixels pixelCount - d - n .. pixelCount - d - 1, in ascending order in
// the run. Channel j of n goes to slot S - n + j (S = 10 for the ten-slot
// movers above 4 channels, else 4).
//
// Results: 0; zylErrNoContext; zylErrBadArgument for a null record or channel base;
// zylErrUnsupported for channels of unequal or zero bitsPerChannel, and for
// float samples in a ten-slot run; zylErrPixmap for a channel count of 0 or
// beyond the record's arrays or the run's pixel (four-slot: 4), and for a
// region that is not a rectangle holding pixelCount pixels; the packed
// movers' results for packed maps. On any failure nothing is moved and
// moved/done keep their values. The movers allocate nothing themselves (the
// packed movers allocate their intermediate).
#ifndef TW_ENGINE_FRAME_MOVERS_PIXMAP_H
#define TW_ENGINE_FRAME_MOVERS_PIXMAP_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_pixmap.h"

ZYL_INTERNAL int MV(cpbuffer2internal)(unsigned long* context, const zylPixmap* pixmap,
                                       uint16_t* run, unsigned long start, long reverse,
                                       long* moved, long chunk, unsigned long moveFlags);
ZYL_INTERNAL int MV(cpbuffer2internal_nor)(unsigned long* context, const zylExPixmap* pixmap,
                                           uint16_t* run, unsigned long start, long reverse,
                                           long* moved, long chunk, unsigned long moveFlags);
ZYL_INTERNAL int MV(cpbuffer2internal_ex)(unsigned long* context, const zylExPixmap* pixmap,
                                          uint16_t* run, unsigned long start, long reverse,
                                          long* moved, long chunk, unsigned long moveFlags);
ZYL_INTERNAL int MV(cpinternal2buffer)(unsigned long* context, const uint16_t* run,
                                       const zylPixmap* pixmap, unsigned long* done, long reverse,
                                       long chunk, unsigned long moveFlags, unsigned long unused);
ZYL_INTERNAL int MV(cpinternal2buffer_nor)(unsigned long* context, const uint16_t* run,
                                           const zylExPixmap* pixmap, unsigned long* done,
                                           long reverse, long chunk, unsigned long moveFlags,
                                           unsigned long unused);
ZYL_INTERNAL int MV(cpinternal2buffer_ex)(unsigned long* context, const uint16_t* run,
                                          const zylExPixmap* pixmap, unsigned long* done,
                                          long reverse, long chunk, unsigned long moveFlags,
                                          unsigned long unused);

#endif
