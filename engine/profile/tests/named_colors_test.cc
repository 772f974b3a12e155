// Named colours: the structure check, the lookups over a tag, and the public
// calls on small 'nmcl' profiles opened from memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "private_test_profiles.h"
#include "profile/named_colors.h"
#include "zyl_named.h"
#include "zyl_profile.h"

using tw_test::Be;
using tw_test::sig;

namespace {

// One record of the named-colour tag before it is encoded.
struct Colour {
  std::string name;  // padded with zeros to 32 bytes unless raw_name is set
  std::vector<uint16_t> values;  // 3 PCS values, then the device values
  std::vector<uint8_t> raw_name = {};
};

// The tag as a file holds it (big-endian), n device values per colour.
std::vector<uint8_t> ncl2(const std::vector<Colour>& colours, uint32_t n, uint32_t count_override = 0) {
  // The head is five words plus a 32-byte prefix and a 32-byte suffix, 84 bytes in all. Each
  // record is a 32-byte name and 3 + n 16-bit values, so 38 + 2n bytes; with n = 3, three colours
  // give 84 + 3 * 44 = 216 bytes.
  Be b;
  b.u32(sig("ncl2")).u32(0).u32(0x12345678).u32(count_override ? count_override : uint32_t(colours.size())).u32(n);
  b.text("pre", 32).text("suf", 32);
  for (const Colour& c : colours) {
    if (!c.raw_name.empty()) b.raw(c.raw_name);
    else b.text(c.name, 32);
    // Missing values are written as 0; values beyond 3 + n are dropped.
    for (uint32_t i = 0; i < 3 + n; ++i) b.u16(i < c.values.size() ? c.values[i] : 0);
  }
  return b.bytes;
}

// The same tag in host order, as the readers see it in memory.
std::vector<uint8_t> host_ncl2(const std::vector<Colour>& colours, uint32_t n, uint32_t count = 0) {
  // The five head words are reversed, and the values of each complete record are byte-swapped;
  // names stay as they are.
  std::vector<uint8_t> tag = ncl2(colours, n, count);
  auto swap_word = [&](size_t at) { std::reverse(tag.begin() + at, tag.begin() + at + 4); };
  for (size_t at : {0, 4, 8, 12, 16}) swap_word(at);
  // Records are walked by the bytes actually present, not by the declared count, so a count
  // override does not change how far swapping goes. With no colours the loop does not run.
  for (size_t at = 84; at + 38 + 2 * n <= tag.size(); at += 38 + 2 * n)
    for (size_t v = at + 32; v < at + 38 + 2 * n; v += 2) std::swap(tag[v], tag[v + 1]);
  return tag;
}

// The pointer is only valid while `bytes` lives and is not resized.
const icNamedColor2Type* as_tag(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const icNamedColor2Type*>(bytes.data());
}

// Colour indices are 1-based in the lookups, so the two "red" records sit at 1 and 3.
std::vector<Colour> three_colours() {
  return {{"red", {100, 200, 300, 65535, 0, 0}},
          {"green", {400, 500, 600, 0, 65535, 0}},
          {"red", {700, 800, 900, 1, 2, 3}}};  // duplicate root: the first wins
}

TEST(NamedTagCheck, StructureRules) {
  struct Row {
    const char* reason;
    std::vector<uint8_t> tag;
    int expected;
  };
  // 216 bytes: the 84-byte head plus three 44-byte records.
  std::vector<uint8_t> good = host_ncl2(three_colours(), 3);
  std::vector<uint8_t> short_by_one(good.begin(), good.end() - 1);
  std::vector<uint8_t> wrong_type = good;
  wrong_type[0] ^= 1;
  // 83 bytes, one short of the head.
  std::vector<uint8_t> head_only(good.begin(), good.begin() + 83);
  // 2^31 colours of 2^32 - 1 coordinates: the record total wraps 32 and
  // even 64-bit products computed naively; it must read as short.
  std::vector<uint8_t> huge = host_ncl2({}, 0xFFFFFFFFu, 0x80000000u);
  // Each row pairs a tag with the result check_named_tag must give for its bytes and length.
  const Row rows[] = {
      {"exact size", good, zylOK},
      {"one byte short of the last record", short_by_one, zylErrShortTag},
      {"type word not ncl2", wrong_type, zylErrMalformed},
      {"shorter than the 84-byte head", head_only, zylErrShortTag},
      {"count x record size beyond any size", huge, zylErrShortTag},
      {"empty", {}, zylErrShortTag},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    EXPECT_EQ(tw::profile::check_named_tag(row.tag.data(), row.tag.size()), row.expected);
  }
}

// A fourth colour is added whose 32-byte name is "blue", a NUL, then "x", so the lookups must
// compare all 32 bytes.
TEST(NamedLookups, NamesIndicesAndValues) {
  std::vector<Colour> colours = three_colours();
  // With raw_name set, the name string is ignored and the raw 32 bytes are written.
  Colour hidden{"", {1, 2, 3, 4, 5, 6}, {}};
  hidden.raw_name.assign(32, 0);
  std::memcpy(hidden.raw_name.data(), "blue\0x", 6);  // differs from "blue" after the NUL
  colours.push_back(hidden);
  std::vector<uint8_t> tag = host_ncl2(colours, 3);
  ASSERT_EQ(tw::profile::check_named_tag(tag.data(), tag.size()), zylOK);

  // Zero-pads to 32 bytes, the same form text() writes, so only the bytes that differ on purpose
  // can break a match.
  auto name32 = [](const char* s) {
    std::vector<unsigned char> n(32, 0);
    std::memcpy(n.data(), s, std::strlen(s));
    return n;
  };
  unsigned long index = 0;
  EXPECT_EQ(MV(getIndexOfColorName)(as_tag(tag), name32("red").data(), &index), zylOK);
  EXPECT_EQ(index, 1u) << "the lower index of two equal roots";
  EXPECT_EQ(MV(getIndexOfColorName)(as_tag(tag), name32("green").data(), &index), zylOK);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(MV(getIndexOfColorName)(as_tag(tag), name32("blue").data(), &index), zylErrNameNotFound)
      << "bytes after the terminating zero take part";

  unsigned char name[32];
  EXPECT_EQ(MV(getColorNameOfIndex)(as_tag(tag), 2, name), zylOK);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "green");
  // With four colours the valid indices are 1 to 4, so both 0 and 5 are out of range.
  EXPECT_EQ(MV(getColorNameOfIndex)(as_tag(tag), 0, name), zylErrIndexRange);
  EXPECT_EQ(MV(getColorNameOfIndex)(as_tag(tag), 5, name), zylErrIndexRange);

