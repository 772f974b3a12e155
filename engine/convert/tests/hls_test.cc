// HLS conversions and the hue warp.
#include <cstdlib>

#include "convert_test_util.h"

namespace {

class HLSTest : public EngineTest {};

TEST_F(HLSTest, WorkedValues) {
  // Three states are built: RGB or CMY to HLS, HLS back to RGB or CMY, and the hue warp. Each is
  // killed at scope exit by its own Kill.
  State to(words(), ZYL_KillRGB2HLS), back(words(), ZYL_KillHLS2CMY), warp(words(), ZYL_KillColorWarp);
  ASSERT_EQ(ZYL_InitRGB2HLS(words(), nullptr, to.out()), zylOK);
  ASSERT_EQ(ZYL_InitHLS2CMY(words(), nullptr, back.out()), zylOK);
  // At about 42.7 hue codes per sextant, 85 is hue 2 and the warp moves it to 106, about 2.5. The
  // codes 42 and 128, at hues 1 and 3, stay where they are.
  const zylInitColorWarpType w{1.0f, 3.0f, 2.5f, 2.0f};
  ASSERT_EQ(ZYL_InitColorWarp(words(), &w, warp.out()), zylOK);
  const PixelCase rows[] = {
      {"red", ZYL_RGB2HLS, to.get(), {7, 255, 0, 0}, {7, 0, 127, 255}},
      {"green", ZYL_RGB2HLS, to.get(), {7, 0, 255, 0}, {7, 85, 127, 255}},
      {"gray", ZYL_RGB2HLS, to.get(), {7, 128, 128, 128}, {7, 0, 128, 0}},
      {"index -1 wraps to 1534", ZYL_RGB2HLS, to.get(), {7, 255, 0, 1}, {7, 255, 127, 255}},
      {"CMY of red", ZYL_CMY2HLS, to.get(), {7, 0, 255, 255}, {7, 0, 127, 255}},
      {"back to red", ZYL_HLS2RGB, back.get(), {7, 0, 127, 255}, {7, 254, 0, 0}},
      {"no saturation", ZYL_HLS2RGB, back.get(), {7, 99, 42, 0}, {7, 42, 42, 42}},
      {"CMY of red", ZYL_HLS2CMY, back.get(), {7, 0, 127, 255}, {7, 1, 255, 255}},
      {"warp hue 2 to 2.5", ZYL_ColorWarp, warp.get(), {7, 85, 1, 2}, {7, 106, 1, 2}},
      {"warp keeps 42", ZYL_ColorWarp, warp.get(), {7, 42, 0, 0}, {7, 42, 0, 0}},
      {"warp keeps 128", ZYL_ColorWarp, warp.get(), {7, 128, 0, 0}, {7, 128, 0, 0}},
      {"codes above 255 taken as 255", ZYL_RGB2HLS, to.get(), {7, 9999, 255, 255}, {7, 0, 255, 0}},
  };
  expect_pixels(words(), rows);
  // Outside the warped span (42, 128), every hue code must come back unchanged.
  for (int i = 0; i < 256; ++i) {
    if (i > 42 && i < 128) continue;
    Slots px{0, static_cast<uint16_t>(i), 0, 0};
    ASSERT_EQ(run(words(), ZYL_ColorWarp, warp.get(), px)[1], i) << i;
  }
}

// RGB -> HLS -> RGB over a 33^3 sample. A sextant spans only 42.7 hue
// codes, so the rising or falling channel of a saturated colour carries
// about 255/42.7/2 = 3 codes of hue rounding, plus the truncations of L
// and S: the worst case over the sample, 5 codes, is pinned.
TEST_F(HLSTest, RoundTrip) {
  State to(words(), ZYL_KillRGB2HLS), back(words(), ZYL_KillHLS2CMY);
  ASSERT_EQ(ZYL_InitRGB2HLS(words(), nullptr, to.out()), zylOK);
  ASSERT_EQ(ZYL_InitHLS2CMY(words(), nullptr, back.out()), zylOK);
  int worst = 0;
  for (int r = 0; r <= 32; ++r)
    for (int g = 0; g <= 32; ++g)
      for (int b = 0; b <= 32; ++b) {
        // Steps of 8 capped at 255, so the 33 samples per channel run from 0 to 255 inclusive.
        const auto code = [](int i) { return static_cast<uint16_t>(std::min(255, i * 8)); };
        Slots in{0, code(r), code(g), code(b)};
        Slots px = run(words(), ZYL_HLS2RGB, back.get(), run(words(), ZYL_RGB2HLS, to.get(), in));
        // Only slots 1 to 3 carry colour, and the worst absolute difference over them is kept.
        for (int c = 1; c <= 3; ++c) worst = std::max(worst, std::abs(px[c] - in[c]));
      }
  EXPECT_LE(worst, 5);
  // The worst value is recorded in the test output even when it is within the bound.
  RecordProperty("worst_round_trip_codes", worst);
}

TEST_F(HLSTest, WarpRefusesNonFiniteRecordsAndLimitsEntries) {
  void* out = this;
  const zylInitColorWarpType bad{1.0f, 3.0f, std::nanf(""), 2.0f};
  EXPECT_EQ(ZYL_InitColorWarp(words(), &bad, &out), zylErrBadArgument);
  // Unlike the Inits checked with a sentinel elsewhere, a refused warp sets the out state to
  // nullptr.
  EXPECT_EQ(out, nullptr);
  // to far beyond hi: warped hues above 6 stay hue codes.
  const zylInitColorWarpType wide{1.0f, 3.0f, 50.0f, 2.0f};
  State s(words(), ZYL_KillColorWarp);
  ASSERT_EQ(ZYL_InitColorWarp(words(), &wide, s.out()), zylOK);
  // Each input hue code must still give a code no greater than 255.
  for (int i = 0; i < 256; ++i) {
    Slots px{0, static_cast<uint16_t>(i), 0, 0};
    ASSERT_LE(run(words(), ZYL_ColorWarp, s.get(), px)[1], 255) << i;
  }
}

}  // namespace
