// Text extraction from the descriptive tags. The tags are held in host
// order; their texts stay as stored (ASCII, big-endian UTF-16). Writers in
// circulation lay textDescription tags out in two ways and count their
// Unicode text in characters or in bytes, so locating its parts repeats the
// plausibility tests the byte-order converter uses to find them.
#include "profile/text_tags.h"

#include <algorithm>
#include <cstring>

#include "frame/frame.h"
#include "profile/private_access.h"

namespace tw::profile {
namespace {

// Cap on a ScriptCode text length, counting its terminating zero. text_type keeps the last byte
// for that zero.
constexpr uint32_t kScriptCodeMax = 67;
// Threshold compared with both the profile's format version and the client version in
// counts_chars.
constexpr uint32_t kVersionCountsChars = 0x0105FFFF;

// Padding to the next multiple of 4: n=5 gives 3, and n=8 gives 0.
uint64_t pad4(uint64_t n) { return (4 - n % 4) % 4; }

// Where the Unicode and ScriptCode parts of a textDescription tag lie.
struct DescriptionLayout {
  // The ASCII byte count n, read at offset 8.
  uint32_t ascii_count = 0;
  uint64_t unicode_offset = 0;  // of the text, after language code and count
  uint64_t unicode_bytes = 0;
  // Unicode language code; when it is 0, unicode_bytes guesses whether the count is in characters
  // or bytes.
  uint32_t language = 0;
  uint64_t script_offset = 0;  // of the text, after code and count
  // Stored in a single byte in the tag, so it is at most 255.
  uint32_t script_bytes = 0;
  uint32_t script_code = 0;
};

// Byte length of a Unicode text of count k at `text`, language code g.
uint64_t unicode_bytes(const Bytes& r, uint64_t text, uint32_t g, uint32_t k, uint8_t a0,
                       uint8_t a1, uint32_t counts_chars) {
  // With language 0 and k>1, the text's first bytes decide the unit. If they repeat the ASCII's
  // first two characters as single bytes, k is a byte count; if they repeat them as UTF-16BE (00
  // a0 00 a1), k counts characters. Otherwise, characters are assumed when the count flag is set
  // or the language code is nonzero. For example, ASCII "ab" with k=3 and text 00 61 00 62 gives 6
  // bytes.
  uint8_t t0 = 0, t1 = 0, t2 = 0, t3 = 0;
  if (k > 1) {
    t0 = r.u8(text);
    t1 = r.u8(text + 1);
    t2 = r.u8(text + 2);
    t3 = r.u8(text + 3);
  }
  if (g == 0 && k > 1 && t0 == a0 && t1 == a1) return k;
  if (g == 0 && k > 1 && t0 == 0 && t1 == a0 && t2 == 0 && t3 == a1) return 2 * uint64_t(k);
  return (counts_chars == 1 || g != 0) ? 2 * uint64_t(k) : k;
}

bool starts_like_ascii(const Bytes& r, uint64_t text, uint8_t a0, uint8_t a1) {
  // Skips an FE FF byte-order mark before comparing the first characters in single-byte or
  // UTF-16BE form.
  if (r.u8(text) == 0xFE && r.u8(text + 1) == 0xFF) text += 2;
  uint8_t t0 = r.u8(text), t1 = r.u8(text + 1);
  uint8_t t2 = r.u8(text + 2), t3 = r.u8(text + 3);
  return (t0 == a0 && t1 == a1) || (t0 == 0 && t1 == a0 && t2 == 0 && t3 == a1);
}

// The ScriptCode part at s: its code, and its byte count, whose bytes must
// follow within the tag.
bool script_part(const Bytes& r, uint64_t s, uint16_t* code, uint8_t* count) {
  // Needs the 2-byte code and the count byte, then that many text bytes after them.
  if (!r.raw16(s, code) || !r.has(s + 2, 1)) return false;
  *count = r.u8(s + 2);
  return r.has(s + 3, *count);
}

// The packed layout (Unicode part right after the ASCII text), accepted
// only when all parts fit and the data look like such a tag.
bool packed_layout(const Bytes& r, uint32_t n, uint8_t a0, uint8_t a1, uint32_t counts_chars,
                   DescriptionLayout* out) {
  // Packed layout: the language code and count follow the 12-byte head and the n ASCII bytes
  // directly, with no padding.
  uint64_t u = 12 + uint64_t(n);
  uint32_t g = 0, k = 0;
  if (!r.raw32(u, &g) || !r.raw32(u + 4, &k)) return false;
  if (!r.has(u + 8, k)) return false;
  uint64_t b = unicode_bytes(r, u + 8, g, k, a0, a1, counts_chars);
  if (!r.has(u + 8, b)) return false;
  uint64_t s = u + 8 + b;
  uint16_t c = 0;
  uint8_t m = 0;
  if (!script_part(r, s, &c, &m)) return false;
  bool accept;
  if (g != 0) {
    // A nonzero language code is taken as evidence enough for this layout.
    accept = true;
  } else if (b > 1) {
    // With real Unicode bytes, k must be near the ASCII count (n, n±1, 2n) or the ScriptCode count
    // (m, m±1), and the text must start like the ASCII. For example, n=5 and k=5 with UTF-16BE
    // "Hello" is accepted.
    int64_t ki = k, ni = n, mi = m;
    bool near = ki == ni || ki == ni - 1 || ki == ni + 1 || ki == 2 * ni || ki == mi ||
                ki == mi - 1 || ki == mi + 1;
    accept = near && starts_like_ascii(r, u + 8, a0, a1);
  } else {
    // With at most one Unicode byte, the layout is accepted when the script code is nonzero, the
    // script count is at most 1, or the script text starts like the ASCII.
    accept = c != 0 || m <= 1 || (r.u8(s + 3) == a0 && r.u8(s + 4) == a1);
  }
  if (!accept) return false;
  *out = DescriptionLayout{n, u + 8, b, g, s + 3, m, c};
  return true;
}

// The aligned layout: Unicode and ScriptCode parts each start at a multiple
// of 4.
int aligned_layout(const Bytes& r, uint32_t n, uint8_t a0, uint8_t a1, uint32_t counts_chars,
                   DescriptionLayout* out) {
  // Aligned layout: the language code follows the ASCII text padded to 4. For n=5, v = 12+5+3 =
  // 20.
  uint64_t v = 12 + uint64_t(n) + pad4(n);
  uint32_t g = 0, k = 0;
  // No plausibility test is made here. As the last layout tried, any part that does not fit is
  // reported as a short tag.
  if (!r.raw32(v, &g) || !r.raw32(v + 4, &k) || !r.has(v + 8, k)) return zylErrShortTag;
  uint64_t b = unicode_bytes(r, v + 8, g, k, a0, a1, counts_chars);
  if (!r.has(v + 8, b)) return zylErrShortTag;
  uint64_t s = v + 8 + b + pad4(b);
  uint16_t c = 0;
  uint8_t m = 0;
  if (!script_part(r, s, &c, &m)) return zylErrShortTag;
  *out = DescriptionLayout{n, v + 8, b, g, s + 3, m, c};
  return zylOK;
}

// Count flag of textDescription tags: whether a Unicode count with language
// code 0 counts characters, from the profile's format version and the
// client's interface version.
uint32_t counts_chars(const zylProfile* profile) {
  // A format version of 0 counts like one above the threshold. The flag is 1 only if the client
  // version is also above the threshold.
  uint32_t format = profile->privateFormatVersion;
  return ((format == 0 || format > kVersionCountsChars) &&
          profile->descriptor.clientVersion > kVersionCountsChars)
             ? 1
             : 0;
}

// --- multiLocalizedUnicode -------------------------------------------------

constexpr uint32_t kLanguageEn = 0x656E;  // "en"
constexpr uint32_t kCountryUS = 0x5553;   // "US"

struct MlucRecord {
  uint16_t language = 0;
  uint16_t country = 0;
  uint32_t length = 0;
  uint32_t offset = 0;
  uint64_t overrun = 0;  // bytes of the text beyond the tag
  // True when the text starts within the tag; a text that starts inside but runs past the end is
  // clipped through overrun.
  bool usable = false;
  // Bytes of the text that lie inside the tag.
  uint64_t available() const { return uint64_t(length) - overrun; }
};

class MlucRecords {
 public:
  MlucRecords(const Bytes& r, uint32_t count) : r_(r), count_(count) {}
  uint32_t count() const { return count_; }
  MlucRecord at(uint32_t i) const {
    MlucRecord rec;
    // Records are 12 bytes each, starting at offset 16. ConvertUniMultType checks that the whole
    // table lies inside the tag before any call to at().
    uint64_t base = 16 + 12 * uint64_t(i);
    r_.raw16(base, &rec.language);
    r_.raw16(base + 2, &rec.country);
    r_.raw32(base + 4, &rec.length);
    r_.raw32(base + 8, &rec.offset);
    rec.usable = rec.offset <= r_.size();
    uint64_t end = uint64_t(rec.offset) + rec.length;
    rec.overrun = (rec.usable && end > r_.size()) ? end - r_.size() : 0;
    return rec;
  }
  template <class Match>
  bool first(Match match, MlucRecord* out) const {
    // Returns the first usable record the predicate accepts, in table order.
    for (uint32_t i = 0; i < count_; ++i) {
      MlucRecord rec = at(i);
      if (rec.usable && match(rec)) {
        *out = rec;
        return true;
      }
    }
    return false;
  }

