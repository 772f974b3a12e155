// The direct-RGB bypass of a single-mapping chain: the mapping's XYZ-side
// matrix goes, and the curve that follows it becomes a plain gamma of the
// caller's bypass gamma (16.16) on the device values.
#include <cstring>

#include "profile/readers_internal.h"
#include "xform/list_passes.h"

namespace {

using tw::xform::next_item;
using tw::xform::previous_item;

constexpr unsigned long kFlagHighPrecision = 0x10;

// Writes a fresh gamma table into a 1-D item of the given kind and
// precisions at slot `index`, and makes it take part in the chain.
void put_gamma_item(zylXformListType* list, int index, uint32_t kind, void* table,
                    uint16_t in_bits, uint16_t out_bits, uint16_t channels) {
  zylXfromItemType& item = list->items[index];
  item.kind = kind;
  std::memset(&item.data, 0, sizeof item.data);
  updtDataType& t = item.data.updt;
  t.table = table;
  t.inPrecision = in_bits;
  t.outPrecision = out_bits;
  t.channels = channels;
  t.entries = uint32_t(1) << in_bits;
  t.entryBytes = 2;
  list->alive[index] = -1;
}

}  // namespace

ZYL_INTERNAL int MV(bypassElimination)(unsigned long* context, zylXformListType* list,
                                       zylProfileMapping** mappings, unsigned short count,
                                       unsigned long flags) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (count > 1 || (flags & kFlagHighPrecision) != 0) return zylOK;
  if (mappings == nullptr || mappings[0] == nullptr) return zylErrMissing;
  const zylProfileMapping& mapping = *mappings[0];
  if (mapping.bypassFlag == 0) return zylOK;
  if (list == nullptr) return zylErrMissing;

  const int first = next_item(*list, -1);
  if (first < 0 || list->items[first].kind != 0) return zylErrCancelled;
  const int after = next_item(*list, first);
  if (after < 0) return zylErrCancelled;
  const uint32_t kind = list->items[after].kind;
  if (kind != 1 && kind != 4 && kind != 12 && kind != 13) return zylErrCancelled;
  tw::xform::remove_item(ctx, list, first);

  const unsigned long gamma = mapping.bypassGamma;
  void* table = nullptr;
  switch (kind) {
    case 4: {
      // A linear curve becomes the bypass gamma; any other curve goes with
      // the matrix it served.
      updtDataType& t = list->items[after].data.updt;
      if (!tw::xform::is_identity_table(t)) {
        tw::xform::remove_item(ctx, list, after);
        return zylOK;
      }
      int result = MV(gen1DLUTGamma)(context, t.inPrecision, t.outPrecision, t.channels, gamma,
                                     &table);
      if (result != zylOK) return result;
      tw::ctx_free(ctx, t.table);
      t.table = table;
      return zylOK;
    }
    case 12: {
      updtDataType& t = list->items[after].data.updt;
      const unsigned long g = tw::xform::is_identity_table(t) ? gamma : 0x10000;
      // The table is built at the precisions the item declares from here
      // on: 8-bit device values in, 11-bit values out.
      int result = MV(gen1DLUTGamma)(context, 8, 11, t.channels, g, &table);
      if (result != zylOK) return result;
      tw::ctx_free(ctx, t.table);
      t.table = table;
      t.inPrecision = 8;
      t.outPrecision = 11;
      t.entries = 256;
      t.entryBytes = 2;
      return zylOK;
    }
    default: {
      // A lookup table right after the matrix gets the gamma as a 1-D item
      // of its own, in the nearest removed slot before it (the matrix's
      // slot at the latest), alive so that it runs.
      const intrpDataType& g = list->items[after].data.intrp;
      int slot = after - 1;
      while (slot >= 0 && list->alive[slot] != 0) --slot;
      const bool wide = kind == 13;
      int result = MV(gen1DLUTGamma)(context, 8, wide ? 11 : 8, g.inChannels, gamma, &table);
      if (result != zylOK) return result;
      put_gamma_item(list, slot, wide ? 12 : 4, table, 8, wide ? 11 : 8, g.inChannels);
      return zylOK;
    }
  }
}
