// Colour-space connection between two mappings, the adaptation step it
// inserts when the two sides are viewed differently, and the private
// operation sequences that may stand in for a mapping's tags.
//
// Every function here writes items from *index on, advances *index only on
// success, and refuses an item past the last slot with 1240 before writing
// it. Whites are XYZ in percent (Y = 100).
#ifndef TW_ENGINE_XFORM_CONNECTION_H
#define TW_ENGINE_XFORM_CONNECTION_H

#include <cstdint>

#include "profile/vocabulary.h"
#include "xform/items.h"
#include "zyl_private.h"
#include "zyl_readers.h"

// Connection between two mappings of a chain. The absolute record is null
// unless the absolute intent applies; the legacy build never reads it.
ZYL_INTERNAL int MV(mappingColorSpace)(zylXfromItemType* items, int* index,
                                       unsigned long sourceSpace, unsigned long destinationSpace,
                                       float* sourceWhite, float* destinationWhite,
                                       zylCAMInfo* sourceCAM, zylCAMInfo* destinationCAM,
                                       unsigned long sourceModel, unsigned long destinationModel,
                                       unsigned long flags, zylAbsInfo* absInfo);
#if !TW_LEGACY
// Connection of a single-profile transform to floating-point XYZ; adapts
// only when adapt is -1. The two words before adapt are not read.
ZYL_INTERNAL int MV(mappingSingleColorSpace)(zylXfromItemType* items, int* index,
                                             unsigned long sourceSpace,
                                             unsigned long destinationSpace, float* sourceWhite,
                                             float* destinationWhite, zylCAMInfo* sourceCAM,
                                             zylCAMInfo* destinationCAM, unsigned long unused1,
                                             unsigned long unused2, long adapt);
ZYL_INTERNAL int MV(mappingSrcXYZ2DstLabForAbsModel)(zylXfromItemType* items, float* white,
                                                     float* sourceMediaWhite,
                                                     float* destinationMediaWhite, int* index);
#endif
ZYL_INTERNAL int MV(mappingXnYnZn2LabModel)(zylXfromItemType* items, float* white, int* index);
ZYL_INTERNAL int MV(mappingLab2XnYnZnModel)(zylXfromItemType* items, float* white, int* index);
ZYL_INTERNAL int MV(mappingXYZ2LabModel)(zylXfromItemType* items, float* white, int* index);

// Viewing conditions: -1 no adaptation needed, 0 adaptation needed, another
// code when the records cannot be compared (callers then do not adapt).
// Completes unset conditions of both records in place.
ZYL_INTERNAL int MV(IsIdenticalCAMInfo)(unsigned long sourceTable, unsigned long destinationTable,
                                        float* sourceWhite, float* destinationWhite,
                                        zylCAMInfo* sourceCAM, zylCAMInfo* destinationCAM,
                                        unsigned long flags);
// The adaptation step on 'CRGB' values, normalised to the source white in,
// to the destination white out.
ZYL_INTERNAL int MV(mappingCRGB)(zylXfromItemType* items, int* index, float* sourceWhite,
                                 float* destinationWhite, zylCAMInfo* sourceCAM,
                                 zylCAMInfo* destinationCAM);
ZYL_INTERNAL int MV(addMtrxMapping)(zylXfromItemType* item, const float* matrix, int* index);
ZYL_INTERNAL int MV(addCATMapping)(zylXfromItemType* items, int* index, float* sourceWhite,
                                   float* destinationWhite, float (*inMatrix)[3],
                                   float (*outMatrix)[3], zylCAMInfo* sourceCAM,
                                   zylCAMInfo* destinationCAM);
ZYL_INTERNAL int MV(addCAMMapping)(zylXfromItemType* items, int* index, float* sourceWhite,
                                   float* destinationWhite, float (*inMatrix)[3],
                                   float (*outMatrix)[3], zylCAMInfo* sourceCAM,
                                   zylCAMInfo* destinationCAM);
