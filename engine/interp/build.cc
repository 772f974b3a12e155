/*
 * Builds and frees the state of the uniform-grid 8-bit kernels. init_uniform runs the shared
 * prologue, checks the input count and precision, and lets check_geometry validate the grid and
 * outputs and derive s and k. It then allocates the state, an optional separate offset block and
 * an optional product table, and fill_tables writes the corner, offset, fraction and row tables
 * into them. The blocks stay in Owned holders until the final release() calls hand them, with the
 * record's grid table, to the state; kill_uniform frees all of them through the state.
 */
#include "interp/build.h"

#include <cmath>
#include <type_traits>

#include "frame/kernel_init.h"
#include "interp/core.h"

namespace tw::interp {

namespace {

// Each size minus one is a power of two from 1 to 256, so 256 / (g - 1) is a power of two as well.
constexpr uint16_t kGridSizes[] = {2, 3, 5, 9, 17, 33, 65, 129, 257};

bool allowed_grid(uint32_t g) {
  for (uint16_t size : kGridSizes)
    if (size == g) return true;
  return false;
}

bool allowed_outputs(uint32_t n, Outputs outputs) {
  if (n < 1 || n > kMaxOutputs) return false;
  // The kSkipTwo families have no two-output pixel form.
  return !(n == 2 && outputs == Outputs::kSkipTwo);
}

}  // namespace

int check_geometry(const zylInitTetraIntrpType& record, int inputs, Outputs outputs,
                   Geometry* geometry) {
  const uint32_t n = record.outChannels;
  const uint32_t g = record.gridPoints;
  if (!allowed_outputs(n, outputs) || !allowed_grid(g)) return zylErrUnsupported;
  // Every offset is below g^N x n; keep them all exact in 32 bits.
  uint64_t entries = n;
  for (int a = 0; a < inputs; ++a) {
    entries *= g;
    // Testing after each factor keeps the 64-bit product exact.
    if (entries > UINT32_MAX) return zylErrUnsupported;
  }
  geometry->n = n;
  geometry->g = g;
  // g 17 gives s 16, and the loop counts the bits of 15, so k is 4; g 2 gives s 256 and k 8; g 257
  // gives s 1, rest 0 and k 0.
  geometry->s = 256 / (g - 1);
  uint32_t k = 0;
  for (uint32_t rest = geometry->s - 1; rest != 0; rest >>= 1) ++k;
  geometry->k = k;
  return zylOK;
}

void fill_tables(const Geometry& geometry, int inputs, uint32_t* corners,
                 uint32_t* const* offset_tables, uint32_t* fraction, uint32_t* row_index) {
  const uint32_t n = geometry.n, g = geometry.g, s = geometry.s;
  // Entry distance between neighbouring nodes along each input; the first
  // input varies slowest.
  uint32_t stride[kMaxInputs];
  uint32_t along = n;
  for (int a = inputs - 1; a >= 0; --a) {
    stride[a] = along;
    along *= g;
  }
  for (int a = 0; a < inputs; ++a)
    for (uint32_t v = 0; v < 256; ++v) offset_tables[a][v] = (v / s) * stride[a];
  // Corner j is one step up along input a when bit N - 1 - a (counting from
  // 0) is set: the first input is the most significant bit.
  for (uint32_t j = 0; j < (1u << inputs); ++j) {
    uint32_t offset = 0;
    for (int a = 0; a < inputs; ++a)
      if (j & (1u << (inputs - 1 - a))) offset += stride[a];
    corners[j] = offset;
  }
  // Input 255 must reach the last node: the top h + 1 values of the last
  // cell each move up one level, so 255 gets the full step s and the upper
  // half of the cell is stretched.
  for (uint32_t v = 0; v < 256; ++v) fraction[v] = v & (s - 1);
  // Here h = (s - 1) >> 1. For s 16 values 248..255 gain one and 255 goes from 15 to 16; for s 1
  // only 255 gains one, giving 1; for s 256 values 128..255 gain one, giving 256.
  for (uint32_t j = 0; j <= ((s - 1) >> 1); ++j) fraction[255 - j] += 1;
  if (row_index != nullptr)
    for (uint32_t w = 0; w <= s; ++w) row_index[w] = 256 * w;
}

void fill_products(uint16_t* products, uint32_t s) {
  for (uint32_t w = 0; w <= s; ++w)
    for (uint32_t x = 0; x < 256; ++x) products[256 * w + x] = static_cast<uint16_t>(w * x);
}

void fill_l_star_to_y(uint16_t* table) {
  // L* = i x 100 / 255 with the factor and the product in single precision;
  // the Y code keeps the single-precision 10.235 (10.2349997), which is what
  // makes the top entry 1023 rather than 1024.
  const float l_per_code = static_cast<float>(100.0 / 255.0);
  const double code_per_percent = static_cast<double>(10.235f);
  for (int i = 0; i < 256; ++i) {
    const float l = static_cast<float>(i) * l_per_code;
    double y;
    if (l > 7.9996) {
      const double t = (static_cast<double>(l) + 16.0) / 116.0;
      y = t * t * t;
    } else {
      y = static_cast<double>(l) / 903.3;
    }
    const double y_percent = static_cast<float>(y * 100.0);
    // Adds 0.5 and floors, so the code is rounded half up.
    table[i] = static_cast<uint16_t>(std::floor(y_percent * code_per_percent + 0.5));
  }
}

template <class State>
int init_uniform(unsigned long* context_words, zylInitTetraIntrpType* record, void** state_out,
                 const InitPlan& plan) {
  zylContext* context = nullptr;
  if (int r = kernel::init_prologue<kernel::OutState::kClearedAfterContext>(context_words, record,
                                                                          state_out, &context))
    return r;
  // Refused before the geometry check, so that check's zylErrUnsupported only ever concerns grid
  // size and output count.
  if (record->inChannels != plan.inputs || record->inBits != 8) return zylErrNotImplemented;
  Geometry geometry;
  if (int result = check_geometry(*record, plan.inputs, plan.outputs, &geometry))
    return result;

  // True when the state holds a pointer to a separate N x 256 block rather than inline arrays.
  constexpr bool kSeparateOffsets = std::is_pointer_v<decltype(State::offset_tables)>;
  Owned<State> state = ctx_new_array<State>(context, 1);
  if (!state) return zylErrNoMemory;
  // Starts empty with the context's deleter, so it can be assigned only when needed and stays null
  // otherwise.
  Owned<uint32_t> offsets(nullptr, ContextDeleter{context});
  if constexpr (kSeparateOffsets) {
    offsets = ctx_new_array<uint32_t>(context, static_cast<size_t>(plan.inputs) * 256);
    if (!offsets) return zylErrNoMemory;
  }
  Owned<uint16_t> products(nullptr, ContextDeleter{context});
  if (plan.product_table) {
    // At s 256 this is 257 x 256 entries of 2 bytes, 131584 bytes.
    products = ctx_new_array<uint16_t>(context, static_cast<size_t>(geometry.s + 1) * 256);
    if (!products) return zylErrNoMemory;
    fill_products(products.get(), geometry.s);
  }

  State* st = state.get();
  st->out_channels = static_cast<uint16_t>(geometry.n);
  st->grid_points = static_cast<uint16_t>(geometry.g);
  st->step = geometry.s;
  st->shift = geometry.k;
  uint32_t* tables[kMaxInputs];
  // Collects one table pointer per input, so fill_tables writes either layout the same way.
  for (int a = 0; a < plan.inputs; ++a) {
    if constexpr (kSeparateOffsets)
      tables[a] = offsets.get() + 256 * a;
    else
      tables[a] = st->offset_tables[a];
  }
  fill_tables(geometry, plan.inputs, st->corner_offsets, tables, st->fraction,
              plan.product_table ? st->row_index : nullptr);
  // Only the one-input state carries the L*-to-Y table.
  if constexpr (std::is_same_v<State, OneDimState>) fill_l_star_to_y(st->l_star_to_y);
  if constexpr (kSeparateOffsets) st->offset_tables = offsets.release();
  // From here the state holds the record's grid table, and kill_uniform frees it together with the
  // state's own blocks.
  st->grid_table = record->gridTable;
  st->product_table = products.release();
  *state_out = state.release();
  return zylOK;
}

template <class State>
int kill_uniform(unsigned long* context_words, void* state_words) {
  zylContext* context = as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (state_words == nullptr) return zylErrNoXform;
  State* state = static_cast<State*>(state_words);
  ctx_free(context, state->product_table);
  // The state is freed last because the other blocks are reached through its fields.
  ctx_free(context, state->grid_table);
  if constexpr (std::is_pointer_v<decltype(State::offset_tables)>)
    ctx_free(context, state->offset_tables);
  ctx_free(context, state);
  return zylOK;
}

// The templates are defined only in this file, so each state type used elsewhere is instantiated
// explicitly here.
template int init_uniform<OneDimState>(unsigned long*, zylInitTetraIntrpType*, void**,
                                       const InitPlan&);
template int init_uniform<Uniform3State>(unsigned long*, zylInitTetraIntrpType*, void**,
                                         const InitPlan&);
template int init_uniform<Uniform4State>(unsigned long*, zylInitTetraIntrpType*, void**,
                                         const InitPlan&);
template int kill_uniform<OneDimState>(unsigned long*, void*);
template int kill_uniform<Uniform3State>(unsigned long*, void*);
template int kill_uniform<Uniform4State>(unsigned long*, void*);
// Instantiates Init and Kill for the 5..10-input simplex states.
#define TW_INTERP_INSTANTIATE(N)                                                           \
  template int init_uniform<SimplexState<N>>(unsigned long*, zylInitTetraIntrpType*, void**, \
                                             const InitPlan&);                             \
  template int kill_uniform<SimplexState<N>>(unsigned long*, void*);
TW_INTERP_INSTANTIATE(5)
TW_INTERP_INSTANTIATE(6)
TW_INTERP_INSTANTIATE(7)
TW_INTERP_INSTANTIATE(8)
TW_INTERP_INSTANTIATE(9)
TW_INTERP_INSTANTIATE(10)
#undef TW_INTERP_INSTANTIATE

}  // namespace tw::interp
