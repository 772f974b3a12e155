// GoogleTest fixture for engine tests: a context over the counting allocator,
// terminated after each test, which then fails if any block is still live.
#ifndef TW_TESTS_SUPPORT_ENGINE_FIXTURE_H
#define TW_TESTS_SUPPORT_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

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

  twCounting counting_{};
  twFileFaults file_faults_{};
  zylSystemRecord record_{};
  zylContext* context_ = nullptr;
  long base_live_ = 0;
};

#endif
