// Colour-list matching: the chunked driver core shared with the pixel-map
// drivers, the two colour-record drivers, the colorimetric-to-device driver
// and the public colour-list operations.
#include <algorithm>
#include <type_traits>
#include <cstring>

#include "frame/frame.h"
#include "frame/match_colors.h"
#include "frame/match_driver.h"
#include "frame/movers_aligned.h"
#include "frame/movers_color.h"

namespace tw::match {

// Derives, from the transform's chain shape, how each chunk will be processed: chunk size, mover
// flags, and whether the colour cache or the black-preservation split runs. It returns
// zylErrNotImplemented when a legacy build meets a middle stage wider than both sides, and
// zylErrNoXform when the black chain is unusable. *plan is written only on success.
int make_plan(const zylXformOperType& xform, Mode mode, uint32_t black_bit, uint32_t count,
              Plan* plan) {
  Plan p;
  const uint32_t flags = xform.flags;
  const chain::ChainShape shape = chain::chain_shape(xform);
  // Copies the shape fields into the plan's base, so later code reads wide_in, float_ops, compact
  // and similar fields from the plan.
  static_cast<chain::ChainShape&>(p) = shape;
  if constexpr (kWideMiddleStages) {
    p.wide = shape.wide_chain();
  } else {
    // In the legacy build, buffer width follows the two sides only.
    p.wide = p.wide_in || p.wide_out;
    if (!p.wide && shape.wide_middle) return zylErrNotImplemented;
  }
  p.chunk = p.float_ops ? kChunkFloat : p.wide ? kChunk10 : kChunk4;
  // The chunk never exceeds the pixel count and is at least 1. For example, a count of 3 gives a
  // chunk of 3 whenever the constant is larger, and a count of 0 gives 1.
  p.chunk = std::min(p.chunk, std::max<uint32_t>(count, 1));

  // Keeps only the compact and high-precision bits of the transform flags, then adds markers for
  // an XYZ source, an XYZ destination and composition.
  p.move_flags = (flags & (px::kMoveCompactMask | px::kMoveHighPrecision)) |
                 (p.xyz_in ? px::kMoveXyzSource : 0) | (p.xyz_out ? px::kMoveXyzDestination : 0) |
                 (xform.composing != 0 ? px::kMoveComposing : 0);

  const zylXformOperType* black = xform.blackXform;
  const uint32_t src = xform.srcSpace;
  const uint32_t dst = xform.dstSpace;
  const bool black_source = src == px::kSpaceCmyk || src == px::kSpaceRgb || src == px::kSpaceGray;
  const bool black_destination =
      dst == px::kSpaceCmyk || (config::kBlackToRgb && dst == px::kSpaceRgb);
  // The split requires all of the following: match mode, a black transform, a CMYK, RGB or gray
  // source, and a CMYK destination (or RGB in the current build). When it applies, the cache is
  // off even if the caller's black bit is clear.
  const bool split_applies =
      mode == Mode::kMatch && black != nullptr && black_source && black_destination;
  // The squeeze reads word slots only, so compact runs go unsqueezed.
  p.use_cache = xform.cache != nullptr && !p.float_ops && !p.compact && !split_applies;
  // The split also needs the caller's black bit in the transform flags (colour lists pass
  // ZYL_XFORM_BLACK_COLORS) and a chain without float operations.
  p.use_split = split_applies && (flags & black_bit) != 0 && !p.float_ops;
  if (p.use_split) {
    // The black chain is checked here, before any buffer is allocated.
    if (!operations_usable(*black)) return zylErrNoXform;
    if (src == px::kSpaceCmyk) {
      p.lookup = MV(DoCMYKLookUps);
      p.merge = MV(UpdateCMYKK);
    } else if (src == px::kSpaceRgb) {
      p.lookup = MV(DoRGBLookUps);
      p.merge = MV(UpdateRGBK);
    } else {
      p.lookup = MV(DoGRAYLookUps);
      p.merge = MV(UpdateGRAYK);
    }
    // Both result sets run through whole chains in these buffers, so they
    // hold pixels of the widest stage of either chain, not just 4 slots.
    const bool split_wide = p.wide || chain::chain_shape(*black).wide_chain();
    p.split_pixel_bytes = split_wide ? kPixelBytes10 : kPixelBytes4;
  }
  *plan = p;
  return zylOK;
}

namespace {

// Allocates count times unit_bytes, with an overflow check, and zero-fills the block. On success
// the block moves into *out; on failure *out is left as it was and nothing stays allocated.
template <class T>
int allocate_cleared(zylContext* context, size_t count, size_t unit_bytes, Owned<T>* out) {
  size_t bytes = 0;
  if (!checked_mul(count, unit_bytes, &bytes)) return zylErrNoMemory;
  Owned<T> block(static_cast<T*>(ctx_alloc(context, bytes)), ContextDeleter{context});
  if (!block) return zylErrNoMemory;
  std::memset(block.get(), 0, bytes);
  *out = std::move(block);
  return zylOK;
}

}  // namespace

int Buffers::allocate(zylContext* context, const Plan& plan) {
  const size_t s = plan.chunk;
  const size_t pixel_bytes = plan.wide ? kPixelBytes10 : kPixelBytes4;
  // Each buffer holds plan.chunk pixels; the work buffer is always allocated, and the others only
  // for the features the plan enables.
  int result = allocate_cleared(context, s, pixel_bytes, &work);
  if (result == zylOK && plan.float_ops)
    result = allocate_cleared(context, s, sizeof(float) * (plan.wide ? 10 : 4), &floats);
  if (result == zylOK && plan.use_cache) {
    result = allocate_cleared(context, s, pixel_bytes, &squeezed);
    if (result == zylOK) result = allocate_cleared(context, s, 1, &cache_flags);
  }
  if (result == zylOK && plan.use_split) {
    result = allocate_cleared(context, s, plan.split_pixel_bytes, &normal);
    if (result == zylOK) result = allocate_cleared(context, s, plan.split_pixel_bytes, &special);
    if (result == zylOK) result = allocate_cleared(context, s, 1, &split_flags);
  }
  // Any failure releases every buffer, including ones from a successful earlier step, so the
  // caller never sees a partial set.
  if (result != zylOK) {
    split_flags.reset();
    normal.reset();
    special.reset();
    cache_flags.reset();
    squeezed.reset();
    work.reset();
    floats.reset();
  }
  return result;
}

// Allocates the buffers, then resets the cache's skip and bypass counters for this call; the
// counters are reset only when the allocation succeeds.
int Buffers::start(zylContext* context, const Plan& plan, zylXformOperType& xform) {
  const int result = allocate(context, plan);
  if (result == zylOK && plan.use_cache) {
    xform.cache->skipCount = 0;
    xform.cache->bypassed = 0;
  }
  return result;
}

namespace {

// Runs the operations in order, in place, on the same count pixels of run.
void apply_all(unsigned long* context, const zylXformOperType& xform, uint16_t* run,
               uint16_t count) {
  // Kernel results are not examined: a kernel that cannot convert leaves its
  // pixels as they are, and the call goes on.
  for (int i = 0; i < xform.opCount; ++i) xform.apply[i](context, run, xform.state[i], count);
}

}  // namespace

// Processes one chunk of n internal pixels in place. Pixels are converted to floats or squeezed by
// the cache or split into normal and special sets, the main chain runs, the black chain runs on
// the special set, and the results are written back. The plan never enables the cache, the split
// and float operations together.
void run_chunk(unsigned long* context, zylXformOperType& xform, const Plan& plan,
               Buffers& buffers, uint16_t* pixels, uint16_t n) {
  uint16_t* run = pixels;
  uint16_t count = n;
  float* floats = buffers.floats.get();
  if (plan.float_ops) {
    if (plan.wide_in)
      MV(cpinternal2floatbuffer_ex)(pixels, floats, n);
    else
      MV(cpinternal2floatbuffer)(pixels, floats, n);
    // The operations then work on the float buffer through a word pointer.
    run = reinterpret_cast<uint16_t*>(floats);
  }
  uint16_t special_count = 0;
  // For compact runs, the lookup and merge receive ZYL_XFORM_COMPOSE to select their compact
  // layout; otherwise they receive 0.
  const uint32_t split_layout = plan.compact ? ZYL_XFORM_COMPOSE : 0;
  // The cache may return either the squeezed buffer or pixels itself. count becomes the number of
  // pixels kept, and the _ex form serves a wide input.
  if (plan.use_cache) {
    run = plan.wide_in ? MV(DoCacheLookUps_ex)(xform.cache, pixels, n, buffers.cache_flags.get(),
                                               buffers.squeezed.get(), &count)
                       : MV(DoCacheLookUps)(context, xform.cache, pixels, n,
                                            buffers.cache_flags.get(), buffers.squeezed.get(),
                                            &count);
  } else if (plan.use_split) {
    // The lookup returns the normal buffer and sets count to the normal pixels and special_count
    // to the special ones.
    run = plan.lookup(pixels, n, buffers.split_flags.get(), buffers.normal.get(),
                      buffers.special.get(), &count, &special_count, split_layout);
  }

  // The main chain runs on whichever buffer the preceding step chose, over count pixels.
  apply_all(context, xform, run, count);

  if (plan.use_split) {
    // The black chain runs on the special set, and the merge then writes both result sets back to
    // pixels in input order.
    apply_all(context, *xform.blackXform, buffers.special.get(), special_count);
    plan.merge(pixels, n, buffers.split_flags.get(), buffers.normal.get(), buffers.special.get(),
               &count, &special_count, split_layout);
  } else if (plan.use_cache) {
    // The expansion copies each kept result to every position it stands for; the _ex form serves a
    // wide output.
    if (plan.wide_out)
      MV(UpdateCache_ex)(xform.cache, pixels, n, buffers.cache_flags.get(),
                         buffers.squeezed.get());
    else
      MV(UpdateCache)(context, xform.cache, pixels, n, buffers.cache_flags.get(),
                      buffers.squeezed.get());
  }
  // Float results return to the internal pixels, which the record movers then read.
  if (plan.float_ops) {
    if (plan.wide_out)
      MV(cpfloat2internalbuffer_ex)(floats, pixels, n);
    else
      MV(cpfloat2internalbuffer)(floats, pixels, n);
  }
}

namespace {

// The compact movers take byte runs; these give them the word-run shape of
// their siblings so one pointer type serves all three precisions.
int comp_color_in(const zylColor16* c, uint16_t* run, long n, unsigned long code) {
  return MV(cpCompColor2internal)(c, reinterpret_cast<uint8_t*>(run), n, code);
}
int comp_color_out(const uint16_t* run, zylColor16* c, long n, unsigned long code) {
  return MV(cpCompinternal2Color)(reinterpret_cast<const uint8_t*>(run), c, n, code);
}
int comp_excolor_in(const zylExColor16* c, uint16_t* run, long n, unsigned long code) {
  return MV(cpCompExColor2internal)(c, reinterpret_cast<uint8_t*>(run), n, code);
}
int comp_excolor_out(const uint16_t* run, zylExColor16* c, long n, unsigned long code) {
  return MV(cpCompinternal2ExColor)(reinterpret_cast<const uint8_t*>(run), c, n, code);
}
int comp_color_in_ex(const zylExColor16* c, uint16_t* run, long n, unsigned long code) {
  return MV(cpCompColor2internal_ex)(c, reinterpret_cast<uint8_t*>(run), n, code);
}
int comp_color_out_ex(const uint16_t* run, zylExColor16* c, long n, unsigned long code) {
  return MV(cpCompinternal2Color_ex)(reinterpret_cast<const uint8_t*>(run), c, n, code);
}
int comp_gamut(const uint16_t* run, uint8_t* bytes, long n) {
  return MV(cpCompinternal2Gamut)(reinterpret_cast<const uint8_t*>(run), bytes, n);
}
int comp_gamut_ex(const uint16_t* run, uint8_t* bytes, long n) {
  return MV(cpCompinternal2Gamut_ex)(reinterpret_cast<const uint8_t*>(run), bytes, n);
}

// Record movers of one call, chosen once from the plan: high precision for
// a high-precision transform or an XYZ side, compact only for compact runs.
template <class Record>
struct RecordMovers;

// Input movers: high precision for a high-precision transform or an XYZ source; plain when the
// destination is XYZ or no compact form was requested; compact only otherwise. Output movers apply
// the same order with the sides swapped.
template <>
struct RecordMovers<zylColor16> {
  using In = int (*)(const zylColor16*, uint16_t*, long, unsigned long);
  using Out = int (*)(const uint16_t*, zylColor16*, long, unsigned long);
  static In input(const Plan& p) {
    if (p.hq || p.xyz_in) return MV(cpColor2internalHQ);
    if (p.xyz_out || !p.compact_request) return MV(cpColor2internal);
    return comp_color_in;
  }
  static Out output(const Plan& p) {
    if (p.hq || p.xyz_out) return MV(cpinternal2ColorHQ);
    if (p.xyz_in || !p.compact_request) return MV(cpinternal2Color);
    return comp_color_out;
  }
};

// A wide side uses the _ex movers with the same order of preference; a narrow side uses the
// extended-colour movers.
template <>
struct RecordMovers<zylExColor16> {
  using In = int (*)(const zylExColor16*, uint16_t*, long, unsigned long);
  using Out = int (*)(const uint16_t*, zylExColor16*, long, unsigned long);
  static In input(const Plan& p) {
    if (p.wide_in) {
      if (p.hq || p.xyz_in) return MV(cpColor2internalHQ_ex);
      if (p.xyz_out || !p.compact_request) return MV(cpColor2internal_ex);
      return comp_color_in_ex;
    }
    if (p.hq || p.xyz_in) return MV(cpExColor2internalHQ);
    if (p.xyz_out || !p.compact_request) return MV(cpExColor2internal);
    return comp_excolor_in;
  }
  static Out output(const Plan& p) {
    if (p.wide_out) {
      if (p.hq || p.xyz_out) return MV(cpinternal2ColorHQ_ex);
      if (p.xyz_in || !p.compact_request) return MV(cpinternal2Color_ex);
      return comp_color_out_ex;
    }
    if (p.hq || p.xyz_out) return MV(cpinternal2ExColorHQ);
    if (p.xyz_in || !p.compact_request) return MV(cpinternal2ExColor);
    return comp_excolor_out;
  }
};

using GamutOut = int (*)(const uint16_t*, uint8_t*, long);

// Gamut movers test only the high-precision flag and an XYZ source before falling back to compact,
// and the wide form follows the output side.
GamutOut gamut_mover(const Plan& p) {
  if (p.wide_out) {
    if (p.hq) return MV(cpinternal2GamutHQ_ex);
    if (p.xyz_in || !p.compact_request) return MV(cpinternal2Gamut_ex);
    return comp_gamut_ex;
  }
  if (p.hq) return MV(cpinternal2GamutHQ);
  if (p.xyz_in || !p.compact_request) return MV(cpinternal2Gamut);
  return comp_gamut;
}

// The colour code of one side: the transform's space, or the float colour
// type for the side's channel count when the caller's records hold floats.
int side_code(uint32_t space, uint16_t channels, long float_switch, uint32_t* code) {
  if (float_switch != -1) {
    *code = space;
    return zylOK;
  }
  const uint32_t f = config::kFloatSamples ? float_code(channels) : 0;
  if (f == 0) return zylErrNotImplemented;
  *code = f;
  return zylOK;
}

// Shared driver for both record kinds: it validates the arguments, builds a plan and buffers, and
// then moves records into the work buffer chunk by chunk, runs them and moves them out to dst or
// to the gamut result bytes.
template <class Record>
int xform_records(unsigned long* context, unsigned char* xform_bytes, Record* src, Record* dst,
                  unsigned char* result, unsigned long count, long check, long src_float,
                  long dst_float) {
  constexpr bool kFourChannel = std::is_same<Record, zylColor16>::value;
  if (context == nullptr) return zylErrNoContext;
  if (xform_bytes == nullptr) return zylErrNoXform;
  // An empty extended list returns success before the transform is examined, whereas four-slot
  // records are checked first and return at the empty-list test below.
  if (!kFourChannel && count == 0) return zylOK;
  auto& xform = *reinterpret_cast<zylXformOperType*>(xform_bytes);
  // Any nonzero check selects gamut-check mode, which writes one result byte per colour.
  const Mode mode = check != 0 ? Mode::kCheck : Mode::kMatch;
  int status = check_kind(xform, mode);
  if (status != zylOK) return status;
  // Match mode needs dst and check mode needs result; the other pointer is not read.
  if (src == nullptr || (mode == Mode::kMatch ? dst == nullptr : result == nullptr))
    return zylErrBadArgument;
  if (!operations_usable(xform)) return zylErrNoXform;

  uint32_t src_code = 0;
  uint32_t dst_code = 0;
  if (kFourChannel) {
    // Four-slot records only: no float form, no side wider than 4 channels.
    if (src_float == -1 || dst_float == -1) return zylErrNotImplemented;
    if (xform.inChannels > 4 || xform.outChannels > 4) return zylErrNotImplemented;
    src_code = xform.srcSpace;
    dst_code = xform.dstSpace;
  } else {
    status = side_code(xform.srcSpace, xform.inChannels, src_float, &src_code);
    if (status == zylOK && mode == Mode::kMatch)
      status = side_code(xform.dstSpace, xform.outChannels, dst_float, &dst_code);
    if (status != zylOK) return status;
  }
  // An empty list converts nothing, so it needs no buffers.
  if (count == 0) return zylOK;

  Plan plan;
  // The clipped count only sizes the plan's chunk; the loop below runs over the full count.
  const uint32_t clipped = count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
  status = make_plan(xform, mode, ZYL_XFORM_BLACK_COLORS, clipped, &plan);
  if (status != zylOK) return status;
  zylContext* ctx = as_context(context);
  Buffers buffers;
  status = buffers.start(ctx, plan, xform);
  if (status != zylOK) return status;

  const auto input = RecordMovers<Record>::input(plan);
  const auto output = RecordMovers<Record>::output(plan);
  const GamutOut gamut = gamut_mover(plan);
  uint16_t* work = buffers.work.get();
  unsigned long left = count;
  while (left > 0) {
    // If the chunk were 4, a count of 10 would run as 4, 4 and 2 pixels.
    const uint16_t n = static_cast<uint16_t>(std::min<unsigned long>(plan.chunk, left));
    status = input(src, work, n, src_code);
    // A mover failure returns at once. Earlier chunks are already written, and the buffers are
    // released by their owners.
    if (status != zylOK) return status;
    run_chunk(context, xform, plan, buffers, work, n);
    if (mode == Mode::kCheck) {
      // The gamut mover's result is not examined.
      gamut(work, result, n);
      result += n;
    } else {
      status = output(work, dst, n, dst_code);
      if (status != zylOK) return status;
      dst += n;
    }
    src += n;
    left -= n;
  }
  return zylOK;
}

}  // namespace
}  // namespace tw::match


