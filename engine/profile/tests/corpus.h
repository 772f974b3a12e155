// Test support of the profile store: the corpus of real profiles, files in
// the test's scratch folder, and a builder of small profiles byte by byte.
#ifndef TW_ENGINE_PROFILE_TESTS_CORPUS_H
#define TW_ENGINE_PROFILE_TESTS_CORPUS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zyl_profile.h"

namespace tw::profile::test {

using ByteVec = std::vector<uint8_t>;

// Every installed ICC profile of the corpus packages and the generated
// device links; empty entries are never returned.
std::vector<std::string> corpus_paths();
// A small, varied subset for the expensive walks (fault injection).
std::vector<std::string> small_corpus_paths();
ByteVec read_file(const std::string& path);
void write_file(const std::string& path, const ByteVec& bytes);
bool file_exists(const std::string& path);
// The test's scratch folder (created on first use).
std::string scratch_dir();
std::string base_name(const std::string& path);

zylProfileDescriptor file_descriptor(const std::string& path);
zylProfileDescriptor memory_descriptor(const void* block, bool host_order);

// A profile in file order: a header of the given version, the tags in table
// order, their data laid out in `data_order` (indices into the tags), each
// at a multiple of 4 unless `packed`; tags whose `share_with` names an
// earlier index point at that tag's data.
struct TagShape {
  uint32_t sig;
  ByteVec data;
  int share_with = -1;
};
struct ProfileShape {
  uint32_t version = 0x02100000;
  std::vector<TagShape> tags;
  std::vector<int> data_order;  // empty: table order
  bool packed = false;
};
ByteVec build_profile(const ProfileShape& shape);

// Big-endian pieces for building tags.
void put_be32(ByteVec& out, uint32_t v);
void put_be16(ByteVec& out, uint16_t v);
uint32_t get_be32(const uint8_t* p);
ByteVec be32s(std::initializer_list<uint32_t> words);

struct TableEntry {
  uint32_t sig, offset, size;
};
std::vector<TableEntry> file_table(const ByteVec& profile);

// The host-order memory image of a file-order profile (header, table and
// every distinct tag converted), as a caller would pass with hostOrder set.
ByteVec host_order_image(unsigned long* context, const ByteVec& file_order);

}  // namespace tw::profile::test

#endif
