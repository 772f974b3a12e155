// Uniform-grid kernels for 3 and 4 inputs, word and compact layouts.
//
// Word layout: 4-slot pixels, inputs right-aligned (3 inputs in slots 1..3,
// 4 in slots 0..3). One output clears slots 0..2; three outputs leave slot 0
// of a 3-input pixel alone but clear it for 4 inputs; a repeated colour
// takes the whole previous output pixel.
//
// Compact layout: the pixmap driver may run these kernels in place on the
// caller's own interleaved 4-byte pixels, so a byte that is not an output
// can be the caller's alpha: the compact applies write the output bytes and
// nothing else, for repeated colours too.
#include "frame/frame.h"
#include "interp/build.h"
#include "interp/core.h"
#include "interp/states.h"

namespace {

using namespace tw::interp;

// Packs the scalar parameters and one offset-table pointer per input into a Tables<N>, so each
// worker hands run_four_slot_inputs one value instead of a dozen separate arguments.
template <int N>
Tables<N> make_tables(uint32_t n, uint32_t s, uint32_t k, const uint32_t* const* offsets,
                      const uint32_t* corners, const uint32_t* fraction, const uint8_t* grid) {
  Tables<N> t;
  t.n = n, t.s = s, t.k = k;
  // Copies exactly N pointers, so the caller's array must hold at least N entries; each worker
  // meets this with a local array of size 3 or 4 built from t1..t4.
  for (int a = 0; a < N; ++a) t.offsets[a] = offsets[a];
  // Only the pointers are stored, not the tables behind them, so the state that owns those tables
  // must stay alive for the whole worker call.
  t.corners = corners, t.fraction = fraction, t.grid = grid;
  return t;
}

// apply's checks in their order; zylOK when the worker may run.
template <class State>
int check_apply(unsigned long* context, void* state) {
  // Passes the State's grid_table and product_table members so that one shared checker can test
  // those two fields on either state type. The applies run the worker only when this returns zero.
  return check_apply_state<State>(context, state, &State::grid_table, &State::product_table);
}

// The trailing true asks init to build the product table that check_apply requires. The MMX init
// below passes false with the same input count and output plan.
constexpr InitPlan kPlan3{3, Outputs::kSkipTwo, true};
constexpr InitPlan kPlan4{4, Outputs::kSkipTwo, true};

}  // namespace

// ---- Workers.

ZYL_INTERNAL void MV(tetraIntrp3xND)(uint8_t* pixels, uint16_t count, uint16_t, uint32_t n,
                                     uint32_t s, uint32_t k, const uint32_t* t1,
                                     const uint32_t* t2, const uint32_t* t3,
                                     const uint32_t* corners, const uint32_t*,
                                     const uint32_t* fraction, const uint8_t* grid,
                                     const uint16_t*) {
  // The order matters: offsets[a] is the table for input a, so t1 serves the first input slot of
  // each pixel.
  const uint32_t* offsets[3] = {t1, t2, t3};
  // The Pad arguments here are kZero then kKeep, while the 4-input word worker uses kZero twice.
  // That is how the three-output case keeps slot 0 for 3 inputs but clears it for 4.
  run_four_slot_inputs<3, WordSlots, Pad::kZero, Pad::kKeep, Repeat::kCopyPixel>(
      pixels, count, make_tables<3>(n, s, k, offsets, corners, fraction, grid));
}

ZYL_INTERNAL void MV(tetraIntrp4xND)(uint8_t* pixels, uint16_t count, uint16_t, uint32_t n,
                                     uint32_t s, uint32_t k, const uint32_t* t1,
                                     const uint32_t* t2, const uint32_t* t3, const uint32_t* t4,
                                     const uint32_t* corners, const uint32_t*,
                                     const uint32_t* fraction, const uint8_t* grid,
                                     const uint16_t*, uint32_t) {
  const uint32_t* offsets[4] = {t1, t2, t3, t4};
  // This is the 3-input word worker with one more offset table and the second Pad switched to
  // kZero.
  run_four_slot_inputs<4, WordSlots, Pad::kZero, Pad::kZero, Repeat::kCopyPixel>(
      pixels, count, make_tables<4>(n, s, k, offsets, corners, fraction, grid));
}

