// Block move and compare of the profile store, the tag code and the table
// code. The legacy build routes them through its own chunked helpers
// (BlockMove, BlockCompare), which compare bytes as signed values: only the
// sign of a non-zero compare differs from the C library's.
#ifndef TW_ENGINE_FRAME_BLOCK_OPS_H
#define TW_ENGINE_FRAME_BLOCK_OPS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zyl_export.h"

#if TW_LEGACY
ZYL_INTERNAL int MV(BlockCompare)(const void* a, const void* b, uint32_t count);
ZYL_INTERNAL void MV(BlockMove)(const void* source, void* destination, uint32_t count);
#endif

namespace tw {

// Overlap-safe move of count bytes.
inline void block_move(void* destination, const void* source, size_t count) {
#if TW_LEGACY
  // Every engine block comes from the context allocator, whose sizes are
  // below 2^32 (ctx_alloc refuses larger ones), so the count fits.
  MV(BlockMove)(source, destination, static_cast<uint32_t>(count));
#else
  std::memmove(destination, source, count);
#endif
}

inline int block_compare(const void* a, const void* b, size_t count) {
#if TW_LEGACY
  return MV(BlockCompare)(a, b, static_cast<uint32_t>(count));
#else
  return std::memcmp(a, b, count);
#endif
}

}  // namespace tw

#endif
