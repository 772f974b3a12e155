/*
 * Gathers the paths of real ICC profiles and builds small synthetic ones for the profile-store
 * tests. corpus_paths walks the system profile folder, an optional links folder and the
 * "synthetic_" fuzz seeds, then sorts the result so every run sees the same order. build_profile
 * writes a file-order image: a 128-byte header, a tag count at byte 128, 12-byte table entries
 * from byte 132, then the tag data. file_table reads that table back, and host_order_image uses it
 * to convert the header, the table and each distinct data block of such an image.
 */
#include "corpus.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "profile/profile_internal.h"
#include "profile/tests/private_test_profiles.h"

namespace tw::profile::test {

namespace {

// The suffix test ignores case, so "SRGB.ICM" and "a.icc" both match, while a name shorter than
// the suffix never does.
bool has_profile_suffix(const std::string& name) {
  auto lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  auto ends = [&](const char* s) {
    size_t n = std::strlen(s);
    return lower.size() >= n && lower.compare(lower.size() - n, n, s) == 0;
  };
  return ends(".icc") || ends(".icm");
}

// A folder that cannot be opened, or an entry whose stat fails, adds nothing. Paths come out in
// readdir order, which is why corpus_paths sorts them afterwards.
void walk(const std::string& dir, std::vector<std::string>* out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    // stat follows symbolic links, so a link to a folder is descended and a link to a profile is
    // listed under the link's own path.
    if (S_ISDIR(st.st_mode)) walk(path, out);
    else if (S_ISREG(st.st_mode) && st.st_size > 0 && has_profile_suffix(name)) out->push_back(path);
  }
  closedir(d);
}

}  // namespace

// A folder that does not exist contributes no paths, so the result can be empty.
std::vector<std::string> corpus_paths() {
  std::vector<std::string> out;
  walk("/usr/share/color/icc", &out);
#ifdef TW_PROFILE_LINKS_DIR
  walk(TW_PROFILE_LINKS_DIR, &out);
#endif
  // The fuzz seeds add the engine's private tags and the rarer tag types.
  std::vector<std::string> seeds;
  walk(std::string(TW_SOURCE_DIR) + "/fuzz/corpus/profile_open", &seeds);
  for (const auto& s : seeds)
    if (base_name(s).rfind("synthetic_", 0) == 0) out.push_back(s);
  std::sort(out.begin(), out.end());
  return out;
}

// Any of these fixed paths that is absent is dropped, so the list may be shorter than four or
// empty.
std::vector<std::string> small_corpus_paths() {
  std::vector<std::string> out;
  for (const char* name : {"/usr/share/color/icc/ghostscript/sgray.icc",
                           "/usr/share/color/icc/ghostscript/ps_rgb.icc",
                           "/usr/share/color/icc/Gray.icc",
                           "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"})
    if (file_exists(name)) out.push_back(name);
  return out;
}

// Any successful stat counts, so a folder also "exists" here.
bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

ByteVec read_file(const std::string& path) { return tw_test::file_bytes(path); }

