// High-precision uniform-grid kernels: a 16-bit grid with the same number of
// points g on every axis, inputs of inBits bits (11 on the high-quality
// path), 1 and 3 to 10 inputs, word-layout pixels of whole 16-bit values.
//
// 1, 3 and 4 inputs: 4-slot pixels, one worker per output form. One, three
// and four outputs are written in place and leave the other slots as they
// were; 5..10 outputs widen the run to 10-slot pixels (backwards) with the
// slots before the outputs cleared. A repeated colour takes the whole
// previous pixel with one input and only the previous outputs with three
// and four.
//
// 5..10 inputs: 10-slot input pixels; 1..4 outputs shrink the run to 4-slot
// pixels packed towards the start of the buffer (forwards), 5..10 stay in
// place; the slots before the outputs are cleared in both forms.
//
// Top of the range: the fraction table raises the h = (s - 1) >> 1 values
// just below L by one level, one value fewer than the 8-bit kernels raise.
// The top input L - 1 so reaches the last node whenever s is at least 4; with
// s = 2 it stays half a cell short of it, with s = 1 on the node before it.
// The 8-bit kernels always land on the last node; the two families differ
// in the upper half of the last cell.
#include <type_traits>

#include "frame/frame.h"
#include "frame/kernel_init.h"
#include "interp/axis_build.h"
#include "interp/core.h"
#include "interp/states.h"

namespace {

using namespace tw;
using namespace tw::interp;

template <int N>
AxisTables<N, uint16_t> hq_tables(uint32_t n, uint32_t s, uint32_t k, uint32_t top,
                                  const uint32_t* const* offsets, const uint32_t* fraction,
                                  const uint16_t* grid, const uint32_t* corners) {
  AxisTables<N, uint16_t> t;
  t.n = n, t.s = s, t.k = k, t.top = top;
  for (int a = 0; a < N; ++a) {
    t.offsets[a] = offsets[a];
    t.fractions[a] = fraction;
    t.scale[a] = 0;
  }
  t.corners = corners, t.grid = grid;
  return t;
}

// The largest input the tables of a g-point grid with step s serve, at
// most the largest slot value.
uint32_t top_of(uint64_t g, uint32_t s) {
  if (g < 2) return 0;
  const uint64_t top = s * (g - 1) - 1;
  return top < 0xFFFF ? static_cast<uint32_t>(top) : 0xFFFF;
}

// The ceiling of an exported worker, which is handed no level count and
// whose grid-points word is meaningless: for 3 and 4 inputs the corner
// offsets tell the grid, the second corner lying g times as far as the
// first; one input's two corners tell nothing, and there the caller keeps
// its inputs below 2^inBits. The applies use their state's L - 1 instead.
template <int N>
uint32_t worker_top(uint32_t s, const uint32_t* corners) {
  if constexpr (N == 1) {
    return 0xFFFF;
  } else {
    if (corners[1] == 0) return 0;
    return top_of(corners[2] / corners[1], s);
  }
}

// One run of a 1-, 3- or 4-input worker with inputs above `top` read as
// `top`.
template <int N, int Outputs, class Shape>
void run_hq(uint16_t* pixels, uint16_t count, uint32_t s, uint32_t k,
            const uint32_t* const* offsets, const uint32_t* corners, const uint32_t* fraction,
            const uint16_t* grid, uint32_t n, uint32_t top) {
  run<N, Outputs, WideSlots, Shape>(reinterpret_cast<uint8_t*>(pixels), count,
                                    hq_tables<N>(n, s, k, top, offsets, fraction, grid, corners));
}

// What an Init does with the caller's state pointer when the context is
// missing: the 1-, 3- and 4-input Inits clear it, the 5..10-input ones
// leave it alone.
enum class NoContext { kClear, kKeep };

template <int N, class State>
int init_hq(unsigned long* context_words, zylInitIntrpHQType* record, void** state_out,
            NoContext no_context) {
  using kernel::OutState;
  zylContext* context = nullptr;
  const int prologue =
      no_context == NoContext::kClear
          ? kernel::init_prologue<OutState::kClearedFirst>(context_words, record, state_out, &context)
          : kernel::init_prologue<OutState::kClearedAfterContext>(context_words, record, state_out,
                                                                  &context);
  if (prologue != zylOK) return prologue;
  if (record->inChannels != N) return zylErrNotImplemented;
  const uint32_t n = record->outChannels;
  if (!input_bits_served(record->inBits) || !outputs_served(n, N)) return zylErrUnsupported;
  const uint32_t levels = 1u << record->inBits;
  AxisGeometry axes[N];
  if (!axis_geometry(levels, record->gridPoints, kMaxWideStep, &axes[0])) return zylErrUnsupported;
  for (int a = 1; a < N; ++a) axes[a] = axes[0];
  if (!entries_fit(n, axes, N)) return zylErrUnsupported;

  Owned<State> state = ctx_new_array<State>(context, 1);
  if (!state) return zylErrNoMemory;
  const size_t table = static_cast<size_t>(levels) + 1;
  Owned<uint32_t> offsets = ctx_new_array<uint32_t>(context, N * table);
  if (!offsets) return zylErrNoMemory;
  Owned<uint32_t> fraction = ctx_new_array<uint32_t>(context, table);
  if (!fraction) return zylErrNoMemory;

  State* st = state.get();
  const AxisGeometry& axis = axes[0];
  st->out_channels = n;
  st->levels = levels;
  st->top = levels - 1;
  st->grid_points = axis.points;
  st->step = axis.step;
  st->shift = axis.shift;
  uint32_t strides[kMaxInputs];
  fill_corners(n, axes, N, strides, st->corner_offsets);
  for (int a = 0; a < N; ++a)
    fill_axis(axis, strides[a], levels, (axis.step - 1) >> 1, offsets.get() + a * table,
              fraction.get());
  if constexpr (std::is_same_v<State, HQOneDimState>) fill_hq_l_star_to_y(st->l_star_to_y);
  st->offset_tables = offsets.release();
  st->fraction = fraction.release();
  st->grid_table = record->gridTable;
  *state_out = state.release();
  return zylOK;
}

template <class State>
int check_apply_hq(unsigned long* context, void* state) {
  return check_apply_state<State>(context, state, &State::grid_table, &State::offset_tables,
                                  &State::fraction);
}

template <class State>
int kill_hq(unsigned long* context_words, void* state_words, int no_state) {
  zylContext* context = as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (state_words == nullptr) return no_state;
  State* st = static_cast<State*>(state_words);
  ctx_free(context, st->offset_tables);
  st->offset_tables = nullptr;
  ctx_free(context, st->fraction);
  st->fraction = nullptr;
  ctx_free(context, st->grid_table);
  st->grid_table = nullptr;
  ctx_free(context, st);
  return zylOK;
}

uint8_t* bytes(uint16_t* pixels) { return reinterpret_cast<uint8_t*>(pixels); }

}  // namespace

