// Device-link creation: a chain of profiles made into one transform, the
// transform sampled on a grid (and, for three inputs, at every cell centre),
// and the samples written as the lookup table of a new 'link' profile.
//
// Ownership: the table finders hand out tables the caller frees through
// the context (both are null on failure); the link writers copy what they
// are given and leave a new open profile in *profile only on success.
#ifndef TW_ENGINE_XFORM_LINK_H
#define TW_ENGINE_XFORM_LINK_H

#include <cstdint>

#include "frame/progress.h"
#include "xform/items.h"
#include "zyl_profile.h"

namespace tw::xform {

#if TW_LEGACY
// The legacy build reports no progress from link creation: the finders keep
// the parameter's place, and it is always null.
struct NoLinkProgress;
using LinkProgress = NoLinkProgress;
#else
using LinkProgress = morvane__GridProgressCallbackWrapper;
#endif

}  // namespace tw::xform

ZYL_INTERNAL int MV(findComposeTbl)(unsigned long* context, zylXformOperType* xform,
                                    uint8_t** gridTable, uint8_t** centreTable, int* gridPoints,
                                    uint32_t* srcSpace, uint32_t* dstSpace,
                                    tw::xform::LinkProgress* progress);
ZYL_INTERNAL int MV(findComposeTblHQ)(unsigned long* context, zylXformOperType* xform,
                                      uint16_t** gridTable, uint16_t** centreTable,
                                      int* gridPoints, uint32_t* srcSpace, uint32_t* dstSpace,
                                      tw::xform::LinkProgress* progress);

#if !TW_LEGACY

ZYL_INTERNAL int MV(createLinkProfile)(unsigned long* context, zylProfile** profiles,
                                       uint16_t count, zylProfile** profile,
                                       const uint8_t* gridTable, const uint8_t* centreTable,
                                       int gridPoints, uint32_t srcSpace, uint32_t dstSpace,
                                       unsigned long flags);
ZYL_INTERNAL int MV(createLinkProfileHQ)(unsigned long* context, zylProfile** profiles,
                                         uint16_t count, zylProfile** profile,
                                         const uint16_t* gridTable, const uint16_t* centreTable,
                                         int gridPoints, uint32_t srcSpace, uint32_t dstSpace,
                                         unsigned long flags);

#endif  // !TW_LEGACY

namespace tw::xform {

// Channels of a link table side by its colour-space signature.
int link_channels(uint32_t space);

// The first checks of a request to write a link to a destination, in the
// order both builds make them: the destination, the context, the profiles
// (at least two) and the intent.
int check_link_request(zylContext* context, zylProfile** profiles, uint32_t count,
                       uint32_t intent, const zylProfileDescriptor* destination);

// The link writer's work: a new open 'link' profile in *profile holding the
// tables, null on failure. Made for 8-bit and 16-bit samples (Sample
// uint8_t or uint16_t) only.
template <class Sample>
int write_link_profile(unsigned long* context, zylProfile** profiles, uint16_t count,
                       zylProfile** profile, const Sample* gridTable, const Sample* centreTable,
                       int gridPoints, uint32_t srcSpace, uint32_t dstSpace, unsigned long flags);

}  // namespace tw::xform

#endif
