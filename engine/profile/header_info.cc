// The header as a host-order record for callers. How much of it is
// exchanged depends on the interface versions in the profile's descriptor,
// so older clients never receive more bytes than their record holds.
#include <algorithm>
#include <cstring>

#include "profile/profile_internal.h"

namespace tp = tw::profile;

namespace {

uint32_t info_length(const zylProfileDescriptor& descriptor) {
  if (descriptor.version <= 0x01000000u) return 80;
  if (descriptor.clientVersion <= 0x0105FFFFu) return 80;
  if (descriptor.clientVersion <= 0x0201FFFFu) return 84;
  return 128;
}

}  // namespace

ZYL_API int ZYL_GetProfileInfo(zylContext* context, zylProfile* profile, zylProfileInfo* info) {
  if (info == nullptr) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrBadArgument;
  // Profiles written under private format 1.1 kept their attribute bytes
  // rotated; they are reported in the order every other profile uses.
  uint32_t format = ZYL_ENGINE_VERSION;
  uint32_t length = 0;
  if (ZYL_GetPrivateInfo(context, profile, nullptr, &length) == zylOK) {
    auto payload = tw::ctx_new_array<uint8_t>(context, length);
    if (!payload) return zylErrNoMemory;
    int result = ZYL_GetPrivateInfo(context, profile, payload.get(), &length);
    if (result != zylOK) return result;
    format = 0;
    if (length >= 8) std::memcpy(&format, payload.get() + 4, 4);
  }
  if (profile->header == nullptr) return zylErrMissing;
  const uint32_t version = profile->header->header.version;
  if (version == 0x00000100u || !tp::major_version_ok(version)) return zylErrMalformed;
  std::memcpy(info, &profile->header->header, info_length(profile->descriptor));
  if (format == 0x01010000u) std::rotate(info->attributes, info->attributes + 2, info->attributes + 8);
  return zylOK;
}

ZYL_API int ZYL_SetProfileInfo(zylContext* context, zylProfile* profile,
                               const zylProfileInfo* info) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr || info == nullptr) return zylErrBadArgument;
  if (tp::access_mode(profile) == zylAccessRead) return zylErrOpenMode;
  if (profile->header == nullptr) return zylErrMissing;
  std::memcpy(&profile->header->header, info, info_length(profile->descriptor));
  return zylOK;
}

ZYL_GLOBAL_FORM(GetProfileInfo, (zylProfile* profile, zylProfileInfo* info), (profile, info))
ZYL_GLOBAL_FORM(SetProfileInfo, (zylProfile* profile, const zylProfileInfo* info), (profile, info))
