// The legacy trilinear families against a double-precision trilinear
// reference, with their pixel rules, the compact kernels' caches, the Init
// refusals and the allocation-failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "frame/frame.h"
#include "zyl_legacy.h"

namespace {

enum class Kind { kByte, kEleven, kHQ, kCompact };

struct Family {
  const char* name;
  Kind kind;
  int inputs;
};

// One kernel family at one grid: its Init, apply and Kill behind one face.
struct Kernel {
  Family family;
  int g, n, bits;  // bits: input precision (8, 11 or the HQ record's)
  size_t entry_size() const { return family.kind == Kind::kEleven || family.kind == Kind::kHQ ? 2 : 1; }
  uint32_t top() const { return (1u << bits) - 1; }
  uint32_t max_entry() const { return entry_size() == 2 ? 65535 : 255; }
  size_t nodes() const {
    size_t c = 1;
    for (int a = 0; a < family.inputs; ++a) c *= static_cast<size_t>(g);
    return c;
  }

  int init(unsigned long* ctx, void* grid, void** state) const {
    switch (family.kind) {
      case Kind::kByte: {
        zylInitTriIntrpType r{static_cast<uint8_t*>(grid), g, static_cast<uint32_t>(n)};
        return family.inputs == 3 ? ZYL_Init3DtoNDTriIntrp(ctx, &r, state)
                                  : ZYL_Init4DtoNDTriIntrp(ctx, &r, state);
      }
      case Kind::kEleven: {
        zylInitTriIntrpType r{static_cast<uint8_t*>(grid), g, static_cast<uint32_t>(n)};
        return family.inputs == 3 ? ZYL_Init3DtoNDTri16PrecIntrp(ctx, &r, state)
                                  : ZYL_Init4DtoNDTri16PrecIntrp(ctx, &r, state);
      }
      case Kind::kHQ: {
        zylInitIntrpHQType r{};
        r.inChannels = static_cast<uint16_t>(family.inputs);
        r.inBits = static_cast<uint16_t>(bits);
        r.outChannels = static_cast<uint16_t>(n);
        r.outBits = 16;
        r.gridPoints = static_cast<uint16_t>(g);
        r.gridTable = static_cast<uint16_t*>(grid);
        return ZYL_InitNDtoNDTriIntrpHQ(ctx, &r, state);
      }
      case Kind::kCompact: {
        zylInitTriIntrpCompType r{static_cast<uint8_t*>(grid), static_cast<uint32_t>(g),
                                  static_cast<uint32_t>(n), static_cast<uint32_t>(n)};
        return family.inputs == 3 ? ZYL_Init3DtoNDCompIntrp(ctx, &r, state)
                                  : ZYL_Init4DtoNDCompIntrp(ctx, &r, state);
      }
    }
    return -1;
  }

  // Runs the apply over 4-slot pixels (compact kernels get the low bytes).
  int apply(unsigned long* ctx, std::vector<uint16_t>& px, void* state) const {
    const auto count = static_cast<uint16_t>(px.size() / 4);
    const bool three = family.inputs == 3;
    switch (family.kind) {
      case Kind::kByte:
        return three ? ZYL_3DtoNDTriInterp(ctx, px.data(), state, count)
                     : ZYL_4DtoNDTriInterp(ctx, px.data(), state, count);
      case Kind::kEleven:
        return three ? ZYL_3DtoNDTri16PrecInterp(ctx, px.data(), state, count)
                     : ZYL_4DtoNDTri16PrecInterp(ctx, px.data(), state, count);
      case Kind::kHQ:
        return three ? ZYL_3DtoNDTriInterpHQ(ctx, px.data(), state, count)
                     : ZYL_4DtoNDTriInterpHQ(ctx, px.data(), state, count);
      case Kind::kCompact: {
        std::vector<uint8_t> bytes(px.size());
        for (size_t i = 0; i < px.size(); ++i) bytes[i] = static_cast<uint8_t>(px[i]);
        int result = three ? ZYL_3DtoNDCompInterp(ctx, bytes.data(), state, count)
                           : ZYL_4DtoNDCompInterp(ctx, bytes.data(), state, count);
        for (size_t i = 0; i < px.size(); ++i) px[i] = bytes[i];
        return result;
      }
    }
    return -1;
  }

