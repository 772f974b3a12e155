// Named colours: the 'ncl2' tag of 'nmcl' profiles. Every call reads the
// whole tag into a work block, checks its structure once, and then looks
// colours up by index or name inside the checked bounds.
#include "frame/block_ops.h"
#include "profile/named_colors.h"

#include <cstring>

#include "frame/frame.h"
#include "profile/private_access.h"
#include "zyl_profile_info.h"

namespace tw::profile {

// Fields of the tag's head.
constexpr uint64_t kFlagsOffset = 8;
// Offsets in the tag head; the gap from 20 to 52 leaves 32 bytes for the prefix.
constexpr uint64_t kCountOffset = 12;
constexpr uint64_t kCoordinatesOffset = 16;
constexpr uint64_t kPrefixOffset = 20;
constexpr uint64_t kSuffixOffset = 52;

namespace {

const uint8_t* bytes(const icNamedColor2Type* tag) { return reinterpret_cast<const uint8_t*>(tag); }

// Both counts are read straight from the tag and are bounded only once check_named_tag has passed.
uint32_t colour_count(const icNamedColor2Type* tag) { return load_u32(bytes(tag) + kCountOffset); }
uint32_t coordinate_count(const icNamedColor2Type* tag) {
  return load_u32(bytes(tag) + kCoordinatesOffset);
}

// The record of 1-based index (index already checked against the count).
const uint8_t* record(const icNamedColor2Type* tag, unsigned long index) {
  // Records follow the head, each a fixed part plus two bytes per device coordinate; with 4
  // coordinates, record 3 starts at kNamedHeadSize + 2 * (kNamedRecordFixedSize + 8).
  uint64_t record_size = kNamedRecordFixedSize + 2 * uint64_t(coordinate_count(tag));
  return bytes(tag) + kNamedHeadSize + (uint64_t(index) - 1) * record_size;
}

// Device channels a record must supply for a data colour space; 0 when the
// space is not one a named colour can be delivered in.
struct SpaceChannels {
  uint32_t space;
  uint32_t channels;
};
// Spaces for zylColor16 results, up to four channels; kExtendedSpaces adds five to ten channels
// for zylExColor16.
constexpr SpaceChannels kShortSpaces[] = {{four_cc("RGB "), 3},
                                          {four_cc("CMY "), 3},
                                          {four_cc("3CLR"), 3},
                                          {four_cc("CMYK"), 4},
                                          {four_cc("4CLR"), 4}};
constexpr SpaceChannels kExtendedSpaces[] = {
    {four_cc("RGB "), 3}, {four_cc("CMY "), 3}, {four_cc("3CLR"), 3}, {four_cc("CMYK"), 4},
    {four_cc("4CLR"), 4}, {four_cc("5CLR"), 5}, {four_cc("6CLR"), 6}, {four_cc("7CLR"), 7},
    {four_cc("8CLR"), 8}, {four_cc("9CLR"), 9}, {four_cc("ACLR"), 10}};

template <size_t N>
uint32_t channels_of(const SpaceChannels (&table)[N], unsigned long space) {
  // Linear lookup; a space not in the table gives 0.
  for (const SpaceChannels& entry : table)
    if (entry.space == space) return entry.channels;
  return 0;
}

// PCS values first; then the device values, which a record supplies only
// when it carries at least as many coordinates as the space has channels.
template <size_t N>
int copy_values(const icNamedColor2Type* tag, unsigned long index, unsigned long device_space,
                unsigned long pcs_space, const SpaceChannels (&table)[N], uint16_t* pcs,
                uint16_t* device) {
  // Indices are 1-based, so 0 is out of range like any index past the count.
  if (index == 0 || index > colour_count(tag)) return zylErrIndexRange;
  // Only Lab and XYZ connection spaces are served.
  if (pcs_space != four_cc("Lab ") && pcs_space != four_cc("XYZ ")) return zylErrNotImplemented;
  // After the name come three PCS words, then the device words.
  const uint8_t* values = record(tag, index) + kNamedNameSize;
  // The PCS values are written before the device space is checked, so they are filled even when
  // the call then fails.
  std::memcpy(pcs, values, 3 * sizeof(uint16_t));
  uint32_t channels = channels_of(table, device_space);
  if (channels == 0) return zylErrNotImplemented;
  // A CMYK request needs four coordinates; a tag carrying three gives zylErrMalformed.
  if (coordinate_count(tag) < channels) return zylErrMalformed;
  std::memcpy(device, values + 3 * sizeof(uint16_t), channels * sizeof(uint16_t));
  return zylOK;
}

}  // namespace

// Validates a whole ncl2 tag of size bytes before any lookup: type, head length, then that all
// count records lie after the head. Lookups through record() stay in bounds only after this
// passes.
int check_named_tag(const uint8_t* tag, uint64_t size) {
  Bytes reader = view(tag, size);
  uint32_t type = 0, count = 0, coordinates = 0;
  // A tag too short to hold its type reports a short tag; a readable but different type reports
  // malformed.
  if (!reader.raw32(0, &type) || type != four_cc("ncl2"))
    return size < 4 ? zylErrShortTag : zylErrMalformed;
  if (size < kNamedHeadSize) return zylErrShortTag;
  reader.raw32(kCountOffset, &count);
  reader.raw32(kCoordinatesOffset, &coordinates);
  // Both factors are below 2^34, so the product fits 64 bits.
  uint64_t record_size = kNamedRecordFixedSize + 2 * uint64_t(coordinates);
  uint64_t records = uint64_t(count) * record_size;
  // For example, 2 colours with 3 coordinates need kNamedHeadSize + 2 * (kNamedRecordFixedSize +
  // 6) bytes.
  if (!reader.has(kNamedHeadSize, records)) return zylErrShortTag;
  return zylOK;
}

}  // namespace tw::profile

