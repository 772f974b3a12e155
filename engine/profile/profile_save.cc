// Writing profiles: the compact file image of an open profile (header,
// table, then each tag's data at a multiple of 4 bytes, identical tags
// written once), and replacing a file with it without losing the old file
// when a write fails.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frame/block_ops.h"
#include "profile/byte_reader.h"
#include "profile/profile_internal.h"

namespace tp = tw::profile;

namespace {

// Suffix of the file a save writes before the destination is touched.
constexpr char kScratchSuffix[] = ".zylsave~";

using Block = tw::Owned<uint8_t>;

// Whether every callback a save uses is the built-in stdio one, so the file
// can be replaced with the system's own atomic rename.
bool default_file_layer(const zylContext* context) {
  return context->fopen == &MV(zylSystem_FOPEN) && context->fclose == &MV(zylSystem_FCLOSE) &&
         context->fremove == &MV(zylSystem_FREMOVE) && context->fwrite == &MV(zylSystem_FWRITE);
}

bool write_fully(int fd, const uint8_t* data, uint32_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<uint32_t>(n);
  }
  return true;
}

// Creates a file of a name nobody else holds beside `path`: the name is
// `path`, the scratch suffix and six letters, opened exclusively so an
// existing file or link of that name is never followed or truncated. The
// permissions are those a plain create gives, as for the file it replaces.
int create_beside(const char* path, size_t path_length, char* name) {
  std::memcpy(name, path, path_length);
  std::memcpy(name + path_length, kScratchSuffix, sizeof kScratchSuffix - 1);
  char* letters = name + path_length + sizeof kScratchSuffix - 1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Time, process, the caller's stack and the attempt: distinct between
    // processes and threads, and an exclusive create settles any clash.
    uint64_t mix = (uint64_t(now.tv_sec) << 32) ^ uint64_t(now.tv_nsec) ^
                   (uint64_t(getpid()) << 20) ^ uint64_t(reinterpret_cast<uintptr_t>(name)) ^
                   (uint64_t(attempt + 1) * 0x9E3779B97F4A7C15u);
    mix ^= mix >> 29;
    mix *= 0xBF58476D1CE4E5B9u;
    mix ^= mix >> 32;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz012345";
    for (int i = 0; i < 6; ++i, mix >>= 5) letters[i] = kLetters[mix & 31];
    letters[6] = '\0';
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Replaces the file at a path with `length` bytes: the bytes go to a new
// file in the same folder, which is renamed over the destination only once
// it is complete, so a failure at any point leaves the destination as it
// was (absent or whole) and no new file behind.
int replace_by_rename(const zylProfileDescriptor& where, const uint8_t* data, uint32_t length) {
  // The built-in layer opens nothing but plain file paths.
  if (where.locationType != zylLocationFile) return zylErrFile;
  const char* path = where.location.path;
  const void* end = std::memchr(path, 0, sizeof where.location.path);
  if (end == nullptr) return zylErrFile;
  const size_t path_length = static_cast<size_t>(static_cast<const char*>(end) - path);
  char scratch[sizeof where.location.path + sizeof kScratchSuffix + 8];
  int fd = create_beside(path, path_length, scratch);
  if (fd < 0) return zylErrFile;
  bool written = write_fully(fd, data, length);
  bool closed = ::close(fd) == 0;
  if (written && closed && std::rename(scratch, path) == 0) return zylOK;
  ::unlink(scratch);
  return zylErrFile;
}

// Writes `length` bytes as the whole content of the file; reports whether
// the file could be opened at all.
int write_all(zylContext* context, zylProfileDescriptor* where, const uint8_t* data,
              uint32_t length, bool* opened = nullptr) {
  zylFile* file = MV(OpenProfile)(tw::as_words(context), where);
  if (opened != nullptr) *opened = file != nullptr;
  if (file == nullptr) return zylErrFile;
  bool written = length == 0 ||
                 context->fwrite(context, context->fileRefcon, data, 1, length, file) == length;
  bool closed = context->fclose(context, context->fileRefcon, file) == 0;
  return written && closed ? zylOK : zylErrFile;
}

bool exists(zylContext* context, zylProfileDescriptor* where) {
  zylFile* probe = context->fopen(context, context->fileRefcon, where, "rb");
  if (probe == nullptr) return false;
  context->fclose(context, context->fileRefcon, probe);
  return true;
}

// Replaces the file named by `where` (a write-mode file descriptor) with
// `length` bytes.
int replace_file(zylContext* context, const zylProfileDescriptor& where, const uint8_t* data,
                 uint32_t length) {
  if (default_file_layer(context)) return replace_by_rename(where, data, length);

  // A caller's file layer offers no rename: the old file has to be removed
  // and the new one written in its place. The image is first written whole
  // under a scratch name, so a write that cannot succeed (no space, a size
  // limit) fails before the old file is given up.
  zylProfileDescriptor target = where;
  target.accessMode = zylAccessWrite;
  zylProfileDescriptor scratch = target;
  const char* path = target.location.path;
  size_t path_length = strnlen(path, sizeof target.location.path);
  bool have_scratch = path_length + sizeof kScratchSuffix <= sizeof scratch.location.path;
  if (have_scratch) {
    std::memcpy(scratch.location.path + path_length, kScratchSuffix, sizeof kScratchSuffix);
    bool opened = false;
    int result = write_all(context, &scratch, data, length, &opened);
    if (result != zylOK && opened) {
      // The old file is still whole; only the scratch copy is given up.
      context->fremove(context, context->fileRefcon, &scratch);
      return result;
    }
    // A folder where no scratch file can be made: write in place below.
    have_scratch = opened;
  }
  if (exists(context, &target) && context->fremove(context, context->fileRefcon, &target) != 0) {
    if (have_scratch) context->fremove(context, context->fileRefcon, &scratch);
    return zylErrFile;
  }
  bool opened = false;
  int result = write_all(context, &target, data, length, &opened);
  if (have_scratch) context->fremove(context, context->fileRefcon, &scratch);
  // A cut-off image is no profile: the failed save leaves no file at all.
  if (result != zylOK && opened) context->fremove(context, context->fileRefcon, &target);
  return result;
}

// The file image of a profile whose tag data is in memory.
int build_image(zylContext* context, zylProfile* profile, Block* image, uint32_t* image_length) {
  const icProfile* header = profile->header;
  const uint32_t count = header->count;
  const icTag* table = tp::tag_table(profile->header);
  uint64_t total = tp::kTableStart + uint64_t(tp::kEntrySize) * count + 3 * uint64_t(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!tp::fits(table[i].offset, table[i].size, profile->tagDataUsed)) return zylErrMalformed;
    total += table[i].size;
  }
  if (total > UINT_MAX) return zylErrNoMemory;
  Block out = tw::ctx_new_array<uint8_t>(context, static_cast<size_t>(total));
  if (!out) return zylErrNoMemory;
  std::memset(out.get(), 0, static_cast<size_t>(total));
  std::memcpy(out.get(), header, tp::kHeaderSize);
  if (profile->tagData == nullptr) return zylErrMalformed;

  // Identical tags (same size and bytes) are written once. Entries sorted
  // by size and bytes find their earliest twin in n log n; the result is
  // the same as comparing each entry with every earlier one.
  auto order = tw::ctx_new_array<uint32_t>(context, count ? count : 1);
  auto first_twin = tw::ctx_new_array<uint32_t>(context, count ? count : 1);
  if (!order || !first_twin) return zylErrNoMemory;
  const uint8_t* data = profile->tagData;
  auto same_bytes = [&](uint32_t a, uint32_t b) {
    return table[a].size == table[b].size &&
           tw::block_compare(data + table[a].offset, data + table[b].offset, table[a].size) == 0;
  };
  for (uint32_t i = 0; i < count; ++i) order.get()[i] = i;
  std::sort(order.get(), order.get() + count, [&](uint32_t a, uint32_t b) {
    if (table[a].size != table[b].size) return table[a].size < table[b].size;
    int c = tw::block_compare(data + table[a].offset, data + table[b].offset, table[a].size);
    if (c != 0) return c < 0;
    return a < b;
  });
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t e = order.get()[i];
    bool twin = i > 0 && same_bytes(order.get()[i - 1], e);
    first_twin.get()[e] = twin ? first_twin.get()[order.get()[i - 1]] : e;
  }

  uint8_t* bytes = out.get();
  icTag* out_table = reinterpret_cast<icTag*>(bytes + tp::kTableStart);
  uint64_t end = tp::kTableStart + uint64_t(tp::kEntrySize) * count;
  unsigned long* words = tw::as_words(context);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t twin = first_twin.get()[i];
    if (twin != i) {
      out_table[i] = {table[i].sig, out_table[twin].offset, out_table[twin].size};
      continue;
    }
    uint64_t at = (end + 3) & ~uint64_t(3);
    std::memcpy(bytes + at, data + table[i].offset, table[i].size);
    MV(SwapTaggedData)(words, bytes + at, table[i].size, profile->descCountsChars,
                       profile->privateFormatVersion);
    out_table[i] = {table[i].sig, static_cast<uint32_t>(at), table[i].size};
    end = at + table[i].size;
  }
  reinterpret_cast<icProfile*>(bytes)->count = count;
  reinterpret_cast<icProfile*>(bytes)->header.size = static_cast<uint32_t>(end);
  MV(SwapHeadBytes)(reinterpret_cast<uint32_t*>(bytes), 0,
                    tp::kTableStart + tp::kEntrySize * count);
  *image = std::move(out);
  *image_length = static_cast<uint32_t>(end);
  return zylOK;
}

