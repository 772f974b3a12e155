// Byte-order, block and profile-access helpers that only the legacy build
// exports. The block helpers work in chunks of at most 32767 bytes, the
// largest count the legacy build's callers may hand a block primitive; the
// profile store and table code of this build call them where the current
// build calls the C library.
#include <cstring>

#include "frame/frame.h"
#include "legacy/legacy.h"
#include "profile/profile_internal.h"
#include "zyl_private.h"
#include "zyl_templates.h"
#include "frame/tone_tables.h"
#include "zyl_result.h"

#ifndef TW_SYSTEM_BASE_DIR
#define TW_SYSTEM_BASE_DIR "/usr/local/ostrel/"
#endif

namespace {

constexpr uint32_t kChunk = 32767;
constexpr uint32_t kSigDesc = 0x64657363;  // 'desc'
constexpr uint32_t kSigWtpt = 0x77747074;  // 'wtpt'
constexpr uint32_t kXYZTagBytes = 20;      // type, reserved, X, Y, Z
constexpr uint32_t kDescCountOffset = 8;   // ASCII count of a textDescriptionType
constexpr uint32_t kDescTextOffset = 12;
constexpr size_t kHeaderReadBytes = 148;  // header, tag count, first tag-table entry + 4

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
uint16_t swap16(uint16_t v) { return __builtin_bswap16(v); }

// A 32-bit word at a byte offset of an unaligned buffer, read and written
// only when it lies entirely within size bytes.
bool load32(const uint8_t* data, uint64_t size, uint64_t at, uint32_t* v) {
  if (at > size || size - at < 4) return false;
  std::memcpy(v, data + at, 4);
  return true;
}
void store32(uint8_t* data, uint64_t at, uint32_t v) { std::memcpy(data + at, &v, 4); }
bool swap_word_at(uint8_t* data, uint64_t size, uint64_t at, uint32_t* before, uint32_t* after) {
  if (!load32(data, size, at, before)) return false;
  *after = swap32(*before);
  store32(data, at, *after);
  return true;
}

}  // namespace

ZYL_INTERNAL uint32_t MV(NewBytesToLong)(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}
ZYL_INTERNAL uint16_t MV(NewBytesToShort)(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}
ZYL_INTERNAL uint32_t MV(BytesToLong)(const uint8_t* bytes) {
  return uint32_t{bytes[3]} << 24 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[1]} << 8 | bytes[0];
}
ZYL_INTERNAL void MV(LongToBytes)(uint8_t* bytes, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(value >> (8 * k));
}
ZYL_INTERNAL uint16_t MV(Get16bitsValue)(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
}

ZYL_INTERNAL int MV(pmemcmp)(const void* a, const void* b, uint32_t count) {
  const auto* x = static_cast<const int8_t*>(a);
  const auto* y = static_cast<const int8_t*>(b);
  for (uint32_t i = 0; i < count; ++i)
    if (x[i] != y[i]) return x[i] - y[i];
  return 0;
}

ZYL_INTERNAL int MV(BlockCompare)(const void* a, const void* b, uint32_t count) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = count - done < kChunk ? count - done : kChunk;
    if (int d = MV(pmemcmp)(x + done, y + done, n); d != 0) return d;
    done += n;
  }
  return 0;
}

// Chunks go front to back when the destination lies below the source and
// back to front otherwise, so no chunk overwrites source bytes not yet
// copied.
ZYL_INTERNAL void MV(BlockMove)(const void* source, void* destination, uint32_t count) {
  const auto* from = static_cast<const uint8_t*>(source);
  auto* to = static_cast<uint8_t*>(destination);
  if (count == 0 || from == to) return;
  if (to < from) {
    for (uint32_t done = 0; done < count;) {
      const uint32_t n = count - done < kChunk ? count - done : kChunk;
      std::memmove(to + done, from + done, n);
      done += n;
    }
  } else {
    for (uint32_t left = count; left > 0;) {
      const uint32_t n = left < kChunk ? left : kChunk;
      left -= n;
      std::memmove(to + left, from + left, n);
    }
  }
}

