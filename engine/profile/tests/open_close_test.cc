/*
 * Tests ZYL_OpenProfile and ZYL_CloseProfile on the fixture's context_. They cover the order and
 * codes of the argument checks, a read-write open of a path that does not exist, and a corpus read
 * through file and memory descriptors in both byte orders and both modes. They also check how a
 * read-write file open realigns odd-sized tags while keeping shared data, and how private version
 * tags are checked. A failed reopen by reference must leave the caller's profile open, and
 * HasICMagic and SortProfileData are reached through MV. Profiles are built with build_profile or
 * copied into scratch_dir first, because read-write opens need a writable file.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine_fixture.h"
#include "outside_data.h"
#include "profile_test_util.h"

namespace {

using namespace tw::profile::test;
using tw::four_cc;

class OpenClose : public EngineTest {};

// The mode and descriptor version are refused before the file is touched: those rows name a path
// that does not exist yet still get zylErrAccessMode or zylErrDescriptorVersion instead of
// zylErrFile. Under TW_LEGACY bit 31 of the mode takes part in the mode check. Otherwise it is
// ignored, the mode reads as 1, and the open fails only on the missing file.
TEST_F(OpenClose, ArgumentChecksInOrder) {
  zylProfileDescriptor where = file_descriptor("/nonexistent/profile.icc");
  // A non-null sentinel, so the check after a failing call proves the call writes null into the
  // output rather than leaving it untouched.
  zylProfile* profile = reinterpret_cast<zylProfile*>(0x10);
  EXPECT_EQ(ZYL_OpenProfile(context_, &where, nullptr, 1), zylErrBadArgument);
  EXPECT_EQ(ZYL_OpenProfile(nullptr, &where, &profile, 1), zylErrNoContext);
  EXPECT_EQ(profile, nullptr);
  struct Row {
    uint32_t version, type, mode;
    int result;
    const char* why;
  } rows[] = {
      {ZYL_DESCRIPTOR_VERSION, zylLocationFile, 4, zylErrAccessMode, "mode 4"},
      {ZYL_DESCRIPTOR_VERSION, zylLocationFile, 0, zylErrAccessMode, "mode 0"},
#if TW_LEGACY
      {ZYL_DESCRIPTOR_VERSION, zylLocationFile, 0x80000001u, zylErrAccessMode, "bit 31 counts"},
#else
      {ZYL_DESCRIPTOR_VERSION, zylLocationFile, 0x80000001u, zylErrFile, "bit 31 ignored"},
#endif
      {ZYL_DESCRIPTOR_VERSION + 1, zylLocationFile, 1, zylErrDescriptorVersion, "descriptor too new"},
      {ZYL_DESCRIPTOR_VERSION, zylLocationFile, 1, zylErrFile, "missing file for reading"},
      {ZYL_DESCRIPTOR_VERSION, zylLocationMemory, 1, zylErrMissing, "type 1 without block"},
      {ZYL_DESCRIPTOR_VERSION, zylLocationMemoryFileOrder, 1, zylErrMalformed, "type 4 without block"},
      {ZYL_DESCRIPTOR_VERSION, 2, 1, zylErrLocation, "unknown location type"},
      {ZYL_DESCRIPTOR_VERSION, 7, 3, zylErrLocation, "unknown location type"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylProfileDescriptor d = where;
    d.version = row.version;
    d.locationType = row.type;
    // Non-file rows zero the location so the memory types see no block. For the same empty
    // location, type 1 answers zylErrMissing and type 4 answers zylErrMalformed.
    if (row.type != zylLocationFile) std::memset(&d.location, 0, sizeof d.location);
    // Reset the sentinel on every row; a previous row's null would hide a call that leaves the
    // output alone.
    profile = reinterpret_cast<zylProfile*>(0x10);
    EXPECT_EQ(ZYL_OpenProfile(context_, &d, &profile, row.mode), row.result);
    EXPECT_EQ(profile, nullptr);
  }
#if TW_LEGACY
  // A null profile is an error only in the legacy build; otherwise closing it is a no-op that
  // succeeds.
  EXPECT_EQ(ZYL_CloseProfile(context_, nullptr), zylErrMissing);
#else
  EXPECT_EQ(ZYL_CloseProfile(context_, nullptr), zylOK);
#endif
  // Even with a null profile, the missing context is what gets reported.
  EXPECT_EQ(ZYL_CloseProfile(nullptr, nullptr), zylErrNoContext);
}

// Opening a nonexistent path read-write gives an empty in-memory profile: default header version,
// no tags, a tag buffer already allocated. The open itself creates no file.
TEST_F(OpenClose, MissingPathInReadWriteModeIsANewProfile) {
  std::string path = scratch_dir() + "/new_rw.icc";
  // Delete any file left by an earlier run; otherwise the open would read an existing profile
  // instead of making a new one.
  std::remove(path.c_str());
  zylProfileDescriptor where = file_descriptor(path);
  ScopedProfile rw(context_, where, zylAccessReadWrite);
  ASSERT_EQ(rw.result, zylOK);
  EXPECT_EQ(rw.profile->header->header.version, 0x02100000u);
  EXPECT_EQ(rw.profile->header->count, 0u);
  EXPECT_NE(rw.profile->tagData, nullptr);
  EXPECT_FALSE(file_exists(path)) << "opening writes nothing";
}

// The central property of the open path: a profile reads the same through
// every way in, and the host-order bytes go back to exactly the file's.
TEST_F(OpenClose, CorpusReadsTheSameInEveryMode) {
  auto paths = corpus_paths();
  TW_REQUIRE_OUTSIDE_DATA(!paths.empty() && tw_test::icc_corpus_installed(), "no ICC corpus installed");
  for (const std::string& source : paths) {
    SCOPED_TRACE(source);
    ByteVec file = read_file(source);
    // Read-write mode needs a writable file: work on a copy.
    std::string path = scratch_dir() + "/" + base_name(source);
    write_file(path, file);
    // The whole file converted once to host order: the expected bytes for every tag, and the block
    // for the host-order memory descriptors.
    ByteVec host = host_order_image(words(), file);
    // Six ways in: a file and two memory descriptors, each opened read and read-write. The bool
    // marks whether the block is already in host order.
    struct Way {
      zylProfileDescriptor where;
      uint32_t mode;
      const char* why;
    } ways[] = {
        {file_descriptor(path), zylAccessRead, "file, read"},
        {file_descriptor(path), zylAccessReadWrite, "file, read-write"},
        {memory_descriptor(file.data(), false), zylAccessRead, "memory in file order, read"},
        {memory_descriptor(file.data(), false), zylAccessReadWrite, "memory in file order, read-write"},
        {memory_descriptor(host.data(), true), zylAccessRead, "memory in host order, read"},
        {memory_descriptor(host.data(), true), zylAccessReadWrite, "memory in host order, read-write"},
    };
    // The file's own tag table (signature, offset, size), parsed from the stored bytes; every way
    // is compared against it.
    auto table = file_table(file);
    for (const Way& way : ways) {
      SCOPED_TRACE(way.why);
      ScopedProfile p(context_, way.where, way.mode);
      ASSERT_EQ(p.result, zylOK);
      std::vector<TagBytes> tags;
      ASSERT_EQ(read_all_tags(context_, p.profile, &tags), zylOK);
      ASSERT_EQ(tags.size(), table.size());
      // Index by signature, since the tags may come back in another order than the file's table.
      std::map<uint32_t, const TableEntry*> by_sig;
      for (const auto& e : table) by_sig.emplace(e.sig, &e);
      for (const TagBytes& t : tags) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&t.sig), 4));
        const TableEntry* e = by_sig.at(t.sig);
        // A read-write file profile keeps its tags at whole words: the
        // rounded-up tail is zero.
        ASSERT_GE(t.bytes.size(), e->size);
        // (size + 3) & ~3 rounds up to a whole word: a 111-byte tag may come back as at most 112
        // bytes, with the last byte zero.
        ASSERT_LE(t.bytes.size(), (e->size + 3u) & ~3u);
        for (size_t i = e->size; i < t.bytes.size(); ++i) EXPECT_EQ(t.bytes[i], 0);
        // Only the first e->size bytes are compared; any padding was checked just above.
        ByteVec mine(t.bytes.begin(), t.bytes.begin() + e->size);
        ByteVec expected(host.begin() + e->offset, host.begin() + e->offset + e->size);
        EXPECT_EQ(mine, expected) << "host-order bytes differ";
        // The file-order conversion must invert the host conversion exactly, so the stored bytes
        // come back unchanged.
        ByteVec back = to_file_order(words(), mine);
        ByteVec stored(file.begin() + e->offset, file.begin() + e->offset + e->size);
        EXPECT_EQ(back, stored) << "conversion does not go back to the file's bytes";
      }
    }
  }
}

// Builds a desc tag from three 32-bit words (signature, reserved, text length 4), then "abc" and
// its terminator, then zeros up to total bytes. With 111 the tag ends on an odd size.
ByteVec desc_tag(size_t total) {
  ByteVec t = be32s({tw::four_cc("desc"), 0, 4});
  for (char c : std::string("abc")) t.push_back(uint8_t(c));
  t.push_back(0);
  while (t.size() < total) t.push_back(0);
  return t;
}

// In this packed profile desc is 111 bytes, so wtpt would start off a word boundary. The
// read-write open must round desc to 112 and put wtpt right after it. gTRC has no bytes of its own
// and must keep rTRC's offset.
TEST_F(OpenClose, ReadWriteFileRealignsOddSizesAndKeepsSharing) {
  ProfileShape shape;
  shape.packed = true;
  shape.tags = {{tw::four_cc("desc"), desc_tag(111)},
                {tw::four_cc("wtpt"), be32s({tw::four_cc("XYZ "), 0, 1, 2, 3})},
                {tw::four_cc("rTRC"), be32s({tw::four_cc("curv"), 0, 0})},
                {tw::four_cc("gTRC"), {}, 2}};
  ByteVec file = build_profile(shape);
  std::string path = scratch_dir() + "/odd.icc";
  write_file(path, file);
  ScopedProfile p(context_, file_descriptor(path), zylAccessReadWrite);
  ASSERT_EQ(p.result, zylOK);
  icTag* table = tw::profile::tag_table(p.profile->header);
  std::map<uint32_t, icTag> by_sig;
  // Index the in-memory table by signature, since the open may have reordered it.
  for (uint32_t i = 0; i < p.profile->header->count; ++i) by_sig[table[i].sig] = table[i];
  const icTag& desc = by_sig[tw::four_cc("desc")];
  const icTag& wtpt = by_sig[tw::four_cc("wtpt")];
  EXPECT_EQ(desc.size, 112u);
  EXPECT_EQ(wtpt.offset, desc.offset + 112);
  EXPECT_EQ(by_sig[tw::four_cc("rTRC")].offset, by_sig[tw::four_cc("gTRC")].offset);
  // wtpt is five words. Words 2 and 4 hold the first and last of 1, 2, 3, so they show the moved
  // data came through intact and in host order.
  uint32_t xyz[5];
  uint32_t length = sizeof xyz;
  ASSERT_EQ(ZYL_GetProfileTag(context_, p.profile, xyz, tw::four_cc("wtpt"), &length), zylOK);
  EXPECT_EQ(xyz[2], 1u);
  EXPECT_EQ(xyz[4], 3u);
  EXPECT_LE(p.profile->tagDataUsed, p.profile->tagDataCapacity);
}

// A private info tag whose 8-byte payload holds the writer's engine version and then the private
// format version.
ByteVec private_info_tag(uint32_t engine, uint32_t format) {
  return be32s({tw::profile::kPrivateInfoTag, 0, 8, engine, format});
}

// Neither the engine version nor the format version in the tag may exceed ZYL_ENGINE_VERSION. A
// profile failing either is refused in both modes tried, and the output is set back to null.
TEST_F(OpenClose, PrivateVersionsAreChecked) {
  struct Row {
    uint32_t engine, format;
    int result;
    const char* why;
  } rows[] = {
      {ZYL_ENGINE_VERSION, ZYL_ENGINE_VERSION, zylOK, "this engine's own versions"},
      {ZYL_ENGINE_VERSION + 1, 0x01000000, zylErrVersion, "written by a newer engine"},
      {0x01000000, ZYL_ENGINE_VERSION + 1, zylErrVersion, "newer private format"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ProfileShape shape;
    shape.tags = {{tw::profile::kPrivateInfoTag, private_info_tag(row.engine, row.format)}};
    ByteVec file = build_profile(shape);
    for (uint32_t mode : {1u, 3u}) {
      zylProfileDescriptor where = memory_descriptor(file.data(), false);
      zylProfile* profile = reinterpret_cast<zylProfile*>(0x10);
      EXPECT_EQ(ZYL_OpenProfile(context_, &where, &profile, mode), row.result);
      if (row.result == zylOK) {
        // A successful open records the format version read from the tag.
        EXPECT_EQ(profile->privateFormatVersion, row.format);
        ZYL_CloseProfile(context_, profile);
      } else {
        EXPECT_EQ(profile, nullptr);
      }
    }
  }
}

// An open by zylLocationOpenProfile returns the same profile. When that reopen fails the version
// check, only the new handle is refused; the caller's profile stays open and usable.
TEST_F(OpenClose, AlreadyOpenProfileFailingItsCheckStaysOpen) {
  ProfileShape shape;
  shape.tags = {{tw::profile::kPrivateInfoTag, private_info_tag(0x01000000, 0x01000000)}};
  ByteVec file = build_profile(shape);
  ScopedProfile own(context_, memory_descriptor(file.data(), false), zylAccessReadWrite);
  ASSERT_EQ(own.result, zylOK);
  zylProfileDescriptor again{};
  again.version = ZYL_DESCRIPTOR_VERSION;
  again.locationType = zylLocationOpenProfile;
  again.location.profile = own.profile;
  zylProfile* alias = nullptr;
  ASSERT_EQ(ZYL_OpenProfile(context_, &again, &alias, 1), zylOK);
  EXPECT_EQ(alias, own.profile);
  // Make the profile fail its check, then open it again by reference.
  ByteVec newer = private_info_tag(ZYL_ENGINE_VERSION + 1, 0);
  // ZYL_SetProfileTag takes host-order words, so the big-endian tag built above is read word by
  // word with get_be32. Its 20 bytes are the five words.
  uint32_t words_host[5];
  for (int i = 0; i < 5; ++i) words_host[i] = get_be32(&newer[4 * i]);
  ASSERT_EQ(ZYL_SetProfileTag(context_, own.profile, words_host, tw::profile::kPrivateInfoTag, 20), zylOK);
  alias = reinterpret_cast<zylProfile*>(0x10);
  EXPECT_EQ(ZYL_OpenProfile(context_, &again, &alias, 1), zylErrVersion);
  EXPECT_EQ(alias, nullptr);
  uint32_t count = 0;
  EXPECT_EQ(ZYL_GetIndexProfileTag(context_, own.profile, &count, nullptr), zylOK)
      << "the caller's profile is still open";
}

// HasICMagic answers -1 for a built profile, 0 for a 200-byte file of zeros and for one too short
// for a header, and zylErrNoContext without a context.
TEST_F(OpenClose, HasICMagicAndSort) {
  ProfileShape shape;
  shape.tags = {{tw::four_cc("wtpt"), be32s({tw::four_cc("XYZ "), 0, 1, 2, 3})}};
  std::string path = scratch_dir() + "/magic.icc";
  write_file(path, build_profile(shape));
  zylProfileDescriptor where = file_descriptor(path);
  EXPECT_EQ(MV(HasICMagic)(words(), &where), -1);
  write_file(path, ByteVec(200, 0));
  EXPECT_EQ(MV(HasICMagic)(words(), &where), 0);
  write_file(path, ByteVec(100, 0));
  EXPECT_EQ(MV(HasICMagic)(words(), &where), 0) << "too short to hold a header";
  EXPECT_EQ(MV(HasICMagic)(nullptr, &where), zylErrNoContext);

  // 132 bytes before the table (the 128-byte header and the tag count), then five 12-byte entries.
  // The buffer is aligned so it can be viewed as icProfile.
  alignas(4) uint8_t buffer[132 + 5 * 12] = {};
  auto* header = reinterpret_cast<icProfile*>(buffer);
  icTag* table = tw::profile::tag_table(header);
  const uint32_t offsets[5] = {300, 100, 300, 200, 100};
  for (uint32_t i = 0; i < 5; ++i) table[i] = {i, offsets[i], 0};
  // Sorting by offset must be stable. Offsets 300, 100, 300, 200, 100 put signatures 1 and 4 first
  // (100), then 3 (200), then 0 and 2 (300), each pair in its original order.
  MV(SortProfileData)(header, 5);
  const uint32_t sigs[5] = {1, 4, 3, 0, 2};  // equal offsets keep their order
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(table[i].sig, sigs[i]);
}

}  // namespace
