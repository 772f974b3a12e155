// Little CMS as an outside reference for the per-axis-grid kernels (and
// the 16-bit uniform-grid ones): a v4 device link whose CLUT has a
// different number of grid points on each input, built and saved by Little CMS and read back from memory, evaluated
// at 16 bits against our 16-bit kernel (16-bit inputs) and our 8-bit kernel
// (8-bit codes, the same table's high bytes).
//
// The two differ by design in small ways: we place a 16-bit input v at
// v / 2^16 of the range (the top values stretched onto the last node) and
// truncate, Little CMS places it at v / 65535 and rounds. With 3 inputs
// both cut the cell into the same six tetrahedra, so on a smooth table the
// 16-bit results stay within 2 codes. With 4 inputs Little CMS interpolates
// the first axis linearly between two tetrahedral results where we use one
// simplex; the difference is of second order in the cell size and reaches
// about 170 codes of 65535 on the coarse 4-input grid below. At 8 bits the
// input positions differ by up to one level (v / 256 against v / 255).
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "lcms_link.h"
#include "interp/tests/axis_test_util.h"

namespace {

using namespace tw::interp::test;

// A smooth colour function of the node position p (each 0..1), 16-bit.
uint16_t smooth(const int* node, const int* points, int inputs, int c) {
  double p[4] = {};
  for (int a = 0; a < inputs; ++a) p[a] = node[a] / static_cast<double>(points[a] - 1);
  const double t = 0.9 * p[0] - 0.6 * p[1] + 0.5 * p[2] + 0.4 * p[3];
  const double v = 0.5 + 0.27 * std::sin(t + 0.9 * c) + 0.1 * p[c % inputs] * p[(c + 1) % inputs];
  return static_cast<uint16_t>(std::lround(v * 65535));
}

// A v4 device link holding the table as a CLUT of the given grid points,
// saved to memory and opened again; the pipeline is its A-to-B tag.
struct GranularLink {
  cmsHPROFILE profile = nullptr;
  const cmsPipeline* lut = nullptr;

  GranularLink(int inputs, int outputs, const int* points, const std::vector<uint16_t>& table) {
    cmsUInt32Number grid[cmsMAXCHANNELS] = {};
    for (int a = 0; a < inputs; ++a) grid[a] = static_cast<cmsUInt32Number>(points[a]);
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, inputs, outputs);
    // The lutAtoB type wants curves on both sides of the CLUT: identities.
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, inputs, nullptr));
    cmsPipelineInsertStage(pipe, cmsAT_END,
                           cmsStageAllocCLut16bitGranular(nullptr, grid, inputs, outputs, table.data()));
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, outputs, nullptr));
    cmsHPROFILE link = tw_test::lcms_link_profile(pipe, inputs, outputs);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(link, nullptr, &size);
    bytes.resize(size);
    cmsSaveProfileToMem(link, bytes.data(), &size);
    cmsCloseProfile(link);
    profile = cmsOpenProfileFromMem(bytes.data(), size);
    if (profile) lut = static_cast<const cmsPipeline*>(cmsReadTag(profile, cmsSigAToB0Tag));
  }
  ~GranularLink() {
    if (profile) cmsCloseProfile(profile);
  }
  std::vector<uint8_t> bytes;
};

class AxisOracle : public EngineTest {};

