// The records of the transform builder: the profile mapping (one use of one
// open profile), the construction list and its items, and the kind data of
// every item kind. Mapping models and connection appenders write items, the
// list passes (precision, optimisation) rewrite them, the binder copies them
// into kernel Init records, and the PostScript generator builds lists of the
// same type; every one of them uses the layouts below.
//
// An item is a u32 kind followed by 308 bytes of kind data, one of the
// per-kind records of the union. Fields keep their order with natural widths
// on both targets; on i386 the byte sizes the rest of the engine relies on
// are checked at the end of this file. Tables named in a record (grids,
// 1-D tables, black-generation tables, a matrix's folded curve) come from
// the context's allocHandle and are owned by the item until a kernel Init
// takes them over or morvane__disposeXformList releases them.
#ifndef TW_ENGINE_XFORM_ITEMS_H
#define TW_ENGINE_XFORM_ITEMS_H

#include <cstddef>
#include <cstdint>

#include "frame/engine_config.h"
#include "frame/four_cc.h"
#include "frame/frame.h"
#include "xform/item_kinds.h"
#include "zyl_kernel.h"
#include "zyl_profile.h"
#include "zyl_readers.h"
#include "zyl_xform.h"

// ---------------------------------------------------------------------------
// Profile mapping. Made by ZYL_GetMappingFromProfile, released by
// ZYL_DisposeMapping; allocated zeroed, so every field a mapping does not
// use is 0. It refers to its profile without owning it.
typedef struct zylProfileMapping {
  uint32_t direction;  // 2 device to PCS, 3 PCS to device, 4 PCS to PCS, 5 gamut check
  uint32_t model;      // 0 matrix/TRC, 1 lookup table, 9 private sequence, 18 gray, 22 matrix gamut
  uint32_t privSeqId;  // private sequence signature when model is 9
  uint32_t srcSpace;
  uint32_t dstSpace;  // 0xFF000001 for a gamut check
  uint32_t intent;    // 1..3; the absolute intent 4 is stored as 2
  zylProfile* profile;
  uint32_t privMode;      // 0 none, 1 adapt, 2 adapt through private viewing conditions
  uint32_t tagSignature;  // 0 for the matrix/TRC and gray models
  int32_t reversePrivate;
  uint32_t reverseSignature;
  uint32_t subClass;     // 1..11
  uint32_t privVersion;  // private-format version of 'zymI', 0 without one
  uint32_t bypassGamma;  // 16.16
  uint32_t bypassFlag;
  uint16_t requestedIntent;  // 1..4 as the caller gave it
} zylProfileMapping;

// ---------------------------------------------------------------------------
// Kind data. Precision words (u16, or i16 where the producers write them
// signed) hold 1..12 for the bit depth of the values crossing the item, or
// ten times a table's internal bit depth (80, 100, 120) until the precision
// pass resolves them.

// Matrix items: kinds 0, 22, 40 (owning inputCurve), 38, 39 (not owning it).
typedef struct mtrxDataType {
  float matrix[3][3];    // output i = sum_j matrix[i][j] x input j + offset[i]
  float gamma[3];        // folded input curve per channel; -1.0 none
  uint16_t* inputCurve;  // folded input curve table (three runs), or null
  uint16_t inPrecision;
  uint16_t outPrecision;
  uint16_t curvePrecision;
  uint32_t scaleType;    // 1 halves, 2 doubles; 0 and 3 leave; 3 may still change
  uint32_t xyzMark;      // 1 reads PCS XYZ, 2 writes PCS XYZ
  uint32_t compat;       // private-format version, or the engine version
  uint32_t privateMark;  // 1 on matrices of private sequences
  float offset[3];
  uint16_t curveType[3];
  float params[3][6];
  float white[3];       // matrix modes 2 and 3
  uint16_t matrixMode;  // explicit-matrix request 1..10, 0 from the profile
  uint16_t xyzInput;    // 0xFFFF on the first connection matrix after an XYZ side
} mtrxDataType;

