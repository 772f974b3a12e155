/*
 * Tests the profile header record and the private information tag on small profiles built in
 * memory. The number of bytes ZYL_GetProfileInfo writes depends on the descriptor and client
 * versions. Format 1.1 attributes come back rotated. The private block is reported at its length,
 * is copied up to the asked length only, and a stored length the tag cannot hold makes the open
 * fail. The last test also covers reading and setting the format version, including through a
 * short 12-byte tag.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine_fixture.h"
#include "profile_test_util.h"

namespace {

using namespace tw::profile::test;
using tw::four_cc;

class HeaderPrivate : public EngineTest {};

// The tag holds its signature, a zero word, the stored length, 0x02000000 and the format, then
// filler words 8, 12, and so on while below payload_length. With payload_length 8 the loop never
// runs and the tag is 20 bytes.
ByteVec private_info(uint32_t format, uint32_t payload_length, uint32_t stored_length) {
  ByteVec tag = be32s({tw::profile::kPrivateInfoTag, 0, stored_length, 0x02000000, format});
  for (uint32_t i = 8; i < payload_length; i += 4) put_be32(tag, i);
  return tag;
}

TEST_F(HeaderPrivate, InfoLengthFollowsTheInterfaceVersions) {
  ProfileShape shape;
  ByteVec file = build_profile(shape);
  // length is the number of info bytes the engine may write for that version pair; a byte at that
  // offset must keep its 0xAB fill.
  struct Row {
    uint32_t version, client, length;
    const char* why;
  } rows[] = {{0x01000000, 0x03010000, 80, "old descriptor"},
              {0x02000000, 0x01050000, 80, "old client"},
              {0x02000000, 0x02000000, 84, "client 2.0"},
              {0x02000000, 0x03010000, 128, "current client"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylProfileDescriptor where = memory_descriptor(file.data(), false);
    where.version = row.version;
    where.clientVersion = row.client;
    ScopedProfile p(context_, where, zylAccessReadWrite);
    ASSERT_EQ(p.result, zylOK);
    zylProfileInfo info;
    // The 0xAB fill marks every byte the call leaves alone.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(ZYL_GetProfileInfo(context_, p.profile, &info), zylOK);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info);
    EXPECT_EQ(info.magic, tw::profile::kAcsp);
    // At 128 the whole record is written, so there is no byte past it to check.
    if (row.length < 128) {
      EXPECT_EQ(bytes[row.length], 0xAB) << "nothing past the client's record";
    }
    info.renderingIntent = 3;
    ASSERT_EQ(ZYL_SetProfileInfo(context_, p.profile, &info), zylOK);
    // Setting the info writes through to the open profile's in-memory header.
    EXPECT_EQ(p.profile->header->header.renderingIntent, 3u);
  }
  EXPECT_EQ(ZYL_GetProfileInfo(context_, nullptr, nullptr), zylErrBadArgument);
}

TEST_F(HeaderPrivate, AttributesOfFormatOnePointOneAreRotated) {
  ProfileShape shape;
  shape.tags = {{tw::profile::kPrivateInfoTag, private_info(0x01010000, 8, 8)}};
  ByteVec file = build_profile(shape);
  // Bytes 56 to 63 get 1 to 8, and the read returns them rotated left by two: 3 4 5 6 7 8 1 2.
  for (int i = 0; i < 8; ++i) file[56 + i] = uint8_t(i + 1);
  ScopedProfile p(context_, memory_descriptor(file.data(), false), zylAccessRead);
  ASSERT_EQ(p.result, zylOK);
  zylProfileInfo info;
  ASSERT_EQ(ZYL_GetProfileInfo(context_, p.profile, &info), zylOK);
  const uint8_t expected[8] = {3, 4, 5, 6, 7, 8, 1, 2};
  EXPECT_EQ(0, std::memcmp(info.attributes, expected, 8));
}

TEST_F(HeaderPrivate, PrivateInfoReadsWhatIsStoredAndNoMore) {
  ProfileShape shape;
  shape.tags = {{tw::profile::kPrivateInfoTag, private_info(0x01070000, 268, 268)}};
  ByteVec file = build_profile(shape);
  ScopedProfile p(context_, memory_descriptor(file.data(), false), zylAccessRead);
  ASSERT_EQ(p.result, zylOK);
  uint32_t length = 0;
  // A null buffer asks only for the length.
  ASSERT_EQ(ZYL_GetPrivateInfo(context_, p.profile, nullptr, &length), zylOK);
  EXPECT_EQ(length, 300u);
  uint32_t got[4] = {9, 9, 9, 9};
  // Asking for 8 bytes yields just the first two payload words; got[2] keeps its 9.
  length = 8;
  ASSERT_EQ(ZYL_GetPrivateInfo(context_, p.profile, got, &length), zylOK);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(got[0], 0x02000000u);
  EXPECT_EQ(got[1], 0x01070000u);
  EXPECT_EQ(got[2], 9u) << "nothing past the asked length";
  unsigned long format = 0;
  EXPECT_EQ(MV(GetProfileFormatVersion)(words(), p.profile, &format), zylOK);
  EXPECT_EQ(format, 0x01070000ul);

  // A stored length that the tag cannot hold is corrupt.
  ProfileShape bad;
  // The tag claims 200 stored bytes but holds only 8 payload bytes, so the open is refused and the
  // output stays null.
  bad.tags = {{tw::profile::kPrivateInfoTag, private_info(0x01000000, 8, 200)}};
  ByteVec bad_file = build_profile(bad);
  zylProfileDescriptor where = memory_descriptor(bad_file.data(), false);
  zylProfile* profile = nullptr;
  EXPECT_EQ(ZYL_OpenProfile(context_, &where, &profile, 1), zylErrPrivateInfo);
  EXPECT_EQ(profile, nullptr);

  ProfileShape none;
  ByteVec plain = build_profile(none);
  ScopedProfile q(context_, memory_descriptor(plain.data(), false), zylAccessReadWrite);
  ASSERT_EQ(q.result, zylOK);
  format = 7;
  // Without a private tag the format is reported missing and the output is reset to 0.
  EXPECT_EQ(MV(GetProfileFormatVersion)(words(), q.profile, &format), zylErrTagNotFound);
  EXPECT_EQ(format, 0ul);
  // Writing a short private information block reads nothing past it.
  std::unique_ptr<uint8_t[]> short_tag(new uint8_t[12]);
  const uint32_t head[3] = {tw::profile::kPrivateInfoTag, 0, 0};
  std::memcpy(short_tag.get(), head, 12);
  ASSERT_EQ(ZYL_SetProfileTag(context_, q.profile, short_tag.get(), tw::profile::kPrivateInfoTag, 12), zylOK);
  // A tag too short to carry a format leaves the format version at 0.
  EXPECT_EQ(q.profile->privateFormatVersion, 0u);
  uint32_t payload[2] = {0x02000000, 0x01060000};
  // The second payload word becomes the format version, and the profile's descCountsChars flag
  // then reads 1.
  ASSERT_EQ(ZYL_SetPrivateInfo(context_, q.profile, payload, sizeof payload), zylOK);
  EXPECT_EQ(q.profile->privateFormatVersion, 0x01060000u);
  EXPECT_EQ(q.profile->descCountsChars, 1u);
  length = sizeof got;
  ASSERT_EQ(ZYL_GetPrivateInfo(context_, q.profile, got, &length), zylOK);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(got[1], 0x01060000u);
}

}  // namespace