 private:
  const Bytes& r_;
  uint32_t count_;
};

// Tries language plus country first. When a locale is given, it then tries the same country, then
// the same language, then the first record if usable. The locale packs language in its high 16
// bits and country in its low 16. With no locale, the search is en-US, then any en record.
bool choose_unicode(const MlucRecords& records, unsigned long locale, MlucRecord* out) {
  bool given = locale != 0;
  uint32_t language = given ? uint32_t(locale >> 16) & 0xFFFF : kLanguageEn;
  uint32_t country = given ? uint32_t(locale) & 0xFFFF : kCountryUS;
  if (records.first([&](const MlucRecord& r) { return r.language == language && r.country == country; }, out))
    return true;
  if (given && records.first([&](const MlucRecord& r) { return r.country == country; }, out)) return true;
  if (records.first([&](const MlucRecord& r) { return r.language == language; }, out)) return true;
  if (given && records.count() > 0) {
    MlucRecord first = records.at(0);
    if (first.usable) {
      *out = first;
      return true;
    }
  }
  return false;
}

// Returns only English records. For en with a country other than US, that country is tried first;
// then en-US, then any en record. A locale in another language goes straight to en-US.
bool choose_narrow(const MlucRecords& records, unsigned long locale, MlucRecord* out) {
  uint32_t language = locale ? uint32_t(locale >> 16) & 0xFFFF : kLanguageEn;
  uint32_t country = locale ? uint32_t(locale) & 0xFFFF : kCountryUS;
  if (language == kLanguageEn && country != kCountryUS &&
      records.first([&](const MlucRecord& r) { return r.language == kLanguageEn && r.country == country; }, out))
    return true;
  if (records.first([](const MlucRecord& r) { return r.language == kLanguageEn && r.country == kCountryUS; }, out))
    return true;
  return records.first([](const MlucRecord& r) { return r.language == kLanguageEn; }, out);
}

// --- textType ('cprt' of a type other than 'mluc') -------------------------

int text_type(uint32_t part, uint32_t* length, uint8_t* text, const Bytes& r) {
  // The text must hold at least its terminating zero after the 8-byte head.
  if (r.size() < 9) return zylErrShortTag;
  // The text starts after the 8-byte head. s is the length up to the first zero, or to the tag's
  // end if there is none.
  const uint8_t* chars = r.data() + 8;
  uint64_t s = std::find(chars, chars + (r.size() - 8), 0) - chars;
  if (text == nullptr) {
    // Size query: ASCII counts the zero, Unicode uses two bytes per character with no terminator,
    // and ScriptCode is capped. For "abc" this gives 4, 6 and 4.
    if (part == zylTextASCII) *length = uint32_t(s + 1);
    if (part == zylTextUnicode) *length = uint32_t(std::min<uint64_t>(2 * s, UINT32_MAX));
    if (part == zylTextScriptCode) *length = uint32_t(std::min<uint64_t>(s + 1, kScriptCodeMax));
    return zylOK;
  }
  std::memset(text, 0, *length);
  if (part == zylTextUnicode) {
    uint64_t n = std::min<uint64_t>(s, *length / 2);
    // Each byte becomes the low byte of a UTF-16BE unit; the high byte stays zero from the memset.
    for (uint64_t i = 0; i < n; ++i) text[2 * i + 1] = chars[i];
    return zylOK;
  }
  // Copies up to and including the zero, truncated to the buffer, and reports the count copied.
  uint64_t n = std::min<uint64_t>(s + 1, *length);
  *length = uint32_t(n);
  // A ScriptCode text keeps its last byte for the terminating zero.
  if (part == zylTextScriptCode && n == kScriptCodeMax) n = kScriptCodeMax - 1;
  std::memcpy(text, chars, n);
  return zylOK;
}

bool is_text_tag(uint32_t tag) {
  // Only these six tags are accepted by ZYL_GetTagText.
  for (uint32_t known : {four_cc("desc"), four_cc("cprt"), four_cc("dmnd"), four_cc("dmdd"),
                         four_cc("scrd"), four_cc("vued")})
    if (tag == known) return true;
  return false;
}

}  // namespace
}  // namespace tw::profile