// Converts a textDescriptionType between file and host order, in place, in
// the direction its signature shows. Every count inside the data is checked
// against size before it is used: a count that points past the end stops
// the conversion there.
ZYL_INTERNAL void MV(SwapDescTextDataICC32)(void* data_words, uint32_t size) {
  auto* data = static_cast<uint8_t*>(data_words);
  uint32_t before, after;
  if (data == nullptr || !swap_word_at(data, size, 0, &before, &after)) return;
  bool to_host;
  if (after == kSigDesc)
    to_host = true;
  else if (before == kSigDesc)
    to_host = false;
  else
    return;
  if (!swap_word_at(data, size, kDescCountOffset, &before, &after)) return;
  uint64_t ascii = to_host ? after : before;
  if (ascii == size) {
    // A count of the whole tag: the text's own length with its NUL.
    const uint64_t room = size > kDescTextOffset ? size - kDescTextOffset : 0;
    const void* nul = std::memchr(data + kDescTextOffset, 0, room);
    ascii = nul ? static_cast<const uint8_t*>(nul) - (data + kDescTextOffset) + 1 : room;
  }
  const uint64_t language_at = kDescTextOffset + ascii;
  if (!swap_word_at(data, size, language_at, &before, &after)) return;
  if (!swap_word_at(data, size, language_at + 4, &before, &after)) return;
  const uint64_t unicode = to_host ? after : before;
  const uint64_t script_at = language_at + 8 + 2 * unicode;
  if (script_at > size || size - script_at < 2) return;
  uint16_t code;
  std::memcpy(&code, data + script_at, 2);
  code = swap16(code);
  std::memcpy(data + script_at, &code, 2);
}

// The base folder of the system profile folder, NUL-terminated. Clients
// pass no size: they hold a buffer for the system folder's path, whose
// limit is 255 bytes with its NUL, and the base is a prefix of that path.
// The base is fixed when the library is built, so the build, not the call,
// makes sure it fits.
constexpr size_t kSystemPathLimit = 255;
ZYL_INTERNAL int MV(findSystemDirectory)(char* buffer) {
  static constexpr char kBase[] = TW_SYSTEM_BASE_DIR;
  static_assert(sizeof kBase <= kSystemPathLimit,
                "the system base folder must fit the system folder's path limit");
  if (buffer == nullptr) return zylErrBadArgument;
  std::memcpy(buffer, kBase, sizeof kBase);
  return zylOK;
}

ZYL_INTERNAL int MV(GetICProfileHeader)(unsigned long* words, zylProfileDescriptor* where,
                                        void* header) {
  zylContext* context = tw::as_context(words);
  if (context == nullptr) return zylErrNoContext;
  if (where == nullptr || header == nullptr) return zylErrBadArgument;
  zylFile* file = context->fopen(context, context->fileRefcon, where, "rb");
  if (file == nullptr) return zylErrFile;
  int result = zylOK;
  if (context->fseek(context, context->fileRefcon, file, 0, SEEK_SET) != 0 ||
      context->fread(context, context->fileRefcon, header, kHeaderReadBytes, 1, file) != 1)
    result = zylErrFile;
  context->fclose(context, context->fileRefcon, file);
  if (result == zylOK)
    MV(SwapHeadBytes)(static_cast<uint32_t*>(header), 1, static_cast<uint32_t>(kHeaderReadBytes));
  return result;
}

ZYL_INTERNAL int MV(GetWhitePointFromICProfile)(unsigned long* words, zylProfile* profile,
                                                float* xyz) {
  zylContext* context = tw::as_context(words);
  if (context == nullptr) return zylErrNoContext;
  if (xyz == nullptr) return zylErrBadArgument;
  int32_t fixed[3];
  uint8_t tag[kXYZTagBytes];
  uint32_t length = sizeof tag;
  int result = ZYL_GetProfileTag(context, profile, tag, kSigWtpt, &length);
  if (result == zylOK) {
    if (length < kXYZTagBytes) return zylErrShortTag;
    std::memcpy(fixed, tag + 8, sizeof fixed);
  } else if (result == zylErrTagNotFound) {
    zylProfileInfo info;
    result = ZYL_GetProfileInfo(context, profile, &info);
    if (result != zylOK) return result;
    std::memcpy(fixed, info.illuminant, sizeof fixed);
  } else {
    return result;
  }
  for (int k = 0; k < 3; ++k) xyz[k] = static_cast<float>(fixed[k] / 65536.0 * 100.0);
  return zylOK;
}

// The ASCII count of a textDescriptionType tag, which needs the 12 bytes
// up to and including the count.
ZYL_INTERNAL int MV(getASCIIDescription)(unsigned long* words, zylProfile* profile,
                                         uint32_t signature, uint32_t tag_size, uint32_t* count) {
  zylContext* context = tw::as_context(words);
  if (context == nullptr) return zylErrNoContext;
  if (count == nullptr) return zylErrBadArgument;
  if (tag_size < kDescTextOffset) return zylErrShortTag;
  tw::Owned<uint8_t> tag = tw::ctx_new_array<uint8_t>(context, tag_size);
  if (!tag) return zylErrNoMemory;
  uint32_t length = tag_size;
  int result = ZYL_GetProfileTag(context, profile, tag.get(), signature, &length);
  if (result != zylOK) return result;
  if (length < kDescTextOffset) return zylErrShortTag;
  std::memcpy(count, tag.get() + kDescCountOffset, 4);
  return zylOK;
}