  int kill(unsigned long* ctx, void* state) const {
    const bool three = family.inputs == 3;
    switch (family.kind) {
      case Kind::kByte:
        return three ? ZYL_Kill3DtoNDTriIntrp(ctx, state) : ZYL_Kill4DtoNDTriIntrp(ctx, state);
      case Kind::kEleven:
        return three ? ZYL_Kill3DtoNDTri16PrecIntrp(ctx, state)
                     : ZYL_Kill4DtoNDTri16PrecIntrp(ctx, state);
      case Kind::kHQ:
        return ZYL_KillNDtoNDTriIntrpHQ(ctx, state);
      case Kind::kCompact:
        return three ? ZYL_Kill3DtoNDCompIntrp(ctx, state) : ZYL_Kill4DtoNDCompIntrp(ctx, state);
    }
    return -1;
  }
};

const Family kByte3{"8-bit 3", Kind::kByte, 3}, kByte4{"8-bit 4", Kind::kByte, 4};
const Family kEleven3{"11-bit 3", Kind::kEleven, 3}, kEleven4{"11-bit 4", Kind::kEleven, 4};
const Family kHQ3{"16-bit grid 3", Kind::kHQ, 3}, kHQ4{"16-bit grid 4", Kind::kHQ, 4};
const Family kComp3{"compact 3", Kind::kCompact, 3}, kComp4{"compact 4", Kind::kCompact, 4};

class Trilinear : public EngineTest {
 protected:
  // A grid from the context's allocator, node values from `value(node,
  // channel)`; the state takes it on a successful Init.
  void* make_grid(const Kernel& k, const std::function<uint32_t(size_t, int)>& value) {
    void* grid = tw::ctx_alloc(context_, k.nodes() * k.n * k.entry_size());
    for (size_t node = 0; node < k.nodes(); ++node)
      for (int c = 0; c < k.n; ++c) {
        if (k.entry_size() == 2)
          static_cast<uint16_t*>(grid)[node * k.n + c] = static_cast<uint16_t>(value(node, c));
        else
          static_cast<uint8_t*>(grid)[node * k.n + c] = static_cast<uint8_t>(value(node, c));
      }
    return grid;
  }
  void* make(const Kernel& k, void* grid) {
    void* state = nullptr;
    EXPECT_EQ(k.init(words(), grid, &state), zylOK);
    return state;
  }
};

uint32_t entry(const Kernel& k, const void* grid, size_t index) {
  return k.entry_size() == 2 ? static_cast<const uint16_t*>(grid)[index]
                             : static_cast<const uint8_t*>(grid)[index];
}

// Double-precision multilinear interpolation at the kernels' own grid
// coordinates: v / step, with the top input on the last grid point.
double reference(const Kernel& k, const void* grid, const uint32_t* v, int c) {
  const int N = k.family.inputs;
  const double step = static_cast<double>(k.top() + 1) / (k.g - 1);
  int cell[4];
  double frac[4];
  for (int a = 0; a < N; ++a) {
    const uint32_t x = std::min(v[a], k.top());
    const double pos = x == k.top() ? k.g - 1 : x / step;
    cell[a] = std::min(static_cast<int>(pos), k.g - 2);
    frac[a] = pos - cell[a];
  }
  double sum = 0;
  for (int corner = 0; corner < (1 << N); ++corner) {
    double weight = 1;
    size_t node = 0;
    for (int a = 0; a < N; ++a) {
      const int bit = (corner >> (N - 1 - a)) & 1;
      weight *= bit ? frac[a] : 1 - frac[a];
      node = node * k.g + cell[a] + bit;
    }
    sum += weight * entry(k, grid, node * k.n + c);
  }
  return sum;
}

// Inputs at every grid point along the diagonal and at the top, the top
// with others random, and random points.
std::vector<std::array<uint32_t, 4>> probes(const Kernel& k, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::array<uint32_t, 4>> out;
  const uint32_t step = (k.top() + 1) / (k.g - 1);
  for (int i = 0; i < k.g - 1; ++i) out.push_back({i * step, i * step, i * step, i * step});
  out.push_back({k.top(), k.top(), k.top(), k.top()});
  for (int a = 0; a < 4; ++a) {
    std::array<uint32_t, 4> t{};
    for (auto& x : t) x = rng() & k.top();
    t[a] = k.top();
    out.push_back(t);
  }
  for (int i = 0; i < 200; ++i) {
    std::array<uint32_t, 4> t{};
    for (auto& x : t) x = rng() & k.top();
    out.push_back(t);
  }
  return out;
}

TEST_F(Trilinear, FamiliesMatchTheDoubleReference) {
  struct Row {
    Kernel k;
    const char* why;
  } rows[] = {
      {{kByte3, 3, 3, 8}, "coarsest 8-bit grid, the rounding shifts at their widest"},
      {{kByte3, 17, 4, 8}, "17 points, all four slots overwritten"},
      {{kByte3, 65, 1, 8}, "65 points: a step of 4"},
      {{kByte4, 9, 3, 8}, "four inputs, three outputs"},
      {{kEleven3, 2, 3, 11}, "2 points: a step of 2048, products beyond 31 bits"},
      {{kEleven3, 33, 1, 11}, "33 points, one output"},
      {{kEleven4, 9, 4, 11}, "four inputs"},
      {{kHQ3, 17, 3, 16}, "16 input bits"},
      {{kHQ3, 3, 2, 16}, "16 input bits, step 32768, two outputs"},
      {{kHQ4, 5, 4, 12}, "four inputs, 12 bits"},
      {{kComp3, 33, 3, 8}, "compact, through the cache"},
      {{kComp4, 17, 4, 8}, "compact four inputs"},
  };
  std::mt19937 rng(7);
  for (const Row& row : rows) {
    const Kernel& k = row.k;
    SCOPED_TRACE(std::string(k.family.name) + " g=" + std::to_string(k.g) + ": " + row.why);
    const uint32_t max = k.max_entry();
    void* grid = make_grid(k, [&](size_t, int) { return rng() % (max + 1); });
    std::vector<uint8_t> copy(k.nodes() * k.n * k.entry_size());
    std::memcpy(copy.data(), grid, copy.size());
    void* state = make(k, grid);
    ASSERT_NE(state, nullptr);
    const auto inputs = probes(k, 11);
    std::vector<uint16_t> px(inputs.size() * 4);
    const int N = k.family.inputs;
    for (size_t i = 0; i < inputs.size(); ++i)
      for (int a = 0; a < N; ++a) px[i * 4 + 4 - N + a] = static_cast<uint16_t>(inputs[i][a]);
    ASSERT_EQ(k.apply(words(), px, state), zylOK);
    const uint32_t step = (k.top() + 1) / (k.g - 1);
    // The 16-bit families truncate each partial result to 4 (11-bit) or 5
    // guard bits and the result to an integer: never above the exact value,
    // and below it by less than one code plus the guard-bit losses.
    const bool truncating = k.entry_size() == 2;
    const double slack = (N - 1) / (k.family.kind == Kind::kEleven ? 16.0 : 32.0);
    // The 8-bit families round each partial result to half a code (0.25
    // off at most) and the result to the nearest code: within 1 for three
    // inputs, 1.25 for four.
    const double rounded_bound = 0.5 + 0.25 * (N - 1);
    for (size_t i = 0; i < inputs.size(); ++i) {
      bool on_grid = true;
      for (int a = 0; a < N; ++a) on_grid = on_grid && (inputs[i][a] % step == 0 || inputs[i][a] == k.top());
      for (int c = 0; c < k.n; ++c) {
        const double ref = reference(k, copy.data(), inputs[i].data(), c);
        const uint16_t got = px[i * 4 + 4 - k.n + c];
        if (on_grid)
          ASSERT_EQ(got, ref) << "pixel " << i << " channel " << c << " on a grid point";
        else if (truncating)
          ASSERT_TRUE(got <= ref + 1e-9 && ref - got < 1 + slack)
              << "pixel " << i << " channel " << c << ": " << got << " against " << ref;
        else
          ASSERT_LE(std::fabs(got - ref), rounded_bound) << "pixel " << i << " channel " << c;
      }
    }
    EXPECT_EQ(k.kill(words(), state), zylOK);
  }
}

// Two corners 0 and 1 along the last axis at the halfway fraction: the
// 8-bit families round to 1, the 16-bit families truncate to 0. Outputs fill
// the last n slots; the slots before them keep their values; count 0
// touches nothing.
TEST_F(Trilinear, RoundingAndPixelSlots) {
  struct Row {
    Kernel k;
    uint32_t half;  // halfway between grid points 0 and 1
    uint16_t expected;
    const char* why;
  } rows[] = {
      {{kByte3, 3, 3, 8}, 64, 1, "8-bit rounds to nearest"},
      {{kComp3, 3, 3, 8}, 64, 1, "compact rounds to nearest"},
      {{kEleven3, 3, 3, 11}, 512, 0, "11-bit truncates"},
      {{kHQ3, 3, 3, 10}, 256, 0, "16-bit grid truncates"},
  };
  for (const Row& row : rows) {
    const Kernel& k = row.k;
    SCOPED_TRACE(std::string(k.family.name) + ": " + row.why);
    // Node value 1 wherever the last input's grid index is odd.
    void* grid = make_grid(k, [&](size_t node, int) { return static_cast<uint32_t>(node % k.g == 1); });
    void* state = make(k, grid);
    ASSERT_NE(state, nullptr);
    std::vector<uint16_t> px = {0x77, 0, 0, static_cast<uint16_t>(row.half),
                                0x66, 0, 0, static_cast<uint16_t>(row.half)};
    std::vector<uint16_t> untouched = px;
    px.resize(0);
    ASSERT_EQ(k.apply(words(), px, state), zylOK);  // count 0
    px = untouched;
    ASSERT_EQ(k.apply(words(), px, state), zylOK);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(px[i * 4 + 0], untouched[i * 4]) << "slot 0 is not an output for n = 3";
      for (int c = 1; c < 4; ++c) EXPECT_EQ(px[i * 4 + c], row.expected);
    }
    EXPECT_EQ(k.kill(words(), state), zylOK);
  }
}

