// Items of real profiles through the creation passes: whatever a profile
// delivers, the adjusted list holds only tables of the form the kernels
// read (1-D tables of 2^in u16 entries below 2^out, grids of 2^k + 1 points
// per axis with entries below 2^outBits in ceil(outBits / 8) bytes) and
// precision words from 1 to 12.
#include <gtest/gtest.h>

#include <memory>

#include "builder_test_support.h"
#include "engine_fixture.h"
#include "outside_data.h"
#include "xform/list_passes.h"

namespace {

using namespace tw::xform;
using namespace tw::xform::test;

// The fixture adds nothing to EngineTest; it only groups these tests under their own name.
class RealProfilePassTest : public EngineTest {};

// Builds the item list of one mapping by its model number: 0 goes to mappingMtrxModel, 1 to
// mappingIntrpModel and 18 to mappingGrayModel. Any other model returns zylErrUnsupported, so the
// caller skips the passes and checks for that mapping. The caller then reads *index as the number
// of items that were built.
int items_of(unsigned long* words, const zylProfileMapping& m, zylXfromItemType* items,
             int* index) {
  const zylMappingDescriptor d = descriptor_of(m);
  switch (m.model) {
    case 0:
      return MV(mappingMtrxModel)(words, items, index, m.profile, d, 0, nullptr, nullptr, 0,
                                  nullptr, 0);
    case 1:
      // The two booleans of the interpolation model tell whether the destination space and the
      // source space are XYZ, compared by four-character code.
      return MV(mappingIntrpModel)(words, items, index, m.profile, d, m.profile,
                                   m.dstSpace == tw::four_cc("XYZ "),
                                   m.srcSpace == tw::four_cc("XYZ "));
    case 18: return MV(mappingGrayModel)(words, items, index, m.profile, d, 0, m.srcSpace, m.dstSpace);
    default: return zylErrUnsupported;
  }
}

// Accepts exactly the counts 2^k + 1 for k from 0 to 8, that is 2, 3, 5 and so on up to 257. A
// grid axis of any other count, such as 4 or 20, is not in the form the kernels read.
bool grid_count(unsigned p) {
  return p == 2 || p == 3 || p == 5 || p == 9 || p == 17 || p == 33 || p == 65 || p == 129 ||
         p == 257;
}

// Checks one adjusted item by its kind. Kinds 4 and 12 are read through updt, 1 and 13 through
// intrp, and 0 and 22 through mtrx. Any other kind passes unchecked. A failed ASSERT in this void
// helper returns only from the helper, so the caller goes on with the next item.
void check_item(const zylXfromItemType& item) {
  const zylItemType& d = item.data;
  switch (item.kind) {
    case 4:
    case 12: {
      const updtDataType& t = d.updt;
      ASSERT_GE(t.inPrecision, 1);
      ASSERT_LE(t.inPrecision, 12);
      ASSERT_LE(t.outPrecision, 12);
      ASSERT_NE(t.table, nullptr);
      const auto* e = static_cast<const uint16_t*>(t.table);
      // The channels are packed end to end, each with 2^inPrecision entries. With inPrecision 8
      // and 3 channels, 768 u16 values are read, and at outPrecision 12 each must be below 4096.
      const uint32_t n = 1u << t.inPrecision;
      for (uint32_t k = 0; k < n * t.channels; ++k) ASSERT_LT(e[k], 1u << t.outPrecision) << k;
      break;
    }
    case 1:
    case 13: {
      const intrpDataType& g = d.intrp;
      ASSERT_NE(g.grid, nullptr);
      // nodes is the product of the per-axis counts. Three inputs of 17 points give 4913 nodes,
      // and with 4 outputs 19652 entries are read.
      size_t nodes = 1;
      for (int a = 0; a < g.inChannels; ++a) {
        ASSERT_TRUE(grid_count(g.gridPoints[a])) << g.gridPoints[a];
        nodes *= g.gridPoints[a];
      }
      const size_t count = nodes * g.outChannels;
      const uint32_t limit = 1u << g.outBits;
      for (size_t i = 0; i < count; ++i) {
        // Entries are u16 when outBits exceeds 8 and single bytes otherwise. With outBits 8 the
        // limit is 256, so every byte passes.
        const uint32_t v = g.outBits > 8 ? static_cast<const uint16_t*>(g.grid)[i]
                                         : static_cast<const uint8_t*>(g.grid)[i];
        ASSERT_LT(v, limit) << "entry " << i;
      }
      break;
    }
    case 0:
    case 22:
      // For matrix kinds only the precision words are checked; no table is walked.
      ASSERT_GE(d.mtrx.inPrecision, 1);
      ASSERT_LE(d.mtrx.inPrecision, 12);
      ASSERT_LE(d.mtrx.outPrecision, 12);
      break;
    default: break;
  }
}

TEST_F(RealProfilePassTest, AdjustedListsHoldKernelForms) {
  const char* profiles[] = {
      "/usr/share/color/icc/ghostscript/default_cmyk.icc",  // lut16 in, lut8 33-point out
      "/usr/share/color/icc/ghostscript/default_gray.icc",  // gray TRC
      "/usr/share/color/icc/colord/sRGB.icc",               // matrix/TRC, parametric curves
      "/usr/share/color/icc/colord/AdobeRGB1998.icc",       // matrix/TRC, gamma
      "/usr/share/color/icc/ITULab.icc",                    // Lab lookup tables
      "/usr/share/color/icc/colord/Crayons.icc",            // lookup tables
  };
  int lists = 0;
  for (const char* path : profiles) {
    SCOPED_TRACE(path);
    // A profile file that is absent or unusable is skipped; the requirement at the end decides
    // what happens when no list was checked at all.
    if (!tw_test::outside_file_usable(path)) continue;
    OpenProfile p(context_, std::string(path));
    ASSERT_EQ(p.result, zylOK);
    // Each profile is tried in directions 2 and 3 with both input flag words, always with intent
    // 1. A mapping the engine refuses is skipped rather than failed.
    for (uint32_t direction = 2; direction <= 3; ++direction) {
      for (unsigned long flags_in : {0x0ul, 0x10ul}) {
        SCOPED_TRACE(testing::Message() << "direction " << direction << " flags " << flags_in);
        void* out = nullptr;
        if (ZYL_GetMappingFromProfile(context_, p.profile, direction, 1, &out) != zylOK) continue;
        auto* mapping = static_cast<zylProfileMapping*>(out);
        auto list = std::make_unique<zylXformListType>();
        int index = 0;
        const int built = items_of(words(), *mapping, list->items, &index);
        list->count = uint16_t(index);
        // Every built item is marked alive with -1. A pass that drops an item sets its word to 0,
        // and the check loop skips it.
        for (int i = 0; i < index; ++i) list->alive[i] = -1;
        if (built == zylOK) {
          unsigned long flags = flags_in;
          // The passes run in a fixed order. adjustHQXformList may rewrite the flags, and the
          // later passes receive the rewritten word. bypassElimination gets the one-entry mapping
          // array, and the list left by adjustPrecXformList is what check_item reads.
          ASSERT_EQ(MV(adjustHQXformList)(words(), list.get(), &flags), zylOK);
          EXPECT_EQ(flags, flags_in) << "no item of these lists lacks a 16-bit kernel";
          ASSERT_EQ(MV(bypassElimination)(words(), list.get(), &mapping, 1, flags), zylOK);
          ASSERT_EQ(MV(optimizeXformList)(words(), list.get(), flags), zylOK);
          ASSERT_EQ(MV(adjustPrecXformList)(words(), list.get()), zylOK);
          for (int i = 0; i < index; ++i) {
            if (list->alive[i] == 0) continue;
            SCOPED_TRACE(describe_item(list->items[i]));
            check_item(list->items[i]);
          }
          ++lists;
        }
        // The list is released from item 0 even when building failed, so the tables of items built
        // before the failure go back to the context.
        MV(disposeXformList)(words(), list.get(), 0);
        ZYL_DisposeMapping(context_, out);
      }
    }
  }
  TW_REQUIRE_OUTSIDE_DATA(lists > 0, "the ICC profiles of the distribution packages");
}

}  // namespace
