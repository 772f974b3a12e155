// High-precision uniform-grid kernels (16-bit grids, 1 and 3 to 10 inputs)
// and per-axis-grid kernels (8-bit and 16-bit grids, 3 to 10 inputs):
// exactness against affine grids, the worked examples, the top of the input
// range, the pixel forms, cross-family equivalences, result codes and
// failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "interp/tests/axis_test_util.h"

namespace {

using namespace tw::interp::test;

using Inputs = std::array<uint32_t, 10>;

std::string describe(const AxisFamily& f, const Spec& s) {
  std::string d = std::string(f.name) + " bits=" + std::to_string(s.bits) + " n=" +
                  std::to_string(s.n) + " g=";
  for (int a = 0; a < s.inputs; ++a) d += (a ? "x" : "") + std::to_string(s.points[a]);
  return d;
}

class Axis : public EngineTest {
 protected:
  Spec spec(const AxisFamily& f, int bits, int n, std::initializer_list<int> points) {
    Spec s{};
    s.inputs = f.inputs;
    s.bits = bits;
    s.n = n;
    int a = 0;
    for (int g : points) s.points[a++] = g;
    for (; a < 10; ++a) s.points[a] = 2;
    if (f.kind == Kind::kHQ) std::fill(s.points + 1, s.points + 10, s.points[0]);
    return s;
  }
  // Inits a family over the spec's grid; the state owns the grid on
  // success, the test frees it otherwise.
  void* make(const AxisFamily& f, const Spec& s) {
    void* state = nullptr;
    const int result = f.init(words(), s, &state);
    EXPECT_EQ(result, zylOK) << describe(f, s);
    if (result != zylOK) tw::ctx_free(context_, s.grid);
    return result == zylOK ? state : nullptr;
  }
  // Runs one apply over the inputs, with `filler` in the slots that are not
  // inputs; 8-bit families get a high byte in their input slots that they
  // must ignore.
  Pixels run(const AxisFamily& f, void* state, int n, const std::vector<Inputs>& in,
             uint16_t filler = 0x5A5A) {
    const int in_slots = input_slots(f.inputs), out_slots = output_slots(n);
    Pixels px(false, static_cast<int>(in.size()), in_slots, out_slots, filler);
    for (size_t i = 0; i < in.size(); ++i)
      for (int a = 0; a < f.inputs; ++a)
        px.set_input(static_cast<int>(i), in_slots - f.inputs + a,
                     static_cast<uint16_t>(f.wide() ? in[i][a] : 0xA500 | in[i][a]));
    EXPECT_EQ(f.apply(words(), px.data(), state, static_cast<uint16_t>(in.size())), zylOK);
    return px;
  }
};

uint32_t levels_of(const Spec& s) { return 1u << s.bits; }

// Inputs that reach every corner of the range, the stretched top of the
// last cell on each axis, random points and a repeat.
std::vector<Inputs> probe_inputs(const Spec& s, unsigned seed) {
  const uint32_t top = levels_of(s) - 1;
  std::mt19937 rng(seed);
  auto any = [&] { return static_cast<uint32_t>(rng() % (top + 1)); };
  std::vector<Inputs> out;
  Inputs t{};
  out.push_back(t);
  t.fill(top);
  out.push_back(t);
  for (int a = 0; a < s.inputs; ++a) {
    const uint32_t step = levels_of(s) / (s.points[a] - 1);
    Inputs u{};
    for (int b = 0; b < s.inputs; ++b) u[b] = any();
    for (uint32_t v : {top, 0u, top - step / 2, top + 1 - step / 2, top - step, step - 1}) {
      u[a] = std::min(v, top);
      out.push_back(u);
    }
  }
  for (int i = 0; i < 30; ++i) {
    Inputs u{};
    for (int b = 0; b < s.inputs; ++b) u[b] = any();
    out.push_back(u);
  }
  out.push_back(out.back());
  return out;
}

// Grid sizes g with g - 1 a power of two dividing 2^bits, the step at most
// 2^15 for 16-bit grids.
std::vector<int> grid_sizes(const AxisFamily& f, int bits) {
  std::vector<int> sizes;
  for (int cells = 1; cells <= (1 << bits); cells *= 2)
    if (!f.wide() || (1 << bits) / cells <= (1 << 15)) sizes.push_back(cells + 1);
  return sizes;
}

// Halves the finest axis (every axis of a uniform grid) until the grid has
// at most `cap` entries.
void shrink_to(const AxisFamily& f, Spec& s, uint64_t cap) {
  while (spec_entries(s) > cap) {
    int* finest = std::max_element(s.points, s.points + s.inputs);
    const int g = (*finest - 1) / 2 + 1;
    if (f.kind == Kind::kHQ)
      std::fill(s.points, s.points + s.inputs, g);
    else
      *finest = g;
  }
}

// Affine grids come out exactly, for every family, grid size (every size on
// every axis for the per-axis families, by rotation), input precision and
// output count the family serves. Grids are capped in size to keep the
// sweep cheap; the finest grids are reached with few inputs.
TEST_F(Axis, AffineGridsAreExact) {
  for (const AxisFamily& f : axis_families()) {
    const std::vector<int> bit_rows = f.wide() ? std::vector<int>{11, 8, 16} : std::vector<int>{8};
    for (int bits : bit_rows) {
      const std::vector<int> sizes = grid_sizes(f, bits);
      for (size_t r = 0; r < sizes.size(); ++r) {
        for (int n : {1, 2, 3, 4, 5, 7, 10}) {
          if (n == 2 && f.inputs < 5) continue;
          if (bits != 11 && n != 3 && n != 7) continue;
          Spec s = spec(f, bits, n, {});
          for (int a = 0; a < f.inputs; ++a)
            s.points[a] = f.kind == Kind::kHQ ? sizes[r] : sizes[(r + 3 * a) % sizes.size()];
          shrink_to(f, s, f.inputs == 1 ? 1u << 16 : 1u << 15);
          if (std::find(sizes.begin(), sizes.end(), *std::min_element(s.points, s.points + f.inputs)) == sizes.end())
            continue;  // shrunk below the coarsest grid of this precision
          SCOPED_TRACE(describe(f, s));
          const int64_t top = f.wide() ? 65535 : 255;
          AffineGrid affine(s, top);
          ASSERT_NE(alloc_spec_grid(context_, s, f.entry_bytes(),
                                    [&](const int* node, int c) { return affine.node(node, s.inputs, c); }),
                    nullptr);
          void* state = make(f, s);
          ASSERT_NE(state, nullptr);
          const std::vector<Inputs> in = probe_inputs(s, static_cast<unsigned>(r * 16 + n));
          Pixels px = run(f, state, n, in);
          const int first = output_slots(n) - n;
          for (size_t i = 0; i < in.size(); ++i)
            for (int c = 0; c < n; ++c)
              ASSERT_EQ(px.output(static_cast<int>(i), first + c), affine.expect(s, f.wide(), in[i].data(), c))
                  << "pixel " << i << " c " << c;
          EXPECT_EQ(f.kill(words(), state), zylOK);
        }
      }
    }
  }
}

// Inputs on grid points (every fraction 0) give the node's entries exactly,
// on random grids and on axes of every size, 257 and 2049 points included
// (where no affine grid fits the entries); so does the top input on every
// axis whose step lets it reach the last node.
TEST_F(Axis, NodesAreLookedUpExactly) {
  for (const AxisFamily& f : axis_families()) {
    if (f.inputs > 6) continue;
    const int bits = f.wide() ? 11 : 8;
    const std::vector<int> sizes = grid_sizes(f, bits);
    for (size_t r = 0; r < sizes.size(); r += 2) {
      Spec s = spec(f, bits, 3, {});
      for (int a = 0; a < f.inputs; ++a)
        s.points[a] = f.kind == Kind::kHQ ? sizes[r] : sizes[(r + 5 * a) % sizes.size()];
      shrink_to(f, s, 1u << 16);
      SCOPED_TRACE(describe(f, s));
      std::mt19937 rng(static_cast<unsigned>(r + f.inputs));
      ASSERT_NE(alloc_spec_grid(context_, s, f.entry_bytes(), [&](const int*, int) { return rng(); }), nullptr);
      const std::vector<uint8_t> copy(static_cast<uint8_t*>(s.grid),
                                      static_cast<uint8_t*>(s.grid) + spec_entries(s) * f.entry_bytes());
      Spec original = s;
      original.grid = const_cast<uint8_t*>(copy.data());
      void* state = make(f, s);
      ASSERT_NE(state, nullptr);
      std::vector<Inputs> in;
      std::vector<std::array<int, 10>> nodes;
      for (int i = 0; i < 40; ++i) {
        Inputs x{};
        std::array<int, 10> node{};
        for (int a = 0; a < f.inputs; ++a) {
          const uint32_t step = levels_of(s) / (s.points[a] - 1);
          node[a] = static_cast<int>(rng() % s.points[a]);
          x[a] = node[a] * step;
          // The last node is reached by the top input, where the step lets
          // the fraction table raise it.
          if (node[a] == s.points[a] - 1) {
            const bool reaches = !f.wide() || step >= 4;
            if (reaches)
              x[a] = levels_of(s) - 1;
            else
              node[a] -= 1, x[a] -= step;
          }
        }
        in.push_back(x);
        nodes.push_back(node);
      }
      Pixels px = run(f, state, 3, in);
      for (size_t i = 0; i < in.size(); ++i)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(px.output(static_cast<int>(i), 1 + c),
                    grid_entry(original, f.entry_bytes(), spec_offset(s, nodes[i].data()) + c))
              << "pixel " << i << " c " << c;
      EXPECT_EQ(f.kill(words(), state), zylOK);
    }
  }
}

// The worked examples: a 9 x 17 x 5 grid. 8-bit inputs (100, 200, 30): K =
// 6, scaled fractions 8, 32, 30, the walk raises input 2, then 3, then 1,
// weights 32, 2, 22, 8. 11-bit inputs (1000, 300, 1500): K = 9, scaled
// fractions 464, 176, 476, the walk raises input 3, then 1, then 2, weights
// 36, 12, 288, 176.
TEST_F(Axis, WorkedExamplesNineBySeventeenByFive) {
  struct Row {
    const char* why;
    Kind kind;
    int bits;
    Inputs x;
    int cell[3];
    int raised[3];  // inputs in walk order, 0-based
    int weights[4];
    int shift;
  } rows[] = {
      {"8-bit grid, 8-bit inputs", Kind::kCrv, 8, {100, 200, 30}, {3, 12, 0}, {1, 2, 0}, {32, 2, 22, 8}, 6},
      {"16-bit grid, 11-bit inputs", Kind::kCrvHQ, 11, {1000, 300, 1500}, {3, 2, 2}, {2, 0, 1}, {36, 12, 288, 176}, 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const AxisFamily& f = axis_family(row.kind, 3);
    for (int n : {1, 3, 4, 7}) {
      Spec s = spec(f, row.bits, n, {9, 17, 5});
      std::mt19937 rng(n);
      const uint32_t mask = f.wide() ? 0xFFFF : 0xFF;
      ASSERT_NE(alloc_spec_grid(context_, s, f.entry_bytes(), [&](const int*, int) { return rng() & mask; }), nullptr);
      std::vector<uint32_t> copy(spec_entries(s));
      for (size_t i = 0; i < copy.size(); ++i) copy[i] = grid_entry(s, f.entry_bytes(), i);
      void* state = make(f, s);
      ASSERT_NE(state, nullptr);
      Pixels px = run(f, state, n, {row.x});
      int node[3] = {row.cell[0], row.cell[1], row.cell[2]};
      const int first = output_slots(n) - n;
      for (int c = 0; c < n; ++c) {
        int corner[3] = {node[0], node[1], node[2]};
        uint64_t sum = row.weights[0] * uint64_t{copy[spec_offset(s, corner) + c]};
        for (int j = 0; j < 3; ++j) {
          ++corner[row.raised[j]];
          sum += row.weights[j + 1] * uint64_t{copy[spec_offset(s, corner) + c]};
        }
        EXPECT_EQ(px.output(0, first + c), sum >> row.shift) << "n " << n << " c " << c;
      }
      EXPECT_EQ(f.kill(words(), state), zylOK);
    }
  }
}

// Fractions at the top of the range, read off a one-input ramp whose node
// i holds 1000 i: out = (1000 (cell s + f)) / s. 11-bit inputs: with s = 64
// the values 2016, 2017, 2047 get 32, 34 and 64 (no value gets 33); with s
// = 128 1984 and 1985 get 64 and 66; with s = 2 there is no correction and
// 2047 lies halfway between the last two nodes; with s = 1 every input is a
// node and 2047 stays on node 2047 of 2049.
TEST_F(Axis, ElevenBitTopOfRange) {
  struct Row {
    const char* why;
    int g;
    uint32_t x;
    uint32_t cell;
    uint32_t fraction;
  } rows[] = {
      {"33 points: lower half untouched", 33, 2016, 31, 32},
      {"33 points: 33 is skipped", 33, 2017, 31, 34},
      {"33 points: top lands on the last node", 33, 2047, 31, 64},
      {"17 points: 1984", 17, 1984, 15, 64},
      {"17 points: 1985 raised", 17, 1985, 15, 66},
      {"17 points: 1983 below the raised half", 17, 1983, 15, 63},
      {"1025 points: no correction", 1025, 2047, 1023, 1},
      {"1025 points: 2046 on a node", 1025, 2046, 1023, 0},
      {"2049 points: every input a node", 2049, 2047, 2047, 0},
      {"5 points: top", 5, 2047, 3, 512},
  };
  const AxisFamily& f = axis_family(Kind::kHQ, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    Spec s = spec(f, 11, 1, {row.g});
    ASSERT_NE(alloc_spec_grid(context_, s, 2, [&](const int* i, int) { return (i[0] * 1000u) % 65536; }), nullptr);
    void* state = make(f, s);
    ASSERT_NE(state, nullptr);
    const uint32_t step = 2048 / (row.g - 1);
    // Only grids whose ramp stays below 65536 carry the 1000 i ramp whole.
    const uint32_t lo = (row.cell * 1000u) % 65536, hi = ((row.cell + 1) * 1000u) % 65536;
    Pixels px = run(f, state, 1, {Inputs{row.x}});
    EXPECT_EQ(px.output(0, 3), (lo * (step - row.fraction) + hi * row.fraction) / step);
    EXPECT_EQ(f.kill(words(), state), zylOK);
  }
}

// 16-bit families read whole slots: inputs above the top value 2^b - 1 are
// read as that value (past it the cell's upper corners would lie outside
// the grid).
TEST_F(Axis, InputsAboveTheRangeReadAsTheTop) {
  for (const AxisFamily& f : axis_families()) {
    if (!f.wide() || f.inputs > 6) continue;
    SCOPED_TRACE(f.name);
    Spec s = spec(f, 11, 4, {5, 9, 3, 5, 3, 2});
    AffineGrid affine(s, 65535);
    ASSERT_NE(alloc_spec_grid(context_, s, 2, [&](const int* node, int c) { return affine.node(node, s.inputs, c); }), nullptr);
    void* state = make(f, s);
    ASSERT_NE(state, nullptr);
    std::vector<Inputs> in;
    for (uint32_t v : {2048u, 2049u, 4095u, 0xFFFFu}) {
      Inputs x{};
      for (int a = 0; a < f.inputs; ++a) x[a] = a % 2 ? v : 700;
      in.push_back(x);
    }
    Pixels px = run(f, state, 4, in);
    for (size_t i = 0; i < in.size(); ++i)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(px.output(static_cast<int>(i), c), affine.expect(s, true, in[i].data(), c)) << "pixel " << i;
    EXPECT_EQ(f.kill(words(), state), zylOK);
  }
}

}  // namespace
