// Transforms straight from profiles: colour matching (source, optional
// proof, destination), gamut checking, the single-profile
// colorimetric-to-device transform.
//
// Every call releases what it made whatever the outcome: mappings, profiles
// it opened from descriptors, and on failure the partly made transform.
// Profiles passed as handles stay open and the caller's.
#include <cstring>

#include "frame/progress.h"
#include "profile/readers_internal.h"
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
// The longest chain these entry points build has four mappings: the source, a proof without a
// preview mapping (two mappings), and the destination.
constexpr int kMaxEntryMappings = 4;

// The profiles a call opened from descriptors, closed on every exit. Not
// copyable: a copy would close them twice.
struct Profiles {
  zylContext* context;
  // Slot 0 holds the source, slot 1 the proof and slot 2 the destination. Zero-initialising the
  // slots lets the destructor skip profiles that were never opened.
  zylProfile* opened[3] = {};
  explicit Profiles(zylContext* c) : context(c) {}
  ~Profiles() {
    for (zylProfile* p : opened)
      if (p != nullptr) ZYL_CloseProfile(context, p);
  }
  Profiles(const Profiles&) = delete;
  Profiles& operator=(const Profiles&) = delete;
};

// The chain's mappings in order, disposed of on every exit. Not copyable.
struct Mappings {
  zylContext* context;
  // Entries are filled in call order from slot 0, and count is the number of mappings added so
  // far.
  void* list[kMaxEntryMappings] = {};
  uint16_t count = 0;
  explicit Mappings(zylContext* c) : context(c) {}
  Mappings(const Mappings&) = delete;
  Mappings& operator=(const Mappings&) = delete;
  // This walks all kMaxEntryMappings slots rather than count, so whatever the bypass adjustment
  // left in the array is disposed of. Slots that were never filled are passed as null.
  ~Mappings() {
    for (void*& m : list) {
      ZYL_DisposeMapping(context, m);
      m = nullptr;
    }
  }
  // The mapping is stored, and count advanced, only when the lookup returns zylOK, so on failure
  // count still equals the number of mappings held. Callers add at most kMaxEntryMappings
  // mappings.
  int add(zylProfile* profile, uint32_t direction, uint16_t intent) {
    void* m = nullptr;
    const int result = ZYL_GetMappingFromProfile(context, profile, direction, intent, &m);
    if (result == zylOK) list[count++] = m;
    return result;
  }
  // This casts a stored slot back to the mapping type that the transform builders take.
  zylProfileMapping* at(int i) { return static_cast<zylProfileMapping*>(list[i]); }
};

// The profile lands in the caller's slot, which then owns it until the Profiles destructor runs.
int open_read(zylContext* context, const zylProfileDescriptor* where, zylProfile** out) {
  return ZYL_OpenProfile(context, where, out, 1);
}

// The proof's place in the chain: its preview mapping, or when it has none
// its own device round trip.
int add_proof(Mappings& m, zylProfile* proof, uint16_t intent) {
  // The preview (PCS-to-PCS) mapping is tried first. Only zylErrMappingAbsent falls through to the
  // round trip; any other error is returned as it is.
  int result = m.add(proof, kPcsToPcs, intent);
  if (result != zylErrMappingAbsent) return result;
  // The fallback adds PCS-to-device and then device-to-PCS, so the chain stays in PCS around the
  // proof. With a source and a destination the chain then holds 1 + 2 + 1 = 4 mappings.
  result = m.add(proof, kPcsToDevice, intent);
  if (result == zylOK) result = m.add(proof, kDeviceToPcs, intent);
  return result;
}

// On failure, the transform partly made in *out is disposed of and *out is nulled. On success, the
// result passes through and *out is kept.
int finish(zylContext* context, int result, zylXformOperType** out) {
  if (result != zylOK && *out != nullptr) {
    ZYL_DisposeXform(context, *out);
    *out = nullptr;
  }
  return result;
}

}  // namespace