ZYL_INTERNAL int MV(xformColors)(unsigned long* context, unsigned char* xform, zylColor16* src,
                                 zylColor16* dst, unsigned char* result, unsigned long count,
                                 long check, long srcFloat, long dstFloat) {
  return tw::match::xform_records(context, xform, src, dst, result, count, check, srcFloat,
                                  dstFloat);
}

ZYL_INTERNAL int MV(xformExColors)(unsigned long* context, unsigned char* xform,
                                   zylExColor16* src, zylExColor16* dst, unsigned char* result,
                                   unsigned long count, long check, long srcFloat,
                                   long dstFloat) {
  return tw::match::xform_records(context, xform, src, dst, result, count, check, srcFloat,
                                  dstFloat);
}

using tw::match::bytes_of;

namespace {

// Casts away const only to match the internal drivers' parameter types.
zylColor16* writable(const zylColor16* colours) { return const_cast<zylColor16*>(colours); }
zylExColor16* writable(const zylExColor16* colours) { return const_cast<zylExColor16*>(colours); }

}  // namespace

ZYL_API int ZYL_MatchColors(zylContext* context, zylXformOperType* xform, const zylColor16* src,
                            zylColor16* dst, uint32_t count) {
  // Any nonzero code from entry_checks is returned unchanged.
  if (int rc = tw::match::entry_checks(dst, context, xform, src)) return rc;
  // Four-slot records cannot carry a side wider than 4 channels, so such a transform is refused
  // before the driver runs.
  if (xform->inChannels > 4 || xform->outChannels > 4) return zylErrNotImplemented;
  // check 0 selects match mode, and float switches of 0 select the transform's own spaces on both
  // sides.
  return MV(xformColors)(tw::as_words(context), bytes_of(xform), writable(src), dst, nullptr,
                         count, 0, 0, 0);
}
ZYL_GLOBAL_FORM(MatchColors,
                (zylXformOperType * xform, const zylColor16* src, zylColor16* dst,
                 uint32_t count),
                (xform, src, dst, count))

