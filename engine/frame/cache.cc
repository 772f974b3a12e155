// The colour cache. It keeps no table of earlier results: before a chunk's
// operations run it squeezes out every pixel that repeats the previous kept
// pixel, and afterwards it copies each result back to the positions it
// stands for. Images without flat areas would pay the comparison pass for
// nothing, so a chunk with few repeats switches the squeeze off for the next
// few chunks.
#include <cstring>

#include "frame/frame.h"
#include "frame/match_cache.h"

namespace tw::cache {
namespace {

constexpr int kSlots4 = 4;
constexpr int kSlots10 = 10;

// Chunks to pass unsqueezed after a chunk of n pixels with r repeats.
uint16_t skip_after(uint32_t mode, uint32_t repeats, uint32_t n, uint16_t current) {
  static constexpr uint16_t kSkip[2][3] = {{10, 7, 3}, {20, 14, 6}};
  if (mode != 1 && mode != 2) return current;
  const uint16_t* row = kSkip[mode - 1];
  if (repeats <= n / 16) return row[0];
  if (repeats <= n / 8) return row[1];
  if (repeats <= n / 2) return row[2];
  return current;
}

// One squeeze pass over n pixels of `width` slots, comparing slots
// first..width-1 and copying slots copy_first..width-1 of each kept pixel
// (`zero_slot0` clears slot 0 of the kept copy). The first pixel is always
// kept: with 16-bit samples passed through unchanged a pixel may hold the
// 0xFFFF start value in every slot, and a chunk starting with a "repeat"
// would expand into results that were never computed.
uint32_t squeeze(const uint16_t* pixels, uint32_t n, int width, int first, int copy_first,
                 bool zero_slot0, uint8_t* flags, uint16_t* squeezed) {
  const uint16_t* previous = nullptr;
  uint16_t* out = squeezed;
  uint32_t repeats = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t* pixel = pixels + size_t(i) * width;
    bool same = previous != nullptr;
    for (int s = first; same && s < width; ++s) same = pixel[s] == previous[s];
    if (same) {
      flags[i] = 0;
      ++repeats;
      continue;
    }
    flags[i] = 1;
    std::memcpy(out + copy_first, pixel + copy_first, sizeof(uint16_t) * (width - copy_first));
    if (zero_slot0) out[0] = 0;
    previous = pixel;
    out += width;
  }
  return repeats;
}

// Expansion: flag 1 takes the next kept result, flag 0 repeats the last one.
void expand(uint16_t* pixels, uint32_t n, int width, int copy_first, const uint8_t* flags,
            const uint16_t* squeezed) {
  static const uint16_t kNone[kSlots10] = {};
  const uint16_t* last = kNone;
  const uint16_t* next = squeezed;
  for (uint32_t i = 0; i < n; ++i) {
    if (flags[i] == 1) {
      last = next;
      next += width;
    }
    std::memcpy(pixels + size_t(i) * width + copy_first, last + copy_first,
                sizeof(uint16_t) * (width - copy_first));
  }
}

// Channels are right-aligned in a 4-slot pixel: n channels occupy slots
// 4 - n to 3. A count outside 1..4 compares the whole pixel, which can only
// merge fewer pixels.
int compare_first4(uint16_t channels) {
  return channels >= 1 && channels <= 4 ? kSlots4 - channels : 0;
}
// Kept pixels and results are copied whole for 3 or 4 channels, as their
// last two slots for 1 or 2.
int copy_first4(uint16_t channels) { return channels >= 3 ? 0 : 2; }

// After a chunk with few repeats the cache sits out the next chunks: such a
// call counts one down and squeezes nothing (true).
bool sits_out(zylCache* cache) {
  if (cache->skipCount > 0) {
    --cache->skipCount;
    cache->bypassed = 1;
    return true;
  }
  cache->bypassed = 0;
  return false;
}

}  // namespace
}  // namespace tw::cache

using namespace tw::cache;

ZYL_INTERNAL int MV(CreateCache)(unsigned long* context, zylCacheDescriptor* descriptor,
                                 zylCache** cache) {
  if (context == nullptr) return zylErrNoContext;
  if (descriptor == nullptr || cache == nullptr) return zylErrBadArgument;
  auto* record = static_cast<zylCache*>(tw::ctx_alloc(tw::as_context(context), sizeof(zylCache)));
  if (record == nullptr) return zylErrNoMemory;
  record->mode = descriptor->mode;
  record->inChannels = descriptor->inChannels;
  record->outChannels = descriptor->outChannels;
  record->skipCount = 0;
  record->bypassed = 0;
  *cache = record;
  return zylOK;
}

