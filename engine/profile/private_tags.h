// The engine's private directory tags: 'zymP' (operation sequences, 24-byte
// entries keyed by id), 'zymD' (data blocks) and 'zymT' (PI tables), both
// with 12-byte entries keyed by key.
#ifndef TW_ENGINE_PROFILE_PRIVATE_TAGS_H
#define TW_ENGINE_PROFILE_PRIVATE_TAGS_H

#include <cstdint>

#include "frame/frame.h"
#include "zyl_private.h"

namespace tw::profile {

constexpr uint32_t kDirectoryHead = 16;
constexpr uint32_t kSequenceEntrySize = 24;
constexpr uint32_t kDataEntrySize = 12;
constexpr uint32_t kOperationHead = 16;

// What a rebuild puts in place of, or after, the entries of a directory tag.
struct DirectoryUpdate {
  uint32_t type = 0;        // 'zymP', 'zymD' or 'zymT'
  uint32_t entry_size = 0;  // 24 or 12
  uint32_t key = 0;
  uint32_t operation_count = 0;   // sequences only
  uint32_t connection_space = 0;  // sequences only
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

// Builds the new directory tag from the old one (host order; null or empty
// for none): every old entry copied with its data, offsets recomputed, the
// entry with the key replaced in place or a new entry appended. The old
// tag's entries must lie after its directory and within it, and their data
// must not add up to more than it holds (zylErrPrivateInfo otherwise).
int rebuild_directory(zylContext* context, const uint8_t* old_tag, uint32_t old_size,
                      const DirectoryUpdate& update, Owned<uint8_t>* tag, uint32_t* size);

// The entry with `key` in the head and directory of a directory tag (host
// order), its data range checked against the tag's size. zylErrMalformed for
// a directory or entry that does not fit, `absent` when no entry has the key.
int find_entry(const uint8_t* directory, uint32_t directory_size, uint32_t tag_size,
               uint32_t entry_size, uint32_t key, int absent, const uint8_t** entry);

// Offset of operation `index` within a sequence of `length` bytes, checked
// so that its 16-byte head lies within the sequence.
int operation_offset(const uint8_t* sequence, uint32_t length, uint32_t index, uint32_t* offset);

// The table a referenced operation delivers, taken from a whole 'curv',
// 'mft1' or 'mft2' tag in host order: channel count, entry bits, entry
// width, and where the tables lie within the tag.
struct ReferencedTable {
  uint32_t channels = 0;
  uint32_t entries = 0;
  uint32_t width = 0;
  uint64_t offset = 0;
  uint64_t bytes = 0;  // channels x entries x width
  uint32_t bits() const;
};
int locate_referenced_table(const uint8_t* tag, uint32_t size, uint32_t subkind,
                            ReferencedTable* table);

}  // namespace tw::profile

#endif
