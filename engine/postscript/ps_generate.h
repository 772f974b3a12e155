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

// Generation. On success *text is a block from the context allocator
// holding the whole resource (no terminator) and *length its size; release
// it with the matching dispose call. *text and *length are cleared first.
ZYL_INTERNAL int MV(genPS2ColorSpace)(unsigned long* context, zylProfile* profile, char** text,
                                      uint32_t* length, uint32_t* binary);
ZYL_INTERNAL int MV(genPS2CRD)(unsigned long* context, zylProfile* profile, uint32_t intent,
                               char** text, uint32_t* length, uint32_t* binary);
ZYL_INTERNAL int MV(disposePS2ColorSpace)(unsigned long* context, char* text);
ZYL_INTERNAL int MV(disposePS2CRD)(unsigned long* context, char* text);

// The construction list of a profile's one mapping: side 1 device to PCS
// (colour space), 2 PCS to device (rendering). The sequence and table flags
// (0 or -1) choose the sampled road; *flags gathers the generation flags.
// The list belongs to the caller (release its tables with disposeXformList
// and free it through the context).
ZYL_INTERNAL int MV(createPS2XformList)(unsigned long* context, zylProfile* profile,
                                        uint32_t intent, zylXformListType** list, uint32_t side,
                                        int32_t* sequenceFlag, int32_t* tableFlag,
                                        uint32_t* flags);
ZYL_INTERNAL int MV(buildPS2XformList)(unsigned long* context, zylXformListType** list,
                                       zylProfileMapping** mappings, uint32_t count,
                                       uint32_t flags, float* sourceWhite,
                                       float* destinationWhite, uint32_t sourceSpace,
                                       uint32_t destinationSpace);

#endif