using namespace tw::profile;
using tw::four_cc;

// Linear scan from index 1; with duplicate names the first wins. Exactly kNamedNameSize bytes are
// compared, so the caller's buffer must hold that many, and bytes after a terminator count too.
ZYL_INTERNAL int MV(getIndexOfColorName)(const icNamedColor2Type* tag, const unsigned char* name,
                                         unsigned long* index) {
  uint32_t count = colour_count(tag);
  // i != 0 ends the loop if i wraps, which a count of 0xFFFFFFFF would otherwise never allow.
  for (uint32_t i = 1; i <= count && i != 0; ++i) {
    if (tw::block_compare(record(tag, i), name, kNamedNameSize) == 0) {
      *index = i;
      return zylOK;
    }
  }
  return zylErrNameNotFound;
}

ZYL_INTERNAL int MV(getColorNameOfIndex)(const icNamedColor2Type* tag, unsigned long index,
                                         unsigned char* name) {
  if (index == 0 || index > colour_count(tag)) return zylErrIndexRange;
  // Copies the full name field, whether or not the name ends early.
  std::memcpy(name, record(tag, index), kNamedNameSize);
  return zylOK;
}

// Short-record form: device spaces of up to four channels.
ZYL_INTERNAL int MV(getColorValueOfIndex)(const icNamedColor2Type* tag, unsigned long index,
                                          unsigned long deviceSpace, unsigned long pcsSpace,
                                          zylColor16* pcs, zylColor16* device) {
  return copy_values(tag, index, deviceSpace, pcsSpace, kShortSpaces, pcs->channel,
                     device->channel);
}

// Extended form: device spaces of up to ten channels.
ZYL_INTERNAL int MV(getColorValueOfIndex_ex)(const icNamedColor2Type* tag, unsigned long index,
                                             unsigned long deviceSpace, unsigned long pcsSpace,
                                             zylExColor16* pcs, zylExColor16* device) {
  return copy_values(tag, index, deviceSpace, pcsSpace, kExtendedSpaces, pcs->channel,
                     device->channel);
}

