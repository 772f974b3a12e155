// Per-axis-grid kernels: lookup tables whose inputs have different numbers
// of grid points, 3 to 10 inputs, with 8-bit grids on 8-bit inputs (values
// in the low byte of a slot) or 16-bit grids on inputs of inBits bits
// (whole 16-bit slots).
//
// Each axis a has its own step s_a = L / (g_a - 1), offset table and
// fraction table; a fraction is brought to the common scale W = 2^K, K the
// largest log2 s_a, by a left shift, and the simplex walk and the weighted
// sum then run as for the uniform grids with s = W.
//
// Pixel forms, the same at both depths and the same as the uniform-grid
// word-layout kernels: 3 and 4 inputs in 4-slot pixels, one, three and four
// outputs in place with the other slots left as they were, 5..10 outputs
// widened to 10-slot pixels (backwards, leading slots cleared), and a
// repeated colour takes the whole previous output pixel; 5 to 10 inputs in
// 10-slot pixels, 1..4 outputs shrunk to 4-slot pixels (forwards), 5..10 in
// place, leading slots cleared.
//
// Top of the range, per axis: the 8-bit tables raise the h + 1 values from
// 255 down (h = (s_a - 1) >> 1), so 255 always lands on the last node; the
// 16-bit tables raise h values below L, so L - 1 lands on the last node
// when s_a is at least 4 and stays short of it otherwise.
#include "frame/frame.h"
#include "frame/kernel_init.h"
#include "interp/axis_build.h"
#include "interp/core.h"
#include "interp/states.h"

