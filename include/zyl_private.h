/* Profile store: the engine's private tags.
 *
 * 'zymI' private information (a zylPrivInfoFlagType payload), 'zymP' private
 * operation sequences, 'zymD' private data blocks and 'zymT' PI tables. Each
 * tag's type word equals its signature. The directory tags hold a 16-byte
 * head (type word, 0, entry count, 0), a directory and the data blocks in
 * directory order; a write rebuilds the whole tag and stores it in one tag
 * write, so a failed call leaves the old tag in place.
 */
#ifndef ZYL_PRIVATE_H
#define ZYL_PRIVATE_H

#include <stdint.h>

#include "zyl_profile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Payload of 'zymI' (at most 300 bytes). Older writers store shorter
 * payloads: a reader looks at a field only when the payload reaches it and
 * privateVersion is high enough for it. The two texts stay as stored. */
typedef struct zylPrivInfoFlagType {
  uint32_t engineVersion;
  uint32_t privateVersion;
  uint32_t reserved0;
  uint32_t reserved1;
  uint32_t privOption;
  /* Slots A2B0, A2B1, A2B2, B2A0, B2A1, B2A2, pre0, pre1, pre2, gamt. */
  uint32_t override[10];     /* non-zero: id of the 'zymP' sequence replacing the slot */
  uint32_t mappingFlags[10];
  char text1[64];
  char text2[64];
  uint32_t privMode[4];
  uint32_t mediaWhite[3];    /* unsigned 16.16, Y = 1 */
  uint32_t bypassModel;
  uint32_t bypassGamma;      /* unsigned 16.16 */
  uint32_t bypassManufacturer;
  uint32_t viewing[7];
  uint32_t blackPreservation;
} zylPrivInfoFlagType;

/* Directory entry of 'zymP' (24 bytes). */
typedef struct zylPrivateSequenceEntry {
  uint32_t id;
  uint32_t reserved;
  uint32_t operationCount;
  uint32_t connectionSpace;
  uint32_t length; /* bytes of operation data */
  uint32_t offset; /* from the start of the tag */
} zylPrivateSequenceEntry;

/* Head of one operation (16 bytes). With reference 0 the size parameter
 * bytes follow the head; otherwise reference is the signature of the tag
 * holding the operation's table. */
typedef struct zylOperationTag {
  uint32_t kind;
  uint32_t subkind;
  uint32_t size;
  uint32_t reference;
} zylOperationTag;

/* Directory entry of 'zymD' and 'zymT' (12 bytes). */
typedef struct zylPrivateDataEntry {
  uint32_t key;
  uint32_t length;
  uint32_t offset; /* from the start of the tag */
} zylPrivateDataEntry;

/* Head of a PI table (16 bytes), followed by the table data unless
 * parentTag names an 'mft1'/'mft2' tag whose grid holds it. */
typedef struct zylPITableHeader {
  uint32_t id;
  uint32_t parentTag;
  uint8_t inChannels;
  uint8_t inBits;
  uint8_t outChannels;
  uint8_t outBits;
  uint8_t gridPoints3;     /* grid points of a three-input table */
  uint8_t gridPointsOther; /* grid points of a table with another input count */
  uint8_t reserved[2];
} zylPITableHeader;

/* The records are the tags' own layouts, the same on every host. */
#ifdef __cplusplus
static_assert(sizeof(zylPrivInfoFlagType) == 300, "private information payload is 300 bytes");
static_assert(sizeof(zylPrivateSequenceEntry) == 24, "sequence entry is 24 bytes");
static_assert(sizeof(zylOperationTag) == 16, "operation head is 16 bytes");
static_assert(sizeof(zylPrivateDataEntry) == 12, "data entry is 12 bytes");
static_assert(sizeof(zylPITableHeader) == 16, "PI table header is 16 bytes");
#else
_Static_assert(sizeof(zylPrivInfoFlagType) == 300, "private information payload is 300 bytes");
_Static_assert(sizeof(zylPrivateSequenceEntry) == 24, "sequence entry is 24 bytes");
_Static_assert(sizeof(zylOperationTag) == 16, "operation head is 16 bytes");
_Static_assert(sizeof(zylPrivateDataEntry) == 12, "data entry is 12 bytes");
_Static_assert(sizeof(zylPITableHeader) == 16, "PI table header is 16 bytes");
#endif

