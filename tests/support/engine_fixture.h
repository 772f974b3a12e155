// GoogleTest fixture for engine tests: a context over the counting allocator,
// terminated after each test, which then fails if any block is still live.
#ifndef TW_TESTS_SUPPORT_ENGINE_FIXTURE_H
#define TW_TESTS_SUPPORT_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "tw_counting.h"
#include "zyl_frame.h"

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    twCountingReset(&counting_);
    twFileFaultsReset(&file_faults_);
    record_ = twCountingRecord(&counting_);
    twFileFaultsInstall(&file_faults_, &record_);
    uint32_t version = ZYL_ENGINE_VERSION;
    ASSERT_EQ(ZYL_Initialize(&version, &record_, &context_), zylOK);
    base_live_ = counting_.live;
  }
  void TearDown() override {
    EXPECT_EQ(counting_.live, base_live_) << "blocks leaked by the test";
    counting_.failAt = counting_.failFrom = 0;
    ASSERT_EQ(ZYL_Terminate(context_), zylOK);
    EXPECT_EQ(counting_.live, 0);
  }
  unsigned long* words() { return reinterpret_cast<unsigned long*>(context_); }
  // Fails the attempt that comes n allocations after this call.
  void fail_allocation_after(long n) { counting_.failAt = counting_.attempts + n; }

  // Runs attempt() with its first, second, ... allocation failing in turn,
  // until an attempt no longer reaches the allocation set to fail. An
  // attempt returns its result code and releases what it made on success; a
  // failed one must answer 1105 (a tolerated failure may still answer 0),
  // and every attempt must end with the blocks it started with. Returns how
  // many attempts failed.
  template <class Attempt>
  long walk_allocation_failures(Attempt attempt, long limit = 400) {
    long failures = 0;
    for (long n = 1; n < limit; ++n) {
      SCOPED_TRACE("failing allocation " + std::to_string(n));
      const long live = counting_.live;
      fail_allocation_after(n);
      const long target = counting_.failAt;
      const int result = attempt();
      const bool reached = counting_.attempts >= target;
      counting_.failAt = 0;
      EXPECT_EQ(counting_.live, live) << "blocks left by the attempt";
      if (result != zylOK) {
        EXPECT_EQ(result, zylErrNoMemory);
        ++failures;
      }
      if (!reached) return failures;
    }
    ADD_FAILURE() << "allocation walk did not end";
    return failures;
  }

  twCounting counting_{};
  twFileFaults file_faults_{};
  zylSystemRecord record_{};
  zylContext* context_ = nullptr;
  long base_live_ = 0;
};

#endif
