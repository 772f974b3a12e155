/* Profile store: profile descriptors, open profiles, tag access and saving.
 *
 * An open profile (zylProfile) holds the ICC header and tag table in host
 * byte order. Profiles opened for reading fetch tag data on demand from their
 * file or memory block; profiles opened for writing or read-write hold all tag
 * data in memory, in host byte order. Every block the profile store hands out
 * comes from the context's allocHandle and is released with freeHandle.
 */
#ifndef ZYL_PROFILE_H
#define ZYL_PROFILE_H

#include <stdint.h>

#include "zyl_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZYL_DESCRIPTOR_VERSION 0x02000000u

/* Profile location types. */
enum {
  zylLocationFile = 0,
  zylLocationMemory = 1,
  zylLocationDisplay = 3,
  zylLocationMemoryFileOrder = 4,
  zylLocationOpenProfile = 5,
  zylLocationFileAlt = 6
};

/* Access modes; bit 31 is ignored by the current build. */
enum {
  zylAccessRead = 1,
  zylAccessWrite = 2,
  zylAccessReadWrite = 3
};

struct zylProfile;

/* Caller-owned location of a profile, 352 bytes on i386. */
struct zylProfileDescriptor {
  uint32_t version;      /* at most ZYL_DESCRIPTOR_VERSION */
  uint32_t locationType; /* see the zylLocation constants */
  uint32_t hostOrder;    /* memory blocks: non-zero when already in host byte order */
  uint32_t accessMode;   /* 1 read, 2 write, 3 read-write */
  union {
    char path[256];             /* NUL-terminated file path (file locations) */
    unsigned char raw[256];
    const void* memory;         /* memory blocks: the profile bytes; the block's first
                                   word (its size) must tell the truth, and the block
                                   must outlive a profile opened for reading */
    void* monitor;              /* display locations: the caller's monitor record */
    struct zylProfile* profile; /* an already open profile */
  } location;
  uint32_t clientVersion;
  uint8_t reserved[76];
};

typedef uint32_t icTagSignature;

/* One tag table entry as held in memory (host byte order). */
typedef struct icTag {
  icTagSignature sig;
  uint32_t offset; /* from the start of tagData, or the file offset in read mode */
  uint32_t size;
} icTag;

/* The 128-byte ICC header in host byte order; the attribute bytes and the
 * bytes from 84 on stay as stored in the file. */
typedef struct icHeader {
  uint32_t size;
  uint32_t cmmId;
  uint32_t version;
  uint32_t deviceClass;
  uint32_t colorSpace;
  uint32_t pcs;
  uint16_t date[6];
  uint32_t magic;
  uint32_t platform;
  uint32_t flags;
  uint32_t manufacturer;
  uint32_t model;
  uint8_t attributes[8];
  uint32_t renderingIntent;
  int32_t illuminant[3];
  uint32_t creator;
  uint8_t reserved[44];
} icHeader;

/* Header, tag count and tag table; the table continues past tags[0] to
 * count entries (the buffer is sized for them). */
typedef struct icProfile {
  icHeader header;
  uint32_t count;
  icTag tags[1];
} icProfile;

/* An open profile. The record and both buffers belong to the profile and
 * are released by ZYL_CloseProfile. */
typedef struct zylProfile {
  zylProfileDescriptor descriptor; /* the caller's descriptor, bit 31 of the mode cleared */
  icProfile* header;               /* header, tag count and table, host order */
  uint32_t headerCapacity;         /* bytes of the header buffer */
  uint8_t* tagData;                /* all tag data (modes 2 and 3); null in read mode */
  uint32_t tagDataCapacity;
  uint32_t tagDataUsed;            /* new tag data is appended here */
  zylFile* file;                   /* kept open for on-demand reads in read mode */
  uint32_t descCountsChars;        /* text-description count flag */
  uint32_t privateFormatVersion;   /* second payload word of the private information */
} zylProfile;

/* The header as exchanged with callers: 80, 84 or 128 bytes of it,
 * depending on the descriptor's versions. */
typedef icHeader zylProfileInfo;

/* Open and close. *profile is cleared first and stays null on failure.
 * Closing never saves. */