using namespace tw::profile;
using tw::four_cc;

ZYL_INTERNAL int MV(getOffsetAndLen)(uint32_t, uint32_t part, uint32_t* length, uint32_t* code,
                                     uint32_t* offset, uint32_t countsChars, uint8_t* tag,
                                     uint32_t tagLength) {
  // The ASCII part lies at offset 12 with length n. The other parts try the packed layout first
  // and fall back to the aligned one.
  Bytes r = view(tag, tagLength);
  if (r.size() < 12) return zylErrShortTag;
  if (part < zylTextASCII || part > zylTextScriptCode) return zylErrBadArgument;
  uint32_t n = 0;
  r.raw32(8, &n);
  if (!r.has(12, n)) return zylErrShortTag;
  if (part == zylTextASCII) {
    *offset = 12;
    *length = n;
    if (code != nullptr) *code = 0;
    return zylOK;
  }
  // The first two ASCII bytes feed the plausibility tests in both layout checks.
  uint8_t a0 = r.u8(12), a1 = r.u8(13);
  DescriptionLayout layout;
  if (!packed_layout(r, n, a0, a1, countsChars, &layout)) {
    int result = aligned_layout(r, n, a0, a1, countsChars, &layout);
    if (result != zylOK) return result;
  }
  // Every offset and length below lies within the tag, so within 32 bits.
  if (part == zylTextUnicode) {
    *offset = uint32_t(layout.unicode_offset);
    *length = uint32_t(layout.unicode_bytes);
    if (code != nullptr) *code = layout.language;
  } else {
    *offset = uint32_t(layout.script_offset);
    *length = layout.script_bytes;
    if (code != nullptr) *code = layout.script_code;
  }
  return zylOK;
}

