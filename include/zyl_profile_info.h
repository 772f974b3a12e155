/* Profile store: header information, validation and text tags. */
#ifndef ZYL_PROFILE_INFO_H
#define ZYL_PROFILE_INFO_H

#include <stdint.h>

#include "zyl_profile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The header record zylProfileInfo and ZYL_GetProfileInfo and
 * ZYL_SetProfileInfo live with the open profile in zyl_profile.h. Clients
 * exchange the first 80, 84 or 128 bytes of the record, depending on the
 * descriptor's version and clientVersion: */
#define ZYL_PROFILE_INFO_SIZE_SHORT 80u   /* up to the illuminant */
#define ZYL_PROFILE_INFO_SIZE_CREATOR 84u /* with the creator */
#define ZYL_PROFILE_INFO_SIZE_FULL 128u   /* with the profile ID and reserved bytes */

/* 0 when the profile is structurally usable; otherwise the first failing
 * rule's code (zylErrNotImplemented for data colour spaces of unsupported
 * channel counts, zylErrMalformed for every other failure). */
ZYL_API int ZYL_ValidateProfile(zylContext* context, zylProfile* profile);

/* Text parts of the descriptive tags. */
enum {
  zylTextASCII = 1,
  zylTextUnicode = 2,   /* big-endian UTF-16 as stored */
  zylTextScriptCode = 3 /* at most 67 bytes */
};

/* tag: one of 'desc', 'cprt', 'dmnd', 'dmdd', 'scrd', 'vued'. With a null
 * text, *length receives the byte length of the part; otherwise up to
 * *length bytes of it are copied. *locale: on entry the wanted language
 * (high half) and country (low half) for multi-localised tags, a null
 * pointer meaning English, United States; on return the language code or
 * ScriptCode code of the part delivered. A tag the profile lacks gives an
 * empty result (0, *length 0). */
ZYL_API int ZYL_GetTagText(zylContext* context, zylProfile* profile, uint32_t tag, uint32_t part,
                           uint32_t* length, uint32_t* locale, void* text);

ZYL_API int ZYLValidateProfile(zylProfile* profile);
ZYL_API int ZYLGetTagText(zylProfile* profile, uint32_t tag, uint32_t part, uint32_t* length,
                          uint32_t* locale, void* text);

#ifdef __cplusplus
}
#endif

#endif
