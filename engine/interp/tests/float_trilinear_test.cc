// Floating-point trilinear and quadrilinear kernels: the cell and fraction
// of the worked inputs, random grids against a double-precision multilinear
// reference, clamping of inputs outside 0..255, the pixel form between
// canaries, Init refusals, allocation failures and the apply/Kill answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "frame/frame.h"
#include "interp/float_trilinear.h"

namespace {

using tw::interp::FloatQuadState;
using tw::interp::FloatTriState;

struct Family {
  const char* name;
  int inputs;
  int (*init)(unsigned long*, zylInitTriIntrpType*, void**);
  int (*apply)(unsigned long*, float*, void*, uint16_t);
  int (*kill)(unsigned long*, void*);
};
const Family kFamilies[] = {
    {"trilinear", 3, ZYL_InitFloat3DtoNDTriIntrp, ZYL_Float3DtoNDTriInterp,
     ZYL_KillFloat3DtoNDTriIntrp},
    {"quadrilinear", 4, ZYL_InitFloat4DtoNDTriIntrp, ZYL_Float4DtoNDTriInterp,
     ZYL_KillFloat4DtoNDTriIntrp},
};

// Where input x lies, in grid units along its axis: x / s, except that the
// inputs from 254.5 (from 255 when every level is a node) take the last
// node.
double position(double x, int g) {
  const int s = 256 / (g - 1);
  if (x >= 255.0 || (s >= 2 && x >= 254.5)) return g - 1;
  return x / s;
}

// The multilinear interpolant at the given positions, in double precision.
double multilinear(const std::vector<uint8_t>& grid, int inputs, int g, int n, int c,
                   const double* pos) {
  int cell[4];
  double f[4];
  for (int a = 0; a < inputs; ++a) {
    cell[a] = std::min(static_cast<int>(pos[a]), g - 2);
    f[a] = pos[a] - cell[a];
  }
  double sum = 0;
  for (int corner = 0; corner < (1 << inputs); ++corner) {
    double weight = 1;
    size_t node = 0;
    for (int a = 0; a < inputs; ++a) {
      const int up = corner >> a & 1;
      weight *= up ? f[a] : 1 - f[a];
      node = node * g + cell[a] + up;
    }
    sum += weight * grid[node * n + c];
  }
  return sum;
}

class FloatKernels : public EngineTest {
 protected:
  // A state over a copy of values; the state owns the copy.
  void* make(const Family& f, int g, int n, const std::vector<uint8_t>& values) {
    auto* grid = static_cast<uint8_t*>(tw::ctx_alloc(context_, values.size()));
    if (grid == nullptr) return nullptr;
    std::copy(values.begin(), values.end(), grid);
    zylInitTriIntrpType r{grid, g, static_cast<uint32_t>(n)};
    void* state = nullptr;
    const int result = f.init(words(), &r, &state);
    EXPECT_EQ(result, zylOK) << f.name << " g " << g << " n " << n;
    if (result != zylOK) tw::ctx_free(context_, grid);
    return state;
  }

  static std::vector<uint8_t> random_grid(int inputs, int g, int n, unsigned seed) {
    size_t entries = n;
    for (int a = 0; a < inputs; ++a) entries *= g;
    // A pseudo-random block of a prime length, repeated: no axis of a grid
    // lines up with it, and the 257-point grids fill at memcpy speed.
    constexpr size_t kBlock = 4093;
    std::vector<uint8_t> grid(entries);
    uint32_t h = seed * 2654435761u + 1;
    for (size_t i = 0; i < std::min(entries, kBlock); ++i)
      grid[i] = static_cast<uint8_t>((h = h * 1664525u + 1013904223u) >> 24);
    for (size_t at = kBlock; at < entries; at += kBlock)
      std::memcpy(&grid[at], grid.data(), std::min(kBlock, entries - at));
    return grid;
  }

