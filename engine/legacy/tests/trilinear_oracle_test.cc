// The 11-bit and 16-bit-grid trilinear families against Little CMS's 16-bit
// trilinear interpolation on the same grids.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "frame/frame.h"
#include "zyl_legacy.h"

// Little CMS exports its interpolation-parameter builder without declaring it
// in the plugin header; this is its prototype.
extern "C" cmsInterpParams* _cmsComputeInterpParams(cmsContext context, cmsUInt32Number samples,
                                                    cmsUInt32Number inputs, cmsUInt32Number outputs,
                                                    const void* table, cmsUInt32Number flags);
extern "C" void _cmsFreeInterpParams(cmsInterpParams* p);

namespace {

class TrilinearOracle : public EngineTest {};

// These kernels truncate (up to 1 + 2^-guard codes below the exact value);
// Little CMS rounds each of its seven linear steps to an integer (up to
// about a code either way). Two codes apart is the most the two can
// honestly differ; the double reference of the main test holds the tighter
// bound.
constexpr int kTolerance = 2;

// Smooth grids (an affine function with a bounded wobble), so that the two
// input scalings (v / step here, u / 65535 there, matched to the nearest u)
// differ by well under a code.
TEST_F(TrilinearOracle, AgreesWithLittleCms) {
  struct Row {
    bool hq;
    int bits, g, n;
    const char* why;
  } rows[] = {
      {false, 11, 17, 3, "11-bit family, 17 points"},
      {false, 11, 9, 1, "11-bit family, 9 points, one output"},
      {true, 16, 17, 3, "16-bit grid, 16 input bits"},
      {true, 12, 33, 4, "16-bit grid, 12 input bits, four outputs"},
  };
  std::mt19937 rng(17);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const size_t nodes = static_cast<size_t>(row.g) * row.g * row.g;
    std::vector<uint16_t> table(nodes * row.n);
    for (size_t node = 0; node < nodes; ++node) {
      const double x = double(node / (row.g * row.g)) / (row.g - 1);
      const double y = double(node / row.g % row.g) / (row.g - 1);
      const double z = double(node % row.g) / (row.g - 1);
      for (int c = 0; c < row.n; ++c) {
        const double v = 0.3 + 0.1 * x + 0.08 * y + 0.06 * z + 0.02 * c * x * y + 0.001 * (rng() % 100) / 100.0;
        table[node * row.n + c] = static_cast<uint16_t>(std::lround(v * 65535));
      }
    }
    auto* grid = static_cast<uint16_t*>(tw::ctx_alloc(context_, table.size() * 2));
    std::memcpy(grid, table.data(), table.size() * 2);
    void* state = nullptr;
    if (row.hq) {
      zylInitIntrpHQType r{};
      r.inChannels = 3;
      r.inBits = static_cast<uint16_t>(row.bits);
      r.outChannels = static_cast<uint16_t>(row.n);
      r.gridPoints = static_cast<uint16_t>(row.g);
      r.gridTable = grid;
      ASSERT_EQ(ZYL_InitNDtoNDTriIntrpHQ(words(), &r, &state), zylOK);
    } else {
      zylInitTriIntrpType r{reinterpret_cast<uint8_t*>(grid), row.g, static_cast<uint32_t>(row.n)};
      ASSERT_EQ(ZYL_Init3DtoNDTri16PrecIntrp(words(), &r, &state), zylOK);
    }
    cmsInterpParams* p = _cmsComputeInterpParams(nullptr, static_cast<cmsUInt32Number>(row.g), 3,
                                                 static_cast<cmsUInt32Number>(row.n), table.data(),
                                                 CMS_LERP_FLAGS_16BITS | CMS_LERP_FLAGS_TRILINEAR);
    ASSERT_NE(p, nullptr);
    const uint32_t top = (1u << row.bits) - 1;
    const double step = double(top + 1) / (row.g - 1);
    std::vector<uint16_t> px;
    std::vector<std::array<cmsUInt16Number, 3>> lcms_in;
    for (int i = 0; i < 400; ++i) {
      uint16_t v[3];
      for (auto& a : v) a = static_cast<uint16_t>(i == 0 ? top : rng() & top);
      px.insert(px.end(), {0, v[0], v[1], v[2]});
      std::array<cmsUInt16Number, 3> u;
      for (int a = 0; a < 3; ++a) {
        const double pos = v[a] == top ? row.g - 1 : v[a] / step;
        u[a] = static_cast<cmsUInt16Number>(std::lround(pos * 65535.0 / (row.g - 1)));
      }
      lcms_in.push_back(u);
    }
    const auto count = static_cast<uint16_t>(px.size() / 4);
    ASSERT_EQ(row.hq ? ZYL_3DtoNDTriInterpHQ(words(), px.data(), state, count)
                     : ZYL_3DtoNDTri16PrecInterp(words(), px.data(), state, count),
              zylOK);
    for (size_t i = 0; i < count; ++i) {
      cmsUInt16Number out[4];
      p->Interpolation.Lerp16(lcms_in[i].data(), out, p);
      for (int c = 0; c < row.n; ++c)
        ASSERT_LE(std::abs(int(px[4 * i + 4 - row.n + c]) - int(out[c])), kTolerance)
            << "pixel " << i << " channel " << c << ": ours " << px[4 * i + 4 - row.n + c]
            << ", Little CMS " << out[c];
    }
    _cmsFreeInterpParams(p);
    EXPECT_EQ(row.hq ? ZYL_KillNDtoNDTriIntrpHQ(words(), state)
                     : ZYL_Kill3DtoNDTri16PrecIntrp(words(), state),
              zylOK);
  }
}

}  // namespace
