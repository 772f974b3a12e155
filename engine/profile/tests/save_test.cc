#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine_fixture.h"
#include "outside_data.h"
#include "private_test_profiles.h"
#include "profile_test_util.h"

namespace {

using namespace tw::profile::test;
using tw::four_cc;

class Save : public EngineTest {};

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

// Through a caller's file layer a failing write or close is reported. The
// new image is first written whole under a scratch name, so a failure there
// keeps the profile that was on disk; once the old file is gone, a failure
// leaves no file at all rather than a cut-off one, and never the scratch.
TEST_F(Save, FailedWriteThroughCallerLayerKeepsTheOldFileOrLeavesNone) {
  ProfileShape shape;
  shape.tags = {{kTagA, seq(40, 1)}};
  ByteVec old_file = build_profile(shape);
  std::string path = scratch_dir() + "/keep.icc";
  std::string scratch = path + ".zylsave~";
  enum Kept { kOld, kNone, kNew };
  struct Row {
    long twFileFaults::*at;
    long n;
    int result;
    Kept kept;
    const char* why;
  } rows[] = {{&twFileFaults::failWriteAt, 1, zylErrFile, kOld, "scratch write fails"},
              {&twFileFaults::failCloseAt, 1, zylErrFile, kOld, "scratch close fails"},
              {&twFileFaults::failRemoveAt, 1, zylErrFile, kOld, "old file cannot be removed"},
              {&twFileFaults::failWriteAt, 2, zylErrFile, kNone, "final write fails"},
              {&twFileFaults::failCloseAt, 3, zylErrFile, kNone, "final close fails"},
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
    EXPECT_FALSE(file_exists(scratch)) << "the scratch copy never outlives the save";
    switch (row.kept) {
      case kOld:
        EXPECT_EQ(read_file(path), old_file);
        break;
      case kNone:
        EXPECT_FALSE(file_exists(path)) << "no cut-off profile is left";
        break;
      case kNew: {
        ScopedProfile back(context_, file_descriptor(path), zylAccessRead);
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

// Saves through the built-in file layer (no callbacks of the caller's), in a
// folder of the test's own, so that every name a save leaves is seen.
class SaveBuiltInLayer : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    zylSystemRecord plain = twCountingRecord(&counting_);
    uint32_t version = ZYL_ENGINE_VERSION;
    ASSERT_EQ(ZYL_Initialize(&version, &plain, &plain_), zylOK);
    base_live_ = counting_.live;
#if TW_LEGACY
    folder_ = scratch_dir() + "/save_builtin_legacy";
#else
    folder_ = scratch_dir() + "/save_builtin_c";
#endif
    clear_folder();
    mkdir(folder_.c_str(), 0755);
  }
  void TearDown() override {
    clear_folder();
    rmdir(folder_.c_str());
    EXPECT_EQ(counting_.live, base_live_) << "blocks leaked by the test";
    ASSERT_EQ(ZYL_Terminate(plain_), zylOK);
    base_live_ = counting_.live;
    EngineTest::TearDown();
  }
  void clear_folder() {
    for (const std::string& name : listing()) {
      std::string at = folder_ + "/" + name;
      rmdir((at + "/inside").c_str());
      if (rmdir(at.c_str()) != 0) std::remove(at.c_str());
    }
  }
  std::vector<std::string> listing() { return tw_test::folder_names(folder_); }
  // Saves in a child process whose files may not grow past `limit` bytes;
  // the write that crosses it fails with EFBIG instead of raising SIGXFSZ.
  int save_with_file_size_limit(zylProfile* profile, rlim_t limit) {
    int channel[2];
    if (pipe(channel) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit cap{limit, limit};
      int result = setrlimit(RLIMIT_FSIZE, &cap) == 0 ? ZYL_SaveProfile(plain_, profile) : -2;
      ssize_t sent = write(channel[1], &result, sizeof result);
      _exit(sent == sizeof result ? 0 : 1);
    }
    close(channel[1]);
    int result = -1;
    if (child < 0 || read(channel[0], &result, sizeof result) != sizeof result) result = -1;
    close(channel[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return result;
  }

  zylContext* plain_ = nullptr;
  std::string folder_;
};

// A save that fails at any point leaves the destination exactly as it was,
// absent or holding the old profile byte for byte, and no other file in the
// folder.
TEST_F(SaveBuiltInLayer, FailedSaveLeavesTheDestinationAsItWas) {
  ProfileShape shape;
  shape.tags = {{kTagA, seq(40, 1)}};
  const ByteVec old_file = build_profile(shape);
  const ByteVec big = seq(4000, 3);
  enum Failure { kSizeLimit, kDestinationIsFolder };
  struct Row {
    Failure failure;
    bool old_present;
    const char* why;
  } rows[] = {
      {kSizeLimit, false, "size limit reached mid-write, no file before"},
      {kSizeLimit, true, "size limit reached mid-write over a saved profile"},
      {kDestinationIsFolder, false, "complete image, but it cannot take the destination's name"},
  };
  const std::string path = folder_ + "/dest.icc";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    clear_folder();
    if (row.old_present) write_file(path, old_file);
    // A new profile, or the old one reopened for editing.
    ScopedProfile p(plain_, file_descriptor(path),
                    row.old_present ? zylAccessReadWrite : zylAccessWrite);
    ASSERT_EQ(p.result, zylOK);
    ASSERT_EQ(ZYL_SetProfileTag(plain_, p.profile, big.data(), kTagB, 4000), zylOK);
    if (row.failure == kDestinationIsFolder) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      ASSERT_EQ(mkdir((path + "/inside").c_str(), 0755), 0);
    }
    const std::vector<std::string> before = listing();
    const int result = row.failure == kSizeLimit ? save_with_file_size_limit(p.profile, 1024)
                                                 : ZYL_SaveProfile(plain_, p.profile);
    EXPECT_EQ(result, zylErrFile);
    EXPECT_EQ(listing(), before) << "nothing added, nothing taken away";
    if (row.old_present) {
      EXPECT_EQ(read_file(path), old_file);
    }
  }
}

// Every allocation of a save over an existing profile failed in turn: a
// failure is reported and keeps the old file byte for byte, with nothing
// beside it.
TEST_F(SaveBuiltInLayer, AllocationFailuresKeepTheOldFile) {
  ProfileShape shape;
  shape.tags = {{kTagA, seq(40, 1)}, {kTagC, seq(40, 1), 0}};
  const ByteVec old_file = build_profile(shape);
  const std::string path = folder_ + "/walk.icc";
  write_file(path, old_file);
  ScopedProfile p(plain_, file_descriptor(path), zylAccessReadWrite);
  ASSERT_EQ(p.result, zylOK);
  ByteVec more = seq(24, 9);
  ASSERT_EQ(ZYL_SetProfileTag(plain_, p.profile, more.data(), kTagB, 24), zylOK);
  const long live = counting_.live;
  const long before = counting_.attempts;
  ASSERT_EQ(ZYL_SaveProfile(plain_, p.profile), zylOK);
  const long attempts = counting_.attempts - before;
  EXPECT_EQ(file_table(read_file(path)).size(), 3u);
  for (long n = 1; n <= attempts; ++n) {
    SCOPED_TRACE(n);
    write_file(path, old_file);
    fail_allocation_after(n);
    const int result = ZYL_SaveProfile(plain_, p.profile);
    counting_.failAt = 0;
    EXPECT_EQ(counting_.live, live);
    EXPECT_EQ(listing(), std::vector<std::string>{"walk.icc"});
    if (result == zylOK) {
      EXPECT_EQ(file_table(read_file(path)).size(), 3u) << "saved all the same";
    } else {
      EXPECT_TRUE(result == zylErrNoMemory || result == zylErrFile) << result;
      EXPECT_EQ(read_file(path), old_file);
    }
  }
}

// The new file takes the old one's name in one step. A profile still
// reading on demand from the old file keeps reading the old bytes; a
// read-write profile is saved back over its own file; a read-only profile
// saved onto its own name is copied unchanged.
TEST_F(SaveBuiltInLayer, SavingOverAFileStillOpenForReading) {
  ProfileShape shape;
  shape.tags = {{kTagA, seq(40, 1)}};
  const ByteVec old_file = build_profile(shape);
  const std::string path = folder_ + "/own.icc";
  write_file(path, old_file);
  ScopedProfile reading(plain_, file_descriptor(path), zylAccessRead);
  ASSERT_EQ(reading.result, zylOK);
  std::vector<TagBytes> before;
  ASSERT_EQ(read_all_tags(plain_, reading.profile, &before), zylOK);
  {
    ScopedProfile editing(plain_, file_descriptor(path), zylAccessReadWrite);
    ASSERT_EQ(editing.result, zylOK);
    ByteVec more = seq(24, 9);
    ASSERT_EQ(ZYL_SetProfileTag(plain_, editing.profile, more.data(), kTagB, 24), zylOK);
    ASSERT_EQ(ZYL_SaveProfile(plain_, editing.profile), zylOK);
  }
  EXPECT_EQ(listing(), std::vector<std::string>{"own.icc"});
  ByteVec saved = read_file(path);
  EXPECT_EQ(file_table(saved).size(), 2u);

  std::vector<TagBytes> tags;
  ASSERT_EQ(read_all_tags(plain_, reading.profile, &tags), zylOK);
  ASSERT_EQ(tags.size(), 1u) << "the open profile still reads the file it opened";
  EXPECT_EQ(tags[0].bytes, before[0].bytes);

  ScopedProfile reread(plain_, file_descriptor(path), zylAccessRead);
  ASSERT_EQ(reread.result, zylOK);
  zylProfileDescriptor own = file_descriptor(path);
  ASSERT_EQ(ZYL_SaveProfileAs(plain_, reread.profile, &own), zylOK);
  EXPECT_EQ(read_file(path), saved);
  EXPECT_EQ(listing(), std::vector<std::string>{"own.icc"});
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