namespace {

using namespace tw;
using namespace tw::interp;

template <int N, class Entry>
AxisTables<N, Entry> axis_tables(uint32_t n, const uint32_t* shifts, uint32_t max_shift,
                                 uint32_t top, const uint32_t* const* offsets,
                                 const uint32_t* const* fractions, const uint32_t* corners,
                                 const Entry* grid) {
  AxisTables<N, Entry> t;
  t.n = n, t.s = 1u << max_shift, t.k = max_shift, t.top = top;
  for (int a = 0; a < N; ++a) {
    t.offsets[a] = offsets[a];
    t.fractions[a] = fractions[a];
    t.scale[a] = max_shift - shifts[a];
  }
  t.corners = corners, t.grid = grid;
  return t;
}

// Both depths write the same pixel forms.
template <int N, class Slots, class Entry>
void convert(uint8_t* pixels, uint16_t count, const AxisTables<N, Entry>& t) {
  if constexpr (N <= 4)
    run_four_slot_inputs<N, Slots, Pad::kKeep, Pad::kKeep, Repeat::kCopyPixel>(pixels, count, t);
  else
    run_ten_slot_inputs<N, Slots>(pixels, count, t);
}

// The axes of a record, or false when one of them has no sound geometry or
// the grid is too large for 32-bit offsets.
bool record_axes(const uint16_t* points, int inputs, uint32_t n, uint32_t levels,
                 uint32_t max_step, AxisGeometry* axes, uint32_t* max_shift) {
  *max_shift = 0;
  for (int a = 0; a < inputs; ++a) {
    if (!axis_geometry(levels, points[a], max_step, &axes[a])) return false;
    if (axes[a].shift > *max_shift) *max_shift = axes[a].shift;
  }
  return entries_fit(n, axes, inputs);
}

// ---- 8-bit grids.

template <int N>
int init_crv(unsigned long* context_words, zylInitTetraIntrpCrvType* record, void** state_out) {
  zylContext* context = nullptr;
  if (int r = kernel::init_prologue<kernel::OutState::kClearedAfterContext>(context_words, record,
                                                                          state_out, &context))
    return r;
  if (record->inChannels != N || record->inBits != 8) return zylErrNotImplemented;
  const uint32_t n = record->outChannels;
  AxisGeometry axes[N];
  uint32_t max_shift;
  if (!outputs_served(n, N) || !record_axes(record->gridPoints, N, n, 256, 256, axes, &max_shift))
    return zylErrUnsupported;

  Owned<PerAxisState<N>> state = ctx_new_array<PerAxisState<N>>(context, 1);
  if (!state) return zylErrNoMemory;
  PerAxisState<N>* st = state.get();
  st->out_channels = static_cast<uint16_t>(n);
  st->max_shift = max_shift;
  uint32_t strides[kMaxInputs];
  fill_corners(n, axes, N, strides, st->corner_offsets);
  for (int a = 0; a < N; ++a) {
    st->shifts[a] = axes[a].shift;
    fill_axis(axes[a], strides[a], 256, ((axes[a].step - 1) >> 1) + 1, st->offset_tables[a],
              st->fractions[a]);
  }
  st->grid_table = record->gridTable;
  *state_out = state.release();
  return zylOK;
}

template <int N>
int kill_crv(unsigned long* context_words, void* state_words) {
  zylContext* context = as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (state_words == nullptr) return zylErrNoXform;
  PerAxisState<N>* st = static_cast<PerAxisState<N>*>(state_words);
  ctx_free(context, st->grid_table);
  st->grid_table = nullptr;
  ctx_free(context, st);
  return zylOK;
}

// ---- 16-bit grids.

template <int N>
int init_crv_hq(unsigned long* context_words, zylInitIntrpCrvHQType* record, void** state_out) {
  zylContext* context = nullptr;
  if (int r = kernel::init_prologue<kernel::OutState::kClearedFirst>(context_words, record,
                                                                   state_out, &context))
    return r;
  if (record->inChannels != N) return zylErrNotImplemented;
  const uint32_t n = record->outChannels;
  if (!input_bits_served(record->inBits) || !outputs_served(n, N)) return zylErrUnsupported;
  const uint32_t levels = 1u << record->inBits;
  AxisGeometry axes[N];
  uint32_t max_shift;
  if (!record_axes(record->gridPoints, N, n, levels, kMaxWideStep, axes, &max_shift))
    return zylErrUnsupported;

  Owned<PerAxisHQState<N>> state = ctx_new_array<PerAxisHQState<N>>(context, 1);
  if (!state) return zylErrNoMemory;
  const size_t table = static_cast<size_t>(levels) + 1;
  Owned<uint32_t> offsets = ctx_new_array<uint32_t>(context, N * table);
  if (!offsets) return zylErrNoMemory;
  Owned<uint32_t> fractions = ctx_new_array<uint32_t>(context, N * table);
  if (!fractions) return zylErrNoMemory;

  PerAxisHQState<N>* st = state.get();
  st->out_channels = n;
  st->levels = levels;
  st->max_shift = max_shift;
  uint32_t strides[kMaxInputs];
  fill_corners(n, axes, N, strides, st->corner_offsets);
  for (int a = 0; a < N; ++a) {
    st->shifts[a] = axes[a].shift;
    fill_axis(axes[a], strides[a], levels, (axes[a].step - 1) >> 1, offsets.get() + a * table,
              fractions.get() + a * table);
  }
  st->offset_tables = offsets.release();
  st->fractions = fractions.release();
  st->grid_table = record->gridTable;
  *state_out = state.release();
  return zylOK;
}

template <int N>
int apply_crv_hq_check(unsigned long* context, void* state) {
  using State = PerAxisHQState<N>;
  return check_apply_state<State>(context, state, &State::grid_table, &State::offset_tables,
                                  &State::fractions);
}

template <int N>
void work_crv_hq(uint16_t* pixels, uint16_t count, uint32_t n, const uint32_t* shifts,
                 uint32_t max_shift, const uint32_t* corners, uint32_t levels,
                 const uint32_t* offset_block, const uint32_t* fraction_block,
                 const uint16_t* grid) {
  if (levels == 0) return;
  const uint32_t* offsets[N];
  const uint32_t* fractions[N];
  for (int a = 0; a < N; ++a) {
    offsets[a] = offset_block + static_cast<size_t>(a) * (levels + 1);
    fractions[a] = fraction_block + static_cast<size_t>(a) * (levels + 1);
  }
  convert<N, WideSlots>(reinterpret_cast<uint8_t*>(pixels), count,
                        axis_tables<N, uint16_t>(n, shifts, max_shift, levels - 1, offsets,
                                                 fractions, corners, grid));
}

template <int N>
int kill_crv_hq(unsigned long* context_words, void* state_words) {
  zylContext* context = as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  // The 3- and 4-input Kills answer a missing state as a missing table.
  if (state_words == nullptr) return N <= 4 ? zylErrMissing : zylErrNoXform;
  PerAxisHQState<N>* st = static_cast<PerAxisHQState<N>*>(state_words);
  ctx_free(context, st->offset_tables);
  st->offset_tables = nullptr;
  ctx_free(context, st->fractions);
  st->fractions = nullptr;
  ctx_free(context, st->grid_table);
  st->grid_table = nullptr;
  ctx_free(context, st);
  return zylOK;
}

}  // namespace

