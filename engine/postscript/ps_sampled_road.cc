// The sampled road: the construction list bound into one composed grid
// operation, its grid written as a table, and the Lab/XYZ stage that joins
// the table to the PCS of the resource.
#include "frame/frame.h"
#include "postscript/ps_owners.h"
#include "postscript/ps_sampled.h"
#include "profile/vocabulary.h"
#include "xform/bind.h"
#include "zyl_xform.h"

namespace tw::postscript {

namespace {

using namespace tw::profile::words;
constexpr uint32_t kSpaceLab = 0x4C616220;  // 'Lab '

// Binds with composition; exactly one binder works, by flag 0x10.
int bind_composed(unsigned long* context, zylXformListType* list, uint32_t flags,
                  XformOwner* owner, int* bound) {
  *bound = 0;
  // The plain binder runs first with *bound cleared; only when it returns zylOK does the
  // high-quality binder get the same list, owner and flags, so the second call's code is the one
  // returned.
  int rc = MV(createXformList)(context, list, &owner->xform, nullptr, nullptr, flags, bound);
  if (rc == zylOK)
    rc = MV(createXformListHQ)(context, list, &owner->xform, nullptr, nullptr, flags, bound);
  return rc;
}

}  // namespace

// Binds the list with composition, then asks add for one table fragment per operation slot and,
// after all of them, one Lab-to-XYZ stage. *channels receives the input count only once every
// fragment was accepted; any failure returns at once, leaving *channels unwritten and the
// fragments already added in place.
int sampled_colour_space(unsigned long* context, zylXformListType* list, uint32_t flags,
                         uint32_t* binary, AddFragment add, uint32_t* channels, int* bound) {
  zylContext* ctx = as_context(context);
  // kFlagCompose is set on top of the caller's flags before binding, and the widened flags also
  // reach every table writer below.
  flags |= kFlagCompose;
  // The owner holds the bound transform for the rest of the call; bind_composed stores into its
  // xform member.
  XformOwner x{ctx};
  int rc = bind_composed(context, list, flags, &x, bound);
  if (rc != zylOK) return rc;
  if (x.xform == nullptr) return zylErrMissing;
  if (x.xform->weight <= 2) return zylErrChainTooShort;
  const uint32_t inputs = x.xform->inChannels;
  const uint32_t outputs = x.xform->outChannels;
  const uint32_t dst_space = x.xform->dstSpace;
  for (int slot = 0; slot < x.xform->opCount; ++slot) {
    // The input-count check sits inside the loop, so a transform with no slots skips it and goes
    // straight to the Lab stage.
    if (inputs != 1 && inputs != 3 && inputs != 4) return zylErrNotImplemented;
    GridFamily family;
    // The composer picks the grid's width; a slot that holds no grid of
    // the input count has no table form.
    if (!slot_grid_family(x.xform, slot, static_cast<int>(inputs), &family))
      return zylErrNotImplemented;
    // Only the 16-bit grid family selects the HQ writers; kUniform8 takes the plain ones.
    const bool hq = family == GridFamily::kUniform16;
    void* state = x.xform->state[slot];
    // write captures this iteration's state and hq by reference, so it is only usable while this
    // loop body runs, which holds because add is called on the next lines.
    auto write = [&](char** t, uint32_t* n, uint32_t* e) {
      switch (inputs) {
        case 4:
          // Mode 1 goes to the writers, which makes write_table emit a /Table key and accept only
          // three outputs.
          return (hq ? MV(genPS2fromXform4DHQ) : MV(genPS2fromXform4D))(
              context, state, flags, inputs, outputs, t, n, e, 1, binary);
        case 3:
          return (hq ? MV(genPS2fromXformHQ) : MV(genPS2fromXform))(
              context, state, flags, inputs, outputs, t, n, e, 1, binary);
        default:
          // One-input tables also get the destination space, so write_one_input can turn L* node
          // entries into Y bytes when that space is Lab; no mapping is passed in mode 1.
          return (hq ? MV(genPS2fromXform1DHQ) : MV(genPS2fromXform1D))(
              context, state, flags, inputs, outputs, t, n, e, 1, binary, dst_space, nullptr);
      }
    };
    rc = add(write);
    if (rc != zylOK) return rc;
  }
  // The Lab-to-XYZ stage is added after all slot tables, in mode 1; single-input chains take the
  // one-dimensional variant.
  auto lab = [&](char** t, uint32_t* n, uint32_t* e) {
    return inputs == 1 ? MV(genPS2lab2xyz1D)(context, t, n, e, 1)
                       : MV(genPS2lab2xyz)(context, t, n, e, 1);
  };
  rc = add(lab);
  if (rc != zylOK) return rc;
  *channels = inputs;
  return zylOK;
}

// Counterpart of sampled_colour_space for a rendering: the XYZ-to-Lab stage goes first in mode 0,
// then one table per slot. Only Lab-sourced chains of three inputs are written, and *outputs
// receives the device channel count on success.
int sampled_rendering(unsigned long* context, zylProfile* profile, uint32_t intent,
                      zylXformListType* list, uint32_t flags, uint32_t* binary, AddFragment add,
                      uint32_t* outputs, int* bound) {
  zylContext* ctx = as_context(context);
  flags |= kFlagCompose;
  XformOwner x{ctx};
  // Holds the profile's PCS-to-device mapping once fetched, so several one-channel slots fetch it
  // only once, and releases it with the owner.
  MappingOwner mapping{ctx};
  int rc = bind_composed(context, list, flags, &x, bound);
  if (rc != zylOK) return rc;
  if (x.xform == nullptr) return zylErrMissing;
  // A chain whose source is not Lab returns zylErrCancelled before any fragment is added.
  if (x.xform->srcSpace != kSpaceLab) return zylErrCancelled;
  if (x.xform->weight <= 2) return zylErrChainTooShort;
  const uint32_t n = x.xform->outChannels;
  auto xyz = [&](char** t, uint32_t* len, uint32_t* e) {
    return n == 1 ? MV(genPS2xyz2lab1D)(context, t, len, e, 0)
                  : MV(genPS2xyz2lab)(context, t, len, e, 0);
  };
  rc = add(xyz);
  if (rc != zylOK) return rc;
  if (x.xform->inChannels == 3) {
    for (int slot = 0; slot < x.xform->opCount; ++slot) {
      // Device counts above four are refused, matching kMaxTableOutputs in the table writer.
      if (n > 4) return zylErrNotImplemented;
      // A single device channel is written from the mapping rather than the slot's grid: state is
      // passed as null, and the writer in mode 0 samples the profile's gray axis.
      if (n == 1) {
        if (mapping.mapping == nullptr) {
          rc = ZYL_GetMappingFromProfile(ctx, profile, kPcsToDevice,
                                         static_cast<uint16_t>(intent), &mapping.mapping);
          if (rc != zylOK) return rc;
        }
        auto* map = static_cast<zylProfileMapping*>(mapping.mapping);
        // Quality here comes from kFlagHighQuality, not the slot's grid family; in mode 0
        // write_one_input reads neither the family nor the state.
        const bool hq = (flags & kFlagHighQuality) != 0;
        auto write = [&](char** t, uint32_t* len, uint32_t* e) {
          return (hq ? MV(genPS2fromXform1DHQ) : MV(genPS2fromXform1D))(
              context, nullptr, flags, 3, n, t, len, e, 0, binary, 0, map);
        };
        rc = add(write);
      } else {
        GridFamily family;
        // Multi-channel devices need this slot to hold a grid of exactly three inputs.
        if (!slot_grid_family(x.xform, slot, 3, &family)) return zylErrNotImplemented;
        const bool hq = family == GridFamily::kUniform16;
        void* state = x.xform->state[slot];
        auto write = [&](char** t, uint32_t* len, uint32_t* e) {
          return (hq ? MV(genPS2fromXformHQ) : MV(genPS2fromXform))(context, state, flags, 3, n,
                                                                    t, len, e, 0, binary);
        };
        rc = add(write);
      }
      if (rc != zylOK) return rc;
    }
  } else {
    // No table form for this input count: the assembly finds no fragment.
    return zylErrMissing;
  }
  *outputs = n;
  return zylOK;
}

}  // namespace tw::postscript