// Lookup-table items: kinds 1 (8-bit) and 13 (16-bit precision).
typedef struct intrpDataType {
  void* grid;    // nodes in order, last input fastest, outChannels entries each
  void* centre;  // cell-centre table (three inputs) or null
  uint16_t gridPoints[10];
  uint16_t inChannels;
  uint16_t outChannels;
  uint16_t inBits;
  uint16_t outBits;
  uint16_t entryBytes;  // as delivered: 1 or 2
  int16_t pcsEncoding;  // how the precision pass re-encodes the entries
} intrpDataType;

// Kind 2 XYZ to Lab; kind 5 Lab to XYZ.
typedef struct xyz2labDataType {
  float white[3];
  int16_t inPrecision;
  int16_t outPrecision;
} xyz2labDataType;
typedef xyz2labDataType lab2xyzDataType;

// Kind 3 tone curves; curve type bit 15 asks for the inverse curve.
typedef struct gammaDataType {
  float gamma[10];
  uint16_t inPrecision;
  uint16_t outPrecision;
  uint16_t channels;
  uint16_t curveType[10];
  float params[10][6];
} gammaDataType;

// Kinds 4, 8, 12: one table per channel, channel after channel.
typedef struct updtDataType {
  void* table;
  uint16_t inPrecision;
  uint16_t outPrecision;
  uint16_t channels;
  uint16_t xyzOutput;   // 1 when the table writes PCS XYZ
  uint32_t entries;     // per channel
  uint16_t entryBytes;  // 1 or 2
  int16_t invert;       // -1: a forward curve the precision pass inverts
  int16_t gamutFlag;    // -1 on the output tables of a gamut-check table
} updtDataType;

// Kinds 10, 11: 3x5 masking.
typedef struct maskDataType {
  uint16_t inPrecision;
  uint16_t outPrecision;
  uint32_t mode;
  float coefficients[3][5];
  uint32_t compat;
} maskDataType;

// Kind 14: K generation from the minimum of C, M, Y.
typedef struct kgenDataType {
  uint16_t first;
  uint16_t second;
  uint32_t reserved;  // must be 0
} kgenDataType;

// Kinds 15, 16, 17: black generation and under-colour removal.
typedef struct bgucrDataType {
  uint16_t inPrecision;
  uint16_t outPrecision;
  void* tables[4];  // cyan, magenta, yellow removal, K generation
  uint32_t entries;
  uint16_t entryBytes;
} bgucrDataType;

// Kind 18 gray; kind 27 black (same layout, white unused, mode 0).
typedef struct grayDataType {
  uint16_t inPrecision;
  uint16_t outPrecision;
  uint16_t inChannels;
  uint16_t outChannels;
  uint32_t srcSpace;
  uint32_t dstSpace;
  float white[3];
  uint32_t mode;  // 0 gray to XYZ, 1 gray to Lab, 2 XYZ to gray, 3 Lab to gray
} grayDataType;
typedef grayDataType blackDataType;

// Kind 19: colour warp on the 0..6 hue scale.
typedef struct colorWarpDataType {
  float low;
  float high;
  float target;
  float source;
} colorWarpDataType;

// Kind 23: CIE 1994-style chromatic adaptation.
typedef struct catDataType {
  float srcWhite[3];
  float srcAdaptingLuminance;
  float dstWhite[3];
  float dstAdaptingLuminance;
  float srcBackground;
  int16_t inPrecision;
  int16_t outPrecision;
  float inMatrix[9];
  float outMatrix[9];
  uint32_t neutralFlag;
} catDataType;

// Kinds 24, 25: one side of CIECAM97s.
typedef struct fcamDataType {
  uint32_t mode;
  float white1[3];
  float white2[3];
  float matrix[9];
  float partialAdaptation;
  float adaptingLuminance;
  float background;
  uint32_t surround;
} fcamDataType;
typedef fcamDataType icamDataType;

// Kinds 26, 32: CIECAM97s and CIECAM02 chains.
typedef struct camSideDataType {
  float white[3];
  float whiteMix;
  float adaptingLuminance;
  float background;
  uint32_t surround;
} camSideDataType;
typedef struct camDataType {
  uint32_t mode;
  camSideDataType source;
  camSideDataType destination;
  int16_t inPrecision;
  int16_t outPrecision;
  float inMatrix[9];
  float outMatrix[9];
  uint32_t neutralFlag;
} camDataType;

