// Little CMS as an outside reference: the same 17- and 33-point grids as a
// CLUT stage of a device link, evaluated without optimisation, against the
// word-layout 3- and 4-input kernels.
//
// The two differ by design in small ways: our kernels place input v at
// v / 256 of the range (255 stretched onto the last node) and truncate,
// Little CMS places it at v / 255 and rounds; for 4 inputs Little CMS
// interpolates the first axis linearly between two 3-D tetrahedral results
// where we use one 4-D simplex. On smooth grids that stays within 1 code for
// 3 inputs and 2 codes for 4.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "lcms_link.h"
#include "interp/tests/interp_test_util.h"

namespace {

using namespace tw::interp::test;

// A smooth colour function of the node position p (each 0..1).
uint8_t smooth(const int* node, int inputs, int g, int c) {
  double p[4];
  for (int a = 0; a < inputs; ++a) p[a] = node[a] / static_cast<double>(g - 1);
  double t = 0.9 * p[0] - 0.6 * p[1] + 0.5 * p[2] + (inputs > 3 ? 0.4 * p[3] : 0.0);
  double v = 128 + 70 * std::sin(t + 0.9 * c) + 25 * p[c % inputs] * p[(c + 1) % inputs];
  return static_cast<uint8_t>(std::lround(v));
}

struct LcmsLink {
  cmsHPROFILE profile = nullptr;
  cmsHTRANSFORM transform = nullptr;

  LcmsLink(int inputs, int outputs, int g, const std::vector<uint8_t>& grid) {
    std::vector<cmsUInt16Number> table(grid.size());
    for (size_t i = 0; i < grid.size(); ++i) table[i] = static_cast<cmsUInt16Number>(grid[i] * 257);
    profile = tw_test::lcms_clut_link(cmsStageAllocCLut16bit(nullptr, g, inputs, outputs, table.data()),
                                      inputs, outputs);
    transform = cmsCreateTransform(profile, inputs == 3 ? TYPE_RGB_8 : TYPE_CMYK_8, nullptr,
                                   outputs == 3 ? TYPE_RGB_8 : TYPE_CMYK_8, INTENT_PERCEPTUAL,
                                   cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  }
  ~LcmsLink() {
    if (transform) cmsDeleteTransform(transform);
    if (profile) cmsCloseProfile(profile);
  }
};

class Oracle : public EngineTest {};

TEST_F(Oracle, AgreesWithLittleCms) {
  struct Row {
    const char* why;
    int inputs, outputs, g, tolerance;
  } rows[] = {
      {"RGB to RGB, 17 points", 3, 3, 17, 1},
      {"RGB to RGB, 33 points", 3, 3, 33, 1},
      {"RGB to CMYK, 17 points", 3, 4, 17, 1},
      {"CMYK to CMYK, 17 points", 4, 4, 17, 2},
      {"CMYK to CMYK, 33 points", 4, 4, 33, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const Family& f = family(row.inputs, false);
    uint8_t* grid = alloc_grid(context_, row.inputs, row.g, row.outputs, [&](const int* node, int c) {
      return smooth(node, row.inputs, row.g, c);
    });
    ASSERT_NE(grid, nullptr);
    std::vector<uint8_t> copy(grid, grid + grid_entries(row.inputs, row.g, row.outputs));
    LcmsLink link(row.inputs, row.outputs, row.g, copy);
    ASSERT_NE(link.transform, nullptr);
    zylInitTetraIntrpType r = record(row.inputs, row.g, row.outputs, grid);
    void* state = nullptr;
    ASSERT_EQ(f.init(words(), &r, &state), zylOK);

    // Random colours plus every combination of a few edge values.
    std::mt19937 rng(row.g * 10 + row.inputs);
    std::vector<uint8_t> in;
    const uint8_t edges[] = {0, 1, 127, 128, 247, 248, 254, 255};
    for (int i = 0; i < 4096; ++i)
      for (int a = 0; a < row.inputs; ++a)
        in.push_back(i < 512 ? edges[(i >> (3 * a)) & 7] : static_cast<uint8_t>(rng()));
    const int count = 4096;
    std::vector<uint16_t> px(static_cast<size_t>(count) * 4);
    for (int i = 0; i < count; ++i)
      for (int a = 0; a < row.inputs; ++a) px[4 * i + 4 - row.inputs + a] = in[i * row.inputs + a];
    ASSERT_EQ(f.apply(words(), px.data(), state, count), zylOK);
    std::vector<uint8_t> want(static_cast<size_t>(count) * row.outputs);
    cmsDoTransform(link.transform, in.data(), want.data(), count);

    int worst = 0;
    for (int i = 0; i < count; ++i)
      for (int c = 0; c < row.outputs; ++c) {
        const int got = px[4 * i + 4 - row.outputs + c];
        const int diff = std::abs(got - want[i * row.outputs + c]);
        worst = std::max(worst, diff);
        ASSERT_LE(diff, row.tolerance) << "pixel " << i << " channel " << c;
      }
    RecordProperty(std::string("worst ") + row.why, worst);
    EXPECT_EQ(f.kill(words(), state), zylOK);
  }
}

}  // namespace
