// Whole transforms from outside bytes: the input is an ICC profile opened
// from memory. It is matched to and from a built-in matrix/TRC RGB profile,
// to itself, used as a proof between two built-in profiles, as a gamut-check
// destination and as the profile of a colorimetric-to-device transform.
// Every transform that builds matches (or checks) a few colours and is
// released again.
//
// The last input byte picks the creation flags: bit 0 high precision, bit 1
// black preservation, bit 2 composition, bit 3 float kernels, bit 4 draft.
#include <cstdint>
#include <cstring>
#include <vector>

#include "profile_block.h"
#include "xform/tests/builder_test_support.h"
#include "zyl_profile.h"
#include "zyl_xform.h"

namespace {

volatile uint32_t g_sink;

uint32_t flags_from(uint8_t selector) {
  uint32_t flags = 0;
  if (selector & 0x01) flags |= ZYL_XFORM_HIGH_QUALITY;
  if (selector & 0x02) flags |= ZYL_XFORM_BLACK_COLORS;
  if (selector & 0x04) flags |= ZYL_XFORM_COMPOSE;
  if (selector & 0x08) flags |= ZYL_XFORM_FLOAT;
  if (selector & 0x10) flags |= ZYL_XFORM_DRAFT;
  return flags;
}

// Runs a few colours through a transform that was made, then releases it.
void use(zylContext* context, int result, zylXformOperType* xform) {
  if (result != zylOK || xform == nullptr) return;
  const zylColor16 in[4] = {{{0, 0, 0, 0}},
                            {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
                            {{0x8000, 0x4000, 0xC000, 0x2000}},
                            {{0x1234, 0xFEDC, 0x0101, 0x8080}}};
  zylColor16 out[4] = {};
  uint8_t gamut[4] = {};
  if (xform->kind == ZYL_XFORM_MATCHING) {
    if (ZYL_MatchColors(context, xform, in, out, 4) == zylOK)
      for (const zylColor16& c : out) g_sink = g_sink + c.channel[0] + c.channel[3];
  } else if (xform->kind == 0) {
    if (ZYL_CheckColors(context, xform, in, gamut, 4) == zylOK)
      for (uint8_t g : gamut) g_sink = g_sink + g;
  }
  ZYL_DisposeXform(context, xform);
}

void transforms(zylContext* context, zylProfile* fuzzed, zylProfile* builtin, uint32_t flags) {
  for (uint16_t intent = 1; intent <= 4; intent += 3) {
    zylXformOperType* xform = nullptr;
    int result = ZYL_CreateColorMatchingXformFromProfileHandles(context, fuzzed, builtin, nullptr,
                                                                &xform, nullptr, 0, flags, intent);
    use(context, result, xform);
    result = ZYL_CreateColorMatchingXformFromProfileHandles(context, builtin, fuzzed, nullptr,
                                                            &xform, nullptr, 0, flags, intent);
    use(context, result, xform);
    result = ZYL_CreateColorMatchingXformFromProfileHandles(context, fuzzed, fuzzed, nullptr,
                                                            &xform, nullptr, 0, flags, intent);
    use(context, result, xform);
    result = ZYL_CreateColorMatchingXformFromProfileHandles(context, builtin, builtin, fuzzed,
                                                            &xform, nullptr, 0, flags, intent);
    use(context, result, xform);
    result = ZYL_CreateGamutCheckingXformFromProfileHandles(context, builtin, fuzzed, &xform,
                                                            nullptr, 0, flags, intent);
    use(context, result, xform);
    viewingCondition conditions{};
    conditions.adaptation = intent == 1 ? 0 : -1;
    unsigned char* colorimetric = nullptr;
    result = ZYL_CreateColorimetricToDeviceColorsHdl(tw::as_words(context), fuzzed, &colorimetric,
                                                     nullptr, 0, flags, intent, &conditions);
    if (result == zylOK && colorimetric != nullptr)
      ZYL_DisposeXform(context, reinterpret_cast<zylXformOperType*>(colorimetric));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 132 || size > (1u << 20)) return 0;
  zylContext* context = tw_fuzz::start_engine();
  if (context == nullptr) return 0;
  std::vector<uint8_t> block = tw_fuzz::sized_block(data, size);
  const uint32_t flags = flags_from(data[size - 1]);
  {
    using namespace tw::xform::test;
    OpenProfile builtin(context, matrix_trc_shape(curv_tag({0x0233})).build());
    OpenProfile fuzzed(context, block);
    if (builtin.result == zylOK && fuzzed.result == zylOK)
      transforms(context, fuzzed.profile, builtin.profile, flags);
  }
  ZYL_Terminate(context);
  return 0;
}