TEST_F(AxisOracle, AgreesWithLittleCms) {
  struct Row {
    const char* why;
    Kind kind;  // of the 16-bit kernel
    int inputs, outputs;
    int points[4];
    int tolerance16, tolerance8;
  } rows[] = {
      {"RGB to RGB, 9 x 17 x 5", Kind::kCrvHQ, 3, 3, {9, 17, 5}, 2, 2},
      {"RGB to CMYK, 33 x 9 x 17", Kind::kCrvHQ, 3, 4, {33, 9, 17}, 2, 2},
      {"RGB to RGB, 3 x 65 x 9", Kind::kCrvHQ, 3, 3, {3, 65, 9}, 2, 2},
      {"CMYK to CMYK, 9 x 5 x 17 x 3", Kind::kCrvHQ, 4, 4, {9, 5, 17, 3}, 256, 2},
      {"RGB to RGB, uniform 17, high-precision kernel", Kind::kHQ, 3, 3, {17, 17, 17}, 2, 2},
      {"RGB to CMYK, uniform 33, high-precision kernel", Kind::kHQ, 3, 4, {33, 33, 33}, 2, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const AxisFamily& wide = axis_family(row.kind, row.inputs);
    const AxisFamily& narrow = axis_family(Kind::kCrv, row.inputs);
    GridCase ws{}, ns{};
    ws.inputs = ns.inputs = row.inputs;
    ws.n = ns.n = row.outputs;
    ws.bits = 16, ns.bits = 8;
    for (int a = 0; a < row.inputs; ++a) ws.points[a] = ns.points[a] = row.points[a];
    auto value = [&](const int* node, int c) { return smooth(node, row.points, row.inputs, c); };
    ASSERT_NE(alloc_case_grid(context_, ws, 2, value), nullptr);
    ASSERT_NE(alloc_case_grid(context_, ns, 1, [&](const int* node, int c) { return value(node, c) >> 8; }), nullptr);
    const std::vector<uint16_t> table(static_cast<uint16_t*>(ws.grid),
                                      static_cast<uint16_t*>(ws.grid) + spec_entries(ws));
    GranularLink link(row.inputs, row.outputs, row.points, table);
    ASSERT_NE(link.lut, nullptr);
    void* wst = nullptr;
    void* nst = nullptr;
    ASSERT_EQ(wide.init(words(), ws, &wst), zylOK);
    ASSERT_EQ(narrow.init(words(), ns, &nst), zylOK);

    // Random colours plus every combination of a few edge values.
    std::mt19937 rng(row.points[0] * 10 + row.inputs);
    const int count = 3000;
    const uint8_t edges[] = {0, 1, 127, 128, 247, 248, 254, 255};
    std::vector<uint16_t> in16(static_cast<size_t>(count) * 4), px16(static_cast<size_t>(count) * 4),
        px8(static_cast<size_t>(count) * 4);
    for (int i = 0; i < count; ++i)
      for (int a = 0; a < row.inputs; ++a) {
        const uint8_t code = i < 512 ? edges[(i >> (3 * a)) & 7] : static_cast<uint8_t>(rng());
        in16[4 * i + a] = i < 1024 ? static_cast<uint16_t>(code * 257) : static_cast<uint16_t>(rng());
        px16[4 * i + 4 - row.inputs + a] = in16[4 * i + a];
        px8[4 * i + 4 - row.inputs + a] = code;
      }
    ASSERT_EQ(wide.apply(words(), px16.data(), wst, count), zylOK);
    ASSERT_EQ(narrow.apply(words(), px8.data(), nst, count), zylOK);
    int worst16 = 0, worst8 = 0;
    for (int i = 0; i < count; ++i) {
      cmsUInt16Number want[cmsMAXCHANNELS];
      cmsPipelineEval16(&in16[4 * i], want, link.lut);
      for (int c = 0; c < row.outputs; ++c) {
        const int diff = std::abs(px16[4 * i + 4 - row.outputs + c] - want[c]);
        worst16 = std::max(worst16, diff);
        ASSERT_LE(diff, row.tolerance16) << "pixel " << i << " channel " << c;
      }
      // The first 1024 pixels' 16-bit inputs are the 8-bit codes times 257.
      if (i >= 1024) continue;
      for (int c = 0; c < row.outputs; ++c) {
        const int diff = std::abs(px8[4 * i + 4 - row.outputs + c] - (want[c] + 128) / 257);
        worst8 = std::max(worst8, diff);
        ASSERT_LE(diff, row.tolerance8) << "8-bit pixel " << i << " channel " << c;
      }
    }
    RecordProperty(std::string("worst16 ") + row.why, worst16);
    RecordProperty(std::string("worst8 ") + row.why, worst8);
    EXPECT_EQ(wide.kill(words(), wst), zylOK);
    EXPECT_EQ(narrow.kill(words(), nst), zylOK);
  }
}

}  // namespace
