// Pyramid kernels: the pyramid choice checked geometrically with exact
// integer arithmetic, all three families against affine grids (exact) and
// against a double-precision piecewise-linear reference on random grids,
// the pixel forms between canaries, Init boundaries, allocation failures
// and the apply/Kill answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "interp/pyramid.h"
#include "interp/tests/interp_test_util.h"

namespace {

using tw::interp::PyrHQState;
using tw::interp::PyrState;
using tw::interp::test::Pixels;

// ---- The pyramid choice.

// Decodes an entry offset made of the strides 10000, 100, 1 into a step
// per axis (0 or 1).
constexpr uint32_t kStrides[3] = {10000, 100, 1};
std::array<int, 3> steps_of(uint32_t offset) {
  std::array<int, 3> d{};
  for (int a = 0; a < 3; ++a) d[a] = static_cast<int>(offset / kStrides[a] % 100);
  return d;
}

// Checks the record of positions p in a cell of W levels with exact
// integer arithmetic: the four vertices, with their weights, reproduce the
// point; the three corners lie on a face at the least distance from the
// point (so the point lies in that face's pyramid); the base corner is the
// face's lowest corner and a weighted diagonal corner its highest (the
// face's split); no corner lies above a zero position, and the centre has
// no weight then.
::testing::AssertionResult in_its_tetrahedron(const int p[3], int W) {
  zylPyrCacheHQType r;
  MV(selectPyramid)
  (&r, p[0], p[1], p[2], kStrides[0], kStrides[1], kStrides[2], static_cast<uint32_t>(W));
  auto fail = [&](const char* what) {
    return ::testing::AssertionFailure()
           << what << " at (" << p[0] << ", " << p[1] << ", " << p[2] << "), W " << W;
  };
  const long long weight[4] = {r.centreWeight, r.baseWeight, r.sideWeight, r.diagonalWeight};
  long long total = 0;
  for (long long x : weight) {
    if (x > W) return fail("a weight out of range");
    total += x;
  }
  if (total != W) return fail("weights not adding up to W");
  // Vertex coordinates in doubled units: corners at 0 or 2W, the centre at
  // W.
  const uint32_t far[3] = {r.farAxis1, r.farAxis2, r.farAxis3};
  long long base[3], side[3], diag[3];
  const auto ds = steps_of(r.sideOffset), dd = steps_of(r.diagonalOffset);
  for (int a = 0; a < 3; ++a) {
    if (far[a] > 1 || ds[a] > 1 || dd[a] > 1) return fail("not a corner of the cell");
    base[a] = 2LL * W * far[a];
    side[a] = base[a] + 2LL * W * ds[a];
    diag[a] = base[a] + 2LL * W * dd[a];
    if (side[a] > 2 * W || diag[a] > 2 * W) return fail("a corner outside the cell");
  }
  for (int a = 0; a < 3; ++a)
    if (weight[0] * W + weight[1] * base[a] + weight[2] * side[a] + weight[3] * diag[a] !=
        2LL * W * p[a])
      return fail("the vertices do not reproduce the point");
  const int nearest = std::min({p[0], p[1], p[2], W - p[0], W - p[1], W - p[2]});
  bool on_nearest_face = false;
  for (int a = 0; a < 3; ++a) {
    if (base[a] != side[a] || base[a] != diag[a]) continue;
    const int distance = base[a] == 0 ? p[a] : W - p[a];
    if (distance != nearest) continue;
    // In-plane axes b, c: the base corner is the face's lowest corner; a
    // weighted diagonal corner is its highest.
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    if (base[b] != 0 || base[c] != 0) continue;
    if (weight[3] > 0 && (diag[b] != 2 * W || diag[c] != 2 * W)) continue;
    if (weight[2] > 0 && side[b] + side[c] != 2 * W) continue;
    on_nearest_face = true;
  }
  if (!on_nearest_face) return fail("not on the nearest face, or not its split");
  for (int a = 0; a < 3; ++a) {
    if (p[a] != 0) continue;
    if (base[a] + side[a] + diag[a] != 0) return fail("a corner above a zero position");
    if (weight[0] != 0) return fail("the centre weighed on a face");
  }
  return ::testing::AssertionSuccess();
}

// Every position triple of cells of 2 to 32 levels (the 8-bit tables).
TEST(SelectPyramid, EveryPositionLiesInItsTetrahedron) {
  for (int W : {2, 4, 8, 16, 32}) {
    int p[3];
    for (p[2] = 0; p[2] < W; ++p[2])
      for (p[1] = 0; p[1] < W; ++p[1])
        for (p[0] = 0; p[0] < W; ++p[0]) ASSERT_TRUE(in_its_tetrahedron(p, W));
  }
}

// The 16-bit kernels choose per pixel in cells of up to 8192 levels: random
// positions there, and the faces, edges and centre of the cell.
TEST(SelectPyramid, WideCellsSampled) {
  std::mt19937 rng(8192);
  for (int W : {64, 1024, 8192}) {
    const int special[] = {0, 1, W / 2 - 1, W / 2, W / 2 + 1, W - 1};
    int p[3];
    for (int a : special)
      for (int b : special)
        for (int c : special) {
          p[0] = a, p[1] = b, p[2] = c;
          ASSERT_TRUE(in_its_tetrahedron(p, W));
        }
    for (int i = 0; i < 20000; ++i) {
      for (int& x : p) x = static_cast<int>(rng() % static_cast<uint32_t>(W));
      ASSERT_TRUE(in_its_tetrahedron(p, W));
    }
  }
}

// Whole records for W = 16. The worked case (2, 2, 8): the lower faces of
// axes 1 and 2 are equally near and face 1 wins; hi = 8 (input 3), lo = 2.
// Then one in-plane tie on each face, which decides the side corner (its
// weight is 0, so only the record shows it), with the strides 10000, 100, 1.
TEST(SelectPyramid, RecordsOfWorkedPositions) {
  const uint32_t P = 17, n = 3;
  zylPyrCacheHQType r;
  MV(selectPyramid)(&r, 2, 2, 8, P * P * n, P * n, n, 16);
  EXPECT_EQ(r.centreWeight, 4u);
  EXPECT_EQ(r.baseWeight, 6u);
  EXPECT_EQ(r.sideWeight, 6u);
  EXPECT_EQ(r.diagonalWeight, 0u);
  EXPECT_EQ(r.sideOffset, n);
  EXPECT_EQ(r.diagonalOffset, P * n + n);
  EXPECT_EQ(r.farAxis1 + r.farAxis2 + r.farAxis3, 0u);

  struct Row {
    const char* why;
    uint32_t p[3];
    zylPyrCacheHQType want;
  } rows[] = {
      {"lower face 1, tie: side along axis 3", {1, 5, 5}, {2, 10, 0, 4, 1, 101, 0, 0, 0}},
      {"lower face 2, tie: side along axis 1", {5, 1, 5}, {2, 10, 0, 4, 10000, 10001, 0, 0, 0}},
      {"lower face 3, tie: side along axis 2", {5, 5, 1}, {2, 10, 0, 4, 100, 10100, 0, 0, 0}},
      {"upper face 1, tie: side along axis 3", {15, 5, 5}, {2, 10, 0, 4, 1, 101, 1, 0, 0}},
      {"upper face 2, tie: side along axis 3", {5, 15, 5}, {2, 10, 0, 4, 1, 10001, 0, 1, 0}},
      {"upper face 3, tie: side along axis 1", {5, 5, 15}, {2, 10, 0, 4, 10000, 10100, 0, 0, 1}},
      {"upper face 3 without tie", {6, 4, 13}, {6, 7, 2, 1, 10000, 10100, 0, 0, 1}},
      {"a corner: base weight whole, nothing above", {0, 0, 0}, {0, 16, 0, 0, 0, 0, 0, 0, 0}},
      {"the cell centre", {8, 8, 8}, {16, 0, 0, 0, 1, 101, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    MV(selectPyramid)(&r, row.p[0], row.p[1], row.p[2], kStrides[0], kStrides[1], kStrides[2], 16);
    EXPECT_EQ(r.centreWeight, row.want.centreWeight);
    EXPECT_EQ(r.baseWeight, row.want.baseWeight);
    EXPECT_EQ(r.sideWeight, row.want.sideWeight);
    EXPECT_EQ(r.diagonalWeight, row.want.diagonalWeight);
    EXPECT_EQ(r.sideOffset, row.want.sideOffset);
    EXPECT_EQ(r.diagonalOffset, row.want.diagonalOffset);
    EXPECT_EQ(r.farAxis1, row.want.farAxis1);
    EXPECT_EQ(r.farAxis2, row.want.farAxis2);
    EXPECT_EQ(r.farAxis3, row.want.farAxis3);
  }
}

// ---- The kernels.

enum class Kind { kWord, kCompact, kHQ };
struct Family {
  const char* name;
  Kind kind;
};
constexpr Family kFamilies[] = {
    {"word", Kind::kWord}, {"compact", Kind::kCompact}, {"16-bit", Kind::kHQ}};

using Values = std::function<uint32_t(const int* cell_or_node, int c)>;

// A grid shape: 2^m cells per axis, inputs of in_bits bits, n outputs.
struct Shape {
  int m;
  int in_bits;
  int n;
  int points() const { return (1 << m) + 1; }
  int levels() const { return 1 << in_bits; }
  int weight() const { return levels() >> m; }
};

class Pyramid : public EngineTest {
 protected:
  template <class Entry>
  Entry* table(int per_axis, int n, const Values& value) {
    const size_t entries = static_cast<size_t>(per_axis) * per_axis * per_axis * n;
    auto* t = static_cast<Entry*>(tw::ctx_alloc(context_, entries * sizeof(Entry)));
    if (t == nullptr) return nullptr;
    int i[3];
    size_t e = 0;
    for (i[0] = 0; i[0] < per_axis; ++i[0])
      for (i[1] = 0; i[1] < per_axis; ++i[1])
        for (i[2] = 0; i[2] < per_axis; ++i[2])
          for (int c = 0; c < n; ++c) t[e++] = static_cast<Entry>(value(i, c));
    return t;
  }

  // A state over the node and centre values; null (and the tables freed)
  // when the Init fails.
  void* make(Kind kind, const Shape& s, const Values& node, const Values& centre) {
    void* state = nullptr;
    int result;
    if (kind == Kind::kHQ) {
      zylInitIntrpHQType r{};
      r.inChannels = 3;
      r.inBits = static_cast<uint16_t>(s.in_bits);
      r.outChannels = static_cast<uint16_t>(s.n);
      r.outBits = 16;
      r.gridPoints = static_cast<uint16_t>(s.points());
      r.gridTable = table<uint16_t>(s.points(), s.n, node);
      r.centreTable = table<uint16_t>(s.points() - 1, s.n, centre);
      result = ZYL_Init3DtoNDPyrIntrpHQ(words(), &r, &state);
      if (result != zylOK)
        tw::ctx_free(context_, r.gridTable), tw::ctx_free(context_, r.centreTable);
    } else {
      zylInitPyrIntrpType r = record8(s);
      r.gridTable = table<uint8_t>(s.points(), s.n, node);
      r.centreTable = table<uint8_t>(s.points() - 1, s.n, centre);
      result = kind == Kind::kWord ? ZYL_Init3DtoNDPyrIntrp(words(), &r, &state)
                                   : ZYL_Init3DtoNDPyrIntrpComp(words(), &r, &state);
      if (result != zylOK)
        tw::ctx_free(context_, r.gridTable), tw::ctx_free(context_, r.centreTable);
    }
    EXPECT_EQ(result, zylOK) << "m " << s.m << " bits " << s.in_bits << " n " << s.n;
    return result == zylOK ? state : nullptr;
  }

  static zylInitPyrIntrpType record8(const Shape& s) {
    zylInitPyrIntrpType r{};
    r.inChannels = 3;
    r.inBits = static_cast<uint32_t>(s.in_bits);
    r.outChannels = static_cast<uint32_t>(s.n);
    r.outBits = 8;
    r.gridBits = static_cast<uint32_t>(s.m);
    r.weightBits = static_cast<uint32_t>(s.m);
    return r;
  }

  int apply(Kind kind, void* pixels, void* state, int count) {
    const auto c = static_cast<uint16_t>(count);
    switch (kind) {
      case Kind::kWord:
        return ZYL_3DtoNDPyrInterp(words(), static_cast<uint16_t*>(pixels), state, c);
      case Kind::kCompact:
        return ZYL_3DtoNDPyrInterpComp(words(), static_cast<uint8_t*>(pixels), state, c);
      default: return ZYL_3DtoNDPyrInterpHQ(words(), static_cast<uint16_t*>(pixels), state, c);
    }
  }

  int kill(Kind kind, void* state) {
    switch (kind) {
      case Kind::kWord: return ZYL_Kill3DtoNDPyrIntrp(words(), state);
      case Kind::kCompact: return ZYL_Kill3DtoNDPyrIntrpComp(words(), state);
      default: return ZYL_Kill3DtoNDPyrIntrpHQ(words(), state);
    }
  }

  // Runs the inputs (slots 1..3; slot 0 a filler) through one apply. The
  // 8-bit word kernel must read only the low byte of a slot: its inputs get
  // a high byte.
  Pixels run(Kind kind, void* state, int n, const std::vector<std::array<uint32_t, 3>>& in) {
    const int out_slots = n <= 4 ? 4 : 10;
    const uint32_t high = kind == Kind::kWord ? 0xA500 : 0;
    Pixels px(kind == Kind::kCompact, static_cast<int>(in.size()), 4, out_slots, 0x3C);
    for (size_t i = 0; i < in.size(); ++i)
      for (int a = 0; a < 3; ++a)
        px.set_input(static_cast<int>(i), 1 + a, static_cast<uint16_t>(high | in[i][a]));
    EXPECT_EQ(apply(kind, px.data(), state, static_cast<int>(in.size())), zylOK);
    return px;
  }
};

// Level of input x on the stretched scale: the top value of the precision
// (and anything above it) becomes 2^bits, the last grid point.
int level(uint32_t x, const Shape& s) {
  const int top = s.levels() - 1;
  const int v = std::min(static_cast<int>(x), top);
  return v > s.levels() - s.weight() ? v + 1 : v;
}

// Inputs that reach both ends of the range, the stretched top cell, cell
// boundaries and centres, and random points. The word family reads only the
// low byte; the 16-bit family clamps values above its precision.
std::vector<std::array<uint32_t, 3>> probe_inputs(const Shape& s, Kind kind, unsigned seed) {
  std::mt19937 rng(seed);
  const uint32_t L = static_cast<uint32_t>(s.levels()), W = static_cast<uint32_t>(s.weight());
  const uint32_t limit = kind == Kind::kHQ ? 65535 : 255;
  std::vector<uint32_t> values = {0,         1,     W - 1, W,         W + 1,     W / 2,
                                  3 * W / 2, L / 2, L - W, L - W + 1, L - W / 2, L - 1};
  if (limit >= L) values.push_back(limit);  // above the precision
  std::vector<std::array<uint32_t, 3>> out;
  for (uint32_t a : values)
    out.push_back({a, values[(a * 7 + 3) % values.size()], values[(a * 5 + 1) % values.size()]});
  out.push_back({L - 1, L - 1, L - 1});
  out.push_back({W / 2 + W, W / 2, W / 2 + 2 * W});  // cell centres
  for (int i = 0; i < 60; ++i)
    out.push_back({static_cast<uint32_t>(rng()) % L, static_cast<uint32_t>(rng()) % L,
                   static_cast<uint32_t>(rng()) % L});
  out.push_back(out.back());  // a repeat
  return out;
}

// An affine function in doubled cell units (nodes at even, centres at odd
// coordinates): value = b + sum slope_a u_a, within 0..top. Pyramid
// interpolation reproduces it exactly, truncated: out = floor(b + sum slope_a
// 2 level_a / W).
struct Affine {
  int b[10];
  int slope[10][3];
  Affine(const Shape& s, int top) {
    const int span = 2 << s.m;  // doubled coordinates 0..span
    for (int c = 0; c < s.n; ++c) {
      int sum = 0;
      for (int a = 0; a < 3; ++a) sum += std::abs(slope[c][a] = (c + 2 * a) % 3 - 1);
      const int scale = std::max(1, top / (sum * span + 1));
      int low = 0;
      for (int a = 0; a < 3; ++a) {
        slope[c][a] *= scale;
        if (slope[c][a] < 0) low += -slope[c][a] * span;
      }
      b[c] = low + c;
    }
  }
  uint32_t at(const int* u, int c) const {  // u in doubled units
    int v = b[c];
    for (int a = 0; a < 3; ++a) v += slope[c][a] * u[a];
    return static_cast<uint32_t>(v);
  }
  Values nodes() const {
    return [this](const int* i, int c) {
      const int u[3] = {2 * i[0], 2 * i[1], 2 * i[2]};
      return at(u, c);
    };
  }
  Values centres() const {
    return [this](const int* i, int c) {
      const int u[3] = {2 * i[0] + 1, 2 * i[1] + 1, 2 * i[2] + 1};
      return at(u, c);
    };
  }
  int expect(const std::array<uint32_t, 3>& x, const Shape& s, int c) const {
    const int W = s.weight();
    long sum = static_cast<long>(b[c]) * W;
    for (int a = 0; a < 3; ++a) sum += 2L * slope[c][a] * level(x[a], s);
    return static_cast<int>(sum / W);
  }
};

std::vector<Shape> shapes_of(Kind kind) {
  std::vector<Shape> out;
  if (kind == Kind::kHQ) {
    for (Shape s :
         {Shape{3, 8, 3}, Shape{4, 8, 4}, Shape{5, 8, 1}, Shape{4, 11, 3}, Shape{5, 11, 7},
          Shape{3, 16, 4}, Shape{5, 16, 10}, Shape{3, 3, 2}, Shape{4, 12, 2}})
      out.push_back(s);
  } else {
    for (Shape s : {Shape{3, 8, 3}, Shape{4, 8, 4}, Shape{5, 8, 1}, Shape{4, 8, 2}, Shape{3, 8, 6},
                    Shape{5, 8, 10}, Shape{4, 6, 3}, Shape{5, 5, 4}})
      out.push_back(s);
  }
  return out;
}

TEST_F(Pyramid, AffineGridsAreExact) {
  for (const Family& f : kFamilies) {
    for (const Shape& s : shapes_of(f.kind)) {
      SCOPED_TRACE(std::string(f.name) + " m=" + std::to_string(s.m) +
                   " bits=" + std::to_string(s.in_bits) + " n=" + std::to_string(s.n));
      const Affine affine(s, f.kind == Kind::kHQ ? 65535 : 255);
      void* state = make(f.kind, s, affine.nodes(), affine.centres());
      ASSERT_NE(state, nullptr);
      const auto in = probe_inputs(s, f.kind, s.m * 100 + s.n);
      Pixels px = run(f.kind, state, s.n, in);
      const int first = (s.n <= 4 ? 4 : 10) - s.n;
      for (size_t i = 0; i < in.size(); ++i)
        for (int c = 0; c < s.n; ++c)
          ASSERT_EQ(px.output(static_cast<int>(i), first + c), affine.expect(in[i], s, c))
              << "pixel " << i << " (" << in[i][0] << "," << in[i][1] << "," << in[i][2] << ") c "
              << c;
      EXPECT_EQ(kill(f.kind, state), zylOK);
    }
  }
}

// The interpolant as a piecewise-linear function, computed independently in
// double precision: the cell's twelve tetrahedra (centre, face's lowest and
// highest corner, one other face corner), barycentric coordinates by
// Cramer's rule, and the value from any tetrahedron that holds the point
// (the pieces agree where they meet).
double reference(const std::array<uint32_t, 3>& x, const Shape& s, int c,
                 const std::vector<uint32_t>& nodes, const std::vector<uint32_t>& centres) {
  const int P = s.points(), W = s.weight(), cells = P - 1;
  int cell[3];
  double p[3];
  for (int a = 0; a < 3; ++a) {
    const int l = level(x[a], s);
    cell[a] = std::min(l / W, cells - 1);
    p[a] = static_cast<double>(l - cell[a] * W) / W;
  }
  auto node = [&](const int* corner) {
    return static_cast<double>(
        nodes[((static_cast<size_t>(cell[0] + corner[0]) * P + cell[1] + corner[1]) * P + cell[2] +
               corner[2]) *
                  s.n +
              c]);
  };
  const double centre = static_cast<double>(
      centres[((static_cast<size_t>(cell[0]) * cells + cell[1]) * cells + cell[2]) * s.n + c]);
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side)
      for (int other = 0; other < 2; ++other) {
        const int b = (axis + 1) % 3, d = (axis + 2) % 3;
        int v[4][3];  // corners: lowest, highest, one other
        for (int k = 1; k < 4; ++k) v[k][axis] = side;
        v[1][b] = 0, v[1][d] = 0;
        v[2][b] = 1, v[2][d] = 1;
        v[3][b] = other, v[3][d] = 1 - other;
        const double V[4][3] = {{0.5, 0.5, 0.5},
                                {1.0 * v[1][0], 1.0 * v[1][1], 1.0 * v[1][2]},
                                {1.0 * v[2][0], 1.0 * v[2][1], 1.0 * v[2][2]},
                                {1.0 * v[3][0], 1.0 * v[3][1], 1.0 * v[3][2]}};
        double m[3][3], r[3];
        for (int a = 0; a < 3; ++a) {
          for (int k = 0; k < 3; ++k) m[a][k] = V[k + 1][a] - V[0][a];
          r[a] = p[a] - V[0][a];
        }
        auto det = [](double q[3][3]) {
          return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
                 q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                 q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
        };
        const double whole = det(m);
        double lambda[4];
        lambda[0] = 1;
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
          double q[3][3];
          for (int a = 0; a < 3; ++a)
            for (int j = 0; j < 3; ++j) q[a][j] = j == k ? r[a] : m[a][j];
          lambda[k + 1] = det(q) / whole;
          lambda[0] -= lambda[k + 1];
        }
        for (double l : lambda) inside = inside && l >= -1e-12;
        if (!inside) continue;
        return lambda[0] * centre + lambda[1] * node(v[1]) + lambda[2] * node(v[2]) +
               lambda[3] * node(v[3]);
      }
  ADD_FAILURE() << "no tetrahedron holds the point";
  return -1;
}

// Random grids and centres: each family's outputs are the reference,
// truncated. Affine grids cannot show a wrong pyramid (every tetrahedron
// reproduces them); random ones do.
TEST_F(Pyramid, RandomGridsMatchThePiecewiseLinearReference) {
  for (const Family& f : kFamilies) {
    for (const Shape& s : {Shape{3, 8, 3}, Shape{4, 8, 4}, Shape{5, 8, 2}, Shape{3, 8, 5}}) {
      Shape shape = s;
      // 16-bit inputs: 8192 levels a cell, the largest full weight there is.
      if (f.kind == Kind::kHQ) shape.in_bits = s.m == 3 ? 16 : s.m == 4 ? 12 : 8;
      SCOPED_TRACE(std::string(f.name) + " m=" + std::to_string(shape.m) +
                   " n=" + std::to_string(shape.n));
      const uint32_t top = f.kind == Kind::kHQ ? 65535 : 255;
      std::mt19937 rng(shape.m * 10 + shape.n);
      const int P = shape.points();
      std::vector<uint32_t> nodes(static_cast<size_t>(P) * P * P * shape.n);
      std::vector<uint32_t> centres(static_cast<size_t>(P - 1) * (P - 1) * (P - 1) * shape.n);
      for (uint32_t& v : nodes) v = rng() % (top + 1);
      for (uint32_t& v : centres) v = rng() % (top + 1);
      size_t next_node = 0, next_centre = 0;
      void* state = make(
          f.kind, shape, [&](const int*, int) { return nodes[next_node++]; },
          [&](const int*, int) { return centres[next_centre++]; });
      ASSERT_NE(state, nullptr);
      auto in = probe_inputs(shape, f.kind, shape.m + shape.n);
      const uint32_t levels = static_cast<uint32_t>(shape.levels());
      for (int i = 0; i < 400; ++i)
        in.push_back({static_cast<uint32_t>(rng()) % levels, static_cast<uint32_t>(rng()) % levels,
                      static_cast<uint32_t>(rng()) % levels});
      Pixels px = run(f.kind, state, shape.n, in);
      const int first = (shape.n <= 4 ? 4 : 10) - shape.n;
      for (size_t i = 0; i < in.size(); ++i)
        for (int c = 0; c < shape.n; ++c) {
          // The exact value is a multiple of 1/W: a margin far below that
          // absorbs the rounding of the reference.
          const double want = std::floor(reference(in[i], shape, c, nodes, centres) + 1e-6);
          ASSERT_EQ(px.output(static_cast<int>(i), first + c), want)
              << "pixel " << i << " (" << in[i][0] << "," << in[i][1] << "," << in[i][2] << ") c "
              << c;
        }
      EXPECT_EQ(kill(f.kind, state), zylOK);
    }
  }
}

// The cell and position of each 8-bit input, as the state tabulates them:
// with m = 4 (W = 16) 240 starts cell 15, 241 takes position 2 (the last
// cell is stretched) and 255 is the last grid point.
TEST_F(Pyramid, EightBitCellsAndPositions) {
  const Shape s{4, 8, 3};
  void* state = make(
      Kind::kWord, s, [](const int*, int) { return 0u; }, [](const int*, int) { return 0u; });
  ASSERT_NE(state, nullptr);
  const auto& st = *static_cast<const PyrState*>(state);
  struct Row {
    int x, cell, position;
  } rows[] = {{0, 0, 0},    {15, 0, 15},  {16, 1, 0},    {240, 15, 0},
              {241, 15, 2}, {248, 15, 9}, {254, 15, 15}, {255, 16, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(st.cell_position[r.x][0], r.cell) << r.x;
    EXPECT_EQ(st.cell_position[r.x][1], r.position) << r.x;
  }
  EXPECT_EQ(st.full_weight, 16u);
  EXPECT_EQ(st.position_bits, 4u);
  EXPECT_EQ(kill(Kind::kWord, state), zylOK);
}

// Every pixel form of every family in a buffer of exactly the documented
// size between canaries: outputs right, the slots a 4-slot form does not
// name kept, the slots before a 10-slot form's outputs cleared, nothing
// outside touched. Repeated colours (the compact family's cache) come out
// the same.
TEST_F(Pyramid, PixelFormsStayInTheirBuffer) {
  constexpr int kCanary = 8;
  for (const Family& f : kFamilies) {
    for (int n : {1, 2, 3, 4, 5, 7, 10}) {
      const Shape s{3, f.kind == Kind::kHQ ? 11 : 8, n};
      SCOPED_TRACE(std::string(f.name) + " n=" + std::to_string(n));
      const Affine affine(s, f.kind == Kind::kHQ ? 65535 : 255);
      void* state = make(f.kind, s, affine.nodes(), affine.centres());
      ASSERT_NE(state, nullptr);
      const int out_slots = n <= 4 ? 4 : 10, first = out_slots - n;
      const int size = f.kind == Kind::kCompact ? 1 : 2;
      for (int count : {1, 2, 7, 300}) {
        std::vector<std::array<uint32_t, 3>> in = probe_inputs(s, f.kind, count);
        in.resize(count, in.back());
        const int slots = count * out_slots;
        std::vector<uint8_t> buffer((slots + 2 * kCanary) * size, 0xC3);
        uint8_t* run = buffer.data() + kCanary * size;
        auto slot = [&](int index) -> uint32_t {
          return size == 1 ? run[index] : run[2 * index] | run[2 * index + 1] << 8;
        };
        auto set = [&](int index, uint32_t v) {
          run[size * index] = static_cast<uint8_t>(v);
          if (size == 2) run[2 * index + 1] = static_cast<uint8_t>(v >> 8);
        };
        for (int i = 0; i < count; ++i) {
          set(4 * i, 0x5A);  // slot 0: kept by the 4-slot forms
          for (int a = 0; a < 3; ++a) set(4 * i + 1 + a, in[i][a]);
        }
        const std::vector<uint8_t> before = buffer;
        ASSERT_EQ(apply(f.kind, run, state, count), zylOK);
        for (int b = 0; b < kCanary * size; ++b) {
          ASSERT_EQ(buffer[b], 0xC3) << "before the run";
          ASSERT_EQ(buffer[buffer.size() - 1 - b], 0xC3) << "after the run";
        }
        for (int i = 0; i < count; ++i) {
          for (int c = 0; c < n; ++c)
            ASSERT_EQ(slot(i * out_slots + first + c),
                      static_cast<uint32_t>(affine.expect(in[i], s, c)))
                << "count " << count << " pixel " << i << " c " << c;
          for (int k = 0; k < first; ++k) {
            const int at = i * out_slots + k;
            const uint32_t was =
                size == 1 ? before[kCanary + at]
                          : before[2 * (kCanary + at)] | before[2 * (kCanary + at) + 1] << 8;
            ASSERT_EQ(slot(at), out_slots == 10 ? 0u : was) << "pixel " << i << " slot " << k;
          }
        }
      }
      EXPECT_EQ(kill(f.kind, state), zylOK);
    }
  }
}

// Init refusals and their order.
TEST_F(Pyramid, EightBitInitBoundaries) {
  struct Row {
    const char* why;
    int in_channels, in_bits, m, weight_bits, n, want;
  } rows[] = {
      {"four inputs", 4, 8, 4, 4, 3, zylErrNotImplemented},
      {"nine-bit inputs", 3, 9, 4, 4, 3, zylErrNotImplemented},
      {"5 points: too coarse", 3, 8, 2, 2, 3, zylErrGridTooCoarse},
      {"2 points", 3, 8, 0, 0, 3, zylErrGridTooCoarse},
      {"65 points would overrun the 34-entry axis tables", 3, 8, 6, 6, 3, zylErrNotImplemented},
      {"2^31 cells", 3, 8, 31, 31, 3, zylErrNotImplemented},
      {"more cells than input levels", 3, 3, 4, 4, 3, zylErrNotImplemented},
      {"centre table built for another grid", 3, 8, 4, 5, 3, zylErrBadArgument},
      {"no outputs", 3, 8, 4, 4, 0, zylErrUnsupported},
      {"eleven outputs would write before the pixel", 3, 8, 4, 4, 11, zylErrUnsupported},
      {"9 points", 3, 8, 3, 3, 3, zylOK},
      {"33 points, ten outputs", 3, 8, 5, 5, 10, zylOK},
      {"one position level per cell", 3, 5, 5, 5, 1, zylOK},
  };
  uint8_t grid[1] = {}, centres[1] = {};
  for (Kind kind : {Kind::kWord, Kind::kCompact})
    for (const Row& row : rows) {
      SCOPED_TRACE(row.why);
      zylInitPyrIntrpType r{};
      r.inChannels = row.in_channels;
      r.inBits = static_cast<uint32_t>(row.in_bits);
      r.outChannels = static_cast<uint32_t>(row.n);
      r.gridBits = static_cast<uint32_t>(row.m);
      r.weightBits = static_cast<uint32_t>(row.weight_bits);
      r.gridTable = grid;
      r.centreTable = centres;
      void* state = &r;
      const int result = kind == Kind::kWord ? ZYL_Init3DtoNDPyrIntrp(words(), &r, &state)
                                             : ZYL_Init3DtoNDPyrIntrpComp(words(), &r, &state);
      EXPECT_EQ(result, row.want);
      if (result == zylOK) {
        auto* st = static_cast<PyrState*>(state);
        st->grid_table = nullptr, st->centre_table = nullptr;  // on the stack
        EXPECT_EQ(kill(kind, state), zylOK);
      } else {
        EXPECT_EQ(state, &r) << "the state pointer is left as it was";
      }
    }
  zylInitPyrIntrpType r{};
  void* state = &r;
  EXPECT_EQ(ZYL_Init3DtoNDPyrIntrp(nullptr, &r, &state), zylErrNoContext);
  EXPECT_EQ(ZYL_Init3DtoNDPyrIntrpComp(words(), nullptr, &state), zylErrBadArgument);
  EXPECT_EQ(ZYL_Init3DtoNDPyrIntrp(words(), &r, nullptr), zylErrBadArgument);
  EXPECT_EQ(state, &r);
}

TEST_F(Pyramid, HighPrecisionInitBoundaries) {
  struct Row {
    const char* why;
    int in_channels, in_bits, g, n, want;
  } rows[] = {
      {"four inputs", 4, 11, 17, 3, zylErrNotImplemented},
      {"5 points: too coarse", 3, 8, 5, 3, zylErrGridTooCoarse},
      {"one point", 3, 8, 1, 3, zylErrGridTooCoarse},
      {"no points", 3, 8, 0, 3, zylErrGridTooCoarse},
      {"two-bit inputs", 3, 2, 9, 3, zylErrGridTooCoarse},
      {"65 points", 3, 8, 65, 3, zylErrNotImplemented},
      {"65 points of 16-bit inputs", 3, 16, 65, 3, zylErrNotImplemented},
      {"seventeen-bit inputs", 3, 17, 17, 3, zylErrNotImplemented},
      {"10 points: cell width not a power of two", 3, 8, 10, 3, zylErrNotImplemented},
      {"more points than input levels", 3, 3, 17, 3, zylErrNotImplemented},
      {"no outputs", 3, 11, 17, 0, zylErrUnsupported},
      {"eleven outputs", 3, 11, 17, 11, zylErrUnsupported},
      {"9 points", 3, 8, 9, 3, zylOK},
      {"33 points of 16-bit inputs", 3, 16, 33, 10, zylOK},
      {"one level per cell", 3, 4, 17, 2, zylOK},
  };
  uint16_t grid[1] = {}, centres[1] = {};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylInitIntrpHQType r{};
    r.inChannels = static_cast<uint16_t>(row.in_channels);
    r.inBits = static_cast<uint16_t>(row.in_bits);
    r.outChannels = static_cast<uint16_t>(row.n);
    r.gridPoints = static_cast<uint16_t>(row.g);
    r.gridTable = grid;
    r.centreTable = centres;
    void* state = &r;
    const int result = ZYL_Init3DtoNDPyrIntrpHQ(words(), &r, &state);
    EXPECT_EQ(result, row.want);
    if (result == zylOK) {
      auto* st = static_cast<PyrHQState*>(state);
      st->grid_table = nullptr, st->centre_table = nullptr;
      EXPECT_EQ(kill(Kind::kHQ, state), zylOK);
    } else {
      EXPECT_EQ(state, nullptr) << "the state pointer is cleared";
    }
  }
  zylInitIntrpHQType r{};
  void* state = &r;
  EXPECT_EQ(ZYL_Init3DtoNDPyrIntrpHQ(nullptr, &r, &state), zylErrNoContext);
  EXPECT_EQ(state, nullptr) << "cleared without a context too";
  EXPECT_EQ(ZYL_Init3DtoNDPyrIntrpHQ(words(), nullptr, &state), zylErrBadArgument);
}

// The 16-bit workers called directly, with zeros in the two words after
// the pyramid record that they do not read: the same outputs as the apply,
// inputs at and above the top of the precision included.
TEST_F(Pyramid, HighPrecisionWorkersIgnoreTheirUnreadWords) {
  using Worker = void (*)(uint16_t*, uint16_t, const uint16_t*, const uint16_t*, const uint16_t*,
                          const uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*,
                          const uint32_t*, zylPyrCacheHQType*, uint32_t, uint32_t, uint32_t,
                          uint32_t, uint32_t, uint32_t, uint32_t);
  struct Row {
    Shape shape;
    Worker worker;
  } rows[] = {
      {{4, 11, 3}, MV(pyrIntrp3x3DHQ)},
      {{4, 11, 4}, MV(pyrIntrp3x4DHQ)},
      {{3, 16, 6}, MV(pyrIntrp3xMultiHQ)},
      {{5, 12, 2}, MV(pyrIntrpHQ)},
  };
  for (const Row& row : rows) {
    const Shape& s = row.shape;
    SCOPED_TRACE(testing::Message() << "n " << s.n << " bits " << s.in_bits);
    const Affine affine(s, 65535);
    void* state = make(Kind::kHQ, s, affine.nodes(), affine.centres());
    ASSERT_NE(state, nullptr);
    const auto in = probe_inputs(s, Kind::kHQ, 3);
    const Pixels by_apply = run(Kind::kHQ, state, s.n, in);
    const PyrHQState& st = *static_cast<const PyrHQState*>(state);
    const int count = static_cast<int>(in.size());
    Pixels direct(false, count, 4, s.n <= 4 ? 4 : 10, 0x3C);
    for (int i = 0; i < count; ++i)
      for (int a = 0; a < 3; ++a) direct.set_input(i, 1 + a, static_cast<uint16_t>(in[i][a]));
    row.worker(static_cast<uint16_t*>(direct.data()), static_cast<uint16_t>(count),
               st.cell_position, st.grid_table, st.centre_table, st.grid_axis1, st.grid_axis2,
               st.axis3, st.centre_axis1, st.centre_axis2, nullptr, 0, 0, st.shift, st.step,
               st.stride1, st.stride2, st.stride3);
    EXPECT_TRUE(same_outputs(direct, by_apply, s.n));
    EXPECT_EQ(kill(Kind::kHQ, state), zylOK);
  }
}

// Every allocation of every Init fails in turn: 1105, nothing leaked, and
// the grid and centre tables are still the caller's.
TEST_F(Pyramid, InitAllocationFailures) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    const Shape s{3, 8, 3};
    const int P = s.points();
    const size_t entry = f.kind == Kind::kHQ ? 2 : 1;
    void* grid = tw::ctx_alloc(context_, static_cast<size_t>(P) * P * P * 3 * entry);
    void* centres =
        tw::ctx_alloc(context_, static_cast<size_t>(P - 1) * (P - 1) * (P - 1) * 3 * entry);
    ASSERT_TRUE(grid && centres);
    int failures = 0;
    for (long nth = 1;; ++nth) {
      void* state = &failures;
      const long live = counting_.live;
      fail_allocation_after(nth);
      int result;
      if (f.kind == Kind::kHQ) {
        zylInitIntrpHQType r{3,
                             8,
                             3,
                             16,
                             static_cast<uint16_t>(P),
                             static_cast<uint16_t*>(grid),
                             static_cast<uint16_t*>(centres)};
        result = ZYL_Init3DtoNDPyrIntrpHQ(words(), &r, &state);
      } else {
        zylInitPyrIntrpType r = record8(s);
        r.gridTable = static_cast<uint8_t*>(grid);
        r.centreTable = static_cast<uint8_t*>(centres);
        result = f.kind == Kind::kWord ? ZYL_Init3DtoNDPyrIntrp(words(), &r, &state)
                                       : ZYL_Init3DtoNDPyrIntrpComp(words(), &r, &state);
      }
      counting_.failAt = 0;
      if (result == zylOK) {
        EXPECT_EQ(kill(f.kind, state), zylOK);
        break;
      }
      ++failures;
      EXPECT_EQ(result, zylErrNoMemory);
      EXPECT_EQ(state, f.kind == Kind::kHQ ? nullptr : static_cast<void*>(&failures));
      EXPECT_EQ(counting_.live, live);
      ASSERT_LT(nth, 10);
    }
    EXPECT_EQ(failures, f.kind == Kind::kHQ ? 2 : 3)
        << "8-bit: state, pyramid table, products; 16-bit: cell/position table, state";
  }
}

