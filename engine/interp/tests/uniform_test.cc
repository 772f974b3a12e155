// Uniform-grid 8-bit kernels, 1 and 3 to 10 inputs, word and compact
// layouts: exactness against analytic grids, the worked examples, the pixel
// forms, cross-family equivalences, result codes and failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "interp/tests/interp_test_util.h"

namespace {

using namespace tw::interp::test;

using Inputs = std::array<uint8_t, 10>;

class Uniform : public EngineTest {
 protected:
  // Inits a family over a grid; the state owns the grid on success, the
  // test frees it otherwise.
  void* make(const Family& f, int g, int n, uint8_t* grid) {
    zylInitTetraIntrpType r = record(f.inputs, g, n, grid);
    void* state = nullptr;
    int result = f.init(words(), &r, &state);
    EXPECT_EQ(result, zylOK) << f.name << " g=" << g << " n=" << n;
    if (result != zylOK) tw::ctx_free(context_, grid);
    return result == zylOK ? state : nullptr;
  }

  // Runs one apply over the inputs; word-layout input slots get a high byte
  // that the kernels must ignore, other slots a filler.
  Pixels run(const Family& f, void* state, int n, const std::vector<Inputs>& inputs) {
    const int in_slots = input_slots(f.inputs), out_slots = output_slots(n);
    Pixels px(f.compact, static_cast<int>(inputs.size()), in_slots, out_slots, 0x5A5A);
    for (size_t i = 0; i < inputs.size(); ++i)
      for (int a = 0; a < f.inputs; ++a)
        px.set_input(static_cast<int>(i), in_slots - f.inputs + a,
                     static_cast<uint16_t>((f.compact ? 0 : 0xA500) | inputs[i][a]));
    EXPECT_EQ(f.apply(words(), px.data(), state, static_cast<uint16_t>(inputs.size())), zylOK);
    return px;
  }
};

// Input tuples that reach every corner of the cube, the stretched top of the
// last cell, random points and a repeat.
std::vector<Inputs> probe_inputs(int inputs, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Inputs> out;
  Inputs t{};
  out.push_back(t);  // all 0
  t.fill(255);
  out.push_back(t);  // all 255
  for (int a = 0; a < inputs; ++a) {
    Inputs u{};
    for (int b = 0; b < inputs; ++b) u[b] = static_cast<uint8_t>(rng());
    u[a] = 255;
    out.push_back(u);
    u[a] = 0;
    out.push_back(u);
    u[a] = 247;
    out.push_back(u);
    u[a] = 248;
    out.push_back(u);
  }
  for (int i = 0; i < 40; ++i) {
    Inputs u{};
    for (int b = 0; b < inputs; ++b) u[b] = static_cast<uint8_t>(rng());
    out.push_back(u);
  }
  out.push_back(out.back());  // repeated colour
  return out;
}

// A grid whose output c is the integer affine function b_c + sum m_ca i_a
// of the node coordinates, within 0..255. Simplex interpolation reproduces
// it exactly: out = floor(b_c + sum m_ca u_a / s), u_a being the input's
// position in input levels (v, plus one in the stretched top of the last
// cell, so 255 maps to 256 = the last node).
struct Affine {
  int b[10];
  int m[10][10];