ZYL_INTERNAL void MV(tetraIntrpComp3xND)(uint8_t* pixels, uint16_t count, uint16_t, uint32_t n,
                                         uint32_t s, uint32_t k, const uint32_t* t1,
                                         const uint32_t* t2, const uint32_t* t3,
                                         const uint32_t* corners, const uint32_t*,
                                         const uint32_t* fraction, const uint8_t* grid,
                                         const uint16_t*) {
  const uint32_t* offsets[3] = {t1, t2, t3};
  // Every Pad is kKeep and repeats use kWriteOutputs, so a byte outside the output slots leaves
  // the kernel as it came in.
  run_four_slot_inputs<3, ByteSlots, Pad::kKeep, Pad::kKeep, Repeat::kWriteOutputs>(
      pixels, count, make_tables<3>(n, s, k, offsets, corners, fraction, grid));
}

ZYL_INTERNAL void MV(tetraIntrpComp4xND)(uint8_t* pixels, uint16_t count, uint16_t, uint32_t n,
                                         uint32_t s, uint32_t k, const uint32_t* t1,
                                         const uint32_t* t2, const uint32_t* t3,
                                         const uint32_t* t4, const uint32_t* corners,
                                         const uint32_t*, const uint32_t* fraction,
                                         const uint8_t* grid, const uint16_t*) {
  const uint32_t* offsets[4] = {t1, t2, t3, t4};
  // These are the same policies as the 3-input compact worker; only the input count and the fourth
  // offset table differ.
  run_four_slot_inputs<4, ByteSlots, Pad::kKeep, Pad::kKeep, Repeat::kWriteOutputs>(
      pixels, count, make_tables<4>(n, s, k, offsets, corners, fraction, grid));
}

// ---- 3 inputs.

ZYL_KERNEL int ZYL_Init3DtoNDTetraIntrp(unsigned long* context, zylInitTetraIntrpType* record,
                                        void** state) {
  // Three inputs have a single init. Its state serves both the word and the compact apply, since
  // both check for Uniform3State.
  return init_uniform<Uniform3State>(context, record, state, kPlan3);
}

ZYL_KERNEL int ZYL_3DtoNDTetraInterp(unsigned long* context, uint16_t* pixels, void* state,
                                     uint16_t count) {
  // The checks run before the cast, so a null state or one missing a required table never reaches
  // the worker; any nonzero code from check_apply is returned unchanged.
  if (int result = check_apply<Uniform3State>(context, state)) return result;
  const Uniform3State& st = *static_cast<const Uniform3State*>(state);
  // The caller's 16-bit buffer is passed to the worker as raw bytes, and WordSlots decides how
  // those bytes form slots. The state fields are passed in the same order as the worker's
  // parameters.
  MV(tetraIntrp3xND)(reinterpret_cast<uint8_t*>(pixels), count, st.grid_points, st.out_channels,
                     st.step, st.shift, st.offset_tables[0], st.offset_tables[1],
                     st.offset_tables[2], st.corner_offsets, st.row_index, st.fraction,
                     st.grid_table, st.product_table);
  return zylOK;
}

ZYL_KERNEL int ZYL_3DtoNDTetraInterpComp(unsigned long* context, uint8_t* pixels, void* state,
                                         uint16_t count) {
  if (int result = check_apply<Uniform3State>(context, state)) return result;
  const Uniform3State& st = *static_cast<const Uniform3State*>(state);
  // The compact buffer is already bytes, so no reinterpret is needed. Otherwise the arguments
  // match the word call.
  MV(tetraIntrpComp3xND)(pixels, count, st.grid_points, st.out_channels, st.step, st.shift,
                         st.offset_tables[0], st.offset_tables[1], st.offset_tables[2],
                         st.corner_offsets, st.row_index, st.fraction, st.grid_table,
                         st.product_table);
  return zylOK;
}

ZYL_KERNEL int ZYL_Kill3DtoNDTetraIntrp(unsigned long* context, void* state) {
  // Frees a state from either the main or the MMX 3-input init, since both produce a
  // Uniform3State.
  return kill_uniform<Uniform3State>(context, state);
}

// The same state without a product table; the applies above refuse it.
ZYL_KERNEL int ZYL_Init3DtoNDTetraIntrpMMX(unsigned long* context, zylInitTetraIntrpType* record,
                                           void** state) {
  // This call has the same input count and output plan as kPlan3. It differs only in the last
  // field, which leaves product_table unset, so check_apply rejects the state.
  return init_uniform<Uniform3State>(context, record, state, {3, Outputs::kSkipTwo, false});
}

