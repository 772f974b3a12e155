/* Linkage of the colour engine's exports.
 *
 * Public API functions (ZYL_xxx and their ZYLxxx global forms) have C linkage
 * in both builds. Internal functions and most kernel entries that the engine
 * exports for its other subsystems have C++ linkage in libTintwerkC (clients
 * link against their type-encoded names) and plain C names in the legacy
 * libTintwerk; ZYL_INTERNAL and MV() below make that choice in one place.
 */
#ifndef ZYL_EXPORT_H
#define ZYL_EXPORT_H

#define ZYL_VISIBLE __attribute__((visibility("default")))

#ifdef __cplusplus
#define ZYL_EXTERN_C extern "C"
#else
#define ZYL_EXTERN_C extern
#endif

/* Public API and entries exported under plain names in both builds. */
#define ZYL_API ZYL_EXTERN_C ZYL_VISIBLE

/* TW_LEGACY: 1 in the legacy library's headers, 0 in the current one's. */
#include "zyl_config.h"

#ifdef __cplusplus
#if TW_LEGACY
/* Legacy build: every internal function under its plain name. */
#define ZYL_INTERNAL extern "C" ZYL_VISIBLE
#define ZYL_KERNEL extern "C" ZYL_VISIBLE
#define MV(name) name
#else
/* Current build: C++ linkage, internal names carry the morvane__ prefix. */
#define ZYL_INTERNAL ZYL_VISIBLE
#define ZYL_KERNEL ZYL_VISIBLE
#define MV(name) morvane__##name
#endif
#else
/* C clients of the legacy build see the plain names. */
#define MV(name) name
#endif

#endif