// The compact 3-input cache, observed by changing the grid (still reachable
// through the caller's pointer) between calls: a hit returns the result as
// first computed, a recomputation the new one. A hit writes only the output
// bytes, so a pixel whose byte 0 differs keeps its own byte 0, exactly as a
// fresh computation would leave it.
TEST_F(Trilinear, CompactCacheHitsAndEvictions) {
  const Kernel k{kComp3, 3, 3, 8};
  uint8_t* grid = static_cast<uint8_t*>(make_grid(k, [](size_t, int c) { return 10u + c; }));
  void* state = make(k, grid);
  ASSERT_NE(state, nullptr);
  // (c1 ^ 1, c2 ^ 8) flips the same slot bit through the key and through c2:
  // the two colours share a slot.
  const std::vector<uint16_t> a = {0x11, 0x40, 0x22, 0x90}, b = {0x11, 0x41, 0x2A, 0x90};
  auto run = [&](std::vector<uint16_t> px) {
    EXPECT_EQ(k.apply(words(), px, state), zylOK);
    return px;
  };
  EXPECT_EQ(run(a), (std::vector<uint16_t>{0x11, 10, 11, 12}));
  for (size_t i = 0; i < k.nodes() * 3; ++i) grid[i] = static_cast<uint8_t>(grid[i] + 100);
  std::vector<uint16_t> a_other_byte0 = a;
  a_other_byte0[0] = 0xEE;
  EXPECT_EQ(run(a_other_byte0), (std::vector<uint16_t>{0xEE, 10, 11, 12}))
      << "a repeat is a hit that keeps the pixel's own byte 0";
  EXPECT_EQ(run(b), (std::vector<uint16_t>{0x11, 110, 111, 112})) << "b misses and takes the slot";
  EXPECT_EQ(run(a), (std::vector<uint16_t>{0x11, 110, 111, 112})) << "a was evicted by b";
  EXPECT_EQ(k.kill(words(), state), zylOK);
}

