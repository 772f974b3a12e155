// Named-colour tag ('ncl2') access: the structure check every named-colour
// call runs first, and the per-colour lookups over a checked tag.
#ifndef TW_ENGINE_PROFILE_NAMED_COLORS_H
#define TW_ENGINE_PROFILE_NAMED_COLORS_H

#include <cstdint>

#include "zyl_named.h"

// The tag as held in memory (host byte order); only ever seen through
// pointers to its bytes.
struct icNamedColor2Type;

namespace tw::profile {

constexpr uint64_t kNamedHeadSize = 84;       // fields, prefix and suffix
constexpr uint64_t kNamedRecordFixedSize = 38;  // name root and PCS values
constexpr uint64_t kNamedNameSize = 32;

// Checks the type word (zylErrMalformed) and that the tag holds its 84-byte
// head and every colour record its counts announce (zylErrShortTag), without
// letting count x record size wrap.
int check_named_tag(const uint8_t* tag, uint64_t size);

}  // namespace tw::profile

// Lookups over a tag that passed check_named_tag: they take the colour count
// and coordinate count from the tag itself and have no length of their own.
ZYL_INTERNAL int MV(getIndexOfColorName)(const icNamedColor2Type* tag, const unsigned char* name,
                                         unsigned long* index);
ZYL_INTERNAL int MV(getColorNameOfIndex)(const icNamedColor2Type* tag, unsigned long index,
                                         unsigned char* name);
ZYL_INTERNAL int MV(getColorValueOfIndex)(const icNamedColor2Type* tag, unsigned long index,
                                          unsigned long deviceSpace, unsigned long pcsSpace,
                                          zylColor16* pcs, zylColor16* device);
ZYL_INTERNAL int MV(getColorValueOfIndex_ex)(const icNamedColor2Type* tag, unsigned long index,
                                             unsigned long deviceSpace, unsigned long pcsSpace,
                                             zylExColor16* pcs, zylExColor16* device);

#endif
