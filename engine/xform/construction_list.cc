// The construction list: channel counts of the colour spaces a chain passes
// through, and the release of the tables its items still own.
#include "xform/items.h"

namespace {

using tw::four_cc;

}  // namespace

ZYL_INTERNAL unsigned short MV(computNumComps)(unsigned long space) {
  switch (static_cast<uint32_t>(space)) {
    case four_cc("GRAY"):
    case tw::xform::kGamutResult: return 1;
    case four_cc("RGB "):
    case four_cc("CMY "):
    case four_cc("XYZ "):
    case four_cc("Lab "):
    case four_cc("Luv "):
    case four_cc("YCbr"):
    case four_cc("Yxy "):
    case four_cc("HSV "):
    case four_cc("HLS "):
    case four_cc("CRGB"):
    case four_cc("3CLR"): return 3;
    case four_cc("XYZf"):
      // The floating-point end of a single-profile chain is not a space of
      // the legacy build.
      return tw::config::kFloatXyzChannels;
    case four_cc("CMYK"):
    case four_cc("4CLR"): return 4;
    case four_cc("5CLR"): return 5;
    case four_cc("6CLR"): return 6;
    case four_cc("7CLR"): return 7;
    case four_cc("8CLR"): return 8;
    case four_cc("9CLR"): return 9;
    case four_cc("ACLR"): return 10;
    default: return 0xFFFF;
  }
}

ZYL_INTERNAL void MV(disposeXformList)(unsigned long* context, zylXformListType* list, int from) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr || list == nullptr) return;
  if (from < 0) from = 0;
  const int count = list->count < tw::xform::kMaxItems ? list->count : tw::xform::kMaxItems;
  for (int i = from; i < count; ++i) {
    // Removed items gave up their tables when they were removed.
    if (list->alive[i] == 0) continue;
    tw::xform::release_item_tables(ctx, list->items[i]);
  }
}
