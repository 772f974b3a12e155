/* PostScript colour resources: the text and table encoders shared by every
 * writer of colour-space arrays and colour rendering dictionaries.
 *
 * The writers append at the address they are given and add the number of
 * bytes they appended to the caller's running length; they allocate nothing,
 * write no terminating NUL and rely on the caller for room. Lines end with a
 * carriage return alone. */
#ifndef ZYL_POSTSCRIPT_H
#define ZYL_POSTSCRIPT_H

#include <stdint.h>

#include "zyl_export.h"
#include "zyl_profile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The three resource queries. A profile may store each resource in a tag
 * ('ps2s' the colour-space array, 'psd0'..'psd3' the rendering dictionary
 * for intents 1..4, 'ps2i' the rendering-intent name); otherwise the array
 * and the dictionary are generated from its mapping.
 *
 * destination may be null: *length then receives the size of the whole
 * text. Otherwise *length is the buffer size on input and the number of
 * bytes copied on output. A buffer shorter than the text receives its first
 * *length bytes and the result is still 0, as callers have always relied
 * on: query the size first, then pass a buffer that large. No terminator is
 * written.
 *
 * *binary (in/out): on input 1 asks sampled tables for binary string
 * tokens, anything else for hexadecimal text; on output it tells which form
 * the text uses. The intent query accepts a null binary pointer.
 * intent: 1 perceptual, 2 relative colorimetric, 3 saturation, 4 absolute
 * colorimetric. */
ZYL_API int ZYL_GetPS2ColorSpace(zylContext* context, zylProfile* profile, void* destination,
                                 uint32_t* length, uint32_t* binary);
ZYL_API int ZYL_GetPS2ColorRendering(zylContext* context, zylProfile* profile, uint32_t intent,
                                     void* destination, uint32_t* length, uint32_t* binary);
ZYL_API int ZYL_GetPS2ColorRenderingIntent(zylContext* context, zylProfile* profile,
                                           void* destination, uint32_t* length,
                                           uint32_t* binary);
ZYL_API int ZYLGetPS2ColorSpace(zylProfile* profile, void* destination, uint32_t* length,
                                uint32_t* binary);
ZYL_API int ZYLGetPS2ColorRendering(zylProfile* profile, uint32_t intent, void* destination,
                                    uint32_t* length, uint32_t* binary);
ZYL_API int ZYLGetPS2ColorRenderingIntent(zylProfile* profile, void* destination,
                                          uint32_t* length, uint32_t* binary);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
ZYL_INTERNAL void MV(copyMemory)(void* dst, const void* src, uint32_t n);
ZYL_INTERNAL void MV(setMemory)(void* buf, uint8_t value, uint32_t n);
ZYL_INTERNAL void MV(strCopy)(char* dst, const char* src);
ZYL_INTERNAL uint32_t MV(strLength)(const char* s);

/* Binary string token (byte 144, length low, length high, bytes); n < 65536.
 * The 1D forms take every third (1DHQ: sixth) byte. In the legacy build the
 * 1D form takes every fourth byte and both 1D forms write the bytes alone. */
ZYL_INTERNAL void MV(byte2Bin)(const uint8_t* data, char* out, uint32_t n, uint32_t* count);
ZYL_INTERNAL void MV(byte2Bin1D)(const uint8_t* data, char* out, uint32_t n, uint32_t* count);
ZYL_INTERNAL void MV(byte2Bin1DHQ)(const uint8_t* data, char* out, uint32_t n, uint32_t* count);

/* Two lower-case hex digits per byte; a non-zero blanks flag puts a blank
 * after every value, a non-zero cr flag one carriage return after all. The
 * 1DCRD form reads the low byte of the last 16-bit slot of four-slot pixels. */
ZYL_INTERNAL void MV(byte2HexStr)(const uint8_t* src, char* dst, uint32_t n, int blanks, int cr,
                                  uint32_t* count);
ZYL_INTERNAL void MV(byte2HexStr1D)(const uint8_t* src, char* dst, uint32_t n, int blanks, int cr,
                                    uint32_t* count);
ZYL_INTERNAL void MV(byte2HexStr1DHQ)(const uint8_t* src, char* dst, uint32_t n, int blanks,
                                      int cr, uint32_t* count);
ZYL_INTERNAL void MV(byte2HexStr1DCRD)(const uint16_t* pixels, char* dst, uint32_t n, int blanks,
                                       int cr, uint32_t* count);
/* Decimal values without leading zeros. */
ZYL_INTERNAL void MV(byte2Str)(const uint8_t* src, char* dst, uint32_t n, int blanks, int cr,
                               uint32_t* count);
/* Fixed-point decimal, truncated (never rounded) to `digits` places, trailing
 * zeros dropped: 0.8249f gives 0.82489. Magnitudes of 2^31 and above, NaN and
 * infinities cannot be written as a PostScript number of this form; they are
 * written as 0.0 (the sign kept), so the text stays well-formed. */
ZYL_INTERNAL void MV(FtoStr)(float value, char* out, int digits, uint32_t* count);

/* Interpolating lookup procedures: over the identity table (822 bytes), over
 * the low bytes of 256 16-bit entries, and over the low bytes of the last
 * slot of n four-slot pixels (no leading carriage return, one table line). */
ZYL_INTERNAL void MV(genIdenLut)(char* buf, uint32_t* len);
ZYL_INTERNAL void MV(genLut)(const uint16_t* table, char* buf, uint32_t* len);
ZYL_INTERNAL void MV(genIdenLut1D)(char* buf, uint32_t* len, const uint16_t* pixels, uint32_t n);

/* Fragment writers. Each allocates one block from the context, exactly as
 * long as its text, stores it in *text and its length in *length (the caller
 * frees the block through the context), and adds the dictionary entries it
 * wrote to *entries; on failure nothing is stored or added. Results: 0, 1680
 * without a context, 1100 for a null out pointer, 1105 when the block cannot
 * be allocated, 1020 for a curve type or table the writer cannot express. A
 * mode of 0 writes the rendering side (Encode keys), any other the colour-space
 * side (Decode keys); the fixed stages ignore it.
 *
 * The headers turn the entry count into the dictionary size: the colour-space
 * header opens the array with its CIE-based family (from the table flag and
 * the channel count), the rendering header writes the profile's creation date
 * and the fixed D50 PQR stage. */
ZYL_INTERNAL int MV(genPS2ColorSpaceHeader)(unsigned long* context, zylProfile* profile,
                                            char** text, uint32_t* length, uint32_t* entries,
                                            int32_t tableFlag, uint32_t channels);
ZYL_INTERNAL int MV(genPS2CRDHeader)(unsigned long* context, zylProfile* profile, char** text,
                                     uint32_t* length, uint32_t* entries, int32_t tableFlag);
ZYL_INTERNAL int MV(genPS2lab2xyz)(unsigned long* context, char** text, uint32_t* length,
                                   uint32_t* entries, int32_t mode);
ZYL_INTERNAL int MV(genPS2lab2xyz1D)(unsigned long* context, char** text, uint32_t* length,
                                     uint32_t* entries, int32_t mode);
ZYL_INTERNAL int MV(genPS2xyz2lab)(unsigned long* context, char** text, uint32_t* length,
                                   uint32_t* entries, int32_t mode);
ZYL_INTERNAL int MV(genPS2xyz2lab1D)(unsigned long* context, char** text, uint32_t* length,
                                     uint32_t* entries, int32_t mode);
#endif

#endif
