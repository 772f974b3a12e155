// The one-output high-precision pyramid worker against the engine's own
// pyramid kernel on grids with one output.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "frame/frame.h"
#include "interp/pyramid.h"
#include "legacy/legacy.h"

namespace {

class Pyramid1Out : public EngineTest {};

// Checks that calling the worker directly on the Init's precomputed fields gives the same output
// word as the engine's own kernel on every pixel.
TEST_F(Pyramid1Out, MatchesTheKernelOnOneOutputGrids) {
  struct Row {
    int in_bits, g;
    const char* why;
  } rows[] = {
      {16, 17, "16-bit inputs, 17 points"},
      {12, 33, "12-bit inputs, the largest grid"},
      {8, 9, "8-bit inputs, 9 points"},
  };
  std::mt19937 rng(5);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // The grid has g^3 nodes and the centre table one entry per cell, (g-1)^3 of them: for g=17
    // that is 4913 and 4096.
    const size_t nodes = static_cast<size_t>(row.g) * row.g * row.g;
    const size_t cells = static_cast<size_t>(row.g - 1) * (row.g - 1) * (row.g - 1);
    auto* grid = static_cast<uint16_t*>(tw::ctx_alloc(context_, nodes * 2));
    auto* centres = static_cast<uint16_t*>(tw::ctx_alloc(context_, cells * 2));
    // Random node and centre values, so that any wrong index or axis stride shows as a mismatch.
    for (size_t i = 0; i < nodes; ++i) grid[i] = static_cast<uint16_t>(rng());
    for (size_t i = 0; i < cells; ++i) centres[i] = static_cast<uint16_t>(rng());
    zylInitIntrpHQType r{};
    r.inChannels = 3;
    r.inBits = static_cast<uint16_t>(row.in_bits);
    r.outChannels = 1;
    r.outBits = 16;
    r.gridPoints = static_cast<uint16_t>(row.g);
    r.gridTable = grid;
    r.centreTable = centres;
    void* state = nullptr;
    ASSERT_EQ(ZYL_Init3DtoNDPyrIntrpHQ(words(), &r, &state), zylOK);
    // The step is the input span per grid cell. For 12 bits and g=33 that is 4096/32 = 128, and
    // for 8 bits and g=9 it is 256/8 = 32.
    const uint32_t top = (1u << row.in_bits) - 1, step = (top + 1) / (row.g - 1);
    std::vector<uint16_t> px;
    for (int i = 0; i < 300; ++i) {
      uint16_t x[3];
      for (auto& v : x) v = static_cast<uint16_t>(rng() & top);
      // On every fifth pixel, one axis is placed exactly on a grid point. The last point,
      // (g-1)*step, equals top+1 and is clamped to top: 16*4096 = 65536 becomes 65535.
      if (i % 5 == 0) x[i % 3] = static_cast<uint16_t>(std::min<uint32_t>(top, static_cast<uint32_t>(rng() % row.g) * step));
      // On every seventh pixel, all three axes sit on the same grid point along the diagonal.
      if (i % 7 == 0) x[0] = x[1] = x[2] = static_cast<uint16_t>(std::min<uint32_t>(top, static_cast<uint32_t>(rng() % row.g) * step));
      px.insert(px.end(), {0x7777, x[0], x[1], x[2]});
    }
    px.insert(px.end(), {1, 0xFFFF, 0xFFFF, 0xFFFF});  // above the top
    std::vector<uint16_t> kernel = px, worker = px;
    // Four words per pixel: 300 probes plus the top pixel make 301.
    const auto count = static_cast<uint16_t>(px.size() / 4);
    ASSERT_EQ(ZYL_3DtoNDPyrInterpHQ(words(), kernel.data(), state, count), zylOK);
    // The state is read as the kernel's own record so its precomputed tables, strides and shift
    // can be passed straight to the worker.
    const auto& st = *static_cast<const tw::interp::PyrHQState*>(state);
    // The two words after the pyramid record are not read: zeros there must
    // change nothing, the top inputs included.
    pyrIntrp3x1DHQ(worker.data(), count, st.cell_position, st.grid_table, st.centre_table,
                   st.grid_axis1, st.grid_axis2, st.axis3, st.centre_axis1, st.centre_axis2,
                   nullptr, 0, 0, st.shift, st.step, st.stride1, st.stride2, st.stride3);
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(worker[4 * i + 3], kernel[4 * i + 3]) << "pixel " << i;
      ASSERT_EQ(worker[4 * i + 0] | worker[4 * i + 1] | worker[4 * i + 2], 0) << "pixel " << i;
    }
    // All inputs at the top: the last node exactly.
    EXPECT_EQ(worker[worker.size() - 1], grid[nodes - 1]);
    // Kill releases the state, which holds the grid and centre tables allocated above.
    EXPECT_EQ(ZYL_Kill3DtoNDPyrIntrpHQ(words(), state), zylOK);
  }
}

}  // namespace