  zylColor16 pcs{{9, 9, 9, 9}}, device{{9, 9, 9, 9}};
  // Index 3 is the second "red": PCS 700, 800, 900 and device 1, 2, 3. RGB fills three channels,
  // so channel 3 keeps its 9.
  EXPECT_EQ(MV(getColorValueOfIndex)(as_tag(tag), 3, sig("RGB "), sig("Lab "), &pcs, &device), zylOK);
  EXPECT_EQ(pcs.channel[0], 700);
  EXPECT_EQ(pcs.channel[2], 900);
  EXPECT_EQ(pcs.channel[3], 9) << "channels beyond the values stay untouched";
  EXPECT_EQ(device.channel[0], 1);
  EXPECT_EQ(device.channel[2], 3);
  EXPECT_EQ(device.channel[3], 9);

  zylColor16 gray_pcs{}, gray_device{{7, 7, 7, 7}};
  // The PCS value is copied first, then the GRAY space is refused, so gray_device keeps its 7.
  EXPECT_EQ(MV(getColorValueOfIndex)(as_tag(tag), 1, sig("GRAY"), sig("Lab "), &gray_pcs, &gray_device),
            zylErrNotImplemented);
  EXPECT_EQ(gray_pcs.channel[0], 100) << "the PCS value is written before the space is refused";
  EXPECT_EQ(gray_device.channel[0], 7);
  EXPECT_EQ(MV(getColorValueOfIndex)(as_tag(tag), 1, sig("RGB "), sig("Luv "), &pcs, &device),
            zylErrNotImplemented);

  // Records of three coordinates cannot supply four CMYK values.
  zylColor16 cmyk{{5, 5, 5, 5}};
  // CMYK needs four device values but each record has three, so the call fails and cmyk keeps its
  // fives.
  EXPECT_EQ(MV(getColorValueOfIndex)(as_tag(tag), 1, sig("CMYK"), sig("Lab "), &pcs, &cmyk),
            zylErrMalformed);
  EXPECT_EQ(cmyk.channel[0], 5);
}

// The extended call fills as many channels as the space needs: six for 6CLR, leaving channel 6 at
// 77. 7CLR asks for more than the six stored values and is refused.
TEST(NamedLookups, ExtendedRecordsTakeUpToTenChannels) {
  std::vector<uint16_t> values = {1, 2, 3};
  for (uint16_t v = 10; v < 16; ++v) values.push_back(v);
  std::vector<uint8_t> tag = host_ncl2({{"six", values}}, 6);
  zylExColor16 pcs{}, device{};
  device.channel[6] = 77;
  EXPECT_EQ(MV(getColorValueOfIndex_ex)(as_tag(tag), 1, sig("6CLR"), sig("XYZ "), &pcs, &device), zylOK);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(device.channel[i], 10 + i);
  EXPECT_EQ(device.channel[6], 77);
  EXPECT_EQ(MV(getColorValueOfIndex_ex)(as_tag(tag), 1, sig("7CLR"), sig("XYZ "), &pcs, &device),
            zylErrMalformed);
  zylColor16 short_pcs{}, short_device{};
  // The non-extended call does not take a six-channel space at all.
  EXPECT_EQ(MV(getColorValueOfIndex)(as_tag(tag), 1, sig("6CLR"), sig("XYZ "), &short_pcs, &short_device),
            zylErrNotImplemented);
}

