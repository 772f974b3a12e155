// Text tags: locating the parts of textDescription tags, choosing a record
// of multiLocalizedUnicode tags, and ZYL_GetTagText on small profiles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "private_test_profiles.h"
#include "profile/text_tags.h"
#include "zyl_profile.h"
#include "zyl_profile_info.h"

using tw_test::sig;

namespace {

using tw_test::Host;  // host-order numbers, big-endian text

// textDescription: ASCII "ab" + NUL (3 bytes), then the Unicode part packed
// right after it or aligned to 4, then a ScriptCode part.
std::vector<uint8_t> desc_tag(bool aligned, uint32_t language, const std::string& unicode, uint32_t count,
                              uint16_t script_code, const std::string& script) {
  Host h;
  // The header is the type, a reserved word and the ASCII count of 3. The ASCII part then fills
  // bytes 12 to 14, so the next field starts at 15.
  h.u32(sig("desc")).u32(0).u32(3).text(std::string("ab\0", 3));
  // Padding moves the language code from 15 to 16. In the packed layout the Unicode text starts at
  // 23, and in the aligned layout it starts at 24.
  if (aligned) h.pad4();
  h.u32(language).u32(count).wide(unicode);
  if (aligned) h.pad4();
  h.u16(script_code).u8(uint8_t(script.size())).text(script);
  // The ScriptCode text field always spans 67 bytes, however short the text, so the part is 2 + 1
  // + 67 bytes.
  h.bytes.resize(h.bytes.size() + (67 - script.size()), 0);
  return h.bytes;
}

struct Part {
  int result;
  uint32_t offset, length, code;
};

// The tag is taken by value, so a row's bytes stay untouched. counts_chars says whether the
// Unicode count is read in characters (1) or bytes (0).
Part locate(std::vector<uint8_t> tag, uint32_t part, uint32_t counts_chars = 1) {
  Part p{};
  p.result = MV(getOffsetAndLen)(0, part, &p.length, &p.code, &p.offset, counts_chars, tag.data(),
                                 uint32_t(tag.size()));
  return p;
}

TEST(DescriptionParts, LayoutsCountsAndBounds) {
  struct Row {
    const char* reason;
    std::vector<uint8_t> tag;
    uint32_t part;
    Part expected;
  };
  std::vector<uint8_t> packed = desc_tag(false, 0, std::string("ab\0", 3), 3, 0, "");
  std::vector<uint8_t> aligned = desc_tag(true, 0, std::string("ab\0", 3), 3, 0, "");
  std::vector<uint8_t> english = desc_tag(true, 0x656E, "xyz", 3, 7, "sc");
  // In english the script field starts at 35, so the tag is 105 bytes long. Removing 66 leaves 36.
  std::vector<uint8_t> cut_script(english.begin(), english.end() - 66);  // m = 2, one byte of text left
  std::vector<uint8_t> lying_ascii = english;
  // Byte 8 is the low byte of the host-order ASCII count, so the count jumps from 3 to 255, beyond
  // the tag.
  lying_ascii[8] = 0xFF;
  const Row rows[] = {
      {"ASCII part", packed, 1, {zylOK, 12, 3, 0}},
      {"packed Unicode part, counted in characters", packed, 2, {zylOK, 23, 6, 0}},
      {"packed ScriptCode part", packed, 3, {zylOK, 32, 0, 0}},
      {"aligned Unicode part", aligned, 2, {zylOK, 24, 6, 0}},
      {"aligned ScriptCode part", aligned, 3, {zylOK, 35, 0, 0}},
      {"language code set: counted in characters", english, 2, {zylOK, 24, 6, 0x656E}},
      {"ScriptCode text and code", english, 3, {zylOK, 35, 2, 7}},
      {"ScriptCode text cut by the tag's end", cut_script, 3, {zylErrShortTag, 0, 0, 0}},
      {"ASCII count beyond the tag", lying_ascii, 1, {zylErrShortTag, 0, 0, 0}},
      {"shorter than the ASCII count", std::vector<uint8_t>(english.begin(), english.begin() + 11), 1,
       {zylErrShortTag, 0, 0, 0}},
      {"part outside 1..3", english, 4, {zylErrBadArgument, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Part p = locate(row.tag, row.part);
    ASSERT_EQ(p.result, row.expected.result);
    // Offsets and lengths are checked only on success. On error only the result code matters.
    if (p.result != zylOK) continue;
    EXPECT_EQ(p.offset, row.expected.offset);
    EXPECT_EQ(p.length, row.expected.length);
    EXPECT_EQ(p.code, row.expected.code);
  }
  // A Unicode count of bytes (language code 0): read as such when the flag
  // says so, and as characters otherwise, which no longer fits.
  std::vector<uint8_t> bytes_count = desc_tag(true, 0, "xy", 4, 0, "");
  // Four bytes of "xy" read as bytes give length 4. Read as characters, they would give 8 bytes,
  // running past the tag.
  EXPECT_EQ(locate(bytes_count, 2, 0).length, 4u);
  EXPECT_NE(locate(bytes_count, 2, 1).length, 4u);
}

// multiLocalizedUnicode in host order, texts in big-endian UTF-16.
struct Rec {
  const char* lang;
  const char* country;
  std::string text;
  // Added to the computed text offset of the record, so a record can point past the real text or
  // outside the tag.
  int32_t offset_shift = 0;  // moves the record's offset (lying records)
};
std::vector<uint8_t> mluc_tag(const std::vector<Rec>& recs, size_t cut = 0) {
  Host h;
  // The header is the type, the reserved word, the record count and a record size of 12. Records
  // start at byte 16.
  h.u32(sig("mluc")).u32(0).u32(uint32_t(recs.size())).u32(12);
  // The texts follow all the records. For two records the first text starts at 16 + 24 = 40, so in
  // de_en "Farbe" takes bytes 40 to 49 and "colour" starts at 50.
  uint32_t at = 16 + 12 * uint32_t(recs.size());
  for (const Rec& r : recs) {
    h.u16(uint16_t(r.lang[0] << 8 | r.lang[1])).u16(uint16_t(r.country[0] << 8 | r.country[1]));
    h.u32(uint32_t(2 * r.text.size())).u32(uint32_t(int32_t(at) + r.offset_shift));
    at += uint32_t(2 * r.text.size());
  }
  for (const Rec& r : recs) h.wide(r.text);
  // cut removes bytes from the end, which shortens the last text without changing its recorded
  // length.
  h.bytes.resize(h.bytes.size() - cut);
  return h.bytes;
}

class MlucTest : public EngineTest {
 protected:
  struct Out {
    int result;
    std::string text;
    unsigned long length, locale;
  };
  // Queries the length, then fetches the text into a buffer of that size.
  Out get(const std::vector<uint8_t>& tag, unsigned long kind, unsigned long locale) {
    Out out{};
    unsigned long loc = locale, length = 0;
    // The length query passes a null buffer. kind 2 asks for UTF-16, and kinds 1 and 3 ask for
    // 8-bit text.
    out.result = MV(ConvertUniMultType)(words(), 0, kind, &loc, tag.data(), &length, nullptr, tag.size());
    if (out.result != zylOK) return out;
    out.length = length;
    // The buffer is filled with 0xEE, so the check at the end can tell whether anything was
    // written past length.
    std::vector<unsigned char> buffer(length + 8, 0xEE);
    // The locale is reset before the second call, because the first call may have replaced it with
    // the chosen record's locale.
    loc = locale;
    out.result = MV(ConvertUniMultType)(words(), 0, kind, &loc, tag.data(), &length, buffer.data(), tag.size());
    out.locale = loc;
    if (kind == 2) {
      // The UTF-16 is big-endian and holds ASCII here, so the low byte of each pair is the
      // character. Trailing zero units are dropped after the loop.
      for (size_t i = 0; i + 1 < length; i += 2) out.text += char(buffer[i + 1]);
      while (!out.text.empty() && out.text.back() == 0) out.text.pop_back();
    } else {
      const char* chars = reinterpret_cast<const char*>(buffer.data());
      // The 8-bit text stops at the first NUL or at length, whichever comes first.
      out.text.assign(chars, strnlen(chars, length));
    }
    EXPECT_EQ(buffer[length], 0xEE) << "nothing written past the length";
    return out;
  }
};

TEST_F(MlucTest, RecordChoiceAndBounds) {
  // Each constant packs language and country the way mluc_tag packs each record's two 16-bit
  // codes.
  const unsigned long kFrFr = 0x66724652, kEnGb = 0x656E4742, kDeDe = 0x64654445;
  std::vector<uint8_t> de_en = mluc_tag({{"de", "DE", "Farbe"}, {"en", "GB", "colour"}});
  struct Row {
    const char* reason;
    std::vector<uint8_t> tag;
    unsigned long kind, locale;
    std::string text;
    unsigned long locale_out;
  };
  // locale_out is what the call leaves in the locale. It is 0 unless a UTF-16 request picks a
  // record by falling back from an unmatched locale.
  const Row rows[] = {
      {"8-bit text, no locale: any English record", de_en, 1, 0, "colour", 0},
      {"UTF-16, French wanted: the first record", de_en, 2, kFrFr, "Farbe", kDeDe},
      {"UTF-16, no locale: English of any country", de_en, 2, 0, "colour", 0},
      {"8-bit text for en-GB", de_en, 3, kEnGb, "colour", 0},
      {"no English record for 8-bit text", mluc_tag({{"de", "DE", "Farbe"}}), 1, 0, "", 0},
      {"a record starting past the tag is never chosen",
       mluc_tag({{"en", "US", "bad", 400}, {"en", "US", "good"}}), 1, 0, "good", 0},
      {"a record running past the tag gives what is there",
       mluc_tag({{"en", "US", "truncated"}}, 6), 2, 0, "trunca", 0},
      {"no records", mluc_tag({}), 2, kEnGb, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Out out = get(row.tag, row.kind, row.locale);
    ASSERT_EQ(out.result, zylOK);
    EXPECT_EQ(out.text, row.text);
    EXPECT_EQ(out.locale, row.locale_out);
  }
  unsigned long loc = 0, length = 0;
  std::vector<uint8_t> lying = mluc_tag({{"en", "US", "x"}});
  // Byte 8 is the low byte of the host-order record count. At 12 bytes each, 50 records need 600
  // bytes past the header, so the call fails.
  lying[8] = 50;  // 50 records announced
  EXPECT_EQ(MV(ConvertUniMultType)(words(), 0, 1, &loc, lying.data(), &length, nullptr, lying.size()),
            zylErrShortTag);
  // Kind 4 is outside the accepted kinds 1 to 3.
  EXPECT_EQ(MV(ConvertUniMultType)(words(), 0, 4, &loc, de_en.data(), &length, nullptr, de_en.size()),
            zylErrBadArgument);
  EXPECT_EQ(MV(ConvertUniMultType)(nullptr, 0, 1, &loc, de_en.data(), &length, nullptr, de_en.size()),
            zylErrNoContext);
}

TEST_F(MlucTest, CallerLengthNeverReadsPastTheText) {
  std::vector<uint8_t> tag = mluc_tag({{"en", "US", "abc"}});
  std::vector<unsigned char> big(256, 0xEE);
  // length is set to the full 256 bytes, which is more than the 6-byte text.
  unsigned long loc = 0, length = big.size();
  ASSERT_EQ(MV(ConvertUniMultType)(words(), 0, 2, &loc, tag.data(), &length, big.data(), tag.size()), zylOK);
  // The big-endian UTF-16 for "abc" is 0 'a' 0 'b' 0 'c', so 'c' lands at index 5.
  EXPECT_EQ(big[5], 'c');
  EXPECT_EQ(big[6], 0) << "the rest of the caller's buffer is cleared, not filled from beyond the text";
  length = big.size();
  ASSERT_EQ(MV(ConvertUniMultType)(words(), 0, 1, &loc, tag.data(), &length, big.data(), tag.size()), zylOK);
  EXPECT_STREQ(reinterpret_cast<char*>(big.data()), "abc");
}

class TagTextTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    tw_test::ProfileShape shape;
    // The profile has a plain text tag, a textDescription, an mluc tag with a German record before
    // an English one, a text tag holding only its 8-byte header, and a non-text tag under "wtpt".
    shape.tag(sig("cprt"), tw_test::text_type("abc"))
        .tag(sig("desc"), tw_test::description("Display"))
        .tag(sig("dmnd"), tw_test::mluc({{"de", "DE", "Hersteller"}, {"en", "US", "Maker"}}))
        .tag(sig("dmdd"), tw_test::Be().u32(sig("text")).u32(0).bytes)  // no room for its terminator
        .present(sig("wtpt"));
    // block_ is a fixture member, so the bytes outlive the close in TearDown.
    block_ = shape.build();
    zylProfileDescriptor d = tw_test::memory_descriptor(block_);
    ASSERT_EQ(ZYL_OpenProfile(context_, &d, &profile_, zylAccessRead), zylOK);
  }
  void TearDown() override {
    EXPECT_EQ(ZYL_CloseProfile(context_, profile_), zylOK);
    EngineTest::TearDown();
  }
  std::vector<uint8_t> block_;
  zylProfile* profile_ = nullptr;
};

TEST_F(TagTextTest, TextTypeParts) {
  uint32_t length = 0;
  ASSERT_EQ(ZYL_GetTagText(context_, profile_, sig("cprt"), 1, &length, nullptr, nullptr), zylOK);
  // "abc" plus its terminator gives 4 bytes.
  EXPECT_EQ(length, 4u);
  ASSERT_EQ(ZYL_GetTagText(context_, profile_, sig("cprt"), 2, &length, nullptr, nullptr), zylOK);
  // The UTF-16 part is three 2-byte units with no terminator, so it is 6 bytes.
  EXPECT_EQ(length, 6u);
  uint8_t wide[8];
  std::memset(wide, 0xEE, sizeof wide);
  length = 6;
  ASSERT_EQ(ZYL_GetTagText(context_, profile_, sig("cprt"), 2, &length, nullptr, wide), zylOK);
  const uint8_t expected[] = {0, 'a', 0, 'b', 0, 'c'};
  EXPECT_EQ(std::memcmp(wide, expected, 6), 0);
  // Passing a room of exactly 6 must not touch the byte after it.
  EXPECT_EQ(wide[6], 0xEE);
  ASSERT_EQ(ZYL_GetTagText(context_, profile_, sig("cprt"), 3, &length, nullptr, nullptr), zylOK);
  // Part 3 of a text tag gives the same 4 bytes as the ASCII part.
  EXPECT_EQ(length, 4u);
  char ascii[16];
  length = sizeof ascii;
  ASSERT_EQ(ZYL_GetTagText(context_, profile_, sig("cprt"), 1, &length, nullptr, ascii), zylOK);
  EXPECT_EQ(length, 4u);
  EXPECT_STREQ(ascii, "abc");
  // A room of 2 cuts the text to "ab" with no terminator, and the returned length is 2.
  length = 2;
  ASSERT_EQ(ZYL_GetTagText(context_, profile_, sig("cprt"), 1, &length, nullptr, ascii), zylOK);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(std::string(ascii, 2), "ab");
  // A text tag with no byte after its header has no room even for a terminator, so it is a short
  // tag.
  EXPECT_EQ(ZYL_GetTagText(context_, profile_, sig("dmdd"), 1, &length, nullptr, nullptr), zylErrShortTag);
}

TEST_F(TagTextTest, DescriptionMlucAndMissingTags) {
  char text[64];
  // 0xFFFFFFFF is a marker showing that the call wrote the locale.
  uint32_t length = sizeof text, locale = 0xFFFFFFFF;
  ASSERT_EQ(ZYL_GetTagText(context_, profile_, sig("desc"), 1, &length, &locale, text), zylOK);
  EXPECT_EQ(length, 8u);
  EXPECT_STREQ(text, "Display");
  // A textDescription reports locale 0.
  EXPECT_EQ(locale, 0u);
  length = 0;
  ASSERT_EQ(ZYL_GetTagText(context_, profile_, sig("desc"), 2, &length, nullptr, nullptr), zylOK);
  // 16 bytes are eight 2-byte units, the seven characters of "Display" plus the terminator.
  EXPECT_EQ(length, 16u);  // eight characters with the terminator

  // 8-bit text of an mluc tag prefers English; UTF-16 follows the locale.
  length = sizeof text;
  // No locale is given and German comes first, yet English is chosen for 8-bit text.
  ASSERT_EQ(ZYL_GetTagText(context_, profile_, sig("dmnd"), 1, &length, nullptr, text), zylOK);
  EXPECT_STREQ(text, "Maker");
  locale = 0x64654445;  // de-DE
  length = 0;
  ASSERT_EQ(ZYL_GetTagText(context_, profile_, sig("dmnd"), 2, &length, &locale, nullptr), zylOK);
  // "Hersteller" is ten characters, so it takes 20 bytes with no terminator, and the de-DE locale
  // comes back unchanged.
  EXPECT_EQ(length, 20u);
  EXPECT_EQ(locale, 0x64654445u);

  length = 5;
  EXPECT_EQ(ZYL_GetTagText(context_, profile_, sig("vued"), 1, &length, nullptr, text), zylOK);
  EXPECT_EQ(length, 0u) << "a missing tag is an empty text";
  // A present tag whose type is not a text type is rejected and not treated as empty.
  EXPECT_EQ(ZYL_GetTagText(context_, profile_, sig("wtpt"), 1, &length, nullptr, text), zylErrBadArgument);
  EXPECT_EQ(ZYL_GetTagText(context_, profile_, sig("desc"), 1, nullptr, nullptr, text), zylErrBadArgument);
  EXPECT_EQ(ZYL_GetTagText(nullptr, profile_, sig("desc"), 1, &length, nullptr, text), zylErrNoContext);
  length = 0;
  // A zero length with a real buffer is accepted.
  EXPECT_EQ(ZYL_GetTagText(context_, profile_, sig("desc"), 1, &length, nullptr, text), zylOK);
}

}  // namespace