ZYL_API int ZYL_CheckColors(zylContext* context, zylXformOperType* xform, const zylColor16* src,
                            uint8_t* result, uint32_t count) {
  if (int rc = tw::match::entry_checks(result, context, xform, src)) return rc;
  if (xform->inChannels > 4 || xform->outChannels > 4) return zylErrNotImplemented;
  // A check of -1 selects gamut-check mode; dst is null because that mode does not read it.
  return MV(xformColors)(tw::as_words(context), bytes_of(xform), writable(src), nullptr, result,
                         count, -1, 0, 0);
}
ZYL_GLOBAL_FORM(CheckColors,
                (zylXformOperType * xform, const zylColor16* src, uint8_t* result,
                 uint32_t count),
                (xform, src, result, count))

ZYL_API int ZYL_MatchColorsExt(zylContext* context, zylXformOperType* xform,
                               const zylExColor16* src, zylExColor16* dst, uint32_t count) {
  if (int rc = tw::match::entry_checks(dst, context, xform, src)) return rc;
  return MV(xformExColors)(tw::as_words(context), bytes_of(xform), writable(src), dst, nullptr,
                           count, 0, 0, 0);
}
ZYL_GLOBAL_FORM(MatchColorsExt,
                (zylXformOperType * xform, const zylExColor16* src, zylExColor16* dst,
                 uint32_t count),
                (xform, src, dst, count))

