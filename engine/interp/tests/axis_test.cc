// High-precision uniform-grid kernels (16-bit grids, 1 and 3 to 10 inputs)
// and per-axis-grid kernels (8-bit and 16-bit grids, 3 to 10 inputs):
// exactness against affine grids, the worked examples, the top of the input
// range, the pixel forms, cross-family equivalences, result codes and
// failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "interp/tests/axis_test_util.h"

namespace {

using namespace tw::interp::test;

using AxisInputs = std::array<uint32_t, 10>;

std::string describe(const AxisFamily& f, const GridCase& s) {
  std::string d = std::string(f.name) + " bits=" + std::to_string(s.bits) + " n=" +
                  std::to_string(s.n) + " g=";
  for (int a = 0; a < s.inputs; ++a) d += (a ? "x" : "") + std::to_string(s.points[a]);
  return d;
}

class Axis : public EngineTest {
 protected:
  GridCase grid_case(const AxisFamily& f, int bits, int n, std::initializer_list<int> points) {
    GridCase s{};
    s.inputs = f.inputs;
    s.bits = bits;
    s.n = n;
    int a = 0;
    for (int g : points) s.points[a++] = g;
    for (; a < 10; ++a) s.points[a] = 2;
    if (f.kind == Kind::kHQ) std::fill(s.points + 1, s.points + 10, s.points[0]);
    return s;
  }
  // Inits a family over the case's grid; the state owns the grid on
  // success, the test frees it otherwise.
  void* make(const AxisFamily& f, const GridCase& s) {
    void* state = nullptr;
    const int result = f.init(words(), s, &state);
    EXPECT_EQ(result, zylOK) << describe(f, s);
    if (result != zylOK) tw::ctx_free(context_, s.grid);
    return result == zylOK ? state : nullptr;
  }
  // Runs one apply over the inputs, with `filler` in the slots that are not
  // inputs; 8-bit families get a high byte in their input slots that they
  // must ignore.
  Pixels run(const AxisFamily& f, void* state, int n, const std::vector<AxisInputs>& in,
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

uint32_t levels_of(const GridCase& s) { return 1u << s.bits; }

// Every family the tests below iterate is bound in the kernel table: the
// 16-bit uniform grids for 1 and 3 to 10 inputs, the per-axis grids for 3
// to 10 at both depths.
TEST_F(Axis, EveryFamilyHasAKernelRow) {
  for (Kind kind : {Kind::kHQ, Kind::kCrv, Kind::kCrvHQ})
    for (int inputs = 1; inputs <= 10; ++inputs) {
      if (inputs == 2 || (inputs == 1 && kind != Kind::kHQ)) continue;
      const AxisFamily& f = axis_family(kind, inputs);
      EXPECT_TRUE(f.kind == kind && f.inputs == inputs) << static_cast<int>(kind) << " " << inputs;
    }
}

// AxisInputs that reach every corner of the range, the stretched top of the
// last cell on each axis, random points and a repeat.
std::vector<AxisInputs> probe_inputs(const GridCase& s, unsigned seed) {
  const uint32_t top = levels_of(s) - 1;
  std::mt19937 rng(seed);
  auto any = [&] { return static_cast<uint32_t>(rng() % (top + 1)); };
  std::vector<AxisInputs> out;
  AxisInputs t{};
  out.push_back(t);
  t.fill(top);
  out.push_back(t);
  for (int a = 0; a < s.inputs; ++a) {
    const uint32_t step = levels_of(s) / (s.points[a] - 1);
    AxisInputs u{};
    for (int b = 0; b < s.inputs; ++b) u[b] = any();
    for (uint32_t v : {top, 0u, top - step / 2, top + 1 - step / 2, top - step, step - 1}) {
      u[a] = std::min(v, top);
      out.push_back(u);
    }
  }
  for (int i = 0; i < 30; ++i) {
    AxisInputs u{};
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
void shrink_to(const AxisFamily& f, GridCase& s, uint64_t cap) {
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
        for (int n = 1; n <= 10; ++n) {
          if (n == 2 && f.inputs < 5) continue;
          // 8- and 16-bit inputs: one output form, every other grid size
          // (the tables of 16-bit inputs take a while to build).
          if (bits != 11 && (n != 3 || r % 2 == 1)) continue;
          GridCase s = grid_case(f, bits, n, {});
          for (int a = 0; a < f.inputs; ++a)
            s.points[a] = f.kind == Kind::kHQ ? sizes[r] : sizes[(r + 3 * a) % sizes.size()];
          shrink_to(f, s, f.inputs == 1 ? 1u << 16 : 1u << 14);
          if (std::find(sizes.begin(), sizes.end(), *std::min_element(s.points, s.points + f.inputs)) == sizes.end())
            continue;  // shrunk below the coarsest grid of this precision
          SCOPED_TRACE(describe(f, s));
          const int64_t top = f.wide() ? 65535 : 255;
          AffineGrid affine(s, top);
          ASSERT_NE(alloc_case_grid(context_, s, f.entry_bytes(),
                                    [&](const int* node, int c) { return affine.node(node, s.inputs, c); }),
                    nullptr);
          void* state = make(f, s);
          ASSERT_NE(state, nullptr);
          const std::vector<AxisInputs> in = probe_inputs(s, static_cast<unsigned>(r * 16 + n));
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

// AxisInputs on grid points (every fraction 0) give the node's entries exactly,
// on random grids and on axes of every size, 257 and 2049 points included
// (where no affine grid fits the entries); so does the top input on every
// axis whose step lets it reach the last node.
TEST_F(Axis, NodesAreLookedUpExactly) {
  for (const AxisFamily& f : axis_families()) {
    if (f.inputs > 6) continue;
    const int bits = f.wide() ? 11 : 8;
    const std::vector<int> sizes = grid_sizes(f, bits);
    for (size_t r = 0; r < sizes.size(); r += 2) {
      GridCase s = grid_case(f, bits, 3, {});
      for (int a = 0; a < f.inputs; ++a)
        s.points[a] = f.kind == Kind::kHQ ? sizes[r] : sizes[(r + 5 * a) % sizes.size()];
      shrink_to(f, s, 1u << 16);
      SCOPED_TRACE(describe(f, s));
      std::mt19937 rng(static_cast<unsigned>(r + f.inputs));
      ASSERT_NE(alloc_case_grid(context_, s, f.entry_bytes(), [&](const int*, int) { return rng(); }), nullptr);
      const std::vector<uint8_t> copy(static_cast<uint8_t*>(s.grid),
                                      static_cast<uint8_t*>(s.grid) + spec_entries(s) * f.entry_bytes());
      GridCase original = s;
      original.grid = const_cast<uint8_t*>(copy.data());
      void* state = make(f, s);
      ASSERT_NE(state, nullptr);
      std::vector<AxisInputs> in;
      std::vector<std::array<int, 10>> nodes;
      for (int i = 0; i < 40; ++i) {
        AxisInputs x{};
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

// Random grids against a double-precision reference of the scheme (the
// point's simplex found geometrically, its barycentric weights solved for,
// the weighted sum truncated): the kernels' integer weights are those
// weights times W exactly, so the outputs must match to the code. AxisInputs
// sit on and beside cell boundaries, in the stretched top of the last cell,
// share fractions (ties between simplices) or are random. The first rows
// are the 16-bit path of a 5-point CMYK printer table: 11-bit inputs, 4
// inputs, 3 outputs.
TEST_F(Axis, RandomGridsMatchTheSimplexReference) {
  struct Row {
    Kind kind;
    int inputs, bits;
    std::initializer_list<int> points;
  } rows[] = {
      {Kind::kHQ, 4, 11, {5}},           {Kind::kHQ, 4, 11, {17}},
      {Kind::kHQ, 3, 11, {33}},          {Kind::kHQ, 5, 11, {5}},
      {Kind::kHQ, 4, 8, {9}},            {Kind::kCrv, 4, 8, {5, 17, 9, 3}},
      {Kind::kCrv, 3, 8, {9, 33, 5}},    {Kind::kCrvHQ, 4, 11, {9, 5, 17, 3}},
      {Kind::kCrvHQ, 3, 11, {3, 65, 9}}, {Kind::kCrvHQ, 5, 11, {5, 3, 9, 5, 3}},
  };
  for (const Row& row : rows) {
    const AxisFamily& f = axis_family(row.kind, row.inputs);
    const int n = 3;
    GridCase s = grid_case(f, row.bits, n, row.points);
    SCOPED_TRACE(describe(f, s));
    std::mt19937 rng(row.inputs * 1000 + s.points[0] + s.points[1] * 7);
    const uint32_t top = f.wide() ? 0xFFFF : 0xFF;
    ASSERT_NE(alloc_case_grid(context_, s, f.entry_bytes(), [&](const int*, int) { return rng() & top; }),
              nullptr);
    const std::vector<uint32_t> copy = [&] {
      std::vector<uint32_t> v(spec_entries(s));
      for (size_t e = 0; e < v.size(); ++e) v[e] = grid_entry(s, f.entry_bytes(), e);
      return v;
    }();
    void* state = make(f, s);
    ASSERT_NE(state, nullptr);
    const uint32_t levels = levels_of(s);
    std::vector<AxisInputs> in;
    for (int i = 0; i < 300; ++i) {
      AxisInputs u{};
      for (int a = 0; a < s.inputs; ++a) {
        const uint32_t step = levels / (s.points[a] - 1);
        const uint32_t cell = rng() % s.points[a];
        switch (rng() % 4) {
          case 0: u[a] = std::min<uint32_t>(cell * step + rng() % 3, levels) - (cell > 0 ? 1 : 0); break;
          case 1: u[a] = levels - 1 - rng() % (step / 2 + 2); break;
          case 2: u[a] = a > 0 ? std::min(u[a - 1] % step + (cell % (s.points[a] - 1)) * step, levels - 1) : 0; break;
          default: u[a] = rng() % levels; break;
        }
        u[a] = std::min(u[a], levels - 1);
      }
      in.push_back(u);
    }
    Pixels px = run(f, state, n, in);
    const int first = output_slots(n) - n;
    for (size_t i = 0; i < in.size(); ++i) {
      int cell[10];
      double t[10];
      for (int a = 0; a < s.inputs; ++a) {
        const uint32_t step = levels / (s.points[a] - 1);
        const int64_t at = position(in[i][a], levels, step, f.wide());
        cell[a] = static_cast<int>(std::min<int64_t>(at / step, s.points[a] - 2));
        t[a] = double(at - int64_t(cell[a]) * step) / step;
      }
      for (int c = 0; c < n; ++c) {
        const double want = simplex_reference(s.inputs, t, [&](unsigned mask) {
          int node[10];
          for (int a = 0; a < s.inputs; ++a) node[a] = cell[a] + (mask >> a & 1);
          return double(copy[spec_offset(s, node) + c]);
        });
        ASSERT_EQ(px.output(static_cast<int>(i), first + c), int64_t(std::floor(want + 1e-7)))
            << "pixel " << i << " c " << c;
      }
    }
    EXPECT_EQ(f.kill(words(), state), zylOK);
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
    AxisInputs x;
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
      GridCase s = grid_case(f, row.bits, n, {9, 17, 5});
      std::mt19937 rng(n);
      const uint32_t mask = f.wide() ? 0xFFFF : 0xFF;
      ASSERT_NE(alloc_case_grid(context_, s, f.entry_bytes(), [&](const int*, int) { return rng() & mask; }), nullptr);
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
    GridCase s = grid_case(f, 11, 1, {row.g});
    ASSERT_NE(alloc_case_grid(context_, s, 2, [&](const int* i, int) { return (i[0] * 1000u) % 65536; }), nullptr);
    void* state = make(f, s);
    ASSERT_NE(state, nullptr);
    const uint32_t step = 2048 / (row.g - 1);
    // Only grids whose ramp stays below 65536 carry the 1000 i ramp whole.
    const uint32_t lo = (row.cell * 1000u) % 65536, hi = ((row.cell + 1) * 1000u) % 65536;
    Pixels px = run(f, state, 1, {AxisInputs{row.x}});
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
    GridCase s = grid_case(f, 11, 4, {5, 9, 3, 5, 3, 2});
    AffineGrid affine(s, 65535);
    ASSERT_NE(alloc_case_grid(context_, s, 2, [&](const int* node, int c) { return affine.node(node, s.inputs, c); }), nullptr);
    void* state = make(f, s);
    ASSERT_NE(state, nullptr);
    std::vector<AxisInputs> in;
    for (uint32_t v : {2048u, 2049u, 4095u, 0xFFFFu}) {
      AxisInputs x{};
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

// The exported high-precision workers called directly with the grid-points
// word 0 or 1, which they do not read: the apply's outputs for every form.
// With three and four inputs, inputs above 2^b - 1 are read as the top there
// too (the corner offsets tell the grid); one input's caller keeps its
// inputs in range.
#define TW_STATE_TABLE(a) , st.offset_tables + (a - 1) * (st.levels + 1)
#define TW_HQ_WORKER_ARGS(N)                                                                   \
  px, count, g, st.step, st.shift TW_AXES_##N(TW_STATE_TABLE), st.corner_offsets, st.fraction, \
      st.grid_table
#define TW_CALL_HQ_FORMS(N)                                                                  \
  switch (n) {                                                                               \
    case 1: MV(tetraIntrp##N##x1DHQ_RunTime)(TW_HQ_WORKER_ARGS(N)); break;                   \
    case 3: MV(tetraIntrp##N##x3DHQ_RunTime)(TW_HQ_WORKER_ARGS(N)); break;                   \
    case 4: MV(tetraIntrp##N##x4DHQ_RunTime)(TW_HQ_WORKER_ARGS(N)); break;                   \
    default: MV(tetraIntrp##N##xNDHQ_RunTime)(TW_HQ_WORKER_ARGS(N), st.out_channels); break; \
  }
void call_hq_worker(int inputs, int n, const void* state, uint16_t* px, uint16_t count,
                    uint16_t g) {
  if (inputs == 1) {
    const auto& st = *static_cast<const tw::interp::HQOneDimState*>(state);
    TW_CALL_HQ_FORMS(1)
  } else if (inputs == 3) {
    const auto& st = *static_cast<const tw::interp::HQUniformState<3>*>(state);
    TW_CALL_HQ_FORMS(3)
  } else {
    const auto& st = *static_cast<const tw::interp::HQUniformState<4>*>(state);
    TW_CALL_HQ_FORMS(4)
  }
}
#undef TW_CALL_HQ_FORMS
#undef TW_HQ_WORKER_ARGS
#undef TW_STATE_TABLE

TEST_F(Axis, HighPrecisionWorkersReadNoGridPointsWord) {
  std::mt19937 rng(17);
  for (int inputs : {1, 3, 4}) {
    const AxisFamily& f = axis_family(Kind::kHQ, inputs);
    for (int n : {1, 3, 4, 6}) {
      SCOPED_TRACE(testing::Message() << inputs << " inputs, " << n << " outputs");
      GridCase s = grid_case(f, 11, n, {17});
      AffineGrid affine(s, 65535);
      ASSERT_NE(
          alloc_case_grid(context_, s, 2,
                          [&](const int* node, int c) { return affine.node(node, s.inputs, c); }),
          nullptr);
      void* state = make(f, s);
      ASSERT_NE(state, nullptr);
      std::vector<AxisInputs> in = {AxisInputs{1000, 300, 1500, 7}, AxisInputs{},
                                AxisInputs{2047, 2047, 2047, 2047}};
      for (int i = 0; i < 40; ++i) {
        AxisInputs x{};
        for (int a = 0; a < inputs; ++a) x[a] = rng() % 2048;
        in.push_back(x);
      }
      if (inputs > 1) in.push_back(AxisInputs{0xFFFF, 2048, 700, 4095});
      const Pixels by_apply = run(f, state, n, in);
      for (uint16_t g : {0, 1}) {
        Pixels direct(false, static_cast<int>(in.size()), 4, output_slots(n), 0x5A5A);
        for (size_t i = 0; i < in.size(); ++i)
          for (int a = 0; a < inputs; ++a)
            direct.set_input(static_cast<int>(i), 4 - inputs + a, static_cast<uint16_t>(in[i][a]));
        call_hq_worker(inputs, n, state, static_cast<uint16_t*>(direct.data()),
                       static_cast<uint16_t>(in.size()), g);
        EXPECT_TRUE(same_outputs(direct, by_apply, n)) << "grid-points word " << g;
      }
      EXPECT_EQ(f.kill(words(), state), zylOK);
    }
  }
}

// Per-axis kernels with the same number of points on every axis give
// exactly the uniform-grid kernels' outputs: 8-bit grids against the
// uniform 8-bit word-layout kernels, 16-bit grids against the
// high-precision ones.
TEST_F(Axis, EqualAxesMatchTheUniformKernels) {
  for (int inputs = 3; inputs <= 10; ++inputs) {
    for (int g : {2, 5, 17, 33}) {
      for (int n : {1, 3, 4, 6}) {
        if (grid_entries(inputs, g, n) > (1u << 15)) continue;
        SCOPED_TRACE(std::to_string(inputs) + " inputs g=" + std::to_string(g) + " n=" + std::to_string(n));
        std::mt19937 rng(inputs * 100 + g + n);
        std::vector<uint16_t> values(grid_entries(inputs, g, n));
        for (uint16_t& v : values) v = static_cast<uint16_t>(rng());
        // 8-bit: the per-axis kernel against the uniform one.
        {
          const AxisFamily& crv = axis_family(Kind::kCrv, inputs);
          const Family& uni = family(inputs, false);
          GridCase s = grid_case(crv, 8, n, {g, g, g, g, g, g, g, g, g, g});
          size_t next = 0;
          ASSERT_NE(alloc_case_grid(context_, s, 1, [&](const int*, int) { return values[next++] & 0xFF; }), nullptr);
          next = 0;
          uint8_t* grid8 = alloc_grid(context_, inputs, g, n, [&](const int*, int) {
            return static_cast<uint8_t>(values[next++] & 0xFF);
          });
          zylInitTetraIntrpType r = record(inputs, g, n, grid8);
          void* us = nullptr;
          ASSERT_EQ(uni.init(words(), &r, &us), zylOK);
          void* cs = make(crv, s);
          ASSERT_NE(cs, nullptr);
          const std::vector<AxisInputs> in = probe_inputs(s, g * n);
          Pixels a = run(crv, cs, n, in);
          Pixels b(false, static_cast<int>(in.size()), input_slots(inputs), output_slots(n), 0x5A5A);
          for (size_t i = 0; i < in.size(); ++i)
            for (int x = 0; x < inputs; ++x)
              b.set_input(static_cast<int>(i), input_slots(inputs) - inputs + x, static_cast<uint16_t>(in[i][x]));
          ASSERT_EQ(uni.apply(words(), b.data(), us, static_cast<uint16_t>(in.size())), zylOK);
          ASSERT_TRUE(same_outputs(a, b, n)) << "8-bit";
          EXPECT_EQ(crv.kill(words(), cs), zylOK);
          EXPECT_EQ(uni.kill(words(), us), zylOK);
        }
        // 16-bit: the per-axis kernel against the high-precision uniform one.
        {
          const AxisFamily& crv = axis_family(Kind::kCrvHQ, inputs);
          const AxisFamily& hq = axis_family(Kind::kHQ, inputs);
          GridCase s = grid_case(crv, 11, n, {g, g, g, g, g, g, g, g, g, g});
          GridCase t = grid_case(hq, 11, n, {g});
          size_t next = 0;
          ASSERT_NE(alloc_case_grid(context_, s, 2, [&](const int*, int) { return values[next++]; }), nullptr);
          next = 0;
          ASSERT_NE(alloc_case_grid(context_, t, 2, [&](const int*, int) { return values[next++]; }), nullptr);
          void* cs = make(crv, s);
          void* hs = make(hq, t);
          ASSERT_TRUE(cs && hs);
          const std::vector<AxisInputs> in = probe_inputs(s, g + n);
          ASSERT_TRUE(same_outputs(run(crv, cs, n, in), run(hq, hs, n, in), n)) << "16-bit";
          EXPECT_EQ(crv.kill(words(), cs), zylOK);
          EXPECT_EQ(hq.kill(words(), hs), zylOK);
        }
      }
    }
  }
}

// An N-input high-precision table that does not change along one axis gives
// the (N - 1)-input table's results, whatever that input's value.
TEST_F(Axis, ConstantAxisReducesToFewerInputs) {
  const int g = 5, n = 3;
  for (int inputs = 4; inputs <= 7; ++inputs) {
    for (int flat : {0, inputs / 2, inputs - 1}) {
      SCOPED_TRACE(std::to_string(inputs) + " inputs, flat axis " + std::to_string(flat));
      std::mt19937 rng(inputs * 10 + flat);
      const AxisFamily& big = axis_family(Kind::kHQ, inputs);
      const AxisFamily& less = axis_family(Kind::kHQ, inputs - 1);
      GridCase bs = grid_case(big, 11, n, {g}), ls = grid_case(less, 11, n, {g});
      std::vector<uint16_t> small(grid_entries(inputs - 1, g, n));
      for (uint16_t& v : small) v = static_cast<uint16_t>(rng());
      ASSERT_NE(alloc_case_grid(context_, bs, 2, [&](const int* node, int c) {
                  int rest[10];
                  drop_axis(node, inputs, flat, rest);
                  return small[spec_offset(ls, rest) + c];
                }), nullptr);
      ASSERT_NE(alloc_case_grid(context_, ls, 2, [&](const int* node, int c) {
                  return small[spec_offset(ls, node) + c];
                }), nullptr);
      void* bst = make(big, bs);
      void* lst = make(less, ls);
      ASSERT_TRUE(bst && lst);
      std::vector<AxisInputs> wide = probe_inputs(bs, inputs + flat);
      const std::vector<AxisInputs> narrow =
          without_axis(wide, inputs, flat, [&] { return uint32_t(rng() % 2048); });
      ASSERT_TRUE(same_outputs(run(big, bst, n, wide), run(less, lst, n, narrow), n));
      EXPECT_EQ(big.kill(words(), bst), zylOK);
      EXPECT_EQ(less.kill(words(), lst), zylOK);
    }
  }
}

// 16-bit inputs that are 8-bit codes times 257, on a 16-bit grid that is
// the 8-bit grid times 257, against the 8-bit kernels. The two place an
// input differently by less than one input level (v x 257 / 256 against v,
// or v + 1 in the raised top half of the last cell) and both truncate, so on
// a smooth grid, whose entries move by less than one code per input level,
// the two exact values differ by less than one code and the truncated
// results (the 16-bit one over 257) by at most one. The raised half of the
// last cell is left out, where the two families' top corrections differ.
// Uniform grids go through the per-axis 8-bit kernel, which equals the
// uniform one (above).
TEST_F(Axis, SixteenBitCodesAgreeWithEightBit) {
  struct Row {
    const char* why;
    Kind wide;
    Kind narrow;
    int inputs;
    int points[5];
  } rows[] = {
      {"per-axis, 3 inputs", Kind::kCrvHQ, Kind::kCrv, 3, {9, 17, 5}},
      {"per-axis, 4 inputs", Kind::kCrvHQ, Kind::kCrv, 4, {5, 9, 17, 3}},
      {"per-axis, 5 inputs", Kind::kCrvHQ, Kind::kCrv, 5, {3, 5, 9, 5, 3}},
      {"uniform, 3 inputs", Kind::kHQ, Kind::kCrv, 3, {17, 17, 17}},
      {"uniform, 5 inputs", Kind::kHQ, Kind::kCrv, 5, {5, 5, 5, 5, 5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const AxisFamily& wf = axis_family(row.wide, row.inputs);
    const AxisFamily& nf = axis_family(row.narrow, row.inputs);
    const int n = 3;
    GridCase ws = grid_case(wf, 16, n, {row.points[0], row.points[1], row.points[2], row.points[3], row.points[4]});
    GridCase ns = grid_case(nf, 8, n, {row.points[0], row.points[1], row.points[2], row.points[3], row.points[4]});
    auto smooth = [&](const int* node, int c) {
      double t = 0;
      for (int a = 0; a < row.inputs; ++a) t += (0.9 - 0.4 * a) * node[a] / (ns.points[a] - 1);
      return static_cast<uint32_t>(std::lround(128 + 90 * std::sin(t + c)));
    };
    ASSERT_NE(alloc_case_grid(context_, ws, 2, [&](const int* node, int c) { return smooth(node, c) * 257; }), nullptr);
    ASSERT_NE(alloc_case_grid(context_, ns, 1, smooth), nullptr);
    void* wst = make(wf, ws);
    void* nst = make(nf, ns);
    ASSERT_TRUE(wst && nst);
    std::mt19937 rng(row.inputs);
    std::vector<AxisInputs> codes, wide;
    for (int i = 0; i < 400; ++i) {
      AxisInputs x{}, y{};
      for (int a = 0; a < row.inputs; ++a) {
        const int step = 256 / (ns.points[a] - 1);
        x[a] = rng() % (256 - step / 2);
        y[a] = x[a] * 257;
      }
      codes.push_back(x);
      wide.push_back(y);
    }
    Pixels a = run(wf, wst, n, wide), b = run(nf, nst, n, codes);
    int worst = 0;
    for (size_t i = 0; i < codes.size(); ++i)
      for (int c = 0; c < n; ++c) {
        const int diff = std::abs(a.output(static_cast<int>(i), 1 + c) / 257 - b.output(static_cast<int>(i), 1 + c));
        worst = std::max(worst, diff);
      }
    EXPECT_LE(worst, 1);
    RecordProperty(std::string("worst ") + row.why, worst);
    EXPECT_EQ(wf.kill(words(), wst), zylOK);
    EXPECT_EQ(nf.kill(words(), nst), zylOK);
  }
}


// What each family writes besides its outputs, and which pixels count as a
// repeat of their predecessor, on an affine grid where a pixel taken for a
// repeat by mistake gets visibly wrong outputs. Pixel 1 repeats pixel 0
// (8-bit kernels: only the high bytes of the inputs differ), pixel 2
// changes the last input by one level, pixel 3 changes the high byte of the
// first input (a new colour at 16 bits, a repeat at 8), pixel 4 changes the
// first input by one level. Each pixel has its own filler.
enum class AxisFill { kKept, kZero };
enum class AxisOnRepeat { kWholePixel, kOutputsOnly };
struct AxisFormRow {
  const char* why;
  Kind kind;
  int inputs;
  int n;
  AxisFill fill;
  AxisOnRepeat repeat;
};
constexpr AxisFormRow kAxisForms[] = {
    {"HQ 1-input, one output: slots 0..2 kept", Kind::kHQ, 1, 1, AxisFill::kKept, AxisOnRepeat::kWholePixel},
    {"HQ 1-input, three outputs", Kind::kHQ, 1, 3, AxisFill::kKept, AxisOnRepeat::kWholePixel},
    {"HQ 1-input widened to six", Kind::kHQ, 1, 6, AxisFill::kZero, AxisOnRepeat::kWholePixel},
    {"HQ 3-input, one output: outputs only on repeat", Kind::kHQ, 3, 1, AxisFill::kKept, AxisOnRepeat::kOutputsOnly},
    {"HQ 3-input, three outputs", Kind::kHQ, 3, 3, AxisFill::kKept, AxisOnRepeat::kOutputsOnly},
    {"HQ 4-input, one output", Kind::kHQ, 4, 1, AxisFill::kKept, AxisOnRepeat::kOutputsOnly},
    {"HQ 4-input widened to seven", Kind::kHQ, 4, 7, AxisFill::kZero, AxisOnRepeat::kOutputsOnly},
    {"HQ 6-input shrunk to three", Kind::kHQ, 6, 3, AxisFill::kZero, AxisOnRepeat::kWholePixel},
    {"HQ 5-input shrunk to two", Kind::kHQ, 5, 2, AxisFill::kZero, AxisOnRepeat::kWholePixel},
    {"HQ 9-input to seven in place", Kind::kHQ, 9, 7, AxisFill::kZero, AxisOnRepeat::kWholePixel},
    {"per-axis 8-bit 3-input, one output: kept", Kind::kCrv, 3, 1, AxisFill::kKept, AxisOnRepeat::kWholePixel},
    {"per-axis 8-bit 4-input, three outputs: slot 0 kept", Kind::kCrv, 4, 3, AxisFill::kKept, AxisOnRepeat::kWholePixel},
    {"per-axis 8-bit 3-input widened to six", Kind::kCrv, 3, 6, AxisFill::kZero, AxisOnRepeat::kWholePixel},
    {"per-axis 8-bit 4-input widened to ten", Kind::kCrv, 4, 10, AxisFill::kZero, AxisOnRepeat::kWholePixel},
    {"per-axis 8-bit 6-input shrunk to three", Kind::kCrv, 6, 3, AxisFill::kZero, AxisOnRepeat::kWholePixel},
    {"per-axis 8-bit 5-input shrunk to one", Kind::kCrv, 5, 1, AxisFill::kZero, AxisOnRepeat::kWholePixel},
    {"per-axis 8-bit 7-input to eight in place", Kind::kCrv, 7, 8, AxisFill::kZero, AxisOnRepeat::kWholePixel},
    {"per-axis 16-bit 3-input, one output: kept", Kind::kCrvHQ, 3, 1, AxisFill::kKept, AxisOnRepeat::kWholePixel},
    {"per-axis 16-bit 4-input, three outputs", Kind::kCrvHQ, 4, 3, AxisFill::kKept, AxisOnRepeat::kWholePixel},
    {"per-axis 16-bit 3-input widened to seven", Kind::kCrvHQ, 3, 7, AxisFill::kZero, AxisOnRepeat::kWholePixel},
    {"per-axis 16-bit 4-input widened to five", Kind::kCrvHQ, 4, 5, AxisFill::kZero, AxisOnRepeat::kWholePixel},
    {"per-axis 16-bit 5-input shrunk to three", Kind::kCrvHQ, 5, 3, AxisFill::kZero, AxisOnRepeat::kWholePixel},
    {"per-axis 16-bit 8-input shrunk to two", Kind::kCrvHQ, 8, 2, AxisFill::kZero, AxisOnRepeat::kWholePixel},
    {"per-axis 16-bit 10-input to ten in place", Kind::kCrvHQ, 10, 10, AxisFill::kZero, AxisOnRepeat::kWholePixel},
};

TEST_F(Axis, PaddingAndRepeatsPerFamily) {
  for (const AxisFormRow& row : kAxisForms) {
    SCOPED_TRACE(row.why);
    const AxisFamily& f = axis_family(row.kind, row.inputs);
    const int n = row.n;
    GridCase s = grid_case(f, f.wide() ? 11 : 8, n, {3, 5, 9, 3, 2, 2, 2, 2, 2, 2});
    const AffineGrid affine(s, f.wide() ? 65535 : 255);
    ASSERT_NE(alloc_case_grid(context_, s, f.entry_bytes(), [&](const int* node, int c) { return affine.node(node, s.inputs, c); }), nullptr);
    void* state = make(f, s);
    ASSERT_NE(state, nullptr);
    const int in_slots = input_slots(f.inputs), out_slots = output_slots(n), count = 5;
    const int first_input = in_slots - f.inputs, first = out_slots - n;
    // Slot values as the kernel sees them; value(i, a) is what it must use.
    std::vector<AxisInputs> slot(count), value(count);
    for (int a = 0; a < f.inputs; ++a) slot[0][a] = f.wide() ? 1000 + 37 * a : 100 + 7 * a;
    slot[1] = slot[0];
    if (!f.wide())
      for (int a = 0; a < f.inputs; ++a) slot[1][a] |= 0x1100;
    slot[2] = slot[1];
    slot[2][f.inputs - 1] += 1;
    slot[3] = slot[2];
    slot[3][0] += 256;
    slot[4] = slot[3];
    slot[4][0] += 1;
    const bool repeats[count] = {false, true, false, !f.wide(), false};
    Pixels px(false, count, in_slots, out_slots);
    for (int i = 0; i < count; ++i) {
      for (int x = 0; x < in_slots; ++x) px.set_input(i, x, static_cast<uint16_t>(0x1010 * (i + 1)));
      for (int a = 0; a < f.inputs; ++a) {
        px.set_input(i, first_input + a, static_cast<uint16_t>(slot[i][a]));
        value[i][a] = f.wide() ? slot[i][a] : slot[i][a] & 0xFF;
      }
    }
    const Pixels before = px;
    ASSERT_EQ(f.apply(words(), px.data(), state, count), zylOK);
    int source = 0;  // the pixel whose filler a kept slot shows
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE("pixel " + std::to_string(i));
      if (!(repeats[i] && row.repeat == AxisOnRepeat::kWholePixel)) source = i;
      for (int c = 0; c < n; ++c)
        EXPECT_EQ(px.output(i, first + c), affine.expect(s, f.wide(), value[i].data(), c)) << "c " << c;
      for (int x = 0; x < first; ++x)
        EXPECT_EQ(px.output(i, x), row.fill == AxisFill::kZero ? 0 : before.input(source, x)) << "slot " << x;
    }
    EXPECT_EQ(f.kill(words(), state), zylOK);
  }
}

// Widening (4 to 10 slots, backwards), shrinking (10 to 4, forwards) and
// in-place runs in a buffer of exactly the documented size between
// canaries: every pixel right, nothing outside touched.
TEST_F(Axis, RunsStayInTheirBuffer) {
  struct Case {
    const char* why;
    Kind kind;
    int inputs;
    int n;
  } cases[] = {
      {"HQ 1 input to 8 outputs", Kind::kHQ, 1, 8},   {"HQ 3 inputs to 10", Kind::kHQ, 3, 10},
      {"HQ 4 inputs to 5", Kind::kHQ, 4, 5},          {"HQ 3 inputs to 3", Kind::kHQ, 3, 3},
      {"HQ 6 inputs to 2", Kind::kHQ, 6, 2},          {"HQ 10 inputs to 4", Kind::kHQ, 10, 4},
      {"HQ 7 inputs to 9", Kind::kHQ, 7, 9},          {"8-bit 3 inputs to 6", Kind::kCrv, 3, 6},
      {"8-bit 4 inputs to 7", Kind::kCrv, 4, 7},      {"8-bit 4 inputs to 4", Kind::kCrv, 4, 4},
      {"8-bit 5 inputs to 1", Kind::kCrv, 5, 1},      {"8-bit 9 inputs to 10", Kind::kCrv, 9, 10},
      {"16-bit 3 inputs to 5", Kind::kCrvHQ, 3, 5},   {"16-bit 4 inputs to 10", Kind::kCrvHQ, 4, 10},
      {"16-bit 8 inputs to 3", Kind::kCrvHQ, 8, 3},   {"16-bit 5 inputs to 6", Kind::kCrvHQ, 5, 6},
  };
  const int kCanary = 8;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    const AxisFamily& f = axis_family(k.kind, k.inputs);
    GridCase s = grid_case(f, f.wide() ? 11 : 8, k.n, {3, 5, 2, 3, 2, 3, 2, 2, 3, 2});
    const AffineGrid affine(s, f.wide() ? 65535 : 255);
    ASSERT_NE(alloc_case_grid(context_, s, f.entry_bytes(), [&](const int* node, int c) { return affine.node(node, s.inputs, c); }), nullptr);
    void* state = make(f, s);
    ASSERT_NE(state, nullptr);
    for (int count : {1, 2, 7, 300}) {
      const int in_slots = input_slots(f.inputs), out_slots = output_slots(k.n);
      const size_t slots = static_cast<size_t>(count) * std::max(in_slots, out_slots);
      std::vector<uint16_t> buffer(slots + 2 * kCanary, 0xC3C3);
      uint16_t* run = buffer.data() + kCanary;
      std::vector<AxisInputs> in = probe_inputs(s, count);
      in.resize(count, in.back());
      for (int i = 0; i < count; ++i)
        for (int a = 0; a < f.inputs; ++a)
          run[static_cast<size_t>(i) * in_slots + in_slots - f.inputs + a] = static_cast<uint16_t>(in[i][a]);
      ASSERT_EQ(f.apply(words(), run, state, static_cast<uint16_t>(count)), zylOK);
      for (int b = 0; b < kCanary; ++b) {
        ASSERT_EQ(buffer[b], 0xC3C3) << "before the run, slot " << b;
        ASSERT_EQ(buffer[buffer.size() - 1 - b], 0xC3C3) << "after the run";
      }
      for (int i = 0; i < count; ++i)
        for (int c = 0; c < k.n; ++c)
          ASSERT_EQ(run[static_cast<size_t>(i) * out_slots + out_slots - k.n + c],
                    affine.expect(s, f.wide(), in[i].data(), c))
              << "count " << count << " pixel " << i;
    }
    EXPECT_EQ(f.kill(words(), state), zylOK);
  }
}

// Init refusals, for every family: the result, and the caller's state
// pointer as each family leaves it. The grid stays with the caller.
TEST_F(Axis, InitRefusals) {
  struct Row {
    const char* why;
    int in_delta;
    int bits;  // 0: the family's own precision
    int n;
    int g;     // on the first axis
    int want;
  } rows[] = {
      {"input count other than the kernel's", 1, 0, 3, 5, zylErrNotImplemented},
      {"no outputs", 0, 0, 0, 5, zylErrUnsupported},
      {"eleven outputs: would write before the pixel", 0, 0, 11, 5, zylErrUnsupported},
      {"one grid point: no cell to interpolate in", 0, 0, 3, 1, zylErrUnsupported},
      {"no grid points", 0, 0, 3, 0, zylErrUnsupported},
      {"4 points: cell width not a power of two", 0, 0, 3, 4, zylErrUnsupported},
      {"16 points", 0, 0, 3, 16, zylErrUnsupported},
      {"more cells than input levels", 0, 0, 3, 4097, zylErrUnsupported},
  };
  uint16_t grid[4] = {};
  for (const AxisFamily& f : axis_families()) {
    const int own_bits = f.wide() ? 11 : 8;
    std::vector<Row> all(std::begin(rows), std::end(rows));
    if (f.inputs < 5) all.push_back({"two outputs: no 4-slot form", 0, 0, 2, 5, zylErrUnsupported});
    if (f.wide()) {
      all.push_back({"no input bits", 0, 100, 3, 2, zylErrUnsupported});
      all.push_back({"17 input bits", 0, 17, 3, 5, zylErrUnsupported});
      all.push_back({"16-bit inputs on 2 points: step 2^16", 0, 16, 3, 2, zylErrUnsupported});
      all.push_back({"8-bit inputs on 513 points", 0, 8, 3, 513, zylErrUnsupported});
    } else {
      all.push_back({"16-bit inputs", 0, 16, 3, 5, zylErrNotImplemented});
      all.push_back({"258 points", 0, 0, 3, 258, zylErrUnsupported});
    }
    if (f.inputs == 10)
      all.push_back({"offsets beyond 32 bits", 0, 0, 1, f.wide() ? 2049 : 257, zylErrUnsupported});
    for (const Row& row : all) {
      SCOPED_TRACE(std::string(f.name) + ": " + row.why);
      GridCase s = grid_case(f, row.bits == 100 ? 0 : row.bits ? row.bits : own_bits, row.n, {row.g, 3, 5, 3, 5, 3, 5, 3, 5, 3});
      if (f.kind == Kind::kHQ || row.g >= 257)
        std::fill(s.points, s.points + 10, row.g);
      s.inputs = f.inputs + row.in_delta;
      s.grid = grid;
      void* state = &s;
      EXPECT_EQ(f.init(words(), s, &state), row.want);
      EXPECT_EQ(state, nullptr);
    }
    SCOPED_TRACE(f.name);
    GridCase s = grid_case(f, own_bits, 3, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3});
    s.grid = grid;
    void* state = &s;
    // Without a context the 1-, 3- and 4-input high-precision Inits and the
    // 16-bit per-axis Inits clear the state pointer, the others leave it.
    const bool clears = f.kind == Kind::kCrvHQ || (f.kind == Kind::kHQ && f.inputs <= 4);
    EXPECT_EQ(f.init(nullptr, s, &state), zylErrNoContext);
    EXPECT_EQ(state, clears ? nullptr : static_cast<void*>(&s));
    state = &s;
    EXPECT_EQ(f.init(words(), s, nullptr), zylErrBadArgument);
  }
}

// Every allocation of every Init fails in turn: 1105, no state, nothing
// leaked, and the grid is still the caller's.
TEST_F(Axis, InitAllocationFailures) {
  for (const AxisFamily& f : axis_families()) {
    SCOPED_TRACE(f.name);
    GridCase s = grid_case(f, f.wide() ? 11 : 8, 3, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    ASSERT_NE(alloc_case_grid(context_, s, f.entry_bytes(), [](const int*, int) { return 7u; }), nullptr);
    int failures = 0;
    for (long nth = 1;; ++nth) {
      void* state = &s;
      fail_allocation_after(nth);
      const long live = counting_.live;
      const int result = f.init(words(), s, &state);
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
    EXPECT_EQ(failures, f.kind == Kind::kCrv ? 1 : 3) << "state, offset block, fraction block";
  }
}

// apply and Kill answers on a bad context, state or table, per family; the
// pixels are never touched.
TEST_F(Axis, ApplyAndKillRefusals) {
  for (const AxisFamily& f : axis_families()) {
    SCOPED_TRACE(f.name);
    GridCase s = grid_case(f, f.wide() ? 11 : 8, 1, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    ASSERT_NE(alloc_case_grid(context_, s, f.entry_bytes(), [](const int*, int) { return 9u; }), nullptr);
    void* state = make(f, s);
    ASSERT_NE(state, nullptr);
    Pixels px(false, 1, 10, 10, 0x7777);
    auto untouched = [&] {
      for (int x = 0; x < 10; ++x) EXPECT_EQ(px.input(0, x), 0x7777);
    };
    EXPECT_EQ(f.apply(nullptr, px.data(), state, 1), zylErrNoContext);
    EXPECT_EQ(f.apply(words(), px.data(), nullptr, 1), zylErrNoXform);
    void** grid = f.grid_of(state);
    void* kept = *grid;
    *grid = nullptr;
    EXPECT_EQ(f.apply(words(), px.data(), state, 1), zylErrMissing);
    *grid = kept;
    untouched();
    EXPECT_EQ(f.apply(words(), px.data(), state, 0), zylOK) << "count 0 converts nothing";
    untouched();
    if (f.kind == Kind::kHQ && f.inputs <= 4) {
      // An output count without a form is refused, never a silent success.
      auto* words_of_state = static_cast<uint32_t*>(state);
      words_of_state[0] = 2;
      EXPECT_EQ(f.apply(words(), px.data(), state, 1), zylErrBadArgument);
      words_of_state[0] = 1;
      untouched();
    }
    EXPECT_EQ(f.kill(nullptr, state), zylErrNoContext);
    const bool missing = f.inputs <= 4 && f.kind != Kind::kCrv;
    EXPECT_EQ(f.kill(words(), nullptr), missing ? zylErrMissing : zylErrNoXform);
    EXPECT_EQ(f.kill(words(), state), zylOK);
  }
}

// The high-precision states keep what the PostScript generator reads: the
// grid pointer as given, and the 11-bit L*-to-Y table of the one-input
// state.
TEST_F(Axis, StateTablesForOtherReaders) {
  const AxisFamily& f = axis_family(Kind::kHQ, 1);
  GridCase s = grid_case(f, 11, 1, {17});
  ASSERT_NE(alloc_case_grid(context_, s, 2, [](const int* i, int) { return i[0] * 4000u; }), nullptr);
  void* state = make(f, s);
  ASSERT_NE(state, nullptr);
  const auto* st = static_cast<const tw::interp::HQOneDimState*>(state);
  EXPECT_EQ(static_cast<void*>(st->grid_table), s.grid);
  const uint16_t* y = st->l_star_to_y;
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(y[2047], 1024) << "L* 100 is Y 100, 1023.5 rounded up";
  // L* 50 (code 1023.5) is Y 18.42, code 188.6.
  EXPECT_NEAR(y[1023], 188, 1);
  for (int i = 1; i < 2048; ++i) EXPECT_LE(y[i - 1], y[i]) << i;
  // The two segments of the lightness function meet without a step.
  EXPECT_LE(y[164] - y[163], 2);
  EXPECT_EQ(f.kill(words(), state), zylOK);
}

}  // namespace
