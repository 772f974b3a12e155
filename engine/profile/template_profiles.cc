// Profiles the engine makes itself: RGB, device-link and output templates
// that a client fills in, the textDescription writer, and the profile
// sequence description of a device link. A created profile is an unsaved
// read-write profile named by the next free number in the system folder.
#include <cstdio>
#include <cstring>

#include "profile/profile_internal.h"
#include "profile/readers_internal.h"
#include "profile/template_profiles.h"

#ifndef TW_RIGHTS_NOTICE_OPENING
// The cprt text is assembled as this opening, then the four-digit year from the creation date,
// then the owner text; a build can define either part itself.
#define TW_RIGHTS_NOTICE_OPENING "Copyright (c) "
#endif
#ifndef TW_RIGHTS_NOTICE_OWNER
#define TW_RIGHTS_NOTICE_OWNER " Ostrel. All rights reserved."
#endif

namespace rd = tw::profile::readers;
using tw::four_cc;
using tw::profile::Bytes;

namespace {

// Written as the header version of every profile created here, whatever its class.
constexpr uint32_t kHeaderVersion = 0x02100000;
constexpr uint32_t kCmm = tw::config::kOwnCmm;
constexpr uint32_t kClientVersion = tw::config::kEngineVersion;
// The rights tag is an 8-byte type head followed by kRightsTextBytes of text, so 8 + 87 = 95.
constexpr uint32_t kRightsTagSize = 95;
constexpr uint32_t kRightsTextBytes = 87;
// ScriptCode part of a textDescription: a fixed field of this many bytes that holds at most this
// many characters.
constexpr uint32_t kScriptCodeBytes = 67;
constexpr uint32_t kEmptyMlucSize = 28;
// Upper bound on profiles in one sequence description; it also sizes the fixed header and
// description arrays.
constexpr uint16_t kMaxSequence = 32;

// The three XYZ rows feed rXYZ, gXYZ and bXYZ in that order, and the single curve value is written
// to all three TRC tags.
struct ColorantSet {
  float xyz[3][3];
  uint16_t gamma_u8f8;
};
constexpr ColorantSet kColorants[2] = {
    {{{0.4908f, 0.2538f, 0.0223f}, {0.3494f, 0.6886f, 0.0969f}, {0.1240f, 0.0576f, 0.7056f}},
     0x01CD},
    {{{0.418344f, 0.2126f, 0.014619f}, {0.362754f, 0.7152f, 0.090292f},
      {0.183102f, 0.0722f, 0.719988f}},
     0x0233},
};
// White point written as wtpt by both the RGB templates and the output templates.
constexpr float kTemplateWhite[3] = {0.95f, 1.0f, 1.09f};

// Closes the opened profile on every early return; release() hands it to the caller and disarms
// the close.
struct ProfileCloser {
  zylContext* context;
  zylProfile* profile = nullptr;
  ~ProfileCloser() {
    if (profile) ZYL_CloseProfile(context, profile);
  }
  zylProfile* release() {
    zylProfile* p = profile;
    profile = nullptr;
    return p;
  }
};

// Stores a tag made by one of the builders (null: it could not be made).
template <class Make>
int set_made_tag(zylContext* context, zylProfile* profile, uint32_t signature, Make make) {
  unsigned long size = 0;
  // Ownership of the builder's buffer is taken at once, so it is freed after the store whether or
  // not ZYL_SetProfileTag succeeds.
  tw::Owned<uint8_t> owner(static_cast<uint8_t*>(make(&size)), tw::ContextDeleter{context});
  // A builder that returns null is reported as cancelled, not as out of memory.
  if (!owner) return zylErrCancelled;
  return ZYL_SetProfileTag(context, profile, owner.get(), signature, static_cast<uint32_t>(size));
}

int write_text_tags(zylContext* context, zylProfile* profile, const uint16_t date[6],
                    const char* description) {
  uint8_t rights[kRightsTagSize] = {};
  Bytes r(rights, sizeof rights);
  r.put32(0, four_cc("text"));
  // snprintf truncates to 86 characters plus NUL, so the text never runs past the tag. date[0] %
  // 10000 keeps the year at four digits.
  std::snprintf(reinterpret_cast<char*>(rights + 8), kRightsTextBytes, "%s%04u%s",
                TW_RIGHTS_NOTICE_OPENING, static_cast<unsigned>(date[0] % 10000),
                TW_RIGHTS_NOTICE_OWNER);
  int result = ZYL_SetProfileTag(context, profile, rights, four_cc("cprt"), sizeof rights);
  if (result != zylOK) return result;
  uint32_t size = 0;
  // First call with a null tag only reports the size; the second call fills the buffer it sized.
  MV(createProfileDescriptionTag)(description, nullptr, &size);
  tw::Owned<uint8_t> desc = tw::ctx_new_array<uint8_t>(context, size);
  if (!desc) return zylErrNoMemory;
  MV(createProfileDescriptionTag)(description, desc.get(), &size);
  return ZYL_SetProfileTag(context, profile, desc.get(), four_cc("desc"), size);
}

// Opens the blank profile of the next numbered name and writes its header.
int open_created(zylContext* context, uint32_t profileClass, uint32_t space, uint32_t pcs,
                 ProfileCloser* out, uint16_t date[6]) {
  zylProfileDescriptor where;
  std::memset(&where, 0, sizeof where);
  where.version = ZYL_DESCRIPTOR_VERSION;
  where.locationType = zylLocationFile;
  where.clientVersion = kClientVersion;
  // The folder path must fit 255 bytes, because GetExtension then appends the numbered name into
  // the same buffer.
  int result = ZYL_GetSysProfilePath(context, where.location.path, 255);
  if (result != zylOK) return result;
  result = MV(GetExtension)(tw::as_words(context), where.location.path);
  if (result != zylOK) return result;
  result = ZYL_OpenProfile(context, &where, &out->profile, zylAccessReadWrite);
  if (result != zylOK) return result;
  // The numbered name is taken: a second profile created before this one is
  // saved gets the next number instead of the same file.
  ++context->templateCounter;
  zylProfileInfo header;
  std::memset(&header, 0, sizeof header);
  MV(getDateTime)(date);
  header.cmmId = kCmm;
  header.version = kHeaderVersion;
  header.deviceClass = profileClass;
  header.colorSpace = space;
  header.pcs = pcs;
  std::memcpy(header.date, date, sizeof header.date);
  header.magic = four_cc("acsp");
  header.platform = four_cc("MSFT");
  header.manufacturer = four_cc("OSTR");
  header.illuminant[0] = 0xF6D6;
  header.illuminant[1] = 0x10000;
  header.illuminant[2] = 0xD32D;
  header.creator = four_cc("OSTR");
  return ZYL_SetProfileInfo(context, out->profile, &header);
}

}  // namespace