// Inverts three consecutive 256-entry 8-bit tables in place.
ZYL_INTERNAL int MV(InvertGammaTable)(unsigned long* context, uint8_t* tables) {
  if (context == nullptr) return zylErrNoContext;
  if (tables == nullptr) return zylErrBadArgument;
  for (int k = 0; k < 3; ++k) {
    uint8_t* table = tables + 256 * k;
    if (int result = MV(GammaInvert)(context, table, table, 256, 1, 8); result != zylOK)
      return result;
  }
  return zylOK;
}

namespace {

constexpr uint32_t kPrivateOptionOffset = 16;  // 2: the profile carries a PI table
constexpr uint32_t kPrivateOptionMinBytes = 20;
constexpr uint32_t kPrivateWithTable = 2;
constexpr uint32_t kOwnTableKey = 1;  // the key the engine's link writer stores its table under
constexpr uint32_t kPITableHeaderBytes = 16;

uint32_t mapping_of_kind(uint32_t kind) {
  switch (kind) {
    case 3: return 0x41324230;  // 'A2B0'
    case 4: return 0x70726530;  // 'pre0'
    case 5: return 0x67616D74;  // 'gamt'
    default: return 0x42324130;  // 'B2A0'
  }
}

// The private information payload, whole; the caller frees it.
int read_private_info(zylContext* context, zylProfile* profile, tw::Owned<uint8_t>* out,
                      uint32_t* length) {
  *length = 0;
  int result = ZYL_GetPrivateInfo(context, profile, nullptr, length);
  if (result != zylOK) return result;
  *out = tw::ctx_new_array<uint8_t>(context, *length == 0 ? 1 : *length);
  if (!*out) return zylErrNoMemory;
  return ZYL_GetPrivateInfo(context, profile, out->get(), length);
}

// One PI table, whole.
int read_pi_table(zylContext* context, zylProfile* profile, uint32_t key,
                  tw::Owned<uint8_t>* out, uint32_t* length) {
  *length = 0;
  int result = ZYL_GetPITable(context, profile, key, nullptr, length);
  if (result != zylOK) return result;
  *out = tw::ctx_new_array<uint8_t>(context, *length == 0 ? 1 : *length);
  if (!*out) return zylErrNoMemory;
  return ZYL_GetPITable(context, profile, key, out->get(), length);
}

}  // namespace

// The cell-centre table of a three-input mapping: (g - 1)^3 x channels
// bytes. A table registered under the mapping's signature holds exactly
// those bytes; the engine's own device links keep theirs under key 1 behind
// the 16-byte PI-table header whose parent tag names the mapping, and the
// bytes after that header are handed out. The caller frees *table through
// the context.
ZYL_INTERNAL int MV(GetInterpolationSubTable)(unsigned long* words, zylProfile* profile,
                                              uint32_t kind, uint32_t, uint32_t, uint32_t,
                                              uint32_t, uint32_t, uint32_t, uint16_t grid_points,
                                              uint32_t, uint16_t channels, uint8_t** table) {
  zylContext* context = tw::as_context(words);
  if (context == nullptr) return zylErrNoContext;
  if (table == nullptr) return zylErrBadArgument;
  *table = nullptr;
  tw::Owned<uint8_t> info(nullptr, tw::ContextDeleter{context});
  uint32_t info_length = 0;
  int result = read_private_info(context, profile, &info, &info_length);
  if (result != zylOK) return result;
  if (info_length < kPrivateOptionMinBytes) return zylErrTagNotFound;
  uint32_t option;
  std::memcpy(&option, info.get() + kPrivateOptionOffset, 4);
  if (option != kPrivateWithTable) return zylOK;
  if (grid_points < 2) return zylErrPrivateInfo;
  const uint64_t cells = uint64_t{grid_points - 1u} * (grid_points - 1u) * (grid_points - 1u) * channels;
  const uint32_t mapping = mapping_of_kind(kind);
  tw::Owned<uint8_t> pi(nullptr, tw::ContextDeleter{context});
  uint32_t length = 0;
  uint64_t data_at = 0;
  result = read_pi_table(context, profile, mapping, &pi, &length);
  if (result == zylErrTagNotFound || result == zylErrNameNotFound || result == zylErrMissing) {
    result = read_pi_table(context, profile, kOwnTableKey, &pi, &length);
    if (result != zylOK) return result;
    uint32_t parent;
    if (length < kPITableHeaderBytes) return zylErrPrivateInfo;
    std::memcpy(&parent, pi.get() + 4, 4);
    if (parent != mapping || pi.get()[8] != 3 || pi.get()[10] != channels) return zylErrPrivateInfo;
    data_at = kPITableHeaderBytes;
  } else if (result != zylOK) {
    return result;
  }
  if (length - data_at != cells) return zylErrPrivateInfo;
  tw::Owned<uint8_t> out = tw::ctx_new_array<uint8_t>(context, cells == 0 ? 1 : cells);
  if (!out) return zylErrNoMemory;
  std::memcpy(out.get(), pi.get() + data_at, cells);
  *table = out.release();
  return zylOK;
}

