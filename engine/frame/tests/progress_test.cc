/*
 * Exercises the grid progress wrapper: each test builds it with make and tears it down with
 * destroy. The tests expect Initialize to keep the callback, the refcon and the hints. They expect
 * Callback to send a first report of 100 and to cancel only on an answer of -1. They expect
 * SetGridProgress to turn the nodes done into the remaining share of the total as a rounded
 * percentage.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "frame/progress.h"
#include "progress_reports.h"

namespace {

#if !TW_LEGACY

using Grid = morvane__GridProgressCallbackWrapper;

class ProgressTest : public EngineTest {
 protected:
  // Allocates through the class's own operator new with the fixture's context words and passes the
  // same words to the constructor, which opaque() is expected to give back.
  Grid* make() { return new (words()) Grid(words()); }
  // The object was placement-created, so its destructor is run by hand and its storage is returned
  // through the matching operator delete with the same words.
  void destroy(Grid* grid) {
    grid->~Grid();
    Grid::operator delete(grid, words());
  }
};

TEST_F(ProgressTest, CallbackResults) {
  struct Row {
    bool with_callback;
    long answer;
    int result;
    long aborted;
    const char* why;
  } rows[] = {
      {false, 0, zylOK, 0, "no callback: nothing is called"},
      {true, 0, zylOK, 0, "0 goes on"},
      {true, 1, zylOK, 1, "only -1 cancels; other values are recorded"},
      {true, -1, zylErrCancelled, -1, "-1 cancels"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    Reports reports;
    reports.answer = row.answer;
    Grid* grid = make();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->opaque(), words());
    // The refcon carries the address of the local Reports, which record_report casts back to
    // append each report.
    grid->Initialize(row.with_callback ? record_report : nullptr,
                     reinterpret_cast<unsigned long>(&reports), 0x12);
    EXPECT_EQ(grid->GetHints(), 0x12u);
    // An answer of 1 leaves the result zylOK but is still kept by IsUserAborted; only -1 also
    // turns the result into zylErrCancelled.
    EXPECT_EQ(grid->Callback(), row.result);
    EXPECT_EQ(grid->IsUserAborted(), row.aborted);
    if (row.with_callback) EXPECT_EQ(reports.seen, std::vector<long>{100}) << "first report is 100";
    else EXPECT_TRUE(reports.seen.empty());
    destroy(grid);
  }
}

// Steps accumulate as nodes done. In the {10, {4, 20}} row, 4 of 10 leaves 60, and the later 20
// overshoots the total, which is expected to end at 0.
TEST_F(ProgressTest, GridProgressValues) {
  struct Row {
    unsigned long total;
    std::vector<unsigned long> steps;
    std::vector<long> progress;
    const char* why;
  } rows[] = {
      {1000, {1}, {100}, "99.9 + 0.5 truncates to 100"},
      {1000, {6}, {99}, "99.4 + 0.5"},
      {1000, {1000}, {0}, "all done"},
      {8, {3, 5}, {63, 0}, "5 x 12.5 + 0.5 = 63.0"},
      {3, {1, 1, 1}, {67, 33, 0}, "thirds round to nearest"},
      {0, {0}, {0}, "a total of 0 gives 0, not NaN"},
      {10, {4, 20}, {60, 0}, "more nodes than remain ends at 0"},
      {4294967295ul, {1}, {100}, "largest total"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    Grid* grid = make();
    ASSERT_NE(grid, nullptr);
    grid->Initialize(nullptr, 0, 0);
    grid->SetTotalGrid(row.total);
    EXPECT_EQ(grid->progress(), 100) << "SetTotalGrid does not report";
    for (size_t i = 0; i < row.steps.size(); ++i) {
      grid->SetGridProgress(row.steps[i]);
      EXPECT_EQ(grid->progress(), row.progress[i]) << "step " << i;
    }
    destroy(grid);
  }
}

// counting_.live should rise by one per grid and fall back on destroy; a failed allocation or a
// null context word pointer should yield null.
TEST_F(ProgressTest, AllocationThroughContext) {
  long before = counting_.live;
  Grid* grid = make();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(counting_.live, before + 1);
  destroy(grid);
  EXPECT_EQ(counting_.live, before);
  fail_allocation_after(1);
  EXPECT_EQ(make(), nullptr);
  EXPECT_EQ(Grid::operator new(sizeof(Grid), static_cast<unsigned long*>(nullptr)), nullptr);
  Grid::operator delete(nullptr, words());  // ignored
}

#endif  // !TW_LEGACY

// This test lies outside the !TW_LEGACY block, so it runs in both builds. 42 * 1000 + 7 = 42007
// shows that both arguments reached the callback unchanged and in order, and that its answer came
// back.
TEST(ExecCallback, PassesArgumentsThrough) {
  auto echo = [](long progress, unsigned long refcon) -> long { return progress * 1000 + static_cast<long>(refcon); };
  EXPECT_EQ(MV(execCallback)(echo, 42, 7), 42007);
}

}  // namespace
