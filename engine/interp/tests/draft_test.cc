// Draft RGB/CMY kernel: separable interpolation along each channel's own
// axis of a 33-point grid, rounded to nearest, on compact 4-byte pixels.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine_fixture.h"
#include "interp/tests/interp_test_util.h"

namespace {

using namespace tw::interp::test;

class Draft : public EngineTest {
 protected:
  // A random 33-point grid, its copy for the expectations, and the state.
  void* make(std::vector<uint8_t>* copy) {
    std::mt19937 rng(33);
    uint8_t* grid = alloc_grid(context_, 3, 33, 3, [&](const int*, int) { return rng() & 0xFF; });
    copy->assign(grid, grid + 33 * 33 * 33 * 3);
    zylInitDraftRGB2CMYType r{grid, 33, -1};
    void* state = nullptr;
    EXPECT_EQ(ZYL_InitDraftRGB2CMY(words(), &r, &state), zylOK);
    return state;
  }
};

int entry(const std::vector<uint8_t>& grid, int i1, int i2, int i3, int c) {
  return grid[((i1 * 33 + i2) * 33 + i3) * 3 + c];
}

// Output c between the node below the pixel and the next node along axis c,
// in eighths, halves rounded up; the other inputs only choose the node.
int expect(const std::vector<uint8_t>& grid, const uint8_t* x, int c) {
  int node[3] = {x[0] / 8, x[1] / 8, x[2] / 8};
  int f = x[c] % 8;
  int lower = entry(grid, node[0], node[1], node[2], c);
  node[c] += 1;
  int upper = entry(grid, node[0], node[1], node[2], c);
  return ((8 - f) * lower + f * upper + 4) >> 3;
}

TEST_F(Draft, SeparableInterpolation) {
  std::vector<uint8_t> grid;
  void* state = make(&grid);
  ASSERT_NE(state, nullptr);
  struct Row {
    const char* why;
    uint8_t x[3];
  } rows[] = {
      {"black: node (0, 0, 0)", {0, 0, 0}},
      {"255 on every axis: 7/8 from node 31 to 32", {255, 255, 255}},
      {"255 on the first axis only", {255, 17, 100}},
      {"multiples of 8 give node entries", {64, 8, 248}},
      {"one axis on a node, the others between", {16, 13, 201}},
  };
  std::vector<uint8_t> px;
  for (const Row& row : rows) px.insert(px.end(), {0xEE, row.x[0], row.x[1], row.x[2]});
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i)
    px.insert(px.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(rng()),
                         static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
  const std::vector<uint8_t> in = px;
  const int count = static_cast<int>(px.size() / 4);
  ASSERT_EQ(ZYL_DraftRGB2CMY(words(), px.data(), state, static_cast<uint16_t>(count)), zylOK);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i < 5 ? rows[i].why : "random pixel");
    EXPECT_EQ(px[4 * i], in[4 * i]) << "byte 0 is not the kernel's";
    for (int c = 0; c < 3; ++c) EXPECT_EQ(px[4 * i + 1 + c], expect(grid, &in[4 * i + 1], c));
  }
  EXPECT_EQ(px[1], grid[0]);
  EXPECT_EQ(px[5], (entry(grid, 31, 31, 31, 0) + 7 * entry(grid, 32, 31, 31, 0) + 4) >> 3);
  EXPECT_EQ(px[13], entry(grid, 8, 1, 31, 0));
  EXPECT_EQ(ZYL_KillDraftRGB2CMY(words(), state), zylOK);
}

// A run of one colour with different alpha bytes keeps every alpha: the
// pixmap driver runs this kernel on the caller's own pixels.
TEST_F(Draft, RepeatedColoursKeepTheirAlpha) {
  std::vector<uint8_t> grid;
  void* state = make(&grid);
  ASSERT_NE(state, nullptr);
  uint8_t px[] = {1, 10, 20, 30, 2, 10, 20, 30, 3, 10, 20, 30, 4, 11, 20, 30};
  ASSERT_EQ(ZYL_DraftRGB2CMY(words(), px, state, 4), zylOK);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(px[4 * i], i + 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(px[4 + 1 + c], px[1 + c]);
    EXPECT_EQ(px[8 + 1 + c], px[1 + c]);
  }
  const uint8_t last[] = {11, 20, 30};
  EXPECT_EQ(px[13], expect(grid, last, 0));
  EXPECT_EQ(ZYL_KillDraftRGB2CMY(words(), state), zylOK);
}

TEST_F(Draft, Refusals) {
  uint8_t* grid = alloc_grid(context_, 3, 33, 3, [](const int*, int) -> uint8_t { return 0; });
  zylInitDraftRGB2CMYType r{grid, 33, 1};
  void* state = &r;
  EXPECT_EQ(ZYL_InitDraftRGB2CMY(nullptr, &r, &state), zylErrNoContext);
  EXPECT_EQ(state, &r);
  EXPECT_EQ(ZYL_InitDraftRGB2CMY(words(), nullptr, &state), zylErrBadArgument);
  EXPECT_EQ(state, nullptr);
  for (uint16_t g : {0, 2, 17, 65}) {
    // The steps and the product table fit 33 points only.
    zylInitDraftRGB2CMYType other{grid, g, 1};
    state = &r;
    EXPECT_EQ(ZYL_InitDraftRGB2CMY(words(), &other, &state), zylErrUnsupported) << g;
    EXPECT_EQ(state, nullptr);
  }
  fail_allocation_after(1);
  state = &r;
  EXPECT_EQ(ZYL_InitDraftRGB2CMY(words(), &r, &state), zylErrNoMemory);
  EXPECT_EQ(state, nullptr);
  ASSERT_EQ(ZYL_InitDraftRGB2CMY(words(), &r, &state), zylOK);
  uint8_t px[4] = {9, 8, 7, 6};
  EXPECT_EQ(ZYL_DraftRGB2CMY(nullptr, px, state, 1), zylErrNoContext);
  EXPECT_EQ(ZYL_DraftRGB2CMY(words(), px, nullptr, 1), zylErrNoXform);
  EXPECT_EQ(px[1], 8);
  EXPECT_EQ(ZYL_KillDraftRGB2CMY(nullptr, state), zylErrNoContext);
  EXPECT_EQ(ZYL_KillDraftRGB2CMY(words(), nullptr), zylErrNoXform);
  EXPECT_EQ(ZYL_KillDraftRGB2CMY(words(), state), zylOK);
}

}  // namespace
