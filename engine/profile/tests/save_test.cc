#include <gtest/gtest.h>

#include <map>

#include "engine_fixture.h"
#include "outside_data.h"
#include "profile_test_util.h"

namespace {

using namespace tw::profile::test;
using tw::profile::sig;


class Save : public EngineTest {};

ByteVec seq(size_t n, uint8_t start) {
  ByteVec v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(start + i);
  return v;
}

TEST_F(Save, WritesCompactAlignedFileWithSharedData) {
  std::string path = scratch_dir() + "/saved.icc";
  std::remove(path.c_str());
  zylProfileDescriptor where = file_descriptor(path);
  ScopedProfile p(context_, where, zylAccessWrite);
  ASSERT_EQ(p.result, zylOK);
  // A 14-byte tag is kept at 16 bytes by ZYL_SetProfileTag; write it with
  // the partial form to keep 14.
  ByteVec fourteen = seq(14, 1), twenty = seq(20, 60);
  ASSERT_EQ(ZYL_SetPartialProfileTag(context_, p.profile, fourteen.data(), kTagA, 0, 14), zylOK);
  ASSERT_EQ(ZYL_SetProfileTag(context_, p.profile, twenty.data(), kTagB, 20), zylOK);
  ASSERT_EQ(ZYL_SetProfileTagReference(context_, p.profile, kTagB, kTagC), zylOK);
  ASSERT_EQ(ZYL_SaveProfile(context_, p.profile), zylOK);
  ByteVec file = read_file(path);
  auto table = file_table(file);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].offset, 132u + 36u);
  EXPECT_EQ(table[0].size, 14u);
  EXPECT_EQ(table[1].offset, table[0].offset + 16) << "next multiple of 4";
  EXPECT_EQ(table[2].offset, table[1].offset) << "identical tags share one block";
  EXPECT_EQ(table[2].size, 20u);
  EXPECT_EQ(get_be32(&file[0]), file.size());
  EXPECT_EQ(file.size(), table[1].offset + 20u);
  EXPECT_EQ(get_be32(&file[8]), 0x02100000u);
  EXPECT_FALSE(file_exists(path + ".zylsave~")) << "the scratch copy is cleaned up";

  // The saved file reads back with the same tags in every mode.
  for (uint32_t mode : {1u, 3u}) {
    ScopedProfile back(context_, where, mode);
    ASSERT_EQ(back.result, zylOK);
    std::vector<TagBytes> tags;
    ASSERT_EQ(read_all_tags(context_, back.profile, &tags), zylOK);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(ByteVec(tags[0].bytes.begin(), tags[0].bytes.begin() + 14), fourteen);
    EXPECT_EQ(tags[1].bytes, twenty);
    EXPECT_EQ(tags[2].bytes, twenty);
  }
}

TEST_F(Save, RefusesWhatCannotBeSaved) {
  ProfileShape shape;
  shape.tags = {{kTagA, seq(8, 1)}};
  ByteVec file = build_profile(shape);
  ScopedProfile memory(context_, memory_descriptor(file.data(), false), zylAccessReadWrite);
  ASSERT_EQ(memory.result, zylOK);
  EXPECT_EQ(ZYL_SaveProfile(context_, memory.profile), zylErrNotImplemented);
  std::string path = scratch_dir() + "/readonly.icc";
  write_file(path, file);
  ScopedProfile reading(context_, file_descriptor(path), zylAccessRead);
  ASSERT_EQ(reading.result, zylOK);
  EXPECT_EQ(ZYL_SaveProfile(context_, reading.profile), zylErrOpenMode);
  EXPECT_EQ(ZYL_SaveProfile(nullptr, reading.profile), zylErrNoContext);
  EXPECT_EQ(ZYL_SaveProfile(context_, nullptr), zylErrBadArgument);
  zylProfileDescriptor memory_target = memory_descriptor(file.data(), false);
  EXPECT_EQ(ZYL_SaveProfileAs(context_, reading.profile, &memory_target), zylErrNotImplemented);
  EXPECT_EQ(ZYL_DeleteProfile(context_, &memory_target), zylErrNotImplemented);
  zylProfileDescriptor missing = file_descriptor(scratch_dir() + "/no_such_file.icc");
  EXPECT_EQ(ZYL_DeleteProfile(context_, &missing), zylErrFile);
}

