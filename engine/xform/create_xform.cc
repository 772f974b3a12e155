// The life cycle of a transform: creation from one to ten mappings, its
// information record, and its release. The creation steps run in a fixed
// order: the caller's flags resolved with the profiles' private information,
// list building, the flag plan (xform/flag_plan.h), precision and table
// adjustment, bypass, optimisation, rounding, the optional
// black-preservation sub-transform, then the two binders.
//
// Ownership: every list made here is held by a ListOwner until its tables
// have gone to kernels (from its bound count on it still owns them); *out and the
// black-preservation transform are disposed of on any failure, and *out is
// null unless the call succeeded with a transform.
#include <cstring>

#include "frame/progress.h"
#include "profile/vocabulary.h"
#include "xform/bind.h"
#include "xform/flag_plan.h"
#include "xform/list_build.h"
#include "xform/owners.h"
#include "zyl_private.h"
#include "zyl_xform.h"

namespace {

using tw::four_cc;

using namespace tw::profile::words;
constexpr uint32_t kMappingFlagsVersion = 0x0104FFFFu;  // above: per-tag flag words
constexpr uint32_t kBlackWordVersion = 0x01FFFFFFu;     // above: black-preservation word
constexpr unsigned long kBlack = ZYL_XFORM_BLACK_COLORS | ZYL_XFORM_BLACK_PIXMAPS;
constexpr int kRampSize = 256;

using tw::xform::FlagPlan;
using tw::xform::ListOwner;
using tw::xform::MappingOwner;
using tw::xform::XformOwner;

// The flag word of the tag realising this mapping, from the profile's
// private information.
uint32_t mapping_flag_word(const zylPrivInfoFlagType& info, const zylProfileMapping& m) {
  const uint32_t intent = m.intent >= 1 && m.intent <= 3 ? m.intent : 1;
  switch (m.direction) {
    case kDeviceToPcs: return info.mappingFlags[intent - 1];
    case kPcsToDevice: return info.mappingFlags[3 + intent - 1];
    case kPcsToPcs: return info.mappingFlags[6 + intent - 1];
    case kGamutCheck: return info.mappingFlags[9];
    default: return 0;
  }
}

// What the profiles' private information asks of the creation flags, over
// the whole chain: bits to set and bits to clear. The two never share a
// bit, so the order of the mappings does not matter.
struct PrivateAsks {
  unsigned long set = 0;
  unsigned long clear = 0;