  // Pixels with the inputs right-aligned and slot 0 of a 3-input pixel -7.
  static std::vector<float> pixels(int inputs, const std::vector<std::vector<float>>& in) {
    std::vector<float> px(4 * in.size(), -7.0f);
    for (size_t i = 0; i < in.size(); ++i)
      for (int a = 0; a < inputs; ++a) px[4 * i + 4 - inputs + a] = in[i][a];
    return px;
  }
};

// The worked inputs on one axis: x lands in the given cell with the given
// fraction, seen through a random grid (a wrong cell gives other corners).
TEST_F(FloatKernels, CellAndFractionOfWorkedInputs) {
  struct Row {
    const char* why;
    int g;
    float x;
    int cell;
    double fraction;
  } rows[] = {
      {"just below a node", 17, 15.99f, 0, 15.99},
      {"on a node", 17, 16.0f, 1, 0},
      {"rounds to 254, not a node", 17, 254.4f, 15, 14.4},
      {"from 254.5 the last node", 17, 254.5f, 15, 16},
      {"255 on the last node", 17, 255.0f, 15, 16},
      {"every level a node: 254.5 halfway", 257, 254.5f, 254, 0.5},
      {"every level a node: 255 on node 256", 257, 255.0f, 255, 1},
      {"two points: 128 inside the only cell", 2, 128.0f, 0, 128},
      {"zero", 9, 0.0f, 0, 0},
  };
  for (const Family& f : kFamilies) {
    for (const Row& row : rows) {
      // Four inputs on 257 points would need offsets beyond 32 bits.
      if (f.inputs == 4 && row.g > 33) continue;
      SCOPED_TRACE(std::string(f.name) + ": " + row.why);
      const int n = row.g > 33 ? 1 : 4;
      const std::vector<uint8_t> grid = random_grid(f.inputs, row.g, n, row.g);
      void* state = make(f, row.g, n, grid);
      ASSERT_NE(state, nullptr);
      // The row's input on the first axis, fixed nodes on the others.
      std::vector<float> in(f.inputs, 0.0f);
      in[0] = row.x;
      const int s = 256 / (row.g - 1);
      double pos[4] = {row.cell + row.fraction / s, 0, 0, 0};
      if (f.inputs > 1) in[1] = static_cast<float>(s), pos[1] = 1;
      std::vector<float> px = pixels(f.inputs, {in});
      ASSERT_EQ(f.apply(words(), px.data(), state, 1), zylOK);
      for (int c = 0; c < n; ++c)
        EXPECT_NEAR(px[4 - n + c], multilinear(grid, f.inputs, row.g, n, c, pos), 1e-4)
            << "c " << c;
      EXPECT_EQ(f.kill(words(), state), zylOK);
    }
  }
}

// Random grids and inputs: within 1e-4 of the double-precision multilinear
// interpolant; inputs on nodes give the node's entries exactly.
TEST_F(FloatKernels, RandomGridsMatchTheDoubleReference) {
  for (const Family& f : kFamilies) {
    for (int g : {2, 3, 9, 17, 33, 257}) {
      if (f.inputs == 4 && g > 33) continue;
      for (int n : {1, 2, 3, 4}) {
        if (g > 33 && n > 1) continue;  // keep the finest grid to one output
        SCOPED_TRACE(std::string(f.name) + " g=" + std::to_string(g) + " n=" + std::to_string(n));
        const std::vector<uint8_t> grid = random_grid(f.inputs, g, n, g * 10 + n);
        void* state = make(f, g, n, grid);
        ASSERT_NE(state, nullptr);
        std::mt19937 rng(g + n);
        std::uniform_real_distribution<float> any(0.0f, 255.0f);
        const int s = 256 / (g - 1);
        std::vector<std::vector<float>> in;
        for (int i = 0; i < 200; ++i) {
          std::vector<float> x(f.inputs);
          for (float& v : x)
            v = i % 4 == 0 ? static_cast<float>(std::min(255, s * static_cast<int>(rng() % g)))
                           : any(rng);
          in.push_back(x);
        }
        std::vector<float> px = pixels(f.inputs, in);
        ASSERT_EQ(f.apply(words(), px.data(), state, static_cast<uint16_t>(in.size())), zylOK);
        for (size_t i = 0; i < in.size(); ++i) {
          double pos[4];
          for (int a = 0; a < f.inputs; ++a) pos[a] = position(in[i][a], g);
          for (int c = 0; c < n; ++c) {
            const double want = multilinear(grid, f.inputs, g, n, c, pos);
            const float got = px[4 * i + 4 - n + c];
            if (i % 4 == 0)
              ASSERT_EQ(got, static_cast<float>(want)) << "a node, pixel " << i << " c " << c;
            else
              ASSERT_NEAR(got, want, 1e-4) << "pixel " << i << " c " << c;
          }
          for (int slot = 0; slot < 4 - n; ++slot)
            ASSERT_EQ(px[4 * i + slot], slot < 4 - f.inputs ? -7.0f : in[i][slot - (4 - f.inputs)])
                << "slot " << slot << " kept";
        }
        EXPECT_EQ(f.kill(words(), state), zylOK);
      }
    }
  }
}

// Inputs outside 0..255 would address nodes outside the grid: they are
// clamped (NaN to 0), giving the outputs of 0 and 255.
TEST_F(FloatKernels, InputsOutsideTheRangeAreClamped) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char* why;
    float x;
    float same_as;
  } rows[] = {
      {"just below 0", -0.5f, 0.0f},      {"far below 0", -1000.0f, 0.0f},
      {"minus infinity", -inf, 0.0f},     {"NaN", nan, 0.0f},
      {"just above 255", 255.5f, 255.0f}, {"256", 256.0f, 255.0f},
      {"huge", 3.0e9f, 255.0f},           {"infinity", inf, 255.0f},
  };
  for (const Family& f : kFamilies) {
    const int g = 17, n = 3;
    void* state = make(f, g, n, random_grid(f.inputs, g, n, 5));
    ASSERT_NE(state, nullptr);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(f.name) + ": " + row.why);
      for (int axis = 0; axis < f.inputs; ++axis) {
        std::vector<float> odd(f.inputs, 100.0f), plain(f.inputs, 100.0f);
        odd[axis] = row.x, plain[axis] = row.same_as;
        std::vector<float> px = pixels(f.inputs, {odd, plain});
        ASSERT_EQ(f.apply(words(), px.data(), state, 2), zylOK);
        for (int c = 0; c < n; ++c) EXPECT_EQ(px[1 + c], px[5 + c]) << "axis " << axis;
      }
    }
    EXPECT_EQ(f.kill(words(), state), zylOK);
  }
}

