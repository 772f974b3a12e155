// Device-link creation of the legacy build: one call builds the transform,
// samples it and writes the link straight to a file. Nothing reports
// progress and nothing can be cancelled; the writers validate, save and
// close the new profile themselves, so no open link profile ever reaches
// the caller.
#include <cstring>

#include "frame/frame.h"
#include "legacy/legacy.h"
#include "xform/items.h"
#include "xform/link.h"
#include "zyl_profile_info.h"
#include "zyl_xform.h"

namespace {


// ZYL_CreateXform takes at most this many mappings; a chain needing more
// answers its code before anything is built.
constexpr uint16_t kMaxMappings = 10;

// Shared by the 8-bit and 16-bit wrappers below. The link is validated, then saved only if
// validation passed, and it is closed in every case once write_link_profile has made it. The first
// failure wins: if validation fails, the save is skipped, the close still runs, and the validation
// code is returned.
template <class Sample>
int save_link(unsigned long* context, zylProfile** profiles, uint16_t count,
              const zylProfileDescriptor* destination, const Sample* grid, const Sample* centres,
              int points, uint32_t src_space, uint32_t dst_space, unsigned long flags) {
  // The caller's words are turned into a context here, and a null result stops the call before
  // anything is built.
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  // The destination is checked before building, so a missing destination never costs a profile
  // build.
  if (destination == nullptr) return zylErrMissing;
  zylProfile* link = nullptr;
  int result = tw::xform::write_link_profile(context, profiles, count, &link, grid, centres,
                                             points, src_space, dst_space, flags);
  if (result != zylOK) return result;
  result = ZYL_ValidateProfile(ctx, link);
  if (result == zylOK) result = ZYL_SaveProfileAs(ctx, link, destination);
  // Closing is not conditional on result, so the link made above does not outlive this call.
  const int closed = ZYL_CloseProfile(ctx, link);
  // A save error takes precedence; only when everything before succeeded does a failing close
  // become the answer.
  return result != zylOK ? result : closed;
}

// Owners of what the entry point makes.
struct LinkWork {
  zylContext* ctx;
  // Only the first mapping_count entries are live. The rest stay null from the zero initializer.
  void* mappings[kMaxMappings] = {};
  uint16_t mapping_count = 0;
  // This stays null until ZYL_CreateXform fills it; the destructor disposes it only when set.
  zylXformOperType* xform = nullptr;
  // These are untyped so that either the 8-bit or the 16-bit tables can be parked here for
  // release.
  void* grid = nullptr;
  void* centres = nullptr;

  explicit LinkWork(zylContext* c) : ctx(c) {}
  // work is a local of ZYL_CreateLinkProfile, so this runs on every return after it is declared.
  // That includes failures in mapping, transform creation, composing or saving.
  ~LinkWork() {
    tw::ctx_free(ctx, grid);
    tw::ctx_free(ctx, centres);
    for (uint16_t i = 0; i < mapping_count; ++i) ZYL_DisposeMapping(ctx, mappings[i]);
    if (xform != nullptr) ZYL_DisposeXform(ctx, xform);
  }
  // An eleventh mapping is refused with zylErrMappingCount before the profile is read. A failed
  // lookup stores nothing. The intent is narrowed to 16 bits, so 0x10001 is passed as 1.
  int map(zylProfile* profile, uint32_t direction, uint32_t intent) {
    if (mapping_count == kMaxMappings) return zylErrMappingCount;
    void* mapping = nullptr;
    const int result =
        ZYL_GetMappingFromProfile(ctx, profile, direction, uint16_t(intent), &mapping);
    if (result == zylOK) mappings[mapping_count++] = mapping;
    return result;
  }
};

}  // namespace

// Fixes the sample type of save_link to bytes.
ZYL_INTERNAL int MV(saveLinkProfile)(unsigned long* context, zylProfile** profiles,
                                     uint16_t count, const zylProfileDescriptor* destination,
                                     const uint8_t* gridTable, const uint8_t* centreTable,
                                     int gridPoints, uint32_t srcSpace, uint32_t dstSpace,
                                     unsigned long flags) {
  return save_link(context, profiles, count, destination, gridTable, centreTable, gridPoints,
                   srcSpace, dstSpace, flags);
}