  Affine(int inputs, int g, int n) {
    const int span = g - 1;
    for (int c = 0; c < n; ++c) {
      int total = 0;
      for (int a = 0; a < inputs; ++a) {
        int slope = (c * 7 + a * 3 + 1) % 5 - 2;
        if (a == c % inputs && slope == 0) slope = 1;
        // Keep the slope only while the range of values stays within 255.
        if ((total + std::abs(slope)) * span > 255) slope = 0;
        if (slope == 0 && a == c % inputs && span <= 255) slope = c % 2 ? -1 : 1;
        if ((total + std::abs(slope)) * span > 255) slope = 0;
        m[c][a] = slope;
        total += std::abs(slope);
      }
      int low = 0;
      for (int a = 0; a < inputs; ++a)
        if (m[c][a] < 0) low += -m[c][a] * span;
      b[c] = low + (255 - total * span) * (c + 1) / (n + 1);
    }
  }
  uint8_t node(const int* i, int inputs, int c) const {
    int v = b[c];
    for (int a = 0; a < inputs; ++a) v += m[c][a] * i[a];
    return static_cast<uint8_t>(v);
  }
  int expect(const Inputs& x, int inputs, int g, int c) const {
    const int s = 256 / (g - 1);
    long sum = static_cast<long>(b[c]) * s;
    for (int a = 0; a < inputs; ++a) sum += static_cast<long>(m[c][a]) * level(x[a], s);
    return static_cast<int>(sum / s);
  }
  static int level(int v, int s) { return v + (v >= 256 - (s + 1) / 2 ? 1 : 0); }
};

bool affordable(int inputs, int g, int n) {
  const uint64_t e = grid_entries(inputs, g, n);
  if (e <= (1u << 20)) return true;
  return inputs <= 3 && n == 1 && e <= 20000000;  // the finest 3-input grids, once
}

TEST_F(Uniform, AffineGridsAreExact) {
  for (const Family& f : families()) {
    for (int g : kGridSizes) {
      for (int n = 1; n <= 10; ++n) {
        if (n == 2 && !f.two_outputs) continue;
        if (!affordable(f.inputs, g, n)) continue;
        SCOPED_TRACE(std::string(f.name) + " g=" + std::to_string(g) + " n=" + std::to_string(n));
        // With 257 points every input falls on a node and no non-constant
        // affine grid fits in 8 bits: check exact lookups of a random grid.
        const bool lookup = g == 257;
        Affine affine(f.inputs, g, n);
        std::mt19937 rng(g * 31 + n);
        uint8_t* grid = alloc_grid(context_, f.inputs, g, n, [&](const int* node, int c) {
          return lookup ? static_cast<uint8_t>(rng()) : affine.node(node, f.inputs, c);
        });
        ASSERT_NE(grid, nullptr);
        void* state = make(f, g, n, grid);
        ASSERT_NE(state, nullptr);
        const std::vector<Inputs> in = probe_inputs(f.inputs, g + n);
        Pixels px = run(f, state, n, in);
        const int first = output_slots(n) - n;
        for (size_t i = 0; i < in.size(); ++i) {
          int node[10];
          for (int a = 0; a < f.inputs; ++a) node[a] = Affine::level(in[i][a], 1);
          for (int c = 0; c < n; ++c) {
            const int want = lookup ? grid[node_offset(node, f.inputs, g, n) + c]
                                    : affine.expect(in[i], f.inputs, g, c);
            ASSERT_EQ(px.output(static_cast<int>(i), first + c), want) << "pixel " << i << " c " << c;
          }
        }
        EXPECT_EQ(f.kill(words(), state), zylOK);
      }
    }
  }
}

// On any grid an interpolated value is a convex combination of the entries
// of its cell's corners: it lies between their least and greatest. Affine
// grids cannot show a wrong simplex (any path reproduces a linear function),
// random grids can.
TEST_F(Uniform, RandomGridsStayWithinTheCell) {
  for (const Family& f : families()) {
    if (f.inputs > 7) continue;
    for (int g : {2, 5, 17}) {
      const int n = 3;
      if (!affordable(f.inputs, g, n)) continue;
      SCOPED_TRACE(std::string(f.name) + " g=" + std::to_string(g));
      std::mt19937 rng(f.inputs * 1000 + g);
      uint8_t* grid = alloc_grid(context_, f.inputs, g, n, [&](const int*, int) { return rng() & 0xFF; });
      std::vector<uint8_t> copy(grid, grid + grid_entries(f.inputs, g, n));
      void* state = make(f, g, n, grid);
      ASSERT_NE(state, nullptr);
      const std::vector<Inputs> in = probe_inputs(f.inputs, g);
      Pixels px = run(f, state, n, in);
      const int s = 256 / (g - 1);
      for (size_t i = 0; i < in.size(); ++i) {
        int cell[10];
        for (int a = 0; a < f.inputs; ++a) cell[a] = std::min(in[i][a] / s, g - 2);
        for (int c = 0; c < n; ++c) {
          int low = 255, high = 0;
          for (int corner = 0; corner < (1 << f.inputs); ++corner) {
            int node[10];
            for (int a = 0; a < f.inputs; ++a) node[a] = cell[a] + (corner >> a & 1);
            const int e = copy[node_offset(node, f.inputs, g, n) + c];
            low = std::min(low, e), high = std::max(high, e);
          }
          const int got = px.output(static_cast<int>(i), 1 + c);
          ASSERT_GE(got, low) << "pixel " << i << " c " << c;
          ASSERT_LE(got, high) << "pixel " << i << " c " << c;
        }
      }
      EXPECT_EQ(f.kill(words(), state), zylOK);
    }
  }
}

// Inputs that probe where a simplex kernel can go wrong: values on and
// beside cell boundaries, the stretched top of the last cell, and inputs
// sharing a fraction (ties between simplices), mixed with random values.
std::vector<Inputs> boundary_inputs(int inputs, int s, int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Inputs> out;
  for (int i = 0; i < count; ++i) {
    Inputs u{};
    for (int a = 0; a < inputs; ++a) {
      const int cell = static_cast<int>(rng() % (256 / s + 1));
      switch (rng() % 4) {
        case 0: u[a] = static_cast<uint8_t>(std::clamp(cell * s + int(rng() % 3) - 1, 0, 255)); break;
        case 1: u[a] = static_cast<uint8_t>(255 - rng() % (s / 2 + 2)); break;
        case 2: u[a] = a > 0 ? static_cast<uint8_t>((u[a - 1] % s) + (cell % (256 / s)) * s) : 0; break;
        default: u[a] = static_cast<uint8_t>(rng()); break;
      }
    }
    out.push_back(u);
  }
  return out;
}

// Random grids against a double-precision reference of the scheme: the
// point's simplex among the N! of its cell found geometrically, its
// barycentric weights solved for, and the weighted sum truncated. The
// kernels' integer weights are these weights times s exactly, so the
// outputs must match to the code; a wrong cell, weight, corner order or
// simplex shows at once on uncorrelated entries.
TEST_F(Uniform, RandomGridsMatchTheSimplexReference) {
  for (const Family& f : families()) {
    if (f.inputs < 3 || f.inputs > 5) continue;
    for (int g : {2, 5, 17}) {
      if (f.inputs == 5 && g == 17) continue;  // 4 million entries: too dear
      const int n = 3, s = 256 / (g - 1);
      SCOPED_TRACE(std::string(f.name) + " g=" + std::to_string(g));
      std::mt19937 rng(f.inputs * 100 + g);
      uint8_t* grid = alloc_grid(context_, f.inputs, g, n, [&](const int*, int) { return rng() & 0xFF; });
      std::vector<uint8_t> copy(grid, grid + grid_entries(f.inputs, g, n));
      void* state = make(f, g, n, grid);
      ASSERT_NE(state, nullptr);
      const std::vector<Inputs> in = boundary_inputs(f.inputs, s, 300, g);
      Pixels px = run(f, state, n, in);
      const int first = output_slots(n) - n;
      for (size_t i = 0; i < in.size(); ++i) {
        int cell[10];
        double t[10];
        for (int a = 0; a < f.inputs; ++a) {
          const int level = Affine::level(in[i][a], s);
          cell[a] = std::min(level / s, g - 2);
          t[a] = double(level - cell[a] * s) / s;
        }
        for (int c = 0; c < n; ++c) {
          const double want = simplex_reference(f.inputs, t, [&](unsigned mask) {
            int node[10];
            for (int a = 0; a < f.inputs; ++a) node[a] = cell[a] + (mask >> a & 1);
            return double(copy[node_offset(node, f.inputs, g, n) + c]);
          });
          ASSERT_EQ(px.output(static_cast<int>(i), first + c), int(std::floor(want + 1e-7)))
              << "pixel " << i << " c " << c;
        }
      }
      EXPECT_EQ(f.kill(words(), state), zylOK);
    }
  }
}

// The worked example: 3 inputs, g = 17, inputs (20, 40, 250) in cell
// (1, 2, 15) with fractions 4, 8, 11 take corners 000, 001, 011, 111 with
// weights 5, 3, 4, 4.
TEST_F(Uniform, WorkedExampleThreeInputs) {
  std::mt19937 rng(17);
  const int g = 17, n = 4;
  for (bool compact : {false, true}) {
    const Family& f = family(3, compact);
    uint8_t* grid = alloc_grid(context_, 3, g, n, [&](const int*, int) { return rng() & 0xFF; });
    std::vector<uint8_t> copy(grid, grid + grid_entries(3, g, n));
    void* state = make(f, g, n, grid);
    ASSERT_NE(state, nullptr);
    Pixels px = run(f, state, n, {Inputs{20, 40, 250}});
    auto e = [&](int x, int y, int z, int c) {
      int node[3] = {1 + x, 2 + y, 15 + z};
      return static_cast<int>(copy[node_offset(node, 3, g, n) + c]);
    };
    for (int c = 0; c < n; ++c)
      EXPECT_EQ(px.output(0, c),
                (5 * e(0, 0, 0, c) + 3 * e(0, 0, 1, c) + 4 * e(0, 1, 1, c) + 4 * e(1, 1, 1, c)) >> 4)
          << f.name << " c " << c;
    EXPECT_EQ(f.kill(words(), state), zylOK);
  }
}

// One input, g = 2 (s = 256): 127 interpolates with fraction 127, 128 with
// 129 (the upper half of the only cell is stretched so 255 reaches node 1).
TEST_F(Uniform, OneInputTwoPointFractions) {
  for (bool compact : {false, true}) {
    const Family& f = family(1, compact);
    uint8_t* grid = alloc_grid(context_, 1, 2, 1, [](const int* i, int) -> uint8_t {
      return i[0] ? 200 : 10;
    });
    void* state = make(f, 2, 1, grid);
    ASSERT_NE(state, nullptr);
    Pixels px = run(f, state, 1, {Inputs{127}, Inputs{128}, Inputs{255}});
    EXPECT_EQ(px.output(0, 3), (129 * 10 + 127 * 200) >> 8);
    EXPECT_EQ(px.output(1, 3), (127 * 10 + 129 * 200) >> 8);
    EXPECT_EQ(px.output(2, 3), 200);
    EXPECT_EQ(f.kill(words(), state), zylOK);
  }
}

// Equal fractions on every input: only corner 0 and the far corner weigh.
TEST_F(Uniform, EqualFractionsUseTheDiagonal) {
  const int g = 9;  // s = 32
  for (int inputs : {3, 4, 5, 8}) {
    const Family& f = family(inputs, false);
    std::mt19937 rng(inputs);
    uint8_t* grid = alloc_grid(context_, inputs, g, 1, [&](const int*, int) { return rng() & 0xFF; });
    std::vector<uint8_t> copy(grid, grid + grid_entries(inputs, g, 1));
    void* state = make(f, g, 1, grid);
    ASSERT_NE(state, nullptr);
    Inputs x;
    x.fill(32 * 3 + 20);  // cell 3, fraction 20 on every axis
    Pixels px = run(f, state, 1, {x});
    int low[10], high[10];
    for (int a = 0; a < inputs; ++a) low[a] = 3, high[a] = 4;
    const int want = (12 * copy[node_offset(low, inputs, g, 1)] +
                      20 * copy[node_offset(high, inputs, g, 1)]) >> 5;
    EXPECT_EQ(px.output(0, 3), want) << f.name;
    EXPECT_EQ(f.kill(words(), state), zylOK);
  }
}

// What each family writes besides its outputs, and what a repeated colour
// (same input bytes, different filler and high bytes) receives. The compact
// kernels may run on a caller's own 4-byte pixels, so there they write the
// output bytes only.
enum class Fill { kKept, kZero };
enum class OnRepeat { kWholePixel, kOutputsOnly };
struct FormRow {
  const char* why;
  int inputs;
  bool compact;
  int n;
  Fill fill;
  OnRepeat repeat;
};
constexpr FormRow kForms[] = {
    {"word 1-input, one output: slots 0..2 kept", 1, false, 1, Fill::kKept, OnRepeat::kWholePixel},
    {"word 1-input, three outputs: slot 0 kept", 1, false, 3, Fill::kKept, OnRepeat::kWholePixel},
    {"word 3-input, one output: slots 0..2 cleared", 3, false, 1, Fill::kZero, OnRepeat::kWholePixel},
    {"word 3-input, three outputs: slot 0 kept", 3, false, 3, Fill::kKept, OnRepeat::kWholePixel},
    {"word 4-input, one output: slots 0..2 cleared", 4, false, 1, Fill::kZero, OnRepeat::kWholePixel},
    {"word 4-input, three outputs: slot 0 cleared", 4, false, 3, Fill::kZero, OnRepeat::kWholePixel},
    {"compact 1-input, one output: alpha kept", 1, true, 1, Fill::kKept, OnRepeat::kOutputsOnly},
    {"compact 1-input, three outputs: alpha kept", 1, true, 3, Fill::kKept, OnRepeat::kOutputsOnly},
    {"compact 3-input, one output", 3, true, 1, Fill::kKept, OnRepeat::kOutputsOnly},
    {"compact 3-input, three outputs: alpha kept", 3, true, 3, Fill::kKept, OnRepeat::kOutputsOnly},
    {"compact 4-input, one output", 4, true, 1, Fill::kKept, OnRepeat::kOutputsOnly},
    {"compact 4-input, three outputs", 4, true, 3, Fill::kKept, OnRepeat::kOutputsOnly},
    {"3-input widened to six outputs: cleared", 3, false, 6, Fill::kZero, OnRepeat::kWholePixel},
    {"compact 4-input widened to five: cleared", 4, true, 5, Fill::kZero, OnRepeat::kWholePixel},
    {"6-input shrunk to two outputs: cleared", 6, false, 2, Fill::kZero, OnRepeat::kWholePixel},
    {"compact 7-input shrunk to one output", 7, true, 1, Fill::kZero, OnRepeat::kWholePixel},
    {"5-input to seven outputs in place", 5, false, 7, Fill::kZero, OnRepeat::kWholePixel},
    {"compact 10-input to nine outputs", 10, true, 9, Fill::kZero, OnRepeat::kWholePixel},
};

TEST_F(Uniform, PaddingAndRepeatsPerFamily) {
  for (const FormRow& row : kForms) {
    SCOPED_TRACE(row.why);
    const Family& f = family(row.inputs, row.compact);
    const int g = 3, n = row.n;
    // An affine grid: a pixel taken for a repeat by mistake gets visibly
    // wrong outputs.
    const Affine affine(f.inputs, g, n);
    uint8_t* grid = alloc_grid(context_, f.inputs, g, n,
                               [&](const int* i, int c) { return affine.node(i, f.inputs, c); });
    void* state = make(f, g, n, grid);
    ASSERT_NE(state, nullptr);
    const int in_slots = input_slots(f.inputs), out_slots = output_slots(n), count = 4;
    // Pixel 1 repeats pixel 0's colour with other fillers (and, in the word
    // layout, other high bytes in its input slots); pixel 2 changes the last
    // input by one level, pixel 3 the first.
    std::vector<Inputs> colour(count);
    for (int a = 0; a < f.inputs; ++a) colour[0][a] = static_cast<uint8_t>(100 + 7 * a);
    colour[1] = colour[0];
    colour[2] = colour[1];
    colour[2][f.inputs - 1] += 1;
    colour[3] = colour[2];
    colour[3][0] += 1;
    Pixels px(f.compact, count, in_slots, out_slots);
    for (int i = 0; i < count; ++i) {
      const uint16_t filler = static_cast<uint16_t>(f.compact ? 0x11 * (i + 1) : 0x1111 * (i + 1));
      for (int slot = 0; slot < in_slots; ++slot) px.set_input(i, slot, filler);
      for (int a = 0; a < f.inputs; ++a)
        px.set_input(i, in_slots - f.inputs + a, static_cast<uint16_t>((filler & 0xFF00) | colour[i][a]));
    }
    const Pixels before = px;
    ASSERT_EQ(f.apply(words(), px.data(), state, count), zylOK);
    const int first = out_slots - n;
    for (int i = 0; i < count; ++i) {
      const bool copied = i == 1 && row.repeat == OnRepeat::kWholePixel;
      for (int c = 0; c < n; ++c)
        EXPECT_EQ(px.output(i, first + c), affine.expect(colour[i], f.inputs, g, c)) << "pixel " << i;
      for (int slot = 0; slot < first; ++slot) {
        uint16_t want = 0;
        if (row.fill == Fill::kKept) want = before.input(copied ? 0 : i, slot);
        EXPECT_EQ(px.output(i, slot), want) << "pixel " << i << " slot " << slot;
      }
    }
    EXPECT_EQ(f.kill(words(), state), zylOK);
  }
}

// Widening (4 to 10 slots, backwards) and shrinking (10 to 4, forwards) runs
// in a buffer of exactly the documented size between canaries: every pixel
// right, nothing outside touched.
TEST_F(Uniform, ResizingRunsStayInTheirBuffer) {
  struct Case {
    const char* why;
    int inputs;
    int n;
  } cases[] = {{"3 inputs to 10 outputs", 3, 10},
               {"4 inputs to 5 outputs", 4, 5},
               {"1 input to 8 outputs", 1, 8},
               {"10 inputs to 4 outputs", 10, 4},
               {"5 inputs to 1 output", 5, 1}};
  const int kCanary = 8;
  for (const Case& k : cases) {
    for (bool compact : {false, true}) {
      SCOPED_TRACE(std::string(k.why) + (compact ? " compact" : " word"));
      const Family& f = family(k.inputs, compact);
      const int g = 3;
      Affine affine(f.inputs, g, k.n);
      uint8_t* grid = alloc_grid(context_, f.inputs, g, k.n,
                                 [&](const int* i, int c) { return affine.node(i, f.inputs, c); });
      void* state = make(f, g, k.n, grid);
      ASSERT_NE(state, nullptr);
      for (int count : {1, 2, 7, 300}) {
        const int in_slots = input_slots(f.inputs), out_slots = output_slots(k.n);
        const int slots = count * std::max(in_slots, out_slots);
        const int size = compact ? 1 : 2;
        std::vector<uint8_t> buffer((slots + 2 * kCanary) * size, 0xC3);
        uint8_t* run = buffer.data() + kCanary * size;
        std::vector<Inputs> in = probe_inputs(f.inputs, count);
        in.resize(count, in.back());
        for (int i = 0; i < count; ++i)
          for (int a = 0; a < f.inputs; ++a) {
            const size_t at = (static_cast<size_t>(i) * in_slots + in_slots - f.inputs + a) * size;
            run[at] = in[i][a];
            if (!compact) run[at + 1] = 0;
          }
        ASSERT_EQ(f.apply(words(), run, state, static_cast<uint16_t>(count)), zylOK);
        for (int b = 0; b < kCanary * size; ++b) {
          ASSERT_EQ(buffer[b], 0xC3) << "before the run, byte " << b;
          ASSERT_EQ(buffer[buffer.size() - 1 - b], 0xC3) << "after the run";
        }
        for (int i = 0; i < count; ++i)
          for (int c = 0; c < k.n; ++c) {
            const size_t at = (static_cast<size_t>(i) * out_slots + out_slots - k.n + c) * size;
            const int got = compact ? run[at] : run[at] | run[at + 1] << 8;
            ASSERT_EQ(got, affine.expect(in[i], f.inputs, g, c)) << "count " << count << " pixel " << i;
          }
      }
      EXPECT_EQ(f.kill(words(), state), zylOK);
    }
  }
}

// The compact kernels' outputs are the low bytes of their word twins'.
TEST_F(Uniform, CompactEqualsWordLowBytes) {
  for (int inputs : {1, 3, 4, 5, 6, 7, 8, 9, 10}) {
    for (int g : {2, 5, 17}) {
      for (int n : {1, 3, 4, 6}) {
        if (!affordable(inputs, g, n) || grid_entries(inputs, g, n) > (1u << 18)) continue;
        SCOPED_TRACE(std::to_string(inputs) + " inputs g=" + std::to_string(g) + " n=" + std::to_string(n));
        std::mt19937 rng(inputs * 100 + g + n);
        std::vector<uint8_t> values(grid_entries(inputs, g, n));
        for (uint8_t& v : values) v = static_cast<uint8_t>(rng());
        size_t next = 0;
        auto from_values = [&](const int*, int) { return values[next++ % values.size()]; };
        const std::vector<Inputs> in = probe_inputs(inputs, g * n);
        const Family& word = family(inputs, false);
        const Family& compact = family(inputs, true);
        void* ws = make(word, g, n, alloc_grid(context_, inputs, g, n, from_values));
        next = 0;
        void* cs = make(compact, g, n, alloc_grid(context_, inputs, g, n, from_values));
        ASSERT_TRUE(ws && cs);
        ASSERT_TRUE(same_outputs(run(word, ws, n, in), run(compact, cs, n, in), n));
        EXPECT_EQ(word.kill(words(), ws), zylOK);
        EXPECT_EQ(compact.kill(words(), cs), zylOK);
      }
    }
  }
}

// An N-input table that does not change along one axis gives the (N-1)-input
// table's results, whatever that input's value: the simplex walk through the
// extra axis only splits weights between equal entries.
TEST_F(Uniform, ConstantAxisReducesToFewerInputs) {
  const int g = 5, n = 3;
  for (int inputs = 4; inputs <= 8; ++inputs) {
    for (int flat : {0, inputs / 2, inputs - 1}) {
      SCOPED_TRACE(std::to_string(inputs) + " inputs, flat axis " + std::to_string(flat));
      std::mt19937 rng(inputs * 10 + flat);
      std::vector<uint8_t> small(grid_entries(inputs - 1, g, n));
      for (uint8_t& v : small) v = static_cast<uint8_t>(rng());
      auto reduced = [&](const int* node, int c) {
        int rest[10];
        drop_axis(node, inputs, flat, rest);
        return small[node_offset(rest, inputs - 1, g, n) + c];
      };
      const Family& big = family(inputs, false);
      const Family& less = family(inputs - 1, false);
      void* bs = make(big, g, n, alloc_grid(context_, inputs, g, n, reduced));
      void* ls = make(less, g, n, alloc_grid(context_, inputs - 1, g, n, [&](const int* node, int c) {
                        return small[node_offset(node, inputs - 1, g, n) + c];
                      }));
      ASSERT_TRUE(bs && ls);
      std::vector<Inputs> wide = probe_inputs(inputs, inputs + flat);
      const std::vector<Inputs> narrow =
          without_axis(wide, inputs, flat, [&] { return static_cast<uint8_t>(rng()); });
      ASSERT_TRUE(same_outputs(run(big, bs, n, wide), run(less, ls, n, narrow), n));
      EXPECT_EQ(big.kill(words(), bs), zylOK);
      EXPECT_EQ(less.kill(words(), ls), zylOK);
    }
  }
}

// Init refusals, in their order, for every family: the state pointer is
// left alone without a context, null after every other failure, and the
// grid stays with the caller.
TEST_F(Uniform, InitRefusals) {
  struct Row {
    const char* why;
    int in_delta;
    int in_bits;
    int n;
    int g;
    int want;
  } rows[] = {
      {"input count other than the kernel's", 1, 8, 3, 17, zylErrNotImplemented},
      {"input precision other than 8", 0, 16, 3, 17, zylErrNotImplemented},
      {"no outputs", 0, 8, 0, 17, zylErrUnsupported},
      {"eleven outputs", 0, 8, 11, 17, zylErrUnsupported},
      {"one grid point: no cell to interpolate in", 0, 8, 3, 1, zylErrUnsupported},
      {"no grid points", 0, 8, 3, 0, zylErrUnsupported},
      {"4 points: cell width not a power of two", 0, 8, 3, 4, zylErrUnsupported},
      {"16 points: 255 would fall past the last node", 0, 8, 3, 16, zylErrUnsupported},
      {"258 points", 0, 8, 3, 258, zylErrUnsupported},
  };
  uint8_t grid[4] = {};
  for (const Family& f : families()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(f.name) + ": " + row.why);
      zylInitTetraIntrpType r = record(f.inputs + row.in_delta, row.g, row.n, grid);
      r.inBits = static_cast<uint16_t>(row.in_bits);
      void* state = &r;
      EXPECT_EQ(f.init(words(), &r, &state), row.want);
      EXPECT_EQ(state, nullptr);
    }
    SCOPED_TRACE(f.name);
    zylInitTetraIntrpType r = record(f.inputs, 2, 2, grid);
    void* state = &r;
    EXPECT_EQ(f.init(words(), &r, &state), f.two_outputs ? zylOK : zylErrUnsupported)
        << "two outputs have a pixel form only with 5 to 10 inputs";
    if (state != nullptr) {
      *grid_field(f.inputs, state) = nullptr;  // the grid is on the stack
      EXPECT_EQ(f.kill(words(), state), zylOK);
    }
    state = &r;
    EXPECT_EQ(f.init(nullptr, &r, &state), zylErrNoContext);
    EXPECT_EQ(state, &r) << "untouched without a context";
    EXPECT_EQ(f.init(words(), nullptr, &state), zylErrBadArgument);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(f.init(words(), &r, nullptr), zylErrBadArgument);
  }
  // Grids whose offsets would not fit 32 bits.
  void* state = grid;
  zylInitTetraIntrpType r = record(10, 257, 1, grid);
  EXPECT_EQ(ZYL_Init10DtoNDTetraIntrp(words(), &r, &state), zylErrUnsupported);
  EXPECT_EQ(state, nullptr);
  r = record(10, 9, 2, grid);
  EXPECT_EQ(ZYL_Init10DtoNDTetraIntrpComp(words(), &r, &state), zylErrUnsupported);
}

