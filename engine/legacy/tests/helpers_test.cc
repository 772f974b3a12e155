// Byte-order, block and profile-access helpers of the legacy build.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "frame/frame.h"
#include "legacy/legacy.h"
#include "outside_data.h"
#include "zyl_private.h"
#include "zyl_templates.h"

namespace {

// NewBytesToLong and NewBytesToShort take the first byte as the most significant, so they read 12
// 34 56 78 as 0x12345678. BytesToLong and Get16bitsValue take the first byte as the least
// significant and read it as 0x78563412. LongToBytes writes the low byte first, so BytesToLong
// reads its output back as the value it was given.
TEST(ByteOrder, ReadersAndWriterAgree) {
  const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(NewBytesToLong(bytes), 0x12345678u);
  EXPECT_EQ(NewBytesToShort(bytes), 0x1234u);
  EXPECT_EQ(BytesToLong(bytes), 0x78563412u);
  EXPECT_EQ(Get16bitsValue(bytes), 0x3412u);
  uint8_t out[4];
  LongToBytes(out, 0x12345678u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(BytesToLong(out), 0x12345678u);
}

// Bytes compare as int8_t: 0x80 is -128 and so below 0x01, and 0xFF is -1 and so below 0x7F. Only
// the sign of pmemcmp is checked, but BlockCompare must return exactly the same number.
TEST(Blocks, CompareAsSignedBytes) {
  struct Row {
    std::vector<uint8_t> a, b;
    int sign;
    const char* why;
  } rows[] = {
      {{0x80}, {0x01}, -1, "0x80 is -128"},
      {{0x01, 0x7F}, {0x01, 0xFF}, 1, "0x7F above -1"},
      {{5, 6, 7}, {5, 6, 7}, 0, "equal"},
      {{}, {}, 0, "no bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // The length is taken from a alone; every row gives b the same length.
    const uint32_t n = static_cast<uint32_t>(row.a.size());
    const int d = pmemcmp(row.a.data(), row.b.data(), n);
    // (d > 0) - (d < 0) folds any result to -1, 0 or 1, so only the sign is compared with the row.
    EXPECT_EQ((d > 0) - (d < 0), row.sign);
    EXPECT_EQ(BlockCompare(row.a.data(), row.b.data(), n), d);
  }
  // A difference in the third chunk of 32767 bytes.
  std::vector<uint8_t> a(70000, 3), b = a;
  // Chunks are 32767 bytes, so the third chunk starts at 65534, and the only differing byte,
  // 69999, lies in it.
  b[69999] = 0x90;
  // The result is the signed difference of the first unequal pair: 0x90 as int8_t is -112, so 3 -
  // (-112) = 115.
  EXPECT_EQ(BlockCompare(a.data(), b.data(), 70000), 3 - static_cast<int8_t>(0x90));
  // One byte fewer leaves out the only difference.
  EXPECT_EQ(BlockCompare(a.data(), b.data(), 69999), 0);
}

// 70000 bytes are three chunks; a move one byte up or down overlaps the
// source almost entirely, so a chunk copied in the wrong order would carry
// already-moved bytes along.
TEST(Blocks, MoveOverlappingRangesBothWays) {
  // Shifts of ±1 overlap almost the whole range. Shifts of ±40000 are longer than a chunk but
  // still overlap the source by 30000 bytes.
  for (int shift : {1, -1, 40000, -40000}) {
    SCOPED_TRACE(shift);
    // 40000 spare bytes sit on each side of the 70000-byte source at offset 40000, so a shift of
    // -40000 lands at 0 and +40000 ends exactly at the buffer's end.
    std::vector<uint8_t> buffer(70000 + 40000 * 2);
    // i * 7 alone would repeat every 256 bytes; the i / 251 term breaks that period, so a byte
    // taken from a wrong offset is unlikely to match.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7 + i / 251);
    // The copy is taken first because the move overwrites much of the source range.
    const std::vector<uint8_t> before = buffer;
    uint8_t* source = buffer.data() + 40000;
    BlockMove(source, source + shift, 70000);
    // Each destination byte must equal the source byte at the same index before the move; the
    // ASSERT ends the test at the first mismatch.
    for (size_t i = 0; i < 70000; ++i) ASSERT_EQ(source[shift + static_cast<long>(i)], before[40000 + i]) << i;
  }
}

// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// Profile numbers are big-endian; the caller must keep at + 4 within b.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
// The 'desc' tag of a profile file, in file order; empty when it has none.
std::vector<uint8_t> desc_tag(const std::vector<uint8_t>& file) {
  // The 128-byte header is followed by the 4-byte tag count, so a shorter file has no tag table.
  if (file.size() < 132) return {};
  const uint32_t count = be32(file, 128);
  // Each entry is 12 bytes: signature, offset and size. The loop stops at the count or at the
  // first entry that would run past the file. Because i is 64-bit, 12 * (i + 1) cannot wrap.
  for (uint64_t i = 0; i < count && 132 + 12 * (i + 1) <= file.size(); ++i) {
    const size_t at = 132 + 12 * i;
    const uint32_t offset = be32(file, at + 4), size = be32(file, at + 8);
    // An entry counts only when its signature matches, its data range fits the file (the sum is
    // taken in 64 bits) and the data starts with the same signature.
    if (be32(file, at) == 0x64657363 && uint64_t{offset} + size <= file.size() &&
        be32(file, offset) == 0x64657363)
      return std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + size);
  }
  // Callers treat the empty result as "skip this file".
  return {};
}

// Real 'desc' tags: to host order the ASCII count reads as stored; twice is
// the identity; every truncation is converted without reading or writing
// past its size (each copy sits in a block of exactly that size).
TEST(SwapDescText, RealTagsRoundTripAndTruncationsStayInside) {
  // This counts the files that really gave a tag, so the test fails if every file was absent or
  // had none.
  int used = 0;
  for (const char* path : {"/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/LCMSLABI.ICM",
                           "/usr/share/color/icc/ghostscript/srgb.icc",
                           "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"}) {
    SCOPED_TRACE(path);
    // Profiles that are missing or unusable on this machine are skipped, not failed.
    if (!tw_test::outside_file_usable(path)) continue;
    const std::vector<uint8_t> tag = desc_tag(read_file(path));
    if (tag.empty()) continue;
    ++used;
    std::vector<uint8_t> host = tag;
    SwapDescTextDataICC32(host.data(), static_cast<uint32_t>(host.size()));
    uint32_t count;
    // After conversion to host order, a memcpy read of the ASCII count at offset 8 must give the
    // stored big-endian value; for example, 00 00 00 05 reads as 5 both ways.
    std::memcpy(&count, host.data() + 8, 4);
    EXPECT_EQ(count, be32(tag, 8));
    // Converting a second time must give back the stored bytes exactly.
    SwapDescTextDataICC32(host.data(), static_cast<uint32_t>(host.size()));
    EXPECT_EQ(host, tag);
    // Nothing is asserted for these lengths. A read or write past size shows only under a memory
    // checker, which the exact-size blocks make possible.
    for (size_t size = 0; size < tag.size(); ++size) {
      // A size of 0 still gets a one-byte block, and the call is told 0 bytes.
      std::unique_ptr<uint8_t[]> exact(new uint8_t[size == 0 ? 1 : size]);
      std::memcpy(exact.get(), tag.data(), size);
      SwapDescTextDataICC32(exact.get(), static_cast<uint32_t>(size));
    }
  }
  EXPECT_GT(used, 0) << "no profile with a 'desc' tag was found";
}

// Counts that point far past the data: the conversion stops at the first
// field that does not fit.
TEST(SwapDescText, CountsBeyondTheDataAreRefused) {
  // The big-endian count 0xFFFFFFF0 claims far more text than the 14 bytes hold. The signature and
  // count are reversed in place; 'a' and its NUL stay as they are.
  std::vector<uint8_t> tag = {'d', 'e', 's', 'c', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF0, 'a', 0};
  const std::vector<uint8_t> swapped_count = {'c', 's', 'e', 'd', 0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 'a', 0};
  SwapDescTextDataICC32(tag.data(), static_cast<uint32_t>(tag.size()));
  EXPECT_EQ(tag, swapped_count);
  // The ASCII part (count 2, 'a', NUL) fits. Then come a language code of 0 and a Unicode count of
  // 0x7FFFFFFF, which runs far past the 24 bytes, so bytes 22 and 23 are never reached.
  std::vector<uint8_t> unicode = {'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 2, 'a', 0,
                                  0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2};
  SwapDescTextDataICC32(unicode.data(), static_cast<uint32_t>(unicode.size()));
  EXPECT_EQ(unicode[22], 1) << "the ScriptCode position lies past the end; nothing swapped there";
}

TEST(FindSystemDirectory, FixedBaseFolderWithinThePathLimit) {
  // A client's buffer for a system folder path: 255 bytes. Everything past
  // the base and its NUL stays as it was.
  std::string buffer(255, 'x');
  EXPECT_EQ(findSystemDirectory(buffer.data()), zylOK);
  const std::string base = TW_SYSTEM_BASE_DIR_FOR_TESTS;
  // c_str() stops at the first NUL, so this is exactly the string the call wrote.
  EXPECT_EQ(std::string(buffer.c_str()), base);
  // Every byte from just past the NUL to the end must still be 'x'.
  EXPECT_EQ(buffer.find_first_not_of('x', base.size() + 1), std::string::npos);
  EXPECT_EQ(findSystemDirectory(nullptr), zylErrBadArgument);
}

// The fixture adds nothing; it gives these tests the engine context (context_, words()).
class ProfileHelpers : public EngineTest {};

// The first character becomes the most significant byte. Casting through uint8_t keeps a character
// above 0x7F from sign-extending.
uint32_t sig(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint8_t(s[3]);
}

TEST_F(ProfileHelpers, WhitePointWithAndWithoutTheTag) {
  zylProfile* profile = nullptr;
  ASSERT_EQ(ZYL_CreateTemplateProfile(context_, sig("mntr"), sig("RGB "), &profile), zylOK);
  // The result is not checked; whether or not the template had the tag, it is gone afterwards.
  ZYL_RemoveProfileTag(context_, profile, sig("wtpt"));
  float xyz[3];
  // Without the tag, the white point comes from the header illuminant, scaled so that Y is 100.
  ASSERT_EQ(GetWhitePointFromICProfile(words(), profile, xyz), zylOK);
  EXPECT_NEAR(xyz[0], 96.42, 0.01) << "the header illuminant, D50";
  EXPECT_NEAR(xyz[1], 100.0, 0.01);
  EXPECT_NEAR(xyz[2], 82.49, 0.01);
  // The XYZ values are fixed-point numbers with 65536 as 1.0: 62289 / 65536 = 0.9505, which gives
  // 95.05, and 71372 / 65536 = 1.0891, which gives about 108.9.
  const int32_t tag[5] = {static_cast<int32_t>(sig("XYZ ")), 0, 62289, 65536, 71372};  // D65
  ASSERT_EQ(ZYL_SetProfileTag(context_, profile, tag, sig("wtpt"), sizeof tag), zylOK);
  ASSERT_EQ(GetWhitePointFromICProfile(words(), profile, xyz), zylOK);
  EXPECT_NEAR(xyz[0], 95.05, 0.01);
  EXPECT_NEAR(xyz[2], 108.906, 0.01);
  // A null context is refused before the profile is read.
  EXPECT_EQ(GetWhitePointFromICProfile(nullptr, profile, xyz), zylErrNoContext);
  EXPECT_EQ(ZYL_CloseProfile(context_, profile), zylOK);
}

TEST_F(ProfileHelpers, AsciiDescriptionCount) {
  zylProfile* profile = nullptr;
  ASSERT_EQ(ZYL_CreateTemplateProfile(context_, sig("mntr"), sig("RGB "), &profile), zylOK);
  // A 24-byte tag: type, reserved word, ASCII count 5, then "abcd" with its NUL in the fourth
  // word.
  uint32_t tag[6] = {sig("desc"), 0, 5, 0, 0, 0};
  std::memcpy(&tag[3], "abcd", 5);
  ASSERT_EQ(ZYL_SetProfileTag(context_, profile, tag, sig("dmdd"), sizeof tag), zylOK);
  uint32_t count = 0;
  EXPECT_EQ(getASCIIDescription(words(), profile, sig("dmdd"), sizeof tag, &count), zylOK);
  // The count includes the NUL.
  EXPECT_EQ(count, 5u);
  // Eight bytes end just where the count would start.
  EXPECT_EQ(getASCIIDescription(words(), profile, sig("dmdd"), 8, &count), zylErrShortTag)
      << "a size that cannot hold the count";
  EXPECT_EQ(getASCIIDescription(words(), profile, sig("dmnd"), 24, &count), zylErrTagNotFound);
  // With the fixture's allocation failure armed, the lookup's allocation failure comes back as
  // zylErrNoMemory.
  fail_allocation_after(1);
  EXPECT_EQ(getASCIIDescription(words(), profile, sig("dmdd"), sizeof tag, &count), zylErrNoMemory);
  EXPECT_EQ(ZYL_CloseProfile(context_, profile), zylOK);
}

TEST_F(ProfileHelpers, HeaderOfAFile) {
  const std::string path = "/usr/share/color/icc/sRGB.icc";
  if (!tw_test::outside_file_usable(path)) return;
  const std::vector<uint8_t> file = read_file(path);
  zylProfileDescriptor where{};
  where.version = ZYL_DESCRIPTOR_VERSION;
  where.locationType = zylLocationFile;
  // snprintf bounds the path to the field and always ends it with a NUL.
  std::snprintf(where.location.path, sizeof where.location.path, "%s", path.c_str());
  // 148 bytes are the 128-byte header, the 4-byte tag count and the first 16 bytes of the tag
  // table.
  uint8_t header[148];
  ASSERT_EQ(GetICProfileHeader(words(), &where, header), zylOK);
  uint32_t size, count;
  std::memcpy(&size, header, 4);
  std::memcpy(&count, header + 128, 4);
  // Size and count come back in host order: a memcpy read equals the big-endian value in the file.
  EXPECT_EQ(size, be32(file, 0));
  EXPECT_EQ(count, be32(file, 128));
  // The tag-table bytes are copied without conversion.
  EXPECT_EQ(0, std::memcmp(header + 132, file.data() + 132, 16)) << "tag-table bytes as stored";
  std::snprintf(where.location.path, sizeof where.location.path, "%s", "/nonexistent/x.icc");
  // A profile file that does not exist is reported as zylErrFile.
  EXPECT_EQ(GetICProfileHeader(words(), &where, header), zylErrFile);
}

TEST_F(ProfileHelpers, InvertGammaTables) {
  uint8_t tables[3 * 256];
  // Three 256-entry identity tables, each running 0 to 255; inverting the identity must give it
  // back byte for byte.
  for (int i = 0; i < 3 * 256; ++i) tables[i] = static_cast<uint8_t>(i % 256);
  ASSERT_EQ(InvertGammaTable(words(), tables), zylOK);
  for (int i = 0; i < 3 * 256; ++i) ASSERT_EQ(tables[i], i % 256) << "the identity inverts to itself";
  EXPECT_EQ(InvertGammaTable(nullptr, tables), zylErrNoContext);
}

}  // namespace

namespace {

// A profile whose private information announces a PI table (option word 2)
// or not, and PI tables stored as the engine's link writer stores them
// (key 1, 16-byte header naming the mapping) or under the mapping itself.
class SubTable : public EngineTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first so that context_ exists before the profile is made.
    EngineTest::SetUp();
    ASSERT_EQ(ZYL_CreateTemplateProfile(context_, sig("link"), sig("RGB "), &profile_), zylOK);
  }
  void TearDown() override {
    // profile_ stays null if SetUp failed before creating it. The profile is closed before the
    // base TearDown.
    if (profile_ != nullptr) {
      EXPECT_EQ(ZYL_CloseProfile(context_, profile_), zylOK);
    }
    EngineTest::TearDown();
  }
  // Word 1 is always set. Word 4 holds the option only when the block has at least 20 bytes, so a
  // 16-byte block carries no option. Words are written in host order.
  void set_option(uint32_t option, uint32_t bytes = 20) {
    std::vector<uint32_t> info(bytes / 4, 0);
    info[1] = 0x02000000;
    if (bytes >= 20) info[4] = option;
    ASSERT_EQ(ZYL_SetPrivateInfo(context_, profile_, info.data(), bytes), zylOK);
  }
  std::vector<uint8_t> cells(int g, int channels) {
    // (g - 1)^3 cells times channels; for example, g = 5 with 3 channels gives 4 * 4 * 4 * 3 = 192
    // bytes, filled with i * 3 + 1 so that copies can be compared.
    std::vector<uint8_t> out(static_cast<size_t>((g - 1) * (g - 1) * (g - 1) * channels));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 3 + 1);
    return out;
  }
  void store_link_table(uint32_t parent, const std::vector<uint8_t>& data, int g, int channels) {
    std::vector<uint8_t> table(16 + data.size());
    const uint32_t head[2] = {1, parent};
    std::memcpy(table.data(), head, 8);
    // Header bytes 8 to 12 are 3, 8, the channel count, 8 and the grid size. Bytes 13 to 15 stay
    // zero, and the cells follow at 16.
    table[8] = 3, table[9] = 8, table[10] = static_cast<uint8_t>(channels), table[11] = 8;
    table[12] = static_cast<uint8_t>(g);
    std::memcpy(table.data() + 16, data.data(), data.size());
    ASSERT_EQ(ZYL_SetPITable(context_, profile_, 1, table.data(), static_cast<uint32_t>(table.size())), zylOK);
  }
  int get(uint32_t kind, int g, int channels, uint8_t** table) {
    // Only the kind, the grid size and the channel count vary; every other argument is 0.
    return GetInterpolationSubTable(words(), profile_, kind, 0, 0, 0, 0, 0, 0,
                                    static_cast<uint16_t>(g), 0, static_cast<uint16_t>(channels), table);
  }
  // Created in SetUp and closed in TearDown.
  zylProfile* profile_ = nullptr;
};