// Opens a profile straight from a caller's block through tw_test::memory_descriptor; the block
// must outlive the profile.
class NamedProfileTest : public EngineTest {
 protected:
  zylProfile* open(const std::vector<uint8_t>& block, uint32_t mode = zylAccessRead) {
    zylProfileDescriptor d = tw_test::memory_descriptor(block);
    zylProfile* profile = nullptr;
    EXPECT_EQ(ZYL_OpenProfile(context_, &d, &profile, mode), zylOK);
    return profile;
  }
  void close(zylProfile* profile) { EXPECT_EQ(ZYL_CloseProfile(context_, profile), zylOK); }

  // Builds a file-order profile with the given class, colour space, a Lab PCS and a single ncl2
  // tag.
  static std::vector<uint8_t> named_profile(uint32_t space, uint32_t n, const std::vector<Colour>& colours,
                                            uint32_t device_class = sig("nmcl")) {
    tw_test::ProfileShape shape;
    shape.device_class = device_class;
    shape.color_space = space;
    shape.pcs = sig("Lab ");
    shape.tag(sig("ncl2"), ncl2(colours, n));
    return shape.build();
  }
};

TEST_F(NamedProfileTest, PublicCallsOnAnRgbProfile) {
  std::vector<uint8_t> block = named_profile(sig("RGB "), 3, three_colours());
  zylProfile* profile = open(block);
  ASSERT_NE(profile, nullptr);

  zylNamedProfileInfo info{};
  ASSERT_EQ(ZYL_GetNamedProfileInfo(context_, profile, &info), zylOK);
  EXPECT_EQ(info.vendorFlags, 0x12345678u);
  EXPECT_EQ(info.colourCount, 3u);
  EXPECT_EQ(info.deviceCoordinates, 3u);
  EXPECT_STREQ(info.prefix, "pre");
  EXPECT_STREQ(info.suffix, "suf");

  // Names are passed in fixed 32-byte slots, zero-filled after each string.
  char names[2 * 32] = {};
  std::strcpy(names, "green");
  std::strcpy(names + 32, "red");
  uint32_t indices[2] = {};
  // green is colour 2 and red colour 1, the earlier of the two reds.
  EXPECT_EQ(ZYL_ConvertColorNameToIndex(context_, profile, names, indices, 2), zylOK);
  EXPECT_EQ(indices[0], 2u);
  EXPECT_EQ(indices[1], 1u);

  char back[2 * 32];
  EXPECT_EQ(ZYL_ConvertIndexToColorName(context_, profile, indices, back, 2), zylOK);
  // Turning the indices back into names reproduces both 32-byte slots byte for byte, zero padding
  // included.
  EXPECT_EQ(std::memcmp(back, names, sizeof names), 0);

  zylColor16 pcs[2] = {}, device[2] = {};
  // green's PCS starts at 400, its second device channel is 65535, and red's first device channel
  // is 65535.
  EXPECT_EQ(ZYL_GetNamedColorValue(context_, profile, names, pcs, device, 2), zylOK);
  EXPECT_EQ(pcs[0].channel[0], 400);
  EXPECT_EQ(device[0].channel[1], 65535);
  EXPECT_EQ(device[1].channel[0], 65535);

  // The list stops at the first bad colour; the ones before it are written.
  uint32_t bad[3] = {2, 4, 1};
  // Index 4 is past the three colours. Entry 0 is filled with green's 400, while entry 2, after
  // the bad index, stays 0.
  zylColor16 p3[3] = {}, d3[3] = {};
  EXPECT_EQ(ZYL_GetIndexNamedColorValue(context_, profile, bad, p3, d3, 3), zylErrIndexRange);
  EXPECT_EQ(p3[0].channel[0], 400);
  EXPECT_EQ(p3[2].channel[0], 0);
  uint32_t zero = 0;
  // Index 0 is out of range, as indices start at 1.
  EXPECT_EQ(ZYL_ConvertIndexToColorName(context_, profile, &zero, back, 1), zylErrIndexRange);

  char unknown[32] = "magenta";
  EXPECT_EQ(ZYL_ConvertColorNameToIndex(context_, profile, unknown, indices, 1), zylErrNameNotFound);

  // Arguments.
  EXPECT_EQ(ZYL_GetNamedProfileInfo(context_, profile, nullptr), zylErrBadArgument);
  EXPECT_EQ(ZYL_GetNamedProfileInfo(nullptr, profile, &info), zylErrNoContext);
  // A null profile gives zylErrMissing in the legacy build and zylErrBadArgument otherwise.
  EXPECT_EQ(ZYL_GetNamedProfileInfo(context_, nullptr, &info), TW_LEGACY ? zylErrMissing : zylErrBadArgument);
  EXPECT_EQ(ZYL_ConvertColorNameToIndex(context_, nullptr, names, indices, 1), zylErrMissing);
  EXPECT_EQ(ZYL_GetNamedColorValue(context_, profile, names, nullptr, device, 1), zylErrBadArgument);
  EXPECT_EQ(ZYL_GetIndexNamedColorValue(context_, profile, nullptr, pcs, device, 1), zylErrBadArgument);
  close(profile);
}