// apply and Kill answers; the pixels are never touched on a refusal. A
// state whose grid no longer matches its centre table (a grid resampled
// without it) is refused rather than read past the centres' end.
TEST_F(Pyramid, ApplyAndKillRefusals) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    const Shape s{3, 8, 3};
    void* state = make(
        f.kind, s, [](const int*, int) { return 9u; }, [](const int*, int) { return 9u; });
    ASSERT_NE(state, nullptr);
    uint16_t px[4] = {0x7777, 0x7777, 0x7777, 0x7777};
    const auto untouched = [&] {
      for (uint16_t v : px) EXPECT_EQ(v, 0x7777);
    };
    EXPECT_EQ(apply(f.kind, px, nullptr, 1), zylErrMissing);
    EXPECT_EQ(f.kind == Kind::kWord ? ZYL_3DtoNDPyrInterp(nullptr, px, state, 1)
              : f.kind == Kind::kCompact
                  ? ZYL_3DtoNDPyrInterpComp(nullptr, reinterpret_cast<uint8_t*>(px), state, 1)
                  : ZYL_3DtoNDPyrInterpHQ(nullptr, px, state, 1),
              zylErrNoContext);
    // Each table in turn missing, then a centre table of the wrong size.
    std::vector<void**> tables;
    uint32_t* centre_cells;
    if (f.kind == Kind::kHQ) {
      auto* st = static_cast<PyrHQState*>(state);
      tables = {reinterpret_cast<void**>(&st->grid_table),
                reinterpret_cast<void**>(&st->centre_table),
                reinterpret_cast<void**>(&st->cell_position)};
      centre_cells = &st->centre_cells;
    } else {
      auto* st = static_cast<PyrState*>(state);
      tables = {reinterpret_cast<void**>(&st->grid_table),
                reinterpret_cast<void**>(&st->centre_table),
                reinterpret_cast<void**>(&st->pyramid_table),
                reinterpret_cast<void**>(&st->product_table)};
      centre_cells = &st->centre_cells;
    }
    for (void** table : tables) {
      void* kept = *table;
      *table = nullptr;
      EXPECT_EQ(apply(f.kind, px, state, 1), zylErrMissing);
      *table = kept;
    }
    const uint32_t cells = *centre_cells;
    *centre_cells = cells / 2;
    EXPECT_EQ(apply(f.kind, px, state, 1), zylErrMissing) << "centre table of another grid";
    *centre_cells = cells;
    untouched();
    EXPECT_EQ(apply(f.kind, px, state, 0), zylOK) << "count 0 converts nothing";
    untouched();
    EXPECT_EQ(kill(f.kind, nullptr), f.kind == Kind::kHQ ? zylErrMissing : zylOK);
    EXPECT_EQ(f.kind == Kind::kHQ ? ZYL_Kill3DtoNDPyrIntrpHQ(nullptr, state)
                                  : ZYL_Kill3DtoNDPyrIntrp(nullptr, state),
              zylErrNoContext);
    EXPECT_EQ(kill(f.kind, state), zylOK);
  }
}

}  // namespace
