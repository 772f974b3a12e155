/* Kernels that only the legacy build libTintwerk exports. No transform the
 * engine builds binds them: clients fill the Init record, call Init, run the
 * apply over their own runs of internal pixels and call Kill.
 *
 * Common rules: context first; 1680 without a context; 1100 for a null
 * record, out pointer or grid; 1180 for a grid or output count the kernel
 * does not serve; 1105 when memory runs out (what was allocated is freed and
 * the grid stays the caller's). A successful Init takes the grid table: the
 * state owns it and Kill frees it. Apply and Kill answer 1115 for a null
 * state. An apply converts count pixels in place; the n outputs go to the
 * last n slots (bytes) of each pixel and the slots before them keep their
 * values.
 */
#ifndef ZYL_LEGACY_H
#define ZYL_LEGACY_H

#include <stdint.h>

#include "zyl_export.h"
#include "zyl_convert.h"
#include "zyl_interp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Compact trilinear kernels: 8-bit grid of nodeBytes bytes per node (at
 * least outChannels). */
typedef struct zylInitTriIntrpCompType {
  uint8_t* gridTable;
  uint32_t gridPoints;
  uint32_t outChannels;
  uint32_t nodeBytes;
} zylInitTriIntrpCompType;

#if TW_LEGACY

/* 8-bit grid, inputs 0..255 (the low byte of each word slot), rounded.
 * Grids of 3, 5, 9, 17, 33, 65, 129 or 257 points; outChannels 1..4. */
ZYL_API int ZYL_Init3DtoNDTriIntrp(unsigned long* context, zylInitTriIntrpType* record,
                                   void** state);
ZYL_API int ZYL_3DtoNDTriInterp(unsigned long* context, uint16_t* pixels, void* state,
                                uint16_t count);
ZYL_API int ZYL_Kill3DtoNDTriIntrp(unsigned long* context, void* state);
ZYL_API int ZYL_Init4DtoNDTriIntrp(unsigned long* context, zylInitTriIntrpType* record,
                                   void** state);
ZYL_API int ZYL_4DtoNDTriInterp(unsigned long* context, uint16_t* pixels, void* state,
                                uint16_t count);
ZYL_API int ZYL_Kill4DtoNDTriIntrp(unsigned long* context, void* state);

/* 16-bit grid, inputs 0..2047 (larger slot values read as 2047),
 * truncated. Grids of 2, 3, 5, ..., 2049 points; outChannels 1..4. */
ZYL_API int ZYL_Init3DtoNDTri16PrecIntrp(unsigned long* context, zylInitTriIntrpType* record,
                                         void** state);
ZYL_API int ZYL_3DtoNDTri16PrecInterp(unsigned long* context, uint16_t* pixels, void* state,
                                      uint16_t count);
ZYL_API int ZYL_Kill3DtoNDTri16PrecIntrp(unsigned long* context, void* state);
ZYL_API int ZYL_Init4DtoNDTri16PrecIntrp(unsigned long* context, zylInitTriIntrpType* record,
                                         void** state);
ZYL_API int ZYL_4DtoNDTri16PrecInterp(unsigned long* context, uint16_t* pixels, void* state,
                                      uint16_t count);
ZYL_API int ZYL_Kill4DtoNDTri16PrecIntrp(unsigned long* context, void* state);

/* 16-bit grid, inputs 0..2^inBits - 1 (larger values read as the top),
 * truncated. inChannels 3 or 4, inBits 1..16, (gridPoints - 1) a power of
 * two dividing 2^inBits into cells of at most 32768 values. One Init and
 * one Kill for both input counts; the state set to null on failure. */
ZYL_API int ZYL_InitNDtoNDTriIntrpHQ(unsigned long* context, zylInitIntrpHQType* record,
                                     void** state);
ZYL_API int ZYL_3DtoNDTriInterpHQ(unsigned long* context, uint16_t* pixels, void* state,
                                  uint16_t count);
ZYL_API int ZYL_4DtoNDTriInterpHQ(unsigned long* context, uint16_t* pixels, void* state,
                                  uint16_t count);
ZYL_API int ZYL_KillNDtoNDTriIntrpHQ(unsigned long* context, void* state);

/* Compact pixels (4 bytes), 8-bit grid, rounded. The 3-input kernel keeps a
 * cache of results across calls; the 4-input kernel reuses the result of the
 * previous pixel within one call when the input bytes repeat. */
ZYL_API int ZYL_Init3DtoNDCompIntrp(unsigned long* context, zylInitTriIntrpCompType* record,
                                    void** state);
ZYL_API int ZYL_3DtoNDCompInterp(unsigned long* context, uint8_t* pixels, void* state,
                                 uint16_t count);
ZYL_API int ZYL_Kill3DtoNDCompIntrp(unsigned long* context, void* state);
ZYL_API int ZYL_Init4DtoNDCompIntrp(unsigned long* context, zylInitTriIntrpCompType* record,
                                    void** state);
ZYL_API int ZYL_4DtoNDCompInterp(unsigned long* context, uint8_t* pixels, void* state,
                                 uint16_t count);
ZYL_API int ZYL_Kill4DtoNDCompIntrp(unsigned long* context, void* state);

/* HLS adjustment of word pixels of an HLS stage (slot 1 hue, slot 3
 * saturation, 0..255): parameters a, b, c (saturation curve a s^3 + b s^2 +
 * c s), hStart, hEnd, hTarget, hSource (hues in sextants, 0..6; an hStart
 * of -1 makes the range wrap through red). A non-empty range (hStart <
 * hEnd) whose hSource equals one of its ends is refused with 1100. The
 * state is one block of two 256-entry tables; Init clears it first. */
ZYL_API int ZYL_InitHLSAdj(unsigned long* context, float* parameters, void** state);
ZYL_API int ZYL_HLSAdj(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_API int ZYL_KillHLSAdj(unsigned long* context, void* state);

/* Table-driven 3x3 matrix of word pixels (inputs slots 1..3 below
 * 2^inBits, larger values read as the top). inBits 1..14, outBits 1..15,
 * curveBits 1..16 when a curve table is named; others 1100. ZYL_Mtrx writes
 * slots 1..3 and leaves slot 0; ZYL_MtrxGamut writes slots 0..2 without the
 * offsets and the gamut flag (outMax when a result was clamped, else 0) to
 * slot 3. The curve table stays the caller's. */
ZYL_API int ZYL_InitMtrx(unsigned long* context, zylInitMtrxType* record, void** state);
ZYL_API int ZYL_Mtrx(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_API int ZYL_MtrxGamut(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_API int ZYL_KillMtrx(unsigned long* context, void* state);

#endif /* TW_LEGACY */

#ifdef __cplusplus
}
#endif

#if defined(__i386__)
#ifdef __cplusplus
static_assert(sizeof(zylInitTriIntrpCompType) == 16, "zylInitTriIntrpCompType");
#else
_Static_assert(sizeof(zylInitTriIntrpCompType) == 16, "zylInitTriIntrpCompType");
#endif
#endif

#endif
