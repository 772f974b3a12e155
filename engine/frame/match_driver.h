// The part of the matching drivers shared by colour lists and pixel maps:
// what a transform asks of a call (pixel width, layout, chunk size, cache,
// black split), the work buffers of one call, and the run of one chunk
// through the operation slots.
//
// A call decides everything once, before its first chunk; the per-chunk
// path below takes no decision per pixel and allocates nothing.
#ifndef TW_ENGINE_FRAME_MATCH_DRIVER_H
#define TW_ENGINE_FRAME_MATCH_DRIVER_H

#include <cstdint>
#include <cstring>

#include "frame/chain_shape.h"
#include "frame/frame.h"
#include "frame/match_cache.h"
#include "frame/pixel_layout.h"
#include "zyl_xform.h"

namespace tw::match {

// Chunk sizes: 4-slot pixels, 10-slot pixels, floating-point operations.
constexpr uint32_t kChunk4 = 1024;
constexpr uint32_t kChunk10 = 408;
constexpr uint32_t kChunkFloat = 256;
constexpr size_t kPixelBytes4 = 8;
constexpr size_t kPixelBytes10 = 20;

// The legacy configuration sizes its work buffers for 4-slot pixels whenever
// the sides of a call are 4-slot; it cannot run a chain whose middle stage is
// wider, and refuses it instead.
constexpr bool kWideMiddleStages = config::kWideMiddleStages;

enum class Mode { kMatch, kCheck };

// Every slot below opCount must have an apply function, and opCount must
// fit the record; a record that breaks this is refused rather than run.
inline bool operations_usable(const zylXformOperType& xform) {
  if (xform.opCount > ZYL_MAX_OPERATIONS) return false;
  for (int i = 0; i < xform.opCount; ++i)
    if (xform.apply[i] == nullptr) return false;
  return true;
}

// The mode test of the 16-bit drivers. Colorimetric-to-device transforms
// (kind 3) take float XYZ into their first operation; run on 16-bit pixels
// they would produce garbage, so only their own driver runs them.
inline int check_kind(const zylXformOperType& xform, Mode mode) {
  if (xform.kind == ZYL_XFORM_COLORIMETRIC_TO_DEVICE) return zylErrXformKind;
  if (mode == Mode::kMatch && xform.kind == ZYL_XFORM_GAMUT_CHECK) return zylErrXformKind;
  if (mode == Mode::kCheck && xform.kind == ZYL_XFORM_MATCHING) return zylErrXformKind;
  return zylOK;
}

using SplitLookUp = uint16_t* (*)(uint16_t*, uint16_t, uint8_t*, uint16_t*, uint16_t*,
                                  uint16_t*, uint16_t*, uint32_t);
using SplitMerge = int (*)(uint16_t*, uint16_t, uint8_t*, uint16_t*, uint16_t*, uint16_t*,
                           uint16_t*, uint32_t);

// What one call does with a transform: the chain's shape (the rule the
// builder binds kernels by) and what the call adds to it.
struct Plan : chain::ChainShape {
  bool wide = false;             // 10-slot work pixels
  bool use_cache = false;
  bool use_split = false;
  uint32_t chunk = 0;            // S
  uint32_t move_flags = 0;       // for the pixmap movers
  SplitLookUp lookup = nullptr;
  SplitMerge merge = nullptr;
  size_t split_pixel_bytes = 0;  // normal and special buffers, per pixel
};

// Decides the plan of a call. `black_bit` is the creation flag that enables
// the split for this kind of call (0x1000 lists, 0x2000 pixel maps).
// Returns 0 or the result that refuses the transform.
int make_plan(const zylXformOperType& xform, Mode mode, uint32_t black_bit, uint32_t count,
              Plan* plan);

// The work buffers of one call, all from the context's allocator, cleared,
// and released in the documented order (split flags first, float buffer
// last) on every return.
struct Buffers {
  Owned<float> floats{nullptr, ContextDeleter{}};
  Owned<uint16_t> work{nullptr, ContextDeleter{}};
  Owned<uint16_t> squeezed{nullptr, ContextDeleter{}};
  Owned<uint8_t> cache_flags{nullptr, ContextDeleter{}};
  Owned<uint16_t> special{nullptr, ContextDeleter{}};
  Owned<uint16_t> normal{nullptr, ContextDeleter{}};
  Owned<uint8_t> split_flags{nullptr, ContextDeleter{}};

  // 0 or zylErrNoMemory (everything obtained so far is released).
  int allocate(zylContext* context, const Plan& plan);
  // allocate, then a cache that takes part starts the call looking up
  // again: its skip state from an earlier call is cleared.
  int start(zylContext* context, const Plan& plan, zylXformOperType& xform);
};

// Runs one chunk of n internal pixels at `pixels` through the transform (and
// the black sub-transform), in place: float conversion, squeeze or split,
// the operation slots, merge or expansion, float conversion back.
void run_chunk(unsigned long* context, zylXformOperType& xform, const Plan& plan,
               Buffers& buffers, uint16_t* pixels, uint16_t n);

// The argument checks most matching entry points share, in their order:
// the output, the context, the transform, the source.
inline int entry_checks(const void* out, const zylContext* context, const zylXformOperType* xform,
                        const void* src) {
  if (out == nullptr) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  if (xform == nullptr) return zylErrNoXform;
  if (src == nullptr) return zylErrBadArgument;
  return zylOK;
}

// The transform record as the internal matching entries take it.
inline unsigned char* bytes_of(zylXformOperType* xform) {
  return reinterpret_cast<unsigned char*>(xform);
}

// The four-character space codes of the float colour types by channel
// count, or 0 for a count that has none.
inline uint32_t float_code(uint16_t channels) {
  switch (channels) {
    case 1: return px::kSpace1ChF;
    case 3: return px::kSpace3ChF;
    case 4: return px::kSpace4ChF;
    default: return 0;
  }
}

}  // namespace tw::match

#endif
