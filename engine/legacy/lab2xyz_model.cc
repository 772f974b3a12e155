// Appends a Lab-to-XYZ item (kind 5) to a construction list: the reverse of
// the XYZ-to-Lab item the colour-space connection writes, for clients of
// the legacy build that assemble their own lists.
#include <cstring>

#include "legacy/legacy.h"
#include "xform/items.h"
#include "zyl_result.h"

namespace {
constexpr int16_t kLabPrecision = 8;
constexpr int16_t kXYZPrecision = 11;
}  // namespace

ZYL_INTERNAL int MV(mappingLab2XYZModel)(zylXfromItemType* items, float* white, int* index) {
  if (items == nullptr || white == nullptr || index == nullptr) return zylErrBadArgument;
  if (*index < 0 || *index >= tw::xform::kMaxItems) return zylErrListFull;
  zylXfromItemType& item = items[*index];
  item.kind = tw::xform::kKindLab2XYZ;
  std::memcpy(item.data.xyz2lab.white, white, sizeof item.data.xyz2lab.white);
  item.data.xyz2lab.inPrecision = kLabPrecision;
  item.data.xyz2lab.outPrecision = kXYZPrecision;
  ++*index;
  return zylOK;
}
