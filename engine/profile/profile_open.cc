// Opening and closing profiles. A descriptor names a file, a memory block
// or an already open profile; the open reads the header and tag table into
// host order, checks the table against the data actually present, and in
// read-write mode loads and converts all tag data (laying it out again at
// multiples of 4 bytes when the file's tag sizes are not).
#include <algorithm>
#include <climits>
#include <cstring>

#include "frame/owner.h"
#include "profile/byte_reader.h"
#include "profile/profile_internal.h"
#include "profile/template_profiles.h"

namespace tp = tw::profile;

namespace {

// Masks the accessMode argument of ZYL_OpenProfile before its range check, so bits outside the
// mask never reach the mode comparisons.
constexpr uint32_t kModeMask = tw::config::kOpenModeMask;
// Number of leading file bytes read and converted by MV(HasICMagic) before the magic is taken from
// byte 36 of them.
constexpr uint32_t kMagicProbeBytes = tw::config::kMagicProbeBytes;

// A profile under construction: every exit before the hand-over releases
// what has been built so far.
struct ProfileSlot {
  using Handle = zylProfile;
  zylProfile* profile = nullptr;
  Handle*& handle() { return profile; }
  // A partly built profile is released through ZYL_CloseProfile, which frees the header and
  // tag-data buffers, closes a kept file and frees the profile itself.
  void release_handle(zylContext* context) { ZYL_CloseProfile(context, profile); }
};
using ProfileOwner = tw::Owner<ProfileSlot>;

// A file opened by the open path and closed on every exit, unless handed to
// the profile.
struct FileSlot {
  using Handle = zylFile;
  zylFile* file = nullptr;
  Handle*& handle() { return file; }
  // Closes through the context's fclose callback, the counterpart of the fopen callback that
  // produced the file.
  void release_handle(zylContext* context) { context->fclose(context, context->fileRefcon, file); }
};
using FileOwner = tw::Owner<FileSlot>;

int read_at(zylContext* context, zylFile* file, uint64_t position, void* into, uint32_t length) {
  // fseek takes a long offset, so a position above LONG_MAX is refused rather than truncated.
  if (position > static_cast<uint64_t>(LONG_MAX)) return zylErrFile;
  if (context->fseek(context, context->fileRefcon, file, static_cast<long>(position), SEEK_SET) != 0)
    return zylErrFile;
  // A zero-length read still seeks, then succeeds without calling fread.
  if (length == 0) return zylOK;
  // A short read is a failure; partial reads are not retried.
  if (context->fread(context, context->fileRefcon, into, 1, length, file) != length)
    return zylErrFile;
  return zylOK;
}

void* alloc_zeroed(zylContext* context, uint64_t size) {
  // Refusing sizes above UINT_MAX lets callers store the capacity in a uint32_t field without
  // loss.
  if (size > UINT_MAX) return nullptr;
  void* block = tw::ctx_alloc(context, static_cast<size_t>(size));
  if (block != nullptr) std::memset(block, 0, static_cast<size_t>(size));
  return block;
}

// In-place merge of two sorted runs without a buffer (rotations), so the
// stable sort needs no memory and stays n log^2 n on any table.
void merge_runs(icTag* first, icTag* middle, icTag* last) {
  size_t left = middle - first, right = last - middle;
  if (left == 0 || right == 0) return;
  // With two elements, they are swapped only when the right one is strictly smaller, so equal
  // offsets keep their order and the sort stays stable.
  if (left + right == 2) {
    if (middle->offset < first->offset) std::swap(*first, *middle);
    return;
  }
  icTag* cut_left;
  icTag* cut_right;
  auto by_offset = [](const icTag& a, const icTag& b) { return a.offset < b.offset; };
  // The longer run is cut in half and the matching point found in the other: lower_bound keeps
  // right-run elements equal to the left cut after it, upper_bound keeps left-run elements equal
  // to the right cut before it, so the rotation never reorders equal offsets.
  if (left > right) {
    cut_left = first + left / 2;
    cut_right = std::lower_bound(middle, last, *cut_left, by_offset);
  } else {
    cut_right = middle + right / 2;
    cut_left = std::upper_bound(first, middle, *cut_right, by_offset);
  }
  // After the rotation every element before new_middle has an offset no greater than every element
  // after it, so the two sides are merged independently.
  icTag* new_middle = std::rotate(cut_left, middle, cut_right);
  merge_runs(first, cut_left, new_middle);
  merge_runs(new_middle, cut_right, last);
}

void stable_sort_tags(icTag* first, icTag* last) {
  if (last - first < 2) return;
  icTag* middle = first + (last - first) / 2;
  stable_sort_tags(first, middle);
  stable_sort_tags(middle, last);
  merge_runs(first, middle, last);
}

// The table read from outside must describe data that is there: every
// entry inside [header length, profile size), and no two entries
// overlapping unless they share exactly the same bytes (empty entries
// overlap nothing). Overlapping entries would be converted twice in memory
// and could not be laid out again without growing without bound.
int check_table(zylContext* context, icTag* table, uint32_t count, uint64_t header_length,
                uint64_t profile_size, tw::Owned<uint32_t>* order_out) {
  for (uint32_t i = 0; i < count; ++i) {
    // fits checks offset plus size against the profile size; together with the lower bound this
    // puts every entry between the end of the table and the end of the profile.
    if (table[i].offset < header_length || !tp::fits(table[i].offset, table[i].size, profile_size))
      return zylErrMalformed;
  }
  // At least one slot is allocated so an empty table still gets a valid order array.
  auto order = tw::ctx_new_array<uint32_t>(context, count ? count : 1);
  if (!order) return zylErrNoMemory;
  tp::sort_entries_by_offset(table, order.get(), count);
  uint64_t end = 0;
  const icTag* previous = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const icTag& e = table[order.get()[i]];
    // Empty entries are skipped without updating previous or end, so they neither overlap nor
    // count as shared.
    if (e.size == 0) continue;
    bool shared = previous != nullptr && previous->offset == e.offset && previous->size == e.size;
    // Example: entries (200, 40) and (220, 20) leave end at 240 after the first, and 220 < 240
    // with a different range fails; a second (200, 40) passes as shared.
    if (!shared && e.offset < end) return zylErrMalformed;
    end = std::max<uint64_t>(end, uint64_t(e.offset) + e.size);
    previous = &e;
  }
  *order_out = std::move(order);
  return zylOK;
}