ZYL_API int ZYL_CreateColorMatchingXform(zylContext* context, zylProfileDescriptor* source,
                                         zylProfileDescriptor* destination,
                                         zylProfileDescriptor* proof, zylXformOperType** out,
                                         zylProgressCallback progress, unsigned long refcon,
                                         uint32_t flags, uint16_t intent) {
  // out is checked before anything else and cleared at once, so every later error return leaves
  // *out null.
  if (out == nullptr) return zylErrBadArgument;
  *out = nullptr;
  if (context == nullptr) return zylErrNoContext;
  if constexpr (tw::config::kMaskCreationFlags) flags &= ZYL_XFORM_FLAG_MASK;
  if constexpr (tw::config::kCheckIntentRange) {
    // Only intents 1 to 4 are accepted.
    if (intent < 1 || intent > 4) return zylErrBadArgument;
  }
  // Mappings is declared after Profiles, so it is destroyed first: the mappings are disposed of
  // before the profiles they came from are closed.
  Profiles profiles{context};
  Mappings m{context};
  int result = zylOK;
  // With a source, every given profile is opened first, and only then are the mappings built in
  // chain order: source device-to-PCS, then the proof, then destination PCS-to-device.
  if (source != nullptr) {
    result = open_read(context, source, &profiles.opened[0]);
    if (result == zylOK && proof != nullptr)
      result = open_read(context, proof, &profiles.opened[1]);
    if (result == zylOK && destination != nullptr)
      result = open_read(context, destination, &profiles.opened[2]);
    if (result == zylOK) result = m.add(profiles.opened[0], kDeviceToPcs, intent);
    if (result == zylOK && proof != nullptr) result = add_proof(m, profiles.opened[1], intent);
    if (result == zylOK && destination != nullptr)
      result = m.add(profiles.opened[2], kPcsToDevice, intent);
    if (result != zylOK) return finish(context, result, out);
    // The count is widened to unsigned long because the adjustment reads and rewrites it through a
    // pointer.
    unsigned long count = m.count;
    if (MV(bypassAdjustment)(tw::as_words(context),
                             reinterpret_cast<zylProfileMapping**>(m.list), &count) == 1) {
      flags |= ZYL_XFORM_COMPOSE;
      // The first mapping was released by the adjustment; the rewritten
      // array is what gets disposed of.
      m.count = static_cast<uint16_t>(count);
    }
    // The transform is built from m.count mappings, which is either the count the adjustment
    // returned or the number added.
    result = ZYL_CreateXform(context, m.list, m.count, out, progress, refcon, flags);
    return finish(context, result, out);
  }
  // Without a source, the only accepted form is a destination alone. A proof, or a missing
  // destination, gives zylErrLocation.
  if (proof != nullptr || destination == nullptr) return zylErrLocation;
  result = open_read(context, destination, &profiles.opened[2]);
  if (result == zylOK) result = m.add(profiles.opened[2], kPcsToDevice, intent);
  if (result != zylOK) return finish(context, result, out);
  // A chain of the single destination mapping is accepted only if the null-source adjustment
  // returns nonzero. When it is accepted, the compose flag is always set.
  if (MV(bypassAdjustmentForNULLSrc)(tw::as_words(context), m.at(0)) == 0) return zylErrLocation;
  flags |= ZYL_XFORM_COMPOSE;
  result = ZYL_CreateXform(context, m.list, m.count, out, progress, refcon, flags);
  return finish(context, result, out);
}
ZYL_API int ZYLCreateColorMatchingXform(zylProfileDescriptor* source,
                                        zylProfileDescriptor* destination,
                                        zylProfileDescriptor* proof, zylXformOperType** out,
                                        zylProgressCallback progress, unsigned long refcon,
                                        uint32_t flags, uint16_t intent) {
  // This is the same call, run on the global context.
  return ZYL_CreateColorMatchingXform(MV(zyl_GlobalContext), source, destination, proof, out,
                                      progress, refcon, flags, intent);
}

