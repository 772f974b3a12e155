// The independent check of every optimisation rule: real profiles' item
// lists, adjusted, then bound twice, once as they are and once after the
// optimiser, give the same colours within one code on a grid of inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "builder_test_support.h"
#include "engine_fixture.h"
#include "outside_data.h"
#include "xform/bind.h"
#include "xform/list_passes.h"
#include "zyl_xform.h"

namespace {

using namespace tw::xform;
using namespace tw::xform::test;

class OptimisedChainTest : public EngineTest {
 protected:
  // Items of one mapping, adjusted, optionally optimised, rounded, bound;
  // the colours of `src` through the result. False when the mapping has no
  // model built here.
  bool run(zylProfileMapping* m, bool optimise, unsigned long flags,
           const std::vector<zylColor16>& src, std::vector<zylColor16>* dst) {
    // The list starts in the mapping's source space, with its current space already set to the
    // destination.
    auto list = std::make_unique<zylXformListType>();
    list->firstSrcSpace = m->srcSpace;
    list->curSpace = m->dstSpace;
    // The model builders append items here and advance this index; it becomes the list's count.
    int index = 0;
    const zylMappingDescriptor d = descriptor_of(*m);
    int result;
    // Only models 0 and 1 build items. Any other model returns false without a failed check, so
    // the test leaves that chain out of its count.
    switch (m->model) {
      case 0:
        result = MV(mappingMtrxModel)(words(), list->items, &index, m->profile, d, flags, nullptr,
                                      nullptr, 0, nullptr, 0);
        break;
      case 1:
        // The last two arguments say whether the destination or the source is the "XYZ " space.
        result = MV(mappingIntrpModel)(words(), list->items, &index, m->profile, d, m->profile,
                                       m->dstSpace == tw::four_cc("XYZ "),
                                       m->srcSpace == tw::four_cc("XYZ "));
        break;
      default: return false;
    }
    list->count = uint16_t(index);
    for (int i = 0; i < index; ++i) list->alive[i] = -1;
    EXPECT_EQ(result, zylOK);
    // A list that failed to build is disposed with 0 as its last argument, as none of it was
    // bound.
    if (result != zylOK) {
      MV(disposeXformList)(words(), list.get(), 0);
      return false;
    }
    // Flags are passed by pointer, so both runs carry the flags adjustHQXformList leaves into the
    // passes and binding that follow.
    EXPECT_EQ(MV(adjustHQXformList)(words(), list.get(), &flags), zylOK);
    // This is the only step where the plain and the optimised runs differ.
    if (optimise) {
      EXPECT_EQ(MV(bypassElimination)(words(), list.get(), &m, 1, flags), zylOK);
      EXPECT_EQ(MV(optimizeXformList)(words(), list.get(), flags), zylOK);
    }
    // Rounding runs after the optimiser in both runs, so both lists reach binding with the same
    // precision step.
    EXPECT_EQ(MV(adjustPrecXformList)(words(), list.get()), zylOK);
    zylXformOperType* xform = nullptr;
    // Both create calls update bound; a value still negative is passed to disposal as 0.
    int bound = -1;
    result = MV(createXformList)(words(), list.get(), &xform, nullptr, nullptr, flags, &bound);
    // The HQ binding runs only after the plain binding succeeded, into the same xform and the same
    // bound.
    if (result == zylOK)
      result = MV(createXformListHQ)(words(), list.get(), &xform, nullptr, nullptr, flags, &bound);
    MV(disposeXformList)(words(), list.get(), bound < 0 ? 0 : bound);
    EXPECT_EQ(result, zylOK);
    if (result != zylOK) return false;
    // Sized and zeroed to match src, one output colour for each source colour.
    dst->assign(src.size(), zylColor16{});
    EXPECT_EQ(ZYL_MatchColors(context_, xform, src.data(), dst->data(),
                              uint32_t(src.size())),
              zylOK);
    EXPECT_EQ(ZYL_DisposeXform(context_, xform), zylOK);
    return true;
  }
};

TEST_F(OptimisedChainTest, SameColoursWithinOneCode) {
  struct Row {
    const char* why;
    const char* path;
    uint32_t direction;
  };
  const Row rows[] = {
      {"CMYK lut16 to Lab", "/usr/share/color/icc/ghostscript/default_cmyk.icc", 2},
      {"Lab to CMYK lut8, 33 points", "/usr/share/color/icc/ghostscript/default_cmyk.icc", 3},
      {"matrix/TRC RGB to XYZ", "/usr/share/color/icc/colord/sRGB.icc", 2},
      {"XYZ to matrix/TRC RGB", "/usr/share/color/icc/colord/AdobeRGB1998.icc", 3},
      {"Lab lookup tables", "/usr/share/color/icc/ITULab.icc", 2},
  };
  std::vector<zylColor16> src;
  // The first three channels take 9 levels in steps of 8192, and 8 * 8192 = 65536 is clamped to
  // 65535. The fourth channel takes 0, 32767 and 65534. That gives 9 * 9 * 9 * 3 = 2187 colours.
  for (int a = 0; a < 9; ++a)
    for (int b = 0; b < 9; ++b)
      for (int c = 0; c < 9; ++c)
        for (int k = 0; k < 3; ++k)
          src.push_back({{uint16_t(std::min(a * 8192, 65535)), uint16_t(std::min(b * 8192, 65535)),
                          uint16_t(std::min(c * 8192, 65535)), uint16_t(k * 32767)}});
  int chains = 0;
  for (const Row& row : rows) {
    // A row whose profile file cannot be used is skipped and counts for no chain.
    if (!tw_test::outside_file_usable(row.path)) continue;
    for (unsigned long flags : {0x0ul, 0x10ul}) {
      SCOPED_TRACE(testing::Message() << row.why << ", flags " << flags);
      OpenProfile p(context_, std::string(row.path));
      ASSERT_EQ(p.result, zylOK);
      void* out = nullptr;
      // Intent 1 for every row.
      ASSERT_EQ(ZYL_GetMappingFromProfile(context_, p.profile, row.direction, 1, &out), zylOK);
      auto* m = static_cast<zylProfileMapping*>(out);
      std::vector<zylColor16> plain, optimised;
      // Short-circuit: the optimised run happens only if the plain one succeeded, and only chains
      // with both runs are compared and counted.
      if (run(m, false, flags, src, &plain) && run(m, true, flags, src, &optimised)) {
        ++chains;
        // Only the destination's channels, at most 4, are compared.
        const unsigned outputs = MV(computNumComps)(m->dstSpace);
        int worst = 0;
        for (size_t i = 0; i < src.size(); ++i)
          for (unsigned o = 0; o < outputs && o < 4; ++o)
            worst = std::max(worst, std::abs(int(plain[i].channel[o] >> 8) -
                                             int(optimised[i].channel[o] >> 8)));
        EXPECT_LE(worst, 1);
      }
      ZYL_DisposeMapping(context_, out);
    }
  }
  // Fails unless at least one row produced a compared chain.
  TW_REQUIRE_OUTSIDE_DATA(chains > 0, "the ICC profiles of the distribution packages");
}

}  // namespace