  unsigned long applied_to(unsigned long flags) const { return (flags | set) & ~clear; }
};

// A profile without readable private information adds no words of its
// own; a device link with an XYZ side asks for high precision regardless.
int read_private_asks(zylContext* context, zylProfileMapping** mappings, int count,
                      PrivateAsks* asks) {
  tw::Owned<zylPrivInfoFlagType> info = tw::ctx_new_array<zylPrivInfoFlagType>(context, 1);
  if (!info) return zylErrNoMemory;
  for (int i = 0; i < count; ++i) {
    const zylProfileMapping& m = *mappings[i];
    // Each read starts from a clean buffer and the full length, so a short
    // payload never shows the words of the profile read before it.
    std::memset(info.get(), 0, sizeof *info);
    uint32_t length = sizeof *info;
    const bool read = ZYL_GetPrivateInfo(context, m.profile, info.get(), &length) == zylOK;
    if (read && info->privateVersion > kMappingFlagsVersion) {
      const uint32_t word = mapping_flag_word(*info, m);
      if (word & 0x8) asks->clear |= ZYL_XFORM_COMPOSE;
      if (word & 0x10) asks->set |= ZYL_XFORM_HIGH_QUALITY;
      if (word & 0x20) asks->set |= ZYL_XFORM_LARGE_GRID;
    }
    if (m.subClass == kDeviceLinkSubclass &&
        (m.srcSpace == four_cc("XYZ ") || m.dstSpace == four_cc("XYZ "))) {
      asks->set |= ZYL_XFORM_HIGH_QUALITY;
      asks->clear |= ZYL_XFORM_DRAFT | ZYL_XFORM_FLOAT;
    }
    if (read && info->privateVersion > kBlackWordVersion) {
      if (info->blackPreservation & 0x1) asks->set |= ZYL_XFORM_BLACK_COLORS;
      if (info->blackPreservation & 0x2) asks->set |= ZYL_XFORM_BLACK_PIXMAPS;
    }
  }
  return zylOK;
}

int bind(zylContext* context, ListOwner& list, zylXformOperType** out,
         zylProgressCallback progress, unsigned long refcon, unsigned long flags) {
  unsigned long* words = tw::as_words(context);
  void* cb = reinterpret_cast<void*>(progress);
  void* rc = reinterpret_cast<void*>(refcon);
  int result = MV(createXformListHQ)(words, list.list, out, cb, rc, flags, &list.from);
  if (result == zylOK)
    result = MV(createXformList)(words, list.list, out, cb, rc, flags, &list.from);
  return result;
}

// The measured black curve: neutrals (RGB) or the K ramp (otherwise)
// through the destination's own relative round trip. *curve is context
// memory the caller takes over; entries is 768 (three RGB tables) or 256.
int measure_black_curve(zylContext* context, zylProfile* profile, unsigned long flags,
                        uint16_t** curve, unsigned short* entries) {
  *curve = nullptr;
  MappingOwner to_pcs{context}, from_pcs{context};
  int result = ZYL_GetMappingFromProfile(context, profile, kDeviceToPcs, 2, &to_pcs.mapping);
  if (result == zylOK)
    result = ZYL_GetMappingFromProfile(context, profile, kPcsToDevice, 2, &from_pcs.mapping);
  if (result != zylOK) return result;
  zylProfileMapping* pair[2] = {static_cast<zylProfileMapping*>(to_pcs.mapping),
                                static_cast<zylProfileMapping*>(from_pcs.mapping)};
  ListOwner round_trip{context};
  result =
      MV(buildXformListK)(tw::as_words(context), &round_trip.list, pair, 2, flags, nullptr, 0, 2);
  if (result != zylOK) return result;
  // The round trip is a transform of its own: its own plan, never composed.
  const FlagPlan plan = tw::xform::plan_flags(flags, pair, 2, {round_trip.list});
  result = tw::xform::run_passes(tw::as_words(context), round_trip.list, pair, 2, plan);
  if (result != zylOK) return result;

  XformOwner transform{context};
  result = bind(context, round_trip, &transform.xform, nullptr, 0,
                plan.flags & ~static_cast<unsigned long>(ZYL_XFORM_DRAFT | ZYL_XFORM_COMPOSE));
  if (result != zylOK) return result;
  const bool rgb = round_trip.list->curSpace == four_cc("RGB ");
  tw::xform::release_record(round_trip);

  tw::Owned<zylColor16> ramp = tw::ctx_new_array<zylColor16>(context, kRampSize);
  if (!ramp) return zylErrNoMemory;
  for (int i = 0; i < kRampSize; ++i) {
    const uint16_t v = static_cast<uint16_t>(i * 257);
    ramp.get()[i] = rgb ? zylColor16{{v, v, v, 0}} : zylColor16{{0, 0, 0, v}};
  }
  result = ZYL_MatchColors(context, transform.xform, ramp.get(), ramp.get(), kRampSize);
  if (result != zylOK) return result;
  const unsigned short n = rgb ? 3 * kRampSize : kRampSize;
  tw::Owned<uint16_t> table = tw::ctx_new_array<uint16_t>(context, n);
  if (!table) return zylErrNoMemory;
  for (int i = 0; i < kRampSize; ++i) {
    const uint16_t value = ramp.get()[i].channel[rgb ? 0 : 3];
    if (rgb)
      for (int c = 0; c < 3; ++c) table.get()[c * kRampSize + i] = value;
    else
      table.get()[i] = value;
  }
  *curve = table.release();
  *entries = n;
  return zylOK;
}

// The black-preservation list: the caller's chain followed by the
// destination's relative round trip, whose last step is the black model
// with the measured curve.
int build_black_list(zylContext* context, zylProfileMapping** mappings, int count,
                     unsigned long flags, ListOwner& black) {
  zylProfile* last = mappings[count - 1]->profile;
  uint16_t* curve = nullptr;
  unsigned short entries = 0;
  int result = measure_black_curve(context, last, flags, &curve, &entries);
  static_cast<void>(entries);
  if (result != zylOK) return result;
  MappingOwner to_pcs{context}, from_pcs{context};
  result = ZYL_GetMappingFromProfile(context, last, kDeviceToPcs, 2, &to_pcs.mapping);
  if (result == zylOK)
    result = ZYL_GetMappingFromProfile(context, last, kPcsToDevice, 2, &from_pcs.mapping);
  if (result != zylOK) {
    tw::ctx_free(context, curve);
    return result;
  }
  zylProfileMapping* chain[12] = {};
  for (int i = 0; i < count; ++i) chain[i] = mappings[i];
  chain[count] = static_cast<zylProfileMapping*>(to_pcs.mapping);
  chain[count + 1] = static_cast<zylProfileMapping*>(from_pcs.mapping);
  // The curve's length is counted in ramp steps; an RGB curve carries one
  // table per channel after it.
  result = MV(buildXformListK)(tw::as_words(context), &black.list, chain,
                               static_cast<unsigned short>(count + 2), flags, curve, kRampSize,
                               2);
  return result;
}

bool black_spaces_allowed(uint32_t first_in, uint32_t last_out, int count) {
  const bool in_ok =
      first_in == four_cc("CMYK") || first_in == four_cc("RGB ") || first_in == four_cc("GRAY");
  bool out_ok = last_out == four_cc("CMYK") || last_out == four_cc("RGB ");
  if constexpr (!tw::config::kBlackToRgb) out_ok = last_out == four_cc("CMYK");
  return in_ok && out_ok && count >= 2;
}

bool draft_space(uint32_t space) { return space == four_cc("RGB ") || space == four_cc("CMY "); }

// The caller's flags checked and completed by the profiles: what the list
// builders are handed. *resolved is written only on success.
int resolve_flags(zylContext* context, zylProfileMapping** mappings, int count,
                  unsigned long caller, unsigned long* resolved) {
  const zylProfileMapping& first = *mappings[0];
  const zylProfileMapping& last = *mappings[count - 1];
  unsigned long flags = caller;
  if constexpr (tw::config::kMaskCreationFlags) flags &= ZYL_XFORM_FLAG_MASK;
  if constexpr (tw::config::kRefuseDraftGamutCheck) {
    if ((flags & ZYL_XFORM_DRAFT) && last.direction == kGamutCheck) return zylErrUnsupported;
  }
  if constexpr (tw::config::kLargeGridNeedsCompose) {
    if (!(flags & ZYL_XFORM_COMPOSE)) flags &= ~static_cast<unsigned long>(ZYL_XFORM_LARGE_GRID);
  }
  PrivateAsks asks;
  if (const int result = read_private_asks(context, mappings, count, &asks); result != zylOK)
    return result;
  flags = asks.applied_to(flags);
  if (last.direction == kGamutCheck)
    flags &= ~(ZYL_XFORM_COMPOSE | ZYL_XFORM_LARGE_GRID | kBlack);
  if (!black_spaces_allowed(first.srcSpace, last.dstSpace, count)) flags &= ~kBlack;
  if (flags & ZYL_XFORM_DRAFT) {
    if (!draft_space(first.srcSpace) || !draft_space(last.dstSpace)) return zylErrUnsupported;
    // A draft transform is one RGB/CMY table: there is no chain to split
    // black from.
    flags &= ~kBlack;
  }
  if (flags & ZYL_XFORM_FLOAT)
    flags &= ~static_cast<unsigned long>(ZYL_XFORM_DRAFT | ZYL_XFORM_COMPOSE |
                                         ZYL_XFORM_HIGH_QUALITY | ZYL_XFORM_LARGE_GRID);
  if (flags & ZYL_XFORM_DRAFT)
    flags &= ~static_cast<unsigned long>(ZYL_XFORM_COMPOSE | ZYL_XFORM_HIGH_QUALITY |
                                         ZYL_XFORM_LARGE_GRID);
  *resolved = flags;
  return zylOK;
}

// The black-preservation transform's flags. The split runs on the main
// transform's pixel layout: it is composed exactly when the main one was.
unsigned long black_flags(const FlagPlan& plan, bool main_composed) {
  if (main_composed) return plan.flags;
  return plan.flags &
         ~static_cast<unsigned long>(ZYL_XFORM_DRAFT | ZYL_XFORM_COMPOSE | ZYL_XFORM_LARGE_GRID);
}

int create_xform(zylContext* context, zylProfileMapping** mappings, int count,
                 unsigned long caller_flags, zylXformOperType** out, zylProgressCallback progress,
                 unsigned long refcon) {
  unsigned long flags = 0;
  int result = resolve_flags(context, mappings, count, caller_flags, &flags);
  if (result != zylOK) return result;

  if (progress != nullptr && MV(execCallback)(progress, 95, refcon) != 0) return zylOK;

  ListOwner main{context}, black{context};
  unsigned long* words = tw::as_words(context);
  result = MV(buildXformList)(words, &main.list, mappings, static_cast<unsigned short>(count),
                              flags);
  if (result != zylOK) return result;
  const bool preserve_black = (flags & kBlack) != 0;
  if (preserve_black) {
    result = build_black_list(context, mappings, count, flags, black);
    if (result != zylOK) return result;
  }
  // One plan for both lists: the black-preservation transform runs on the
  // main transform's internal pixels, so a kind without a high-precision
  // kernel in either list keeps both at normal precision.
  const FlagPlan plan = tw::xform::plan_flags(flags, mappings, count, {main.list, black.list});
  result = tw::xform::run_passes(words, main.list, mappings, count, plan);
  if (result != zylOK) return result;
  if (preserve_black) {
    result = tw::xform::run_passes(words, black.list, mappings, count, plan);
    if (result != zylOK) return result;
  }

  if (progress != nullptr && MV(execCallback)(progress, 50, refcon) != 0) return zylOK;

  XformOwner made{context}, black_made{context};
  result = bind(context, main, &made.xform, progress, refcon, plan.flags);
  if (result != zylOK) return result;
  tw::xform::release_record(main);
  if (preserve_black) {
    const bool main_composed = (made.xform->flags & ZYL_XFORM_COMPOSE) != 0;
    result =
        bind(context, black, &black_made.xform, progress, refcon, black_flags(plan, main_composed));
    if (result != zylOK) return result;
    tw::xform::release_record(black);
    made.xform->blackXform = black_made.xform;
    black_made.xform = nullptr;
  }
  *out = made.xform;
  made.xform = nullptr;
  return zylOK;
}

}  // namespace

