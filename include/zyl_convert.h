/* Colour conversion kernels: the Init records the transform builder fills
 * for the PCS connection steps (XYZ/Lab, normalised XYZ, absolute intent,
 * chromatic adaptation and appearance models) and the device-colour stages
 * (tone curves, per-channel tables, matrices, black generation, masking,
 * HLS and hue warp).
 *
 * Records are read once, by the Init; a kernel keeps nothing that points
 * into its record except the tables a record hands over (the per-channel
 * tables of zylInitUpdtType and zylInitUpdt16PrecType and the four tables of
 * zylInitBgucrType), which the state owns after a successful Init.
 *
 * The kernel entries have C++ linkage in the current build; their
 * declarations live in engine/convert/convert.h. */
#ifndef ZYL_CONVERT_H
#define ZYL_CONVERT_H

#include <stdint.h>

#include "zyl_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Channel counts of the per-channel records. */
#define ZYL_GAMMA_MAX_CHANNELS 10
#define ZYL_CURVE_PARAMS 6

/* One gray channel to or from XYZ or Lab. mode: 0 gray to XYZ, 1 gray to
 * Lab, 3 Lab to gray, any other XYZ to gray. */
typedef struct zylInitGrayType {
  int16_t inBits;
  int16_t outBits;
  int16_t reserved16[2];
  uint32_t reserved32[2];
  float whiteX, whiteY, whiteZ; /* Y = 100 for the standard white */
  uint32_t mode;
} zylInitGrayType;

/* Black from Lab L*: only the destination signature is used ('RGB ' selects
 * R = G = B output). */
typedef struct zylInitBlackType {
  int16_t reserved16[4];
  uint32_t reserved32;
  uint32_t dstSpace;
  uint32_t finalWord;
} zylInitBlackType;

/* Colour masking: per output row the three channel terms, a K term and a
 * K squared term. mode 10 takes K as the normalised product of the three
 * channels instead of their minimum. */
typedef struct zylInitMaskType {
  int16_t inBits;
  int16_t outBits;
  uint32_t mode;
  float coef[3][5];
  uint32_t compat; /* private-format version: changes the rounding of negative terms */
} zylInitMaskType;

/* Parametric tone curves, one per channel (types 0..4; the table builder
 * also knows their inverses 0x8000 + t). */
typedef struct zylInitGammaType {
  float gamma[ZYL_GAMMA_MAX_CHANNELS];
  int16_t inBits;
  int16_t outBits;
  uint16_t channels;
  uint16_t curveType[ZYL_GAMMA_MAX_CHANNELS];
  float params[ZYL_GAMMA_MAX_CHANNELS][ZYL_CURVE_PARAMS]; /* a, b, c, d, e, f */
} zylInitGammaType;

/* Per-channel tables: channels blocks of 2^bits entries, one after the
 * other. The table passes to the kernel state on success. */
typedef struct zylInitUpdtType {
  uint16_t* table;
  int16_t channels;
  int16_t bits;
} zylInitUpdtType;

typedef struct zylInitUpdt16PrecType {
  uint16_t* table;
  int16_t channels;
  int16_t inBits;
  int16_t outBits;
} zylInitUpdt16PrecType;

typedef struct zylInitKGenType {
  int16_t value[2];
} zylInitKGenType;

/* Black generation and under-colour removal: four 256-entry tables indexed
 * by K. They pass to the kernel state on success. */
typedef struct zylInitBgucrType {
  uint8_t* cyanRemoval;
  uint8_t* magentaRemoval;
  uint8_t* yellowRemoval;
  uint8_t* kGeneration;
} zylInitBgucrType;

/* XYZ <-> Lab: the white in percent (Y of the white = 100 scale). */
typedef struct zylInitXYZ2LabType {
  float whiteX, whiteY, whiteZ;
} zylInitXYZ2LabType;
typedef struct zylInitLab2XYZType {
  float whiteX, whiteY, whiteZ;
} zylInitLab2XYZType;

typedef struct zylInitXYZ2LabHQType {
  float whiteX, whiteY, whiteZ;
  int16_t inBits;
  int16_t outBits;
} zylInitXYZ2LabHQType;
typedef struct zylInitLab2XYZHQType {
  float whiteX, whiteY, whiteZ;
  int16_t inBits;
  int16_t outBits;
} zylInitLab2XYZHQType;

/* Normalised XYZ <-> Lab. The white is carried but not used: normalised
 * values are already relative to it. */
typedef struct zylInitXnYnZn2LabType {
  uint16_t inBits;
  uint16_t outBits;
  float whiteX, whiteY, whiteZ;
} zylInitXnYnZn2LabType;
typedef struct zylInitLab2XnYnZnType {
  uint16_t inBits;
  uint16_t outBits;
  float whiteX, whiteY, whiteZ;
} zylInitLab2XnYnZnType;
typedef struct zylInitXnYnZn2LabHQType {
  uint16_t inBits;
  uint16_t outBits;
  float whiteX, whiteY, whiteZ;
} zylInitXnYnZn2LabHQType;
typedef struct zylInitLab2XnYnZnHQType {
  uint16_t inBits;
  uint16_t outBits;
  float whiteX, whiteY, whiteZ;
} zylInitLab2XnYnZnHQType;