// Builds a packed textDescription: ASCII count and text, Unicode count and big-endian UTF-16 text,
// then the ScriptCode count and 67 bytes. Worked example for "ab": s=2, n=3, total 99, Unicode
// count at 19, UTF-16 bytes 23..28, ScriptCode count 3 at byte 31, text from 32. Call it with a
// null tag to get only the size.
ZYL_INTERNAL int MV(createProfileDescriptionTag)(const char* text, void* tag, uint32_t* size) {
  if (size == nullptr) return zylErrBadArgument;
  const size_t s = text ? std::strlen(text) : 0;
  // Capping the length keeps 90 + 3n inside 32 bits.
  if (s > 0x0FFFFFFF) return zylErrBadArgument;
  const uint32_t n = static_cast<uint32_t>(s) + 1;
  // An empty text still gets n = 1 for its ASCII NUL but no Unicode characters, which gives
  // 8+4+1+4+4+2+1+67 = 91.
  const uint32_t total = s == 0 ? 91 : 90 + 3 * n;
  if (tag != nullptr) {
    uint8_t* t = static_cast<uint8_t*>(tag);
    std::memset(t, 0, total);
    Bytes b(t, total);
    b.put32(0, four_cc("desc"));
    b.put32(8, n);
    if (s) std::memcpy(t + 12, text, s);
    b.put32(16 + n, s ? n : 0);
    uint32_t at = 20 + n;
    if (s) {
      // Each character is written to the odd byte of its 16-bit unit, so the high byte stays zero;
      // the last unit is the terminator.
      for (uint32_t i = 0; i < n; ++i) t[at + 2 * i + 1] = i < s ? static_cast<uint8_t>(text[i]) : 0;
      at += 2 * n;
    }
    const uint32_t script = n < kScriptCodeBytes ? n : kScriptCodeBytes;
    t[at + 2] = static_cast<uint8_t>(s ? script : 0);
    // Copies at most 67 bytes and never the NUL; the rest of the field stays zero from the memset.
    if (s) std::memcpy(t + at + 3, text, script < s ? script : s);
  }
  *size = total;
  return zylOK;
}