// A failing write or close is reported, and the profile that was on disk
// survives it: the new image is written and closed under a scratch name
// before the old file is given up, and stays there if the final write fails.
TEST_F(Save, FailedWriteKeepsTheOldFileOrTheNewImage) {
  ProfileShape shape;
  shape.tags = {{kTagA, seq(40, 1)}};
  ByteVec old_file = build_profile(shape);
  std::string path = scratch_dir() + "/keep.icc";
  std::string scratch = path + ".zylsave~";
  enum Kept { kOld, kScratch, kNew };
  struct Row {
    long twFileFaults::*at;
    long n;
    int result;
    Kept kept;
    const char* why;
  } rows[] = {{&twFileFaults::failWriteAt, 1, zylErrFile, kOld, "scratch write fails"},
              {&twFileFaults::failCloseAt, 1, zylErrFile, kOld, "scratch close fails"},
              {&twFileFaults::failRemoveAt, 1, zylErrFile, kOld, "old file cannot be removed"},
              {&twFileFaults::failWriteAt, 2, zylErrFile, kScratch, "final write fails"},
              {&twFileFaults::failCloseAt, 3, zylErrFile, kScratch, "final close fails"},
              {&twFileFaults::failOpenAt, 1, zylOK, kNew, "no scratch file: written in place"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    write_file(path, old_file);
    std::remove(scratch.c_str());
    ScopedProfile p(context_, file_descriptor(path), zylAccessReadWrite);
    ASSERT_EQ(p.result, zylOK);
    ByteVec more = seq(24, 9);
    ASSERT_EQ(ZYL_SetProfileTag(context_, p.profile, more.data(), kTagB, 24), zylOK);
    twFileFaultsReset(&file_faults_);
    file_faults_.*(row.at) = row.n;
    EXPECT_EQ(ZYL_SaveProfile(context_, p.profile), row.result);
    twFileFaultsReset(&file_faults_);
    switch (row.kept) {
      case kOld:
        EXPECT_EQ(read_file(path), old_file);
        EXPECT_FALSE(file_exists(scratch));
        break;
      case kScratch:
      case kNew: {
        std::string where = row.kept == kScratch ? scratch : path;
        ScopedProfile back(context_, file_descriptor(where), zylAccessRead);
        ASSERT_EQ(back.result, zylOK);
        uint32_t count = 0;
        EXPECT_EQ(ZYL_GetIndexProfileTag(context_, back.profile, &count, nullptr), zylOK);
        EXPECT_EQ(count, 2u) << "the complete new image";
        break;
      }
    }
  }
  std::remove(scratch.c_str());
}

TEST_F(Save, SaveAsCopiesReadOnlyFilesAndLoadsMemoryProfiles) {
  auto paths = small_corpus_paths();
  TW_REQUIRE_OUTSIDE_DATA(!paths.empty() && tw_test::icc_corpus_installed(), "no ICC corpus installed");
  ByteVec original = read_file(paths[0]);
  std::string copy = scratch_dir() + "/copy.icc";
  {
    ScopedProfile p(context_, file_descriptor(paths[0]), zylAccessRead);
    ASSERT_EQ(p.result, zylOK);
    zylProfileDescriptor target = file_descriptor(copy);
    ASSERT_EQ(ZYL_SaveProfileAs(context_, p.profile, &target), zylOK);
    EXPECT_EQ(read_file(copy), original) << "a read-only file is copied byte for byte";
  }
  ScopedProfile memory(context_, memory_descriptor(original.data(), false), zylAccessRead);
  ASSERT_EQ(memory.result, zylOK);
  zylProfileDescriptor target = file_descriptor(copy);
#if TW_LEGACY
  // The legacy build does not load a profile read on demand for a save.
  EXPECT_EQ(ZYL_SaveProfileAs(context_, memory.profile, &target), zylErrMalformed);
  return;
#endif
  ASSERT_EQ(ZYL_SaveProfileAs(context_, memory.profile, &target), zylOK);
  ScopedProfile back(context_, target, zylAccessRead);
  ASSERT_EQ(back.result, zylOK);
  std::vector<TagBytes> a, b;
  ASSERT_EQ(read_all_tags(context_, memory.profile, &a), zylOK);
  ASSERT_EQ(read_all_tags(context_, back.profile, &b), zylOK);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].sig, b[i].sig);
    EXPECT_EQ(ByteVec(a[i].bytes.begin(), a[i].bytes.end()),
              ByteVec(b[i].bytes.begin(), b[i].bytes.begin() + a[i].bytes.size()));
  }
  ASSERT_EQ(ZYL_DeleteProfile(context_, &target), zylOK);
  EXPECT_FALSE(file_exists(copy));
}

}  // namespace
