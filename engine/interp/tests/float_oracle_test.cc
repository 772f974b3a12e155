// Little CMS as an outside reference for the floating-point multilinear
// kernels: the same grid as a float CLUT stage of a device link, evaluated
// on float pixels without optimisation.
//
// Both place input x at x / 256 of the range below 254.5 (Little CMS's
// input is x / 256 here), where our last cell is not stretched. Little CMS
// interpolates 3 inputs tetrahedrally and 4 inputs as a blend of two
// tetrahedral results, we multilinearly: on affine grids both are exact
// (agreement to float rounding); on a smooth grid they differ by the
// curvature inside a cell, well under one code.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "frame/frame.h"
#include "interp/float_trilinear.h"
#include "lcms_link.h"

namespace {

struct LcmsFloatLink {
  cmsHPROFILE profile = nullptr;
  cmsHTRANSFORM transform = nullptr;
  LcmsFloatLink(int inputs, int outputs, int g, const std::vector<uint8_t>& grid) {
    std::vector<cmsFloat32Number> table(grid.size());
    for (size_t i = 0; i < grid.size(); ++i) table[i] = grid[i] / 255.0f;
    profile = tw_test::lcms_clut_link(cmsStageAllocCLutFloat(nullptr, g, inputs, outputs, table.data()),
                                      inputs, outputs);
    transform = cmsCreateTransform(profile, inputs == 3 ? TYPE_RGB_FLT : TYPE_CMYK_FLT, nullptr,
                                   outputs == 3 ? TYPE_RGB_FLT : TYPE_CMYK_FLT, INTENT_PERCEPTUAL,
                                   cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  }
  ~LcmsFloatLink() {
    if (transform) cmsDeleteTransform(transform);
    if (profile) cmsCloseProfile(profile);
  }
};

class FloatOracle : public EngineTest {};

TEST_F(FloatOracle, AgreesWithLittleCmsFloatClut) {
  struct Row {
    const char* why;
    int inputs, outputs, g;
    bool affine;
    double tolerance;  // on the 0..255 scale
  } rows[] = {
      {"3 to 3, affine, 17 points", 3, 3, 17, true, 1e-3},
      {"3 to 4, affine, 33 points", 3, 4, 33, true, 1e-3},
      {"4 to 4, affine, 9 points", 4, 4, 9, true, 1e-3},
      {"3 to 3, smooth, 17 points", 3, 3, 17, false, 0.5},
      {"4 to 4, smooth, 17 points", 4, 4, 17, false, 0.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    size_t nodes = 1;
    for (int a = 0; a < row.inputs; ++a) nodes *= row.g;
    std::vector<uint8_t> grid(nodes * row.outputs);
    for (size_t node = 0; node < nodes; ++node) {
      int i[4] = {};
      size_t rest = node;
      for (int a = row.inputs - 1; a >= 0; --a)
        i[a] = static_cast<int>(rest % row.g), rest /= row.g;
      for (int c = 0; c < row.outputs; ++c) {
        double v;
        if (row.affine) {
          // Slopes small enough for the finest grid to stay within 0..255.
          v = 20 + c * 10;
          for (int a = 0; a < row.inputs; ++a) v += ((a + c) % 3) * i[a] * (40 / (row.g - 1));
        } else {
          double t = 0;
          for (int a = 0; a < row.inputs; ++a) t += (0.9 - 0.5 * a) * i[a] / (row.g - 1.0);
          v = std::lround(128 + 90 * std::sin(t + 0.7 * c));
        }
        grid[node * row.outputs + c] = static_cast<uint8_t>(v);
      }
    }
    LcmsFloatLink link(row.inputs, row.outputs, row.g, grid);
    ASSERT_NE(link.transform, nullptr);

    auto* table = static_cast<uint8_t*>(tw::ctx_alloc(context_, grid.size()));
    std::copy(grid.begin(), grid.end(), table);
    zylInitTriIntrpType r{table, row.g, static_cast<uint32_t>(row.outputs)};
    void* state = nullptr;
    auto init = row.inputs == 3 ? ZYL_InitFloat3DtoNDTriIntrp : ZYL_InitFloat4DtoNDTriIntrp;
    auto apply = row.inputs == 3 ? ZYL_Float3DtoNDTriInterp : ZYL_Float4DtoNDTriInterp;
    auto kill = row.inputs == 3 ? ZYL_KillFloat3DtoNDTriIntrp : ZYL_KillFloat4DtoNDTriIntrp;
    ASSERT_EQ(init(words(), &r, &state), zylOK);

    const int count = 500;
    std::mt19937 rng(row.g + row.inputs);
    std::uniform_real_distribution<float> below(0.0f, 254.0f);
    std::vector<float> px(4 * count), in(static_cast<size_t>(row.inputs) * count),
        out(static_cast<size_t>(row.outputs) * count);
    // Little CMS takes RGB as 0..1 and CMYK as 0..100.
    const float in_scale = row.inputs == 3 ? 1 / 256.0f : 100 / 256.0f;
    const double out_scale = row.outputs == 3 ? 255.0 : 2.55;
    for (int i = 0; i < count; ++i)
      for (int a = 0; a < row.inputs; ++a) {
        const float x = below(rng);
        px[4 * i + 4 - row.inputs + a] = x;
        in[static_cast<size_t>(i) * row.inputs + a] = x * in_scale;
      }
    ASSERT_EQ(apply(words(), px.data(), state, count), zylOK);
    cmsDoTransform(link.transform, in.data(), out.data(), count);
    for (int i = 0; i < count; ++i)
      for (int c = 0; c < row.outputs; ++c)
        ASSERT_NEAR(px[4 * i + 4 - row.outputs + c],
                    out[static_cast<size_t>(i) * row.outputs + c] * out_scale, row.tolerance)
            << "pixel " << i << " c " << c;
    EXPECT_EQ(kill(words(), state), zylOK);
  }
}

}  // namespace