namespace {

// The checked tag of an open named-colour profile with the header's spaces.
struct NamedWork {
  // Owns the tag bytes read by read_whole_tag; they are freed when the work goes out of scope.
  tw::Owned<uint8_t> block{nullptr, tw::ContextDeleter{}};
  // Data colour space and PCS from the header, passed to every lookup.
  uint32_t device_space = 0;
  uint32_t pcs_space = 0;
  const icNamedColor2Type* tag() const {
    return reinterpret_cast<const icNamedColor2Type*>(block.get());
  }
};

// Rejects profiles opened only for writing and any class other than nmcl, then reads and checks
// the whole ncl2 tag; callers use the tag only after zylOK.
int load_named(zylContext* context, zylProfile* profile, NamedWork* work) {
  if (access_mode(profile) == kModeWrite) return zylErrOpenMode;
  zylProfileInfo info;
  int result = get_header(context, profile, &info);
  if (result != zylOK) return result;
  if (info.deviceClass != four_cc("nmcl")) return zylErrMalformed;
  uint32_t size = 0;
  result = read_whole_tag(context, profile, four_cc("ncl2"), 0, &work->block, &size);
  if (result != zylOK) return result;
  result = check_named_tag(work->block.get(), size);
  if (result != zylOK) return result;
  work->device_space = info.colorSpace;
  work->pcs_space = info.pcs;
  return zylOK;
}

int name_to_index(const NamedWork& work, const char* name, unsigned long* index) {
  return MV(getIndexOfColorName)(work.tag(), reinterpret_cast<const unsigned char*>(name), index);
}

// Loads once, then looks up each index in turn, stopping at the first failure with earlier entries
// already filled. A count of 0 still loads and checks the tag.
template <class Record, class Lookup>
int values_by_index(zylContext* context, zylProfile* profile, const uint32_t* indices,
                    Record* pcs, Record* device, uint32_t count, Lookup lookup) {
  if (indices == nullptr || pcs == nullptr || device == nullptr) return zylErrBadArgument;
  NamedWork work;
  int result = load_named(context, profile, &work);
  for (uint32_t i = 0; result == zylOK && i < count; ++i)
    result = lookup(work.tag(), indices[i], work.device_space, work.pcs_space, &pcs[i], &device[i]);
  return result;
}

// Names are packed kNamedNameSize bytes apart; each is turned into an index, then looked up,
// stopping at the first failure.
template <class Record, class Lookup>
int values_by_name(zylContext* context, zylProfile* profile, const char* names, Record* pcs,
                   Record* device, uint32_t count, Lookup lookup) {
  NamedWork work;
  int result = load_named(context, profile, &work);
  for (uint32_t i = 0; result == zylOK && i < count; ++i) {
    unsigned long index = 0;
    result = name_to_index(work, names + size_t(i) * kNamedNameSize, &index);
    if (result == zylOK)
      result = lookup(work.tag(), index, work.device_space, work.pcs_space, &pcs[i], &device[i]);
  }
  return result;
}

// Legacy clients expect the older code for a null profile on two calls.
constexpr int kNullProfileLegacyAware = tw::config::kNullProfileResult;

}  // namespace

ZYL_API int ZYL_GetNamedProfileInfo(zylContext* context, zylProfile* profile,
                                    zylNamedProfileInfo* info) {
  // Checks run in this order, so a null info is reported even without a context.
  if (info == nullptr) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return kNullProfileLegacyAware;
  NamedWork work;
  int result = load_named(context, profile, &work);
  if (result != zylOK) return result;
  const uint8_t* tag = work.block.get();
  // The head fields are read only after load_named has checked the head length.
  info->vendorFlags = load_u32(tag + kFlagsOffset);
  info->colourCount = load_u32(tag + kCountOffset);
  info->deviceCoordinates = load_u32(tag + kCoordinatesOffset);
  std::memcpy(info->prefix, tag + kPrefixOffset, sizeof info->prefix);
  std::memcpy(info->suffix, tag + kSuffixOffset, sizeof info->suffix);
  return zylOK;
}

ZYL_API int ZYL_ConvertColorNameToIndex(zylContext* context, zylProfile* profile,
                                        const char* names, uint32_t* indices, uint32_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrMissing;
  if (names == nullptr || indices == nullptr) return zylErrBadArgument;
  NamedWork work;
  int result = load_named(context, profile, &work);
  // Stops at the first unknown name; indices before it are already stored.
  for (uint32_t i = 0; result == zylOK && i < count; ++i) {
    unsigned long index = 0;
    result = name_to_index(work, names + size_t(i) * kNamedNameSize, &index);
    if (result == zylOK) indices[i] = uint32_t(index);
  }
  return result;
}

