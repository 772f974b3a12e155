/* Engine frame: the context, its memory and file callbacks, start-up,
 * termination and the engine information query.
 *
 * Every engine call takes the context first. All engine memory comes from the
 * context's three memory callbacks and every profile file is reached through
 * its seven file callbacks. The ZYLxxx forms without a context use the global
 * context that ZYLInitialize sets up.
 */
#ifndef ZYL_FRAME_H
#define ZYL_FRAME_H

#include <stdint.h>
#include <stdio.h>

#include "zyl_export.h"
#include "zyl_result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Engine version words: current and legacy configuration. */
#define ZYL_ENGINE_VERSION_CURRENT 0x03010000u
#define ZYL_ENGINE_VERSION_LEGACY 0x02020000u
#if TW_LEGACY
#define ZYL_ENGINE_VERSION ZYL_ENGINE_VERSION_LEGACY
#else
#define ZYL_ENGINE_VERSION ZYL_ENGINE_VERSION_CURRENT
#endif

typedef struct zylContext zylContext;
typedef struct zylProfileDescriptor zylProfileDescriptor;

/* Open-file record of the default file layer. A caller-supplied layer may
 * hand out any record of its own; the engine treats zylFile* as opaque. */
typedef struct zylFile {
  int32_t isOpen; /* -1 while the stream is open; 0 means no stream */
  FILE* stream;
} zylFile;

typedef void* (*zylAllocHandleProc)(void* refcon, unsigned size);
typedef void* (*zylReallocHandleProc)(void* refcon, void* block, unsigned size);
typedef void (*zylFreeHandleProc)(void* refcon, void* block);
typedef zylFile* (*zylFopenProc)(zylContext* context, void* fileRefcon,
                                 zylProfileDescriptor* where, const char* mode);
typedef int (*zylFcloseProc)(zylContext* context, void* fileRefcon, zylFile* file);
typedef int (*zylFremoveProc)(zylContext* context, void* fileRefcon,
                              zylProfileDescriptor* where);
typedef unsigned (*zylFreadProc)(zylContext* context, void* fileRefcon, void* buffer,
                                 unsigned size, unsigned count, zylFile* file);
typedef unsigned (*zylFwriteProc)(zylContext* context, void* fileRefcon, const void* data,
                                  unsigned size, unsigned count, zylFile* file);
typedef int (*zylFseekProc)(zylContext* context, void* fileRefcon, zylFile* file,
                            long offset, int whence);
typedef long (*zylFtellProc)(zylContext* context, void* fileRefcon, zylFile* file);

/* The caller's optional start-up record: the first twelve fields of the
 * context. A null function field selects the built-in default of its slot,
 * except that the three memory functions are one set (see ZYL_Initialize). */
typedef struct zylSystemRecord {
  void* memoryRefcon;
  zylAllocHandleProc allocHandle;
  zylReallocHandleProc reallocHandle;
  zylFreeHandleProc freeHandle;
  void* fileRefcon;
  zylFopenProc fopen;
  zylFcloseProc fclose;
  zylFremoveProc fremove;
  zylFreadProc fread;
  zylFwriteProc fwrite;
  zylFseekProc fseek;
  zylFtellProc ftell;
} zylSystemRecord;

/* The engine context. Its function fields and refcons never change after
 * start-up; templateCounter is advanced by the profile store when it names
 * template profiles. */
struct zylContext {
  void* memoryRefcon;
  zylAllocHandleProc allocHandle;
  zylReallocHandleProc reallocHandle;
  zylFreeHandleProc freeHandle;
  void* fileRefcon;
  zylFopenProc fopen;
  zylFcloseProc fclose;
  zylFremoveProc fremove;
  zylFreadProc fread;
  zylFwriteProc fwrite;
  zylFseekProc fseek;
  zylFtellProc ftell;
  uint16_t templateCounter;
  int32_t reserved1; /* -1 at creation; nothing reads it */
  int32_t reserved2; /* 0 at creation; nothing reads it */
#if !TW_LEGACY
  uint32_t requestedVersion; /* the engine version the caller asked for */
#endif
};

typedef struct zylEngineInfo {
  uint32_t version;
  char name[32];
  int32_t reserved[20];
} zylEngineInfo;

/* Progress runs from 100 (nothing done) down to 0 (done). The refcon is the
 * caller's word, passed back unchanged. */
typedef long (*zylProgressCallback)(long progress, unsigned long refcon);

/* Start-up. *context is cleared first and stays null on every failure.
 * A record that supplies some but not all of allocHandle, reallocHandle and
 * freeHandle is refused with zylErrBadArgument: blocks must never be freed by
 * another allocator than the one that made them. */
ZYL_API int ZYL_Initialize(const uint32_t* requestedVersion, const zylSystemRecord* record,
                           zylContext** context);
/* Frees the context record only; profiles, transforms, caches and mappings
 * must be released by their own calls first. */
ZYL_API int ZYL_Terminate(zylContext* context);
ZYL_API int ZYL_GetQARMSInfo(zylContext* context, zylEngineInfo* info);

ZYL_API int ZYLInitialize(const uint32_t* requestedVersion);
ZYL_API int ZYLTerminate(void);
ZYL_API int ZYLGetQARMSInfo(zylEngineInfo* info);

/* The global context of the ZYLxxx forms: null until ZYLInitialize
 * succeeds, null again after ZYLTerminate. */
#if TW_LEGACY
ZYL_API zylContext* zyl_GlobalContext;
#else
ZYL_API zylContext* morvane__zyl_GlobalContext;
#endif

#ifdef __cplusplus
}
#endif

#endif