ZYL_API int ZYL_CreateGamutCheckingXform(zylContext* context, zylProfileDescriptor* source,
                                         zylProfileDescriptor* destination,
                                         zylXformOperType** out, zylProgressCallback progress,
                                         unsigned long refcon, uint32_t flags, uint16_t intent) {
  if (out == nullptr) return zylErrBadArgument;
  *out = nullptr;
  if (context == nullptr) return zylErrNoContext;
  // A gamut check always needs a source, while the destination is optional.
  if (source == nullptr) return zylErrLocation;
  // Unlike colour matching, the flags are masked and the intent range checked whatever the
  // configuration.
  flags &= ZYL_XFORM_FLAG_MASK;
  if (intent < 1 || intent > 4) return zylErrBadArgument;
  // Depending on the configuration, a draft request is either refused with zylErrUnsupported or
  // has its draft and compose bits cleared.
  if constexpr (tw::config::kRefuseDraftGamutCheck) {
    if (flags & ZYL_XFORM_DRAFT) return zylErrUnsupported;
  } else {
    flags &= ~static_cast<uint32_t>(ZYL_XFORM_DRAFT | ZYL_XFORM_COMPOSE);
  }
  Profiles profiles{context};
  Mappings m{context};
  int result = open_read(context, source, &profiles.opened[0]);
  // With a destination, the chain is source device-to-PCS followed by the destination's
  // gamut-check mapping. Without one, the chain is the source's own gamut-check mapping alone.
  if (result == zylOK && destination != nullptr) {
    result = open_read(context, destination, &profiles.opened[2]);
    if (result == zylOK) result = m.add(profiles.opened[0], kDeviceToPcs, intent);
    if (result == zylOK) result = m.add(profiles.opened[2], kGamutCheck, intent);
  } else if (result == zylOK) {
    result = m.add(profiles.opened[0], kGamutCheck, intent);
  }
  if (result == zylOK)
    result = ZYL_CreateXform(context, m.list, m.count, out, progress, refcon, flags);
  return finish(context, result, out);
}
ZYL_API int ZYLCreateGamutCheckingXform(zylProfileDescriptor* source,
                                        zylProfileDescriptor* destination,
                                        zylXformOperType** out, zylProgressCallback progress,
                                        unsigned long refcon, uint32_t flags, uint16_t intent) {
  return ZYL_CreateGamutCheckingXform(MV(zyl_GlobalContext), source, destination, out, progress,
                                      refcon, flags, intent);
}

#if !TW_LEGACY

// Profiles come in as handles and are neither opened nor closed here, so only the mappings are
// released on exit.
ZYL_API int ZYL_CreateColorMatchingXformFromProfileHandles(
    zylContext* context, zylProfile* source, zylProfile* destination, zylProfile* proof,
    zylXformOperType** out, zylProgressCallback progress, unsigned long refcon, uint32_t flags,
    uint16_t intent) {
  if (out == nullptr) return zylErrBadArgument;
  *out = nullptr;
  if (context == nullptr) return zylErrNoContext;
  if (source == nullptr) return zylErrBadArgument;
  if (intent < 1 || intent > 4) return zylErrBadArgument;
  // The flags are masked after validation, and whatever the configuration.
  flags &= ZYL_XFORM_FLAG_MASK;
  Mappings m{context};
  int result = m.add(source, kDeviceToPcs, intent);
  // A proof is placed exactly as in the descriptor form: its preview mapping, or else its device
  // round trip.
  if (result == zylOK && proof != nullptr) result = add_proof(m, proof, intent);
  if (result == zylOK && destination != nullptr) result = m.add(destination, kPcsToDevice, intent);
  if (result == zylOK)
    result = ZYL_CreateXform(context, m.list, m.count, out, progress, refcon, flags);
  return finish(context, result, out);
}
ZYL_API int ZYLCreateColorMatchingXformFromProfileHandles(zylProfile* source,
                                                          zylProfile* destination,
                                                          zylProfile* proof,
                                                          zylXformOperType** out,
                                                          zylProgressCallback progress,
                                                          unsigned long refcon, uint32_t flags,
                                                          uint16_t intent) {
  return ZYL_CreateColorMatchingXformFromProfileHandles(MV(zyl_GlobalContext), source,
                                                        destination, proof, out, progress, refcon,
                                                        flags, intent);
}

