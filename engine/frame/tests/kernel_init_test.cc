// The kernel Init prologue: the order of its refusals and what each out-state
// policy leaves behind. Kernel families rely on these (their clients test a
// failed Init's out state), so the table states every combination once.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "frame/kernel_init.h"

namespace {

using tw::kernel::OutState;
using tw::kernel::Takes;

void* const kStale = reinterpret_cast<void*>(0x1234);

template <OutState kPolicy, Takes kTakes = Takes::kRecord>
int run(unsigned long* context, const void* record, void** state) {
  zylContext* ctx = nullptr;
  return tw::kernel::init_prologue<kPolicy, kTakes>(context, record, state, &ctx);
}

class KernelInit : public EngineTest {};

TEST_F(KernelInit, RefusalsComeInOneOrderAndEachPolicyKeepsItsOutState) {
  int record = 0;
  struct Row {
    const char* why;
    int (*call)(unsigned long*, const void*, void**);
    bool context, record;
    int want;
    void* state_after;
  } rows[] = {
      {"untouched: no context", run<OutState::kUntouched>, false, true, zylErrNoContext, kStale},
      {"untouched: no record", run<OutState::kUntouched>, true, false, zylErrBadArgument, kStale},
      {"untouched: all there", run<OutState::kUntouched>, true, true, zylOK, kStale},
      {"after context: no context keeps the state", run<OutState::kClearedAfterContext>, false,
       true, zylErrNoContext, kStale},
      {"after context: no record clears it", run<OutState::kClearedAfterContext>, true, false,
       zylErrBadArgument, nullptr},
      {"first: even no context clears it", run<OutState::kClearedFirst>, false, false,
       zylErrNoContext, nullptr},
      {"first: no record needed", run<OutState::kClearedFirst, Takes::kNoRecord>, true, false,
       zylOK, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    void* state = kStale;
    EXPECT_EQ(row.call(row.context ? words() : nullptr, row.record ? &record : nullptr, &state),
              row.want);
    EXPECT_EQ(state, row.state_after);
    // Without an out-state pointer the context is still checked first.
    EXPECT_EQ(row.call(row.context ? words() : nullptr, &record, nullptr),
              row.context ? zylErrBadArgument : zylErrNoContext);
  }
}

}  // namespace