ZYL_INTERNAL int MV(GetTextLenFromTextType)(unsigned long* context, zylProfile* profile, uint32_t,
                                            uint32_t part, uint32_t* length, uint32_t* code,
                                            uint8_t* data, uint32_t dataLength) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrMissing;
  uint32_t part_length = 0, offset = 0;
  // Only the part's length is reported; its offset is not used here.
  int result = MV(getOffsetAndLen)(0, part, &part_length, code, &offset, counts_chars(profile),
                                   data, dataLength);
  if (result == zylOK) *length = part_length;
  return result;
}

ZYL_INTERNAL int MV(GetTextFromTextType)(unsigned long* context, zylProfile* profile, uint32_t,
                                         uint32_t part, uint32_t* length, uint32_t* code,
                                         uint8_t* data, uint32_t dataLength, uint8_t* text) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return zylErrMissing;
  uint32_t part_length = 0, offset = 0;
  int result = MV(getOffsetAndLen)(0, part, &part_length, code, &offset, counts_chars(profile),
                                   data, dataLength);
  if (result != zylOK) return result;
  // Copies at most the caller's *length bytes and reports the count copied. The text stays as
  // stored, with no terminator added.
  uint32_t n = std::min(*length, part_length);
  std::memcpy(text, data + offset, n);
  *length = n;
  return zylOK;
}

