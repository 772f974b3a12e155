// The system profile folder, the numbered names of created profiles, and
// enumerators of the profiles in a folder. A folder is scanned with
// opendir/readdir; profile files are only touched through the context's
// file callbacks.
//
// 32-bit builds need the 64-bit directory and stat interfaces (the 32-bit
// ones fail with EOVERFLOW on file systems with large inode numbers): the
// build defines _FILE_OFFSET_BITS=64 for every source.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "profile/profile_internal.h"
#include "profile/template_profiles.h"

#ifndef TW_PROFILE_DIR
// Default system folder; it ends in a slash because scan joins entry names to the folder directly.
#define TW_PROFILE_DIR "/usr/local/ostrel/lib/profiles/"
#endif

namespace {

constexpr char kSystemFolder[] = TW_PROFILE_DIR;
// Size of a descriptor's path field; each built path must fit in it together with its terminator.
constexpr size_t kPathBytes = sizeof(zylProfileDescriptor{}.location.path);
// Highest number GetExtension tries, the largest that %03u prints in three digits.
constexpr uint32_t kMaxNumber = 999;
constexpr uint32_t kOwnCmm = tw::config::kOwnCmm;

// Zeroes the descriptor and copies at most kPathBytes - 1 characters, so the path always keeps a
// terminating zero.
zylProfileDescriptor file_descriptor(const char* path, uint32_t mode) {
  zylProfileDescriptor d;
  std::memset(&d, 0, sizeof d);
  d.version = ZYL_DESCRIPTOR_VERSION;
  d.locationType = zylLocationFile;
  d.accessMode = mode;
  std::memcpy(d.location.path, path, strnlen(path, kPathBytes - 1));
  return d;
}

// Closes the directory on every return from scan, early ones included.
struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir) closedir(dir);
  }
};

// Calls `take` with the descriptor of every profile file of `folder`, in
// directory order, until it answers false. Entries whose full path does not
// fit a descriptor, and entries that are not regular files (a folder, a
// device or a pipe, which could block an open), are passed over.
template <class Take>
int scan(zylContext* context, const char* folder, Take take) {
  if (context == nullptr) return zylErrNoContext;
  if (folder == nullptr) return zylErrBadArgument;
  DirCloser dir{opendir(folder)};
  if (dir.dir == nullptr) return zylErrFile;
  const size_t folder_length = std::strlen(folder);
  while (struct dirent* entry = readdir(dir.dir)) {
    const size_t name_length = std::strlen(entry->d_name);
    // Entries whose joined path plus terminator would not fit are skipped rather than cut short.
    if (folder_length + name_length >= kPathBytes) continue;
    char path[kPathBytes];
    std::memcpy(path, folder, folder_length);
    // name_length + 1 copies the entry name's terminator as well.
    std::memcpy(path + folder_length, entry->d_name, name_length + 1);
    struct stat info;
    // stat follows symbolic links, so a link to a regular file is kept.
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) continue;
    zylProfileDescriptor d = file_descriptor(path, zylAccessRead);
    // Only an answer of -1 from HasICMagic keeps the entry; any other value passes it over.
    if (MV(HasICMagic)(tw::as_words(context), &d) != -1) continue;
    if (!take(d)) break;
  }
  return zylOK;
}

// True when every word is 0xFFFFFFFF and every attribute byte 0xFF; such a filter matches any
// profile, so no profile needs opening.
bool filter_matches_all(const zylProfileFilter& f) {
  if (f.cmmType != 0xFFFFFFFFu || f.profileClass != 0xFFFFFFFFu ||
      f.manufacturer != 0xFFFFFFFFu || f.model != 0xFFFFFFFFu)
    return false;
  for (uint8_t b : f.attributes)
    if (b != 0xFF) return false;
  return true;
}

// 0xFFFFFFFF in a filter word matches any value.
bool word_matches(uint32_t want, uint32_t have) { return want == 0xFFFFFFFFu || want == have; }

// With wildcards, compares the four bytes in memory order and a '*' byte matches any byte; a want
// of 0xFFFFFFFF still matches everything.
bool model_matches(uint32_t want, uint32_t have, bool wildcards) {
  if (!wildcards || want == 0xFFFFFFFFu) return word_matches(want, have);
  uint8_t w[4], h[4];
  std::memcpy(w, &want, 4);
  std::memcpy(h, &have, 4);
  for (int i = 0; i < 4; ++i)
    if (w[i] != '*' && w[i] != h[i]) return false;
  return true;
}