ZYL_API int ZYL_ConvertIndexToColorName(zylContext* context, zylProfile* profile,
                                        const uint32_t* indices, char* names, uint32_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrMissing;
  if (names == nullptr || indices == nullptr) return zylErrBadArgument;
  NamedWork work;
  int result = load_named(context, profile, &work);
  // Each index fills kNamedNameSize bytes of names, stopping at the first index out of range.
  for (uint32_t i = 0; result == zylOK && i < count; ++i)
    result = MV(getColorNameOfIndex)(work.tag(), indices[i],
                                     reinterpret_cast<unsigned char*>(names) + size_t(i) * kNamedNameSize);
  return result;
}

ZYL_API int ZYL_GetIndexNamedColorValue(zylContext* context, zylProfile* profile,
                                        const uint32_t* indices, zylColor16* pcs,
                                        zylColor16* device, uint32_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrMissing;
  // indices, pcs and device are checked inside values_by_index.
  return values_by_index(context, profile, indices, pcs, device, count, MV(getColorValueOfIndex));
}

ZYL_API int ZYL_GetNamedColorValue(zylContext* context, zylProfile* profile, const char* names,
                                   zylColor16* pcs, zylColor16* device, uint32_t count) {
  if (pcs == nullptr || device == nullptr) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return kNullProfileLegacyAware;
  // Unlike the Ext form, pcs and device are checked before the context and the profile.
  if (names == nullptr) return zylErrBadArgument;
  return values_by_name(context, profile, names, pcs, device, count, MV(getColorValueOfIndex));
}

ZYL_API int ZYL_GetIndexNamedColorValueExt(zylContext* context, zylProfile* profile,
                                           const uint32_t* indices, zylExColor16* pcs,
                                           zylExColor16* device, uint32_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrMissing;
  return values_by_index(context, profile, indices, pcs, device, count,
                         MV(getColorValueOfIndex_ex));
}

ZYL_API int ZYL_GetNamedColorValueExt(zylContext* context, zylProfile* profile,
                                      const char* names, zylExColor16* pcs,
                                      zylExColor16* device, uint32_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrMissing;
  if (names == nullptr || pcs == nullptr || device == nullptr) return zylErrBadArgument;
  return values_by_name(context, profile, names, pcs, device, count, MV(getColorValueOfIndex_ex));
}

ZYL_GLOBAL_FORM(GetNamedProfileInfo, (zylProfile * profile, zylNamedProfileInfo * info),
                (profile, info))
ZYL_GLOBAL_FORM(ConvertColorNameToIndex,
                (zylProfile * profile, const char* names, uint32_t* indices, uint32_t count),
                (profile, names, indices, count))
ZYL_GLOBAL_FORM(ConvertIndexToColorName,
                (zylProfile * profile, const uint32_t* indices, char* names, uint32_t count),
                (profile, indices, names, count))
ZYL_GLOBAL_FORM(GetIndexNamedColorValue,
                (zylProfile * profile, const uint32_t* indices, zylColor16* pcs,
                 zylColor16* device, uint32_t count),
                (profile, indices, pcs, device, count))
ZYL_GLOBAL_FORM(GetNamedColorValue,
                (zylProfile * profile, const char* names, zylColor16* pcs, zylColor16* device,
                 uint32_t count),
                (profile, names, pcs, device, count))
ZYL_GLOBAL_FORM(GetIndexNamedColorValueExt,
                (zylProfile * profile, const uint32_t* indices, zylExColor16* pcs,
                 zylExColor16* device, uint32_t count),
                (profile, indices, pcs, device, count))
ZYL_GLOBAL_FORM(GetNamedColorValueExt,
                (zylProfile * profile, const char* names, zylExColor16* pcs,
                 zylExColor16* device, uint32_t count),
                (profile, names, pcs, device, count))
