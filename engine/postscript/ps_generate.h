// The generator's entries that work on construction-list items, and the
// generation drivers behind the three resource queries.
#ifndef TW_POSTSCRIPT_PS_GENERATE_H
#define TW_POSTSCRIPT_PS_GENERATE_H

#include <cstdint>

#include "xform/items.h"
#include "zyl_postscript.h"

// Item writers: as the fixed-fragment writers of zyl_postscript.h (one
// block, exactly as long as its text, owned by the caller). The dispatcher
// writes matrix (kind 0), tone-curve (3), 1-D table (4) and gray (18) items;
// kinds the analytic road never meets (9, 19 to 22, above 26) give 1180,
// the other kinds 1200.
ZYL_INTERNAL int MV(genPS2FromXformList)(unsigned long* context, zylXfromItemType* item,
                                         char** text, uint32_t* length, uint32_t* entries,
                                         int32_t mode);
ZYL_INTERNAL int MV(createPS2GammaModel)(unsigned long* context, gammaDataType* gammaData,
                                         char** text, uint32_t* length, uint32_t* entries,
                                         int32_t mode);
ZYL_INTERNAL int MV(createPS2MtrxModel)(unsigned long* context, mtrxDataType* mtrxData,
                                        char** text, uint32_t* length, uint32_t* entries,
                                        int32_t mode);
ZYL_INTERNAL int MV(createPS2UpdtModel)(unsigned long* context, updtDataType* updtData,
                                        char** text, uint32_t* length, uint32_t* entries,
                                        int32_t mode);
ZYL_INTERNAL int MV(createPS2GrayModel)(unsigned long* context, grayDataType* grayData,
                                        char** text, uint32_t* length, uint32_t* entries,
                                        int32_t mode);

#endif