// Finds the wanted matching entry by opening each profile and comparing its header with the
// filter. A null descriptor counts matches into *index; a null index asks for the first match;
// otherwise *index names the 1-based match wanted. A wanted of 0 never ends the loop early.
int specific_descriptor(zylContext* context, const zylProfileEnumerator* enumerator,
                        uint32_t* index, const zylProfileFilter* filter,
                        zylProfileDescriptor* descriptor, bool wildcards) {
  if (context == nullptr) return zylErrNoContext;
  if (filter == nullptr) return zylErrBadArgument;
  if (filter->version > 1) return zylErrNotImplemented;
  // Delegates to ZYL_GetProfileDescriptor, so *index then means an entry rather than a match, and
  // 0 asks for the entry count.
  if (filter_matches_all(*filter)) return ZYL_GetProfileDescriptor(context, enumerator, index, descriptor);
  if (enumerator == nullptr) return zylErrMissing;
  uint32_t wanted;
  if (descriptor == nullptr) {
    wanted = enumerator->count;
  } else if (index == nullptr) {
    wanted = 1;
  } else {
    wanted = *index;
    if (wanted > enumerator->count) return zylErrBadArgument;
  }
  uint32_t matches = 0;
  for (uint32_t i = 0; i < enumerator->count; ++i) {
    zylProfile* profile = nullptr;
    // Entries that fail to open are skipped and not counted as matches.
    if (ZYL_OpenProfile(context, &enumerator->records[i], &profile, zylAccessRead) != zylOK) continue;
    zylProfileInfo header;
    std::memset(&header, 0, sizeof header);
    int result = ZYL_GetProfileInfo(context, profile, &header);
    // Closed before either result is checked, so an error return never leaves the profile open; a
    // header error is reported ahead of a close error.
    int closed = ZYL_CloseProfile(context, profile);
    if (result != zylOK) return result;
    if (closed != zylOK) return closed;
    bool match = word_matches(filter->cmmType, header.cmmId) &&
                 word_matches(filter->profileClass, header.deviceClass) &&
                 word_matches(filter->manufacturer, header.manufacturer) &&
                 model_matches(filter->model, header.model, wildcards);
    // Each of the eight attribute bytes must equal the header's unless the filter byte is 0xFF.
    for (int b = 0; b < 8 && match; ++b)
      match = filter->attributes[b] == 0xFF || filter->attributes[b] == header.attributes[b];
    if (!match) continue;
    // For example, *index 2 with three matching entries returns the second and leaves *index at 2.
    if (++matches == wanted && wanted != 0) {
      if (descriptor != nullptr) *descriptor = enumerator->records[i];
      if (index != nullptr) *index = matches;
      return zylOK;
    }
  }
  // Running out of entries is an error only when a descriptor was asked for; a count request gets
  // the number of matches.
  if (descriptor != nullptr) return zylErrNoProfile;
  if (index != nullptr) *index = matches;
  return zylOK;
}

}  // namespace

// Copies the folder with its terminator, so buffer must hold sizeof kSystemFolder bytes;
// ZYL_GetSysProfilePath checks a size for that.
ZYL_INTERNAL int MV(GetProfileDirectory)(char* buffer) {
  if (buffer == nullptr) return zylErrBadArgument;
  std::memcpy(buffer, kSystemFolder, sizeof kSystemFolder);
  return zylOK;
}

