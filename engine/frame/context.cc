// Start-up, termination and the engine information query.
#include <cstring>

#include "frame/frame.h"
#include "zyl_unsupported.h"

extern "C" {
// Global context used by every ZYLxxx form; it is null until ZYLInitialize succeeds and is set
// back to null by ZYLTerminate.
ZYL_VISIBLE zylContext* MV(zyl_GlobalContext) = nullptr;
}

namespace {

// ZYL_GetQARMSInfo copies this name together with its terminating zero.
constexpr char kEngineName[] = "QARMS";

// The three memory callbacks are one set: a record that supplies some of
// them but not all would have blocks (the context record first of all)
// released by another allocator than the one that made them.
bool memory_set_is_partial(const zylSystemRecord* record) {
  // Counts the memory callbacks the record supplies. For example, alloc and free without realloc
  // give 2, so the record is refused; 0 means the defaults are used and 3 means the caller's set
  // is used.
  int given = (record->allocHandle != nullptr) + (record->reallocHandle != nullptr) +
              (record->freeHandle != nullptr);
  return given != 0 && given != 3;
}

template <class T>
T pick(T given, T fallback) {
  // Used for each callback slot of the context: a null slot in the caller's record takes the
  // default system layer's function.
  return given != nullptr ? given : fallback;
}

}  // namespace

ZYL_API int ZYL_Initialize(const uint32_t* requestedVersion, const zylSystemRecord* record,
                           zylContext** context) {
  // The output is cleared before any other check, so every later failure leaves *context null.
  if (context == nullptr) return zylErrBadArgument;
  *context = nullptr;
  if (requestedVersion == nullptr) return zylErrBadArgument;
  // A caller may ask for the engine's own version or an older one; a newer request is refused.
  if (*requestedVersion > ZYL_ENGINE_VERSION) return zylErrEngineVersion;
  if (record != nullptr && memory_set_is_partial(record)) return zylErrBadArgument;

  // The context block is freed later by ctx->freeHandle, so it is allocated by the allocator
  // chosen the same way as ctx->allocHandle below.
  zylAllocHandleProc alloc = record != nullptr && record->allocHandle != nullptr
                                 ? record->allocHandle
                                 : MV(zylSystem_ALLOC_HANDLE);
  // The caller's memoryRefcon goes only to the caller's allocator; the default allocator gets
  // null.
  void* refcon = record != nullptr && record->allocHandle != nullptr ? record->memoryRefcon : nullptr;
  auto* ctx = static_cast<zylContext*>(alloc(refcon, sizeof(zylContext)));
  if (ctx == nullptr) return zylErrNoMemory;
  // Zero-filling means any field not set below starts at zero.
  std::memset(ctx, 0, sizeof *ctx);

  // A null record is read as an all-null one, so every slot falls back to its default.
  zylSystemRecord none{};
  const zylSystemRecord& r = record != nullptr ? *record : none;
  ctx->memoryRefcon = r.memoryRefcon;
  ctx->allocHandle = pick(r.allocHandle, &MV(zylSystem_ALLOC_HANDLE));
  ctx->reallocHandle = pick(r.reallocHandle, &MV(zylSystem_REALLOC_HANDLE));
  ctx->freeHandle = pick(r.freeHandle, &MV(zylSystem_FREE_HANDLE));
  // The file callbacks are independent of one another: each null slot takes its own default,
  // unlike the memory set.
  ctx->fileRefcon = r.fileRefcon;
  ctx->fopen = pick(r.fopen, &MV(zylSystem_FOPEN));
  ctx->fclose = pick(r.fclose, &MV(zylSystem_FCLOSE));
  ctx->fremove = pick(r.fremove, &MV(zylSystem_FREMOVE));
  ctx->fread = pick(r.fread, &MV(zylSystem_FREAD));
  ctx->fwrite = pick(r.fwrite, &MV(zylSystem_FWRITE));
  ctx->fseek = pick(r.fseek, &MV(zylSystem_FSEEK));
  ctx->ftell = pick(r.ftell, &MV(zylSystem_FTELL));
  ctx->templateCounter = 0;
  ctx->reserved1 = -1;
  ctx->reserved2 = 0;
#if !TW_LEGACY
  // Only the current build's context has this field; the layout checks at the end of the file
  // expect one word fewer in the legacy build.
  ctx->requestedVersion = *requestedVersion;
#endif
  *context = ctx;
  return zylOK;
}

ZYL_API int ZYL_Terminate(zylContext* context) {
  if (context == nullptr) return zylErrNoContext;
  // The block goes back through the context's own free callback and refcon; the context pointer is
  // dangling after this call.
  context->freeHandle(context->memoryRefcon, context);
  return zylOK;
}

ZYL_API int ZYL_GetQARMSInfo(zylContext* context, zylEngineInfo* info) {
  // The info pointer is tested before the context, so a call with both null gets
  // zylErrBadArgument.
  if (info == nullptr) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  info->version = ZYL_ENGINE_VERSION;
  std::memcpy(info->name, kEngineName, sizeof kEngineName);  // rest of name left as it was
  // Every reserved word of the information record is set to -1.
  for (int32_t& word : info->reserved) word = -1;
  return zylOK;
}

ZYL_API int ZYLInitialize(const uint32_t* requestedVersion) {
  if (requestedVersion == nullptr) return zylErrBadArgument;
  // A second initialise while a global context exists is refused with zylErrNoContext, and the
  // existing context is left in place.
  if (MV(zyl_GlobalContext) != nullptr) return zylErrNoContext;
  // Uses the default system layer; ZYL_Initialize writes the new context, or null on failure,
  // straight into the global.
  return ZYL_Initialize(requestedVersion, nullptr, &MV(zyl_GlobalContext));
}

ZYL_API int ZYLTerminate(void) {
  // With no global context this returns zylErrNoContext and the global stays null.
  int result = ZYL_Terminate(MV(zyl_GlobalContext));
  MV(zyl_GlobalContext) = nullptr;
  return result;
}

// ZYLGetQARMSInfo passes whatever global context exists at the moment of the call.
ZYL_GLOBAL_FORM(GetQARMSInfo, (zylEngineInfo * info), (info))

// 16 words; the legacy context has no requestedVersion and is 15.
static_assert(sizeof(void*) != 4 || sizeof(zylContext) == (tw::config::kLegacy ? 60 : 64),
              "context words");
// The word-size checks run only where pointers are 4 bytes; the engine information size is checked
// on every target.
static_assert(sizeof(void*) != 4 || sizeof(zylSystemRecord) == 48, "system record is 12 words");
static_assert(sizeof(zylEngineInfo) == 116, "engine information is 116 bytes");
static_assert(sizeof(void*) != 4 || sizeof(zylFile) == 8, "open-file record is 2 words");
