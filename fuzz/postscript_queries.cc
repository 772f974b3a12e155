// The three PostScript resource queries on a profile built from the input:
// stored tags (of any length and flag) and generation from the profile's
// mappings, as a size query, a data query into a buffer of the reported
// size and one into a short buffer, for every rendering intent.
#include <cstdint>
#include <cstring>
#include <vector>

#include "profile_block.h"
#include "zyl_postscript.h"
#include "zyl_profile.h"

namespace {

volatile uint32_t g_sink;

template <class Query>
void size_then_data(Query query) {
  uint32_t length = 0, binary = 0;
  if (query(nullptr, &length, &binary) != zylOK) return;
  // Generated text is bounded by the profile; a stored tag by its size.
  if (length > (1u << 24)) return;
  std::vector<uint8_t> buffer(length + 1);
  uint32_t got = length;
  binary = 1;
  if (query(buffer.data(), &got, &binary) == zylOK && got != 0)
    g_sink = g_sink + buffer[0] + buffer[got - 1];
  uint32_t shorter = length / 2;
  query(buffer.data(), &shorter, &binary);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tw_fuzz::with_input_profile(data, size, [](zylContext* context, zylProfile* profile) {
    size_then_data([&](void* d, uint32_t* l, uint32_t* b) {
      return ZYL_GetPS2ColorSpace(context, profile, d, l, b);
    });
    for (uint32_t intent = 1; intent <= 4; ++intent)
      size_then_data([&](void* d, uint32_t* l, uint32_t* b) {
        return ZYL_GetPS2ColorRendering(context, profile, intent, d, l, b);
      });
    size_then_data([&](void* d, uint32_t* l, uint32_t* b) {
      return ZYL_GetPS2ColorRenderingIntent(context, profile, d, l, b);
    });
  });
}
