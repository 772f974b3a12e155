// The few things the private-tag, text, named-colour and validation readers
// need of an open profile, in one place: header, tag reads and writes
// through the public tag layer, and the profile's mode and versions.
#ifndef TW_ENGINE_PROFILE_PRIVATE_ACCESS_H
#define TW_ENGINE_PROFILE_PRIVATE_ACCESS_H

#include <cstdint>
#include <cstring>

#include "frame/frame.h"
#include "profile/byte_reader.h"
#include "profile/profile_internal.h"
#include "zyl_profile.h"

namespace tw::profile {

// Host-order words of blocks the readers hold or build themselves.
inline void put_u32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
inline uint32_t load_u32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

// A read-only view of tag bytes through the profile store's bounds-checked
// reader.
inline Bytes view(const void* data, uint64_t size) {
  return Bytes(const_cast<void*>(data), static_cast<size_t>(size));
}

constexpr uint32_t kModeRead = zylAccessRead;
constexpr uint32_t kModeWrite = zylAccessWrite;
constexpr uint32_t kModeReadWrite = zylAccessReadWrite;

// True when a read from inside a tag (not from its start) delivers the bytes
// as the file stores them: a file or file-order memory source whose tag
// data is not held in memory. Data held in memory is already in host order.
bool reads_file_order(const zylProfile* profile);

int get_header(zylContext* context, zylProfile* profile, zylProfileInfo* info);

// Size of a tag (zylErrTagNotFound when absent).
int tag_size(zylContext* context, zylProfile* profile, uint32_t signature, uint32_t* size);

// Reads a whole tag into a new zero-filled block of its size plus `extra`
// bytes; on failure *block stays empty.
int read_whole_tag(zylContext* context, zylProfile* profile, uint32_t signature, uint32_t extra,
                   Owned<uint8_t>* block, uint32_t* size);

// Reads at most *length bytes from the start of a tag (converted to host
// order like a whole-tag read); *length receives the count delivered.
int read_tag_start(zylContext* context, zylProfile* profile, uint32_t signature,
                   void* destination, uint32_t* length);

// Reads *length bytes at `offset` of a tag as stored, cut at the tag's end;
// *length receives the count delivered.
int read_tag_part(zylContext* context, zylProfile* profile, uint32_t signature, uint32_t offset,
                  void* destination, uint32_t* length);

int write_tag(zylContext* context, zylProfile* profile, uint32_t signature, const void* data,
              uint32_t length);

}  // namespace tw::profile

#endif
