/* Profile store: profiles the engine makes itself (templates, the display
 * profile built from primaries, profile sequence descriptions), the system
 * profile folder and enumerators of the profiles in a folder. */
#ifndef ZYL_TEMPLATES_H
#define ZYL_TEMPLATES_H

#include <stdint.h>

#include "zyl_profile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The record behind a display location (type 3). Primaries are signed
 * 2.30 numbers, red x y z, green, blue: chromaticities (summing to 1) or
 * XYZ values. A non-empty name (NUL-terminated within its 256 bytes) makes
 * the display profile that file instead. */
typedef struct zylMonitorRecord {
  uint8_t reserved[20];
  int32_t primaries[9];
  uint32_t gammas[3]; /* unsigned 16.16, red, green, blue */
  char name[256];
} zylMonitorRecord;

/* The profiles of one folder: one block from allocHandle, released with
 * ZYL_DisposeProfileEnumerator. Records are in directory order, each a
 * read-only file descriptor of the folder path followed by the file name. */
typedef struct zylProfileEnumerator {
  uint16_t count;
  uint16_t reserved;
  zylProfileDescriptor records[1]; /* count records */
} zylProfileEnumerator;

/* Header fields a profile must match; -1 (0xFF for attribute bytes)
 * matches anything. */
typedef struct zylProfileFilter {
  uint32_t version; /* 0 or 1 */
  uint32_t cmmType;
  uint32_t profileClass;
  uint32_t manufacturer;
  uint32_t model;
  uint8_t attributes[8];
} zylProfileFilter;

/* Template profiles: unsaved read-write profiles named by the next free
 * number in the system profile folder. *profile is null on failure. */
ZYL_API int ZYL_CreateTemplateProfile(zylContext* context, uint32_t profileClass,
                                      uint32_t space, zylProfile** profile);
ZYL_API int ZYLCreateTemplateProfile(uint32_t profileClass, uint32_t space,
                                     zylProfile** profile);

/* System profile folder and enumeration. */
ZYL_API int ZYL_GetSysProfilePath(zylContext* context, char* buffer, uint16_t size);
ZYL_API int ZYL_GetProfileEnumerator(zylContext* context, zylProfileEnumerator** enumerator,
                                     const char* folder);
ZYL_API int ZYL_GetProfileDescriptor(zylContext* context, const zylProfileEnumerator* enumerator,
                                     uint32_t* index, zylProfileDescriptor* descriptor);
ZYL_API int ZYL_DisposeProfileEnumerator(zylContext* context, zylProfileEnumerator* enumerator);
ZYL_API int ZYL_GetProfileSpecificDescriptor(zylContext* context,
                                             const zylProfileEnumerator* enumerator,
                                             uint32_t* index, const zylProfileFilter* filter,
                                             zylProfileDescriptor* descriptor);
#if !TW_LEGACY /* not in the legacy build */
ZYL_API int ZYL_GetProfileSpecificDescriptorExt(zylContext* context,
                                                const zylProfileEnumerator* enumerator,
                                                uint32_t* index, const zylProfileFilter* filter,
                                                uint32_t reserved,
                                                zylProfileDescriptor* descriptor);
#endif
ZYL_API int ZYL_GetGenericMonitorProfileDescriptor(zylContext* context,
                                                   zylProfileDescriptor* descriptor);
/* The system profile descriptor entries answer zylErrUnsupported; they
 * are declared with the frame's other unsupported entries. */

ZYL_API int ZYLGetSysProfilePath(char* buffer, uint16_t size);
ZYL_API int ZYLGetProfileEnumerator(zylProfileEnumerator** enumerator, const char* folder);
ZYL_API int ZYLGetProfileDescriptor(const zylProfileEnumerator* enumerator, uint32_t* index,
                                    zylProfileDescriptor* descriptor);
ZYL_API int ZYLDisposeProfileEnumerator(zylProfileEnumerator* enumerator);
ZYL_API int ZYLGetProfileSpecificDescriptor(const zylProfileEnumerator* enumerator,
                                            uint32_t* index, const zylProfileFilter* filter,
                                            zylProfileDescriptor* descriptor);
#if !TW_LEGACY
ZYL_API int ZYLGetProfileSpecificDescriptorExt(const zylProfileEnumerator* enumerator,
                                               uint32_t* index, const zylProfileFilter* filter,
                                               uint32_t reserved,
                                               zylProfileDescriptor* descriptor);
#endif
ZYL_API int ZYLGetGenericMonitorProfileDescriptor(zylProfileDescriptor* descriptor);

#ifdef __cplusplus
}
#endif

#endif
