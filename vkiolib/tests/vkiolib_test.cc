// Device I/O through the handle and the table, against scripted POSIX calls
// (fake_posix.cc) and a real temporary file.
#include "vkiolib.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fake_posix.h"
#include "linkage.h"

namespace {

using fake_posix::script;

// The device path lies under kFakeRoot, so every open of it is answered by the scripted fake_open,
// and its descriptors are counted up from next_fd (900).
const std::string kDevice = std::string(fake_posix::kFakeRoot) + "lp0";

// Each test starts from a default Script, so there are no busy opens and sleeps are recorded
// rather than slept. It also gets a fresh handle whose table vkiolibCreate has just filled.
class VkioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_posix::reset();
    handle_ = vkiolibCreate(&table_);
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    // Close is called only while a descriptor is held, because vkiolibClose on fd -1 returns -1
    // without a system call. Destroy then frees the path copy and the handle.
    if (handle_ && handle_->fd >= 0) vkiolibClose(handle_);
    vkiolibDestroy(handle_);
  }
  IoFuncs table_ = {};
  IoHandle *handle_ = nullptr;
};

TEST_F(VkioTest, TableHoldsFiveFunctionsAndAnEmptyControlSlot) {
  EXPECT_EQ(table_.Destroy, &vkiolibDestroy);
  EXPECT_EQ(table_.Open, &vkiolibOpen);
  EXPECT_EQ(table_.Close, &vkiolibClose);
  EXPECT_EQ(table_.Read, &vkiolibRead);
  EXPECT_EQ(table_.Write, &vkiolibWrite);
  // vkiolibCreate leaves the Control slot null. The exported vkiolibControl still answers -1 for
  // any handle, null included.
  EXPECT_EQ(table_.Control, nullptr);
  EXPECT_EQ(vkiolibControl(handle_, 1, nullptr), -1);
  EXPECT_EQ(vkiolibControl(nullptr, 0, nullptr), -1);
  // A fresh handle holds no descriptor and no path.
  EXPECT_EQ(handle_->fd, -1);
  EXPECT_EQ(handle_->path, nullptr);
}

// Attempts 1 and 2 get EBUSY, and each is followed by a 100000 microsecond usleep that the fake
// records. Attempt 3 succeeds, which gives three attempts and two sleeps.
TEST_F(VkioTest, BusyTwiceThenFreeOpensAfterTwoSleeps) {
  script().busy_opens = 2;
  EXPECT_EQ(vkiolibOpen(handle_, kDevice.c_str()), 0);
  EXPECT_EQ(script().open_attempts, 3);
  EXPECT_EQ(script().sleeps, (std::vector<unsigned>{100000, 100000}));
  EXPECT_TRUE(fake_posix::is_fake_fd(handle_->fd));
  ASSERT_NE(handle_->path, nullptr);
  EXPECT_STREQ(handle_->path, kDevice.c_str());
  // The two pointers differ because copy_path mallocs its own buffer for the path.
  EXPECT_NE(handle_->path, kDevice.c_str());  // the handle's own copy
}

// With busy_opens set to -1, every attempt is EBUSY. open_with_retries sleeps after each of its
// six tries, the last included, then returns -1, which vkiolibOpen turns into -5.
TEST_F(VkioTest, AlwaysBusyGivesUpAfterSixAttempts) {
  script().busy_opens = -1;
  EXPECT_EQ(vkiolibOpen(handle_, kDevice.c_str()), -5);
  EXPECT_EQ(script().open_attempts, 6);
  EXPECT_EQ(script().sleeps, std::vector<unsigned>(6, 100000));
  EXPECT_EQ(handle_->fd, -1);
  EXPECT_EQ(handle_->path, nullptr);
}

// Any errno other than EBUSY ends open_with_retries after one attempt and no sleep. EINTR is
// treated the same way.
TEST_F(VkioTest, OtherOpenErrorsFailAtOnce) {
  for (int error : {ENOENT, EACCES, ENXIO, EINTR}) {
    SCOPED_TRACE(error);
    fake_posix::reset();
    script().open_errno = error;
    EXPECT_EQ(vkiolibOpen(handle_, kDevice.c_str()), -5);
    EXPECT_EQ(script().open_attempts, 1);
    EXPECT_TRUE(script().sleeps.empty());
  }
  // A real path that does not exist.
  fake_posix::reset();
  // This path is outside kFakeRoot, so it reaches the real open through dlsym. The resulting
  // ENOENT is not EBUSY, so no retry and no sleep follow.
  EXPECT_EQ(vkiolibOpen(handle_, "/nonexistent-tw-dir/lp0"), -5);
  EXPECT_TRUE(script().sleeps.empty());
}