ZYL_API int ZYL_CheckColorsExt(zylContext* context, zylXformOperType* xform,
                               const zylExColor16* src, uint8_t* result, uint32_t count) {
  // This entry runs its own checks, in the order context, pointers, transform, instead of
  // entry_checks.
  if (context == nullptr) return zylErrNoContext;
  if (src == nullptr || result == nullptr) return zylErrBadArgument;
  if (xform == nullptr) return zylErrNoXform;
  return MV(xformExColors)(tw::as_words(context), bytes_of(xform), writable(src), nullptr,
                           result, count, -1, 0, 0);
}
ZYL_GLOBAL_FORM(CheckColorsExt,
                (zylXformOperType * xform, const zylExColor16* src, uint8_t* result,
                 uint32_t count),
                (xform, src, result, count))

#if !TW_LEGACY

ZYL_INTERNAL int MV(xformFloatColors_ex)(unsigned long* context, unsigned char* xform,
                                         zylColorDataType srcType, zylExColor16* src,
                                         zylColorDataType dstType, zylExColor16* dst,
                                         unsigned char* result, unsigned long count,
                                         long check) {
  // Only the float and 16-bit data types are accepted on either side.
  auto known = [](zylColorDataType t) {
    return t == ZYL_COLOR_DATA_FLOAT || t == ZYL_COLOR_DATA_16BIT;
  };
  if (src == nullptr) return zylErrBadArgument;
  if (!known(srcType) || !known(dstType)) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  if (xform == nullptr) return zylErrNoXform;
  const uint32_t kind = reinterpret_cast<zylXformOperType*>(xform)->kind;
  // The transform kind must match the mode: gamut check for check, matching for match.
  if (check != 0 && kind != ZYL_XFORM_GAMUT_CHECK) return zylErrXformKind;
  if (check == 0 && kind != ZYL_XFORM_MATCHING) return zylErrXformKind;
  // Float data maps to -1, which side_code reads as float records.
  const long src_float = srcType == ZYL_COLOR_DATA_FLOAT ? -1 : 0;
  const long dst_float = dstType == ZYL_COLOR_DATA_FLOAT ? -1 : 0;
  return MV(xformExColors)(context, xform, src, dst, result, count, check != 0 ? -1 : 0,
                           src_float, dst_float);
}