TEST_F(SubTable, FindsTheEngineOwnLinkTable) {
  set_option(2);
  const std::vector<uint8_t> data = cells(5, 3);
  store_link_table(sig("A2B0"), data, 5, 3);
  uint8_t* table = nullptr;
  // Kind 3 finds the table stored for A2B0. The returned block belongs to the caller, who frees it
  // with ctx_free.
  ASSERT_EQ(get(3, 5, 3, &table), zylOK);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(table, table + data.size()), data);
  tw::ctx_free(context_, table);
  // A non-null start value shows that a failed lookup writes null.
  table = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(get(0, 5, 3, &table), zylErrPrivateInfo) << "the link's table belongs to A2B0, not B2A0";
  EXPECT_EQ(table, nullptr);
  // The grid size and channel count must both match the header's.
  EXPECT_EQ(get(3, 9, 3, &table), zylErrPrivateInfo) << "a grid size that does not match";
  EXPECT_EQ(get(3, 5, 4, &table), zylErrPrivateInfo) << "a channel count that does not match";
}

TEST_F(SubTable, TableUnderTheMappingSignature) {
  set_option(2);
  const std::vector<uint8_t> data = cells(3, 1);
  // The table is stored under the mapping's own signature with no header. It is compared from its
  // first byte, so nothing is skipped.
  ASSERT_EQ(ZYL_SetPITable(context_, profile_, sig("gamt"), data.data(), static_cast<uint32_t>(data.size())), zylOK);
  uint8_t* table = nullptr;
  ASSERT_EQ(get(5, 3, 1, &table), zylOK);
  EXPECT_EQ(std::vector<uint8_t>(table, table + data.size()), data);
  tw::ctx_free(context_, table);
}