TEST_F(VkioTest, NullHandleAndNullPath) {
  // A null handle fails with -1 before the path is looked at. A null path with a handle fails with
  // -5 before any open attempt.
  EXPECT_EQ(vkiolibOpen(nullptr, nullptr), -1);
  EXPECT_EQ(vkiolibOpen(nullptr, kDevice.c_str()), -1);
  EXPECT_EQ(vkiolibOpen(handle_, nullptr), -5);
  EXPECT_EQ(script().open_attempts, 0);
  char buf[4];
  EXPECT_EQ(vkiolibClose(nullptr), -1);
  EXPECT_EQ(vkiolibRead(nullptr, buf, 4), -1);
  EXPECT_EQ(vkiolibWrite(nullptr, buf, 4), -1);
  vkiolibDestroy(nullptr);
  EXPECT_EQ(vkiolibCreate(nullptr), nullptr);
}

// io_result passes non-negative counts through unchanged. It maps -1 with EINTR to -2 and any
// other errno to -1. Both Read and Write make exactly one system call per call and never retry a
// short count or an interruption.
TEST_F(VkioTest, ReadAndWriteAreOneCallEach) {
  ASSERT_EQ(vkiolibOpen(handle_, kDevice.c_str()), 0);
  char buf[64] = {};
  struct Row {
    const char *why;
    long result;
    int error;
    int want;
  } rows[] = {
      {"full count", 64, 0, 64},
      {"short count returned as it is", 7, 0, 7},
      {"end of input", 0, 0, 0},
      {"interrupted by a signal", -1, EINTR, -2},
      {"another failure", -1, EIO, -1},
      {"would block", -1, EAGAIN, -1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.why);
    script().io_result = row.result;
    script().io_errno = row.error;
    int reads = script().reads, writes = script().writes;
    EXPECT_EQ(vkiolibRead(handle_, buf, 64), row.want);
    EXPECT_EQ(script().reads, reads + 1);
    EXPECT_EQ(script().last_io_size, 64u);
    // table_.Write holds the same function as vkiolibWrite, so the table path gets the same
    // results.
    EXPECT_EQ(table_.Write(handle_, buf, 64), row.want);
    EXPECT_EQ(script().writes, writes + 1);
    EXPECT_EQ(script().last_io_fd, handle_->fd);
  }
}

// A created handle has fd -1, and Read, Write and Close check for that before any system call.
TEST_F(VkioTest, NothingReachesADescriptorBeforeOpenOrAfterClose) {
  char buf[8];
  // Before open: no descriptor, no system call (descriptor 0 would be stdin).
  EXPECT_EQ(vkiolibRead(handle_, buf, 8), -1);
  EXPECT_EQ(vkiolibWrite(handle_, buf, 8), -1);
  EXPECT_EQ(vkiolibClose(handle_), -1);
  EXPECT_EQ(script().reads + script().writes, 0);
  EXPECT_TRUE(script().closed.empty());

  ASSERT_EQ(vkiolibOpen(handle_, kDevice.c_str()), 0);
  const int fd = handle_->fd;
  // vkiolibClose sets fd back to -1 whatever close returns. That is why the second Close below
  // returns -1 without reaching close.
  EXPECT_EQ(vkiolibClose(handle_), 0);
  EXPECT_EQ(script().closed, std::vector<int>{fd});
  // After close: refused, and the old number is never closed twice.
  EXPECT_EQ(vkiolibRead(handle_, buf, 8), -1);
  EXPECT_EQ(vkiolibWrite(handle_, buf, 8), -1);
  EXPECT_EQ(vkiolibClose(handle_), -1);
  EXPECT_EQ(script().reads + script().writes, 0);
  EXPECT_EQ(script().closed.size(), 1u);
  // The path copy stays until the handle is destroyed or reopened.
  ASSERT_NE(handle_->path, nullptr);
  EXPECT_STREQ(handle_->path, kDevice.c_str());
}

// vkiolibOpen calls release before it opens, which closes the old descriptor and frees the old
// path. When the new open then fails, the handle is left with fd -1 and a null path.
TEST_F(VkioTest, ReopeningReleasesTheOldDescriptorAndPath) {
  ASSERT_EQ(vkiolibOpen(handle_, kDevice.c_str()), 0);
  const int first = handle_->fd;
  const std::string other = std::string(fake_posix::kFakeRoot) + "lp1";
  ASSERT_EQ(vkiolibOpen(handle_, other.c_str()), 0);
  EXPECT_EQ(script().closed, std::vector<int>{first});
  EXPECT_NE(handle_->fd, first);
  EXPECT_STREQ(handle_->path, other.c_str());
  // A reopen that fails leaves no descriptor behind.
  const int second = handle_->fd;
  script().open_errno = ENOENT;
  EXPECT_EQ(vkiolibOpen(handle_, kDevice.c_str()), -5);
  EXPECT_EQ(script().closed, (std::vector<int>{first, second}));
  EXPECT_EQ(handle_->fd, -1);
  EXPECT_EQ(handle_->path, nullptr);
  char buf[2];
  EXPECT_EQ(vkiolibRead(handle_, buf, 2), -1);
}

