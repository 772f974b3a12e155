// The matrix model builders: the slot each fills, the float form, the full
// list, and the item's input curve released on every path.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine_fixture.h"
#include "frame/frame.h"
#include "legacy/legacy.h"
#include "xform/items.h"

namespace {

// Fixture whose helper builds matrix items for the builders. Each test row hands the curve-bearing
// form to a builder, which must release the curve.
class MtrxModel : public EngineTest {
 protected:
  // Returns a 3x3 identity matrix at 8-bit in and out precision. With a curve, each of the three
  // 256-entry channels maps i to i*257, so 255 becomes 65535 at 16-bit curve precision.
  mtrxDataType identity_item(bool with_curve) {
    mtrxDataType m{};
    for (int i = 0; i < 3; ++i) m.matrix[i][i] = 1.0f;
    m.inPrecision = m.outPrecision = 8;
    if (with_curve) {
      // The curve comes from the context allocator, three channels of 256 two-byte entries, so the
      // builder can release it through that same context.
      m.inputCurve = static_cast<uint16_t*>(tw::ctx_alloc(context_, 3 * 256 * 2));
      for (int i = 0; i < 3 * 256; ++i) m.inputCurve[i] = static_cast<uint16_t>((i % 256) * 257);
      m.curvePrecision = 16;
    }
    return m;
  }
};

TEST_F(MtrxModel, BindsTheStageAndReleasesTheCurve) {
  struct Row {
    bool gamut;
    unsigned long flags;
    int start;
    int result;
    int16_t op_code;
    const char* why;
  } rows[] = {
      {false, 0, 0, zylOK, 30, "table-driven stage"},
      {true, 0, 3, zylOK, 53, "gamut form in slot 3"},
      {false, 0x4, 0, zylOK, 8, "floating-point kernels take the float matrix"},
      {true, 0x4, 0, zylErrUnsupported, 0, "no float gamut form"},
      {false, 0, 20, zylErrListFull, 0, "a full list of 20"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    auto xform = std::make_unique<zylXformOperType>();
    mtrxDataType item = identity_item(true);
    // The builder fills slot `counter` and advances it by one on success. Starting at 20 must fail
    // with a full list.
    int counter = row.start;
    // Both builders share one signature, so the row picks the function and the call is written
    // once.
    const int result = (row.gamut ? createMtrxGamutModel : createMtrxModel)(
        words(), &item, &counter, xform.get(), row.flags);
    ASSERT_EQ(result, row.result);
    // This is checked before the result is looked at, so the error rows must also leave the curve
    // released and nulled.
    EXPECT_EQ(item.inputCurve, nullptr) << "the curve goes in every case";
    if (result != zylOK) {
      // A refused build leaves the slot counter where it was.
      EXPECT_EQ(counter, row.start);
      continue;
    }
    EXPECT_EQ(counter, row.start + 1);
    EXPECT_EQ(xform->opCount, row.start + 1);
    EXPECT_EQ(xform->opCode[row.start], row.op_code);
    // Only the integer stages are run. With an identity matrix the plain stage hands the pixel
    // back unchanged, and the gamut stage's output is the last three words shifted down one slot
    // with 0 after them.
    if (row.flags == 0) {
      uint16_t px[4] = {9, 10, 200, 255};
      ASSERT_EQ(xform->apply[row.start](words(), px, xform->state[row.start], 1), zylOK);
      if (row.gamut)
        EXPECT_EQ(std::vector<uint16_t>(px, px + 4), (std::vector<uint16_t>{10, 200, 255, 0}));
      else
        EXPECT_EQ(std::vector<uint16_t>(px, px + 4), (std::vector<uint16_t>{9, 10, 200, 255}));
    }
    EXPECT_EQ(xform->kill[row.start](words(), xform->state[row.start]), zylOK);
  }
  mtrxDataType item = identity_item(false);
  int counter = 0;
  zylXformOperType xform{};
  // A null context is refused with its own code.
  EXPECT_EQ(createMtrxModel(nullptr, &item, &counter, &xform, 0), zylErrNoContext);
}

}  // namespace
