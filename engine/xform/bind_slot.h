// The one way a creator fills an operation slot: a kernel row of the kernel
// table, an Init record filled on the creator's stack, then Init, and on
// success the row's code, apply and Kill with the new state in the next
// slot. Shared by the per-kind creators and the interpolation creators.
#ifndef TW_ENGINE_XFORM_BIND_SLOT_H
#define TW_ENGINE_XFORM_BIND_SLOT_H

#include "frame/chain_shape.h"
#include "frame/frame.h"
#include "xform/items.h"
#include "xform/kernel_table.h"
#include "zyl_result.h"

namespace tw::xform {

// The pixel form of the kernel a creator binds into `xform` with `flags`:
// the form the drivers will infer from the record once its header carries
// those flags, asked of the one rule both sides use. Items of a list are
// bound with flags that never ask for composition (word or float kernels);
// a composed grid is bound with the caller's flags, which may make it
// compact. A creator handed no record gets the shape of an empty header.
inline PixelForm form_of(const zylXformOperType* xform, uint32_t flags) {
  chain::ChainHeader header = xform != nullptr ? chain::header_of(*xform) : chain::ChainHeader{};
  header.flags = flags;
  return chain::shape_of(header).form();
}

inline bool slots_full(const int* counter) { return *counter >= kMaxItems || *counter < 0; }

// Runs the row's Init on the record and stores the operation. A missing row
// (a kernel this build does not have) is 1430, the Init's own refusals pass
// through unchanged, and nothing is stored on failure. The state pointer is
// null before the Init, so a failed Init that left nothing is never freed
// by mistake; one that left a block has it freed here.
template <class Record>
int bind_row(unsigned long* context, const KernelRow* row, Record* record, int* counter,
             zylXformOperType* xform) {
  if (row == nullptr) return zylErrNotImplemented;
  if (slots_full(counter)) return zylErrListFull;
  void* state = nullptr;
  const int result = init_kernel(*row, context, record, &state);
  if (result != zylOK) {
    if (state != nullptr) ctx_free(as_context(context), state);
    return result;
  }
  const int slot = *counter;
  xform->opCode[slot] = row->op_code;
  xform->apply[slot] = row->apply;
  xform->kill[slot] = row->kill;
  xform->state[slot] = state;
  *counter = slot + 1;
  xform->opCount = static_cast<uint16_t>(slot + 1);
  return zylOK;
}

}  // namespace tw::xform

#endif