// Same as above with 16-bit samples.
ZYL_INTERNAL int MV(saveLinkProfileHQ)(unsigned long* context, zylProfile** profiles,
                                       uint16_t count, const zylProfileDescriptor* destination,
                                       const uint16_t* gridTable, const uint16_t* centreTable,
                                       int gridPoints, uint32_t srcSpace, uint32_t dstSpace,
                                       unsigned long flags) {
  return save_link(context, profiles, count, destination, gridTable, centreTable, gridPoints,
                   srcSpace, dstSpace, flags);
}

// Arguments are checked, then each profile is mapped in chain order and one transform is built
// from the mappings. The transform is sampled into a grid and centre table on the 16-bit or 8-bit
// route, and the sample is handed to the writer. Everything made along the way is owned by work.
ZYL_API int ZYL_CreateLinkProfile(zylContext* context, zylProfile** profiles, uint32_t count,
                                  uint32_t intent, uint32_t flags,
                                  const zylProfileDescriptor* destination) {
  const int checked = tw::xform::check_link_request(context, profiles, count, intent, destination);
  if (checked != zylOK) return checked;
  // Only the two file location kinds are written; any other destination returns
  // zylErrNotImplemented.
  if (destination->locationType != zylLocationFile &&
      destination->locationType != zylLocationFileAlt)
    return zylErrNotImplemented;
  flags &= ZYL_XFORM_FLAG_MASK;
  // No upper bound on the count of its own: a chain longer than the
  // transform takes stops at the first mapping too many, before any
  // profile past it is read.
  const uint32_t readable = count < kMaxMappings ? count : kMaxMappings;
  // With count 12 only profiles 0..9 are checked here, so a null at index 10 or later is not
  // reported by this loop.
  for (uint32_t i = 0; i < readable; ++i)
    if (profiles[i] == nullptr) return zylErrBadArgument;

  // Declared only after the plain argument checks, so those early returns have nothing to release.
  LinkWork work(context);
  int result = tw::xform::map_link_chain(
      profiles, count,
      [&](zylProfile* p, uint32_t direction, uint32_t) { return work.map(p, direction, intent); });
  if (result != zylOK) return result;

  result = ZYL_CreateXform(context, work.mappings, work.mapping_count, &work.xform, nullptr, 0,
                           flags);
  if (result != zylOK) return result;
  // A success code with no transform is still treated as failure.
  if (work.xform == nullptr) return zylErrNoXform;

  unsigned long* words = tw::as_words(context);
  // The save uses the transform's own flags rather than the masked caller flags.
  const uint32_t xflags = work.xform->flags;
  int points = 0;
  uint32_t src = 0, dst = 0;
  const uint16_t linked = static_cast<uint16_t>(count);
  // The 16-bit route adds ZYL_XFORM_HIGH_QUALITY to the flags it saves with.
  if (tw::xform::link_on_16bit_route(work.xform)) {
    uint16_t *grid = nullptr, *centres = nullptr;
    result = MV(findComposeTblHQ)(words, work.xform, &grid, &centres, &points, &src, &dst,
                                  nullptr);
    // The tables are handed to work before result is tested, so they are released even when
    // composing or saving fails.
    work.grid = grid;
    work.centres = centres;
    if (result == zylOK)
      result = MV(saveLinkProfileHQ)(words, profiles, linked, destination, grid, centres, points,
                                     src, dst, xflags | ZYL_XFORM_HIGH_QUALITY);
  } else {
    uint8_t *grid = nullptr, *centres = nullptr;
    result = MV(findComposeTbl)(words, work.xform, &grid, &centres, &points, &src, &dst, nullptr);
    work.grid = grid;
    work.centres = centres;
    if (result == zylOK)
      result = MV(saveLinkProfile)(words, profiles, linked, destination, grid, centres, points,
                                   src, dst, xflags);
  }
  return result;
}

ZYL_GLOBAL_FORM(CreateLinkProfile,
                (zylProfile * *profiles, uint32_t count, uint32_t intent, uint32_t flags,
                 const zylProfileDescriptor* destination),
                (profiles, count, intent, flags, destination))