ZYL_INTERNAL int MV(addCAM02Mapping)(zylXfromItemType* items, int* index, float* sourceWhite,
                                     float* destinationWhite, float (*inMatrix)[3],
                                     float (*outMatrix)[3], zylCAMInfo* sourceCAM,
                                     zylCAMInfo* destinationCAM);

// Private operation sequences. On failure every table made for the sequence
// is released, the slots it wrote are cleared and *index is unchanged.
ZYL_INTERNAL int MV(mappingSequenceModel)(unsigned long* context, zylXfromItemType* items,
                                          int* index, void* profile,
                                          zylMappingDescriptor descriptor,
                                          void* previousProfile, unsigned long sequenceId);

// The creators, one per operation type. A creator that makes tables hands
// them to its item and records them in the sequence's table list only once
// the item is complete; on failure it releases them itself.
ZYL_INTERNAL int MV(privCreateMtrx)(unsigned long* context, zylXfromItemType* items, int* index,
                                    void* profile, zylMappingDescriptor descriptor,
                                    unsigned long sequenceId, unsigned long operationIndex,
                                    zylOperationTag operation, unsigned long connectionSpace);
ZYL_INTERNAL int MV(privCreate1DLUT)(unsigned long* context, zylXfromItemType* items, int* index,
                                     void* profile, zylMappingDescriptor descriptor,
                                     unsigned long sequenceId, unsigned long operationIndex,
                                     zylOperationTag operation, void** tables, int* tableCount);
ZYL_INTERNAL int MV(privCreate3DLUT)(unsigned long* context, zylXfromItemType* items, int* index,
                                     void* profile, zylMappingDescriptor descriptor,
                                     unsigned long sequenceId, unsigned long operationIndex,
                                     zylOperationTag operation, void** tables, int* tableCount);
ZYL_INTERNAL int MV(privCreateXform)(unsigned long* context, zylXfromItemType* items, int* index,
                                     void* profile, zylMappingDescriptor descriptor,
                                     unsigned long sequenceId, void* previousProfile,
                                     unsigned long subkind);
ZYL_INTERNAL int MV(privCreateColorWarp)(unsigned long* context, zylXfromItemType* items,
                                         int* index, void* profile,
                                         zylMappingDescriptor descriptor,
                                         unsigned long sequenceId, unsigned long operationIndex,
                                         zylOperationTag operation);
ZYL_INTERNAL int MV(privCreateKGen)(zylXfromItemType* items, int* index, void* profile,
                                    zylMappingDescriptor descriptor, unsigned long sequenceId,
                                    unsigned long operationIndex, zylOperationTag operation);
ZYL_INTERNAL int MV(privCreateBgUcr)(unsigned long* context, zylXfromItemType* items, int* index,
                                     void* profile, zylMappingDescriptor descriptor,
                                     unsigned long sequenceId, unsigned long operationIndex,
                                     zylOperationTag operation, void** tables, int* tableCount);
ZYL_INTERNAL int MV(privCreateCurveType)(unsigned long* context, zylXfromItemType* items,
                                         int* index, void* profile,
                                         zylMappingDescriptor descriptor,
                                         unsigned long sequenceId, unsigned long operationIndex,
                                         zylOperationTag operation, void** tables,
                                         int* tableCount);

namespace tw::xform {

// Mapping models as the connection sees them (table-based unless one of the
// three matrix-like models).
using tw::profile::words::kModelGray;
using tw::profile::words::kModelMatrixGamut;
using tw::profile::words::kModelMatrixTrc;
using tw::profile::words::kModelTableBased;

// The sequence's table list: every item can own at most four tables (the
// black-generation item), so a list of four per item never fills.
constexpr int kSequenceTables = 4 * kMaxItems;

// Constant data of the connection.
extern const float kFixedRgbToXyz[3][3];
extern const float kFixedXyzToRgb[3][3];
extern const float kW50[3];

}  // namespace tw::xform

#endif
