// Tag access on an open profile: finding, reading (whole or in part, from
// memory or on demand from the profile's source), writing and growing,
// removing, and giving one tag's data a second signature. Tag data handed
// out and taken in is in host byte order.
#include <algorithm>
#include <climits>
#include <cstring>

#include "frame/block_ops.h"
#include "profile/byte_reader.h"
#include "profile/profile_internal.h"

namespace tp = tw::profile;

namespace {

// The checks every reader starts with, after its own argument checks.
int check_readable(const zylProfile* profile) {
  // Write-only profiles are refused first; the header must be checked for null before the version
  // check, which reads through it.
  if (tp::access_mode(profile) == zylAccessWrite) return zylErrOpenMode;
  if (profile->header == nullptr) return zylErrMissing;
  if (!tp::major_version_ok(profile->header->header.version)) return zylErrVersion;
  return zylOK;
}

// Gives the byte offset just past the last tag entry: the table starts at kTableStart and holds
// count entries of kEntrySize each. The sum is done in 64 bits so a large count cannot wrap, and a
// count of 3 gives kTableStart + 3 * kEntrySize.
uint64_t table_end(const zylProfile* profile) {
  return tp::kTableStart + uint64_t(tp::kEntrySize) * profile->header->count;
}

// Makes room for `needed` more bytes at tagDataUsed. The buffer grows by
// the need plus a spare step so successive small writes rarely reallocate.
// A failed growth changes nothing.
int reserve_tag_data(zylContext* context, zylProfile* profile, uint64_t needed) {
  // tp::fits decides whether needed more bytes after tagDataUsed stay within the capacity. Growth
  // is measured from the capacity, not from the used size: with capacity 100, used 80 and a need
  // of 40, the new capacity is 140 plus kTagDataSpare.
  if (tp::fits(profile->tagDataUsed, needed, profile->tagDataCapacity)) return zylOK;
  uint64_t capacity = uint64_t(profile->tagDataCapacity) + needed + tp::kTagDataSpare;
  // The capacity field is 32 bits, so any total above UINT_MAX is refused before reallocating.
  if (capacity > UINT_MAX) return zylErrGrow;
  void* grown = tw::ctx_realloc(context, profile->tagData, static_cast<size_t>(capacity));
  if (grown == nullptr) return zylErrGrow;
  // The buffer may move here, so any pointer into tagData taken before this call is stale
  // afterwards.
  profile->tagData = static_cast<uint8_t*>(grown);
  profile->tagDataCapacity = static_cast<uint32_t>(capacity);
  return zylOK;
}

int reserve_entry(zylContext* context, zylProfile* profile) {
  // The header is left alone while at least 12 bytes remain past the end of the table. Otherwise
  // it grows by kHeaderSpare.
  if (uint64_t(profile->headerCapacity) - table_end(profile) > 11) return zylOK;
  uint64_t capacity = uint64_t(profile->headerCapacity) + tp::kHeaderSpare;
  if (capacity > UINT_MAX) return zylErrGrow;
  void* grown = tw::ctx_realloc(context, profile->header, static_cast<size_t>(capacity));
  if (grown == nullptr) return zylErrGrow;
  // The added bytes are zeroed, so any table slot taken from them starts out all zero.
  std::memset(static_cast<uint8_t*>(grown) + profile->headerCapacity, 0, tp::kHeaderSpare);
  // The header may move, so callers must fetch the table again after this call, as
  // ZYL_SetPartialProfileTag does.
  profile->header = static_cast<icProfile*>(grown);
  profile->headerCapacity = static_cast<uint32_t>(capacity);
  return zylOK;
}

}  // namespace

// A linear scan that returns the first entry with the signature. A later duplicate is never found,
// and a null header yields null.
ZYL_INTERNAL icTag* MV(SearchTags)(icProfile* header, icTagSignature signature) {
  if (header == nullptr) return nullptr;
  icTag* table = tp::tag_table(header);
  for (uint32_t i = 0; i < header->count; ++i)
    if (table[i].sig == signature) return &table[i];
  return nullptr;
}

