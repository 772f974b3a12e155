// What the fuzz targets that open a profile from their input share: an
// engine context over the default allocator, and the input as a caller's
// memory block.
#ifndef TW_FUZZ_PROFILE_BLOCK_H
#define TW_FUZZ_PROFILE_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zyl_frame.h"
#include "zyl_profile.h"

namespace tw_fuzz {

// A context over the default allocator, or null when none can be made.
inline zylContext* start_engine() {
  zylContext* context = nullptr;
  uint32_t version = ZYL_ENGINE_VERSION;
  return ZYL_Initialize(&version, nullptr, &context) == zylOK ? context : nullptr;
}

// A copy of the input (at least four bytes) whose size word, big-endian as
// in a file, tells the truth: a caller's block is trusted to be as long as
// it says, so only the rest is left to the fuzzer.
inline std::vector<uint8_t> sized_block(const uint8_t* data, size_t size) {
  std::vector<uint8_t> block(data, data + size);
  const uint32_t n = uint32_t(size);
  const uint8_t be[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  std::memcpy(block.data(), be, 4);
  return block;
}

// The block in file order as a client of the given version names it.
inline zylProfileDescriptor memory_descriptor(const std::vector<uint8_t>& block,
                                              uint32_t client_version) {
  zylProfileDescriptor where{};
  where.version = ZYL_DESCRIPTOR_VERSION;
  where.locationType = zylLocationMemory;
  where.location.memory = block.data();
  where.clientVersion = client_version;
  return where;
}

// Hands use(context, profile) the input opened read-only as a current
// client's profile, in a context of its own; inputs shorter than a header
// or longer than 1 MiB are passed over. The fuzzer's return value.
template <class Use>
int with_input_profile(const uint8_t* data, size_t size, Use use) {
  if (size < 132 || size > (1u << 20)) return 0;
  zylContext* context = start_engine();
  if (context == nullptr) return 0;
  const std::vector<uint8_t> block = sized_block(data, size);
  const zylProfileDescriptor where = memory_descriptor(block, 0x03010000);
  zylProfile* profile = nullptr;
  if (ZYL_OpenProfile(context, &where, &profile, zylAccessRead) == zylOK) {
    use(context, profile);
    ZYL_CloseProfile(context, profile);
  }
  ZYL_Terminate(context);
  return 0;
}

}  // namespace tw_fuzz

#endif