// A read-only file profile is saved elsewhere as a copy of its file.
int copy_file(zylContext* context, zylProfile* profile, const zylProfileDescriptor& where) {
  zylProfileDescriptor source = profile->descriptor;
  zylFile* file = context->fopen(context, context->fileRefcon, &source, "rb");
  if (file == nullptr) return zylErrFile;
  struct Closer {
    zylContext* context;
    zylFile* file;
    ~Closer() { context->fclose(context, context->fileRefcon, file); }
  } closer{context, file};
  if (context->fseek(context, context->fileRefcon, file, 0, SEEK_END) != 0) return zylErrFile;
  long size = context->ftell(context, context->fileRefcon, file);
  if (size < 0) return zylErrFile;
  if (static_cast<unsigned long>(size) > UINT_MAX) return zylErrNoMemory;
  if (context->fseek(context, context->fileRefcon, file, 0, SEEK_SET) != 0) return zylErrFile;
  const uint32_t length = static_cast<uint32_t>(size);
  Block copy = tw::ctx_new_array<uint8_t>(context, length ? length : 1);
  if (!copy) return zylErrNoMemory;
  if (length != 0 && context->fread(context, context->fileRefcon, copy.get(), 1, length, file) != length)
    return zylErrFile;
  return replace_file(context, where, copy.get(), length);
}

}  // namespace