// Kind 35 normalised XYZ to Lab; kind 36 Lab to normalised XYZ.
typedef xyz2labDataType xnynzn2labDataType;
typedef xyz2labDataType lab2xnynznDataType;

// Kind 42: source XYZ to destination Lab for the absolute intent.
typedef struct srcxyz2dstlabForAbsDataType {
  float white[3];
  float srcMediaWhite[3];
  float dstMediaWhite[3];
  int16_t inPrecision;
  int16_t outPrecision;
} srcxyz2dstlabForAbsDataType;

typedef union zylItemType {
  mtrxDataType mtrx;
  intrpDataType intrp;
  xyz2labDataType xyz2lab;
  gammaDataType gamma;
  updtDataType updt;
  maskDataType mask;
  kgenDataType kgen;
  bgucrDataType bgucr;
  grayDataType gray;
  blackDataType black;
  colorWarpDataType warp;
  catDataType cat;
  fcamDataType fcam;
  camDataType cam;
  srcxyz2dstlabForAbsDataType abs;
  uint8_t bytes[308];
} zylItemType;

typedef struct zylXfromItemType {
  uint32_t kind;
  zylItemType data;
} zylXfromItemType;

// ---------------------------------------------------------------------------
// The construction list, allocated zeroed by its builder.
typedef struct zylXformListType {
  zylXfromItemType items[ZYL_MAX_OPERATIONS];
  int32_t alive[ZYL_MAX_OPERATIONS];  // -1 takes part in the chain, 0 removed
  uint32_t firstSrcSpace;
  uint32_t curSpace;
  uint16_t count;  // items written, alive or not
  uint32_t lastDirection;
  uint32_t privMode;
  uint16_t maxChannels;
} zylXformListType;

// Absolute-intent record handed to the colour-space connection; builders
// start from {0, -1.0 x 6}.
typedef struct zylAbsInfo {
  int32_t apply;
  float srcMediaWhite[3];
  float dstMediaWhite[3];
} zylAbsInfo;

// The information record of ZYL_GetXformInfo is public (zyl_xform.h).

// ---------------------------------------------------------------------------
// List operations.
ZYL_INTERNAL unsigned short MV(computNumComps)(unsigned long space);
ZYL_INTERNAL int MV(disposeXformOper)(unsigned long* context, zylXformOperType* xform);
ZYL_INTERNAL void MV(disposeXformList)(unsigned long* context, zylXformListType* list, int from);

// Mapping models. The matrix model takes the explicit-matrix mode as its
// last argument (0: the profile's own matrix/TRC side) and stores it in the
// item it writes; a full list is refused before anything is read or
// written. Each writes items from *index on, advances *index only on
// success, refuses an item past the last slot with 1240 before writing it,
// and hands every table it read to the item holding it (or frees it on
// failure).
ZYL_INTERNAL int MV(mappingMtrxModel)(unsigned long* context, zylXfromItemType* items, int* index,
                                      void* profile, zylMappingDescriptor descriptor,
                                      unsigned long flags, float* whiteA, float* whiteB,
                                      int selector, const float (*matrix)[3],
                                      unsigned short matrixMode);
ZYL_INTERNAL int MV(mappingMtrxGamutModel)(unsigned long* context, zylXfromItemType* items,
                                           int* index, void* profile,
                                           zylMappingDescriptor descriptor, unsigned long flags);
ZYL_INTERNAL int MV(mappingPS2MtrxModel)(unsigned long* context, zylXfromItemType* items,
                                         int* index, void* profile, zylMappingDescriptor descriptor,
                                         unsigned long flags);
ZYL_INTERNAL int MV(mappingGrayModel)(unsigned long* context, zylXfromItemType* items, int* index,
                                      void* profile, zylMappingDescriptor descriptor,
                                      unsigned long flags, unsigned long sourceSpace,
                                      unsigned long destinationSpace);
