/*
 * Thin wrappers over the public tag layer that the private-tag, text and named-colour readers
 * call: a header fetch, a size query, a whole-tag read into a fresh zero-filled block, partial
 * reads from a tag's start or inside it, and a tag write. reads_file_order tells those readers
 * whether bytes taken from inside a tag still need swapping to host order. Each wrapper passes the
 * tag layer's status through unchanged; read_whole_tag adds zylErrNoMemory for an overflowing size
 * or a failed allocation.
 */
#include "profile/private_access.h"

namespace tw::profile {

bool reads_file_order(const zylProfile* profile) {
  // A profile whose tags are held in memory answers from that copy, so the source's location type
  // no longer matters.
  if (profile->tagData != nullptr) return false;
  switch (profile->descriptor.locationType) {
    case zylLocationFile:
    case zylLocationFileAlt:
      return true;
    case zylLocationMemory:
    case zylLocationMemoryFileOrder:
      // A memory source counts as file order only when its descriptor does not mark it as host
      // order.
      return profile->descriptor.hostOrder == 0;
    default:
      // Any other location type is read as host order, so no swap is asked for.
      return false;
  }
}

int get_header(zylContext* context, zylProfile* profile, zylProfileInfo* info) {
  *info = zylProfileInfo{};
  return ZYL_GetProfileInfo(context, profile, info);
}

int tag_size(zylContext* context, zylProfile* profile, uint32_t signature, uint32_t* size) {
  *size = 0;
  // A null destination asks the tag layer for the size alone.
  return ZYL_GetProfileTag(context, profile, nullptr, signature, size);
}

int read_whole_tag(zylContext* context, zylProfile* profile, uint32_t signature, uint32_t extra,
                   Owned<uint8_t>* block, uint32_t* size) {
  uint32_t tag_bytes = 0;
  int result = tag_size(context, profile, signature, &tag_bytes);
  if (result != zylOK) return result;
  size_t total = 0;
  // The sum is formed in size_t, and an overflowing tag size plus extra is reported as out of
  // memory rather than wrapping.
  if (!checked_add(tag_bytes, extra, &total)) return zylErrNoMemory;
  // At least one byte, so an empty tag still gets a block of its own.
  Owned<uint8_t> work = ctx_new_array<uint8_t>(context, total ? total : 1);
  if (!work) return zylErrNoMemory;
  std::memset(work.get(), 0, total ? total : 1);
  // delivered starts as the block's usable capacity; *size is then capped at the first-reported
  // size, so it never counts the extra bytes past the tag.
  uint32_t delivered = tag_bytes;
  if (tag_bytes != 0) {
    result = ZYL_GetProfileTag(context, profile, work.get(), signature, &delivered);
    if (result != zylOK) return result;
  }
  *size = delivered < tag_bytes ? delivered : tag_bytes;
  *block = std::move(work);
  return zylOK;
}

int read_tag_start(zylContext* context, zylProfile* profile, uint32_t signature,
                   void* destination, uint32_t* length) {
  return ZYL_GetProfileTag(context, profile, destination, signature, length);
}

int read_tag_part(zylContext* context, zylProfile* profile, uint32_t signature, uint32_t offset,
                  void* destination, uint32_t* length) {
  return ZYL_GetPartialProfileTag(context, profile, destination, signature, offset, length);
}

int write_tag(zylContext* context, zylProfile* profile, uint32_t signature, const void* data,
              uint32_t length) {
  return ZYL_SetProfileTag(context, profile, data, signature, length);
}

}  // namespace tw::profile
