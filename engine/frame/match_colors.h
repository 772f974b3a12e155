// The colour-list drivers. Each runs a transform over `count` records in
// chunks: records into internal pixels, the operation slots (with the colour
// cache or the black split when they apply), and back into records or, when
// checking, into one gamut byte per colour. srcFloat / dstFloat of -1 say
// that the records of that side hold floats (record form only).
// Colours already written stay written when a later chunk fails.
#ifndef TW_ENGINE_FRAME_MATCH_COLORS_H
#define TW_ENGINE_FRAME_MATCH_COLORS_H

#include "frame/frame.h"
#include "zyl_xform.h"

ZYL_INTERNAL int MV(xformColors)(unsigned long* context, unsigned char* xform, zylColor16* src,
                                 zylColor16* dst, unsigned char* result, unsigned long count,
                                 long check, long srcFloat, long dstFloat);
ZYL_INTERNAL int MV(xformExColors)(unsigned long* context, unsigned char* xform,
                                   zylExColor16* src, zylExColor16* dst, unsigned char* result,
                                   unsigned long count, long check, long srcFloat,
                                   long dstFloat);
#if !TW_LEGACY
// Type words 1 (float) or 2 (16-bit) per side; check non-zero for a gamut
// check into `result`.
ZYL_INTERNAL int MV(xformFloatColors_ex)(unsigned long* context, unsigned char* xform,
                                         zylColorDataType srcType, zylExColor16* src,
                                         zylColorDataType dstType, zylExColor16* dst,
                                         unsigned char* result, unsigned long count,
                                         long check);
// Runs a colorimetric-to-device transform: 'XYZf' (srcFloat non-zero) or
// 'XYZ ' records in, device records (float with dstFloat -1) or gamut bytes
// out. Source and destination may be the same array.
ZYL_INTERNAL int xformColorimetric2DeviceColors(unsigned long* context, unsigned char* xform,
                                                zylExColor16* src, zylExColor16* dst,
                                                unsigned char* result, unsigned long count,
                                                int check, long srcFloat, long dstFloat);
#endif

#endif