// The compact 4-input kernel computes a run of equal pixels once per call,
// and the first pixel of every call afresh.
TEST_F(Trilinear, CompactFourInputRuns) {
  const Kernel k{kComp4, 3, 2, 8};
  uint8_t* grid = static_cast<uint8_t*>(make_grid(k, [](size_t, int c) { return 20u + c; }));
  void* state = make(k, grid);
  ASSERT_NE(state, nullptr);
  std::vector<uint16_t> px = {1, 2, 3, 4, 1, 2, 3, 4, 9, 9, 9, 9};
  ASSERT_EQ(k.apply(words(), px, state), zylOK);
  EXPECT_EQ(px, (std::vector<uint16_t>{1, 2, 20, 21, 1, 2, 20, 21, 9, 9, 20, 21}));
  grid[0] = 99;  // node 0 only: pixel (0, 0, 0, 0)
  px = {0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(k.apply(words(), px, state), zylOK);
  EXPECT_EQ(px, (std::vector<uint16_t>{0, 0, 99, 21, 0, 0, 99, 21}));
  EXPECT_EQ(k.kill(words(), state), zylOK);
}

// Inputs above a family's range read as its top value.
TEST_F(Trilinear, InputsAboveTheRangeReadAsTheTop) {
  const Kernel kernels[] = {{kEleven3, 5, 1, 11}, {kHQ3, 5, 1, 8}, {kHQ4, 3, 1, 4}};
  for (const Kernel& k : kernels) {
    SCOPED_TRACE(k.family.name);
    void* grid = make_grid(k, [](size_t node, int) { return static_cast<uint32_t>(node * 7); });
    void* state = make(k, grid);
    ASSERT_NE(state, nullptr);
    const uint16_t t = static_cast<uint16_t>(k.top());
    std::vector<uint16_t> px = {t, t, t, t, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    ASSERT_EQ(k.apply(words(), px, state), zylOK);
    EXPECT_EQ(px[3], (k.nodes() - 1) * 7);
    EXPECT_EQ(px[7], px[3]);
    EXPECT_EQ(k.kill(words(), state), zylOK);
  }
}

TEST_F(Trilinear, InitRefusals) {
  struct Row {
    Kernel k;
    int expected;
    const char* why;
  } rows[] = {
      {{kByte3, 2, 3, 8}, zylErrUnsupported, "2 points: weights beyond 16 bits"},
      {{kComp3, 2, 3, 8}, zylErrUnsupported, "2 points in the compact family"},
      {{kByte3, 4, 3, 8}, zylErrUnsupported, "a spacing that is not a power of two"},
      {{kByte4, 258, 1, 8}, zylErrUnsupported, "more points than input values"},
      {{kByte3, 3, 0, 8}, zylErrUnsupported, "no outputs"},
      {{kComp4, 3, 5, 8}, zylErrUnsupported, "five outputs do not fit a pixel"},
      {{kEleven3, 1, 1, 11}, zylErrUnsupported, "1 point: the Init would divide by 0"},
      {{kEleven4, 6, 1, 11}, zylErrUnsupported, "11-bit spacing not a power of two"},
      {{kHQ3, 2, 1, 16}, zylErrUnsupported, "16 bits over 2 points: a step of 0 in 16 bits"},
      {{kHQ3, 17, 1, 0}, zylErrUnsupported, "no input bits"},
      {{kHQ3, 17, 1, 17}, zylErrUnsupported, "more than 16 input bits"},
      {{kHQ3, 9, 1, 2}, zylErrUnsupported, "more cells than input levels"},
      {{{"16-bit grid 5", Kind::kHQ, 5}, 3, 1, 8}, zylErrUnsupported, "five inputs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.k.family.name) + ": " + row.why);
    uint8_t grid[16] = {};
    void* state = reinterpret_cast<void*>(1);
    EXPECT_EQ(row.k.init(words(), grid, &state), row.expected);
    if (row.k.family.kind == Kind::kHQ) {
      EXPECT_EQ(state, nullptr) << "the HQ Init clears the state";
    }
  }
  const Kernel all[] = {{kByte3, 3, 1, 8}, {kByte4, 3, 1, 8}, {kEleven3, 3, 1, 11},
                        {kEleven4, 3, 1, 11}, {kHQ3, 3, 1, 8}, {kHQ4, 3, 1, 8},
                        {kComp3, 3, 1, 8}, {kComp4, 3, 1, 8}};
  for (const Kernel& k : all) {
    SCOPED_TRACE(k.family.name);
    uint8_t grid[256] = {};
    void* state = nullptr;
    EXPECT_EQ(k.init(nullptr, grid, &state), zylErrNoContext);
    EXPECT_EQ(k.init(words(), nullptr, &state), zylErrBadArgument) << "no grid";
    EXPECT_EQ(k.init(words(), grid, nullptr), zylErrBadArgument) << "no out pointer";
    std::vector<uint16_t> px(4);
    EXPECT_EQ(k.apply(nullptr, px, &state), zylErrNoContext);
    EXPECT_EQ(k.apply(words(), px, nullptr), zylErrMissing);
    EXPECT_EQ(k.kill(nullptr, &state), zylErrNoContext);
    EXPECT_EQ(k.kill(words(), nullptr), zylErrMissing);
  }
}

// Failing each allocation in turn: 1105, nothing left allocated but the
// grid, which stays the caller's.
TEST_F(Trilinear, AllocationFailuresLeaveTheGridWithTheCaller) {
  const Kernel all[] = {{kByte3, 5, 2, 8}, {kByte4, 5, 2, 8}, {kEleven3, 5, 2, 11},
                        {kEleven4, 5, 2, 11}, {kHQ3, 5, 2, 8}, {kHQ4, 5, 2, 8},
                        {kComp3, 5, 2, 8}, {kComp4, 5, 2, 8}};
  for (const Kernel& k : all) {
    SCOPED_TRACE(k.family.name);
    void* grid = make_grid(k, [](size_t, int) { return 1u; });
    const long live = counting_.live;
    for (long fail = 1;; ++fail) {
      fail_allocation_after(fail);
      void* state = nullptr;
      const int result = k.init(words(), grid, &state);
      counting_.failAt = 0;
      if (result == zylOK) {
        EXPECT_GT(fail, 1) << "no allocation was failed";
        EXPECT_EQ(k.kill(words(), state), zylOK);
        break;
      }
      ASSERT_EQ(result, zylErrNoMemory) << "failing allocation " << fail;
      EXPECT_EQ(counting_.live, live);
    }
  }
}

// The apply that does not match the state's input count is refused rather
// than reading a fourth offset table that a 3-input state does not have.
TEST_F(Trilinear, HQStateOfThreeInputsRefusesTheFourInputApply) {
  const Kernel k{kHQ3, 3, 1, 8};
  void* state = make(k, make_grid(k, [](size_t, int) { return 0u; }));
  ASSERT_NE(state, nullptr);
  uint16_t px[4] = {};
  EXPECT_EQ(ZYL_4DtoNDTriInterpHQ(words(), px, state, 1), zylErrBadArgument);
  EXPECT_EQ(k.kill(words(), state), zylOK);
}

}  // namespace