ZYL_API int ZYL_CreateGamutCheckingXformFromProfileHandles(zylContext* context,
                                                           zylProfile* source,
                                                           zylProfile* destination,
                                                           zylXformOperType** out,
                                                           zylProgressCallback progress,
                                                           unsigned long refcon, uint32_t flags,
                                                           uint16_t intent) {
  if (out == nullptr) return zylErrBadArgument;
  *out = nullptr;
  if (context == nullptr) return zylErrNoContext;
  // Both handles are required here, whereas the descriptor form lets the destination be left out.
  if (source == nullptr || destination == nullptr) return zylErrBadArgument;
  if (intent < 1 || intent > 4) return zylErrBadArgument;
  // The draft bit is tested on the caller's unmasked word and always refused, never stripped.
  if (flags & ZYL_XFORM_DRAFT) return zylErrUnsupported;
  flags &= ZYL_XFORM_FLAG_MASK;
  Mappings m{context};
  int result = m.add(source, kDeviceToPcs, intent);
  if (result == zylOK) result = m.add(destination, kGamutCheck, intent);
  if (result == zylOK)
    result = ZYL_CreateXform(context, m.list, m.count, out, progress, refcon, flags);
  return finish(context, result, out);
}
ZYL_API int ZYLCreateGamutCheckingXformFromProfileHandles(zylProfile* source,
                                                          zylProfile* destination,
                                                          zylXformOperType** out,
                                                          zylProgressCallback progress,
                                                          unsigned long refcon, uint32_t flags,
                                                          uint16_t intent) {
  return ZYL_CreateGamutCheckingXformFromProfileHandles(MV(zyl_GlobalContext), source,
                                                        destination, out, progress, refcon, flags,
                                                        intent);
}