ZYL_API int ZYL_MatchExColors(zylContext* context, zylXformOperType* xform,
                              zylColorDataType srcType, const zylExColor16* src,
                              zylColorDataType dstType, zylExColor16* dst, uint32_t count) {
  if (int rc = tw::match::entry_checks(dst, context, xform, src)) return rc;
  return MV(xformFloatColors_ex)(tw::as_words(context), bytes_of(xform), srcType, writable(src),
                                 dstType, dst, nullptr, count, 0);
}
ZYL_GLOBAL_FORM(MatchExColors,
                (zylXformOperType * xform, zylColorDataType srcType, const zylExColor16* src,
                 zylColorDataType dstType, zylExColor16* dst, uint32_t count),
                (xform, srcType, src, dstType, dst, count))

ZYL_API int ZYL_CheckExColors(zylContext* context, zylXformOperType* xform,
                              zylColorDataType srcType, const zylExColor16* src,
                              uint8_t* result, uint32_t count) {
  if (int rc = tw::match::entry_checks(result, context, xform, src)) return rc;
  // The 16-bit destination type is passed only so the type test succeeds; check mode writes to
  // result alone.
  return MV(xformFloatColors_ex)(tw::as_words(context), bytes_of(xform), srcType, writable(src),
                                 ZYL_COLOR_DATA_16BIT, nullptr, result, count, -1);
}
ZYL_GLOBAL_FORM(CheckExColors,
                (zylXformOperType * xform, zylColorDataType srcType, const zylExColor16* src,
                 uint8_t* result, uint32_t count),
                (xform, srcType, src, result, count))

