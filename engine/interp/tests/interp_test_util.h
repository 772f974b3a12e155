// Shared pieces of the interpolation kernel tests: the kernel families as
// one table, grids allocated through the engine context at their exact size,
// and pixel buffers addressed by slot in either layout.
#ifndef TW_ENGINE_INTERP_TESTS_UTIL_H
#define TW_ENGINE_INTERP_TESTS_UTIL_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "frame/frame.h"
#include "interp/states.h"
#include "zyl_interp.h"

namespace tw::interp::test {

using InitFn = int (*)(unsigned long*, zylInitTetraIntrpType*, void**);
using ApplyFn = int (*)(unsigned long*, void*, void*, uint16_t);
using KillFn = int (*)(unsigned long*, void*);

struct Family {
  const char* name;
  int inputs;
  bool compact;
  InitFn init;
  ApplyFn apply;
  KillFn kill;
  bool two_outputs;  // whether n = 2 has a pixel form
};

#define TW_WORD(f) [](unsigned long* c, void* p, void* s, uint16_t n) { \
  return f(c, static_cast<uint16_t*>(p), s, n); }
#define TW_BYTES(f) [](unsigned long* c, void* p, void* s, uint16_t n) { \
  return f(c, static_cast<uint8_t*>(p), s, n); }
#define TW_SIMPLEX_FAMILIES(N)                                                              \
  Family{"word " #N "-input", N, false, ZYL_Init##N##DtoNDTetraIntrp,                       \
         TW_WORD(ZYL_##N##DtoNDTetraInterp), ZYL_Kill##N##DtoNDTetraIntrp, true},           \
  Family{"compact " #N "-input", N, true, ZYL_Init##N##DtoNDTetraIntrpComp,                 \
         TW_BYTES(ZYL_##N##DtoNDTetraInterpComp), ZYL_Kill##N##DtoNDTetraIntrpComp, true}

inline const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {"word 1-input", 1, false, ZYL_Init1DtoNDIntrp, TW_WORD(ZYL_1DtoNDInterp),
       ZYL_Kill1DtoNDIntrp, false},
      {"compact 1-input", 1, true, ZYL_Init1DtoNDIntrpComp, TW_BYTES(ZYL_1DtoNDInterpComp),
       ZYL_Kill1DtoNDIntrp, false},
      {"word 3-input", 3, false, ZYL_Init3DtoNDTetraIntrp, TW_WORD(ZYL_3DtoNDTetraInterp),
       ZYL_Kill3DtoNDTetraIntrp, false},
      {"compact 3-input", 3, true, ZYL_Init3DtoNDTetraIntrp, TW_BYTES(ZYL_3DtoNDTetraInterpComp),
       ZYL_Kill3DtoNDTetraIntrp, false},
      {"word 4-input", 4, false, ZYL_Init4DtoNDTetraIntrp, TW_WORD(ZYL_4DtoNDTetraInterp),
       ZYL_Kill4DtoNDTetraIntrp, false},
      {"compact 4-input", 4, true, ZYL_Init4DtoNDTetraIntrpComp,
       TW_BYTES(ZYL_4DtoNDTetraInterpComp), ZYL_Kill4DtoNDTetraIntrp, false},
      TW_SIMPLEX_FAMILIES(5),
      TW_SIMPLEX_FAMILIES(6),
      TW_SIMPLEX_FAMILIES(7),
      TW_SIMPLEX_FAMILIES(8),
      TW_SIMPLEX_FAMILIES(9),
      TW_SIMPLEX_FAMILIES(10),
  };
  return all;
}
#undef TW_SIMPLEX_FAMILIES
#undef TW_BYTES
#undef TW_WORD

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
