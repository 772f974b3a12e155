// The tables an item owns, as the list passes see them: the identity test
// of a 1-D item's table, and the removal of an item with the release of
// its tables.
#include "xform/list_passes.h"

namespace tw::xform {

bool is_identity_table(const updtDataType& t) {
  if (t.table == nullptr || t.inPrecision < 1 || t.inPrecision > 16 || t.outPrecision < 1 ||
      t.outPrecision > 16)
    return false;
  const uint32_t n = uint32_t(1) << t.inPrecision;
  const auto* entries = static_cast<const uint16_t*>(t.table);
  for (uint32_t c = 0; c < t.channels; ++c)
    for (uint32_t k = 0; k < n; ++k)
      if (entries[size_t(c) * n + k] != identity_code(k, t.inPrecision, t.outPrecision))
        return false;
  return true;
}

void remove_item(zylContext* context, zylXformListType* list, int index) {
  list->alive[index] = 0;
  zylItemType& d = list->items[index].data;
  auto release = [context](void** table) {
    ctx_free(context, *table);
    *table = nullptr;
  };
  switch (list->items[index].kind) {
    case 0:
    case 22:
    case 40: release(reinterpret_cast<void**>(&d.mtrx.inputCurve)); break;
    case 1:
    case 13:
      release(&d.intrp.grid);
      release(&d.intrp.centre);
      break;
    case 4:
    case 8:
    case 12: release(&d.updt.table); break;
    case 15:
    case 16:
    case 17:
      for (void*& table : d.bgucr.tables) release(&table);
      break;
    default: break;
  }
}

}  // namespace tw::xform
