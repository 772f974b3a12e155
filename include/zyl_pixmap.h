/* Caller records of colour data: colour records for colour lists, pixel maps
 * of 1 to 10 channels, and the one-byte-per-pixel result map of the gamut
 * checks.
 *
 * The engine only borrows the memory these records describe: the caller owns
 * every colour array and every buffer a pixel map points at, and keeps them
 * alive for the duration of the call that receives the record. The engine
 * never writes a pixel-map record.
 */
#ifndef ZYL_PIXMAP_H
#define ZYL_PIXMAP_H

#include <stdint.h>

#include "zyl_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Four 16-bit channels. Device channels use 0..65535; XYZ channels the 16-bit
 * XYZ code in which 32767 stands for 100. */
typedef struct zylColor16 {
  uint16_t channel[4];
} zylColor16;

/* Ten 16-bit channels on the scales of zylColor16, or, for the float colour
 * types '1CHf', '3CHf', '4CHf' (values 0..1) and 'XYZf' (X, Y, Z in percent),
 * up to five floats. */
typedef union zylExColor16 {
  uint16_t channel[10];
  float floatValue[5];
} zylExColor16;

/* A pixel map. Channel j's sample of pixel p lies at
 *   channelBase[j] + p * bytesPerPixel                       (no region), or
 *   channelBase[j] + (top + p / w) * rowBytes + (left + p % w) * bytesPerPixel
 * with w = right - left when useRegion is set (for the widths 8, 16 and 32
 * with bytesPerPixel a multiple of the sample size; see below).
 *
 * bitsPerChannel is the same for every channel (else 1180) and is read in
 * whole bytes, (bitsPerChannel + 7) / 8; no value is refused, so only three
 * sample widths exist:
 *   8  (1 to 8 alike)                8-bit samples, 0..255
 *   16 (9 to 24, 33 and above alike) 16-bit samples in host byte order,
 *                                    0..65535: 24 or 64 are read as 16-bit
 *   32 (25 to 32 alike)              32-bit float samples, 0..1, in maps of
 *                                    up to four channels (more: 1180).
 * The pixel distance is bytesPerPixel / n samples of the kind read (1, 2 or
 * 4 bytes), n the width in whole bytes, in integer division: with 24 (n = 3)
 * and bytesPerPixel 6 it is two 16-bit samples, 4 bytes; with 64 (n = 8) it
 * is 0, every pixel reading pixel 0's samples. Give 16 for 16-bit samples.
 * The legacy library (libTintwerk, TW_LEGACY set in zyl_config.h) takes no
 * float samples: it reads a width of four bytes as 16-bit samples, and the
 * call returns 0 with wrong colours. Give it 8-bit or 16-bit samples.
 *
 * With packed set the map holds three channels, each pixel one word at
 * channelBase[0] (the other bases are not read), in one of three layouts;
 * any other bitsPerChannel or bytesPerPixel answers 1430. Channel 0 is in
 * the top bits; spare bits are not read and are written as 0:
 *   layout    bitsPerChannel bytesPerPixel  ch 0    ch 1    ch 2   spare
 *   5:5:5     5, 5, 5        2              15..11  10..6   5..1   bit 0
 *   5:6:5     5, 6, 5        2              15..11  10..5   4..0   none
 *   10:10:10  10, 10, 10     4              31..22  21..12  11..2  1..0
 * Byte order: the 16-bit words in host byte order in both libraries; the
 * 10:10:10 word in host byte order in libTintwerkC, but as four bytes, most
 * significant first, in the legacy library (libTintwerk, TW_LEGACY set).
 * Worked values: channel 0 at full, the others 0, is 0xF800 (5:5:5, 5:6:5)
 * and 0xFFC00000 (10:10:10); grays are 0x8420 (5:5:5 16, 16, 16), 0x8410
 * (5:6:5 16, 32, 16) and 0x80200800 (10:10:10 512, 512, 512), which is the
 * bytes 00 08 20 80 on x86 in libTintwerkC and 80 20 08 00 in libTintwerk;
 * white is 0xFFFE, 0xFFFF and 0xFFFFFFFC. */
typedef struct zylPixmap {
  uint16_t version; /* 0 or 1 */
  uint16_t channelCount; /* 1..4 */
  void* channelBase[4];
  uint32_t pixelCount;
  uint16_t bitsPerChannel[4];
  uint16_t bytesPerPixel;
  uint16_t useRegion;
  int32_t rowBytes;
  int32_t region[4]; /* top, left, bottom, right */
  uint16_t packed;
} zylPixmap;

/* The same record for up to ten channels, with the same sample widths; a
 * map of more than four channels takes no float samples (1180). */
typedef struct zylExPixmap {
  uint16_t version;
  uint16_t channelCount; /* 1..10 */
  void* channelBase[10];
  uint32_t pixelCount;
  uint16_t bitsPerChannel[10];
  uint16_t bytesPerPixel;
  uint16_t useRegion;
  int32_t rowBytes;
  int32_t region[4];
  uint16_t packed;
} zylExPixmap;

/* Result map of the gamut checks: one byte per pixel, addressed like a
 * one-channel 8-bit pixel map. */
typedef struct zylBitmap {
  uint32_t header; /* not read */
  uint8_t* base;
  uint32_t pixelCount;
  uint16_t useRegion;
  int32_t rowBytes;
  int32_t region[4];
} zylBitmap;

#if defined(__i386__)
#ifdef __cplusplus
static_assert(sizeof(zylColor16) == 8, "zylColor16 is 8 bytes");
static_assert(sizeof(zylExColor16) == 20, "zylExColor16 is 20 bytes");
static_assert(sizeof(zylPixmap) == 60, "zylPixmap is 60 bytes on i386");
static_assert(sizeof(zylExPixmap) == 96, "zylExPixmap is 96 bytes on i386");
static_assert(sizeof(zylBitmap) == 36, "zylBitmap is 36 bytes on i386");
#else
_Static_assert(sizeof(zylColor16) == 8, "zylColor16 is 8 bytes");
_Static_assert(sizeof(zylExColor16) == 20, "zylExColor16 is 20 bytes");
_Static_assert(sizeof(zylPixmap) == 60, "zylPixmap is 60 bytes on i386");
_Static_assert(sizeof(zylExPixmap) == 96, "zylExPixmap is 96 bytes on i386");
_Static_assert(sizeof(zylBitmap) == 36, "zylBitmap is 36 bytes on i386");
#endif
#endif

#if TW_LEGACY
/* Conversion tables of the 5:5:5 and 5:6:5 packed pixels, exported by the
 * legacy library: entry i = round(i * outMax / inMax). */
ZYL_API const uint8_t g5bitsLUT[32];
ZYL_API const uint8_t g6bitsLUT[64];
ZYL_API const uint8_t gRev5bitsLUT[256];
ZYL_API const uint8_t gRev6bitsLUT[256];
#endif

#ifdef __cplusplus
}
#endif

#endif
