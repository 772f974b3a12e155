// The prologue every kernel Init runs before it reads its record, and the
// owned state block it then builds. Kernel families differ only in what a
// failed Init leaves in the caller's out state, which their clients rely
// on; that is a named policy here, and everything else happens in one
// order:
//   1. kClearedFirst: a non-null out-state pointer is cleared;
//   2. no context: zylErrNoContext (1680);
//   3. no out-state pointer: zylErrBadArgument (1100);
//   4. kClearedAfterContext: the out state is cleared;
//   5. no record, where the Init takes one: zylErrBadArgument (1100).
// After the prologue an Init validates its record, builds its state in an
// owner from new_state() (released through the context on every early
// return) and hands it over with `*state = owner.release()` as its last
// step, so a failure never leaves a block behind.
#ifndef TW_ENGINE_FRAME_KERNEL_INIT_H
#define TW_ENGINE_FRAME_KERNEL_INIT_H

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "frame/frame.h"
#include "zyl_result.h"

namespace tw::kernel {

// What a failed Init leaves in the out state.
enum class OutState {
  kUntouched,            // written only on success
  kClearedAfterContext,  // null after any failure but a missing context
  kClearedFirst,         // null after any failure, a missing context included
};

// Whether the Init reads a record (the HLS Inits take none).
enum class Takes { kRecord, kNoRecord };

template <OutState kPolicy, Takes kTakes = Takes::kRecord>
inline int init_prologue(unsigned long* context, const void* record, void** state,
                         zylContext** ctx) {
  if constexpr (kPolicy == OutState::kClearedFirst) {
    if (state != nullptr) *state = nullptr;
  }
  *ctx = as_context(context);
  if (*ctx == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrBadArgument;
  if constexpr (kPolicy == OutState::kClearedAfterContext) *state = nullptr;
  if constexpr (kTakes == Takes::kRecord) {
    if (record == nullptr) return zylErrBadArgument;
  }
  return zylOK;
}

// One zero-filled state block of T (or count of them) from the context's
// allocator, owned until the Init hands it over.
template <class T>
Owned<T> new_state(zylContext* context, size_t count = 1) {
  static_assert(std::is_trivially_copyable_v<T>, "kernel states are plain blocks");
  Owned<T> block = ctx_new_array<T>(context, count);
  if (block) std::memset(static_cast<void*>(block.get()), 0, count * sizeof(T));
  return block;
}

// The last step of an Init whose state is a copy of its record.
template <class Record>
int keep_record(zylContext* context, const Record& record, void** state) {
  Owned<Record> block = new_state<Record>(context);
  if (!block) return zylErrNoMemory;
  *block = record;
  *state = block.release();
  return zylOK;
}

// The Kill of a kernel whose state is one block: without a context
// zylErrNoContext, else the block (or null) goes back to the context.
inline int kill_state(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  ctx_free(as_context(context), state);
  return zylOK;
}

}  // namespace tw::kernel

#endif
