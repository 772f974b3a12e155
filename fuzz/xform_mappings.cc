// Profile mappings and their items on profiles built from the input: the
// input is an ICC profile opened from memory; every mapping direction and
// intent is taken from it, the model of each mapping writes its items into
// a list (at the start and near the end, where the capacity limit bites),
// the first and last entries of every table an item holds are read, the
// list from the start goes through the creation passes (precision and table
// adjustment in both precision modes, bypass, optimiser, rounding), and
// everything is released again.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "profile_block.h"
#include "xform/items.h"
#include "xform/list_passes.h"
#include "xform/tests/builder_test_support.h"
#include "zyl_profile.h"
#include "zyl_xform.h"

namespace {

volatile uint32_t g_sink;

// Touches both ends of every table, so a table shorter than its record says
// shows up under AddressSanitizer.
void touch(const zylXfromItemType& item) {
  const zylItemType& d = item.data;
  auto ends = [](const void* table, size_t bytes) {
    if (table == nullptr || bytes == 0) return;
    const uint8_t* t = static_cast<const uint8_t*>(table);
    g_sink = g_sink + t[0] + t[bytes - 1];
  };
  switch (item.kind) {
    case 1:
    case 13: {
      size_t nodes = 1;
      for (unsigned i = 0; i < d.intrp.inChannels && i < 10; ++i) nodes *= d.intrp.gridPoints[i];
      ends(d.intrp.grid, nodes * d.intrp.outChannels * d.intrp.entryBytes);
      break;
    }
    case 4:
    case 8:
    case 12:
      ends(d.updt.table, size_t(d.updt.entries) * d.updt.channels * d.updt.entryBytes);
      break;
    default: break;
  }
}

// The passes a creation runs on a fresh list; a failure has released the
// tables already, and the final release is harmless either way.
void run_passes(zylContext* context, zylXformListType* list, const zylProfileMapping& m,
                unsigned long flags) {
  unsigned long* words = tw::as_words(context);
  zylProfileMapping mapping = m;
  mapping.bypassFlag = 1;
  mapping.bypassGamma = 0x23333;
  zylProfileMapping* mappings[] = {&mapping};
  if (MV(adjustHQXformList)(words, list, &flags) == zylOK &&
      MV(bypassElimination)(words, list, mappings, 1, flags) == zylOK &&
      MV(optimizeXformList)(words, list, flags) == zylOK)
    MV(adjustPrecXformList)(words, list);
}

void mappings(zylContext* context, zylProfile* profile) {
  auto list = std::make_unique<zylXformListType>();
  for (uint32_t direction = 1; direction <= 6; ++direction) {
    for (uint16_t intent = 1; intent <= 4; ++intent) {
      void* out = nullptr;
      if (ZYL_GetMappingFromProfile(context, profile, direction, intent, &out) != zylOK) continue;
      const zylProfileMapping& m = *static_cast<const zylProfileMapping*>(out);
      for (int start : {0, tw::xform::kMaxItems - 2}) {
        std::memset(list.get(), 0, sizeof *list);
        int index = start;
        if (tw::xform::test::mapping_items(context, m, list->items, &index) == zylOK) {
          for (int i = start; i < index; ++i) {
            list->alive[i] = -1;
            touch(list->items[i]);
          }
          list->count = static_cast<uint16_t>(index);
          if (start == 0) run_passes(context, list.get(), m, intent % 2 ? 0x10 : 0);
          MV(disposeXformList)(tw::as_words(context), list.get(), start);
        }
      }
      ZYL_DisposeMapping(context, out);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tw_fuzz::with_input_profile(data, size, mappings);
}
