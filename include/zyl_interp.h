/* Interpolation kernels: the Init records that the transform builder fills
 * for each lookup-table kernel family, and the kernel entries that both
 * engine builds export under their plain names.
 *
 * Every record below is read by an Init only; tables named in a record pass
 * to the kernel state when the Init succeeds and stay with the caller when it
 * fails. The other kernel entries have C++ linkage in libTintwerkC and are
 * declared in the engine's internal headers.
 */
#ifndef ZYL_INTERP_H
#define ZYL_INTERP_H

#include <stdint.h>

#include "zyl_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Uniform-grid 8-bit kernels (1 and 3 to 10 inputs, word and compact
 * layouts). The grid holds gridPoints^inChannels nodes of outChannels bytes,
 * first input slowest. gridPoints is one of 2, 3, 5, 9, 17, 33, 65, 129,
 * 257; Init refuses other sizes and output counts the kernel cannot write. */
typedef struct zylInitTetraIntrpType {
  uint16_t inChannels;
  uint16_t inBits;      /* must be 8 */
  uint16_t outChannels; /* entries per node and outputs per pixel */
  uint16_t reserved;    /* not read (4 on the builder's compact path) */
  uint16_t outBits;     /* not read (8) */
  uint16_t gridPoints;
  uint8_t* gridTable;
} zylInitTetraIntrpType;

/* Per-axis-grid 8-bit kernels (3 to 10 inputs): gridPoints[a] points along
 * input a; entries after the inChannels-th are not read. Each count is one
 * of 2, 3, 5, 9, 17, 33, 65, 129, 257; Init refuses other sizes and output
 * counts the kernel cannot write. */
typedef struct zylInitTetraIntrpCrvType {
  uint16_t inChannels;
  uint16_t inBits;
  uint16_t outChannels;
  uint16_t outBits;
  uint16_t gridPoints[10];
  uint8_t* gridTable;
} zylInitTetraIntrpCrvType;

/* Uniform-grid 16-bit kernels and the 16-bit pyramid kernel; centreTable is
 * read by the pyramid kernel only. */
typedef struct zylInitIntrpHQType {
  uint16_t inChannels;
  uint16_t inBits;
  uint16_t outChannels;
  uint16_t outBits;
  uint16_t gridPoints;
  uint16_t* gridTable;
  uint16_t* centreTable;
} zylInitIntrpHQType;

/* Per-axis-grid 16-bit kernels. inBits is 1..16; every gridPoints[a] - 1 is
 * a power of two dividing 2^inBits with at most 2^15 input values per cell.
 * Inputs above 2^inBits - 1 are read as that value. The same rules hold for
 * the uniform-grid 16-bit kernels. */
typedef struct zylInitIntrpCrvHQType {
  uint16_t inChannels;
  uint16_t inBits;
  uint16_t outChannels;
  uint16_t outBits;
  uint16_t gridPoints[10];
  uint32_t reserved; /* neither set by the builder nor read */
  uint16_t* gridTable;
} zylInitIntrpCrvHQType;

/* 8-bit pyramid kernels: 2^gridBits cells per axis (3 to 5) plus a
 * cell-centre table of (2^weightBits)^3 cells. weightBits names the grid the
 * centre table was built for; Init refuses a record where it differs from
 * gridBits (a grid resampled without its centre table). */
typedef struct zylInitPyrIntrpType {
  int32_t inChannels;
  uint32_t inBits;
  uint32_t outChannels;
  uint32_t outBits;    /* not read */
  uint32_t gridBits;
  uint32_t weightBits; /* the builder writes gridBits again */
  uint8_t* gridTable;
  uint8_t* centreTable;
} zylInitPyrIntrpType;

/* The pyramid holding one position triple of a grid cell, filled by
 * selectPyramid: the cell centre and three corners of the nearest face, with
 * their weights (adding up to the full weight) and the entry offsets of the
 * side and diagonal corners from the base corner. farAxis1..3 are 1 when the
 * face is the upper face of that axis (the base corner then lies one cell up
 * along it). */
typedef struct zylPyrCacheHQType {
  uint32_t centreWeight;
  uint32_t baseWeight;
  uint32_t sideWeight;
  uint32_t diagonalWeight;
  uint32_t sideOffset;
  uint32_t diagonalOffset;
  uint32_t farAxis1;
  uint32_t farAxis2;
  uint32_t farAxis3;
} zylPyrCacheHQType;

/* Floating-point trilinear and quadrilinear kernels: gridPoints^N nodes of
 * outChannels bytes, first input slowest; gridPoints one of 2, 3, 5, 9, 17,
 * 33, 65, 129, 257 and outChannels 1..4 (the four-float pixel holds no
 * more), or Init refuses the record. */
typedef struct zylInitTriIntrpType {
  uint8_t* gridTable;
  int32_t gridPoints;
  uint32_t outChannels;
} zylInitTriIntrpType;

/* Draft RGB/CMY kernel: a 33-point grid of 3-byte nodes. */
typedef struct zylInitDraftRGB2CMYType {
  uint8_t* gridTable;
  uint16_t gridPoints; /* must be 33 */
  int16_t direction;   /* +1 same space, -1 RGB to CMY or back; not read */
} zylInitDraftRGB2CMYType;

/* One-input kernels, exported under these names by both builds. The word
 * apply converts 4-slot internal pixels (input in slot 3), the compact apply
 * 4-byte pixels; outputs of 5 to 10 channels widen the run backwards into
 * 10-slot pixels, so the buffer must hold 10 x count slots. One Kill serves
 * both Inits. Results: 1680 no context, 1100 null record or state pointer,
 * 1430 input count or precision, 1180 output count or grid size not
 * supported, 1105 no memory; apply 1220 null state, 1115 missing table. */
ZYL_API int ZYL_Init1DtoNDIntrp(unsigned long* context, zylInitTetraIntrpType* record, void** state);
ZYL_API int ZYL_Init1DtoNDIntrpComp(unsigned long* context, zylInitTetraIntrpType* record,
                                    void** state);
ZYL_API int ZYL_1DtoNDInterp(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_API int ZYL_1DtoNDInterpComp(unsigned long* context, uint8_t* pixels, void* state,
                                 uint16_t count);
ZYL_API int ZYL_Kill1DtoNDIntrp(unsigned long* context, void* state);

#ifdef __cplusplus
}
#endif

/* Layouts as i386 clients see them. */
#if defined(__i386__)
#ifdef __cplusplus
#define ZYL_INTERP_SIZE(type, size) static_assert(sizeof(type) == (size), #type)
#else
#define ZYL_INTERP_SIZE(type, size) _Static_assert(sizeof(type) == (size), #type)
#endif
ZYL_INTERP_SIZE(zylInitTetraIntrpType, 16);
ZYL_INTERP_SIZE(zylInitTetraIntrpCrvType, 32);
ZYL_INTERP_SIZE(zylInitIntrpHQType, 20);
ZYL_INTERP_SIZE(zylInitIntrpCrvHQType, 36);
ZYL_INTERP_SIZE(zylInitPyrIntrpType, 32);
ZYL_INTERP_SIZE(zylInitTriIntrpType, 12);
ZYL_INTERP_SIZE(zylInitDraftRGB2CMYType, 8);
#undef ZYL_INTERP_SIZE
#endif

#endif