namespace {

// The entries below are exported for old clients but have no conversion
// behind them: they check the state like a real apply and then report the
// form as unsupported, never success, since they convert nothing.
int unbound_apply(unsigned long* context, void* state, bool needs_products) {
  // The errors come in a fixed order: a missing context outranks a missing state, and a missing
  // state outranks a missing table.
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrNoXform;
  const Uniform3State* st = static_cast<const Uniform3State*>(state);
  if (st->grid_table == nullptr) return zylErrMissing;
  // Only the Asm entries ask for products. An MMX entry given a state from
  // ZYL_Init3DtoNDTetraIntrpMMX passes this check and reaches zylErrUnsupported.
  if (needs_products && st->product_table == nullptr) return zylErrMissing;
  // This is reached only when every checked pointer is present, so even a complete state is
  // rejected here.
  return zylErrUnsupported;
}

}  // namespace

ZYL_KERNEL int ZYL_3DtoNDTetraInterpAsm(unsigned long* context, uint16_t*, void* state,
                                        uint16_t) {
  // With true, an Asm entry given a state that has no product table returns zylErrMissing rather
  // than zylErrUnsupported.
  return unbound_apply(context, state, true);
}
ZYL_KERNEL int ZYL_3DtoNDTetraInterpMMX(unsigned long* context, uint16_t*, void* state,
                                        uint16_t) {
  // With false, only the grid table is required, matching what the MMX init builds.
  return unbound_apply(context, state, false);
}
ZYL_KERNEL int ZYL_3DtoNDTetraInterpCompAsm(unsigned long* context, uint8_t*, void* state,
                                            uint16_t) {
  // This is the compact counterpart of the Asm entry, with the same product-table requirement.
  return unbound_apply(context, state, true);
}
ZYL_KERNEL int ZYL_3DtoNDTetraInterpCompMMX(unsigned long* context, uint8_t*, void* state,
                                            uint16_t) {
  // This is the compact counterpart of the MMX entry; it likewise does not require a product
  // table.
  return unbound_apply(context, state, false);
}

// ---- 4 inputs.

ZYL_KERNEL int ZYL_Init4DtoNDTetraIntrp(unsigned long* context, zylInitTetraIntrpType* record,
                                        void** state) {
  // Both 4-input inits use kPlan4 and Uniform4State, so a state from either one can go to either
  // 4-input apply.
  return init_uniform<Uniform4State>(context, record, state, kPlan4);
}

ZYL_KERNEL int ZYL_Init4DtoNDTetraIntrpComp(unsigned long* context,
                                            zylInitTetraIntrpType* record, void** state) {
  // This is identical to the word init, so compact callers get the same state, product table
  // included.
  return init_uniform<Uniform4State>(context, record, state, kPlan4);
}

ZYL_KERNEL int ZYL_4DtoNDTetraInterp(unsigned long* context, uint16_t* pixels, void* state,
                                     uint16_t count) {
  if (int result = check_apply<Uniform4State>(context, state)) return result;
  const Uniform4State& st = *static_cast<const Uniform4State*>(state);
  // The 4-input worker takes out_channels a second time as its final argument. The rest match the
  // 3-input call with a fourth offset table added.
  MV(tetraIntrp4xND)(reinterpret_cast<uint8_t*>(pixels), count, st.grid_points, st.out_channels,
                     st.step, st.shift, st.offset_tables[0], st.offset_tables[1],
                     st.offset_tables[2], st.offset_tables[3], st.corner_offsets, st.row_index,
                     st.fraction, st.grid_table, st.product_table, st.out_channels);
  return zylOK;
}

ZYL_KERNEL int ZYL_4DtoNDTetraInterpComp(unsigned long* context, uint8_t* pixels, void* state,
                                         uint16_t count) {
  if (int result = check_apply<Uniform4State>(context, state)) return result;
  const Uniform4State& st = *static_cast<const Uniform4State*>(state);
  // The compact worker's signature has no trailing channel count, so the list ends at
  // product_table.
  MV(tetraIntrpComp4xND)(pixels, count, st.grid_points, st.out_channels, st.step, st.shift,
                         st.offset_tables[0], st.offset_tables[1], st.offset_tables[2],
                         st.offset_tables[3], st.corner_offsets, st.row_index, st.fraction,
                         st.grid_table, st.product_table);
  return zylOK;
}

ZYL_KERNEL int ZYL_Kill4DtoNDTetraIntrp(unsigned long* context, void* state) {
  // Frees states from both 4-input inits, since they share one type.
  return kill_uniform<Uniform4State>(context, state);
}
