// Pixel-map matching: the two pixel-map drivers and the public operations.
// They follow the colour-list drivers chunk by chunk, with the pixmap movers
// for addressing, progress reports every 512 chunks, cancellation, a
// backward walk for destinations laid over narrower source pixels, and an
// in-place path for interleaved 8-bit pixels of compact transforms.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "frame/match_driver.h"
#include "frame/match_pixmap.h"
#include "frame/movers_pixmap.h"
#include "frame/progress.h"

namespace tw::match {
namespace {

// The countdown in xform_pixmap and the progress step both use it: a report comes on the chunk
// after 512 more have passed since the start or the previous report.
constexpr uint32_t kChunksPerReport = 512;

// Only the two specialisations below exist; each gives the driver its channel limit and its input
// and output movers, so xform_pixmap is written once for both map types.
template <class Pixmap>
struct PixmapMovers;

template <>
struct PixmapMovers<zylPixmap> {
  // Basic maps use one pair of movers whatever the plan; kCapacity bounds the channel counts the
  // driver accepts.
  static constexpr int kCapacity = 4;
  using In = int (*)(unsigned long*, const zylPixmap*, uint16_t*, unsigned long, long, long*,
                     long, unsigned long);
  using Out = int (*)(unsigned long*, const uint16_t*, const zylPixmap*, unsigned long*, long,
                      long, unsigned long, unsigned long);
  static In input(const Plan&) { return MV(cpbuffer2internal); }
  static Out output(const Plan&) { return MV(cpinternal2buffer); }
};

template <>
struct PixmapMovers<zylExPixmap> {
  static constexpr int kCapacity = 10;
  using In = int (*)(unsigned long*, const zylExPixmap*, uint16_t*, unsigned long, long, long*,
                     long, unsigned long);
  using Out = int (*)(unsigned long*, const uint16_t*, const zylExPixmap*, unsigned long*, long,
                      long, unsigned long, unsigned long);
  // Extended maps pick the _ex mover for a side the plan marks wide and the _nor mover otherwise,
  // once per call.
  static In input(const Plan& p) {
    return p.wide_in ? MV(cpbuffer2internal_ex) : MV(cpbuffer2internal_nor);
  }
  static Out output(const Plan& p) {
    return p.wide_out ? MV(cpinternal2buffer_ex) : MV(cpinternal2buffer_nor);
  }
};

// The in-place path: the operations run straight on the caller's memory,
// each 4-byte group read as one compact internal pixel. Only when the
// source channels end each group with consecutive bytes and the destination
// channels are the same group's bytes right-aligned, and when no stage of
// the chain needs wider pixels than the group holds.
// The extended maps' driver always converts through the work buffer.
template <class Pixmap>
bool converts_in_place(const Plan& plan, const Pixmap& src, const Pixmap& dst) {
  // Extended maps stop here, so only basic maps reach the tests below.
  if constexpr (!std::is_same_v<Pixmap, zylPixmap>) return false;
  // A plan with float operations, hq or wide set, or with the cache or the black split in use,
  // keeps the work-buffer path.
  if (!plan.compact || plan.float_ops || plan.hq || plan.wide) return false;
  if (plan.use_cache || plan.use_split) return false;
  // Regions and packed pixels break the fixed stride of 4 bytes per pixel that the in-place walk
  // assumes.
  if (src.useRegion || dst.useRegion || src.packed || dst.packed) return false;
  if (src.bytesPerPixel != 4 || dst.bytesPerPixel != 4) return false;
  const int in = src.channelCount;
  const int out = dst.channelCount;
  const auto* first = static_cast<const uint8_t*>(src.channelBase[0]);
  for (int j = 0; j < in; ++j) {
    if (src.bitsPerChannel[j] != 8) return false;
    if (static_cast<const uint8_t*>(src.channelBase[j]) != first + j) return false;
  }
  // The source channels must be the last `in` bytes of a 4-aligned group: for in = 3, first % 4
  // must be 1, so the channels are bytes 1 to 3.
  if (reinterpret_cast<uintptr_t>(first) % 4 != uintptr_t(4 - in)) return false;
  for (int j = 0; j < out; ++j) {
    if (dst.bitsPerChannel[j] != 8) return false;
    // Destination channel j must sit at byte 4 - out + j of the same group: for in = 3 and out = 4
    // that is first - 1 onward, bytes 0 to 3; for out = 1, byte 3 only.
    if (static_cast<const uint8_t*>(dst.channelBase[j]) != first + in - out + j) return false;
  }
  return true;
}

template <class Pixmap>
int xform_pixmap(unsigned long* context, unsigned char* xform_bytes, const Pixmap* src,
                 const Pixmap* dst, zylProgressCallback progress, unsigned long refcon,
                 long check) {
  using Movers = PixmapMovers<Pixmap>;
  if (context == nullptr) return zylErrNoContext;
  if (xform_bytes == nullptr) return zylErrNoXform;
  if (src == nullptr || dst == nullptr) return zylErrBadArgument;
  // Map records of a version above 1 are refused before the transform is looked at.
  if (src->version > 1 || dst->version > 1) return zylErrPixmap;
  auto& xform = *reinterpret_cast<zylXformOperType*>(xform_bytes);
  // Any non-zero check selects check mode; the public check entries pass -1, the match entries 0.
  const Mode mode = check != 0 ? Mode::kCheck : Mode::kMatch;
  int status = check_kind(xform, mode);
  if (status != zylOK) return status;
  // With the one-channel result maps of the check entries, this also requires a check transform to
  // have exactly one output channel.
  if (xform.inChannels != src->channelCount || xform.outChannels != dst->channelCount ||
      src->pixelCount != dst->pixelCount)
    return zylErrPixmap;
  // A record holds at most its arrays' worth of channels.
  if (src->channelCount > Movers::kCapacity || dst->channelCount > Movers::kCapacity)
    return zylErrPixmap;
  if (!operations_usable(xform)) return zylErrNoXform;

  const uint32_t pixels = src->pixelCount;
  // An empty map converts nothing and needs no buffers.
  if (pixels == 0) return zylOK;
  // Non-zero when destination pixels take more bytes than source pixels and both maps, or neither,
  // use a region; both movers receive it with every chunk.
  const long backward =
      src->bytesPerPixel < dst->bytesPerPixel && (src->useRegion != 0) == (dst->useRegion != 0);

  Plan plan;
  // The plan is made for an unbounded count, so its chunk follows the transform alone; the map's
  // size only clamps it below.
  status = make_plan(xform, mode, ZYL_XFORM_BLACK_PIXMAPS, UINT32_MAX, &plan);
  if (status != zylOK) return status;
  // Progress falls by `step` every 512 chunks, in single precision.
  const uint32_t per_report = plan.chunk * kChunksPerReport;
  // Example: chunk 1024 gives per_report 524288; with 1,000,000 pixels step is about 52.43, so the
  // first report passes 47. A map no larger than one report span gets a step of 100.
  const float step = per_report < pixels
                         ? static_cast<float>(double(per_report) * 100.0 / double(pixels))
                         : 100.0f;
  // Done after the step, so the step uses the transform's chunk; the clamp keeps the chunk no
  // larger than the map, which bounds n and the movers' limit.
  plan.chunk = std::min(plan.chunk, pixels);

  zylContext* ctx = as_context(context);
  Buffers buffers;
  // Allocates the work buffers for this plan and clears any cache skip state left by an earlier
  // call; a failure returns before any pixel is touched.
  status = buffers.start(ctx, plan, xform);
  if (status != zylOK) return status;

  // Check mode writes gamut bytes to a separate one-channel map, so it always goes through the
  // work buffer.
  const bool in_place = mode == Mode::kMatch && converts_in_place(plan, *src, *dst);
  // Steps back from the first channel to the start of its group, which the alignment test made a
  // multiple of 4.
  uint8_t* in_place_pixels =
      in_place ? static_cast<uint8_t*>(src->channelBase[0]) - (4 - src->channelCount) : nullptr;
  const auto input = Movers::input(plan);
  const auto output = Movers::output(plan);
  uint16_t* work = buffers.work.get();

  unsigned long position = 0;
  uint32_t countdown = kChunksPerReport;
  float value = 100.0f;
  bool reported = false;
  while (position < pixels) {
    uint16_t n;
    if (in_place) {
      // Counts in pixels of 4 bytes, the caller's memory serving as the work pixels; the
      // destination bytes are written by the operations themselves.
      n = static_cast<uint16_t>(std::min<unsigned long>(plan.chunk, pixels - position));
      run_chunk(context, xform, plan, buffers, reinterpret_cast<uint16_t*>(in_place_pixels), n);
      position += n;
      in_place_pixels += size_t(4) * n;
    } else {
      long moved = 0;
      status = input(context, src, work, position, backward, &moved, long(plan.chunk),
                     plan.move_flags);
      // Mover failures return at once; pixels of earlier chunks stay converted.
      if (status != zylOK) return status;
      // A mover that moves nothing would never let the walk end.
      if (moved <= 0 || moved > long(plan.chunk)) return zylErrPixmap;
      n = static_cast<uint16_t>(moved);
      run_chunk(context, xform, plan, buffers, work, n);
      const unsigned long before = position;
      // The output mover advances position; the test after it requires exactly n pixels written,
      // so input and output stay in step.
      status = output(context, work, dst, &position, backward, n, plan.move_flags, 0);
      if (status != zylOK) return status;
      if (position != before + n) return zylErrPixmap;
    }
    // Reports come only with a callback; without one the countdown keeps falling and wraps, with
    // no effect.
    if (countdown == 0 && progress != nullptr) {
      value = static_cast<float>(double(value) - double(step));
      reported = true;
      countdown = kChunksPerReport;
      // A non-zero answer from the callback cancels: the call stops with zylOK and keeps what it
      // has written.
      if (MV(execCallback)(progress, static_cast<long>(value), refcon) != 0) return zylOK;
    }
    --countdown;
  }
  // A final 0 goes out only when at least one report was made, so maps shorter than one report
  // span get no progress calls.
  if (reported && progress != nullptr) MV(execCallback)(progress, 0, refcon);
  return zylOK;
}

// The one-channel 8-bit map that a check writes its gamut bytes into.
template <class Pixmap>
Pixmap result_map(const zylBitmap& bitmap) {
  // Zero-initialised, so fields not set below stay 0; version 1 passes the driver's version test.
  Pixmap map{};
  map.version = 1;
  map.channelCount = 1;
  map.channelBase[0] = bitmap.base;
  map.pixelCount = bitmap.pixelCount;
  map.bitsPerChannel[0] = 8;
  map.bytesPerPixel = 1;
  // The result bitmap's region and row bytes carry over, so the movers address the gamut bytes the
  // way the bitmap lays them out.
  map.useRegion = bitmap.useRegion;
  map.rowBytes = bitmap.rowBytes;
  for (int i = 0; i < 4; ++i) map.region[i] = bitmap.region[i];
  map.packed = 0;
  return map;
}

}  // namespace
}  // namespace tw::match

