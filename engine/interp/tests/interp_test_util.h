// Shared pieces of the interpolation kernel tests: the kernel families as
// one table, grids allocated through the engine context at their exact size,
// and pixel buffers addressed by slot in either layout.
#ifndef TW_ENGINE_INTERP_TESTS_UTIL_H
#define TW_ENGINE_INTERP_TESTS_UTIL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "frame/frame.h"
#include "interp/states.h"
#include "xform/kernel_table.h"
#include "zyl_interp.h"

namespace tw::interp::test {

// The uniform-grid 8-bit families, word and compact, as the kernel table
// binds them: Init through the row's init slot, apply through the slot the
// drivers call, so these tests exercise exactly what a transform runs.
struct Family {
  const char* name;
  int inputs;
  bool compact;
  tw::xform::InitSlot init;
  zylKernelApply slot;
  zylKernelKill kill;
  bool two_outputs;  // whether n = 2 has a pixel form

  // The run is 16-bit slots or bytes, as the family says.
  int apply(unsigned long* context, void* pixels, void* state, uint16_t count) const {
    return slot(context, static_cast<uint16_t*>(pixels), state, count);
  }
};

inline const std::vector<Family>& families() {
  static const std::vector<Family> all = [] {
    std::vector<Family> rows;
    for (const tw::xform::KernelRow& row : tw::xform::kKernels) {
      if (row.family != tw::xform::Family::kUniform || row.form == tw::chain::PixelForm::kFloat)
        continue;
      rows.push_back(Family{row.name, row.inputs, row.form == tw::chain::PixelForm::kCompact,
                            row.init, row.apply, row.kill, row.inputs >= 5});
    }
    return rows;
  }();
  return all;
}

inline const Family& family(int inputs, bool compact) {
  for (const Family& f : families())
    if (f.inputs == inputs && f.compact == compact) return f;
  return families().front();
}

constexpr int kGridSizes[] = {2, 3, 5, 9, 17, 33, 65, 129, 257};

inline uint64_t grid_entries(int inputs, int g, int n) {
  uint64_t e = n;
  for (int a = 0; a < inputs; ++a) e *= g;
  return e;
}

// Slots of each pixel on either side of a run.
inline int input_slots(int inputs) { return inputs <= 4 ? 4 : 10; }
inline int output_slots(int outputs) { return outputs <= 4 ? 4 : 10; }

// A run of pixels in the word or compact layout, with room for the wider of
// the input and output pixels.
class Pixels {
 public:
  Pixels(bool compact, int count, int in_slots, int out_slots, uint16_t fill = 0)
      : compact_(compact), count_(count), in_slots_(in_slots), out_slots_(out_slots),
        words_(static_cast<size_t>(count) * (in_slots > out_slots ? in_slots : out_slots), fill),
        bytes_(words_.size(), static_cast<uint8_t>(fill)) {}
  void* data() { return compact_ ? static_cast<void*>(bytes_.data()) : words_.data(); }
  void set_input(int pixel, int slot, uint16_t value) { set(pixel * in_slots_ + slot, value); }
  uint16_t input(int pixel, int slot) const { return get(pixel * in_slots_ + slot); }
  uint16_t output(int pixel, int slot) const { return get(pixel * out_slots_ + slot); }
  void set_output(int pixel, int slot, uint16_t value) { set(pixel * out_slots_ + slot, value); }
  int count() const { return count_; }