ZYL_INTERNAL int MV(ConvertUniMultType)(unsigned long* context, unsigned long,
                                        unsigned long kind, unsigned long* locale,
                                        const void* tag, unsigned long* length,
                                        unsigned char* destination, unsigned long tagSize) {
  if (context == nullptr) return zylErrNoContext;
  if (kind < zylTextASCII || kind > zylTextScriptCode) return zylErrBadArgument;
  Bytes r = view(tag, tagSize);
  uint32_t count = 0;
  if (!r.raw32(8, &count)) return zylErrShortTag;
  // A locale of 0 means none was given, and the defaults en-US apply.
  unsigned long wanted = locale != nullptr ? *locale : 0;
  // Empty result: zero length, and the locale is cleared if one was passed.
  auto nothing = [&] {
    *length = 0;
    if (locale != nullptr) *locale = 0;
    return zylOK;
  };
  if (count == 0) return nothing();
  // The record table itself must lie within the tag.
  if (!r.has(16, 12 * uint64_t(count))) return zylErrShortTag;
  MlucRecords records(r, count);
  MlucRecord chosen;
  if (kind == zylTextUnicode) {
    if (!choose_unicode(records, wanted, &chosen)) return nothing();
    uint64_t available = chosen.available();
    if (destination == nullptr) {
      *length = (unsigned long)(available + (available & 1));
    } else {
      // The buffer is zero-filled, then up to *length bytes of the raw UTF-16BE text are copied.
      std::memset(destination, 0, *length);
      std::memcpy(destination, r.data() + chosen.offset, std::min<uint64_t>(*length, available));
    }
    // The chosen locale is written back only when the caller asked for one.
    if (wanted != 0 && locale != nullptr)
      *locale = (unsigned long)(chosen.language) << 16 | chosen.country;
    return zylOK;
  }
  if (!choose_narrow(records, wanted, &chosen)) return nothing();
  if (destination == nullptr) {
    *length = chosen.length / 2 + 1 - (unsigned long)(chosen.overrun / 2);
  } else {
    std::memset(destination, 0, *length);
    if (*length > 0) {
      // The last byte is kept for the terminator. Each unit contributes only its low byte.
      uint64_t n = std::min<uint64_t>(*length - 1, chosen.available() / 2);
      const uint8_t* units = r.data() + chosen.offset;
      for (uint64_t i = 0; i < n; ++i) destination[i] = units[2 * i + 1];
    }
  }
  // Narrow texts report no locale.
  if (locale != nullptr) *locale = 0;
  return zylOK;
}

ZYL_API int ZYL_GetTagText(zylContext* context, zylProfile* profile, uint32_t tag, uint32_t part,
                           uint32_t* length, uint32_t* locale, void* text) {
  if (length == nullptr) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr || !is_text_tag(tag)) return zylErrBadArgument;
  // A zero-size buffer needs nothing written, so the call succeeds without reading the tag.
  if (text != nullptr && *length == 0) return zylOK;
  tw::Owned<uint8_t> block(nullptr, tw::ContextDeleter{context});
  uint32_t size = 0;
  // One zero byte past the tag terminates a text that runs to its end.
  int result = read_whole_tag(context, profile, tag, 1, &block, &size);
  // An absent tag is not an error; it yields a zero length.
  if (result == zylErrTagNotFound) {
    *length = 0;
    return zylOK;
  }
  if (result != zylOK) return result;
  Bytes r = view(block.get(), size);
  uint32_t type = 0;
  r.raw32(0, &type);
  uint8_t* out = static_cast<uint8_t*>(text);
  // Dispatch by type signature: mluc goes to ConvertUniMultType, a cprt of another type goes to
  // text_type, and everything else is read as a textDescription.
  if (type == four_cc("mluc")) {
    unsigned long wanted = locale != nullptr ? *locale : 0;
    unsigned long delivered = *length;
    // delivered carries the buffer size in and the result length out, widened to unsigned long.
    result = MV(ConvertUniMultType)(tw::as_words(context), 0, part, &wanted, block.get(),
                                    &delivered, out, size);
    if (result != zylOK) return result;
    *length = uint32_t(delivered);
    if (locale != nullptr) *locale = uint32_t(wanted);
    return zylOK;
  }
  if (tag == four_cc("cprt")) return text_type(part, length, out, r);
  uint32_t code = 0;
  if (out == nullptr) {
    result = MV(GetTextLenFromTextType)(tw::as_words(context), profile, tag, part, length, &code,
                                        block.get(), size);
    // A ScriptCode size query is capped at kScriptCodeMax.
    if (result == zylOK && part == zylTextScriptCode && *length > kScriptCodeMax)
      *length = kScriptCodeMax;
  } else {
    // The buffer is cleared first, so bytes past the copied text read as zero. A ScriptCode
    // request is capped before copying.
    std::memset(out, 0, *length);
    if (part == zylTextScriptCode && *length > kScriptCodeMax) *length = kScriptCodeMax;
    result = MV(GetTextFromTextType)(tw::as_words(context), profile, tag, part, length, &code,
                                     block.get(), size, out);
  }
  // The locale receives the language code for Unicode, the script code for ScriptCode, and 0 for
  // ASCII.
  if (result == zylOK && locale != nullptr) *locale = code;
  return result;
}

ZYL_GLOBAL_FORM(GetTagText,
                (zylProfile * profile, uint32_t tag, uint32_t part, uint32_t* length,
                 uint32_t* locale, void* text),
                (profile, tag, part, length, locale, text))