// Both internal entries instantiate the one driver; their check argument alone selects the mode.
ZYL_INTERNAL int MV(xformPixmap)(unsigned long* context, unsigned char* xform,
                                 const zylPixmap* src, const zylPixmap* dst,
                                 zylProgressCallback progress, unsigned long refcon, long check) {
  return tw::match::xform_pixmap(context, xform, src, dst, progress, refcon, check);
}

ZYL_INTERNAL int MV(xformExPixmap)(unsigned long* context, unsigned char* xform,
                                   const zylExPixmap* src, const zylExPixmap* dst,
                                   zylProgressCallback progress, unsigned long refcon,
                                   long check) {
  return tw::match::xform_pixmap(context, xform, src, dst, progress, refcon, check);
}

using tw::match::bytes_of;

ZYL_API int ZYL_MatchPixmap(zylContext* context, zylXformOperType* xform, const zylPixmap* src,
                            zylPixmap* dst, zylProgressCallback progress, unsigned long refcon) {
  // entry_checks tests dst first, then context, transform and src; the 0 passed as check selects
  // matching.
  if (int rc = tw::match::entry_checks(dst, context, xform, src)) return rc;
  return MV(xformPixmap)(tw::as_words(context), bytes_of(xform), src, dst, progress, refcon, 0);
}
ZYL_GLOBAL_FORM(MatchPixmap,
                (zylXformOperType * xform, const zylPixmap* src, zylPixmap* dst,
                 zylProgressCallback progress, unsigned long refcon),
                (xform, src, dst, progress, refcon))

