// Shared pieces of the tests of the kernels whose tables are indexed per
// input axis: the high-precision uniform-grid families (16-bit grids) and
// the per-axis-grid families (8-bit and 16-bit grids), as one table with a
// common description of a grid, and an affine grid with its exact expected
// outputs.
#ifndef TW_ENGINE_INTERP_TESTS_AXIS_TEST_UTIL_H
#define TW_ENGINE_INTERP_TESTS_AXIS_TEST_UTIL_H

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/frame.h"
#include "interp/states.h"
#include "interp/tests/interp_test_util.h"
#include "zyl_interp.h"

namespace tw::interp::test {

enum class Kind {
  kHQ,     // uniform grid, 16-bit entries, inputs of `bits` bits
  kCrv,    // per-axis grid, 8-bit entries, 8-bit inputs
  kCrvHQ,  // per-axis grid, 16-bit entries, inputs of `bits` bits
};

// A grid and what a kernel is asked to do with it.
struct GridCase {
  int inputs;
  int bits;
  int n;
  int points[10];
  void* grid;  // n x product of points entries of 1 or 2 bytes
};

// The Init record of a case: Entry is the grid's entry type; a per-axis
// record takes every axis's point count, a uniform one the first.
template <class Record, class Entry>
Record grid_record(const GridCase& s, uint16_t out_bits) {
  Record r{};
  r.inChannels = static_cast<uint16_t>(s.inputs);
  r.inBits = static_cast<uint16_t>(s.bits);
  r.outChannels = static_cast<uint16_t>(s.n);
  r.outBits = out_bits;
  if constexpr (std::is_array_v<decltype(r.gridPoints)>) {
    for (int a = 0; a < 10; ++a) r.gridPoints[a] = static_cast<uint16_t>(s.points[a]);
  } else {
    r.gridPoints = static_cast<uint16_t>(s.points[0]);
  }
  r.gridTable = static_cast<Entry*>(s.grid);
  return r;
}
inline zylInitIntrpHQType hq_record(const GridCase& s) {
  return grid_record<zylInitIntrpHQType, uint16_t>(s, 16);
}
inline zylInitTetraIntrpCrvType crv_record(const GridCase& s) {
  return grid_record<zylInitTetraIntrpCrvType, uint8_t>(s, 8);
}
inline zylInitIntrpCrvHQType crv_hq_record(const GridCase& s) {
  return grid_record<zylInitIntrpCrvHQType, uint16_t>(s, 16);
}

// The grid pointer of a state of type State<N>, N known at run time.
template <template <int> class State, int N = 1>
void** state_grid(int inputs, void* state) {
  if constexpr (N < 10) {
    if (inputs != N) return state_grid<State, N + 1>(inputs, state);
  }
  return reinterpret_cast<void**>(&static_cast<State<N>*>(state)->grid_table);
}

// One family as the kernel table binds it: Init through the row's init
// slot with a record built from a GridCase, apply through the slot the drivers
// call.
struct AxisFamily {
  const char* name;
  Kind kind;
  int inputs;
  tw::xform::InitSlot init_slot;
  zylKernelApply slot;
  zylKernelKill kill;