// ---- 1, 3 and 4 inputs: one worker per output form.

namespace {
template <Repeat R>
using InPlace = Form<4, 4, Pad::kKeep, R>;
template <Repeat R>
using Widened = Form<4, 10, Pad::kZero, R>;
template <int N>
constexpr Repeat kRepeat = N == 1 ? Repeat::kCopyPixel : Repeat::kWriteOutputs;
}  // namespace

#define TW_OFFSET_ARG(a) , t##a
#define TW_HQ_WORKER(N, FORM, OUTPUTS, SHAPE, TAIL, COUNT)                                        \
  ZYL_INTERNAL void MV(tetraIntrp##N##x##FORM##DHQ_RunTime)(                                      \
      uint16_t * pixels, uint16_t count, uint16_t, uint32_t s,                                    \
      uint32_t k TW_AXES_##N(TW_OFFSET_PARAM), const uint32_t* corners, const uint32_t* fraction, \
      const uint16_t* grid TAIL) {                                                                \
    const uint32_t* offsets[] = {nullptr TW_AXES_##N(TW_OFFSET_ARG)};                             \
    run_hq<N, OUTPUTS, SHAPE<kRepeat<N>>>(pixels, count, s, k, offsets + 1, corners, fraction,    \
                                          grid, COUNT, worker_top<N>(s, corners));                \
  }

#define TW_HQ_WORKERS(IN)              \
  TW_HQ_WORKER(IN, 1, 1, InPlace, , 1) \
  TW_HQ_WORKER(IN, 3, 3, InPlace, , 3) \
  TW_HQ_WORKER(IN, 4, 4, InPlace, , 4) \
  TW_HQ_WORKER(IN, N, 0, Widened, TW_COUNT_PARAM, n)
TW_HQ_WORKERS(1)
TW_HQ_WORKERS(3)
TW_HQ_WORKERS(4)
#undef TW_HQ_WORKERS
#undef TW_HQ_WORKER

namespace {

template <int N, int Outputs, class Shape, class State>
void apply_form(const State& st, uint16_t* pixels, uint16_t count, uint32_t n) {
  const uint32_t* offsets[N];
  for (int a = 0; a < N; ++a)
    offsets[a] = st.offset_tables + static_cast<size_t>(a) * (st.levels + 1);
  run_hq<N, Outputs, Shape>(pixels, count, st.step, st.shift, offsets, st.corner_offsets,
                            st.fraction, st.grid_table, n, st.top);
}

template <int N, class State>
int apply_hq(const State& st, uint16_t* pixels, uint16_t count) {
  using In = InPlace<kRepeat<N>>;
  switch (st.out_channels) {
    case 1: apply_form<N, 1, In>(st, pixels, count, 1); return zylOK;
    case 3: apply_form<N, 3, In>(st, pixels, count, 3); return zylOK;
    case 4: apply_form<N, 4, In>(st, pixels, count, 4); return zylOK;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
      apply_form<N, 0, Widened<kRepeat<N>>>(st, pixels, count, st.out_channels);
      return zylOK;
    default: return zylErrBadArgument;
  }
}

}  // namespace

// The apply runs the form of its output count with its state's L - 1 as
// the ceiling; the Init refuses counts without a form, the apply answers
// them with zylErrBadArgument all the same rather than convert nothing and
// report success.
#define TW_HQ_TRIPLET(N, STATE, INIT, APPLY, KILL)                                              \
  ZYL_KERNEL int INIT(unsigned long* context, zylInitIntrpHQType* record, void** state) {       \
    return init_hq<N, STATE>(context, record, state, NoContext::kClear);                        \
  }                                                                                             \
  ZYL_KERNEL int APPLY(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) { \
    if (int result = check_apply_hq<STATE>(context, state)) return result;                      \
    return apply_hq<N>(*static_cast<const STATE*>(state), pixels, count);                       \
  }                                                                                             \
  ZYL_KERNEL int KILL(unsigned long* context, void* state) {                                    \
    return kill_hq<STATE>(context, state, zylErrMissing);                                       \
  }

TW_HQ_TRIPLET(1, HQOneDimState, ZYL_Init1DtoNDIntrpHQ, ZYL_1DtoNDInterpHQ, ZYL_Kill1DtoNDIntrpHQ)
TW_HQ_TRIPLET(3, HQUniformState<3>, ZYL_Init3DtoNDTetraIntrpHQ, ZYL_3DtoNDTetraInterpHQ,
              ZYL_Kill3DtoNDTetraIntrpHQ)
TW_HQ_TRIPLET(4, HQUniformState<4>, ZYL_Init4DtoNDTetraIntrpHQ, ZYL_4DtoNDTetraInterpHQ,
              ZYL_Kill4DtoNDTetraIntrpHQ)
#undef TW_HQ_TRIPLET

// ---- 5 to 10 inputs: one worker for every output count.

namespace {

template <int N>
void work_wide(uint16_t* pixels, uint16_t count, uint32_t s, uint32_t k, const uint32_t* block,
               uint32_t levels, const uint32_t* corners, const uint32_t* fraction,
               const uint16_t* grid, uint32_t n) {
  if (levels == 0) return;
  const uint32_t* offsets[N];
  for (int a = 0; a < N; ++a) offsets[a] = block + static_cast<size_t>(a) * (levels + 1);
  run_ten_slot_inputs<N, WideSlots>(
      bytes(pixels), count, hq_tables<N>(n, s, k, levels - 1, offsets, fraction, grid, corners));
}

template <int N>
int apply_wide(unsigned long* context, uint16_t* pixels, void* state, uint16_t count,
               void (*worker)(uint16_t*, uint16_t, uint16_t, uint32_t, uint32_t, const uint32_t*,
                              uint32_t, const uint32_t*, const uint32_t*, const uint16_t*,
                              uint32_t)) {
  if (int result = check_apply_hq<HQUniformState<N>>(context, state)) return result;
  const HQUniformState<N>& st = *static_cast<const HQUniformState<N>*>(state);
  worker(pixels, count, static_cast<uint16_t>(st.grid_points), st.step, st.shift,
         st.offset_tables, st.levels, st.corner_offsets, st.fraction, st.grid_table,
         st.out_channels);
  return zylOK;
}

}  // namespace

#define TW_HQ_WIDE(N)                                                                           \
  ZYL_INTERNAL void MV(tetraIntrp##N##xNDHQ)(                                                   \
      uint16_t* pixels, uint16_t count, uint16_t, uint32_t s, uint32_t k,                       \
      const uint32_t* offsets, uint32_t levels, const uint32_t* corners,                        \
      const uint32_t* fraction, const uint16_t* grid, uint32_t n) {                             \
    work_wide<N>(pixels, count, s, k, offsets, levels, corners, fraction, grid, n);             \
  }                                                                                             \
  ZYL_KERNEL int ZYL_Init##N##DtoNDTetraIntrpHQ(unsigned long* context,                        \
                                                zylInitIntrpHQType* record, void** state) {    \
    return init_hq<N, HQUniformState<N>>(context, record, state, NoContext::kKeep);             \
  }                                                                                             \
  ZYL_KERNEL int ZYL_##N##DtoNDTetraInterpHQ(unsigned long* context, uint16_t* pixels,         \
                                             void* state, uint16_t count) {                    \
    return apply_wide<N>(context, pixels, state, count, MV(tetraIntrp##N##xNDHQ));              \
  }                                                                                             \
  ZYL_KERNEL int ZYL_Kill##N##DtoNDTetraIntrpHQ(unsigned long* context, void* state) {         \
    return kill_hq<HQUniformState<N>>(context, state, zylErrNoXform);                           \
  }
TW_HQ_WIDE(5)
TW_HQ_WIDE(6)
TW_HQ_WIDE(7)
TW_HQ_WIDE(8)
TW_HQ_WIDE(9)
TW_HQ_WIDE(10)
#undef TW_HQ_WIDE
#undef TW_OFFSET_ARG