ZYL_API int ZYL_MatchPixmapExt(zylContext* context, zylXformOperType* xform,
                               const zylExPixmap* src, zylExPixmap* dst,
                               zylProgressCallback progress, unsigned long refcon) {
  if (int rc = tw::match::entry_checks(dst, context, xform, src)) return rc;
  return MV(xformExPixmap)(tw::as_words(context), bytes_of(xform), src, dst, progress, refcon, 0);
}
ZYL_GLOBAL_FORM(MatchPixmapExt,
                (zylXformOperType * xform, const zylExPixmap* src, zylExPixmap* dst,
                 zylProgressCallback progress, unsigned long refcon),
                (xform, src, dst, progress, refcon))

ZYL_API int ZYL_CheckPixmap(zylContext* context, zylXformOperType* xform, const zylPixmap* src,
                            zylBitmap* result, zylProgressCallback progress,
                            unsigned long refcon) {
  if (int rc = tw::match::entry_checks(result, context, xform, src)) return rc;
  // The pixel counts are compared here so a mismatch returns zylErrPixelCount rather than the
  // zylErrPixmap the driver would give.
  if (src->pixelCount != result->pixelCount) return zylErrPixelCount;
  const zylPixmap map = tw::match::result_map<zylPixmap>(*result);
  // The map lives on this frame only for the call; -1 selects check mode.
  return MV(xformPixmap)(tw::as_words(context), bytes_of(xform), src, &map, progress, refcon, -1);
}
ZYL_GLOBAL_FORM(CheckPixmap,
                (zylXformOperType * xform, const zylPixmap* src, zylBitmap* result,
                 zylProgressCallback progress, unsigned long refcon),
                (xform, src, result, progress, refcon))

ZYL_API int ZYL_CheckPixmapExt(zylContext* context, zylXformOperType* xform,
                               const zylExPixmap* src, zylBitmap* result,
                               zylProgressCallback progress, unsigned long refcon) {
  // This entry tests the transform before the context, unlike entry_checks, so a call missing both
  // gets zylErrNoXform.
  if (xform == nullptr) return zylErrNoXform;
  if (context == nullptr) return zylErrNoContext;
  if (src == nullptr || result == nullptr) return zylErrBadArgument;
  if (src->pixelCount != result->pixelCount) return zylErrPixelCount;
  const zylExPixmap map = tw::match::result_map<zylExPixmap>(*result);
  return MV(xformExPixmap)(tw::as_words(context), bytes_of(xform), src, &map, progress, refcon,
                           -1);
}
ZYL_GLOBAL_FORM(CheckPixmapExt,
                (zylXformOperType * xform, const zylExPixmap* src, zylBitmap* result,
                 zylProgressCallback progress, unsigned long refcon),
                (xform, src, result, progress, refcon))
