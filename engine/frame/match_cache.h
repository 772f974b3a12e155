// Colour cache and special-colour split: the helpers the matching drivers
// run on each chunk of internal pixels before and after the operations.
#ifndef TW_ENGINE_FRAME_MATCH_CACHE_H
#define TW_ENGINE_FRAME_MATCH_CACHE_H

#include <cstdint>

#include "frame/frame.h"
#include "zyl_xform.h"

// Creates a cache record from the descriptor. On failure *cache is left as
// it was. The caller releases the record with DisposeCache.
ZYL_INTERNAL int MV(CreateCache)(unsigned long* context, zylCacheDescriptor* descriptor,
                                 zylCache** cache);
ZYL_INTERNAL int MV(DisposeCache)(unsigned long* context, zylCache* cache);

// Squeeze: keeps the first pixel of every run of repeated input pixels in
// `squeezed`, flags each position (1 kept, 0 repeat) and leaves the number
// kept in *countInOut (which holds the chunk's pixel count on entry; `count`
// is not read). Returns the buffer the operations must run on: `squeezed`,
// or `pixels` itself when the cache lets this chunk pass unsqueezed.
ZYL_INTERNAL uint16_t* MV(DoCacheLookUps)(unsigned long* context, zylCache* cache,
                                          uint16_t* pixels, uint16_t count, uint8_t* flags,
                                          uint16_t* squeezed, uint16_t* countInOut);
ZYL_INTERNAL uint16_t* MV(DoCacheLookUps_ex)(zylCache* cache, uint16_t* pixels, uint16_t count,
                                             uint8_t* flags, uint16_t* squeezed,
                                             uint16_t* countInOut);
// Expansion: writes the result of each kept pixel back to every position it
// stands for. Does nothing for a chunk that passed unsqueezed.
ZYL_INTERNAL int MV(UpdateCache)(unsigned long* context, zylCache* cache, uint16_t* pixels,
                                 uint16_t count, uint8_t* flags, uint16_t* squeezed);
ZYL_INTERNAL int MV(UpdateCache_ex)(zylCache* cache, uint16_t* pixels, uint16_t count,
                                    uint8_t* flags, uint16_t* squeezed);

// Special-colour split for black preservation over 4-slot pixels (compact
// bytes when xformFlags has 0x2 without 0x10, words otherwise). A lookup
// sends each pixel to the normal or the special buffer, writes flag 1 or 2,
// stores both counts (the pixel count is read from *normalCount) and returns
// the normal buffer. A merge writes both result sets back in input order.
ZYL_INTERNAL uint16_t* MV(DoCMYKLookUps)(uint16_t* pixels, uint16_t count, uint8_t* flags,
                                         uint16_t* normal, uint16_t* special,
                                         uint16_t* normalCount, uint16_t* specialCount,
                                         uint32_t xformFlags);
ZYL_INTERNAL uint16_t* MV(DoRGBLookUps)(uint16_t* pixels, uint16_t count, uint8_t* flags,
                                        uint16_t* normal, uint16_t* special,
                                        uint16_t* normalCount, uint16_t* specialCount,
                                        uint32_t xformFlags);
ZYL_INTERNAL uint16_t* MV(DoGRAYLookUps)(uint16_t* pixels, uint16_t count, uint8_t* flags,
                                         uint16_t* normal, uint16_t* special,
                                         uint16_t* normalCount, uint16_t* specialCount,
                                         uint32_t xformFlags);
ZYL_INTERNAL int MV(UpdateCMYKK)(uint16_t* pixels, uint16_t count, uint8_t* flags,
                                 uint16_t* normal, uint16_t* special, uint16_t* normalCount,
                                 uint16_t* specialCount, uint32_t xformFlags);
ZYL_INTERNAL int MV(UpdateRGBK)(uint16_t* pixels, uint16_t count, uint8_t* flags,
                                uint16_t* normal, uint16_t* special, uint16_t* normalCount,
                                uint16_t* specialCount, uint32_t xformFlags);
ZYL_INTERNAL int MV(UpdateGRAYK)(uint16_t* pixels, uint16_t count, uint8_t* flags,
                                 uint16_t* normal, uint16_t* special, uint16_t* normalCount,
                                 uint16_t* specialCount, uint32_t xformFlags);

// The same split for floating-point colours (three or four floats an entry).
ZYL_INTERNAL float* MV(DoXYZLookUps)(float* values, uint16_t type, float* results,
                                     uint32_t count, uint8_t* flags, float* special,
                                     uint32_t* specialCount);
ZYL_INTERNAL int MV(UpdateXYZ)(float* dst, uint32_t count, uint8_t* flags, float* special,
                               uint32_t* ignored, uint16_t type);

#endif