// A run in a buffer of exactly count pixels between canaries.
TEST_F(FloatKernels, RunsStayInTheirBuffer) {
  for (const Family& f : kFamilies) {
    for (int n : {1, 4}) {
      SCOPED_TRACE(std::string(f.name) + " n=" + std::to_string(n));
      const int g = 33;
      void* state = make(f, g, n, random_grid(f.inputs, g, n, 9));
      ASSERT_NE(state, nullptr);
      for (int count : {1, 3, 257}) {
        std::vector<float> buffer(4 * count + 8, 1234.5f);
        std::mt19937 rng(count);
        for (int i = 0; i < 4 * count; ++i) buffer[4 + i] = static_cast<float>(rng() % 256);
        ASSERT_EQ(f.apply(words(), buffer.data() + 4, state, static_cast<uint16_t>(count)), zylOK);
        for (int k = 0; k < 4; ++k) {
          EXPECT_EQ(buffer[k], 1234.5f);
          EXPECT_EQ(buffer[buffer.size() - 1 - k], 1234.5f);
        }
      }
      EXPECT_EQ(f.kill(words(), state), zylOK);
    }
  }
}

TEST_F(FloatKernels, InitRefusals) {
  struct Row {
    const char* why;
    int inputs;  // 0: both kernels
    int g;
    int n;
  } rows[] = {
      {"no outputs", 0, 17, 0},
      {"five outputs do not fit the four-float pixel", 0, 17, 5},
      {"a huge output count", 0, 17, 1 << 30},
      {"one grid point: no cell", 0, 1, 3},
      {"no grid points", 0, 0, 3},
      {"negative grid points", 0, -17, 3},
      {"4 points: cell width not a power of two", 0, 4, 3},
      {"258 points", 0, 258, 3},
      {"257^4 nodes: offsets beyond 32 bits", 4, 257, 1},
  };
  uint8_t grid[4] = {};
  for (const Family& f : kFamilies)
    for (const Row& row : rows) {
      if (row.inputs != 0 && row.inputs != f.inputs) continue;
      SCOPED_TRACE(std::string(f.name) + ": " + row.why);
      zylInitTriIntrpType r{grid, row.g, static_cast<uint32_t>(row.n)};
      void* state = &r;
      EXPECT_EQ(f.init(words(), &r, &state), zylErrUnsupported);
      EXPECT_EQ(state, &r) << "the state pointer is written only on success";
    }
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    zylInitTriIntrpType r{grid, 17, 3};
    void* state = &r;
    EXPECT_EQ(f.init(nullptr, &r, &state), zylErrNoContext);
    EXPECT_EQ(f.init(words(), nullptr, &state), zylErrBadArgument);
    EXPECT_EQ(f.init(words(), &r, nullptr), zylErrBadArgument);
    EXPECT_EQ(state, &r);
    // The one allocation fails: nothing leaked, the grid still the caller's.
    const long live = counting_.live;
    fail_allocation_after(1);
    EXPECT_EQ(f.init(words(), &r, &state), zylErrNoMemory);
    counting_.failAt = 0;
    EXPECT_EQ(state, &r);
    EXPECT_EQ(counting_.live, live);
  }
}