TEST_F(VkioTest, NegativeSizesAreRefused) {
  ASSERT_EQ(vkiolibOpen(handle_, kDevice.c_str()), 0);
  char buf[2];
  // A negative size is refused while it is still an int, before the conversion to size_t would
  // turn -1 into a huge count.
  EXPECT_EQ(vkiolibRead(handle_, buf, -1), -1);
  EXPECT_EQ(vkiolibWrite(handle_, buf, -1), -1);
  EXPECT_EQ(script().reads + script().writes, 0);
}

// A real node: a temporary file, written and read back through the table.
TEST_F(VkioTest, RealFileThroughTheTable) {
  // TW_TEST_TMP replaces /tmp when set, and mkdir -p makes sure the directory exists.
  std::string dir = getenv("TW_TEST_TMP") ? getenv("TW_TEST_TMP") : "/tmp";
  std::string cmd = "mkdir -p '" + dir + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string path = dir + "/vkiolib-XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  // mkstemp rewrites the XXXXXX in place, so it needs the writable copy in name. The descriptor it
  // returns is closed at once, because only the file's name is used.
  int fd = mkstemp(name.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  path = name.data();

  ASSERT_EQ(table_.Open(handle_, path.c_str()), 0);
  EXPECT_GE(handle_->fd, 0);
  // The path is outside kFakeRoot, so the real open runs and returns a descriptor outside the fake
  // range.
  EXPECT_FALSE(fake_posix::is_fake_fd(handle_->fd));
  EXPECT_EQ(table_.Write(handle_, "band data", 9), 9);
  EXPECT_EQ(table_.Close(handle_), 0);
  ASSERT_EQ(table_.Open(handle_, path.c_str()), 0);
  char buf[16] = {};
  EXPECT_EQ(table_.Read(handle_, buf, sizeof buf), 9);
  EXPECT_STREQ(buf, "band data");
  // At end of file, read returns 0, and io_result passes that through as 0.
  EXPECT_EQ(table_.Read(handle_, buf, sizeof buf), 0);  // end of input
  EXPECT_EQ(table_.Close(handle_), 0);
  std::remove(path.c_str());
  // No creation: the file is gone, so the open fails.
  EXPECT_EQ(table_.Open(handle_, path.c_str()), -5);
}

// --- What the shipped library links ------------------------------------------

using tw_test::command_output;
using tw_test::nm_symbols;

// This is the shared library file that readelf and nm inspect below.
const std::string kLib = VKIOLIB_LIB;

TEST(VkioLinkage, NoSonameAndTheCRuntimeOnly) {
  std::string dynamic = command_output("readelf -d '" + kLib + "'");
  // readelf -d prints the dynamic section; the library must carry no SONAME entry.
  EXPECT_EQ(dynamic.find("(SONAME)"), std::string::npos) << dynamic;
  tw_test::expect_c_runtime_only(dynamic, TW_SANITIZE_BUILD);
}

TEST(VkioLinkage, ExportsAndImports) {
  if (TW_SANITIZE_BUILD) GTEST_SKIP() << "sanitizer builds add hooks and runtime imports";
  // The seven exported names are the five functions of the table plus vkiolibCreate and
  // vkiolibControl.
  EXPECT_EQ(nm_symbols(command_output("nm -D --defined-only '" + kLib + "'")),
            (std::set<std::string>{"vkiolibClose", "vkiolibControl", "vkiolibCreate", "vkiolibDestroy",
                                   "vkiolibOpen", "vkiolibRead", "vkiolibWrite"}));
  // The real POSIX and heap functions, nothing of the C++ runtime.
  const std::set<std::string> allowed = {"open", "open64", "close", "read", "write", "usleep",
                                         "__errno_location", "malloc", "calloc", "free", "strlen",
                                         "memset", "memcpy", "__cxa_finalize", "__gmon_start__",
                                         "_ITM_registerTMCloneTable", "_ITM_deregisterTMCloneTable"};
  auto imports = nm_symbols(command_output("nm -D --undefined-only '" + kLib + "'"));
  // Every import must come from the allowed set. The next lines also require the four calls the
  // library always makes.
  for (const std::string &name : imports) EXPECT_TRUE(allowed.count(name)) << name;
  for (const char *needed : {"read", "write", "close", "usleep"}) EXPECT_TRUE(imports.count(needed)) << needed;
  // Either name is accepted, because the build's file-offset settings can redirect open to open64.
  EXPECT_TRUE(imports.count("open") || imports.count("open64"));
}

}  // namespace
