// The private information tag: type word, zero, payload length, payload.
// Its first two payload words are the writer's engine version and the
// private format version, which decide what an open profile may contain.
#include <algorithm>
#include <cstring>

#include "profile/byte_reader.h"
#include "profile/profile_internal.h"

namespace tp = tw::profile;

ZYL_API int ZYL_GetPrivateInfo(zylContext* context, zylProfile* profile, void* destination,
                               uint32_t* length) {
  // Checks run in this order, so a null length is reported as zylErrBadArgument even when the
  // context is also missing.
  if (length == nullptr) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrBadArgument;
  uint32_t size = 0;
  // The size probe also fails early when the tag is absent, passing the tag layer's error through.
  int result = ZYL_GetProfileTag(context, profile, nullptr, tp::kPrivateInfoTag, &size);
  if (result != zylOK) return result;
  // A size query answers with kPrivateInfoMax, not the stored payload length, and reads nothing
  // more.
  if (destination == nullptr) {
    *length = tp::kPrivateInfoMax;
    return zylOK;
  }
  // The caller's whole buffer is zeroed first, so any bytes past the copied payload read as zero.
  std::memset(destination, 0, *length);
  auto tag = tw::ctx_new_array<uint8_t>(context, size ? size : 1);
  if (!tag) return zylErrNoMemory;
  uint32_t read = size;
  if (size != 0) {
    result = ZYL_GetProfileTag(context, profile, tag.get(), tp::kPrivateInfoTag, &read);
    if (result != zylOK) return result;
  }
  tp::Bytes bytes(tag.get(), read);
  uint32_t stored = 0;
  // The payload starts at byte 12 and its length is the word at 8. E.g. read = 20 with stored = 8
  // passes, stored = 9 fails; testing read < 12 first keeps read - 12 from wrapping.
  if (read < 12 || !bytes.raw32(8, &stored) || stored > read - 12) return zylErrPrivateInfo;
  // The copy is cut to the caller's room, and *length becomes the count copied.
  const uint32_t n = std::min(*length, stored);
  std::memcpy(destination, tag.get() + 12, n);
  *length = n;
  return zylOK;
}

ZYL_API int ZYL_SetPrivateInfo(zylContext* context, zylProfile* profile, const void* payload,
                               uint32_t length) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr || payload == nullptr) return zylErrBadArgument;
  // Keeps length + 12 within uint32, as the tag size handed to ZYL_SetProfileTag.
  if (length > UINT32_MAX - 12) return zylErrBadArgument;
  auto tag = tw::ctx_new_array<uint8_t>(context, size_t(length) + 12);
  if (!tag) return zylErrNoMemory;
  std::memset(tag.get(), 0, size_t(length) + 12);
  // The head words are stored in host order.
  const uint32_t head[3] = {tp::kPrivateInfoTag, 0, length};
  std::memcpy(tag.get(), head, sizeof head);
  std::memcpy(tag.get() + 12, payload, length);
  // Storing the tag also takes over its versions (see ZYL_SetPartialProfileTag).
  return ZYL_SetProfileTag(context, profile, tag.get(), tp::kPrivateInfoTag, length + 12);
}

ZYL_INTERNAL int MV(GetProfileFormatVersion)(unsigned long* words, void* profile,
                                             unsigned long* version) {
  if (version == nullptr) return zylErrBadArgument;
  *version = 0;
  // The buffer is zero-filled, so a payload shorter than eight bytes leaves the version as 0.
  uint32_t payload[tp::kPrivateInfoMax / 4] = {};
  uint32_t length = sizeof payload;
  int result = ZYL_GetPrivateInfo(tw::as_context(words), static_cast<zylProfile*>(profile),
                                  payload, &length);
  // payload[1] is the second payload word; on any failure *version stays 0.
  if (result == zylOK) *version = payload[1];
  return result;
}

ZYL_GLOBAL_FORM(GetPrivateInfo, (zylProfile* profile, void* destination, uint32_t* length),
                (profile, destination, length))
ZYL_GLOBAL_FORM(SetPrivateInfo, (zylProfile* profile, const void* payload, uint32_t length),
                (profile, payload, length))