ZYL_INTERNAL int MV(mappingBlackModel)(unsigned long* context, zylXfromItemType* items, int* index,
                                       void* profile, zylMappingDescriptor descriptor,
                                       unsigned long flags, unsigned long sourceSpace,
                                       unsigned long destinationSpace, unsigned short* curve,
                                       unsigned short entries, unsigned short entryBytes);
ZYL_INTERNAL int MV(mappingIntrpModel)(unsigned long* context, zylXfromItemType* items, int* index,
                                       void* profile, zylMappingDescriptor descriptor,
                                       void* previousProfile, int destinationXYZ, int sourceXYZ);
ZYL_INTERNAL int MV(mappingIntrpPrecModel)(unsigned long* context, zylXfromItemType* items,
                                           int* index, void* profile,
                                           zylMappingDescriptor descriptor, void* previousProfile,
                                           int destinationXYZ, int sourceXYZ);
ZYL_INTERNAL int MV(mappingIntrpCurveModel)(unsigned long* context, zylXfromItemType* items,
                                            int* index, void* profile,
                                            zylMappingDescriptor descriptor, void* previousProfile,
                                            int destinationXYZ, int sourceXYZ);
ZYL_INTERNAL int MV(mappingIntrpCurvePrecModel)(unsigned long* context, zylXfromItemType* items,
                                                int* index, void* profile,
                                                zylMappingDescriptor descriptor,
                                                void* previousProfile, int destinationXYZ,
                                                int sourceXYZ);
ZYL_INTERNAL int MV(isLinearGamma)(zylCurveType curves);

namespace tw::xform {

// Item and operation capacity of this build.
constexpr int kMaxItems = tw::config::kMaxOperations;
constexpr size_t kItemDataBytes = 308;

// Frees every table the item still owns (its kind's Tables) and clears the
// pointers, so a second release finds nothing. The one release behind list
// disposal and item removal.
void release_item_tables(zylContext* context, zylXfromItemType& item);

// The engine version word explicit matrices carry.
constexpr uint32_t kEngineCompat = tw::config::kEngineVersion;

// The primaries of the adaptation space 'CRGB': columns are the (x, y, z)
// chromaticities of red, green and blue.
inline constexpr float kCrgbPrimaries[9] = {0.7347f,  -0.0860f, 0.0957f, 0.2653f, 1.0860f,
                                            -0.0314f, 0.0f,     0.0f,    0.9357f};

constexpr uint32_t kGamutResult = 0xFF000001u;

// The descriptor of a mapping, as the list builders pass it to the models.
inline zylMappingDescriptor descriptor_of(const zylProfileMapping& m) {
  zylMappingDescriptor d{};
  d.direction = m.direction;
  d.intent = m.intent;
  d.tagSignature = m.tagSignature;
  d.model = m.model;
  d.bypass = m.bypassFlag;
  d.bypassGamma = m.bypassGamma;
  d.privateFormatVersion = m.privVersion;
  return d;
}

}  // namespace tw::xform

#if defined(__i386__)
static_assert(sizeof(zylItemType) == 308, "item data is 308 bytes");
static_assert(sizeof(zylXfromItemType) == 312, "an item is 312 bytes");
static_assert(sizeof(gammaDataType) == 308, "tone-curve data fills the item");
static_assert(sizeof(mtrxDataType) == 184, "matrix data");
static_assert(sizeof(intrpDataType) == 40, "lookup-table data");
static_assert(sizeof(updtDataType) == 24, "1-D table data");
static_assert(sizeof(grayDataType) == 32, "gray data");
static_assert(sizeof(catDataType) == 116, "adaptation data");
static_assert(sizeof(camDataType) == 140, "appearance-model data");
static_assert(sizeof(zylProfileMapping) == 64, "mapping record");
static_assert(sizeof(zylXformListType) == 312 * ZYL_MAX_OPERATIONS + 4 * ZYL_MAX_OPERATIONS + 24,
              "construction list");
static_assert(sizeof(zylAbsInfo) == 28, "absolute-intent record");
#endif
static_assert(sizeof(zylItemType) >= tw::xform::kItemDataBytes, "item data holds 308 bytes");
static_assert(offsetof(zylXformListType, items) == 0, "items first");

#endif