// Read-write file profiles whose tag sizes are not all multiples of 4 are
// laid out again: sorted by offset, sizes rounded up, each tag placed after
// the previous one's rounded end, tags sharing data keeping one place.
int realign(zylContext* context, zylProfile* profile, zylFile* file, uint32_t header_length,
            uint32_t* layout_end) {
  icTag* table = tp::tag_table(profile->header);
  uint32_t count = profile->header->count;
  // Offsets are already relative to the tag data when this runs. The stable sort keeps
  // equal-offset entries in table order, and the copy below is taken after it, so stored and table
  // stay index-aligned.
  MV(SortProfileData)(profile->header, count);
  auto stored = tw::ctx_new_array<icTag>(context, count ? count : 1);
  if (!stored) return zylErrNoMemory;
  // The original offsets and sizes are kept because the first loop rewrites table while the second
  // loop still reads from the old places.
  std::memcpy(stored.get(), table, sizeof(icTag) * count);
  uint64_t next = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const icTag& was = stored.get()[i];
    // Rounds up to a multiple of 4: size 10 gives 12, size 12 stays 12.
    uint64_t rounded = (uint64_t(was.size) + 3) & ~uint64_t(3);
    uint64_t at;
    // The first entry keeps its offset and later ones are packed after the previous rounded end,
    // dropping gaps. Example: (0, 10) and (10, 6) become (0, 12) and (12, 8), with layout end 20.
    if (i == 0) {
      at = was.offset;
    } else if (was.offset == stored.get()[i - 1].offset) {
      // An entry at the same old offset as the previous one takes the previous one's new place, so
      // shared data stays shared.
      at = table[i - 1].offset;
    } else {
      at = next;
    }
    // The 3 bytes per entry added to the tag-data capacity at allocation are what this rounding
    // may need; a placement past the buffer is malformed.
    if (!tp::fits(at, rounded, profile->tagDataCapacity)) return zylErrMalformed;
    table[i].offset = static_cast<uint32_t>(at);
    table[i].size = static_cast<uint32_t>(rounded);
    next = std::max<uint64_t>(next, at + rounded);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const icTag& was = stored.get()[i];
    bool same_as_previous = i > 0 && was.offset == stored.get()[i - 1].offset &&
                            was.size == stored.get()[i - 1].size;
    // Identical consecutive ranges are read once; empty entries are not read at all.
    if (was.size == 0 || same_as_previous) continue;
    // Stored offsets are relative to the tag data, so the header length is added back for the file
    // position. Only the unrounded size is read, leaving the padding zero from alloc_zeroed.
    int result = read_at(context, file, uint64_t(header_length) + was.offset,
                         profile->tagData + table[i].offset, was.size);
    if (result != zylOK) return result;
  }
  *layout_end = static_cast<uint32_t>(next);
  return zylOK;
}