// Colorimetric-to-device: the first operation takes float XYZ (values 1..3
// of four-value float pixels) and the rest run on 11-bit slots.
ZYL_INTERNAL int xformColorimetric2DeviceColors(unsigned long* context, unsigned char* xform_bytes,
                                                zylExColor16* src, zylExColor16* dst,
                                                unsigned char* result, unsigned long count,
                                                int check, long srcFloat, long dstFloat) {
  using namespace tw::match;
  if (context == nullptr) return zylErrNoContext;
  if (xform_bytes == nullptr) return zylErrNoXform;
  if (count == 0) return zylOK;
  if (src == nullptr) return zylErrBadArgument;
  auto& xform = *reinterpret_cast<zylXformOperType*>(xform_bytes);
  // Match mode refuses gamut-check transforms and kind 2, and check mode refuses matching
  // transforms.
  if (check == 0 && (xform.kind == ZYL_XFORM_GAMUT_CHECK || xform.kind == 2))
    return zylErrXformKind;
  if (check != 0 && xform.kind == ZYL_XFORM_MATCHING) return zylErrXformKind;
  // Transforms with the float flag are refused here.
  if ((xform.flags & ZYL_XFORM_FLOAT) != 0) return zylErrNotImplemented;
  // The output pointer of the mode is checked like the input one.
  if (check == 0 ? dst == nullptr : result == nullptr) return zylErrBadArgument;
  if (!operations_usable(xform)) return zylErrNoXform;

  const tw::chain::ChainShape shape = tw::chain::chain_shape(xform);
  const bool hq = shape.hq;
  const bool wide_out = shape.wide_out;
  // Sized for the widest stage of the chain, not only its output.
  const bool wide = shape.wide_chain();
  // A nonzero srcFloat reads the source records as float XYZ rather than 16-bit XYZ.
  const uint32_t src_code = srcFloat != 0 ? tw::px::kSpaceXyzF : tw::px::kSpaceXyz;
  uint32_t dst_code = xform.dstSpace;
  // Only in match mode, a dstFloat of -1 writes float records of the type for the output channel
  // count.
  if (check == 0 && dstFloat == -1) {
    dst_code = float_code(xform.outChannels);
    if (dst_code == 0) return zylErrNotImplemented;
  }
  // Chunks are 100 pixels for a wide output and 256 otherwise, clipped to count; count is nonzero
  // here. For example, 300 narrow colours run as 256 and then 44.
  const size_t s = std::min<unsigned long>(wide_out ? 100 : 256, count);
  const size_t slots = wide ? 10 : 4;
  zylContext* ctx = tw::as_context(context);
  size_t work_bytes = 0;
  size_t float_bytes = 0;
  // Both buffer sizes are overflow-checked before allocation.
  if (!tw::checked_mul(s, slots * sizeof(uint16_t), &work_bytes) ||
      !tw::checked_mul(s, slots * sizeof(float), &float_bytes))
    return zylErrNoMemory;
  tw::Owned<uint16_t> work(static_cast<uint16_t*>(tw::ctx_alloc(ctx, work_bytes)),
                           tw::ContextDeleter{ctx});
  if (!work) return zylErrNoMemory;
  tw::Owned<float> floats(static_cast<float*>(tw::ctx_alloc(ctx, float_bytes)),
                          tw::ContextDeleter{ctx});
  if (!floats) return zylErrNoMemory;
  std::memset(work.get(), 0, work_bytes);
  std::memset(floats.get(), 0, float_bytes);

  unsigned long left = count;
  while (left > 0) {
    const uint16_t n = static_cast<uint16_t>(std::min<unsigned long>(s, left));
    int status = MV(cpfloatColor2floatbuf)(src, floats.get(), n, src_code);
    if (status != zylOK) return status;
    // The first operation converts the float values in place, and only then are they turned into
    // internal slots for the remaining operations.
    if (xform.opCount > 0)
      xform.apply[0](context, reinterpret_cast<uint16_t*>(floats.get()), xform.state[0], n);
    if (wide_out)
      MV(cpfloat2internalbuf_ex)(floats.get(), work.get(), n);
    else
      MV(cpfloat2internalbuf)(floats.get(), work.get(), n);
    for (int i = 1; i < xform.opCount; ++i) xform.apply[i](context, work.get(), xform.state[i], n);
    if (!wide_out) {
      if (check != 0) {
        MV(cpinternal2Gamut)(work.get(), result, n);
        result += n;
      } else if (hq || xform.dstSpace == tw::px::kSpaceXyz) {
        status = MV(cpinternal2ExColorHQ)(work.get(), dst, n, dst_code);
      } else {
        status = MV(cpinternal2ExColor)(work.get(), dst, n, dst_code);
      }
    } else if (check != 0) {
      MV(cpinternal2Gamut_ex)(work.get(), result, n);
      result += n;
    } else if (hq) {
      status = MV(cpinternal2ColorHQ_ex)(work.get(), dst, n, dst_code);
    } else {
      status = MV(cpinternal2Color_ex)(work.get(), dst, n, dst_code);
    }
    if (status != zylOK) return status;
    src += n;
    // The result pointer advances inside the check branches, and dst advances only in match mode.
    if (check == 0) dst += n;
    left -= n;
  }
  return zylOK;
}

#endif  // !TW_LEGACY
