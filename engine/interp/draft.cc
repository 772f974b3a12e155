// Draft RGB/CMY kernel: a cheap separable approximation of a 33-point
// 3-input grid for draft transforms. Output c moves along the grid axis of
// input c only, from the node below the pixel, in eighths of a cell, rounded
// to nearest (the + 2 in each product-table entry, twice per output, is the
// + 4 of the rounding). Pixels are compact 4-byte pixels with the colour in
// bytes 1..3; the kernel may run in place on the caller's own pixels, so
// byte 0 (often alpha) is never written, for repeated colours either.
//
// The per-axis steps and the 9-row product table only fit a 33-point grid;
// the Init refuses any other size rather than index past the tables.
#include "frame/frame.h"
#include "frame/kernel_init.h"
#include "interp/states.h"

namespace {

using tw::interp::check_apply_state;
using tw::interp::DraftState;

constexpr uint32_t kGridPoints = 33;
constexpr uint32_t kStep = 256 / (kGridPoints - 1);  // 8 input values per cell
constexpr uint32_t kAxisStride[3] = {3 * kGridPoints * kGridPoints, 3 * kGridPoints, 3};

}  // namespace

ZYL_KERNEL int ZYL_InitDraftRGB2CMY(unsigned long* context_words, zylInitDraftRGB2CMYType* record,
                                    void** state_out) {
  zylContext* context = nullptr;
  if (int r = tw::kernel::init_prologue<tw::kernel::OutState::kClearedAfterContext>(
          context_words, record, state_out, &context))
    return r;
  if (record->gridPoints != kGridPoints) return zylErrUnsupported;
  tw::Owned<DraftState> state = tw::ctx_new_array<DraftState>(context, 1);
  if (!state) return zylErrNoMemory;
  DraftState* st = state.get();
  for (int axis = 0; axis < 3; ++axis)
    for (uint32_t v = 0; v < 256; ++v) st->offset_tables[axis][v] = (v / kStep) * kAxisStride[axis];
  // No top correction here: 255 lies 7/8 of the way from node 31 to 32.
  for (uint32_t v = 0; v < 256; ++v) st->fraction[v] = static_cast<uint16_t>(v % kStep);
  st->fraction[256] = kStep;
  for (uint32_t w = 0; w <= kStep; ++w)
    for (uint32_t x = 0; x < 256; ++x) st->product_table[w][x] = static_cast<uint16_t>(w * x + 2);
  st->grid_points = record->gridPoints;
  st->grid_table = record->gridTable;
  *state_out = state.release();
  return zylOK;
}

ZYL_KERNEL int ZYL_DraftRGB2CMY(unsigned long* context, uint8_t* pixels, void* state,
                                uint16_t count) {
  if (int result = check_apply_state<DraftState>(context, state, &DraftState::grid_table))
    return result;
  const DraftState& st = *static_cast<const DraftState*>(state);
  const uint8_t* grid = st.grid_table;
  uint8_t previous[3] = {0, 0, 0};
  uint8_t out[3] = {0, 0, 0};
  for (unsigned i = 0; i < count; ++i) {
    uint8_t* pixel = pixels + 4 * static_cast<size_t>(i);
    const uint8_t x[3] = {pixel[1], pixel[2], pixel[3]};
    const bool repeat = i > 0 && x[0] == previous[0] && x[1] == previous[1] && x[2] == previous[2];
    if (!repeat) {
      const uint32_t base =
          st.offset_tables[0][x[0]] + st.offset_tables[1][x[1]] + st.offset_tables[2][x[2]];
      for (int c = 0; c < 3; ++c) {
        const uint32_t f = st.fraction[x[c]];
        const uint32_t lower = grid[base + c];
        const uint32_t upper = grid[base + kAxisStride[c] + c];
        out[c] = static_cast<uint8_t>(
            (st.product_table[kStep - f][lower] + st.product_table[f][upper]) >> 3);
        previous[c] = x[c];
      }
    }
    pixel[1] = out[0], pixel[2] = out[1], pixel[3] = out[2];
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillDraftRGB2CMY(unsigned long* context_words, void* state) {
  zylContext* context = tw::as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrNoXform;
  DraftState* st = static_cast<DraftState*>(state);
  tw::ctx_free(context, st->grid_table);
  tw::ctx_free(context, st);
  return zylOK;
}
