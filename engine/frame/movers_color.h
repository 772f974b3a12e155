// Colour record movers: zylColor16 and zylExColor16 records to and from runs
// of internal pixels, gamut bytes out of a run, and the float colour movers
// of the colorimetric-to-device path.
//
// The colour space code decides which record channels go to which slots:
//   'CMYK', '4CLR'        four channels, slots 0..3 of a four-slot pixel
//   'GRAY'                channel 0, slot 3
//   'XYZ '                channels 0..2, slots 1..3, on the XYZ scale
//   'RGB ', '3CLR'        channels 0..2, slots 1..3
//   '5CLR' .. 'ACLR'      n channels, slots 10 - n .. 9 of a ten-slot pixel
//   '1CHf','3CHf','4CHf'  1, 3 or 4 floats (current build only)
// Four-slot movers take any other code as three channels in slots 1..3; the
// ten-slot movers (`_ex`) refuse it with zylErrNotImplemented and write
// nothing. Output movers write only the channels of the code, except that a
// three-channel code other than 'XYZ ' also clears channel 3.
//
// The movers trust count and the buffers they are given.
#ifndef TW_ENGINE_FRAME_MOVERS_COLOR_H
#define TW_ENGINE_FRAME_MOVERS_COLOR_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_pixmap.h"

// Records into a run: 0, or zylErrNotImplemented for a code the mover does
// not take.
ZYL_INTERNAL int MV(cpColor2internal)(const zylColor16* colours, uint16_t* run, long count,
                                      unsigned long code);
ZYL_INTERNAL int MV(cpColor2internalHQ)(const zylColor16* colours, uint16_t* run, long count,
                                        unsigned long code);
ZYL_INTERNAL int MV(cpCompColor2internal)(const zylColor16* colours, uint8_t* run, long count,
                                          unsigned long code);
ZYL_INTERNAL int MV(cpColor2internal2B)(const zylColor16* colours, uint16_t* run, long count,
                                        unsigned long code);
ZYL_INTERNAL int MV(cpExColor2internal)(const zylExColor16* colours, uint16_t* run, long count,
                                        unsigned long code);
ZYL_INTERNAL int MV(cpExColor2internalHQ)(const zylExColor16* colours, uint16_t* run, long count,
                                          unsigned long code);
ZYL_INTERNAL int MV(cpCompExColor2internal)(const zylExColor16* colours, uint8_t* run, long count,
                                            unsigned long code);
ZYL_INTERNAL int MV(cpExColor2internal2B)(const zylExColor16* colours, uint16_t* run, long count,
                                          unsigned long code);
ZYL_INTERNAL int MV(cpColor2internal_ex)(const zylExColor16* colours, uint16_t* run, long count,
                                         unsigned long code);
ZYL_INTERNAL int MV(cpColor2internalHQ_ex)(const zylExColor16* colours, uint16_t* run, long count,
                                           unsigned long code);
ZYL_INTERNAL int MV(cpCompColor2internal_ex)(const zylExColor16* colours, uint8_t* run, long count,
                                             unsigned long code);

// A run into records.
ZYL_INTERNAL int MV(cpinternal2Color)(const uint16_t* run, zylColor16* colours, long count,
                                      unsigned long code);
ZYL_INTERNAL int MV(cpinternal2ColorHQ)(const uint16_t* run, zylColor16* colours, long count,
                                        unsigned long code);
ZYL_INTERNAL int MV(cpCompinternal2Color)(const uint8_t* run, zylColor16* colours, long count,
                                          unsigned long code);
ZYL_INTERNAL int MV(cpinternal2Color2B)(const uint16_t* run, zylColor16* colours, long count,
                                        unsigned long code);
ZYL_INTERNAL int MV(cpinternal2ExColor)(const uint16_t* run, zylExColor16* colours, long count,
                                        unsigned long code);
ZYL_INTERNAL int MV(cpinternal2ExColorHQ)(const uint16_t* run, zylExColor16* colours, long count,
                                          unsigned long code);
ZYL_INTERNAL int MV(cpCompinternal2ExColor)(const uint8_t* run, zylExColor16* colours, long count,
                                            unsigned long code);
ZYL_INTERNAL int MV(cpinternal2ExColor2B)(const uint16_t* run, zylExColor16* colours, long count,
                                          unsigned long code);
ZYL_INTERNAL int MV(cpinternal2Color_ex)(const uint16_t* run, zylExColor16* colours, long count,
                                         unsigned long code);
ZYL_INTERNAL int MV(cpinternal2ColorHQ_ex)(const uint16_t* run, zylExColor16* colours, long count,
                                           unsigned long code);
ZYL_INTERNAL int MV(cpCompinternal2Color_ex)(const uint8_t* run, zylExColor16* colours, long count,
                                             unsigned long code);

// One gamut byte per pixel from the last slot of a one-channel stage.
ZYL_INTERNAL int MV(cpinternal2Gamut)(const uint16_t* run, uint8_t* bytes, long count);
ZYL_INTERNAL int MV(cpinternal2GamutHQ)(const uint16_t* run, uint8_t* bytes, long count);
ZYL_INTERNAL int MV(cpCompinternal2Gamut)(const uint8_t* run, uint8_t* bytes, long count);
ZYL_INTERNAL int MV(cpinternal2Gamut_ex)(const uint16_t* run, uint8_t* bytes, long count);
ZYL_INTERNAL int MV(cpinternal2GamutHQ_ex)(const uint16_t* run, uint8_t* bytes, long count);
ZYL_INTERNAL int MV(cpCompinternal2Gamut_ex)(const uint8_t* run, uint8_t* bytes, long count);

// Float colour movers. 'XYZf' records (percent) or 'XYZ ' records (32767 for
// 1.0) into values 1..3 of four-value float pixels; other codes are refused
// with zylErrNotImplemented.
ZYL_INTERNAL int MV(cpfloatColor2floatbuf)(const zylExColor16* colours, float* floats, long count,
                                           unsigned long code);
// Floats 0..1 to 11-bit slots: trunc(x * 2047 + 0.5) limited to 0..2047.
ZYL_INTERNAL int MV(cpfloat2internalbuf)(const float* floats, uint16_t* run, long count);
ZYL_INTERNAL int MV(cpfloat2internalbuf_ex)(const float* floats, uint16_t* run, long count);
// Ten-slot 11-bit run to floats s / 2047.
ZYL_INTERNAL int MV(cpinternal2floatbuf_ex)(const uint16_t* run, float* floats, long count);
// Bit 0 of kind: copy n floats per record; otherwise n channels / 65535.
ZYL_INTERNAL int MV(cpExColor2floatBuffer)(const zylExColor16* colours, float* floats, long count,
                                           long n, long kind);
// Bit 1 of kind: copy n floats per record; otherwise clamp each value to
// 0..1 in the buffer and store trunc(x * 65535 + 0.5) in the channels.
ZYL_INTERNAL int MV(cpfloatBuffer2ExColor)(float* floats, zylExColor16* colours, long count, long n,
                                           long kind);
// Clamp each value to 0..1 in the buffer; byte trunc(x * 255 + 0.5).
ZYL_INTERNAL int MV(cpfloatBuffer2Gamut)(float* floats, uint8_t* bytes, long count);

#endif