ZYL_INTERNAL int MV(makeTemplateProfile)(unsigned long* words, uint32_t profileClass,
                                         uint32_t space, zylProfile** profile, uint32_t rgbFlag) {
  zylContext* context = tw::as_context(words);
  if (context == nullptr) return zylErrNoContext;
  // The output is cleared first, so a caller sees null after any failure.
  if (profile == nullptr) return zylErrBadArgument;
  *profile = nullptr;
  // RGB templates are accepted only for scanner or monitor classes. A link accepts any space and
  // gets only the two text tags.
  const bool rgb = (profileClass == four_cc("scnr") || profileClass == four_cc("mntr")) &&
                   space == four_cc("RGB ");
  const bool link = profileClass == four_cc("link");
  if (!rgb && !link) return zylErrUnsupported;
  ProfileCloser created{context};
  uint16_t date[6];
  int result = open_created(context, profileClass, space, four_cc("XYZ "), &created, date);
  if (result != zylOK) return result;
  result = write_text_tags(context, created.profile, date,
                           link ? "Linked Profiles created by Tintwerk"
                                : "Template Profiles created by Tintwerk");
  if (result != zylOK) return result;
  if (rgb) {
    // Any nonzero rgbFlag selects the second colorant set.
    const ColorantSet& set = kColorants[rgbFlag != 0];
    const uint32_t xyz_sigs[3] = {four_cc("rXYZ"), four_cc("gXYZ"), four_cc("bXYZ")};
    for (int c = 0; c < 3; ++c) {
      result = set_made_tag(context, created.profile, xyz_sigs[c], [&](unsigned long* size) {
        return MV(MakeAnXYZ)(words, set.xyz[c], 1, size);
      });
      if (result != zylOK) return result;
    }
    const uint32_t trc_sigs[3] = {four_cc("rTRC"), four_cc("gTRC"), four_cc("bTRC")};
    for (uint32_t sig : trc_sigs) {
      result = set_made_tag(context, created.profile, sig, [&](unsigned long* size) {
        return MV(MakeACurve)(words, &set.gamma_u8f8, 1, size);
      });
      if (result != zylOK) return result;
    }
  }
  if (rgb) {
    result = set_made_tag(context, created.profile, four_cc("wtpt"), [&](unsigned long* size) {
      return MV(MakeAnXYZ)(words, kTemplateWhite, 1, size);
    });
    if (result != zylOK) return result;
  }
  *profile = created.release();
  return zylOK;
}