/* Absolute intent: source XYZ rescaled by the media whites into
 * destination Lab. */
typedef struct zylInitSrcXYZ2DstLabForAbsType {
  uint16_t inBits;
  uint16_t outBits;
  float referenceWhite[3]; /* white of the Lab output, percent */
  float srcMediaWhite[3];
  float dstMediaWhite[3];
} zylInitSrcXYZ2DstLabForAbsType;
typedef struct zylInitSrcXYZ2DstLabForAbsHQType {
  uint16_t inBits;
  uint16_t outBits;
  float referenceWhite[3]; /* white of the Lab output, percent */
  float srcMediaWhite[3];
  float dstMediaWhite[3];
} zylInitSrcXYZ2DstLabForAbsHQType;

/* CIE 1994 chromatic adaptation. */
typedef struct zylInitCATType {
  float white1[3];
  float adaptingLuminance1;
  float white2[3];
  float adaptingLuminance2;
  float background;
  int16_t inBits;
  int16_t outBits;
  float inMatrix[9];
  float outMatrix[9];
  int32_t neutralFlag;
} zylInitCATType;

/* One side of a colour appearance model. */
typedef struct zylInitFCAMType {
  int32_t mode;
  float white1[3]; /* own white */
  float white2[3]; /* white of the other side */
  float matrix[9]; /* not read */
  float partialAdaptation;
  float adaptingLuminance;
  float background;
  int32_t surround;
} zylInitFCAMType;
typedef struct zylInitICAMType {
  int32_t mode;
  float white1[3]; /* own white */
  float white2[3]; /* white of the other side */
  float matrix[9]; /* not read */
  float partialAdaptation;
  float adaptingLuminance;
  float background;
  int32_t surround;
} zylInitICAMType;

typedef struct zylCAMSideType {
  float white[3];
  float partialAdaptation;
  float adaptingLuminance;
  float background;
  int32_t surround;
} zylCAMSideType;

typedef struct zylInitCAMType {
  int32_t mode;
  zylCAMSideType source;
  zylCAMSideType destination;
  int16_t inBits;
  int16_t outBits;
  float inMatrix[9];
  float outMatrix[9];
  int32_t neutralFlag;
} zylInitCAMType;

/* Hue warp on the 0..6 hue scale (one unit per sextant). */
typedef struct zylInitColorWarpType {
  float lo;
  float hi;
  float to;
  float from;
} zylInitColorWarpType;

/* The HLS Inits take no record; these names exist for their signatures. */
typedef struct zylInitRGB2HLSType zylInitRGB2HLSType;
typedef struct zylInitHLS2CMYType zylInitHLS2CMYType;

/* Matrix stage: out_r = sum_j m[r][j] x curve_j(in_j) + offset[r].
 * Input curves come from curveTable when it is not null, else from the
 * parametric curves when all three gammas are above 0 (-1.0: no curve).
 * curveTable stays the caller's. */
typedef struct zylInitMtrxType {
  int16_t inBits;
  int16_t outBits;
  float matrix[3][3];
  uint16_t* curveTable; /* three blocks of 2^inBits entries of curveBits bits */
  int16_t curveBits;
  float gamma[3];
  uint32_t scaleType; /* 1 halves, 2 doubles coefficients and offsets */
  uint32_t compat;
  float offset[3];
  uint16_t curveType[3];
  float params[3][ZYL_CURVE_PARAMS];
  float white[3];     /* handed to the table builders, not used by them */
  int32_t matrixMode; /* handed to the table builders, not used by them */
} zylInitMtrxType;

#ifdef __cplusplus
}
#endif

/* Layouts as i386 clients see them. */
#if defined(__i386__)
#ifdef __cplusplus
#define ZYL_CONVERT_SIZE(type, size) static_assert(sizeof(type) == (size), #type)
#else
#define ZYL_CONVERT_SIZE(type, size) _Static_assert(sizeof(type) == (size), #type)
#endif
ZYL_CONVERT_SIZE(zylInitGrayType, 32);
ZYL_CONVERT_SIZE(zylInitBlackType, 20);
ZYL_CONVERT_SIZE(zylInitMaskType, 72);
ZYL_CONVERT_SIZE(zylInitGammaType, 308);
ZYL_CONVERT_SIZE(zylInitUpdtType, 8);
ZYL_CONVERT_SIZE(zylInitUpdt16PrecType, 12);
ZYL_CONVERT_SIZE(zylInitKGenType, 4);
ZYL_CONVERT_SIZE(zylInitBgucrType, 16);
ZYL_CONVERT_SIZE(zylInitXYZ2LabType, 12);
ZYL_CONVERT_SIZE(zylInitXYZ2LabHQType, 16);
ZYL_CONVERT_SIZE(zylInitXnYnZn2LabType, 16);
ZYL_CONVERT_SIZE(zylInitSrcXYZ2DstLabForAbsType, 40);
ZYL_CONVERT_SIZE(zylInitCATType, 116);
ZYL_CONVERT_SIZE(zylInitFCAMType, 80);
ZYL_CONVERT_SIZE(zylInitCAMType, 140);
ZYL_CONVERT_SIZE(zylInitColorWarpType, 16);
ZYL_CONVERT_SIZE(zylInitMtrxType, 176);
#undef ZYL_CONVERT_SIZE
#endif

#endif