#if !TW_LEGACY
ZYL_API int ZYL_CreateXformExt(zylContext* context, void** mappings, uint16_t count,
                               uint32_t flags, zylXformOperType** out,
                               zylProgressCallback progress, unsigned long refcon,
                               uint32_t /*reserved1*/, uint32_t /*reserved2*/) {
  if (out == nullptr) return zylErrBadArgument;
  *out = nullptr;
  if (context == nullptr) return zylErrNoContext;
  if (mappings == nullptr) return zylErrBadArgument;
  if (count < 1 || count > 10) return zylErrMappingCount;
  // Every entry is checked before any is read.
  for (int i = 0; i < count; ++i)
    if (mappings[i] == nullptr) return zylErrMappingCount;
  return create_xform(context, reinterpret_cast<zylProfileMapping**>(mappings), count, flags, out,
                      progress, refcon);
}
ZYL_GLOBAL_FORM(CreateXformExt,
                (void** mappings, uint16_t count, uint32_t flags, zylXformOperType** out,
                 zylProgressCallback progress, unsigned long refcon, uint32_t reserved1,
                 uint32_t reserved2),
                (mappings, count, flags, out, progress, refcon, reserved1, reserved2))

ZYL_API int ZYL_CreateXform(zylContext* context, void** mappings, uint16_t count,
                            zylXformOperType** out, zylProgressCallback progress,
                            unsigned long refcon, uint32_t flags) {
  return ZYL_CreateXformExt(context, mappings, count, flags, out, progress, refcon, 0, 0);
}
// The global form goes straight to the extended call.
ZYL_API int ZYLCreateXform(void** mappings, uint16_t count, zylXformOperType** out,
                           zylProgressCallback progress, unsigned long refcon, uint32_t flags) {
  return ZYL_CreateXformExt(MV(zyl_GlobalContext), mappings, count, flags, out, progress, refcon,
                            0, 0);
}
#else
ZYL_API int ZYL_CreateXform(zylContext* context, void** mappings, uint16_t count,
                            zylXformOperType** out, zylProgressCallback progress,
                            unsigned long refcon, uint32_t flags) {
  if (out == nullptr) return zylErrBadArgument;
  *out = nullptr;
  if (context == nullptr) return zylErrNoContext;
  if (mappings == nullptr) return zylErrBadArgument;
  if (count < 1 || count > 10) return zylErrMappingCount;
  for (int i = 0; i < count; ++i)
    if (mappings[i] == nullptr) return zylErrMappingCount;
  return create_xform(context, reinterpret_cast<zylProfileMapping**>(mappings), count, flags, out,
                      progress, refcon);
}
ZYL_GLOBAL_FORM(CreateXform,
                (void** mappings, uint16_t count, zylXformOperType** out,
                 zylProgressCallback progress, unsigned long refcon, uint32_t flags),
                (mappings, count, out, progress, refcon, flags))
