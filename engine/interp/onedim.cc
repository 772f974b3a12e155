// One-input kernels: linear interpolation between neighbouring nodes, word
// and compact layouts, one state (with the L*-to-Y table the PostScript
// generator reads) and one Kill for both. The input is slot 3; one or three
// outputs leave the slots before them as they were. In the compact layout a
// repeated colour gets its output bytes only: the pixel may be the caller's
// own 4-byte pixel, whose other bytes are not ours.
#include "frame/frame.h"
#include "interp/build.h"
#include "interp/core.h"
#include "interp/states.h"
#include "zyl_interp.h"

namespace {

using namespace tw::interp;

// Packs the worker's loose arguments into the one-axis table bundle that the shared four-slot
// runner takes; only axis 0 gets an offset table, because there is a single input.
Tables<1> make_tables(uint32_t n, uint32_t s, uint32_t k, const uint32_t* t1,
                      const uint32_t* corners, const uint32_t* fraction, const uint8_t* grid) {
  Tables<1> t;
  t.n = n, t.s = s, t.k = k;
  t.offsets[0] = t1;
  t.corners = corners, t.fraction = fraction, t.grid = grid;
  return t;
}

// Both Inits share this plan, so the word and compact layouts build the same kind of state and one
// Kill can free either.
constexpr InitPlan kPlan{1, Outputs::kSkipTwo, true};

// Returns the state with result zylOK, or sets result to the first failure in order: no context,
// then no state, then a missing grid or product table. When a table is missing, the state pointer
// is still returned alongside zylErrMissing, so callers must test result, not the pointer.
const OneDimState* checked_state(unsigned long* context, void* state, int* result) {
  *result = zylOK;
  if (context == nullptr) {
    *result = zylErrNoContext;
  } else if (state == nullptr) {
    *result = zylErrNoXform;
  } else {
    const OneDimState* st = static_cast<const OneDimState*>(state);
    if (st->grid_table == nullptr || st->product_table == nullptr) *result = zylErrMissing;
    return st;
  }
  return nullptr;
}

}  // namespace

// Word layout: a repeated colour copies the whole previous pixel instead of being interpolated
// again.
ZYL_INTERNAL void MV(_1DtoNDIntrp)(uint8_t* pixels, uint16_t count, uint16_t, uint32_t n,
                                   uint32_t s, uint32_t k, const uint32_t* t1,
                                   const uint32_t* corners, const uint32_t*,
                                   const uint32_t* fraction, const uint8_t* grid,
                                   const uint16_t*) {
  run_four_slot_inputs<1, WordSlots, Pad::kKeep, Pad::kKeep, Repeat::kCopyPixel>(
      pixels, count, make_tables(n, s, k, t1, corners, fraction, grid));
}

// Same tables and runner as the word kernel; only the slot width and the repeat rule differ.
ZYL_INTERNAL void MV(_1DtoNDInterpComp)(uint8_t* pixels, uint16_t count, uint16_t, uint32_t n,
                                        uint32_t s, uint32_t k, const uint32_t* t1,
                                        const uint32_t* corners, const uint32_t*,
                                        const uint32_t* fraction, const uint8_t* grid,
                                        const uint16_t*) {
  run_four_slot_inputs<1, ByteSlots, Pad::kKeep, Pad::kKeep, Repeat::kWriteOutputs>(
      pixels, count, make_tables(n, s, k, t1, corners, fraction, grid));
}

ZYL_API int ZYL_Init1DtoNDIntrp(unsigned long* context, zylInitTetraIntrpType* record,
                                void** state) {
  return init_uniform<OneDimState>(context, record, state, kPlan);
}

ZYL_API int ZYL_Init1DtoNDIntrpComp(unsigned long* context, zylInitTetraIntrpType* record,
                                    void** state) {
  return init_uniform<OneDimState>(context, record, state, kPlan);
}

ZYL_API int ZYL_1DtoNDInterp(unsigned long* context, uint16_t* pixels, void* state,
                             uint16_t count) {
  int result;
  // The state is used only after result is checked, since a non-null pointer can come back with an
  // error.
  const OneDimState* st = checked_state(context, state, &result);
  if (result != zylOK) return result;
  // The caller's 16-bit pixels are handed on as bytes because the runner addresses slots through
  // WordSlots.
  MV(_1DtoNDIntrp)(reinterpret_cast<uint8_t*>(pixels), count, st->grid_points, st->out_channels,
                   st->step, st->shift, st->offset_tables[0], st->corner_offsets, st->row_index,
                   st->fraction, st->grid_table, st->product_table);
  return zylOK;
}

ZYL_API int ZYL_1DtoNDInterpComp(unsigned long* context, uint8_t* pixels, void* state,
                                 uint16_t count) {
  int result;
  const OneDimState* st = checked_state(context, state, &result);
  if (result != zylOK) return result;
  // Compact pixels are already bytes, so no reinterpretation is needed; the state fields go in the
  // same order as for the word kernel.
  MV(_1DtoNDInterpComp)(pixels, count, st->grid_points, st->out_channels, st->step, st->shift,
                        st->offset_tables[0], st->corner_offsets, st->row_index, st->fraction,
                        st->grid_table, st->product_table);
  return zylOK;
}

// One Kill serves both layouts because both Inits allocate a OneDimState.
ZYL_API int ZYL_Kill1DtoNDIntrp(unsigned long* context, void* state) {
  return kill_uniform<OneDimState>(context, state);
}
