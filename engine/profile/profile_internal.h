// Internal interface of the profile store: the byte-order converters, the
// open/close helpers and the tag-table helpers shared by its files and
// exported for the engine's other subsystems.
#ifndef TW_ENGINE_PROFILE_PROFILE_INTERNAL_H
#define TW_ENGINE_PROFILE_PROFILE_INTERNAL_H

#include <cstdint>

#include "frame/four_cc.h"
#include "frame/frame.h"
#include "zyl_profile.h"

// Byte order. Conversions are in place and never touch a byte outside the
// length they are given.
ZYL_INTERNAL void MV(SwapHeadBytes)(uint32_t* header, int headerOnly, uint32_t length);
ZYL_INTERNAL void MV(SwapToEnd32)(void* start, uint32_t length, void* from);
ZYL_INTERNAL void MV(SwapToEnd16)(void* start, uint32_t length, void* from);
ZYL_INTERNAL uint32_t MV(Get32bitsValue)(void* p);
ZYL_INTERNAL void MV(SwapTaggedData)(unsigned long* context, void* tag, uint32_t length,
                                     uint32_t descCountsChars, uint32_t privateFormatVersion);
ZYL_INTERNAL void MV(SwapCurveType)(unsigned long* context, void* curves, uint8_t count,
                                    int toHost, uint32_t length);
ZYL_INTERNAL void MV(SwapProfileDescriptionTag)(void* tag, uint32_t length,
                                                uint32_t descCountsChars, int toHost);
ZYL_INTERNAL void MV(SwapNamedColorValue)(void* colours, int32_t length, uint32_t count,
                                          uint32_t pcsCount, uint32_t deviceCount);
ZYL_INTERNAL void MV(SwapProfileSequence)(unsigned long* context, void* tag, uint32_t length,
                                          int toHost);
ZYL_INTERNAL void MV(SwapPrivateTagTable)(void* tag, uint32_t length);
ZYL_INTERNAL void MV(SwapSequence)(void* operations, uint32_t count, uint32_t length, int toHost,
                                   void* end);
ZYL_INTERNAL void MV(SwapOperParms)(void* parameters, uint32_t kind, uint32_t subkind,
                                    uint32_t length, void* end);
ZYL_INTERNAL void MV(SwapPITable)(void* table, uint32_t length);

// Open and close helpers.
ZYL_INTERNAL zylFile* MV(OpenProfile)(unsigned long* context, zylProfileDescriptor* where);
ZYL_INTERNAL int MV(HasICMagic)(unsigned long* context, zylProfileDescriptor* where);
ZYL_INTERNAL int MV(CheckVersion)(unsigned long* context, zylProfile* profile);
ZYL_INTERNAL void MV(SortProfileData)(icProfile* header, uint32_t count);

// Tag table helpers.
ZYL_INTERNAL icTag* MV(SearchTags)(icProfile* header, icTagSignature signature);
ZYL_INTERNAL int MV(CopyIfTagIsReferenced)(unsigned long* context, zylProfile* profile,
                                           icTagSignature signature);
ZYL_INTERNAL int MV(IsTagReference)(uint8_t* data, icTag* table, uint32_t index,
                                    uint32_t* earlier);

// The private format version of a profile (0 without private information).
ZYL_INTERNAL int MV(GetProfileFormatVersion)(unsigned long* context, void* profile,
                                             unsigned long* version);

namespace tw::profile {

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kTableStart = 132;  // header plus tag count
constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kHeaderSpare = 256;     // room for new entries in the header buffer
constexpr uint32_t kTagDataSpare = 4096;   // room for new data in the tag-data buffer
constexpr uint32_t kPrivateInfoMax = 300;  // largest private information payload
constexpr uint32_t kAcsp = four_cc("acsp");
constexpr uint32_t kPrivateInfoTag = four_cc("zymI");
constexpr uint32_t kPrivateSequenceTag = four_cc("zymP");
constexpr uint32_t kPrivateDataTag = four_cc("zymD");
constexpr uint32_t kPITableTag = four_cc("zymT");

// Every open profile has major version 2 or 4.
inline bool major_version_ok(uint32_t version) {
  uint32_t major = version >> 24;
  return major == 2 || major == 4;
}

inline icTag* tag_table(icProfile* header) {
  return reinterpret_cast<icTag*>(reinterpret_cast<uint8_t*>(header) + kTableStart);
}

inline uint32_t access_mode(const zylProfile* profile) { return profile->descriptor.accessMode; }
inline bool is_file_location(uint32_t type) {
  return type == zylLocationFile || type == zylLocationFileAlt;
}
inline bool is_memory_location(uint32_t type) {
  return type == zylLocationMemory || type == zylLocationMemoryFileOrder;
}

// The description-count flag that every conversion of a profile uses. It
// is decided once from the header version (1 for every profile that can be
// open) and the client and private format versions, and the same value is
// used when tags are read, converted at open and converted at save, so a
// textDescription tag the engine writes is located identically when it is
// read back in any mode.
inline uint32_t description_count_flag(uint32_t header_version, uint32_t client_version,
                                       uint32_t format_version) {
  if (major_version_ok(header_version)) return 1;
  return client_version > 0x0105FFFFu && (format_version == 0 || format_version > 0x0105FFFFu);
}

// Entries of a tag table as a sorted index: by offset, then size, then
// table position. Used to check a table read from outside, to find shared
// data and to lay data out again, in n log n.
void sort_entries_by_offset(const icTag* table, uint32_t* order, uint32_t count);

// Copies `length` bytes of tag data from `from` to `to` (which must not
// overlap) and converts the copy exactly as MV(SwapTaggedData) would convert
// it in place, swapping the bulk of the common types while copying.
void copy_tagged_data(unsigned long* context, uint8_t* to, const uint8_t* from, uint32_t length,
                      uint32_t descCountsChars, uint32_t privateFormatVersion);

// Reads `length` bytes of a tag from the profile's source (file or memory
// block) at `position` (a file offset or a block offset).
int read_from_source(zylContext* context, zylProfile* profile, uint32_t position, void* into,
                     uint32_t length);

}  // namespace tw::profile

#endif
