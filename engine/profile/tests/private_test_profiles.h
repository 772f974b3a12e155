// Small ICC profiles built in memory for the tests of the named-colour,
// text, validation and private-tag readers: tags are written big-endian as
// a file holds them, and the profile is opened from the memory block or
// written to a scratch file.
#ifndef TW_ENGINE_PROFILE_TESTS_PRIVATE_TEST_PROFILES_H
#define TW_ENGINE_PROFILE_TESTS_PRIVATE_TEST_PROFILES_H

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/four_cc.h"
#include "zyl_profile.h"

namespace tw_test {

constexpr uint32_t sig(const char (&c)[5]) { return tw::four_cc(c); }

inline uint32_t sig_of(const char* c) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
         (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

// Byte writer of tag data: numbers big-endian as a file holds them, or in
// host order as tags are held in memory; text is written as it stands.
template <bool kFileOrder>
struct ByteWriter {
  std::vector<uint8_t> bytes;
  ByteWriter& u32(uint32_t v) { return number(v, 4); }
  ByteWriter& u16(uint16_t v) { return number(v, 2); }
  ByteWriter& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  ByteWriter& text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // NUL-filled or cut to `width` bytes.
  ByteWriter& text(const std::string& s, size_t width) {
    std::string t = s;
    t.resize(width, '\0');
    return text(t);
  }
  // Big-endian UTF-16 of an ASCII string.
  ByteWriter& wide(const std::string& s) {
    for (char c : s) u8(0).u8(uint8_t(c));
    return *this;
  }
  ByteWriter& raw(const std::vector<uint8_t>& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  ByteWriter& zeros(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  ByteWriter& pad4() { return zeros((4 - bytes.size() % 4) % 4); }

 private:
  ByteWriter& number(uint32_t v, int width) {
    for (int i = 0; i < width; ++i) {
      const int byte = kFileOrder ? width - 1 - i : i;  // x86 hosts are little-endian
      bytes.push_back(uint8_t(v >> (8 * byte)));
    }
    return *this;
  }
};
using Be = ByteWriter<true>;
using Host = ByteWriter<false>;

struct ProfileShape {
  uint32_t version = 0x02100000;
  uint32_t device_class = sig("mntr");
  uint32_t color_space = sig("RGB ");
  uint32_t pcs = sig("XYZ ");
  uint32_t magic = sig("acsp");
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> tags;

  ProfileShape& tag(uint32_t signature, std::vector<uint8_t> data) {
    tags.emplace_back(signature, std::move(data));
    return *this;
  }
  // A placeholder tag of some type: only its presence matters.
  ProfileShape& present(uint32_t signature) { return tag(signature, Be().u32(sig("XYZ ")).u32(0).u32(0).u32(0).u32(0).bytes); }

  std::vector<uint8_t> build() const {
    const uint32_t table = 132 + 12 * uint32_t(tags.size());
    std::vector<uint8_t> data;
    std::vector<std::pair<uint32_t, uint32_t>> places;
    uint32_t at = (table + 3) & ~3u;
    for (const auto& t : tags) {
      places.emplace_back(at, uint32_t(t.second.size()));
      data.resize(at - table, 0);
      data.insert(data.end(), t.second.begin(), t.second.end());
      at = (table + uint32_t(data.size()) + 3) & ~3u;
    }
    data.resize(at - table, 0);
    Be out;
    out.u32(table + uint32_t(data.size())).u32(0).u32(version).u32(device_class).u32(color_space).u32(pcs);
    out.zeros(12).u32(magic).zeros(24).zeros(4).u32(0xF6D6).u32(0x10000).u32(0xD32D).zeros(48);
    out.u32(uint32_t(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) out.u32(tags[i].first).u32(places[i].first).u32(places[i].second);
    out.raw(data);
    return out.bytes;
  }
};

inline zylProfileDescriptor memory_descriptor(const std::vector<uint8_t>& block) {
  zylProfileDescriptor d{};
  d.version = ZYL_DESCRIPTOR_VERSION;
  d.locationType = zylLocationMemory;
  d.location.memory = block.data();
  d.clientVersion = 0x03010000;
  return d;
}

// Opens a profile from a block the caller keeps for as long as the profile
// is open, with the same access mode in the descriptor and in the call.
inline int open_from_memory(zylContext* context, const std::vector<uint8_t>& block,
                            uint32_t mode, zylProfile** profile) {
  zylProfileDescriptor d = memory_descriptor(block);
  d.accessMode = mode;
  return ZYL_OpenProfile(context, &d, profile, mode);
}

// Gives a profile a private information block in the format with flag
// words per intent, holding `word` in the slots first..last (15 to 20: the
// intents of both sides) and nothing else.
inline int set_intent_flag_words(zylContext* context, zylProfile* profile, int first, int last,
                                 uint32_t word) {
  uint32_t payload[75] = {};
  payload[1] = 0x01050000;
  for (int w = first; w <= last; ++w) payload[w] = word;
  return ZYL_SetPrivateInfo(context, profile, payload, sizeof payload);
}

// The same block with `word` in the slot of the profile's header intent
// alone (the colour-space side).
inline int set_header_intent_flag_word(zylContext* context, zylProfile* profile, uint32_t word) {
  zylProfileInfo info;
  const int rc = ZYL_GetProfileInfo(context, profile, &info);
  if (rc != zylOK) return rc;
  const int slot = 15 + int(info.renderingIntent);
  return set_intent_flag_words(context, profile, slot, slot, word);
}

inline zylProfileDescriptor file_descriptor(const std::string& path) {
  zylProfileDescriptor d{};
  d.version = ZYL_DESCRIPTOR_VERSION;
  d.locationType = zylLocationFile;
  std::snprintf(d.location.path, sizeof d.location.path, "%s", path.c_str());
  d.clientVersion = 0x03010000;
  return d;
}

// Opens a profile file, with the same access mode in the descriptor and in
// the call.
inline int open_from_file(zylContext* context, const std::string& path, uint32_t mode,
                          zylProfile** profile) {
  zylProfileDescriptor d = file_descriptor(path);
  d.accessMode = mode;
  return ZYL_OpenProfile(context, &d, profile, mode);
}

// A per-test scratch file path under TW_TEST_TMP.
inline std::string scratch_path(const std::string& name) {
  const char* dir = std::getenv("TW_TEST_TMP");
  std::string base = dir ? dir : "/tmp";
  std::string mk = "mkdir -p '" + base + "'";
  if (std::system(mk.c_str()) != 0) return name;
  return base + "/" + name;
}

inline bool read_file(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  *out = std::move(bytes);
  return true;
}

// A file's bytes, or none when it cannot be read.
inline std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  read_file(path, &bytes);
  return bytes;
}

// The names in a folder, sorted.
inline std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Texts of tags.
inline std::vector<uint8_t> text_type(const std::string& s) {
  return Be().u32(sig("text")).u32(0).text(s, s.size() + 1).bytes;
}
// A textDescription tag in the aligned layout with a Unicode part counted in
// characters and an empty ScriptCode part.
inline std::vector<uint8_t> description(const std::string& s) {
  Be b;
  b.u32(sig("desc")).u32(0).u32(uint32_t(s.size() + 1)).text(s, s.size() + 1);
  while (b.bytes.size() % 4) b.u8(0);
  b.u32(0).u32(uint32_t(s.size() + 1));
  for (char c : s) b.u16(uint8_t(c));
  b.u16(0);
  while (b.bytes.size() % 4) b.u8(0);
  b.u16(0).u8(0).zeros(67);
  return b.bytes;
}
struct MlucText {
  const char* language;
  const char* country;
  std::string text;
};
inline std::vector<uint8_t> mluc(const std::vector<MlucText>& records) {
  Be b;
  b.u32(sig("mluc")).u32(0).u32(uint32_t(records.size())).u32(12);
  uint32_t at = 16 + 12 * uint32_t(records.size());
  for (const MlucText& r : records) {
    b.u8(uint8_t(r.language[0])).u8(uint8_t(r.language[1])).u8(uint8_t(r.country[0])).u8(uint8_t(r.country[1]));
    b.u32(uint32_t(2 * r.text.size())).u32(at);
    at += uint32_t(2 * r.text.size());
  }
  for (const MlucText& r : records)
    for (char c : r.text) b.u16(uint8_t(c));
  return b.bytes;
}

}  // namespace tw_test

#endif