// Every allocation of every Init fails in turn: 1105, no state, nothing
// leaked, and the grid is still the caller's.
TEST_F(Uniform, InitAllocationFailures) {
  for (const Family& f : families()) {
    SCOPED_TRACE(f.name);
    uint8_t* grid = alloc_grid(context_, f.inputs, 2, 3, [](const int*, int) -> uint8_t { return 7; });
    int failures = 0;
    for (long nth = 1;; ++nth) {
      zylInitTetraIntrpType r = record(f.inputs, 2, 3, grid);
      void* state = &r;
      fail_allocation_after(nth);
      const long live = counting_.live;
      const int result = f.init(words(), &r, &state);
      counting_.failAt = 0;
      if (result == zylOK) {
        EXPECT_EQ(f.kill(words(), state), zylOK);
        break;
      }
      ++failures;
      EXPECT_EQ(result, zylErrNoMemory);
      EXPECT_EQ(state, nullptr);
      EXPECT_EQ(counting_.live, live);
      ASSERT_LT(nth, 10);
    }
    EXPECT_EQ(failures, f.inputs >= 5 ? 3 : 2) << "state, offset block, product table";
  }
}

// apply and Kill answers on a bad context, state or table; the pixels are
// never touched.
TEST_F(Uniform, ApplyAndKillRefusals) {
  for (const Family& f : families()) {
    SCOPED_TRACE(f.name);
    uint8_t* grid = alloc_grid(context_, f.inputs, 2, 1, [](const int*, int) -> uint8_t { return 9; });
    void* state = make(f, 2, 1, grid);
    ASSERT_NE(state, nullptr);
    Pixels px(f.compact, 1, 10, 10, 0x7777);
    EXPECT_EQ(f.apply(nullptr, px.data(), state, 1), zylErrNoContext);
    EXPECT_EQ(f.apply(words(), px.data(), nullptr, 1), zylErrNoXform);
    EXPECT_EQ(f.kill(nullptr, state), zylErrNoContext);
    EXPECT_EQ(f.kill(words(), nullptr), zylErrNoXform);
    // A state without its grid.
    uint8_t** grid_table = grid_field(f.inputs, state);
    uint8_t* kept = *grid_table;
    *grid_table = nullptr;
    EXPECT_EQ(f.apply(words(), px.data(), state, 1), zylErrMissing);
    *grid_table = kept;
    for (int slot = 0; slot < 10; ++slot) EXPECT_EQ(px.input(0, slot), f.compact ? 0x77 : 0x7777);
    EXPECT_EQ(f.apply(words(), px.data(), state, 0), zylOK) << "count 0 converts nothing";
    for (int slot = 0; slot < 10; ++slot) EXPECT_EQ(px.input(0, slot), f.compact ? 0x77 : 0x7777);
    EXPECT_EQ(f.kill(words(), state), zylOK);
  }
}

