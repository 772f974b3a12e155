/* Profile store: named-colour profiles.
 *
 * A named-colour profile (class 'nmcl') lists spot colours in one 'ncl2' tag:
 * a 32-byte name root, a three-value PCS colour and n device values per
 * colour. These calls only read the profile. Colour indices count from 1;
 * colour names are arrays of 32-byte entries, one per colour, and all 32
 * bytes of an entry take part in a comparison, those after a terminating
 * NUL included.
 */
#ifndef ZYL_NAMED_H
#define ZYL_NAMED_H

#include <stdint.h>

#include "zyl_pixmap.h"
#include "zyl_profile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Summary of the 'ncl2' tag, copied as stored. */
typedef struct zylNamedProfileInfo {
  uint32_t vendorFlags;
  uint32_t colourCount;
  uint32_t deviceCoordinates;
  char prefix[32];
  char suffix[32];
} zylNamedProfileInfo;

#ifdef __cplusplus
static_assert(sizeof(zylNamedProfileInfo) == 76, "zylNamedProfileInfo is 76 bytes");
#else
_Static_assert(sizeof(zylNamedProfileInfo) == 76, "zylNamedProfileInfo is 76 bytes");
#endif

/* Every call below answers zylErrOpenMode for a profile opened for writing,
 * zylErrMalformed for a profile of another class or a tag of another type,
 * zylErrTagNotFound without an 'ncl2' tag and zylErrShortTag when the tag
 * holds fewer bytes than its colour records need. The list calls stop at the
 * first failing colour; the outputs of the colours before it are written. */
ZYL_API int ZYL_GetNamedProfileInfo(zylContext* context, zylProfile* profile,
                                    zylNamedProfileInfo* info);
ZYL_API int ZYL_ConvertColorNameToIndex(zylContext* context, zylProfile* profile,
                                        const char* names, uint32_t* indices, uint32_t count);
ZYL_API int ZYL_ConvertIndexToColorName(zylContext* context, zylProfile* profile,
                                        const uint32_t* indices, char* names, uint32_t count);
/* PCS values go to channels 0..2 of pcs, device values to the first channels
 * of device; no other channel is written. */
ZYL_API int ZYL_GetIndexNamedColorValue(zylContext* context, zylProfile* profile,
                                        const uint32_t* indices, zylColor16* pcs,
                                        zylColor16* device, uint32_t count);
ZYL_API int ZYL_GetNamedColorValue(zylContext* context, zylProfile* profile, const char* names,
                                   zylColor16* pcs, zylColor16* device, uint32_t count);
ZYL_API int ZYL_GetIndexNamedColorValueExt(zylContext* context, zylProfile* profile,
                                           const uint32_t* indices, zylExColor16* pcs,
                                           zylExColor16* device, uint32_t count);
ZYL_API int ZYL_GetNamedColorValueExt(zylContext* context, zylProfile* profile,
                                      const char* names, zylExColor16* pcs,
                                      zylExColor16* device, uint32_t count);

ZYL_API int ZYLGetNamedProfileInfo(zylProfile* profile, zylNamedProfileInfo* info);
ZYL_API int ZYLConvertColorNameToIndex(zylProfile* profile, const char* names,
                                       uint32_t* indices, uint32_t count);
ZYL_API int ZYLConvertIndexToColorName(zylProfile* profile, const uint32_t* indices,
                                       char* names, uint32_t count);
ZYL_API int ZYLGetIndexNamedColorValue(zylProfile* profile, const uint32_t* indices,
                                       zylColor16* pcs, zylColor16* device, uint32_t count);
ZYL_API int ZYLGetNamedColorValue(zylProfile* profile, const char* names, zylColor16* pcs,
                                  zylColor16* device, uint32_t count);
ZYL_API int ZYLGetIndexNamedColorValueExt(zylProfile* profile, const uint32_t* indices,
                                          zylExColor16* pcs, zylExColor16* device,
                                          uint32_t count);
ZYL_API int ZYLGetNamedColorValueExt(zylProfile* profile, const char* names,
                                     zylExColor16* pcs, zylExColor16* device, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