// Converts every distinct piece of tag data once, so data shared by two
// entries is not swapped back.
void convert_tag_data(zylProfile* profile, const uint32_t* order, unsigned long* words) {
  icTag* table = tp::tag_table(profile->header);
  uint32_t count = profile->header->count;
  const icTag* previous = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const icTag& e = table[order[i]];
    // order sorts by offset then size, so identical ranges are adjacent and only the first is
    // swapped; swapping the same bytes twice would undo the conversion.
    if (previous != nullptr && previous->offset == e.offset && previous->size == e.size) continue;
    previous = &e;
    // A range outside the tag-data buffer is left unconverted rather than touched.
    if (!tp::fits(e.offset, e.size, profile->tagDataCapacity)) continue;
    MV(SwapTaggedData)(words, profile->tagData + e.offset, e.size, profile->descCountsChars,
                       profile->privateFormatVersion);
  }
}

struct Probe {
  uint64_t profile_size = 0;
  uint32_t count = 0;
  uint32_t version = 0;
};

int probe_header(const uint8_t* bytes, Probe* probe) {
  icHeader header;
  std::memcpy(&header, bytes, sizeof header);
  // The tag count is the four bytes right after the 128-byte header.
  std::memcpy(&probe->count, bytes + tp::kHeaderSize, 4);
  probe->version = header.version;
  // Besides any major version other than 2 or 4, this one exact version value is refused.
  if (header.version == 0x00000100u || !tp::major_version_ok(header.version))
    return zylErrMalformed;
  return zylOK;
}

}  // namespace

void tp::sort_entries_by_offset(const icTag* table, uint32_t* order, uint32_t count) {
  // Ties on offset and size fall back to table index, giving a strict order that matches a stable
  // sort of the table.
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order, order + count, [table](uint32_t a, uint32_t b) {
    if (table[a].offset != table[b].offset) return table[a].offset < table[b].offset;
    if (table[a].size != table[b].size) return table[a].size < table[b].size;
    return a < b;
  });
}

int tp::read_from_source(zylContext* context, zylProfile* profile, uint32_t position, void* into,
                         uint32_t length) {
  const zylProfileDescriptor& where = profile->descriptor;
  if (is_file_location(where.locationType)) {
    // The open path keeps a file in the profile only in read mode, so a file profile opened in
    // another mode gets zylErrFile here.
    if (profile->file == nullptr) return zylErrFile;
    return read_at(context, profile->file, position, into, length);
  }
  if (is_memory_location(where.locationType)) {
    if (where.location.memory == nullptr)
      return where.locationType == zylLocationMemory ? zylErrMissing : zylErrLocation;
    // position is an offset into the caller's block; nothing is converted.
    std::memcpy(into, static_cast<const uint8_t*>(where.location.memory) + position, length);
    return zylOK;
  }
  return zylErrLocation;
}

ZYL_INTERNAL zylFile* MV(OpenProfile)(unsigned long* words, zylProfileDescriptor* where) {
  zylContext* context = tw::as_context(words);
  if (context == nullptr || where == nullptr || !tp::is_file_location(where->locationType))
    return nullptr;
  // Write creates or truncates, read-write updates an existing file, and any other mode opens it
  // read-only.
  const char* mode = where->accessMode == zylAccessWrite       ? "wb"
                     : where->accessMode == zylAccessReadWrite ? "rb+"
                                                               : "rb";
  return context->fopen(context, context->fileRefcon, where, mode);
}

ZYL_INTERNAL int MV(HasICMagic)(unsigned long* words, zylProfileDescriptor* where) {
  zylContext* context = tw::as_context(words);
  if (context == nullptr) return zylErrNoContext;
  // A missing descriptor, an unopenable file or a failed read all report no magic rather than an
  // error; only a missing context is an error.
  if (where == nullptr) return 0;
  FileOwner file{context, context->fopen(context, context->fileRefcon, where, "rb")};
  if (file.file == nullptr) return 0;
  uint8_t probe[kMagicProbeBytes];
  if (read_at(context, file.file, 0, probe, sizeof probe) != zylOK) return 0;
  MV(SwapHeadBytes)(reinterpret_cast<uint32_t*>(probe), 1, sizeof probe);
  uint32_t magic;
  std::memcpy(&magic, probe + 36, 4);
  // -1 is the true value; 0 means no ICC magic.
  return magic == tp::kAcsp ? -1 : 0;
}

