// Internal services of the engine frame shared by every subsystem: access to
// the context behind the kernels' `unsigned long*`, allocation through the
// context with RAII owners, checked size arithmetic, and the exported
// helpers of the frame.
#ifndef TW_ENGINE_FRAME_FRAME_H
#define TW_ENGINE_FRAME_FRAME_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "frame/engine_config.h"
#include "zyl_frame.h"

// Generates the ZYLxxx global form of a ZYL_xxx operation: the same
// arguments without the context, passing the global context of the moment.
#define ZYL_PARAMS(...) __VA_ARGS__
#define ZYL_GLOBAL_FORM(name, params, args) \
  ZYL_API int ZYL##name(ZYL_PARAMS params) { return ZYL_##name(MV(zyl_GlobalContext), ZYL_PARAMS args); }
#define ZYL_GLOBAL_FORM0(name) \
  ZYL_API int ZYL##name(void) { return ZYL_##name(MV(zyl_GlobalContext)); }

namespace tw {

// Kernels and internal functions receive the context as a word pointer.
inline zylContext* as_context(unsigned long* context) {
  return reinterpret_cast<zylContext*>(context);
}
inline unsigned long* as_words(zylContext* context) {
  return reinterpret_cast<unsigned long*>(context);
}

// Allocation through the context. Sizes above what the callback's unsigned
// size can carry are refused instead of being truncated.
inline void* ctx_alloc(zylContext* context, size_t size) {
  if (context == nullptr || size > UINT_MAX) return nullptr;
  return context->allocHandle(context->memoryRefcon, static_cast<unsigned>(size));
}
inline void ctx_free(zylContext* context, void* block) {
  if (context != nullptr && block != nullptr) context->freeHandle(context->memoryRefcon, block);
}
inline void* ctx_realloc(zylContext* context, void* block, size_t size) {
  if (context == nullptr || size > UINT_MAX) return nullptr;
  return context->reallocHandle(context->memoryRefcon, block, static_cast<unsigned>(size));
}

// Owner of a block from the context's allocator; frees it on every early
// return.
struct ContextDeleter {
  zylContext* context = nullptr;
  void operator()(void* block) const { ctx_free(context, block); }
};
template <class T>
using Owned = std::unique_ptr<T, ContextDeleter>;

template <class T>
Owned<T> ctx_new_array(zylContext* context, size_t count) {
  if (count > SIZE_MAX / sizeof(T)) return Owned<T>(nullptr, ContextDeleter{context});
  return Owned<T>(static_cast<T*>(ctx_alloc(context, count * sizeof(T))), ContextDeleter{context});
}

// Overflow-checked size arithmetic for counts that come from outside data.
inline bool checked_mul(size_t a, size_t b, size_t* out) {
  return !__builtin_mul_overflow(a, b, out);
}
inline bool checked_add(size_t a, size_t b, size_t* out) {
  return !__builtin_add_overflow(a, b, out);
}

}  // namespace tw

// Default system layer: the values ZYL_Initialize puts in null slots.
ZYL_INTERNAL void* MV(zylSystem_ALLOC_HANDLE)(void* refcon, unsigned size);
ZYL_INTERNAL void* MV(zylSystem_REALLOC_HANDLE)(void* refcon, void* block, unsigned size);
ZYL_INTERNAL void MV(zylSystem_FREE_HANDLE)(void* refcon, void* block);
ZYL_INTERNAL zylFile* MV(zylSystem_FOPEN)(zylContext* context, void* fileRefcon,
                                          zylProfileDescriptor* where, const char* mode);
ZYL_INTERNAL int MV(zylSystem_FCLOSE)(zylContext* context, void* fileRefcon, zylFile* file);
ZYL_INTERNAL int MV(zylSystem_FREMOVE)(zylContext* context, void* fileRefcon,
                                       zylProfileDescriptor* where);
ZYL_INTERNAL unsigned MV(zylSystem_FREAD)(zylContext* context, void* fileRefcon, void* buffer,
                                          unsigned size, unsigned count, zylFile* file);
ZYL_INTERNAL unsigned MV(zylSystem_FWRITE)(zylContext* context, void* fileRefcon,
                                           const void* data, unsigned size, unsigned count,
                                           zylFile* file);
ZYL_INTERNAL int MV(zylSystem_FSEEK)(zylContext* context, void* fileRefcon, zylFile* file,
                                     long offset, int whence);
ZYL_INTERNAL long MV(zylSystem_FTELL)(zylContext* context, void* fileRefcon, zylFile* file);

// Byte helpers and the date stamp of created profiles.
ZYL_INTERNAL int MV(getDateTime)(uint16_t dateTime[6]);
ZYL_INTERNAL void* MV(pmemset)(void* buffer, int value, int length);
ZYL_INTERNAL unsigned MV(pfread)(void* buffer, long size, unsigned count, FILE* stream);
ZYL_INTERNAL unsigned MV(pfwrite)(const void* data, long size, unsigned count, FILE* stream);

#endif