ZYL_INTERNAL int MV(CreateTemplateOutputProfile)(unsigned long* words, uint32_t profileClass,
                                                 uint32_t space, zylProfile** profile,
                                                 uint32_t rgbFlag) {
  (void)rgbFlag;
  zylContext* context = tw::as_context(words);
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrBadArgument;
  *profile = nullptr;
  // An RGB space is refused unless the class is printer or link; any other space passes with any
  // class.
  if (space == four_cc("RGB ") && profileClass != four_cc("prtr") &&
      profileClass != four_cc("link"))
    return zylErrUnsupported;
  ProfileCloser created{context};
  uint16_t date[6];
  int result = open_created(context, profileClass, space, four_cc("Lab "), &created, date);
  if (result != zylOK) return result;
  result = write_text_tags(context, created.profile, date, "Morvane Profile created by Tintwerk");
  if (result != zylOK) return result;
  result = set_made_tag(context, created.profile, four_cc("wtpt"), [&](unsigned long* size) {
    return MV(MakeAnXYZ)(words, kTemplateWhite, 1, size);
  });
  if (result != zylOK) return result;
  *profile = created.release();
  return zylOK;
}

ZYL_API int ZYL_CreateTemplateProfile(zylContext* context, uint32_t profileClass, uint32_t space,
                                      zylProfile** profile) {
  // The public entry always uses the first colorant set.
  return MV(makeTemplateProfile)(tw::as_words(context), profileClass, space, profile, 0);
}

ZYL_GLOBAL_FORM(CreateTemplateProfile, (uint32_t profileClass, uint32_t space, zylProfile** profile),
                (profileClass, space, profile))

namespace {

// One description of a sequence entry, ready to be copied.
struct Description {
  tw::Owned<uint8_t> data;
  uint32_t size = 0;
};

// v4 profiles keep their stored description tag as it is, or get an empty mluc when it is missing.
// Other profiles get a textDescription rebuilt from the ASCII part of the stored tag, which is
// empty when the tag is absent.
int make_description(zylContext* context, zylProfile* profile, bool v4, uint32_t signature,
                     Description* out) {
  tw::Owned<uint8_t> tag(nullptr, tw::ContextDeleter{context});
  uint32_t size = 0;
  int result = rd::read_whole_tag(context, profile, signature, &tag, &size);
  // A missing tag is not an error here; it only selects the empty form.
  if (result != zylOK && result != zylErrTagNotFound) return result;
  const bool present = result == zylOK;
  if (v4) {
    if (present) {
      Bytes b(tag.get(), size);
      const uint32_t type = b.host32(0);
      // The type is accepted in either byte order. Reading past a short tag yields 0, so the size
      // check still rejects it.
      if (size < 4 || (type != four_cc("mluc") && type != tw::profile::bswap32(four_cc("mluc"))))
        return zylErrMalformed;
      out->data = std::move(tag);
      out->size = size;
      return zylOK;
    }
    out->data = tw::ctx_new_array<uint8_t>(context, kEmptyMlucSize);
    if (!out->data) return zylErrNoMemory;
    std::memset(out->data.get(), 0, kEmptyMlucSize);
    Bytes b(out->data.get(), kEmptyMlucSize);
    b.put32(0, four_cc("mluc"));
    // One record of 12 bytes; its language, country and length fields stay zero.
    b.put32(8, 1);
    b.put32(12, 12);
    // The empty string sits at the end of the record table: an offset of 0
    // would point into the tag's own head, which readers refuse.
    b.put32(24, kEmptyMlucSize);
    out->size = kEmptyMlucSize;
    return zylOK;
  }
  // The ASCII part of a stored description, bounded by its count and by
  // the tag, and cut at its first NUL.
  char text[256] = {};
  if (present && size > 12) {
    Bytes b(tag.get(), size);
    uint64_t n = b.host32(8);
    // Worked example: a stored count of 300 in a 100-byte tag copies 88 bytes, and never more than
    // 255, so text keeps a NUL. createProfileDescriptionTag then stops at the first NUL through
    // strlen.
    if (n > size - 12) n = size - 12;
    if (n > sizeof text - 1) n = sizeof text - 1;
    std::memcpy(text, tag.get() + 12, static_cast<size_t>(n));
  }
  uint32_t length = 0;
  MV(createProfileDescriptionTag)(text, nullptr, &length);
  out->data = tw::ctx_new_array<uint8_t>(context, length);
  if (!out->data) return zylErrNoMemory;
  MV(createProfileDescriptionTag)(text, out->data.get(), &length);
  out->size = length;
  return zylOK;
}

}  // namespace

