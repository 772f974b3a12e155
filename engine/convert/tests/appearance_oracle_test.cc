// The CIECAM02 chain against Little CMS's forward and reverse model, which
// itself reproduces the CIE 159:2004 worked example.
#include <lcms2.h>

#include <algorithm>
#include <cmath>

#include "cam_test_util.h"

namespace {

class AppearanceOracleTest : public EngineTest {};

// Little CMS's own degree of adaptation departs from the CIE formula
// D = F (1 - e^((-LA - 42) / 92) / 3.6) when F < 1 (dim and dark
// surrounds), so the oracle is given the CIE value. The engine's surround
// values 0 and 1 are average, 3 and 4 dark.
cmsViewingConditions conditions(const float white[3], double la, double yb, int engine_surround) {
  const int surround = engine_surround <= 1   ? AVG_SURROUND
                       : engine_surround == 2 ? DIM_SURROUND
                                              : DARK_SURROUND;
  cmsViewingConditions vc{};
  vc.whitePoint = {white[0], white[1], white[2]};
  vc.Yb = yb;
  vc.La = la;
  vc.surround = static_cast<cmsUInt32Number>(surround);
  const double f = surround == DARK_SURROUND ? 0.8 : surround == DIM_SURROUND ? 0.9 : 1.0;
  vc.D_value = f * (1.0 - std::exp((-la - 42.0) / 92.0) / 3.6);
  return vc;
}

TEST_F(AppearanceOracleTest, OracleReproducesThePublishedExample) {
  const float white[3] = {98.88f, 90.00f, 32.03f};
  struct Row {
    double la, j, c, h;
  } rows[] = {{200, 48.0314, 38.7789, 191.0452}, {20, 47.6856, 36.0527, 185.3445}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.la);
    const cmsViewingConditions vc = conditions(white, r.la, 18, AVG_SURROUND);
    cmsHANDLE model = cmsCIECAM02Init(nullptr, &vc);
    ASSERT_NE(model, nullptr);
    const cmsCIEXYZ xyz{19.31, 23.93, 10.14};
    cmsJCh jch;
    cmsCIECAM02Forward(model, &xyz, &jch);
    cmsCIECAM02Done(model);
    EXPECT_NEAR(jch.J, r.j, 0.01);
    EXPECT_NEAR(jch.C, r.c, 0.01);
    EXPECT_NEAR(jch.h, r.h, 0.01);
  }
}

// Colours of an RGB display (sRGB primaries, D65) on a 9-step grid, as XYZ
// percent: real colours, the domain the model was made for.
std::vector<std::array<double, 3>> display_colours() {
  const double m[3][3] = {{41.24, 35.76, 18.05}, {21.26, 71.52, 7.22}, {1.93, 11.92, 95.05}};
  std::vector<std::array<double, 3>> out;
  for (int r = 0; r <= 8; ++r)
    for (int g = 0; g <= 8; ++g)
      for (int b = 0; b <= 8; ++b) {
        const double rgb[3] = {std::pow(r / 8.0, 2.2), std::pow(g / 8.0, 2.2),
                               std::pow(b / 8.0, 2.2)};
        std::array<double, 3> xyz{};
        for (int i = 0; i < 3; ++i) xyz[i] = m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2];
        out.push_back(xyz);
      }
  return out;
}

// Mode 0 with full adaptation: the chain equals Reverse(destination,
// Forward(source, XYZ)) within 2 codes, for average, dim and dark
// surrounds.
TEST_F(AppearanceOracleTest, ChainMatchesForwardThenReverse) {
  struct Side {
    const float* white;
    double la, yb;
    int surround;
  };
  struct Row {
    const char* why;
    Side src, dst;
  } rows[] = {
      {"D65 bright average to D50 average", {kD65, 200, 20, 1}, {kD50Percent, 40, 20, 1}},
      {"D50 to illuminant A, dark destination", {kD50Percent, 100, 20, 1}, {kIllA, 10, 20, 3}},
      {"dark to average, different backgrounds", {kD65, 5, 10, 3}, {kD65, 300, 25, 1}},
      {"published white to D65", {nullptr, 200, 18, 1}, {kD65, 60, 20, 1}},
      {"average to dark, same white", {kD65, 150, 20, 1}, {kD65, 2, 20, 4}},
      // Little CMS keeps Nc 0.95 for the dim surround, as this engine does.
      {"dim to average", {kD65, 150, 20, 2}, {kD50Percent, 20, 20, 1}},
  };
  const float published_white[3] = {98.88f, 90.00f, 32.03f};
  const auto colours = display_colours();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const float* src_white = r.src.white ? r.src.white : published_white;
    const cmsViewingConditions src_vc = conditions(src_white, r.src.la, r.src.yb, r.src.surround);
    const cmsViewingConditions dst_vc = conditions(r.dst.white, r.dst.la, r.dst.yb, r.dst.surround);
    cmsHANDLE forward = cmsCIECAM02Init(nullptr, &src_vc);
    cmsHANDLE reverse = cmsCIECAM02Init(nullptr, &dst_vc);
    const zylInitCAMType rec = cam_record(cam_side(src_white, static_cast<float>(r.src.la),
                                                   static_cast<float>(r.src.yb), r.src.surround),
                                          cam_side(r.dst.white, static_cast<float>(r.dst.la),
                                                   static_cast<float>(r.dst.yb), r.dst.surround));
    State s(words(), ZYL_KillCAM02);
    ASSERT_EQ(ZYL_InitCAM02(words(), &rec, s.out()), zylOK);
    int worst = 0;
    for (const auto& c : colours) {
      const Slots in{0, xyz_code(c[0]), xyz_code(c[1]), xyz_code(c[2])};
      const cmsCIEXYZ xyz{in[1] / 10.235, in[2] / 10.235, in[3] / 10.235};
      cmsJCh jch;
      cmsCIEXYZ back;
      cmsCIECAM02Forward(forward, &xyz, &jch);
      cmsCIECAM02Reverse(reverse, &jch, &back);
      const double expected[3] = {back.X, back.Y, back.Z};
      const Slots out = run(words(), ZYL_CAM02, s.get(), in);
      for (int k = 0; k < 3; ++k) {
        const double want = std::clamp(expected[k] * 10.235, 0.0, 2047.0);
        const int diff = static_cast<int>(std::lround(std::fabs(out[k + 1] - want)));
        worst = std::max(worst, diff);
        EXPECT_LE(diff, 2) << "XYZ " << c[0] << " " << c[1] << " " << c[2] << " channel " << k
                           << " want " << want;
      }
    }
    RecordProperty(r.why, worst);
    cmsCIECAM02Done(forward);
    cmsCIECAM02Done(reverse);
  }
}

}  // namespace