// Entries no builder binds: a state without product table that the applies
// refuse, and two applies that never convert and never claim success.
TEST_F(Uniform, UnboundEntries) {
  uint8_t* grid = alloc_grid(context_, 3, 17, 3, [](const int*, int) -> uint8_t { return 1; });
  zylInitTetraIntrpType r = record(3, 17, 3, grid);
  void* mmx = nullptr;
  const long before = counting_.live;
  ASSERT_EQ(ZYL_Init3DtoNDTetraIntrpMMX(words(), &r, &mmx), zylOK);
  EXPECT_EQ(counting_.live, before + 1) << "one block, no product table";
  EXPECT_EQ(static_cast<tw::interp::Uniform3State*>(mmx)->product_table, nullptr);
  uint16_t px[4] = {1, 2, 3, 4};
  uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(ZYL_3DtoNDTetraInterp(words(), px, mmx, 1), zylErrMissing);
  EXPECT_EQ(ZYL_3DtoNDTetraInterpComp(words(), bytes, mmx, 1), zylErrMissing);
  EXPECT_EQ(ZYL_3DtoNDTetraInterpAsm(words(), px, mmx, 1), zylErrMissing);
  EXPECT_EQ(ZYL_3DtoNDTetraInterpCompAsm(words(), bytes, mmx, 1), zylErrMissing);
  EXPECT_EQ(ZYL_3DtoNDTetraInterpMMX(words(), px, mmx, 1), zylErrUnsupported);
  EXPECT_EQ(ZYL_3DtoNDTetraInterpCompMMX(words(), bytes, mmx, 1), zylErrUnsupported)
      << "a three-output state converts nothing either";
  EXPECT_EQ(ZYL_3DtoNDTetraInterpMMX(nullptr, px, mmx, 1), zylErrNoContext);
  EXPECT_EQ(ZYL_3DtoNDTetraInterpCompMMX(words(), bytes, nullptr, 1), zylErrNoXform);
  EXPECT_EQ(ZYL_Kill3DtoNDTetraIntrp(words(), mmx), zylOK);

  grid = alloc_grid(context_, 3, 17, 3, [](const int*, int) -> uint8_t { return 1; });
  r = record(3, 17, 3, grid);
  void* full = nullptr;
  ASSERT_EQ(ZYL_Init3DtoNDTetraIntrp(words(), &r, &full), zylOK);
  EXPECT_EQ(ZYL_3DtoNDTetraInterpAsm(words(), px, full, 1), zylErrUnsupported);
  EXPECT_EQ(ZYL_3DtoNDTetraInterpCompAsm(words(), bytes, full, 1), zylErrUnsupported);
  EXPECT_EQ(px[0], 1);
  EXPECT_EQ(px[3], 4);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(ZYL_Kill3DtoNDTetraIntrp(words(), full), zylOK);
}

