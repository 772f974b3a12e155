// Helpers shared by the profile-store tests: opening, reading every tag,
// and converting host-order tag bytes back to file order.
#ifndef TW_ENGINE_PROFILE_TESTS_PROFILE_TEST_UTIL_H
#define TW_ENGINE_PROFILE_TESTS_PROFILE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "corpus.h"
#include "profile/profile_internal.h"
#include "zyl_templates.h"

namespace tw::profile::test {

// Private tag signatures the tag-table tests write, read and save.
constexpr uint32_t kTagA = tw::four_cc("tagA");
constexpr uint32_t kTagB = tw::four_cc("tagB");
constexpr uint32_t kTagC = tw::four_cc("tagC");

struct TagBytes {
  uint32_t sig;
  ByteVec bytes;
};

// Reads every tag of the table, in table order, whole. Returns the first
// failing result (0 when all reads succeed).
inline int read_all_tags(zylContext* context, zylProfile* profile, std::vector<TagBytes>* out) {
  out->clear();
  uint32_t count = 0;
  int result = ZYL_GetIndexProfileTag(context, profile, &count, nullptr);
  if (result != zylOK) return result;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t sig = tag_table(profile->header)[i].sig;
    uint32_t size = 0;
    result = ZYL_GetProfileTag(context, profile, nullptr, sig, &size);
    if (result != zylOK) return result;
    ByteVec bytes(size + 1, 0xEE);
    uint32_t length = size;
    if (size != 0) {
      result = ZYL_GetProfileTag(context, profile, bytes.data(), sig, &length);
      if (result != zylOK) return result;
    }
    bytes.resize(length);
    out->push_back({sig, bytes});
  }
  return zylOK;
}

inline ByteVec to_file_order(unsigned long* context, ByteVec host) {
  if (!host.empty())
    MV(SwapTaggedData)(context, host.data(), uint32_t(host.size()), 1, 0);
  return host;
}

// Where a display profile made from a monitor record is opened, read-write.
// n bytes counting up from start (wrapping): tag data whose every byte is
// distinguishable.
inline ByteVec seq(size_t n, uint8_t start) {
  ByteVec v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(start + i);
  return v;
}

inline zylProfileDescriptor display_descriptor(zylMonitorRecord* record) {
  zylProfileDescriptor where{};
  where.version = ZYL_DESCRIPTOR_VERSION;
  where.locationType = zylLocationDisplay;
  where.accessMode = zylAccessReadWrite;
  where.location.monitor = record;
  return where;
}

// A profile closed at the end of the scope.
struct ScopedProfile {
  zylContext* context;
  zylProfile* profile = nullptr;
  int result = 0;
  ScopedProfile(zylContext* c, const zylProfileDescriptor& where, uint32_t mode) : context(c) {
    result = ZYL_OpenProfile(c, &where, &profile, mode);
  }
  ~ScopedProfile() {
    if (profile != nullptr) ZYL_CloseProfile(context, profile);
  }
};

}  // namespace tw::profile::test

#endif
