/* Profile store: records filled by the tag readers that the transform
 * builder uses (tone curves of lookup-table elements, viewing conditions of
 * one profile side) and the mapping description they are asked with. */
#ifndef ZYL_READERS_H
#define ZYL_READERS_H

#include <stdint.h>

#include "zyl_profile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Curves of one side of a lookup-table element: either one table block
 * (count runs of `entries` u16, owned by the caller, released with
 * freeHandle) or gammas, or parametric functions. At most ten curves. */
typedef struct zylCurveType {
  void* table;
  float gamma[10];
  uint16_t curveType[10];
  float params[10][6];
  uint16_t entries;
  uint16_t bytesPerEntry;
  uint16_t count;
} zylCurveType;

/* Appearance-model viewing conditions of one profile side. */
typedef struct zylCAMInfo {
  uint32_t model;
  uint32_t options;
  float adaptingLuminance; /* cd/m2 */
  float background;        /* Yb, percent */
  uint32_t surround;       /* 1 average, 2 dim, 3 dark */
  float whiteMix;
  uint32_t modelFlag;
} zylCAMInfo;

/* The caller's viewing conditions of the colorimetric side of a transform,
 * 16 words. */
typedef struct viewingCondition {
  zylCAMInfo camInfo;
  float white[3];       /* adopted white, XYZ with Y = 100 */
  uint32_t tableModel;  /* 1 treated like a table-evaluated profile, 0 like matrix/TRC */
  int32_t adaptation;   /* 0 fill and do not adapt; -1 adapt when the sides differ; else adapt */
  uint32_t privMode[4]; /* private mode per intent (index intent - 1) */
} viewingCondition;

/* The seven words describing one mapping of a profile, passed by value. */
#ifndef ZYL_MAPPING_DESCRIPTOR_DEFINED
#define ZYL_MAPPING_DESCRIPTOR_DEFINED
typedef struct zylMappingDescriptor {
  uint32_t direction;    /* 2 device to PCS, 3 PCS to device, 4 preview, 5 gamut check */
  uint32_t intent;       /* 1..4 */
  uint32_t tagSignature;
  uint32_t model;        /* 0 matrix/TRC, otherwise a table model */
  uint32_t bypass;
  uint32_t bypassGamma;  /* unsigned 16.16 */
  uint32_t privateFormatVersion;
} zylMappingDescriptor;
#endif

#ifdef __cplusplus
}
#endif

#endif