ZYL_INTERNAL int MV(createProfileSequenceDescTag)(unsigned long* words, zylProfile** profiles,
                                                  uint16_t count, void** tag, uint32_t* size) {
  zylContext* context = tw::as_context(words);
  if (context == nullptr) return zylErrNoContext;
  if (tag == nullptr || size == nullptr || (count != 0 && profiles == nullptr))
    return zylErrBadArgument;
  *tag = nullptr;
  *size = 0;
  // Over 32 profiles is refused before the fixed arrays are touched.
  if (count > kMaxSequence) return zylErrCancelled;
  icHeader headers[kMaxSequence];
  // Headers are read up front because each profile's version decides which description form it
  // gets.
  for (uint16_t i = 0; i < count; ++i) {
    int result = rd::read_header(context, profiles[i], &headers[i]);
    if (result != zylOK) return result;
  }
  Description descriptions[2 * kMaxSequence];
  // Size is summed in 64 bits so that the descriptions can be checked against the 32-bit tag size
  // limit before allocating.
  uint64_t total = 36 + 24 * uint64_t(count);
  for (uint16_t i = 0; i < count; ++i) {
    // The major version is the top byte; only 4 selects the mluc form.
    const bool v4 = (headers[i].version >> 24) == 4;
    for (int k = 0; k < 2; ++k) {
      Description& d = descriptions[2 * i + k];
      d.data = tw::Owned<uint8_t>(nullptr, tw::ContextDeleter{context});
      // For each profile the order is dmnd then dmdd, the same order in which the copy loop writes
      // them.
      int result = make_description(context, profiles[i], v4,
                                    k == 0 ? four_cc("dmnd") : four_cc("dmdd"), &d);
      if (result != zylOK) return result;
      total += d.size;
    }
  }
  if (total > UINT32_MAX) return zylErrNoMemory;
  tw::Owned<uint8_t> block = tw::ctx_new_array<uint8_t>(context, static_cast<size_t>(total));
  if (!block) return zylErrNoMemory;
  // Zero fill leaves every byte the loop does not write as zero.
  std::memset(block.get(), 0, static_cast<size_t>(total));
  Bytes b(block.get(), static_cast<size_t>(total));
  b.put32(0, four_cc("pseq"));
  b.put32(8, count);
  uint64_t at = 12;
  for (uint16_t i = 0; i < count; ++i) {
    icHeader h;
    int result = rd::read_header(context, profiles[i], &h);
    if (result != zylOK) return result;
    // The technology word, from a 'tech' tag long enough to hold it.
    uint32_t technology = 0;
    tw::Owned<uint8_t> tech(nullptr, tw::ContextDeleter{context});
    uint32_t tech_size = 0;
    result = rd::read_whole_tag(context, profiles[i], four_cc("tech"), &tech, &tech_size);
    // Technology is the word at offset 8 of a tech tag at least 12 bytes long. A missing tag
    // leaves it at 0, and any other read failure aborts.
    if (result == zylOK && tech_size >= 12) technology = Bytes(tech.get(), tech_size).host32(8);
    else if (result != zylOK && result != zylErrTagNotFound) return result;
    b.put32(at, h.manufacturer);
    b.put32(at + 4, h.model);
    std::memcpy(block.get() + at + 8, h.attributes, 8);
    b.put32(at + 16, technology);
    // Each record starts with 20 fixed bytes: manufacturer, model, 8 attribute bytes, technology.
    at += 20;
    for (int k = 0; k < 2; ++k) {
      const Description& d = descriptions[2 * i + k];
      std::memcpy(block.get() + at, d.data.get(), d.size);
      at += d.size;
    }
  }
  *tag = block.release();
  *size = static_cast<uint32_t>(total);
  return zylOK;
}