// The exported names carry N, and the 8-bit workers take one offset and one
// fraction table per input.
#define TW_OFFSET_ARG(a) , t##a
#define TW_FRACTION_ARG(a) , f##a
#define TW_STATE_OFFSETS(a) , st.offset_tables[a - 1]
#define TW_STATE_FRACTIONS(a) , st.fractions[a - 1]
#define TW_DEFINE_CRV(N)                                                                        \
  ZYL_INTERNAL void MV(tetraIntrp##N##xNDCrv)(                                                  \
      uint8_t* pixels, uint16_t count, uint32_t n, const uint32_t* shifts,                      \
      uint32_t maxShift TW_AXES_##N(TW_OFFSET_PARAM), const uint32_t* corners                   \
      TW_AXES_##N(TW_FRACTION_PARAM), const uint8_t* grid) {                                    \
    const uint32_t* offsets[] = {nullptr TW_AXES_##N(TW_OFFSET_ARG)};                           \
    const uint32_t* fractions[] = {nullptr TW_AXES_##N(TW_FRACTION_ARG)};                       \
    convert<N, WordSlots>(pixels, count,                                                        \
                          axis_tables<N, uint8_t>(n, shifts, maxShift, 255, offsets + 1,        \
                                                  fractions + 1, corners, grid));               \
  }                                                                                             \
  ZYL_KERNEL int ZYL_Init##N##DtoNDTetraIntrpCrv(unsigned long* context,                       \
                                                 zylInitTetraIntrpCrvType* record,             \
                                                 void** state) {                               \
    return init_crv<N>(context, record, state);                                                 \
  }                                                                                             \
  ZYL_KERNEL int ZYL_##N##DtoNDTetraInterpCrv(unsigned long* context, uint16_t* pixels,        \
                                              void* state, uint16_t count) {                   \
    if (int result = check_apply_state<PerAxisState<N>>(context, state,                          \
                                                        &PerAxisState<N>::grid_table))          \
      return result;                                                                            \
    const PerAxisState<N>& st = *static_cast<const PerAxisState<N>*>(state);                    \
    MV(tetraIntrp##N##xNDCrv)(reinterpret_cast<uint8_t*>(pixels), count, st.out_channels,       \
                              st.shifts, st.max_shift TW_AXES_##N(TW_STATE_OFFSETS),            \
                              st.corner_offsets TW_AXES_##N(TW_STATE_FRACTIONS),                \
                              st.grid_table);                                                   \
    return zylOK;                                                                               \
  }                                                                                             \
  ZYL_KERNEL int ZYL_Kill##N##DtoNDTetraIntrpCrv(unsigned long* context, void* state) {        \
    return kill_crv<N>(context, state);                                                         \
  }                                                                                             \
  ZYL_INTERNAL void MV(tetraIntrp##N##xNDCrvHQ)(                                                \
      uint16_t* pixels, uint16_t count, uint32_t n, const uint32_t* shifts, uint32_t maxShift,  \
      const uint32_t* corners, uint32_t levels, const uint32_t* offsets,                        \
      const uint32_t* fractions, const uint16_t* grid) {                                        \
    work_crv_hq<N>(pixels, count, n, shifts, maxShift, corners, levels, offsets, fractions,     \
                   grid);                                                                       \
  }                                                                                             \
  ZYL_KERNEL int ZYL_Init##N##DtoNDTetraIntrpCrvHQ(unsigned long* context,                     \
                                                   zylInitIntrpCrvHQType* record,              \
                                                   void** state) {                             \
    return init_crv_hq<N>(context, record, state);                                              \
  }                                                                                             \
  ZYL_KERNEL int ZYL_##N##DtoNDTetraInterpCrvHQ(unsigned long* context, uint16_t* pixels,      \
                                                void* state, uint16_t count) {                 \
    if (int result = apply_crv_hq_check<N>(context, state)) return result;                      \
    const PerAxisHQState<N>& st = *static_cast<const PerAxisHQState<N>*>(state);                \
    MV(tetraIntrp##N##xNDCrvHQ)(pixels, count, st.out_channels, st.shifts, st.max_shift,        \
                                st.corner_offsets, st.levels, st.offset_tables, st.fractions,   \
                                st.grid_table);                                                 \
    return zylOK;                                                                               \
  }                                                                                             \
  ZYL_KERNEL int ZYL_Kill##N##DtoNDTetraIntrpCrvHQ(unsigned long* context, void* state) {      \
    return kill_crv_hq<N>(context, state);                                                      \
  }
TW_DEFINE_CRV(3)
TW_DEFINE_CRV(4)
TW_DEFINE_CRV(5)
TW_DEFINE_CRV(6)
TW_DEFINE_CRV(7)
TW_DEFINE_CRV(8)
TW_DEFINE_CRV(9)
TW_DEFINE_CRV(10)
#undef TW_DEFINE_CRV
#undef TW_STATE_FRACTIONS
#undef TW_STATE_OFFSETS
#undef TW_FRACTION_ARG
#undef TW_OFFSET_ARG
