// The pixel-map drivers. Each runs a transform over a caller's pixel map in
// chunks, into the destination map or, when checking (`check` non-zero),
// into a one-channel 8-bit map of gamut bytes. A non-zero result of the
// progress callback ends the call with 0; the chunks finished so far stay
// written.
#ifndef TW_ENGINE_FRAME_MATCH_PIXMAP_H
#define TW_ENGINE_FRAME_MATCH_PIXMAP_H

#include "frame/frame.h"
#include "zyl_xform.h"

ZYL_INTERNAL int MV(xformPixmap)(unsigned long* context, unsigned char* xform,
                                 const zylPixmap* src, const zylPixmap* dst,
                                 zylProgressCallback progress, unsigned long refcon, long check);
ZYL_INTERNAL int MV(xformExPixmap)(unsigned long* context, unsigned char* xform,
                                   const zylExPixmap* src, const zylExPixmap* dst,
                                   zylProgressCallback progress, unsigned long refcon,
                                   long check);

#endif