ZYL_INTERNAL int MV(CheckVersion)(unsigned long* words, zylProfile* profile) {
  zylContext* context = tw::as_context(words);
  if (context == nullptr) return zylErrNoContext;
  uint32_t payload[tp::kPrivateInfoMax / 4] = {};
  uint32_t length = 0;
  // The first call, with no buffer, asks only for the length; a profile without private
  // information passes.
  int result = ZYL_GetPrivateInfo(context, profile, nullptr, &length);
  if (result == zylErrTagNotFound) return zylOK;
  if (result != zylOK) return result;
  // The second call offers the whole fixed buffer, and its first two words are compared with the
  // engine version.
  length = sizeof payload;
  result = ZYL_GetPrivateInfo(context, profile, payload, &length);
  if (result != zylOK) return result;
  if (payload[0] > ZYL_ENGINE_VERSION || payload[1] > ZYL_ENGINE_VERSION) return zylErrVersion;
  return zylOK;
}

ZYL_INTERNAL void MV(SortProfileData)(icProfile* header, uint32_t count) {
  if (header == nullptr || count < 2) return;
  icTag* table = tp::tag_table(header);
  stable_sort_tags(table, table + count);
}

namespace {

// The checks that every open ends with (not for new profiles): the private
// versions must be ones this engine reads, and the count flag follows them.
int finish_open(zylContext* context, zylProfile* profile) {
  unsigned long* words = tw::as_words(context);
  int result = MV(CheckVersion)(words, profile);
  if (result != zylOK) return result;
  unsigned long format = 0;
  // The result is not checked; format stays 0 when no version is obtained.
  MV(GetProfileFormatVersion)(words, profile, &format);
  uint32_t version = profile->header != nullptr ? profile->header->header.version : 0;
  // Same rule as description_count_flag, now with the format version read from the profile; when
  // it does not hold, the flag set during the open is kept.
  if (tp::major_version_ok(version) ||
      (profile->descriptor.clientVersion > 0x0105FFFFu &&
       (format == 0 || format > 0x0105FFFFu))) {
    profile->descCountsChars = 1;
    profile->privateFormatVersion = static_cast<uint32_t>(format);
  }
  return zylOK;
}

int open_new_or_stored(zylContext* context, const zylProfileDescriptor& descriptor,
                       ProfileOwner* owner) {
  const uint32_t mode = descriptor.accessMode;
  const uint32_t type = descriptor.locationType;
  auto* profile = static_cast<zylProfile*>(alloc_zeroed(context, sizeof(zylProfile)));
  if (profile == nullptr) return zylErrNoMemory;
  owner->profile = profile;
  profile->descriptor = descriptor;

  bool is_new = mode == zylAccessWrite;
  FileOwner file{context};
  const uint8_t* block = nullptr;
  if (tp::is_file_location(type)) {
    if (mode == zylAccessReadWrite) {
      // A read-write open of a file that cannot be opened for reading starts a new profile instead
      // of failing.
      zylFile* probe = context->fopen(context, context->fileRefcon, &profile->descriptor, "rb");
      if (probe != nullptr) context->fclose(context, context->fileRefcon, probe);
      else is_new = true;
    }
    if (!is_new) {
      file.file = MV(OpenProfile)(tw::as_words(context), &profile->descriptor);
      if (file.file == nullptr) return zylErrFile;
    }
  } else if (type == zylLocationMemory || type == zylLocationMemoryFileOrder) {
    block = static_cast<const uint8_t*>(descriptor.location.memory);
    if (block == nullptr) return type == zylLocationMemory ? zylErrMissing : zylErrMalformed;
  } else {
    return zylErrLocation;
  }

  // Header and table sizes, checked against the data present.
  Probe probe;
  // New profiles keep these defaults: a 144-byte header length and one byte of data, giving a
  // tag-data capacity of 4097.
  uint64_t header_length = 144;
  uint64_t data_length = 1;
  // File sources are always converted; memory blocks only when the descriptor says they are not in
  // host order.
  const bool convert = tp::is_file_location(type) || descriptor.hostOrder == 0;
  if (!is_new) {
    uint8_t head[tp::kTableStart];
    if (file.file != nullptr) {
      int result = read_at(context, file.file, 0, head, sizeof head);
      if (result != zylOK) return result;
      if (context->fseek(context, context->fileRefcon, file.file, 0, SEEK_END) != 0)
        return zylErrFile;
      long end = context->ftell(context, context->fileRefcon, file.file);
      if (end == -1 || end < 0) return zylErrFile;
      // An empty existing file is malformed rather than treated as new.
      if (end == 0) return zylErrMalformed;
      probe.profile_size = static_cast<uint64_t>(end);
    } else {
      uint32_t size_field;
      std::memcpy(&size_field, block, 4);
      if (convert) size_field = tp::bswap32(size_field);
      // The size field must cover the header and count before those 132 bytes are copied from the
      // block.
      if (size_field < tp::kTableStart) return zylErrMalformed;
      probe.profile_size = size_field;
      std::memcpy(head, block, sizeof head);
    }
    if (convert) MV(SwapHeadBytes)(reinterpret_cast<uint32_t*>(head), 1, sizeof head);
    int result = probe_header(head, &probe);
    if (result != zylOK) return result;
    // Example: 10 tags give 132 + 10 × 12 = 252 bytes of header and table.
    header_length = tp::kTableStart + uint64_t(tp::kEntrySize) * probe.count;
    if (header_length > probe.profile_size) return zylErrMalformed;
    // Read mode loads no tag data, so no tag-data buffer is allocated and tags are read later from
    // the source.
    data_length = mode == zylAccessRead ? 0 : probe.profile_size - header_length;
  }

  // Buffers. Read-write data gets room for the padding a new layout adds.
  uint64_t header_capacity = header_length + tp::kHeaderSpare;
  profile->header = static_cast<icProfile*>(alloc_zeroed(context, header_capacity));
  if (profile->header == nullptr) return zylErrNoMemory;
  profile->headerCapacity = static_cast<uint32_t>(header_capacity);
  if (mode != zylAccessRead) {
    // Room for the data, the fixed spare for growth and up to 3 bytes of padding per entry that
    // realign may add.
    uint64_t capacity = data_length + tp::kTagDataSpare + 3 * uint64_t(probe.count);
    profile->tagData = static_cast<uint8_t*>(alloc_zeroed(context, capacity));
    if (profile->tagData == nullptr) return zylErrNoMemory;
    profile->tagDataCapacity = static_cast<uint32_t>(capacity);
  }

  if (is_new) {
    profile->header->header.version = 0x02100000u;
    profile->header->header.size = 144;
    profile->header->count = 0;
    profile->tagDataUsed = 0;
    return zylOK;
  }

  const uint32_t header_bytes = static_cast<uint32_t>(header_length);
  if (file.file != nullptr) {
    // Header and table are read a second time, now whole, into the owned buffer.
    int result = read_at(context, file.file, 0, profile->header, header_bytes);
    if (result != zylOK) return result;
  } else {
    std::memcpy(profile->header, block, header_bytes);
  }
  if (convert) MV(SwapHeadBytes)(reinterpret_cast<uint32_t*>(profile->header), 0, header_bytes);
  // A source that changed between the two reads is not trusted.
  if (profile->header->count != probe.count || profile->header->header.version != probe.version)
    return zylErrMalformed;

  icTag* table = tp::tag_table(profile->header);
  const uint32_t count = probe.count;
  tw::Owned<uint32_t> order(nullptr, tw::ContextDeleter{context});
  int result = check_table(context, table, count, header_length, probe.profile_size, &order);
  if (result != zylOK) return result;

  // No format version is known yet, so 0 is passed; finish_open may set the flag again once it is
  // read.
  profile->descCountsChars =
      tp::description_count_flag(probe.version, descriptor.clientVersion, 0);
  if (mode == zylAccessReadWrite) {
    // check_table guaranteed every offset is at least the header length, so this cannot wrap; from
    // here offsets are relative to tagData, as realign, fits and convert_tag_data expect.
    for (uint32_t i = 0; i < count; ++i) table[i].offset -= header_bytes;
    uint32_t layout_end = static_cast<uint32_t>(data_length);
    bool unaligned = std::any_of(table, table + count, [](const icTag& e) { return e.size % 4 != 0; });
    // Only file sources are laid out again; a memory block is copied as it lies even with
    // unaligned sizes.
    if (file.file != nullptr && unaligned) {
      result = realign(context, profile, file.file, header_bytes, &layout_end);
      if (result != zylOK) return result;
      // realign rewrote offsets and sizes, so the order is rebuilt before convert_tag_data relies
      // on it.
      tp::sort_entries_by_offset(table, order.get(), count);
    } else if (file.file != nullptr) {
      result = read_at(context, file.file, header_length, profile->tagData,
                       static_cast<uint32_t>(data_length));
      if (result != zylOK) return result;
    } else {
      std::memcpy(profile->tagData, block + header_length, static_cast<size_t>(data_length));
    }
    if (convert) convert_tag_data(profile, order.get(), tw::as_words(context));
    // The new layout can end past the original data length, so the larger of the two is used.
    profile->tagDataUsed = std::max(static_cast<uint32_t>(data_length), layout_end);
  }
  // Read mode hands the file to the profile for later tag reads; in the other modes FileOwner
  // closes it on return.
  if (mode == zylAccessRead && file.file != nullptr) profile->file = file.release();
  return zylOK;
}

}  // namespace