// The state keeps the tables the PostScript generator reads: the grid
// pointer as given, and the L*-to-Y table of the one-input state.
TEST_F(Uniform, StateTablesForOtherReaders) {
  uint8_t* grid = alloc_grid(context_, 1, 17, 1, [](const int* i, int) { return static_cast<uint8_t>(i[0]); });
  zylInitTetraIntrpType r = record(1, 17, 1, grid);
  void* state = nullptr;
  ASSERT_EQ(ZYL_Init1DtoNDIntrp(words(), &r, &state), zylOK);
  const auto* st = static_cast<const tw::interp::OneDimState*>(state);
  EXPECT_EQ(st->grid_table, grid);
  const uint16_t* y = st->l_star_to_y;
  const uint16_t head[] = {0, 0, 1, 1, 2, 2, 3, 3};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(y[i], head[i]) << i;
  EXPECT_EQ(y[252], 993);
  EXPECT_EQ(y[253], 1003);
  EXPECT_EQ(y[254], 1013);
  EXPECT_EQ(y[255], 1023) << "the single-precision factor keeps white at 1023";
  for (int i = 1; i < 256; ++i) EXPECT_LE(y[i - 1], y[i]) << i;
  EXPECT_EQ(ZYL_Kill1DtoNDIntrp(words(), state), zylOK);

  grid = alloc_grid(context_, 4, 2, 4, [](const int*, int) -> uint8_t { return 0; });
  r = record(4, 2, 4, grid);
  ASSERT_EQ(ZYL_Init4DtoNDTetraIntrpComp(words(), &r, &state), zylOK);
  EXPECT_EQ(static_cast<const tw::interp::Uniform4State*>(state)->grid_table, grid);
  EXPECT_EQ(ZYL_Kill4DtoNDTetraIntrp(words(), state), zylOK);
}

}  // namespace
