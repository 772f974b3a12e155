// The list builders (mappings to a construction list) and the creation
// pipeline that runs a list through the passes and the binders.
//
// Mapping lists are arrays of mapping pointers in chain order; the caller
// keeps them. A list handed out by a builder belongs to the caller, who
// releases its tables with morvane__disposeXformList and then the record.
#ifndef TW_ENGINE_XFORM_LIST_BUILD_H
#define TW_ENGINE_XFORM_LIST_BUILD_H

#include <cstdint>

#include "xform/items.h"
#include "zyl_readers.h"

// The caller's viewing conditions of a single-profile transform with the
// intent they are for (intent - 1).
typedef struct zylPrivateVC {
  viewingCondition record;
  uint16_t intentIndex;
} zylPrivateVC;

ZYL_INTERNAL int MV(buildXformList)(unsigned long* context, zylXformListType** out,
                                    zylProfileMapping** mappings, unsigned short count,
                                    unsigned long flags);
// The black-preservation chain; the list takes over `curve` (context
// memory) whatever the outcome.
ZYL_INTERNAL int MV(buildXformListK)(unsigned long* context, zylXformListType** out,
                                     zylProfileMapping** mappings, unsigned short count,
                                     unsigned long flags, unsigned short* curve,
                                     unsigned short curveLength, unsigned short entryBytes);
#if !TW_LEGACY
// One mapping between floating-point XYZ and the profile, with the caller's
// viewing conditions (written back when their adaptation word is 0).
ZYL_INTERNAL int MV(buildSingleXformList)(unsigned long* context, zylXformListType** out,
                                          zylProfileMapping** mappings,
                                          zylPrivateVC* conditions, unsigned long flags,
                                          long reserved);
ZYL_INTERNAL int MV(judgeCAMonFlag)(zylCAMInfo* a, zylCAMInfo* b, float* whiteA, float* whiteB,
                                    long* adapt, unsigned long tableModelA,
                                    unsigned long tableModelB, unsigned long flags);
#endif

// The direct-RGB bypass adjustments of the profile-level entry points;
// each answers 1 when it rewrote the chain or the mapping.
ZYL_INTERNAL int MV(bypassAdjustment)(unsigned long* context, zylProfileMapping** mappings,
                                      unsigned long* count);
ZYL_INTERNAL int MV(bypassAdjustmentForNULLSrc)(unsigned long* context,
                                                zylProfileMapping* mapping);

#endif