TEST_F(FloatKernels, ApplyAndKillAnswers) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    void* state = make(f, 9, 3, random_grid(f.inputs, 9, 3, 1));
    ASSERT_NE(state, nullptr);
    float px[4] = {1, 2, 3, 4};
    EXPECT_EQ(f.apply(nullptr, px, state, 1), zylErrNoContext);
    EXPECT_EQ(f.apply(words(), px, nullptr, 1), zylErrMissing);
    uint8_t** grid = f.inputs == 3 ? &static_cast<FloatTriState*>(state)->grid_table
                                   : &static_cast<FloatQuadState*>(state)->grid_table;
    uint8_t* kept = *grid;
    *grid = nullptr;
    EXPECT_EQ(f.apply(words(), px, state, 1), zylErrMissing);
    *grid = kept;
    EXPECT_EQ(f.apply(words(), px, state, 0), zylOK);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(px[slot], slot + 1.0f) << "untouched";
    // The two Kills answer a missing context or state differently.
    const bool quiet = f.inputs == 4;
    EXPECT_EQ(f.kill(nullptr, state), quiet ? zylOK : zylErrNoContext);
    EXPECT_EQ(f.kill(words(), nullptr), quiet ? zylOK : zylErrMissing);
    EXPECT_EQ(f.kill(words(), state), zylOK);
  }
}

// The state as the legacy kernels and other readers see it: the corner
// steps walk the cell's corners in order and back to corner 0.
TEST_F(FloatKernels, StateCornerSteps) {
  const int g = 5, n = 2;
  void* state = make(kFamilies[0], g, n, random_grid(3, g, n, 3));
  ASSERT_NE(state, nullptr);
  const auto& st = *static_cast<const FloatTriState*>(state);
  const int32_t want[8] = {n, n * (g - 1), n, n * (g * g - g - 1),
                           n, n * (g - 1), n, -n * (g * g + g + 1)};
  for (int j = 0; j < 8; ++j) EXPECT_EQ(st.corner_steps[j], want[j]) << j;
  EXPECT_EQ(st.out_channels, 2u);
  EXPECT_EQ(st.grid_points, 5u);
  EXPECT_EQ(st.step, 64u);
  EXPECT_EQ(ZYL_KillFloat3DtoNDTriIntrp(words(), state), zylOK);
}

}  // namespace