ZYL_INTERNAL int MV(IsTagReference)(uint8_t* data, icTag* table, uint32_t index,
                                    uint32_t* earlier) {
  // A zero in earlier is ambiguous: it can mean "no match" or "entry 0", so the return value is
  // what tells them apart.
  if (earlier != nullptr) *earlier = 0;
  if (data == nullptr || table == nullptr) return 0;
  const icTag& tag = table[index];
  // Entries are matched by size and content, not by offset, and only entries before index are
  // compared. Two zero-size entries match without comparing any bytes. On a match the function
  // returns -1 and earlier receives the first matching index.
  for (uint32_t j = 0; j < index; ++j) {
    if (table[j].size == tag.size &&
        (tag.size == 0 || tw::block_compare(data + table[j].offset, data + tag.offset, tag.size) == 0)) {
      if (earlier != nullptr) *earlier = j;
      return -1;
    }
  }
  return 0;
}

ZYL_INTERNAL int MV(CopyIfTagIsReferenced)(unsigned long* words, zylProfile* profile,
                                           icTagSignature signature) {
  zylContext* context = tw::as_context(words);
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr || profile->header == nullptr) return zylErrMissing;
  // An absent tag needs no copy, so the call succeeds.
  icTag* tag = MV(SearchTags)(profile->header, signature);
  if (tag == nullptr) return zylOK;
  icTag* table = tp::tag_table(profile->header);
  bool shared = false;
  for (uint32_t i = 0; i < profile->header->count && !shared; ++i)
    shared = &table[i] != tag && table[i].offset == tag->offset;
  if (!shared) return zylOK;
  const uint32_t index = static_cast<uint32_t>(tag - table);
  // Once storage is shared, this tag gets its own copy at the end of the used data. A later write
  // through this signature then leaves the other signature's bytes untouched.
  int result = reserve_tag_data(context, profile, tag->size);
  if (result != zylOK) return result;
  tag = &tp::tag_table(profile->header)[index];
  // The source lies below tagDataUsed and the destination starts at it, so the two ranges do not
  // overlap. The old bytes stay in place, still used by the other entry.
  std::memcpy(profile->tagData + profile->tagDataUsed, profile->tagData + tag->offset, tag->size);
  tag->offset = profile->tagDataUsed;
  profile->tagDataUsed += tag->size;
  // The profile size grows with every byte added to tagData.
  profile->header->header.size += tag->size;
  return zylOK;
}

ZYL_API int ZYL_GetPartialProfileTag(zylContext* context, zylProfile* profile, void* destination,
                                     icTagSignature signature, uint32_t offset, uint32_t* length) {
  if (length == nullptr) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrMissing;
  int result = check_readable(profile);
  if (result != zylOK) return result;
  const icTag* tag = MV(SearchTags)(profile->header, signature);
  if (tag == nullptr) return zylErrTagNotFound;
  // The offset must fall inside the tag. An offset equal to the size is refused even though it
  // would read nothing.
  if (tag->size <= offset) return zylErrBadArgument;
  // The read is clamped to what the tag holds past the offset: size 100, offset 40 and length 100
  // give 60.
  const uint32_t n = std::min(tag->size - offset, *length);
  // A clamped length of zero returns before the destination is checked, so a null destination is
  // accepted in that case.
  if (n == 0) return zylOK;
  if (destination == nullptr) return zylErrBadArgument;
  // Tag data held in memory is already in host order, so it is copied as it is.
  if (profile->tagData != nullptr) {
    // Offset and start are added in 64 bits so their sum cannot wrap before it is bounds-checked
    // against the used data.
    if (!tp::fits(uint64_t(tag->offset) + offset, n, profile->tagDataUsed)) return zylErrMalformed;
    std::memcpy(destination, profile->tagData + tag->offset + offset, n);
    *length = n;
    return zylOK;
  }
  const zylProfileDescriptor& where = profile->descriptor;
  if (!tp::is_file_location(where.locationType) && !tp::is_memory_location(where.locationType)) {
    *length = n;
    return zylOK;
  }
  // Only a read from the start of a tag can be converted: the converters
  // find their way from the type word. Files are always in file order; a
  // memory block is in host order when its descriptor says so.
  const bool convert =
      offset == 0 && (tp::is_file_location(where.locationType) || where.hostOrder == 0);
  // A memory source with a null pointer falls through to read_from_source.
  if (convert && tp::is_memory_location(where.locationType) && where.location.memory != nullptr) {
    // Straight from the caller's block: converted while it is copied.
    tp::copy_tagged_data(tw::as_words(context), static_cast<uint8_t*>(destination),
                         static_cast<const uint8_t*>(where.location.memory) + tag->offset, n,
                         profile->descCountsChars, profile->privateFormatVersion);
    *length = n;
    return zylOK;
  }
  // When no conversion applies, the bytes arrive in the source's own byte order.
  result = tp::read_from_source(context, profile, tag->offset + offset, destination, n);
  if (result != zylOK) return result;
  if (convert)
    MV(SwapTaggedData)(tw::as_words(context), destination, n, profile->descCountsChars,
                       profile->privateFormatVersion);
  *length = n;
  return zylOK;
}

