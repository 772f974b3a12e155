// Pieces shared by the lookup-table mapping models (lut8/lut16 and
// lutAtoB/lutBtoA).
#ifndef TW_ENGINE_XFORM_MODEL_LUT_COMMON_H
#define TW_ENGINE_XFORM_MODEL_LUT_COMMON_H

#include <cstdint>

#include "xform/items.h"

namespace tw::xform {

// Grid nodes a lookup-table item may hold. Every later step (resampling,
// re-encoding, binding, composition) walks all nodes, so a grid larger than
// any profile needs (ten inputs of 5 points are 9.8 million nodes) is
// refused as malformed instead of being passed on.
constexpr uint64_t kMaxGridNodes = uint64_t(1) << 24;

// zylOK, or 1020 for an axis of fewer than 2 points or too many nodes.
int check_grid_points(const uint16_t* points, unsigned inputs);
// The profile's private format version, 0 without private information.
uint32_t format_version(unsigned long* context, void* profile);
// The connection space in the profile header.
int header_pcs(zylContext* context, void* profile, uint32_t* pcs);
// A kind-0 matrix item of a table: no folded curve, private mark 0.
void write_table_matrix(zylXfromItemType* item, const float* m, const float* offset, uint16_t in,
                        uint16_t out, uint16_t curve, uint32_t scale, uint32_t xyz_mark,
                        uint32_t compat);

}  // namespace tw::xform

#endif