namespace {

constexpr uint32_t kCmmOwn = 0x4F545652;       // 'OTVR'
constexpr uint32_t kClassMonitor = 0x6D6E7472;  // 'mntr'
constexpr uint32_t kMakerOwn = 0x4F535452;      // 'OSTR'
constexpr uint32_t kModelDefault = 0x5A303030;  // "Z000"
constexpr uint32_t kModelBare = 0x5A000000;     // "Z" and three zero bytes
constexpr uint32_t kModelVersion = 0x01060000;  // private information from which on a model is kept
constexpr uint32_t kModelOffset = 256;
constexpr uint32_t kModelInfoBytes = 264;
constexpr uint16_t kPathBytes = 255;

// The display model code a source profile names in its private
// information, or "Z000".
int model_of(zylContext* context, const zylProfileDescriptor* source, uint32_t* model) {
  *model = kModelDefault;
  zylProfile* profile = nullptr;
  int result = ZYL_OpenProfile(context, source, &profile, zylAccessRead);
  if (result != zylOK) return result;
  tw::Owned<uint8_t> info(nullptr, tw::ContextDeleter{context});
  uint32_t length = 0;
  result = read_private_info(context, profile, &info, &length);
  if (result == zylOK && length >= kModelInfoBytes) {
    uint32_t version;
    std::memcpy(&version, info.get() + 4, 4);
    if (version >= kModelVersion) std::memcpy(model, info.get() + kModelOffset, 4);
  }
  // Only a failing allocation is an error here: a profile without usable
  // private information simply names no model.
  ZYL_CloseProfile(context, profile);
  return result == zylErrNoMemory ? result : zylOK;
}

}  // namespace

// The display profile of the system folder for a source profile's model:
// that model, then "Z000", then "Z" with three zero bytes. The result is the
// search's: 1260 when no profile matched. *out is written only on a match.
ZYL_INTERNAL int MV(GetDefaultProfileDesc)(unsigned long* words, zylProfileDescriptor* source,
                                           zylProfileDescriptor* out) {
  zylContext* context = tw::as_context(words);
  if (context == nullptr) return zylErrNoContext;
  if (source == nullptr || out == nullptr) return zylErrBadArgument;
  uint32_t model;
  int result = model_of(context, source, &model);
  if (result != zylOK) return result;
  char folder[kPathBytes + 1] = {};
  result = ZYL_GetSysProfilePath(context, folder, kPathBytes);
  if (result != zylOK) return result;
  zylProfileEnumerator* enumerator = nullptr;
  result = ZYL_GetProfileEnumerator(context, &enumerator, folder);
  if (result != zylOK) return result;
  zylProfileFilter filter{};
  filter.version = 1;
  filter.cmmType = kCmmOwn;
  filter.profileClass = kClassMonitor;
  filter.manufacturer = kMakerOwn;
  std::memset(filter.attributes, 0xFF, sizeof filter.attributes);
  uint32_t candidates[3] = {model, 0, 0};
  int tries = 1;
  if (model != kModelDefault) candidates[tries++] = kModelDefault;
  if (model != kModelBare) candidates[tries++] = kModelBare;
  result = zylErrNoProfile;
  for (int t = 0; t < tries && result == zylErrNoProfile; ++t) {
    filter.model = candidates[t];
    zylProfileDescriptor found{};
    result = ZYL_GetProfileSpecificDescriptor(context, enumerator, nullptr, &filter, &found);
    if (result == zylOK) *out = found;
  }
  ZYL_DisposeProfileEnumerator(context, enumerator);
  return result;
}