/* ZYL_GetPrivateInfo and ZYL_SetPrivateInfo (the 'zymI' payload) are
 * declared with the open profile in zyl_profile.h. */

/* Sequences. A malformed directory or sequence (entries or operations that
 * do not lie within the tag) answers zylErrMalformed. */
ZYL_API int ZYL_GetPrivateSequenceInfo(zylContext* context, zylProfile* profile, uint32_t id,
                                       zylPrivateSequenceEntry* entry);
ZYL_API int ZYL_GetPrivateSequence(zylContext* context, zylProfile* profile, uint32_t id,
                                   void* destination, uint32_t* length,
                                   uint32_t* connectionSpace);
ZYL_API int ZYL_SetPrivateSequence(zylContext* context, zylProfile* profile, uint32_t id,
                                   uint32_t operationCount, uint32_t connectionSpace,
                                   const void* data, uint32_t length);
ZYL_API int ZYL_GetOperationInfo(zylContext* context, zylProfile* profile, uint32_t id,
                                 uint32_t index, zylOperationTag* head, uint32_t* position);
/* Inline parameters: at most min(*length, the parameter size) bytes, *length
 * receiving the count delivered. A referenced table is delivered as channel
 * count, entry bits, entry width and the tables; a null destination reports
 * the whole size, a destination whose *length is smaller answers
 * zylErrBufferTooSmall. */
ZYL_API int ZYL_GetOperationParms(zylContext* context, zylProfile* profile, uint32_t id,
                                  uint32_t index, void* destination, uint32_t* length);

/* Private data blocks (returned as stored) and PI tables. */
ZYL_API int ZYL_GetPrivateData(zylContext* context, zylProfile* profile, uint32_t key,
                               void* destination, uint32_t* length);
ZYL_API int ZYL_SetPrivateData(zylContext* context, zylProfile* profile, uint32_t key,
                               const void* data, uint32_t length);
ZYL_API int ZYL_GetPITable(zylContext* context, zylProfile* profile, uint32_t key,
                           void* destination, uint32_t* length);
ZYL_API int ZYL_SetPITable(zylContext* context, zylProfile* profile, uint32_t key,
                           const void* table, uint32_t length);

ZYL_API int ZYLGetPrivateSequenceInfo(zylProfile* profile, uint32_t id,
                                      zylPrivateSequenceEntry* entry);
ZYL_API int ZYLGetPrivateSequence(zylProfile* profile, uint32_t id, void* destination,
                                  uint32_t* length, uint32_t* connectionSpace);
ZYL_API int ZYLSetPrivateSequence(zylProfile* profile, uint32_t id, uint32_t operationCount,
                                  uint32_t connectionSpace, const void* data, uint32_t length);
ZYL_API int ZYLGetOperationInfo(zylProfile* profile, uint32_t id, uint32_t index,
                                zylOperationTag* head, uint32_t* position);
ZYL_API int ZYLGetOperationParms(zylProfile* profile, uint32_t id, uint32_t index,
                                 void* destination, uint32_t* length);
ZYL_API int ZYLGetPrivateData(zylProfile* profile, uint32_t key, void* destination,
                              uint32_t* length);
ZYL_API int ZYLSetPrivateData(zylProfile* profile, uint32_t key, const void* data,
                              uint32_t length);
ZYL_API int ZYLGetPITable(zylProfile* profile, uint32_t key, void* destination,
                          uint32_t* length);
ZYL_API int ZYLSetPITable(zylProfile* profile, uint32_t key, const void* table,
                          uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
