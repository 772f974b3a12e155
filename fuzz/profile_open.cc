// Profile bytes from the input opened as a memory block, in read mode (file
// order and host order) and read-write mode; every tag read; the read-write
// profile saved through a file layer kept in memory and the saved file read
// back. Any crash, overrun or leaked block is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "profile/profile_internal.h"
#include "profile_block.h"

namespace {

// Successful allocations minus non-null frees; it must be back at zero once the context is
// terminated.
long g_live;
void* fz_alloc(void*, unsigned size) {
  void* p = std::malloc(size ? size : 1);
  if (p != nullptr) ++g_live;
  return p;
}
void* fz_realloc(void*, void* p, unsigned size) {
  // A realloc of null counts as a new block through fz_alloc, and resizing an existing block
  // leaves the count alone. A size of 0 becomes 1, so realloc is never asked for zero bytes.
  if (p == nullptr) return fz_alloc(nullptr, size);
  return std::realloc(p, size ? size : 1);
}
void fz_free(void*, void* p) {
  if (p != nullptr) --g_live;
  std::free(p);
}

// A file layer over named byte vectors.
struct MemStream {
  int32_t isOpen;
  std::vector<uint8_t>* bytes;
  size_t position;
};
// Points at the map local to the current fuzz call, so it is valid only during that call.
std::map<std::string, std::vector<uint8_t>>* g_files;

// strnlen keeps the read inside the path field even when the field holds no terminator.
std::string path_of(const zylProfileDescriptor* where) {
  return std::string(where->location.path, strnlen(where->location.path, sizeof where->location.path));
}
// A mode starting with 'w' replaces any file of that name with an empty one; any other mode needs
// the file to exist. std::map keeps element addresses across inserts, so the stream's pointer
// holds until that name is erased.
zylFile* mem_open(zylContext*, void*, zylProfileDescriptor* where, const char* mode) {
  std::string path = path_of(where);
  auto it = g_files->find(path);
  if (mode[0] == 'w') it = g_files->insert_or_assign(path, std::vector<uint8_t>()).first;
  else if (it == g_files->end()) return nullptr;
  return reinterpret_cast<zylFile*>(new MemStream{-1, &it->second, 0});
}
int mem_close(zylContext*, void*, zylFile* file) {
  delete reinterpret_cast<MemStream*>(file);
  return 0;
}
int mem_remove(zylContext*, void*, zylProfileDescriptor* where) {
  return g_files->erase(path_of(where)) == 1 ? 0 : -1;
}
// Copies whole items only: with 10 bytes left, size 4 and count 3 it copies 8 bytes and returns 2.
// A position at or past the end gives 0.
unsigned mem_read(zylContext*, void*, void* buffer, unsigned size, unsigned count, zylFile* file) {
  auto* s = reinterpret_cast<MemStream*>(file);
  if (size == 0) return 0;
  size_t available = s->position < s->bytes->size() ? s->bytes->size() - s->position : 0;
  size_t items = std::min<size_t>(count, available / size);
  std::memcpy(buffer, s->bytes->data() + s->position, items * size);
  s->position += items * size;
  return unsigned(items);
}
// Grows the file to the end of the write, so a gap left by an earlier seek past the end is filled
// with zeros. It reports every item as written.
unsigned mem_write(zylContext*, void*, const void* data, unsigned size, unsigned count, zylFile* file) {
  auto* s = reinterpret_cast<MemStream*>(file);
  size_t n = size_t(size) * count;
  if (s->bytes->size() < s->position + n) s->bytes->resize(s->position + n);
  if (n) std::memcpy(s->bytes->data() + s->position, data, n);
  s->position += n;
  return count;
}
// A target before the start fails, but one past the end is accepted: with 100 bytes, SEEK_END -120
// gives -1 while SEEK_END +20 sets position 120.
int mem_seek(zylContext*, void*, zylFile* file, long offset, int whence) {
  auto* s = reinterpret_cast<MemStream*>(file);
  long base = whence == SEEK_END ? long(s->bytes->size()) : whence == SEEK_CUR ? long(s->position) : 0;
  if (offset < 0 && -offset > base) return -1;
  s->position = size_t(base + offset);
  return 0;
}
long mem_tell(zylContext*, void*, zylFile* file) { return long(reinterpret_cast<MemStream*>(file)->position); }

// Sizes each tag with a null buffer, fetches it into a buffer of that size, then asks for 8 bytes
// from offset 4 when the tag is longer than 4. Tags whose size query fails or reports zero are
// skipped. Signatures are taken straight from the profile's tag table.
void read_every_tag(zylContext* context, zylProfile* profile) {
  uint32_t count = 0;
  if (ZYL_GetIndexProfileTag(context, profile, &count, nullptr) != zylOK) return;
  std::vector<uint8_t> buffer;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t sig = tw::profile::tag_table(profile->header)[i].sig;
    uint32_t size = 0;
    if (ZYL_GetProfileTag(context, profile, nullptr, sig, &size) != zylOK || size == 0) continue;
    buffer.assign(size, 0);
    ZYL_GetProfileTag(context, profile, buffer.data(), sig, &size);
    uint32_t part = 8;
    if (size > 4) ZYL_GetPartialProfileTag(context, profile, buffer.data(), sig, 4, &part);
  }
  zylProfileInfo info;
  ZYL_GetProfileInfo(context, profile, &info);
}