// Every block here opens without error; only the named-profile call reports why it cannot answer.
TEST_F(NamedProfileTest, ProfilesThatCannotAnswer) {
  struct Row {
    const char* reason;
    std::vector<uint8_t> block;
    uint32_t mode;
    int expected;
  };
  tw_test::ProfileShape no_tag;
  no_tag.device_class = sig("nmcl");
  std::vector<uint8_t> lying = named_profile(sig("RGB "), 3, three_colours());
  // Announce a fourth colour the tag does not hold: count word of the tag.
  uint32_t tag_offset = (uint32_t(lying[136]) << 24) | (uint32_t(lying[137]) << 16) | (uint32_t(lying[138]) << 8) | lying[139];
  lying[tag_offset + 15] = 4;
  std::vector<uint8_t> rgb = named_profile(sig("RGB "), 3, three_colours());
  // Each row pairs a block and open mode with the result ZYL_GetNamedProfileInfo must return.
  const Row rows[] = {
      {"another class", named_profile(sig("RGB "), 3, three_colours(), sig("mntr")), zylAccessRead, zylErrMalformed},
      {"no ncl2 tag", no_tag.build(), zylAccessRead, zylErrTagNotFound},
      {"more colours announced than held", lying, zylAccessRead, zylErrShortTag},
      {"opened for writing", rgb, zylAccessWrite, zylErrOpenMode},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    zylProfile* profile = open(row.block, row.mode);
    ASSERT_NE(profile, nullptr);
    zylNamedProfileInfo info{};
    EXPECT_EQ(ZYL_GetNamedProfileInfo(context_, profile, &info), row.expected);
    close(profile);
  }
}

// The ext call fills all six device channels. The plain call refuses a six-channel space, but only
// after it has written the PCS value 11.
TEST_F(NamedProfileTest, DeviceValuesOfAnNColourProfile) {
  std::vector<uint16_t> values = {11, 12, 13, 1, 2, 3, 4, 5, 6};
  std::vector<uint8_t> block = named_profile(sig("6CLR"), 6, {{"ink", values}});
  zylProfile* profile = open(block);
  ASSERT_NE(profile, nullptr);
  char name[32] = "ink";
  zylExColor16 pcs{}, device{};
  EXPECT_EQ(ZYL_GetNamedColorValueExt(context_, profile, name, &pcs, &device, 1), zylOK);
  EXPECT_EQ(pcs.channel[2], 13);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(device.channel[i], i + 1);
  zylColor16 p4{}, d4{};
  uint32_t one = 1;
  EXPECT_EQ(ZYL_GetIndexNamedColorValue(context_, profile, &one, &p4, &d4, 1), zylErrNotImplemented);
  EXPECT_EQ(p4.channel[0], 11);
  close(profile);
}

// The nth allocation is failed for n from 1 up to 19, until the call stops reporting
// zylErrNoMemory. If it still fails at 19, the loop ends and the zylOK check fails.
TEST_F(NamedProfileTest, AllocationFailuresEndBalanced) {
  std::vector<uint8_t> block = named_profile(sig("RGB "), 3, three_colours());
  zylProfile* profile = open(block);
  ASSERT_NE(profile, nullptr);
  int result = zylErrNoMemory;
  for (long n = 1; result == zylErrNoMemory && n < 20; ++n) {
    fail_allocation_after(n);
    zylNamedProfileInfo info{};
    result = ZYL_GetNamedProfileInfo(context_, profile, &info);
  }
  // The fault is cleared before close, so closing the profile cannot hit it.
  counting_.failAt = 0;
  EXPECT_EQ(result, zylOK);
  close(profile);
}

}  // namespace