ZYL_INTERNAL int MV(DisposeCache)(unsigned long* context, zylCache* cache) {
  if (context == nullptr) return zylErrNoContext;
  tw::ctx_free(tw::as_context(context), cache);
  return zylOK;
}

ZYL_INTERNAL uint16_t* MV(DoCacheLookUps)(unsigned long* context, zylCache* cache,
                                          uint16_t* pixels, uint16_t /*count*/, uint8_t* flags,
                                          uint16_t* squeezed, uint16_t* countInOut) {
  if (context == nullptr) return nullptr;
  if (sits_out(cache)) return pixels;
  const uint32_t n = *countInOut;
  const uint32_t repeats = squeeze(pixels, n, kSlots4, compare_first4(cache->inChannels),
                                   copy_first4(cache->inChannels), false, flags, squeezed);
  *countInOut = static_cast<uint16_t>(n - repeats);
  cache->skipCount = skip_after(cache->mode, repeats, n, cache->skipCount);
  return squeezed;
}

ZYL_INTERNAL uint16_t* MV(DoCacheLookUps_ex)(zylCache* cache, uint16_t* pixels,
                                             uint16_t /*count*/, uint8_t* flags,
                                             uint16_t* squeezed, uint16_t* countInOut) {
  if (sits_out(cache)) return pixels;
  const uint32_t n = *countInOut;
  const uint16_t channels = cache->inChannels;
  // Odd counts leave slot 0 out of the comparison and clear it in the kept
  // copy; every other count compares the whole pixel.
  const bool odd = channels == 5 || channels == 7 || channels == 9;
  const int first = odd ? 1 : 0;
  const uint32_t repeats = squeeze(pixels, n, kSlots10, first, first, odd, flags, squeezed);
  *countInOut = static_cast<uint16_t>(n - repeats);
  if (channels < 5 || channels > 9) {
    cache->skipCount = skip_after(cache->mode, repeats, n, cache->skipCount);
  }
  return squeezed;
}

ZYL_INTERNAL int MV(UpdateCache)(unsigned long* context, zylCache* cache, uint16_t* pixels,
                                 uint16_t count, uint8_t* flags, uint16_t* squeezed) {
  if (context == nullptr || cache->bypassed) return zylOK;
  expand(pixels, count, kSlots4, copy_first4(cache->outChannels), flags, squeezed);
  return zylOK;
}

ZYL_INTERNAL int MV(UpdateCache_ex)(zylCache* cache, uint16_t* pixels, uint16_t count,
                                    uint8_t* flags, uint16_t* squeezed) {
  if (cache->bypassed) return zylOK;
  expand(pixels, count, kSlots10, 0, flags, squeezed);
  return zylOK;
}

ZYL_API int ZYL_EnableCache(zylContext* context, zylXformOperType* xform, uint32_t mode) {
  if (context == nullptr) return zylErrNoContext;
  if (xform == nullptr) return zylErrNoXform;
  // A cache attached earlier is released here rather than dropped: the
  // transform is its only reference, so clearing it would lose the block.
  if (xform->cache != nullptr) {
    MV(DisposeCache)(tw::as_words(context), xform->cache);
    xform->cache = nullptr;
  }
  // Compact pixels carry no repeats worth squeezing, and the squeeze reads
  // the word layout only.
  if ((xform->flags & (ZYL_XFORM_DRAFT | ZYL_XFORM_COMPOSE)) != 0) return zylOK;
  zylCacheDescriptor descriptor{mode, xform->inChannels, xform->outChannels};
  zylCache* cache = nullptr;
  int result = MV(CreateCache)(tw::as_words(context), &descriptor, &cache);
  if (result != zylOK) return result;
  xform->cache = cache;
  xform->cacheMode = mode;
  return zylOK;
}
ZYL_GLOBAL_FORM(EnableCache, (zylXformOperType * xform, uint32_t mode), (xform, mode))

ZYL_API int ZYL_DisableCache(zylContext* context, zylXformOperType* xform) {
  if (context == nullptr) return zylErrNoContext;
  if (xform == nullptr) return zylErrNoXform;
  int result = MV(DisposeCache)(tw::as_words(context), xform->cache);
  if (result == zylOK) xform->cache = nullptr;
  return result;
}
ZYL_GLOBAL_FORM(DisableCache, (zylXformOperType * xform), (xform))