// A file that cannot be opened is skipped without notice. An empty vector still creates the file
// or truncates it to zero length.
void write_file(const std::string& path, const ByteVec& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// TW_TEST_TMP overrides the default folder. mkdir errors, including "already exists", are ignored,
// and only the last path component is created.
std::string scratch_dir() {
  const char* env = std::getenv("TW_TEST_TMP");
  std::string dir = env != nullptr ? env : "/tmp/tw_profile_tests";
  mkdir(dir.c_str(), 0755);
  return dir;
}

// With no slash the whole path is returned; a trailing slash gives an empty name.
std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

zylProfileDescriptor file_descriptor(const std::string& path) {
  zylProfileDescriptor d{};
  d.version = ZYL_DESCRIPTOR_VERSION;
  d.locationType = zylLocationFile;
  // snprintf cuts a path that is longer than the fixed field and always ends it with a NUL.
  std::snprintf(d.location.path, sizeof d.location.path, "%s", path.c_str());
  return d;
}

// Only the block's address is stored here; the bytes themselves are not copied by this function.
zylProfileDescriptor memory_descriptor(const void* block, bool host_order) {
  zylProfileDescriptor d{};
  d.version = ZYL_DESCRIPTOR_VERSION;
  d.locationType = zylLocationMemory;
  d.hostOrder = host_order ? 1 : 0;
  d.location.memory = block;
  return d;
}

// Most significant byte first, so 0x01020304 appends 01 02 03 04.
void put_be32(ByteVec& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void put_be16(ByteVec& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
// Reads exactly four bytes at p; the caller must keep p+3 inside the buffer.
uint32_t get_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
ByteVec be32s(std::initializer_list<uint32_t> words) {
  ByteVec out;
  for (uint32_t w : words) put_be32(out, w);
  return out;
}

// Tag data begins right after the table, at 132 + 12 * count. For example, with two tags data
// starts at 156; a 10-byte first tag ends at 166, so unless packed the second is padded to start
// at 168.
ByteVec build_profile(const ProfileShape& shape) {
  const size_t count = shape.tags.size();
  size_t at = 132 + 12 * count;
  std::vector<uint32_t> offsets(count, 0);
  std::vector<int> order = shape.data_order;
  // With a non-empty data_order, a tag that is left out and does not share keeps offset 0 and its
  // bytes are never written.
  if (order.empty())
    for (size_t i = 0; i < count; ++i) order.push_back(int(i));
  ByteVec data;
  for (int i : order) {
    if (shape.tags[i].share_with >= 0) continue;
    // Padding is computed on the absolute file offset, not on the position within the data block.
    if (!shape.packed) while ((at + data.size()) % 4) data.push_back(0);
    offsets[i] = uint32_t(at + data.size());
    data.insert(data.end(), shape.tags[i].data.begin(), shape.tags[i].data.end());
  }
  ByteVec out;
  // The size word covers the whole image: header, table and data.
  put_be32(out, uint32_t(at + data.size()));
  put_be32(out, 0x6C636D73);  // CMM
  put_be32(out, shape.version);
  put_be32(out, 0x6D6E7472);  // 'mntr'
  put_be32(out, 0x52474220);  // 'RGB '
  put_be32(out, 0x58595A20);  // 'XYZ '
  // Six 16-bit words fill bytes 24 to 35, and kAcsp then takes bytes 36 to 39.
  for (int i = 0; i < 6; ++i) put_be16(out, uint16_t(2000 + i));
  put_be32(out, kAcsp);
  while (out.size() < 64) out.push_back(uint8_t(out.size()));  // attributes stay as stored
  put_be32(out, 1);
  put_be32(out, 0xF6D6);
  put_be32(out, 0x10000);
  put_be32(out, 0xD32D);
  put_be32(out, 0x4F535452);
  while (out.size() < 128) out.push_back(uint8_t(out.size()));
  put_be32(out, uint32_t(count));
  for (size_t i = 0; i < count; ++i) {
    const TagShape& t = shape.tags[i];
    // A sharing entry copies the source's offset and size. The offset is set only when the source
    // itself does not share; otherwise it is 0.
    int source = t.share_with >= 0 ? t.share_with : int(i);
    put_be32(out, t.sig);
    put_be32(out, offsets[source]);
    put_be32(out, uint32_t(shape.tags[source].data.size()));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Returns nothing for images under 132 bytes and stops at the first entry that does not fit. For
// example, a count of 0xFFFFFFFF in a 200-byte image yields five entries: a sixth would end at
// byte 204.
std::vector<TableEntry> file_table(const ByteVec& p) {
  std::vector<TableEntry> out;
  if (p.size() < 132) return out;
  uint32_t count = get_be32(&p[128]);
  // The size_t cast keeps the bound from wrapping in 32 bits when the count is huge.
  for (uint32_t i = 0; i < count && 132 + 12 * size_t(i) + 12 <= p.size(); ++i) {
    const uint8_t* e = &p[132 + 12 * i];
    out.push_back({get_be32(e), get_be32(e + 4), get_be32(e + 8)});
  }
  return out;
}

// The count is read from the image with no length check, so the input must hold at least 132
// bytes. The header and table are swapped as one range, and then each tag's data block is
// converted.
ByteVec host_order_image(unsigned long* context, const ByteVec& file_order) {
  ByteVec image = file_order;
  uint32_t count = get_be32(&image[128]);
  auto table = file_table(file_order);
  MV(SwapHeadBytes)(reinterpret_cast<uint32_t*>(image.data()), 0, 132 + 12 * count);
  std::map<std::pair<uint32_t, uint32_t>, bool> done;
  for (const auto& e : table) {
    // map::operator[] default-inserts false, so the first time a pair is seen it is converted. A
    // later entry with the same offset and size, such as a shared tag, is skipped instead of being
    // converted a second time.
    if (done[{e.offset, e.size}]) continue;
    done[{e.offset, e.size}] = true;
    MV(SwapTaggedData)(context, image.data() + e.offset, e.size, 1, 0);
  }
  return image;
}

}  // namespace tw::profile::test
