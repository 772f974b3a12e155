// HLS adjustment tables against a single-precision reference, the red-wrap
// example and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "zyl_legacy.h"

namespace {

// The seven values in the order ZYL_InitHLSAdj takes them: cubic saturation coefficients a, b and
// c, then the hue range start and end, the target and the source, in sextants from 0 to 6.
struct Params {
  float a, b, c, h_start, h_end, h_target, h_source;
};

// The tables as the formulas read, each step rounded to float.
uint16_t ref_slot(float v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint16_t>(v); }
// s = i / 255 goes through a*s^3 + b*s^2 + c*s and is scaled to 255, rounded by +0.5 and
// truncated. For example, with c = 1 and i = 128: 255 * 0.502 + 0.5 = 128.5, which gives 128.
uint16_t ref_saturation(const Params& p, int i) {
  float s = i / 255.0f;
  float s2 = s * s;
  float s3 = s2 * s;
  float y = p.a * s3 + p.b * s2 + p.c * s;
  return ref_slot(255.0f * y + 0.5f);
}
// Inside (start, end) the hue moves piecewise linearly: start and end stay put and source goes to
// target. Only a start of exactly -1 turns hues above 5 negative, so the range can cross red.
uint16_t ref_hue(const Params& p, int i) {
  float h = 6.0f * i / 255.0f;
  if (p.h_start == -1.0f && h > 5.0f) h = h - 6.0f;
  float out = 6.0f * i / 255.0f;
  if (p.h_start < h && h < p.h_end) {
    if (h < p.h_source) {
      float ratio = (p.h_target - p.h_start) / (p.h_source - p.h_start);
      out = p.h_target - (p.h_source - h) * ratio;
    } else {
      float ratio = (p.h_end - p.h_target) / (p.h_end - p.h_source);
      out = p.h_target + (h - p.h_source) * ratio;
    }
  }
  // For example, i = 230: h = 5.41 becomes -0.59, the ratio is 1.5, out = 0.5 - 0.59 * 1.5 =
  // -0.38, which wraps to 5.62; 5.62 / 6 * 255 + 0.5 = 239.3, which gives 239.
  if (out < 0) out += 6.0f;
  return ref_slot(out / 6.0f * 255.0f + 0.5f);
}

class HLSAdjust : public EngineTest {
 protected:
  // Runs every slot value through hue and saturation; slots 0 and 2 carry
  // markers that must survive.
  std::vector<uint16_t> run(const Params& p) {
    float raw[7] = {p.a, p.b, p.c, p.h_start, p.h_end, p.h_target, p.h_source};
    void* state = nullptr;
    EXPECT_EQ(ZYL_InitHLSAdj(words(), raw, &state), zylOK);
    std::vector<uint16_t> px(256 * 4);
    // Slot 1 is hue and slot 3 is saturation; both take i. Slot 0 and slot 2 (255 - i) must come
    // back unchanged.
    for (int i = 0; i < 256; ++i) {
      px[i * 4 + 0] = 0x1234;
      px[i * 4 + 1] = static_cast<uint16_t>(i);
      px[i * 4 + 2] = static_cast<uint16_t>(255 - i);
      px[i * 4 + 3] = static_cast<uint16_t>(i);
    }
    // A count of 0 must process no pixels.
    EXPECT_EQ(ZYL_HLSAdj(words(), px.data(), state, 0), zylOK);
    EXPECT_EQ(px[1], 0) << "count 0 touches nothing";
    EXPECT_EQ(ZYL_HLSAdj(words(), px.data(), state, 256), zylOK);
    EXPECT_EQ(ZYL_KillHLSAdj(words(), state), zylOK);
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(px[i * 4 + 0], 0x1234);
      EXPECT_EQ(px[i * 4 + 2], 255 - i);
    }
    return px;
  }
};

