// lut8 and lut16 mapping models on small tables built in the test: the
// items for each side and PCS, the 16-bit model for a PCS XYZ side, the
// gamut flag, the capacity limit and every allocation failure.
#include <gtest/gtest.h>

#include <functional>

#include "builder_test_support.h"
#include "engine_fixture.h"
#include "xform/model_lut_common.h"

namespace tw::xform::test {
namespace {

using Items = std::vector<std::string>;

// Checks how mappingIntrpModel handles lut8 and lut16 tags, each put by printer into a profile
// with a white point. The table-driven test compares the dump written from index 2. It then finds
// the grid item and checks that it holds the tag's own samples, which the test reads as k*7 for
// 1-byte entries and k*977 for 2-byte entries. It also checks that the leading matrix item has 1
// at [1][1]. Other tests cover the XYZ matrix scale by position, the list capacity, malformed or
// missing tags, check_grid_points alone, and every allocation failure.
zylMappingDescriptor lut_descriptor(uint32_t direction, uint32_t tag, uint32_t intent = 1) {
  zylMappingDescriptor d{};
  d.direction = direction;
  d.intent = intent;
  d.tagSignature = tag;
  d.model = 1;
  return d;
}

// space and pcs set the header, so rows can pick CMYK or RGB, and Lab or XYZ. The lut is moved in
// under the given signature.
std::vector<uint8_t> printer(uint32_t space, uint32_t pcs, uint32_t tag, std::vector<uint8_t> lut) {
  tw_test::ProfileShape s;
  s.device_class = tw::four_cc("prtr");
  s.color_space = space;
  s.pcs = pcs;
  s.tag(tw::four_cc("wtpt"), xyz_tag(0.9642, 1.0, 0.8249)).tag(tag, std::move(lut));
  return s.build();
}

class LutModels : public EngineTest {};

// Same dump convention as the lutAtoB tests: items in the order written, compared exactly.
TEST_F(LutModels, ItemsByTableSideAndConnectionSpace) {
  struct Row {
    const char* why;
    uint32_t space, pcs, tag, direction;
    std::vector<uint8_t> lut;
    int dst_xyz, src_xyz;
    Items items;
  };
  const Row rows[] = {
      {"lut8 A2B0 to Lab, identity input curves dropped",
       tw::four_cc("RGB "),
       tw::four_cc("Lab "),
       tw::four_cc("A2B0"),
       2,
       lut_tag(false, 3, 3, 9),
       0,
       0,
       {"matrix 8/8/8 scale 0 xyz 0 mode 0", "lut 3->3 grid 9x9x9 8/8 bytes 1 pcs -1",
        "table 3 ch 8/8 entries 256 x1 inv 0 xyz 0 gamut 0"}},
      {"lut8 with bent input curves",
       tw::four_cc("RGB "),
       tw::four_cc("Lab "),
       tw::four_cc("A2B0"),
       2,
       lut_tag(false, 3, 3, 5, true),
       0,
       0,
       {"matrix 8/8/8 scale 0 xyz 0 mode 0", "table 3 ch 8/8 entries 256 x1 inv 0 xyz 0 gamut 0",
        "lut 3->3 grid 5x5x5 8/8 bytes 1 pcs -1",
        "table 3 ch 8/8 entries 256 x1 inv 0 xyz 0 gamut 0"}},
      {"lut16 B2A0 of a CMYK printer from Lab",
       tw::four_cc("CMYK"),
       tw::four_cc("Lab "),
       tw::four_cc("B2A0"),
       3,
       lut_tag(true, 3, 4, 17, false, 1024),
       0,
       0,
       {"matrix 8/8/8 scale 0 xyz 0 mode 0", "table 3 ch 8/8 entries 1024 x2 inv 0 xyz 0 gamut 0",
        "lut 3->4 grid 17x17x17 8/8 bytes 2 pcs 2",
        "table 4 ch 8/8 entries 1024 x2 inv 0 xyz 0 gamut 0"}},
      {"lut16 A2B0 of a CMYK printer to Lab",
       tw::four_cc("CMYK"),
       tw::four_cc("Lab "),
       tw::four_cc("A2B0"),
       2,
       lut_tag(true, 4, 3, 5),
       0,
       0,
       {"matrix 8/8/8 scale 0 xyz 0 mode 0", "table 4 ch 8/8 entries 256 x2 inv 0 xyz 0 gamut 0",
        "lut 4->3 grid 5x5x5x5 8/8 bytes 2 pcs 1",
        "table 3 ch 8/8 entries 256 x2 inv 0 xyz 0 gamut 0"}},
      {"lut16 to XYZ: the 16-bit model",
       tw::four_cc("RGB "),
       tw::four_cc("XYZ "),
       tw::four_cc("A2B1"),
       2,
       lut_tag(true, 3, 3, 17),
       1,
       0,
       {"matrix 8/8/8 scale 0 xyz 0 mode 0", "table16 3 ch 8/11 entries 256 x2 inv 0 xyz 0 gamut 0",
        "lut16 3->3 grid 17x17x17 11/11 bytes 2 pcs 0",
        "table16 3 ch 11/11 entries 256 x2 inv 0 xyz 1 gamut 0"}},
      {"lut16 from XYZ: the 16-bit model reads XYZ; its matrix leaves the scale open",
       tw::four_cc("RGB "),
       tw::four_cc("XYZ "),
       tw::four_cc("B2A0"),
       3,
       lut_tag(true, 3, 3, 9),
       0,
       1,
       {TW_LEGACY ? "matrix 8/8/8 scale 0 xyz 1 mode 0" : "matrix 8/8/8 scale 3 xyz 1 mode 0",
        "table16 3 ch 11/11 entries 256 x2 inv 0 xyz 0 gamut 0",
        "lut16 3->3 grid 9x9x9 11/11 bytes 2 pcs 0",
        "table16 3 ch 11/8 entries 256 x2 inv 0 xyz 0 gamut 0"}},
      {"lut8 to XYZ stays 8-bit with 11-bit output",
       tw::four_cc("RGB "),
       tw::four_cc("XYZ "),
       tw::four_cc("A2B0"),
       2,
       lut_tag(false, 3, 3, 9),
       1,
       0,
       {"matrix 8/8/8 scale 0 xyz 0 mode 0", "lut 3->3 grid 9x9x9 8/8 bytes 1 pcs 0",
        "table 3 ch 8/11 entries 256 x1 inv 0 xyz 1 gamut 0"}},
      {"gamut table: gamut flag on the output curves",
       tw::four_cc("CMYK"),
       tw::four_cc("Lab "),
       tw::four_cc("gamt"),
       5,
       lut_tag(false, 3, 1, 9),
       0,
       0,
       {"matrix 8/8/8 scale 0 xyz 0 mode 0", "lut 3->1 grid 9x9x9 8/8 bytes 1 pcs 0",
        "table 1 ch 8/8 entries 256 x1 inv 0 xyz 0 gamut -1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    OpenProfile p(context_, printer(row.space, row.pcs, row.tag, row.lut));
    ASSERT_EQ(p.result, zylOK);
    ItemArray a;
    // Starts at 2, so slot 2 is the leading matrix that is checked below, and the grid search
    // covers [2, index).
    int index = 2;
    const int result = MV(mappingIntrpModel)(
        words(), a.get(), &index, p.profile,
        lut_descriptor(row.direction, row.tag, row.tag == tw::four_cc("A2B1") ? 2 : 1), p.profile,
        row.dst_xyz, row.src_xyz);
    ASSERT_EQ(result, zylOK);
    EXPECT_EQ(describe(a.get(), 2, index), row.items);
    // Takes the last item of kind 1 or 13, the two kinds this loop accepts as grids.
    const intrpDataType* grid = nullptr;
    for (int i = 2; i < index; ++i)
      if (a.get()[i].kind == 1 || a.get()[i].kind == 13) grid = &a.get()[i].data.intrp;
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->centre, nullptr);
    // The grid is the tag's, sample for sample.
    const bool wide = grid->entryBytes == 2;
    const uint8_t* g = static_cast<const uint8_t*>(grid->grid);
    // Entries 0, 1 and 37. For example, a 2-byte grid must hold 37*977 = 36149 at entry 37, and a
    // 1-byte grid must hold uint8_t(259) = 3.
    for (uint64_t k : {0ull, 1ull, 37ull}) {
      if (wide) {
        uint16_t v;
        // memcpy avoids an unaligned 16-bit read from the byte pointer.
        std::memcpy(&v, g + 2 * k, 2);
        EXPECT_EQ(v, uint16_t(k * 977));
      } else {
        EXPECT_EQ(g[k], uint8_t(k * 7));
      }
    }
    // In every row, slot 2 holds the leading matrix item.
    EXPECT_EQ(a.get()[2].data.mtrx.matrix[1][1], 1.0f);
    release_items(context_, a.get(), 2, index);
  }
}

// The matrix of a lut16 that reads XYZ leaves its scale to the passes
// after earlier items; at the head of the list it reads the caller's XYZ,
// already in the table's half-range form, and keeps scale 0.
TEST_F(LutModels, XyzMatrixScaleByPlaceInTheList) {
  OpenProfile p(context_, printer(tw::four_cc("RGB "), tw::four_cc("XYZ "), tw::four_cc("B2A0"),
                                  lut_tag(true, 3, 3, 9)));
  ASSERT_EQ(p.result, zylOK);
  // Start 0 puts the matrix at the head of the list, and start 1 puts it after an earlier slot.
  for (int start : {0, 1}) {
    SCOPED_TRACE(start);
    ItemArray a;
    int index = start;
    ASSERT_EQ(MV(mappingIntrpModel)(words(), a.get(), &index, p.profile,
                                    lut_descriptor(3, tw::four_cc("B2A0")), p.profile, 0, 1),
              zylOK);
    // The matrix is marked as reading XYZ wherever it sits. Only scaleType depends on its place.
    EXPECT_EQ(a.get()[start].data.mtrx.xyzMark, 1u);
    EXPECT_EQ(a.get()[start].data.mtrx.scaleType, start == 0 || TW_LEGACY ? 0u : 3u);
    release_items(context_, a.get(), start, index);
  }
}

// This lut8 with bent input curves needs 4 slots: matrix, table, lut, table. Each start below
// leaves fewer.
TEST_F(LutModels, FullListReleasesEveryTable) {
  OpenProfile p(context_, printer(tw::four_cc("RGB "), tw::four_cc("Lab "), tw::four_cc("A2B0"),
                                  lut_tag(false, 3, 3, 5, true)));
  ASSERT_EQ(p.result, zylOK);
  for (int start : {kMaxItems - 3, kMaxItems - 1, kMaxItems}) {
    SCOPED_TRACE(start);
    ItemArray a;
    int index = start;
    EXPECT_EQ(MV(mappingIntrpModel)(words(), a.get(), &index, p.profile,
                                    lut_descriptor(2, tw::four_cc("A2B0")), p.profile, 0, 0),
              zylErrListFull);
    EXPECT_EQ(index, start);
  }
  ItemArray a;
  // kMaxItems - 4 is exactly enough room.
  int index = kMaxItems - 4;
  ASSERT_EQ(MV(mappingIntrpModel)(words(), a.get(), &index, p.profile,
                                  lut_descriptor(2, tw::four_cc("A2B0")), p.profile, 0, 0),
            zylOK);
  EXPECT_EQ(index, kMaxItems);
  release_items(context_, a.get(), kMaxItems - 4, kMaxItems);
}

TEST_F(LutModels, MalformedAndMissingTables) {
  // Every profile holds only an A2B0 tag, so asking for B2A0 finds no table.
  struct Row {
    const char* why;
    std::vector<uint8_t> lut;
    uint32_t tag;
    int result;
  } rows[] = {
      {"no table for the mapping", lut_tag(false, 3, 3, 5), tw::four_cc("B2A0"), zylErrTagNotFound},
      {"grid of one point", lut_tag(false, 3, 3, 1), tw::four_cc("A2B0"), zylErrMalformed},
      {"grid cut short",
       [] {
         auto t = lut_tag(true, 3, 3, 9);
         // The tag now ends before the data it declares, which the row expects to give
         // zylErrShortTag.
         t.resize(t.size() - 600);
         return t;
       }(),
       tw::four_cc("A2B0"), zylErrShortTag},
      {"two inputs", lut_tag(false, 2, 3, 5), tw::four_cc("A2B0"), zylErrNotImplemented},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    OpenProfile p(context_,
                  printer(tw::four_cc("RGB "), tw::four_cc("Lab "), tw::four_cc("A2B0"), row.lut));
    ASSERT_EQ(p.result, zylOK);
    ItemArray a;
    int index = 0;
    EXPECT_EQ(MV(mappingIntrpModel)(words(), a.get(), &index, p.profile,
                                    lut_descriptor(row.tag == tw::four_cc("B2A0") ? 3 : 2, row.tag),
                                    p.profile, 0, 0),
              row.result);
    // No refusal may move the index.
    EXPECT_EQ(index, 0);
  }
  ItemArray a;
  int index = 0;
  // A null word list is refused with zylErrNoContext, even with null profiles.
  EXPECT_EQ(MV(mappingIntrpModel)(nullptr, a.get(), &index, nullptr,
                                  lut_descriptor(2, tw::four_cc("A2B0")), nullptr, 0, 0),
            zylErrNoContext);
}

// check_grid_points alone: it refuses axes below 2 points and node totals beyond the limit.
TEST_F(LutModels, GridShapesRefusedBeforeAnyLaterStepWalksThem) {
  struct Row {
    std::vector<uint16_t> points;
    int result;
    const char* why;
  } rows[] = {
      {{17, 17, 17}, zylOK, "an ordinary grid"},
      {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, zylOK, "ten inputs of five points"},
      {{16, 16, 16, 16, 16, 16, 16, 16},
       zylErrMalformed,
       "16^8 nodes: 2^32 would wrap a 32-bit count to 0"},
      {{255, 255, 255, 255}, zylErrMalformed, "more nodes than any later step may walk"},
      {{9, 1, 9}, zylErrMalformed, "an axis of one point has no cell"},
      {{0, 9, 9}, zylErrMalformed, "an axis of no point"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // For example, five points on ten axes give 5^10 = 9765625 nodes and pass. Sixteen points on
    // eight axes give 16^8 = 2^32, and 255^4 = 4228250625, so both are refused.
    EXPECT_EQ(check_grid_points(row.points.data(), unsigned(row.points.size())), row.result);
  }
}

TEST_F(LutModels, EveryAllocationFailure) {
  for (bool xyz : {false, true}) {
    SCOPED_TRACE(xyz);
    OpenProfile p(context_,
                  printer(tw::four_cc("RGB "), xyz ? tw::four_cc("XYZ ") : tw::four_cc("Lab "),
                          tw::four_cc("A2B0"), lut_tag(true, 3, 3, 5, true)));
    ASSERT_EQ(p.result, zylOK);
    // Each allocation fails in turn. run_and_release frees whatever a successful run wrote.
    walk_allocation_failures([&] {
      return run_and_release(context_, [&](zylXfromItemType* items, int* index) {
        return MV(mappingIntrpModel)(words(), items, index, p.profile,
                                     lut_descriptor(2, tw::four_cc("A2B0")), p.profile, xyz, 0);
      });
    });
  }
}

}  // namespace
}  // namespace tw::xform::test