// Appends the first three-digit number, starting at the context's templateCounter, whose file
// cannot be opened. With path /tmp/p, counter 4, /tmp/p004 present and /tmp/p005 absent, path
// becomes /tmp/p005 and the counter stays 5, so the next call probes 005 first.
ZYL_INTERNAL int MV(GetExtension)(unsigned long* words, char* path) {
  zylContext* context = tw::as_context(words);
  if (context == nullptr) return zylErrNoContext;
  if (path == nullptr) return zylErrBadArgument;
  const size_t length = strnlen(path, kPathBytes);
  // length + 4 leaves room for three digits and a terminator.
  if (length + 4 > kPathBytes) return zylErrBadArgument;
  // The counter lives in the context, so every number found taken stays consumed across calls.
  for (uint32_t n = context->templateCounter;; n = ++context->templateCounter) {
    if (n > kMaxNumber) return zylErrFile;
    char name[kPathBytes];
    std::snprintf(name, sizeof name, "%s%03u", path, static_cast<unsigned>(n));
    zylProfileDescriptor probe = file_descriptor(name, 0);
    // Any open failure, not only a missing file, counts as a free number.
    zylFile* file = context->fopen(context, context->fileRefcon, &probe, "rb");
    if (file == nullptr) {
      std::snprintf(path + length, kPathBytes - length, "%03u", static_cast<unsigned>(n));
      return zylOK;
    }
    context->fclose(context, context->fileRefcon, file);
  }
}

// Counts profile files, stopping at 0xFFFF; a failed scan leaves *count untouched.
ZYL_INTERNAL int MV(CountProfiles)(unsigned long* words, uint16_t* count, const char* folder) {
  if (count == nullptr) return zylErrBadArgument;
  uint32_t n = 0;
  int result = scan(tw::as_context(words), folder, [&](const zylProfileDescriptor&) {
    return ++n < 0xFFFFu;  // the enumerator's count is 16 bits
  });
  if (result == zylOK) *count = static_cast<uint16_t>(n);
  return result;
}

// Fills at most count descriptors in scan order and stops once they are full; with count 0 the
// scan stops at the first profile found.
ZYL_INTERNAL int MV(GetProfileDescriptors)(unsigned long* words, zylProfileDescriptor* records,
                                           uint32_t count, const char* folder) {
  if (records == nullptr && count != 0) return zylErrBadArgument;
  uint32_t written = 0;
  return scan(tw::as_context(words), folder, [&](const zylProfileDescriptor& d) {
    if (written < count) records[written++] = d;
    return written < count;
  });
}

ZYL_API int ZYL_GetSysProfilePath(zylContext* context, char* buffer, uint16_t size) {
  if (buffer == nullptr) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  // size must exceed the folder length so the terminator fits too.
  if (size <= std::strlen(kSystemFolder)) return zylErrBufferTooSmall;
  return MV(GetProfileDirectory)(buffer);
}

// Counts the folder's profiles, allocates one block for the header and that many descriptors
// through the context, then scans again to fill it.
ZYL_API int ZYL_GetProfileEnumerator(zylContext* context, zylProfileEnumerator** enumerator,
                                     const char* folder) {
  if (context == nullptr) return zylErrNoContext;
  if (enumerator == nullptr) return zylErrBadArgument;
  *enumerator = nullptr;
  uint16_t count = 0;
  int result = MV(CountProfiles)(tw::as_words(context), &count, folder);
  if (result != zylOK) return result;
  if (count == 0) return zylErrNoProfile;
  const size_t bytes = offsetof(zylProfileEnumerator, records) + sizeof(zylProfileDescriptor) * count;
  tw::Owned<zylProfileEnumerator> block(
      static_cast<zylProfileEnumerator*>(tw::ctx_alloc(context, bytes)), tw::ContextDeleter{context});
  if (!block) return zylErrNoMemory;
  std::memset(block.get(), 0, bytes);
  // The folder may change between the two passes: the count is what the
  // second pass found, never more than was allocated.
  uint32_t written = 0;
  result = scan(context, folder, [&](const zylProfileDescriptor& d) {
    block->records[written++] = d;
    return written < count;
  });
  if (result != zylOK) return result;
  // The folder can empty between the passes, which gives no profile rather than an empty
  // enumerator.
  if (written == 0) return zylErrNoProfile;
  block->count = static_cast<uint16_t>(written);
  *enumerator = block.release();
  return zylOK;
}

// An *index of 0 asks for the number of entries; otherwise it is 1-based, so 1 returns records[0].
ZYL_API int ZYL_GetProfileDescriptor(zylContext* context, const zylProfileEnumerator* enumerator,
                                     uint32_t* index, zylProfileDescriptor* descriptor) {
  if (context == nullptr) return zylErrNoContext;
  if (index == nullptr) return zylErrBadArgument;
  if (enumerator == nullptr) return zylErrMissing;
  if (*index == 0) {
    *index = enumerator->count;
    return zylOK;
  }
  if (*index > enumerator->count || descriptor == nullptr) return zylErrBadArgument;
  *descriptor = enumerator->records[*index - 1];
  return zylOK;
}

