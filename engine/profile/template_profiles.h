// Profiles the engine makes itself and the folder helpers they use.
#ifndef TW_ENGINE_PROFILE_TEMPLATE_PROFILES_H
#define TW_ENGINE_PROFILE_TEMPLATE_PROFILES_H

#include <cstdint>

#include "frame/frame.h"
#include "zyl_templates.h"

ZYL_INTERNAL int MV(makeTemplateProfile)(unsigned long* context, uint32_t profileClass,
                                         uint32_t space, zylProfile** profile, uint32_t rgbFlag);
ZYL_INTERNAL int MV(CreateTemplateOutputProfile)(unsigned long* context, uint32_t profileClass,
                                                 uint32_t space, zylProfile** profile,
                                                 uint32_t rgbFlag);
ZYL_INTERNAL int MV(createProfileDescriptionTag)(const char* text, void* tag, uint32_t* size);
ZYL_INTERNAL int MV(createProfileSequenceDescTag)(unsigned long* context, zylProfile** profiles,
                                                  uint16_t count, void** tag, uint32_t* size);

// Folder helpers.
ZYL_INTERNAL int MV(GetProfileDirectory)(char* buffer);
// Appends the next free three-digit name to `path`, a 256-byte buffer.
ZYL_INTERNAL int MV(GetExtension)(unsigned long* context, char* path);
ZYL_INTERNAL int MV(CountProfiles)(unsigned long* context, uint16_t* count, const char* folder);
ZYL_INTERNAL int MV(GetProfileDescriptors)(unsigned long* context, zylProfileDescriptor* records,
                                           uint32_t count, const char* folder);

namespace tw::profile {

// The display location: a profile built from the primaries and gammas of
// the caller's zylMonitorRecord, or, when the record names a file, the
// descriptor of that file in `redirected` (and *redirect set) for the open
// to continue with.
int open_display_profile(zylContext* context, const zylProfileDescriptor& where,
                         zylProfile** profile, zylProfileDescriptor* redirected, bool* redirect);

}  // namespace tw::profile

#endif