ZYL_API int ZYL_GetProfileTag(zylContext* context, zylProfile* profile, void* destination,
                              icTagSignature signature, uint32_t* length) {
  if (length == nullptr) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrBadArgument;
  int result = check_readable(profile);
  if (result != zylOK) return result;
  const icTag* tag = MV(SearchTags)(profile->header, signature);
  // A missing tag also reports a length of 0.
  if (tag == nullptr) {
    *length = 0;
    return zylErrTagNotFound;
  }
  // A null destination makes this a size query: the caller receives the full tag size.
  if (destination == nullptr) {
    *length = tag->size;
    return zylOK;
  }
  // Otherwise *length is the caller's capacity on entry and the count of bytes copied on return.
  return ZYL_GetPartialProfileTag(context, profile, destination, signature, 0, length);
}

ZYL_API int ZYL_SetPartialProfileTag(zylContext* context, zylProfile* profile, const void* data,
                                     icTagSignature signature, uint32_t offset, uint32_t length) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrMissing;
  if (tp::access_mode(profile) == zylAccessRead) return zylErrOpenMode;
  // Writes need the tag data to be held in memory.
  if (profile->tagData == nullptr) return zylErrOpenMode;
  unsigned long* words = tw::as_words(context);
  // Shared storage is split off before any write, so another signature at the same offset keeps
  // its bytes.
  int result = MV(CopyIfTagIsReferenced)(words, profile, signature);
  if (result != zylOK) return result;
  if (profile->header == nullptr) return zylErrMissing;

  icTag* tag = MV(SearchTags)(profile->header, signature);
  const uint64_t end = uint64_t(offset) + length;
  uint32_t write_at;  // position of byte 0 of the tag in tagData
  if (tag != nullptr) {
    // The offset may equal the tag size, which appends at the end, but may not go past it. A write
    // therefore never leaves a hole.
    if (tag->size < offset) return zylErrBadArgument;
    // A write that ends within the tag is done in place: size 100, offset 90 and length 10 give
    // end 100.
    if (end <= tag->size) {
      write_at = tag->offset;
    } else {
      // The tag grows and moves to the end of the used data. The buffer
      // grows first, so a failure leaves table and data as they were.
      if (end > UINT_MAX) return zylErrBadArgument;
      const uint32_t index = static_cast<uint32_t>(tag - tp::tag_table(profile->header));
      // Room is reserved for the whole grown tag, end bytes in all, not just for the new part.
      result = reserve_tag_data(context, profile, end);
      if (result != zylOK) return result;
      tag = &tp::tag_table(profile->header)[index];
      write_at = profile->tagDataUsed;
      // With offset 0 the new data covers the entire tag, so the old bytes are not carried over.
      // For example, size 100, offset 80 and length 40 give end 120: the 100 old bytes are copied,
      // and then 40 bytes are written from position 80. The old space is not reclaimed.
      if (offset != 0) std::memcpy(profile->tagData + write_at, profile->tagData + tag->offset, tag->size);
      tag->offset = write_at;
      tag->size = static_cast<uint32_t>(end);
      profile->tagDataUsed += static_cast<uint32_t>(end);
      profile->header->header.size += static_cast<uint32_t>(end);
    }
  } else {
    // A tag that does not exist yet can only be created by a write from offset 0.
    if (offset != 0) return zylErrBadArgument;
    // The entry is reserved before the data. The table is fetched only after both calls, because
    // either one may move its buffer.
    result = reserve_entry(context, profile);
    if (result != zylOK) return result;
    result = reserve_tag_data(context, profile, length);
    if (result != zylOK) return result;
    icTag* table = tp::tag_table(profile->header);
    // The new entry takes the first free slot, at index count. The profile size grows by the data
    // plus one entry.
    tag = &table[profile->header->count];
    tag->sig = signature;
    tag->offset = profile->tagDataUsed;
    tag->size = length;
    write_at = profile->tagDataUsed;
    profile->header->count += 1;
    profile->tagDataUsed += length;
    profile->header->header.size += length + tp::kEntrySize;
  }
  uint8_t* target = profile->tagData + write_at + offset;
  // A null data pointer zero-fills the written range.
  if (data != nullptr) tw::block_move(target, data, length);
  else std::memset(target, 0, length);

  // Writing the private information changes the versions the profile's
  // conversions follow.
  if (signature == tp::kPrivateInfoTag && offset == 0 && data != nullptr) {
    // The format is read from bytes 16 to 19 of the caller's data, without any byte swap. It is 0
    // when fewer than 20 bytes were written, and both conversion settings are recomputed from it.
    uint32_t format = 0;
    if (length >= 20) std::memcpy(&format, static_cast<const uint8_t*>(data) + 16, 4);
    profile->privateFormatVersion = format;
    profile->descCountsChars = tp::description_count_flag(
        profile->header->header.version, profile->descriptor.clientVersion, format);
  }
  return zylOK;
}