ZYL_API int ZYL_DisposeProfileEnumerator(zylContext* context, zylProfileEnumerator* enumerator) {
  if (context == nullptr) return zylErrNoContext;
  tw::ctx_free(context, enumerator);
  return zylOK;
}

ZYL_API int ZYL_GetProfileSpecificDescriptor(zylContext* context,
                                             const zylProfileEnumerator* enumerator,
                                             uint32_t* index, const zylProfileFilter* filter,
                                             zylProfileDescriptor* descriptor) {
  // Exact model comparison, with no '*' wildcards.
  return specific_descriptor(context, enumerator, index, filter, descriptor, false);
}

// The extended search is a working operation the legacy build does not
// have.
#if !TW_LEGACY
ZYL_API int ZYL_GetProfileSpecificDescriptorExt(zylContext* context,
                                                const zylProfileEnumerator* enumerator,
                                                uint32_t* index, const zylProfileFilter* filter,
                                                uint32_t, zylProfileDescriptor* descriptor) {
  // The same search with '*' wildcards in the model; the unnamed word is not read.
  return specific_descriptor(context, enumerator, index, filter, descriptor, true);
}
#endif

// Looks in the system folder for this engine's generic monitor profile, trying a second model
// value when the first matches nothing.
ZYL_API int ZYL_GetGenericMonitorProfileDescriptor(zylContext* context,
                                                   zylProfileDescriptor* descriptor) {
  if (context == nullptr) return zylErrNoContext;
  if (descriptor == nullptr) return zylErrBadArgument;
  zylProfileFilter filter;
  filter.version = 1;
  filter.cmmType = kOwnCmm;
  filter.profileClass = 0x6D6E7472;  // 'mntr'
  filter.manufacturer = 0x4F535452;  // 'OSTR'
  filter.model = 0x5A000000;
  std::memset(filter.attributes, 0xFF, sizeof filter.attributes);
  char folder[256];
  // Passing 255 keeps the copied folder within the 256-byte buffer.
  int result = ZYL_GetSysProfilePath(context, folder, 255);
  if (result != zylOK) return result;
  zylProfileEnumerator* enumerator = nullptr;
  result = ZYL_GetProfileEnumerator(context, &enumerator, folder);
  if (result != zylOK) return result;
  // A null index asks for the first matching profile.
  result = ZYL_GetProfileSpecificDescriptor(context, enumerator, nullptr, &filter, descriptor);
  if (result != zylOK) {
    filter.model = 0x5A303030;
    result = ZYL_GetProfileSpecificDescriptor(context, enumerator, nullptr, &filter, descriptor);
  }
  // The enumerator is disposed whether or not the search succeeded.
  ZYL_DisposeProfileEnumerator(context, enumerator);
  return result;
}


ZYL_GLOBAL_FORM(GetSysProfilePath, (char* buffer, uint16_t size), (buffer, size))
ZYL_GLOBAL_FORM(GetProfileEnumerator, (zylProfileEnumerator** enumerator, const char* folder),
                (enumerator, folder))
ZYL_GLOBAL_FORM(GetProfileDescriptor,
                (const zylProfileEnumerator* enumerator, uint32_t* index,
                 zylProfileDescriptor* descriptor),
                (enumerator, index, descriptor))
ZYL_GLOBAL_FORM(DisposeProfileEnumerator, (zylProfileEnumerator* enumerator), (enumerator))
ZYL_GLOBAL_FORM(GetProfileSpecificDescriptor,
                (const zylProfileEnumerator* enumerator, uint32_t* index,
                 const zylProfileFilter* filter, zylProfileDescriptor* descriptor),
                (enumerator, index, filter, descriptor))
#if !TW_LEGACY
ZYL_GLOBAL_FORM(GetProfileSpecificDescriptorExt,
                (const zylProfileEnumerator* enumerator, uint32_t* index,
                 const zylProfileFilter* filter, uint32_t reserved,
                 zylProfileDescriptor* descriptor),
                (enumerator, index, filter, reserved, descriptor))
#endif
ZYL_GLOBAL_FORM(GetGenericMonitorProfileDescriptor, (zylProfileDescriptor* descriptor),
                (descriptor))
