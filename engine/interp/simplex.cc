// Uniform-grid simplex kernels for 5 to 10 inputs, word and compact layouts.
// Input pixels have 10 slots (N inputs in slots 10 - N .. 9). One to four
// outputs shrink the run to 4-slot pixels at the start of the buffer, 5 to
// 10 outputs stay in the 10-slot pixels; the slots before the outputs are
// cleared in both forms, since neither can be a caller's own pixel.
#include "frame/frame.h"
#include "interp/build.h"
#include "interp/core.h"
#include "interp/states.h"

namespace {

using namespace tw::interp;

// Packs the state's values into the Tables<N> that run_ten_slot_inputs reads. offsets is one block
// of N tables of 256 entries, first input first, so input a's table starts at offsets + 256 a; for
// N = 5 the tables start at entries 0, 256, 512, 768 and 1024.
template <int N>
Tables<N> make_tables(uint32_t n, uint32_t s, uint32_t k, const uint32_t* offsets,
                      const uint32_t* corners, const uint32_t* fraction, const uint8_t* grid) {
  Tables<N> t;
  t.n = n, t.s = s, t.k = k;
  for (int a = 0; a < N; ++a) t.offsets[a] = offsets + 256 * a;
  t.corners = corners, t.fraction = fraction, t.grid = grid;
  return t;
}

// Shared body of both exported workers; Slots picks the pixel layout (WordSlots for 16-bit slots,
// ByteSlots for compact). gridPoints, rowIndex and the product table are not among its parameters,
// so the run never reads them.
template <int N, class Slots>
void work(uint8_t* pixels, uint16_t count, uint32_t n, uint32_t s, uint32_t k,
          const uint32_t* offsets, const uint32_t* corners, const uint32_t* fraction,
          const uint8_t* grid) {
  run_ten_slot_inputs<N, Slots>(pixels, count,
                                make_tables<N>(n, s, k, offsets, corners, fraction, grid));
}

// The word and compact Inits both come here, so one SimplexState<N> serves both layouts and either
// Kill can release it.
template <int N>
int init(unsigned long* context, zylInitTetraIntrpType* record, void** state) {
  return init_uniform<SimplexState<N>>(context, record, state, {N, Outputs::kAll, true});
}

using Worker = void (*)(uint8_t*, uint16_t, uint16_t, uint32_t, uint32_t, uint32_t,
                        const uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*,
                        const uint8_t*, const uint16_t*);

// Common apply for every N and layout: validates the state, then hands the worker every state
// field in the order the Worker signature lists them.
template <int N>
int apply(unsigned long* context, uint8_t* pixels, void* state, uint16_t count, Worker worker) {
  using State = SimplexState<N>;
  // The checks run in order: context, state, then grid_table, offset_tables and product_table. The
  // first failure returns its code before any pixel is touched. product_table is required here
  // even though the defined workers ignore it.
  if (int result = check_apply_state<State>(context, state, &State::grid_table,
                                            &State::offset_tables, &State::product_table))
    return result;
  const State& st = *static_cast<const State*>(state);
  // The argument order must match Worker exactly, since the call goes through a plain function
  // pointer. grid_points, row_index and product_table are passed but left unnamed by the defined
  // workers.
  worker(pixels, count, st.grid_points, st.out_channels, st.step, st.shift, st.offset_tables,
         st.corner_offsets, st.row_index, st.fraction, st.grid_table, st.product_table);
  return zylOK;
}

}  // namespace

// The exported names carry N; each is a one-line forward to the templates.
#define TW_INTERP_DEFINE_SIMPLEX(N)                                                            \
  ZYL_INTERNAL void MV(tetraIntrp##N##xND)(                                                     \
      uint8_t* pixels, uint16_t count, uint16_t, uint32_t n, uint32_t s, uint32_t k,            \
      const uint32_t* offsets, const uint32_t* corners, const uint32_t*,                        \
      const uint32_t* fraction, const uint8_t* grid, const uint16_t*) {                         \
    work<N, WordSlots>(pixels, count, n, s, k, offsets, corners, fraction, grid);               \
  }                                                                                             \
  ZYL_INTERNAL void MV(tetraIntrp##N##xNDComp)(                                                 \
      uint8_t* pixels, uint16_t count, uint16_t, uint32_t n, uint32_t s, uint32_t k,            \
      const uint32_t* offsets, const uint32_t* corners, const uint32_t*,                        \
      const uint32_t* fraction, const uint8_t* grid, const uint16_t*) {                         \
    work<N, ByteSlots>(pixels, count, n, s, k, offsets, corners, fraction, grid);               \
  }                                                                                             \
  ZYL_KERNEL int ZYL_Init##N##DtoNDTetraIntrp(unsigned long* context,                          \
                                              zylInitTetraIntrpType* record, void** state) {   \
    return init<N>(context, record, state);                                                     \
  }                                                                                             \
  ZYL_KERNEL int ZYL_Init##N##DtoNDTetraIntrpComp(unsigned long* context,                      \
                                                  zylInitTetraIntrpType* record, void** state) { \
    return init<N>(context, record, state);                                                     \
  }                                                                                             \
  ZYL_KERNEL int ZYL_##N##DtoNDTetraInterp(unsigned long* context, uint16_t* pixels,           \
                                           void* state, uint16_t count) {                      \
    return apply<N>(context, reinterpret_cast<uint8_t*>(pixels), state, count,                  \
                    MV(tetraIntrp##N##xND));                                                    \
  }                                                                                             \
  ZYL_KERNEL int ZYL_##N##DtoNDTetraInterpComp(unsigned long* context, uint8_t* pixels,        \
                                               void* state, uint16_t count) {                  \
    return apply<N>(context, pixels, state, count, MV(tetraIntrp##N##xNDComp));                 \
  }                                                                                             \
  ZYL_KERNEL int ZYL_Kill##N##DtoNDTetraIntrp(unsigned long* context, void* state) {           \
    return kill_uniform<SimplexState<N>>(context, state);                                       \
  }                                                                                             \
  ZYL_KERNEL int ZYL_Kill##N##DtoNDTetraIntrpComp(unsigned long* context, void* state) {       \
    return kill_uniform<SimplexState<N>>(context, state);                                       \
  }

// One expansion per input count 5 to 10, matching the declarations in states.h. Each N yields two
// workers and six kernel entries: Init, apply and Kill for each layout.
TW_INTERP_DEFINE_SIMPLEX(5)
TW_INTERP_DEFINE_SIMPLEX(6)
TW_INTERP_DEFINE_SIMPLEX(7)
TW_INTERP_DEFINE_SIMPLEX(8)
TW_INTERP_DEFINE_SIMPLEX(9)
TW_INTERP_DEFINE_SIMPLEX(10)
#undef TW_INTERP_DEFINE_SIMPLEX
