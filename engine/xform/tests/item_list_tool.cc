// Developer tool: prints the mapping record and the item list of profile
// mappings (kind, channels, precisions, table sizes), one mapping per
// direction and intent asked for.
//   xform_items <profile> [direction 2..5] [intent 1..4]
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "builder_test_support.h"

using namespace tw::xform;
using namespace tw::xform::test;

int main(int argc, char** argv) {
  // Without a profile path it prints usage and returns 2.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s profile [direction] [intent]\n", argv[0]);
    return 2;
  }
  zylContext* context = nullptr;
  uint32_t version = ZYL_ENGINE_VERSION;
  // Returns 1 if the engine context cannot be created.
  if (ZYL_Initialize(&version, nullptr, &context) != zylOK) return 1;
  int status = 0;
  {
    OpenProfile p(context, std::string(argv[1]));
    if (p.result != zylOK) {
      std::printf("open: %d\n", p.result);
      status = 1;
    } else {
      // With no direction argument it walks directions 2 through 5; with one, only that direction.
      // Intents work the same way over 1 through 4.
      const uint32_t d0 = argc > 2 ? uint32_t(std::atoi(argv[2])) : 2, d1 = argc > 2 ? d0 : 5;
      const int i0 = argc > 3 ? std::atoi(argv[3]) : 1, i1 = argc > 3 ? i0 : 4;
      // One list is reused for every mapping, and each one starts from a value-initialised list.
      auto list = std::make_unique<zylXformListType>();
      for (uint32_t direction = d0; direction <= d1; ++direction)
        for (int intent = i0; intent <= i1; ++intent) {
          void* out = nullptr;
          const int r =
              ZYL_GetMappingFromProfile(context, p.profile, direction, uint16_t(intent), &out);
          std::printf("direction %u intent %d: ", direction, intent);
          if (r != zylOK) {
            std::printf("mapping %d\n", r);
            // A refused mapping gives nothing to describe or dispose.
            continue;
          }
          const auto& m = *static_cast<const zylProfileMapping*>(out);
          std::printf("%s\n", mapping_line(m).c_str());
          *list = zylXformListType{};
          int index = 0;
          const int result = mapping_items(context, m, list->items, &index);
          if (result != zylOK) std::printf("  items: %d\n", result);
          // Items built before a failure are still printed, up to the index reached.
          for (const std::string& line : describe(list->items, 0, index))
            std::printf("  %s\n", line.c_str());
          // The items are released before their mapping is disposed.
          release_items(context, list->items, 0, index);
          ZYL_DisposeMapping(context, out);
        }
    }
  }
  ZYL_Terminate(context);
  return status;
}