TEST_F(SubTable, PrivateInformationDecides) {
  uint8_t* table = reinterpret_cast<uint8_t*>(1);
  // Option 1 succeeds and returns no table.
  set_option(1);
  EXPECT_EQ(get(3, 5, 3, &table), zylOK);
  EXPECT_EQ(table, nullptr) << "option 1: no table";
  set_option(2, 16);
  EXPECT_EQ(get(3, 5, 3, &table), zylErrTagNotFound) << "private information of 16 bytes";
  set_option(2);
  EXPECT_EQ(get(3, 5, 3, &table), zylErrTagNotFound) << "announced but absent";
  store_link_table(sig("A2B0"), cells(5, 3), 5, 3);
  // Whichever of the first three allocations fails, the result is zylErrNoMemory and the out
  // pointer is null.
  for (long fail = 1; fail <= 3; ++fail) {
    fail_allocation_after(fail);
    EXPECT_EQ(get(3, 5, 3, &table), zylErrNoMemory) << fail;
    EXPECT_EQ(table, nullptr);
  }
}

// The test machine has no system profile folder of the engine's own: the
// failure of the search (here, of opening the folder) comes back, never a
// success, and the out descriptor is not written.
TEST_F(ProfileHelpers, DefaultProfileDescFailsWithoutAMatch) {
  const std::string path = "/usr/share/color/icc/sRGB.icc";
  if (!tw_test::outside_file_usable(path)) return;
  zylProfileDescriptor source{};
  source.version = ZYL_DESCRIPTOR_VERSION;
  source.locationType = zylLocationFile;
  std::snprintf(source.location.path, sizeof source.location.path, "%s", path.c_str());
  zylProfileDescriptor out{};
  // 77 is a marker; it must survive a failed search.
  out.locationType = 77;
  const int result = GetDefaultProfileDesc(words(), &source, &out);
  // Only failure is required, not a specific code.
  EXPECT_NE(result, zylOK);
  EXPECT_EQ(out.locationType, 77u);
  std::snprintf(source.location.path, sizeof source.location.path, "%s", "/nonexistent/a.icc");
  EXPECT_NE(GetDefaultProfileDesc(words(), &source, &out), zylOK);
  EXPECT_EQ(GetDefaultProfileDesc(nullptr, &source, &out), zylErrNoContext);
}

}  // namespace
