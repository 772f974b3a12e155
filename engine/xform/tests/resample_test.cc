// Grid resampling: multilinear interpolation reproduces affine data, so an
// affine grid resampled to new point counts must land on the same affine
// function at every new node, for 1 to 10 inputs and both entry sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "engine_fixture.h"
#include "xform/list_passes.h"

namespace {

class ResampleTest : public EngineTest {
 protected:
  // Affine value of a node (x = index / (points - 1) per axis), output o.
  static double affine(const std::vector<uint16_t>& points, size_t node, unsigned o,
                       const std::vector<double>& slopes, double base) {
    // Starts from base + 3 * o and adds slope * index / (points - 1) for each axis, taking the
    // last axis as the fastest. With points {7, 20, 5}, node 7 splits into axis 2 index 2, axis 1
    // index 1 and axis 0 index 0.
    double v = base + 3.0 * o;
    for (int a = int(points.size()) - 1; a >= 0; --a) {
      v += slopes[a] * double(node % points[a]) / (points[a] - 1);
      node /= points[a];
    }
    return v;
  }
  static size_t nodes_of(const std::vector<uint16_t>& points) {
    size_t n = 1;
    for (uint16_t p : points) n *= p;
    return n;
  }
  std::vector<uint8_t> make_grid(const std::vector<uint16_t>& points, unsigned outputs,
                                 unsigned bytes, const std::vector<double>& slopes, double base) {
    // The grid is laid out node by node with the outputs interleaved. Two-byte entries are written
    // as native u16.
    std::vector<uint8_t> grid(nodes_of(points) * outputs * bytes);
    for (size_t node = 0; node < nodes_of(points); ++node)
      for (unsigned o = 0; o < outputs; ++o) {
        // lround makes no change when the slopes put every node on an integer, as the exact test
        // arranges.
        const long v = std::lround(affine(points, node, o, slopes, base));
        if (bytes == 2)
          reinterpret_cast<uint16_t*>(grid.data())[node * outputs + o] = uint16_t(v);
        else
          grid[node * outputs + o] = uint8_t(v);
      }
    return grid;
  }
};

TEST_F(ResampleTest, AffineGridsAreReproducedExactly) {
  struct Row {
    const char* why;
    std::vector<uint16_t> from, to;
    unsigned outputs;
  };
  const Row rows[] = {
      {"one input, 7 -> 9", {7}, {9}, 3},
      {"one input, 20 -> 17", {20}, {17}, 1},
      {"three inputs", {7, 20, 5}, {9, 17, 9}, 3},
      {"three inputs, small steps", {7, 3, 5}, {9, 17, 9}, 3},
      {"four inputs of 20 -> 9", {20, 20, 20, 20}, {9, 9, 9, 9}, 4},
      {"five inputs", {3, 4, 2, 6, 3}, {5, 9, 3, 9, 2}, 2},
      {"six inputs", {4, 3, 2, 2, 3, 4}, {5, 5, 3, 2, 2, 3}, 1},
      {"seven inputs", {2, 3, 2, 4, 2, 2, 3}, {3, 5, 2, 3, 3, 2, 2}, 1},
      {"eight inputs", {2, 2, 3, 2, 2, 4, 2, 2}, {3, 2, 5, 2, 3, 3, 2, 2}, 2},
      {"nine inputs", {2, 3, 2, 2, 2, 2, 4, 2, 2}, {3, 2, 2, 3, 2, 2, 3, 2, 2}, 1},
      {"ten inputs", {2, 2, 2, 3, 2, 2, 2, 2, 4, 2}, {3, 2, 2, 5, 2, 2, 2, 3, 3, 2}, 1},
  };
  for (const Row& row : rows) {
    for (unsigned bytes = 1; bytes <= 2; ++bytes) {
      SCOPED_TRACE(std::string(row.why) + (bytes == 1 ? ", 1-byte" : ", 2-byte"));
      // A slope that is a multiple of lcm(P - 1, Q - 1) per axis puts every
      // old and new node on an integer; the sum stays within the entries.
      // Axes of 20 points need more room than one byte gives.
      std::vector<double> steps, slopes;
      double total = 0;
      for (size_t a = 0; a < row.from.size(); ++a) {
        // Each axis step is lcm(P - 1, Q - 1). For 7 -> 9 that is lcm(6, 8) = 24, so a slope that
        // is a multiple of 24 lands on integers at every i / 6 and j / 8.
        steps.push_back(std::lcm(row.from[a] - 1, row.to[a] - 1));
        total += steps.back();
      }
      const double room = bytes == 2 ? 60000.0 : 240.0;
      const double unit = std::floor(room / total);
      // For four axes of 20 -> 9, each step is lcm(19, 8) = 152 and the total is 608. At one byte,
      // floor(240 / 608) = 0, so that case is skipped.
      if (unit < 1.0) continue;
      for (size_t a = 0; a < row.from.size(); ++a)
        slopes.push_back(unit * steps[a] * (a % 2 ? -1 : 1));
      double base = 0;
      for (size_t a = 0; a < row.from.size(); ++a)
        if (slopes[a] < 0) base -= slopes[a];
      std::vector<uint8_t> grid = make_grid(row.from, row.outputs, bytes, slopes, base);
      std::vector<uint16_t> from = row.from, to = row.to;
      void* result = nullptr;
      // The call takes the old and new counts, the grid, the number of inputs, the outputs and the
      // entry bytes. It returns a new table that the test frees with ctx_free.
      ASSERT_EQ(MV(nBstretchnDTbl)(words(), from.data(), to.data(), grid.data(), from.size(),
                                   row.outputs, bytes, &result),
                zylOK);
      ASSERT_NE(result, nullptr);
      for (size_t node = 0; node < nodes_of(to); ++node)
        for (unsigned o = 0; o < row.outputs; ++o) {
          const size_t i = node * row.outputs + o;
          const long got = bytes == 2 ? static_cast<const uint16_t*>(result)[i]
                                      : static_cast<const uint8_t*>(result)[i];
          // Equality is exact because multilinear interpolation reproduces affine data and every
          // new node is an integer, so rounding cannot differ.
          ASSERT_EQ(got, std::lround(affine(to, node, o, slopes, base)))
              << "node " << node << " output " << o;
        }
      tw::ctx_free(context_, result);
    }
  }
}

// Any data: the corner nodes of the new grid are the old grid's corners.
TEST_F(ResampleTest, CornersSurviveUnchanged) {
  // The fixed seed makes the random grid the same on every run.
  std::mt19937 random(21);
  for (unsigned bytes = 1; bytes <= 2; ++bytes) {
    std::vector<uint16_t> from = {7, 20, 6}, to = {9, 17, 9};
    // 7 * 20 * 6 nodes with 2 outputs of `bytes` each.
    std::vector<uint8_t> grid(7 * 20 * 6 * 2 * bytes);
    for (uint8_t& b : grid) b = uint8_t(random());
    void* result = nullptr;
    ASSERT_EQ(MV(nBstretchnDTbl)(words(), from.data(), to.data(), grid.data(), 3, 2, bytes,
                                 &result),
              zylOK);
    // Bit a of corner picks the low or high end of axis a. Both node indexes are built with axis 0
    // most significant, matching the grid layout.
    for (unsigned corner = 0; corner < 8; ++corner) {
      size_t old_node = 0, new_node = 0;
      for (int a = 0; a < 3; ++a) {
        const bool high = corner & (1u << a);
        old_node = old_node * from[a] + (high ? from[a] - 1 : 0);
        new_node = new_node * to[a] + (high ? to[a] - 1 : 0);
      }
      for (unsigned o = 0; o < 2; ++o) {
        if (bytes == 2)
          EXPECT_EQ(static_cast<const uint16_t*>(result)[new_node * 2 + o],
                    reinterpret_cast<const uint16_t*>(grid.data())[old_node * 2 + o]);
        else
          EXPECT_EQ(static_cast<const uint8_t*>(result)[new_node * 2 + o],
                    grid[old_node * 2 + o]);
      }
    }
    tw::ctx_free(context_, result);
  }
}

TEST_F(ResampleTest, Refusals) {
  std::vector<uint8_t> grid(4096 * 2);
  struct Row {
    const char* why;
    std::vector<uint16_t> from, to;
    unsigned long outputs, bytes;
    bool null_grid, null_context;
    int result;
  };
  // The cap rows: 9^10 is 3486784401 nodes; 257^4 is 4362470401 nodes before the 10 outputs; and
  // 16^8 is 2^32, which wraps to 0 in 32 bits.
  const Row rows[] = {
      {"no context", {2}, {3}, 1, 1, false, true, zylErrNoContext},
      {"no grid", {2}, {3}, 1, 1, true, false, zylErrMissing},
      {"an old axis of one point", {1, 2}, {3, 3}, 1, 1, false, false, zylErrMalformed},
      {"a new axis of no points", {2, 2}, {0, 3}, 1, 1, false, false, zylErrMalformed},
      {"no inputs", {}, {}, 1, 1, false, false, zylErrMalformed},
      {"eleven inputs", std::vector<uint16_t>(11, 2), std::vector<uint16_t>(11, 2), 1, 1, false,
       false, zylErrMalformed},
      {"three-byte entries", {2}, {3}, 1, 3, false, false, zylErrMalformed},
      {"9^10 nodes pass no cap", std::vector<uint16_t>(10, 2), std::vector<uint16_t>(10, 9), 1, 1,
       false, false, zylErrNoMemory},
      {"257^4 nodes of 10 outputs are over the entry cap", {2, 2, 2, 2}, {257, 257, 257, 257}, 10,
       2, false, false, zylErrNoMemory},
      {"a node count that wraps 32 bits", std::vector<uint16_t>(8, 2),
       std::vector<uint16_t>(8, 16), 1, 1, false, false, zylErrNoMemory},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<uint16_t> from = row.from, to = row.to;
    // Padding both arrays to 11 entries of 2 keeps eleven axes readable, whatever count the row
    // passes.
    from.resize(11, 2);
    to.resize(11, 2);
    void* result = reinterpret_cast<void*>(1);
    EXPECT_EQ(MV(nBstretchnDTbl)(row.null_context ? nullptr : words(), from.data(), to.data(),
                                 row.null_grid ? nullptr : grid.data(), row.from.size(),
                                 row.outputs, row.bytes, &result),
              row.result);
    // Each refusal must also replace the non-null marker in result with nullptr.
    EXPECT_EQ(result, nullptr);
  }
  // Failing the first allocation and failing the second must each give zylErrNoMemory and a null
  // result.
  for (long n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    uint16_t from[] = {2, 2}, to[] = {9, 9};
    void* result = reinterpret_cast<void*>(1);
    fail_allocation_after(n);
    EXPECT_EQ(MV(nBstretchnDTbl)(words(), from, to, grid.data(), 2, 1, 1, &result),
              zylErrNoMemory);
    EXPECT_EQ(result, nullptr);
  }
}

}  // namespace
