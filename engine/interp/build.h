// Init and Kill of the uniform-grid 8-bit kernel states, shared by the 1-,
// 3/4- and 5..10-input families. Everything a worker relies on to stay
// inside the grid is checked here, once, so the per-pixel path has nothing
// left to check:
//   - the grid size g is one of 2, 3, 5, 9, 17, 33, 65, 129, 257, so the
//     step s = 256 / (g - 1) is a power of two and 255 lands on node g - 1;
//   - the grid's entry count g^N x n fits in 32 bits, so every offset the
//     tables hold is exact;
//   - the output count is one the family's pixel forms can write.
#ifndef TW_ENGINE_INTERP_BUILD_H
#define TW_ENGINE_INTERP_BUILD_H

#include <cstdint>

#include "frame/frame.h"
#include "interp/states.h"
#include "zyl_result.h"

namespace tw::interp {

// Which output counts a family writes.
enum class Outputs {
  kSkipTwo,  // 1, 3, 4 and 5..10 (the 1-, 3- and 4-input kernels have no 2-output form)
  kAll,      // 1..10 (the 5..10-input kernels put two outputs in slots 2 and 3)
};

struct Geometry {
  uint32_t n;  // outputs, entries per node
  uint32_t g;  // grid points per axis
  uint32_t s;  // input values per cell
  uint32_t k;  // log2 s
};

// zylOK and the geometry, or the record's refusal: zylErrUnsupported (1430
// for the input count and precision is the caller's check).
int check_geometry(const zylInitTetraIntrpType& record, int inputs, Outputs outputs,
                   Geometry* geometry);

// Fills the corner offsets (2^N), the per-input offset tables (N x 256), the
// fraction table (256, with its top correction) and the product-table row
// index (s + 1) from the geometry.
void fill_tables(const Geometry& geometry, int inputs, uint32_t* corners,
                 uint32_t* const* offset_tables, uint32_t* fraction, uint32_t* row_index);

// The (s + 1) x 256 product table, row w entry x = w x.
void fill_products(uint16_t* products, uint32_t s);

// 8-bit L* code to XYZ Y code (percent x 10.235), 256 entries.
void fill_l_star_to_y(uint16_t* table);

// How an Init's state should be built.
struct InitPlan {
  int inputs;
  Outputs outputs;
  bool product_table;  // false for the MMX Init
};

// The common Init of every uniform-grid state type. State must have the
// fields of the states in states.h; State::offset_tables is either an
// inline array or a pointer to a block of its own.
template <class State>
int init_uniform(unsigned long* context_words, zylInitTetraIntrpType* record, void** state_out,
                 const InitPlan& plan);

template <class State>
int kill_uniform(unsigned long* context_words, void* state);

}  // namespace tw::interp

#endif