ZYL_API int ZYL_SetProfileTag(zylContext* context, zylProfile* profile, const void* data,
                              icTagSignature signature, uint32_t length) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr || data == nullptr) return zylErrBadArgument;
  // Lengths that are already a multiple of 4 are passed straight through.
  if (length % 4 == 0)
    return ZYL_SetPartialProfileTag(context, profile, data, signature, 0, length);
  // Tags are kept at whole words: a short tail is padded with zero bytes.
  const uint64_t rounded = (uint64_t(length) + 3) & ~uint64_t(3);
  // Length 10 rounds to 12, with bytes 10 and 11 zero. The limit keeps rounded + 1 within 32 bits.
  if (rounded > UINT_MAX - 1) return zylErrBadArgument;
  // One extra zeroed byte is allocated beyond the rounded length. Only the rounded length is
  // written.
  auto padded = tw::ctx_new_array<uint8_t>(context, static_cast<size_t>(rounded + 1));
  if (!padded) return zylErrNoMemory;
  std::memset(padded.get(), 0, static_cast<size_t>(rounded + 1));
  std::memcpy(padded.get(), data, length);
  return ZYL_SetPartialProfileTag(context, profile, padded.get(), signature, 0,
                                  static_cast<uint32_t>(rounded));
}

ZYL_API int ZYL_RemoveProfileTag(zylContext* context, zylProfile* profile,
                                 icTagSignature signature) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrMissing;
  if (tp::access_mode(profile) == zylAccessRead) return zylErrOpenMode;
  // A missing header or missing in-memory data reports zylErrLocation here, not zylErrMissing.
  if (profile->header == nullptr || profile->tagData == nullptr) return zylErrLocation;
  if (!tp::major_version_ok(profile->header->header.version)) return zylErrVersion;
  icTag* tag = MV(SearchTags)(profile->header, signature);
  if (tag == nullptr) return zylErrTagNotFound;
  icTag* table = tp::tag_table(profile->header);
  uint32_t& count = profile->header->count;
  const icTag removed = *tag;
  const uint32_t index = static_cast<uint32_t>(tag - table);
  bool shared = false;
  for (uint32_t i = 0; i < count && !shared; ++i)
    shared = i != index && table[i].offset == removed.offset && table[i].size == removed.size;

  // Later entries shift down one slot, the slot freed at the end is zeroed, and the profile size
  // drops by one entry.
  tw::block_move(&table[index], &table[index + 1], sizeof(icTag) * (count - index - 1));
  count -= 1;
  std::memset(&table[count], 0, sizeof(icTag));
  profile->header->header.size -= tp::kEntrySize;
  // Shared or empty data leaves tagData untouched, so only the entry is gone.
  if (shared || removed.size == 0) return zylOK;

  // Close the gap by data position, not by table position: everything
  // stored after the removed bytes moves down in one piece, and every entry
  // behind them follows, whatever order the table lists them in.
  const uint64_t gap_end = uint64_t(removed.offset) + removed.size;
  if (gap_end > profile->tagDataUsed) return zylErrMalformed;
  tw::block_move(profile->tagData + removed.offset, profile->tagData + gap_end,
               profile->tagDataUsed - gap_end);
  for (uint32_t i = 0; i < count; ++i) {
    // With removed offset 40 and size 20, gap_end is 60: an entry at 100 moves to 80. An entry
    // whose offset lies between 40 and 60 is pulled down to 40.
    if (table[i].offset >= gap_end) table[i].offset -= removed.size;
    else if (table[i].offset > removed.offset) table[i].offset = removed.offset;  // empty entries
  }
  // The used size and the profile size both shrink by the bytes removed.
  profile->tagDataUsed -= removed.size;
  profile->header->header.size -= removed.size;
  return zylOK;
}

