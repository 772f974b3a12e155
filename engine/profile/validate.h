// Structural check of a profile before it is used or written: header
// spaces and signature, then the tags its class needs.
#ifndef TW_ENGINE_PROFILE_VALIDATE_H
#define TW_ENGINE_PROFILE_VALIDATE_H

#include <cstdint>

namespace tw::profile {

struct ValidationHeader {
  uint32_t version = 0;
  uint32_t device_class = 0;
  uint32_t color_space = 0;
  uint32_t pcs = 0;
  uint32_t magic = 0;
};

// Answers 0 when the tag is present, zylErrTagNotFound when it is absent,
// or the error of the query.
using TagProbe = int (*)(void* cookie, uint32_t signature);

// 0 when usable; the first failing rule's code otherwise. A missing tag is
// reported as zylErrMalformed; any other error of the probe is returned.
int validate_structure(const ValidationHeader& header, TagProbe probe, void* cookie);

}  // namespace tw::profile

#endif
