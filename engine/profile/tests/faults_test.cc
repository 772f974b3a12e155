// Fault injection: every allocation, open, read, seek, tell, write and
// close of an open-read-edit-save sequence is failed in turn. Each failure
// must surface as a documented result code, leave no block behind and, for
// the open, leave the output profile null.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "outside_data.h"
#include "profile_test_util.h"

namespace {

using namespace tw::profile::test;
using tw::four_cc;

// Runs one open-read-edit-save sequence again and again, with a different allocation or file call
// failing on each run.
class Faults : public EngineTest {
 protected:
  // The output pointer starts as a non-null dummy, so a failed open that leaves it unset is caught
  // by the null check. The first failing step's result is returned.
  int scenario(const zylProfileDescriptor& where, uint32_t mode, const std::string& target) {
    zylProfile* profile = reinterpret_cast<zylProfile*>(0x10);
    int result = ZYL_OpenProfile(context_, &where, &profile, mode);
    if (result != zylOK) {
      EXPECT_EQ(profile, nullptr);
      return result;
    }
    std::vector<TagBytes> tags;
    result = read_all_tags(context_, profile, &tags);
    // Only a read-write open also adds, then removes, a 5000-byte 'xtra' tag, so the growth paths
    // are reached as well.
    if (result == zylOK && mode == zylAccessReadWrite) {
      ByteVec extra(5000, 7);
      result = ZYL_SetProfileTag(context_, profile, extra.data(), tw::four_cc("xtra"), 5000);
      if (result == zylOK) result = ZYL_RemoveProfileTag(context_, profile, tw::four_cc("xtra"));
    }
    // The legacy build saves only profiles whose data is in memory or on file.
    const bool can_save = !(TW_LEGACY && mode == zylAccessRead && where.locationType != zylLocationFile);
    if (result == zylOK && can_save) {
      zylProfileDescriptor out = file_descriptor(target);
      result = ZYL_SaveProfileAs(context_, profile, &out);
    }
    // Close runs after every successful open, whatever the later steps returned, so the live-block
    // check that follows covers the whole sequence.
    EXPECT_EQ(ZYL_CloseProfile(context_, profile), zylOK);
    return result;
  }

  void walk(const zylProfileDescriptor& where, uint32_t mode, const std::string& target) {
    auto documented = [](int r) {
      // 1115: a profile read on demand could not be loaded whole for a save.
      return r == zylOK || r == zylErrNoMemory || r == zylErrGrow || r == zylErrFile ||
             r == zylErrMissing;
    };
    // The nth allocation is failed on each pass. The walk ends when a run makes fewer than n
    // attempts: with 40 allocations in the sequence, n = 41 sees only 40, so the fault never
    // fired.
    for (long n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      fail_allocation_after(n);
      long before = counting_.attempts;
      int r = scenario(where, mode, target);
      // failAt is cleared before the checks, so nothing after the scenario inherits a pending
      // fault.
      counting_.failAt = 0;
      EXPECT_TRUE(documented(r)) << r;
      EXPECT_EQ(counting_.live, base_live_);
      if (counting_.attempts - before < n) break;
    }
    // The three arrays are parallel by index: counters[k] counts the calls that fails[k] makes
    // fail, and names[k] labels them.
    long twFileFaults::*counters[] = {&twFileFaults::opens, &twFileFaults::reads, &twFileFaults::seeks,
                                      &twFileFaults::tells, &twFileFaults::writes, &twFileFaults::closes};
    long twFileFaults::*fails[] = {&twFileFaults::failOpenAt, &twFileFaults::failReadAt,
                                   &twFileFaults::failSeekAt, &twFileFaults::failTellAt,
                                   &twFileFaults::failWriteAt, &twFileFaults::failCloseAt};
    const char* names[] = {"open", "read", "seek", "tell", "write", "close"};
    for (int k = 0; k < 6; ++k) {
      for (long n = 1;; ++n) {
        SCOPED_TRACE(std::string(names[k]) + " " + std::to_string(n));
        twFileFaultsReset(&file_faults_);
        file_faults_.*fails[k] = n;
        int r = scenario(where, mode, target);
        long reached = file_faults_.*counters[k];
        twFileFaultsReset(&file_faults_);
        EXPECT_TRUE(documented(r)) << r;
        EXPECT_EQ(counting_.live, base_live_);
        // If the nth call of this kind was never reached, no fault fired, so the sequence has to
        // succeed and this kind of call is done.
        if (reached < n) {
          EXPECT_EQ(r, zylOK) << "no fault: the sequence succeeds";
          break;
        }
      }
    }
  }
};

// Each small-corpus profile is copied into the scratch folder and walked both as a file and as a
// memory block, in modes 1 and 3. The memory descriptor points into `file`, which stays alive for
// the whole iteration.
TEST_F(Faults, EveryFailureIsReportedAndReleased) {
  auto paths = small_corpus_paths();
  TW_REQUIRE_OUTSIDE_DATA(!paths.empty() && tw_test::icc_corpus_installed(), "no ICC corpus installed");
  std::string target = scratch_dir() + "/fault_out.icc";
  for (const std::string& source : paths) {
    SCOPED_TRACE(source);
    ByteVec file = read_file(source);
    std::string path = scratch_dir() + "/fault_" + base_name(source);
    write_file(path, file);
    for (uint32_t mode : {1u, 3u}) {
      SCOPED_TRACE(mode);
      walk(file_descriptor(path), mode, target);
      walk(memory_descriptor(file.data(), false), mode, target);
    }
    // Checked after every walk of every profile, so a scratch copy left behind by any failed save
    // is caught.
    EXPECT_FALSE(file_exists(target + ".zylsave~")) << "no save leaves its scratch copy";
  }
}

}  // namespace