#endif

ZYL_API int ZYL_GetXformInfo(zylContext* context, zylXformOperType* xform, zylXformInfo* info) {
  if (info == nullptr) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  if (xform == nullptr) return zylErrNoXform;
  info->kind = xform->kind;
  info->inChannels = xform->inChannels;
  info->outChannels = xform->outChannels;
  info->srcSpace = xform->srcSpace;
  info->dstSpace = xform->dstSpace;
  info->flags = xform->flags;
  info->cacheState = xform->cache != nullptr ? -1 : 0;
  for (int32_t& word : info->reserved) word = -1;
  return zylOK;
}
ZYL_GLOBAL_FORM(GetXformInfo, (zylXformOperType * xform, zylXformInfo* info), (xform, info))

namespace {

// Kills every filled slot once. opCount is read again after each Kill: a
// Kill may not change it, but a record is never trusted past its own count.
void kill_operations(unsigned long* context, zylXformOperType* xform) {
  for (int i = 0; i < xform->opCount && i < ZYL_MAX_OPERATIONS; ++i) {
    void* state = xform->state[i];
    if (state == nullptr) continue;
    xform->state[i] = nullptr;
    if (xform->kill[i] != nullptr) xform->kill[i](context, state);
  }
  xform->opCount = 0;
}

}  // namespace

ZYL_INTERNAL int MV(disposeXformOper)(unsigned long* context, zylXformOperType* xform) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr || xform == nullptr) return zylOK;
  if (zylXformOperType* black = xform->blackXform) {
    kill_operations(context, black);
    // The record lives on after this call (grid composition reuses it), so
    // it must not keep pointing at the freed sub-transform.
    xform->blackXform = nullptr;
    tw::ctx_free(ctx, black);
  }
  kill_operations(context, xform);
  return zylOK;
}

ZYL_API int ZYL_DisposeXform(zylContext* context, zylXformOperType* xform) {
  if (context == nullptr) return zylErrNoContext;
  if (xform == nullptr) return zylOK;
  const int result = MV(disposeXformOper)(tw::as_words(context), xform);
  if (result == zylOK) tw::ctx_free(context, xform);
  return result;
}
ZYL_GLOBAL_FORM(DisposeXform, (zylXformOperType * xform), (xform))