ZYL_API int ZYL_GetIndexProfileTag(zylContext* context, zylProfile* profile, uint32_t* index,
                                   const icTagSignature* signature) {
  if (context == nullptr) return zylErrNoContext;
  if (index == nullptr) return zylErrBadArgument;
  if (profile == nullptr) return zylErrMissing;
  int result = check_readable(profile);
  if (result != zylOK) return result;
  // A null signature asks for the tag count instead of a position.
  if (signature == nullptr) {
    *index = profile->header->count;
    return zylOK;
  }
  const icTag* tag = MV(SearchTags)(profile->header, *signature);
  if (tag == nullptr) return zylErrTagNotFound;
  *index = static_cast<uint32_t>(tag - tp::tag_table(profile->header));
  return zylOK;
}

ZYL_API int ZYL_SetProfileTagReference(zylContext* context, zylProfile* profile,
                                       icTagSignature existing, icTagSignature added) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrMissing;
  if (tp::access_mode(profile) == zylAccessRead) return zylErrOpenMode;
  if (profile->header == nullptr) return zylErrMissing;
  const icTag* tag = MV(SearchTags)(profile->header, existing);
  if (tag == nullptr) return zylErrTagNotFound;
  // The added signature must not already exist, so an existing tag is never overwritten.
  if (MV(SearchTags)(profile->header, added) != nullptr) return zylErrTagExists;
  const uint32_t size = tag->size;
  // At least one byte is allocated, so a zero-size tag still gets a valid buffer.
  auto copy = tw::ctx_new_array<uint8_t>(context, size ? size : 1);
  if (!copy) return zylErrNoMemory;
  // In-memory data is copied raw after a bounds check. Otherwise the bytes are read through
  // ZYL_GetPartialProfileTag.
  if (profile->tagData != nullptr) {
    if (!tp::fits(tag->offset, size, profile->tagDataUsed)) return zylErrMalformed;
    std::memcpy(copy.get(), profile->tagData + tag->offset, size);
  } else {
    uint32_t length = size;
    int result = ZYL_GetPartialProfileTag(context, profile, copy.get(), existing, 0, &length);
    if (result != zylOK) return result;
  }
  // The added signature is written with its own copy of the bytes, so the two entries do not share
  // storage.
  return ZYL_SetPartialProfileTag(context, profile, copy.get(), added, 0, size);
}

ZYL_GLOBAL_FORM(GetProfileTag, (zylProfile* profile, void* destination, icTagSignature signature, uint32_t* length),
                (profile, destination, signature, length))
ZYL_GLOBAL_FORM(GetPartialProfileTag,
                (zylProfile* profile, void* destination, icTagSignature signature, uint32_t offset, uint32_t* length),
                (profile, destination, signature, offset, length))
ZYL_GLOBAL_FORM(SetProfileTag, (zylProfile* profile, const void* data, icTagSignature signature, uint32_t length),
                (profile, data, signature, length))
ZYL_GLOBAL_FORM(SetPartialProfileTag,
                (zylProfile* profile, const void* data, icTagSignature signature, uint32_t offset, uint32_t length),
                (profile, data, signature, offset, length))
ZYL_GLOBAL_FORM(RemoveProfileTag, (zylProfile* profile, icTagSignature signature), (profile, signature))
ZYL_GLOBAL_FORM(GetIndexProfileTag, (zylProfile* profile, uint32_t* index, const icTagSignature* signature),
                (profile, index, signature))
ZYL_GLOBAL_FORM(SetProfileTagReference, (zylProfile* profile, icTagSignature existing, icTagSignature added),
                (profile, existing, added))