  bool wide() const { return kind != Kind::kCrv; }
  int entry_bytes() const { return wide() ? 2 : 1; }
  int init(unsigned long* context, const GridCase& s, void** state) const {
    switch (kind) {
      case Kind::kHQ: {
        zylInitIntrpHQType r = hq_record(s);
        return init_slot(context, &r, state);
      }
      case Kind::kCrv: {
        zylInitTetraIntrpCrvType r = crv_record(s);
        return init_slot(context, &r, state);
      }
      default: {
        zylInitIntrpCrvHQType r = crv_hq_record(s);
        return init_slot(context, &r, state);
      }
    }
  }
  int apply(unsigned long* context, void* pixels, void* state, uint16_t count) const {
    return slot(context, static_cast<uint16_t*>(pixels), state, count);
  }
  void** grid_of(void* state) const {
    // The one-input state extends HQUniformState<1>, grid pointer included.
    switch (kind) {
      case Kind::kHQ: return state_grid<HQUniformState>(inputs, state);
      case Kind::kCrv: return state_grid<PerAxisState>(inputs, state);
      default: return state_grid<PerAxisHQState>(inputs, state);
    }
  }
};

inline const std::vector<AxisFamily>& axis_families() {
  static const std::vector<AxisFamily> all = [] {
    std::vector<AxisFamily> rows;
    for (const tw::xform::KernelRow& row : tw::xform::kKernels) {
      Kind kind;
      if (row.family == tw::xform::Family::kUniformHQ)
        kind = Kind::kHQ;
      else if (row.family == tw::xform::Family::kPerAxis)
        kind = Kind::kCrv;
      else if (row.family == tw::xform::Family::kPerAxisHQ)
        kind = Kind::kCrvHQ;
      else
        continue;
      rows.push_back(AxisFamily{row.name, kind, row.inputs, row.init, row.apply, row.kill});
    }
    return rows;
  }();
  return all;
}

inline const AxisFamily& axis_family(Kind kind, int inputs) {
  for (const AxisFamily& f : axis_families())
    if (f.kind == kind && f.inputs == inputs) return f;
  return axis_families().front();
}

inline uint64_t spec_entries(const GridCase& s) {
  uint64_t e = s.n;
  for (int a = 0; a < s.inputs; ++a) e *= s.points[a];
  return e;
}

// Node entry offset of grid point `node` (first input slowest).
inline size_t spec_offset(const GridCase& s, const int* node) {
  size_t o = 0;
  for (int a = 0; a < s.inputs; ++a) o = o * s.points[a] + node[a];
  return o * s.n;
}

// Allocates the grid of a case through the context at exactly its size (so
// AddressSanitizer sees any read past its end) and fills it; the kernel
// state takes it over on a successful Init.
inline void* alloc_case_grid(zylContext* context, GridCase& s, int entry_bytes,
                             const std::function<uint32_t(const int* node, int c)>& value) {
  const uint64_t entries = spec_entries(s);
  void* grid = ctx_alloc(context, static_cast<size_t>(entries) * entry_bytes);
  if (grid == nullptr) return nullptr;
  int node[10] = {};
  for (uint64_t e = 0; e < entries; e += s.n) {
    for (int c = 0; c < s.n; ++c) {
      const uint32_t v = value(node, c);
      if (entry_bytes == 1)
        static_cast<uint8_t*>(grid)[e + c] = static_cast<uint8_t>(v);
      else
        static_cast<uint16_t*>(grid)[e + c] = static_cast<uint16_t>(v);
    }
    for (int a = s.inputs - 1; a >= 0; --a) {
      if (++node[a] < s.points[a]) break;
      node[a] = 0;
    }
  }
  s.grid = grid;
  return grid;
}

inline uint32_t grid_entry(const GridCase& s, int entry_bytes, size_t i) {
  return entry_bytes == 1 ? static_cast<const uint8_t*>(s.grid)[i]
                          : static_cast<const uint16_t*>(s.grid)[i];
}

// Where an input lands along an axis, in input levels: v itself, or v + 1
// for the top values that the fraction table raises. The 8-bit tables raise
// h + 1 values from 255 down, the 16-bit tables h values below L, with
// h = (s - 1) >> 1.
inline int64_t position(uint32_t v, uint32_t levels, uint32_t step, bool wide) {
  const uint32_t h = (step - 1) >> 1;
  const uint32_t raised = wide ? h : h + 1;
  return static_cast<int64_t>(v) + (v + raised >= levels ? 1 : 0);
}

// A grid whose output c is the integer affine function b_c + sum m_ca i_a of
// the node coordinates, within 0..top. Simplex interpolation reproduces it
// exactly: with positions p_a in input levels and steps s_a, the kernels
// compute floor(b_c + sum m_ca p_a / s_a) (every s_a divides W = 2^K).
struct AffineGrid {
  int64_t b[10];
  int64_t m[10][10];

  AffineGrid(const GridCase& s, int64_t top) {
    for (int c = 0; c < s.n; ++c) {
      int64_t span_total = 0;
      for (int a = 0; a < s.inputs; ++a) {
        const int64_t span = s.points[a] - 1;
        int64_t slope = (c * 7 + a * 3 + 1) % 5 - 2;
        if (slope == 0) slope = (c + a) % 2 ? -1 : 1;
        // Scale the slope so each input moves the output by up to about
        // top / (2N).
        const int64_t room = top / (2 * s.inputs * span);
        if (room > 1) slope *= room * (a + 2 + c) / (2 * (s.inputs + c + 2)) + 1;
        const int64_t size = slope < 0 ? -slope : slope;
        if (span_total + size * span > top) slope = 0;
        m[c][a] = slope;
        span_total += (slope < 0 ? -slope : slope) * span;
      }
      int64_t low = 0;
      for (int a = 0; a < s.inputs; ++a)
        if (m[c][a] < 0) low += -m[c][a] * (s.points[a] - 1);
      b[c] = low + (top - span_total) * (c + 1) / (s.n + 1);
    }
  }
  uint32_t node(const int* i, int inputs, int c) const {
    int64_t v = b[c];
    for (int a = 0; a < inputs; ++a) v += m[c][a] * i[a];
    return static_cast<uint32_t>(v);
  }
  // Expected output c for inputs x of a case with `bits` input bits.
  int64_t expect(const GridCase& s, bool wide, const uint32_t* x, int c) const {
    const uint32_t levels = 1u << s.bits;
    uint32_t w = 1;
    for (int a = 0; a < s.inputs; ++a) w = std::max<uint32_t>(w, levels / (s.points[a] - 1));
    int64_t sum = b[c] * w;
    for (int a = 0; a < s.inputs; ++a) {
      const uint32_t step = levels / (s.points[a] - 1);
      const uint32_t v = std::min(x[a], levels - 1);
      sum += m[c][a] * position(v, levels, step, wide) * (w / step);
    }
    return sum / w;
  }
};

}  // namespace tw::interp::test

#endif