 private:
  uint16_t get(size_t i) const { return compact_ ? bytes_[i] : words_[i]; }
  void set(size_t i, uint16_t v) {
    if (compact_)
      bytes_[i] = static_cast<uint8_t>(v);
    else
      words_[i] = v;
  }
  bool compact_;
  int count_, in_slots_, out_slots_;
  std::vector<uint16_t> words_;
  std::vector<uint8_t> bytes_;
};

// Two runs wrote the same n outputs (right-aligned in their pixels) for
// every pixel; the first difference is named.
inline ::testing::AssertionResult same_outputs(const Pixels& a, const Pixels& b, int n) {
  const int first = output_slots(n) - n;
  for (int i = 0; i < a.count() && i < b.count(); ++i)
    for (int c = first; c < first + n; ++c)
      if (a.output(i, c) != b.output(i, c))
        return ::testing::AssertionFailure() << "pixel " << i << " slot " << c << ": "
                                             << a.output(i, c) << " != " << b.output(i, c);
  return ::testing::AssertionSuccess();
}

// The inputs - 1 values of x other than x[flat], into out.
template <class T, class U>
void drop_axis(const T& x, int inputs, int flat, U& out) {
  for (int a = 0, r = 0; a < inputs; ++a)
    if (a != flat) out[r++] = x[a];
}

// Sets input `flat` of every wide input to value() and returns the same
// inputs without that axis, for a table that does not change along it.
template <class In, class Value>
std::vector<In> without_axis(std::vector<In>& wide, int inputs, int flat, Value value) {
  std::vector<In> narrow;
  for (In& x : wide) {
    x[flat] = value();
    In y{};
    drop_axis(x, inputs, flat, y);
    narrow.push_back(y);
  }
  return narrow;
}

// A grid table from the context's allocator at exactly its size, so that
// AddressSanitizer sees any read past its end; the kernel state takes it
// over on a successful Init.
inline uint8_t* alloc_grid(zylContext* context, int inputs, int g, int n,
                           const std::function<uint8_t(const int* node, int c)>& value) {
  const uint64_t entries = grid_entries(inputs, g, n);
  auto* grid = static_cast<uint8_t*>(ctx_alloc(context, static_cast<size_t>(entries)));
  if (grid == nullptr) return nullptr;
  int node[10] = {};
  for (uint64_t e = 0; e < entries; e += n) {
    for (int c = 0; c < n; ++c) grid[e + c] = value(node, c);
    for (int a = inputs - 1; a >= 0; --a) {  // last input fastest
      if (++node[a] < g) break;
      node[a] = 0;
    }
  }
  return grid;
}

inline zylInitTetraIntrpType record(int inputs, int g, int n, uint8_t* grid) {
  zylInitTetraIntrpType r{};
  r.inChannels = static_cast<uint16_t>(inputs);
  r.inBits = 8;
  r.outChannels = static_cast<uint16_t>(n);
  r.outBits = 8;
  r.gridPoints = static_cast<uint16_t>(g);
  r.gridTable = grid;
  return r;
}

// Node entry offset of grid point `node` (first input slowest).
inline size_t node_offset(const int* node, int inputs, int g, int n) {
  size_t o = 0;
  for (int a = 0; a < inputs; ++a) o = o * g + node[a];
  return o * n;
}

// Simplex interpolation in one grid cell, worked out geometrically rather
// than by ordering fractions: the cell (the unit cube of N inputs) is cut
// into the N! simplices whose vertices run from corner 0 to the far corner
// one unit step at a time; for each one the barycentric coordinates of `t`
// (each 0..1) are solved for by elimination in double precision, and the
// first simplex where none is negative gives the value (on a shared face
// the neighbours agree). `corner(mask)` is the value at the corner one step
// up along input a exactly when bit a of mask is set.
inline double simplex_reference(int inputs, const double* t,
                                const std::function<double(unsigned mask)>& corner) {
  int order[10];
  for (int a = 0; a < inputs; ++a) order[a] = a;
  do {
    // Columns: vertices 1..N of this simplex (vertex 0 is the origin).
    double m[10][11] = {};
    unsigned masks[11] = {0};
    for (int j = 1; j <= inputs; ++j) {
      masks[j] = masks[j - 1] | 1u << order[j - 1];
      for (int a = 0; a < inputs; ++a) m[a][j - 1] = (masks[j] >> a) & 1;
    }
    for (int a = 0; a < inputs; ++a) m[a][inputs] = t[a];
    for (int col = 0; col < inputs; ++col) {
      int pivot = col;
      for (int r = col + 1; r < inputs; ++r)
        if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
      for (int k = 0; k <= inputs; ++k) std::swap(m[col][k], m[pivot][k]);
      for (int r = 0; r < inputs; ++r) {
        if (r == col || m[r][col] == 0.0) continue;
        const double f = m[r][col] / m[col][col];
        for (int k = col; k <= inputs; ++k) m[r][k] -= f * m[col][k];
      }
    }
    double weight[11];
    double rest = 1.0;
    bool inside = true;
    for (int j = 1; j <= inputs; ++j) {
      weight[j] = m[j - 1][inputs] / m[j - 1][j - 1];
      rest -= weight[j];
      inside = inside && weight[j] >= -1e-12;
    }
    weight[0] = rest;
    if (inside && rest >= -1e-12) {
      double value = 0.0;
      for (int j = 0; j <= inputs; ++j) value += weight[j] * corner(masks[j]);
      return value;
    }
  } while (std::next_permutation(order, order + inputs));
  return -1.0;  // not reached for t in the unit cube
}

// The grid pointer of a uniform-grid state, whatever its input count.
template <class State>
uint8_t** grid_of(void* state) {
  return &static_cast<State*>(state)->grid_table;
}
inline uint8_t** grid_field(int inputs, void* state) {
  switch (inputs) {
    case 1: return grid_of<OneDimState>(state);
    case 3: return grid_of<Uniform3State>(state);
    case 4: return grid_of<Uniform4State>(state);
    case 5: return grid_of<SimplexState<5>>(state);
    case 6: return grid_of<SimplexState<6>>(state);
    case 7: return grid_of<SimplexState<7>>(state);
    case 8: return grid_of<SimplexState<8>>(state);
    case 9: return grid_of<SimplexState<9>>(state);
    default: return grid_of<SimplexState<10>>(state);
  }
}

}  // namespace tw::interp::test

#endif
