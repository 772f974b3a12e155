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

// The mappings of a link chain, in order: the first profile's input side,
// each middle profile's device-link mapping or, without one, its output
// side followed by its input side, and the last profile's output side.
// `map(profile, direction, index)` makes and keeps one mapping of
// profiles[index]; the first failure ends the walk and is returned, so no
// profile past it is read.
template <class Map>
int map_link_chain(zylProfile** profiles, uint32_t count, Map&& map) {
  int result = map(profiles[0], 2, 0u);
  for (uint32_t i = 1; result == zylOK && i + 1 < count; ++i) {
    result = map(profiles[i], 4, i);
    if (result == zylErrMappingAbsent) {
      result = map(profiles[i], 3, i);
      if (result == zylOK) result = map(profiles[i], 2, i);
    }
  }
  if (result == zylOK) result = map(profiles[count - 1], 3, count - 1);
  return result;
}

// Whether a link is sampled on the 16-bit route: asked for, or forced by an
// XYZ side, whose 11-bit codes do not fit the 8-bit tables.
inline bool link_on_16bit_route(const zylXformOperType* xform) {
  return (xform->flags & ZYL_XFORM_HIGH_QUALITY) != 0 || xform->srcSpace == four_cc("XYZ ") ||
         xform->dstSpace == four_cc("XYZ ");
}

// The link writer's work: a new open 'link' profile in *profile holding the
// tables, null on failure. Made for 8-bit and 16-bit samples (Sample
// uint8_t or uint16_t) only.
template <class Sample>
int write_link_profile(unsigned long* context, zylProfile** profiles, uint16_t count,
                       zylProfile** profile, const Sample* gridTable, const Sample* centreTable,
                       int gridPoints, uint32_t srcSpace, uint32_t dstSpace, unsigned long flags);

}  // namespace tw::xform

#endif