ZYL_API int ZYL_OpenProfile(zylContext* context, const zylProfileDescriptor* where,
                            zylProfile** profile, uint32_t accessMode);
ZYL_API int ZYL_CloseProfile(zylContext* context, zylProfile* profile);
ZYL_API int ZYLOpenProfile(const zylProfileDescriptor* where, zylProfile** profile,
                           uint32_t accessMode);
ZYL_API int ZYLCloseProfile(zylProfile* profile);

/* Tags. Data handed out and taken in is in host byte order. */
ZYL_API int ZYL_GetProfileTag(zylContext* context, zylProfile* profile, void* destination,
                              icTagSignature signature, uint32_t* length);
ZYL_API int ZYL_GetPartialProfileTag(zylContext* context, zylProfile* profile,
                                     void* destination, icTagSignature signature,
                                     uint32_t offset, uint32_t* length);
ZYL_API int ZYL_SetProfileTag(zylContext* context, zylProfile* profile, const void* data,
                              icTagSignature signature, uint32_t length);
ZYL_API int ZYL_SetPartialProfileTag(zylContext* context, zylProfile* profile,
                                     const void* data, icTagSignature signature,
                                     uint32_t offset, uint32_t length);
ZYL_API int ZYL_RemoveProfileTag(zylContext* context, zylProfile* profile,
                                 icTagSignature signature);
ZYL_API int ZYL_GetIndexProfileTag(zylContext* context, zylProfile* profile, uint32_t* index,
                                   const icTagSignature* signature);
ZYL_API int ZYL_SetProfileTagReference(zylContext* context, zylProfile* profile,
                                       icTagSignature existing, icTagSignature added);
ZYL_API int ZYL_SaveProfile(zylContext* context, zylProfile* profile);
ZYL_API int ZYL_SaveProfileAs(zylContext* context, zylProfile* profile,
                              const zylProfileDescriptor* where);
ZYL_API int ZYL_DeleteProfile(zylContext* context, const zylProfileDescriptor* where);

ZYL_API int ZYLGetProfileTag(zylProfile* profile, void* destination, icTagSignature signature,
                             uint32_t* length);
ZYL_API int ZYLGetPartialProfileTag(zylProfile* profile, void* destination,
                                    icTagSignature signature, uint32_t offset,
                                    uint32_t* length);
ZYL_API int ZYLSetProfileTag(zylProfile* profile, const void* data, icTagSignature signature,
                             uint32_t length);
ZYL_API int ZYLSetPartialProfileTag(zylProfile* profile, const void* data,
                                    icTagSignature signature, uint32_t offset,
                                    uint32_t length);
ZYL_API int ZYLRemoveProfileTag(zylProfile* profile, icTagSignature signature);
ZYL_API int ZYLGetIndexProfileTag(zylProfile* profile, uint32_t* index,
                                  const icTagSignature* signature);
ZYL_API int ZYLSetProfileTagReference(zylProfile* profile, icTagSignature existing,
                                      icTagSignature added);
ZYL_API int ZYLSaveProfile(zylProfile* profile);
ZYL_API int ZYLSaveProfileAs(zylProfile* profile, const zylProfileDescriptor* where);
ZYL_API int ZYLDeleteProfile(const zylProfileDescriptor* where);

/* Header information. */
ZYL_API int ZYL_GetProfileInfo(zylContext* context, zylProfile* profile, zylProfileInfo* info);
ZYL_API int ZYL_SetProfileInfo(zylContext* context, zylProfile* profile,
                               const zylProfileInfo* info);
ZYL_API int ZYLGetProfileInfo(zylProfile* profile, zylProfileInfo* info);
ZYL_API int ZYLSetProfileInfo(zylProfile* profile, const zylProfileInfo* info);

/* Private information (the payload of the private information tag). */
ZYL_API int ZYL_GetPrivateInfo(zylContext* context, zylProfile* profile, void* destination,
                               uint32_t* length);
ZYL_API int ZYL_SetPrivateInfo(zylContext* context, zylProfile* profile, const void* payload,
                               uint32_t length);
ZYL_API int ZYLGetPrivateInfo(zylProfile* profile, void* destination, uint32_t* length);
ZYL_API int ZYLSetPrivateInfo(zylProfile* profile, const void* payload, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