// profile starts null, so the check below catches a failed open that still hands back a profile. A
// read-write profile is saved as saved.icc through the memory file layer and reopened read-only,
// which ends the recursion.
void open_and_read(zylContext* context, const zylProfileDescriptor& where, uint32_t mode) {
  zylProfile* profile = nullptr;
  int result = ZYL_OpenProfile(context, &where, &profile, mode);
  if (result != zylOK) {
    if (profile != nullptr) std::abort();
    return;
  }
  read_every_tag(context, profile);
  if (mode == zylAccessReadWrite) {
    zylProfileDescriptor out{};
    out.version = ZYL_DESCRIPTOR_VERSION;
    std::strcpy(out.location.path, "saved.icc");
    if (ZYL_SaveProfileAs(context, profile, &out) == zylOK) open_and_read(context, out, zylAccessRead);
  }
  ZYL_CloseProfile(context, profile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 22)) return 0;
  std::map<std::string, std::vector<uint8_t>> files;
  g_files = &files;
  g_live = 0;
  zylSystemRecord record{};
  record.allocHandle = fz_alloc;
  record.reallocHandle = fz_realloc;
  record.freeHandle = fz_free;
  record.fopen = mem_open;
  record.fclose = mem_close;
  record.fremove = mem_remove;
  record.fread = mem_read;
  record.fwrite = mem_write;
  record.fseek = mem_seek;
  record.ftell = mem_tell;
  zylContext* context = nullptr;
  uint32_t version = ZYL_ENGINE_VERSION;
  // The record and version do not depend on the input, so a failed start-up is a finding rather
  // than a skipped input.
  if (ZYL_Initialize(&version, &record, &context) != zylOK) std::abort();

  // The same block in host order states its size in a host-order word.
  const std::vector<uint8_t> file_order = tw_fuzz::sized_block(data, size);
  std::vector<uint8_t> host_order(data, data + size);
  const uint32_t n = uint32_t(size);
  std::memcpy(host_order.data(), &n, 4);

  // Client version 0; the same descriptor is later pointed at the host-order copy.
  zylProfileDescriptor where = tw_fuzz::memory_descriptor(file_order, 0);
  open_and_read(context, where, zylAccessRead);
  open_and_read(context, where, zylAccessReadWrite);
  where.hostOrder = 1;
  where.location.memory = host_order.data();
  open_and_read(context, where, zylAccessRead);
  open_and_read(context, where, zylAccessReadWrite);

  ZYL_Terminate(context);
  // Every block counted by the hooks must have been released by the closes and the termination.
  if (g_live != 0) std::abort();
  return 0;
}
