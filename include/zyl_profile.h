/* Profile store: profile descriptors and open profiles. */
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

/* Caller-owned location of a profile, 352 bytes on i386. */
struct zylProfileDescriptor {
  uint32_t version;      /* at most ZYL_DESCRIPTOR_VERSION */
  uint32_t locationType; /* see the zylLocation constants */
  uint32_t hostOrder;    /* memory blocks: non-zero when already in host byte order */
  uint32_t accessMode;   /* 1 read, 2 write, 3 read-write */
  union {
    char path[256]; /* NUL-terminated file path (file locations) */
    unsigned char raw[256];
  } location;
  uint32_t clientVersion;
  uint8_t reserved[76];
};

#ifdef __cplusplus
}
#endif

#endif