// The context comes in as words and the profile as an untyped pointer, and both are converted
// before use. On success *out holds the transform.
ZYL_API int ZYL_CreateColorimetricToDeviceColorsHdl(unsigned long* context, void* profile,
                                                    unsigned char** out,
                                                    zylProgressCallback progress,
                                                    unsigned long refcon, unsigned long flags,
                                                    unsigned short intent,
                                                    viewingCondition* record) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (record == nullptr || out == nullptr) return zylErrBadArgument;
  *out = nullptr;
  // Never composed, never draft, and floating-point kernels take the
  // same normalisation as every other creation.
  flags &= ZYL_XFORM_FLAG_MASK;
  // These bits are cleared after masking, so no caller flag can ask for draft, compose or the
  // large grid here.
  flags &= ~static_cast<unsigned long>(ZYL_XFORM_DRAFT | ZYL_XFORM_COMPOSE |
                                       ZYL_XFORM_LARGE_GRID);
  // With the float flag set, high quality is dropped. For example, FLOAT plus HIGH_QUALITY leaves
  // only FLOAT.
  if (flags & ZYL_XFORM_FLOAT) flags &= ~static_cast<unsigned long>(ZYL_XFORM_HIGH_QUALITY);
  zylProfile* p = static_cast<zylProfile*>(profile);
  // A null profile is reported only after the context, record and out checks, so *out has already
  // been cleared.
  if (p == nullptr) return zylErrLocation;
  if (intent < 1 || intent > 4) return zylErrBadArgument;
  zylProfileInfo header{};
  int result = ZYL_GetProfileInfo(ctx, p, &header);
  if (result != zylOK) return result;
  // A device link profile is refused with zylErrClassNotUsable.
  if (header.deviceClass == four_cc("link")) return zylErrClassNotUsable;
  unsigned long subclass = 0, signature = 0, reverse = 0, table_model = 0;
  long is_private = 0, reverse_private = 0;
  // Intent 4 is passed to the subclass query as 2, while intents 1 to 3 go through unchanged. Any
  // failure of the query ends creation.
  result = MV(getProfileSubClass)(context, p, &subclass, kPcsToDevice, intent == 4 ? 2 : intent,
                                  &signature, &is_private, &reverse, &reverse_private,
                                  &table_model);
  if (result != zylOK) return result;
  // The caller keeps the profile, so only this single mapping is released on exit.
  Mappings m{ctx};
  result = m.add(p, kPcsToDevice, intent);
  if (result != zylOK) return result;
  // The builders work on a copy of the caller's viewing record. intentIndex is zero-based, so
  // intent 3 becomes 2.
  zylPrivateVC working{};
  working.record = *record;
  working.intentIndex = static_cast<uint16_t>(intent - 1);
  // A nonzero return from the progress callback stops creation here with zylOK, and *out is left
  // null.
  if (progress != nullptr && MV(execCallback)(progress, 95, refcon) != 0) return zylOK;

  // The owner holds the built list and the record that the creators use, so an early return
  // releases them.
  tw::xform::ListOwner owner{ctx};
  zylProfileMapping* chain[1] = {m.at(0)};
  result = MV(buildSingleXformList)(context, &owner.list, chain, &working, flags, 0);
  if (result != zylOK) return result;
  zylXformListType* list = owner.list;
  // With a single mapping whose bypassFlag is set, plan_flags clears high quality before the
  // precision is chosen.
  const tw::xform::FlagPlan plan = tw::xform::plan_flags(flags, chain, 1, {list});
  // The passes run in order: adjustment, bypass elimination, optimisation, then precision
  // adjustment. The first failure stops the rest.
  result = tw::xform::run_passes(context, list, chain, 1, plan);
  if (result != zylOK) return result;
  if (progress != nullptr && MV(execCallback)(progress, 50, refcon) != 0) return zylOK;
  // The working record is copied back to the caller only when the caller's record has adaptation
  // 0.
  if (record->adaptation == 0) *record = working.record;
  zylXformOperType* xform = nullptr;
  // The high-precision creator runs first. The normal creator then runs on the same list and
  // transform only if the first one returned zylOK.
  result = MV(createXformListHQ)(context, list, &xform, reinterpret_cast<void*>(progress),
                                 reinterpret_cast<void*>(refcon), plan.flags, &owner.from);
  if (result == zylOK)
    result = MV(createXformList)(context, list, &xform, reinterpret_cast<void*>(progress),
                                 reinterpret_cast<void*>(refcon), plan.flags, &owner.from);
  // On failure, a partly made transform is disposed of here, since finish() is not used in this
  // function.
  if (result != zylOK) {
    if (xform != nullptr) ZYL_DisposeXform(ctx, xform);
    return result;
  }
  // The owner's record is released only after both creators succeed, and then the transform is
  // tagged with its kind.
  tw::xform::release_record(owner);
  xform->kind = ZYL_XFORM_COLORIMETRIC_TO_DEVICE;
  *out = reinterpret_cast<unsigned char*>(xform);
  return zylOK;
}

// Entry points that exist for callers of the interface but do nothing.
ZYL_API int ZYL_CreateColorimetricToDeviceGamutCheckingXform(void) {
  // These entry points take no arguments and always return zylErrNotImplemented, without touching
  // any context.
  return zylErrNotImplemented;
}
ZYL_API int ZYL_CreateDeviceToColorimetricColorsXform(void) { return zylErrNotImplemented; }
ZYL_API int ZYL_CreateColorimetricToDeviceColorsXform(void) { return zylErrNotImplemented; }
ZYL_API int ZYLCreateColorimetricToDeviceGamutCheckingXform(void) {
  return zylErrNotImplemented;
}
ZYL_API int ZYLCreateDeviceToColorimetricColorsXform(void) { return zylErrNotImplemented; }
ZYL_API int ZYLCreateColorimetricToDeviceColorsXform(void) { return zylErrNotImplemented; }

#endif