ZYL_API int ZYL_SaveProfile(zylContext* context, zylProfile* profile) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrBadArgument;
  const zylProfileDescriptor& where = profile->descriptor;
  if (tp::access_mode(profile) == zylAccessRead) return zylErrOpenMode;
  if (!tp::is_file_location(where.locationType)) return zylErrNotImplemented;
  if (where.version > ZYL_DESCRIPTOR_VERSION) return zylErrDescriptorVersion;
  if (where.location.path[0] == '\0') return zylErrLocation;
  if (profile->header == nullptr) return zylErrMalformed;
  Block image(nullptr, tw::ContextDeleter{context});
  uint32_t length = 0;
  int result = build_image(context, profile, &image, &length);
  if (result != zylOK) return result;
  return replace_file(context, where, image.get(), length);
}

ZYL_API int ZYL_SaveProfileAs(zylContext* context, zylProfile* profile,
                              const zylProfileDescriptor* where) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr || where == nullptr) return zylErrBadArgument;
  if (!tp::is_file_location(where->locationType)) return zylErrNotImplemented;
  if (tp::is_file_location(profile->descriptor.locationType) &&
      tp::access_mode(profile) == zylAccessRead)
    return copy_file(context, profile, *where);

  auto retarget = [where](zylProfile* copy) {
    copy->descriptor.accessMode = zylAccessWrite;
    copy->descriptor.locationType = zylLocationFile;
    std::memcpy(copy->descriptor.location.path, where->location.path,
                sizeof copy->descriptor.location.path);
  };
  if (tw::config::kSaveOnDemandProfiles && profile->tagData == nullptr) {
    // A profile read on demand is loaded whole, then saved.
    zylProfile* loaded = nullptr;
    zylProfileDescriptor own = profile->descriptor;
    if (ZYL_OpenProfile(context, &own, &loaded, zylAccessReadWrite) != zylOK) return zylErrMissing;
    retarget(loaded);
    int result = ZYL_SaveProfile(context, loaded);
    ZYL_CloseProfile(context, loaded);
    return result;
  }
  // A record copy that shares the profile's buffers.
  auto* copy = static_cast<zylProfile*>(tw::ctx_alloc(context, sizeof(zylProfile)));
  if (copy == nullptr) return zylErrNoMemory;
  *copy = *profile;
  retarget(copy);
  int result = ZYL_SaveProfile(context, copy);
  tw::ctx_free(context, copy);
  return result;
}

ZYL_API int ZYL_DeleteProfile(zylContext* context, const zylProfileDescriptor* where) {
  if (context == nullptr) return zylErrNoContext;
  if (where == nullptr) return zylErrBadArgument;
  if (!tp::is_file_location(where->locationType)) return zylErrNotImplemented;
  zylProfileDescriptor target = *where;
  if (context->fremove(context, context->fileRefcon, &target) != 0) return zylErrFile;
  return zylOK;
}

ZYL_GLOBAL_FORM(SaveProfile, (zylProfile* profile), (profile))
ZYL_GLOBAL_FORM(SaveProfileAs, (zylProfile* profile, const zylProfileDescriptor* where), (profile, where))
ZYL_GLOBAL_FORM(DeleteProfile, (const zylProfileDescriptor* where), (where))