TEST_F(HLSAdjust, TablesMatchTheSinglePrecisionReference) {
  struct Row {
    Params p;
    const char* why;
  } rows[] = {
      {{0, 0, 1, 2, 2, 0, 0}, "identity: linear curve, empty hue range"},
      {{0, 0, 1.5f, 6, 1, 0, 0}, "overshooting curve clamps to 255; hStart above hEnd is empty"},
      {{0, 0, -1, 2, 2, 0, 0}, "negative curve clamps to 0"},
      {{-0.8f, 1.1f, 0.7f, 1, 3, 2.5f, 2}, "cubic curve; a range moving its source up"},
      {{0, 0, 1, 3, 5, 3.5f, 4.5f}, "a range moving its source down"},
      {{0, 0, 1, -1, 1, 0.5f, 0}, "the range wrapping through red"},
      {{0, 0, 1, 0, 7, 6.9f, 3}, "a warp beyond the circle clamps at 255"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::vector<uint16_t> px = run(row.p);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(px[i * 4 + 1], ref_hue(row.p, i)) << "hue " << i;
      ASSERT_EQ(px[i * 4 + 3], ref_saturation(row.p, i)) << "saturation " << i;
    }
  }
}

// hStart -1, hEnd 1, hSource 0, hTarget 0.5: hues above 5 sextants (slot
// values above 212) and below 1 (below 43) move; those below the source
// move to negative hues and wrap to the top of the circle.
TEST_F(HLSAdjust, RedWrapExample) {
  const std::vector<uint16_t> px = run({0, 0, 1, -1, 1, 0.5f, 0});
  for (int i = 43; i <= 212; ++i) ASSERT_EQ(px[i * 4 + 1], i) << "outside the range: " << i;
  // i = 0 equals the source, so it is not below it and takes the target: 0.5 / 6 * 255 + 0.5 =
  // 21.75, which gives 21.
  EXPECT_EQ(px[0 * 4 + 1], 21) << "the source hue 0 lands on the target 0.5";
  // h = 0.47 with a ratio of (1 - 0.5) / (1 - 0) = 0.5 gives 0.5 + 0.235 = 0.735, then 31.2 + 0.5,
  // which gives 31.
  EXPECT_EQ(px[20 * 4 + 1], 31) << "0.47 sextants, halfway up the upper half, moves to 0.74";
  EXPECT_EQ(px[230 * 4 + 1], 239) << "-0.59 sextants becomes -0.38, wrapped to 5.62";
  EXPECT_EQ(px[255 * 4 + 1], 21) << "hue 6 is hue 0";
}

TEST_F(HLSAdjust, Refusals) {
  struct Row {
    float p[7];
    const char* why;
  } rows[] = {
      {{0, 0, 1, 1, 3, 2, 1}, "hSource at hStart divides by zero"},
      {{0, 0, 1, 1, 3, 2, 3}, "hSource at hEnd divides by zero"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.why);
    void* state = reinterpret_cast<void*>(1);
    // Either zero divisor is refused at init, and state is set to null.
    EXPECT_EQ(ZYL_InitHLSAdj(words(), row.p, &state), zylErrBadArgument);
    EXPECT_EQ(state, nullptr);
  }
  float identity[7] = {0, 0, 1, 2, 2, 0, 0};
  void* state = reinterpret_cast<void*>(1);
  // Without a context the out pointer is not written.
  EXPECT_EQ(ZYL_InitHLSAdj(nullptr, identity, &state), zylErrNoContext);
  EXPECT_EQ(state, reinterpret_cast<void*>(1)) << "untouched without a context";
  // An allocation failure is reported as zylErrNoMemory, and state is set to null.
  fail_allocation_after(1);
  EXPECT_EQ(ZYL_InitHLSAdj(words(), identity, &state), zylErrNoMemory);
  EXPECT_EQ(state, nullptr);
  uint16_t px[4] = {};
  EXPECT_EQ(ZYL_HLSAdj(nullptr, px, state, 1), zylErrNoContext);
  // A null state is reported as zylErrMissing.
  EXPECT_EQ(ZYL_HLSAdj(words(), px, nullptr, 1), zylErrMissing);
  EXPECT_EQ(ZYL_KillHLSAdj(nullptr, state), zylErrNoContext);
}

}  // namespace