ZYL_API int ZYL_OpenProfile(zylContext* context, const zylProfileDescriptor* where,
                            zylProfile** profile, uint32_t accessMode) {
  if (profile == nullptr) return zylErrBadArgument;
  *profile = nullptr;
  if (context == nullptr) return zylErrNoContext;
  if (where == nullptr) return zylErrBadArgument;
  const uint32_t mode = accessMode & kModeMask;
  if (mode < zylAccessRead || mode > zylAccessReadWrite) return zylErrAccessMode;
  zylProfileDescriptor descriptor = *where;
  descriptor.accessMode = mode;
  // Checked on the copy, after the masked mode has been stored in it.
  if (descriptor.version > ZYL_DESCRIPTOR_VERSION) return zylErrDescriptorVersion;

  if (descriptor.locationType == zylLocationOpenProfile) {
    // The caller's own open profile: a failed check must leave it open.
    zylProfile* open = descriptor.location.profile;
    if (open == nullptr) return zylErrMissing;
    // Write mode skips finish_open in each path, since a new profile has no private information to
    // check.
    if (mode != zylAccessWrite) {
      int result = finish_open(context, open);
      if (result != zylOK) return result;
    }
    *profile = open;
    return zylOK;
  }

  if (descriptor.locationType == zylLocationDisplay) {
    // A display record either names a profile file, and the open goes on
    // with that file, or describes the display and a profile is made.
    zylProfile* made = nullptr;
    zylProfileDescriptor redirected{};
    bool redirect = false;
    int result = tp::open_display_profile(context, descriptor, &made, &redirected, &redirect);
    if (result != zylOK) return result;
    if (redirect) {
      // A display record that names a profile file continues through the ordinary open below with
      // that descriptor.
      descriptor = redirected;
    } else {
      ProfileOwner owner{context, made};
      if (mode != zylAccessWrite) {
        result = finish_open(context, owner.profile);
        if (result != zylOK) return result;
      }
      *profile = owner.release();
      return zylOK;
    }
  }

  ProfileOwner owner{context};
  // On any failure the owner releases the partly built profile through ZYL_CloseProfile.
  int result = open_new_or_stored(context, descriptor, &owner);
  if (result != zylOK) return result;
  if (mode != zylAccessWrite) {
    result = finish_open(context, owner.profile);
    if (result != zylOK) return result;
  }
  *profile = owner.release();
  return zylOK;
}

ZYL_API int ZYL_CloseProfile(zylContext* context, zylProfile* profile) {
  if (context == nullptr) return zylErrNoContext;
  // The result for a null profile comes from configuration, not from this function.
  if (profile == nullptr) return tw::config::kCloseNullProfileResult;
  tw::ctx_free(context, profile->header);
  tw::ctx_free(context, profile->tagData);
  if (profile->file != nullptr) context->fclose(context, context->fileRefcon, profile->file);
  tw::ctx_free(context, profile);
  return zylOK;
}

ZYL_GLOBAL_FORM(OpenProfile, (const zylProfileDescriptor* where, zylProfile** profile, uint32_t accessMode),
                (where, profile, accessMode))
ZYL_GLOBAL_FORM(CloseProfile, (zylProfile* profile), (profile))

static_assert(sizeof(void*) != 4 || sizeof(zylProfileDescriptor) == 352,
              "profile descriptor is 352 bytes");
// These layout checks tie the structs to kHeaderSize, kEntrySize and kTableStart, which all
// offsets above are computed from.
static_assert(sizeof(icHeader) == 128, "ICC header is 128 bytes");
static_assert(sizeof(icTag) == 12, "tag entry is 12 bytes");
static_assert(offsetof(icProfile, tags) == 132, "tag table follows the tag count");
