// The neutral flag of the three adaptation steps, against double-precision
// references of the models: near-grays snap to gray as far up as snapping
// is a small move, and dark colours keep their chroma.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cam_reference.h"
#include "cam_test_util.h"

namespace {

using cam_ref::Mat;
using cam_ref::Vec;
using cam_ref::Viewing;

// D65 bright average source, D50 dim destination (the dim rows are the
// engine's: F 0.9 and, for CIECAM02, Nc 0.95).
const Vec kSrcWhite{95.047, 100.0, 108.883}, kDstWhite{96.42, 100.0, 82.49};
const Viewing kSrc02{kSrcWhite, 64, 20, 1.0, 0.69, 1.0, 0};
const Viewing kDst02{kDstWhite, 16, 20, 0.9, 0.59, 0.95, 0};
const Viewing kSrc97{kSrcWhite, 64, 20, 1.0, 0.69, 1.0, 1.0};
const Viewing kDst97{kDstWhite, 16, 20, 0.9, 0.59, 1.1, 1.0};

const Mat kIn = cam_ref::crgb_to_xyz(kSrcWhite);
const Mat kOut = cam_ref::inverse(cam_ref::crgb_to_xyz(kDstWhite));

zylCAMSideType side_of(const Viewing& v, int32_t surround) {
  return zylCAMSideType{{float(v.white[0]), float(v.white[1]), float(v.white[2])},
                        1.0f,
                        float(v.la),
                        float(v.yb),
                        surround};
}

zylInitCAMType cam_crgb_record(const Viewing& src, const Viewing& dst, int32_t neutral) {
  zylInitCAMType r{};
  r.source = side_of(src, 1);
  r.destination = side_of(dst, 2);
  r.inBits = r.outBits = 11;
  cam_ref::to_floats(kIn, r.inMatrix);
  cam_ref::to_floats(kOut, r.outMatrix);
  r.neutralFlag = neutral;
  return r;
}

// The fixed conditions the transform builder gives the CIE 1994 step
// (200/pi cd/m2 on both sides, background 100 %): only the whites differ.
constexpr float kCatLuminance = 63.661976f;

zylInitCATType cat_crgb_record(int32_t neutral) {
  zylInitCATType r{};
  for (int i = 0; i < 3; ++i) r.white1[i] = float(kSrcWhite[i]), r.white2[i] = float(kDstWhite[i]);
  r.adaptingLuminance1 = r.adaptingLuminance2 = kCatLuminance;
  r.background = 100;
  r.inBits = r.outBits = 11;
  cam_ref::to_floats(kIn, r.inMatrix);
  cam_ref::to_floats(kOut, r.outMatrix);
  r.neutralFlag = neutral;
  return r;
}

// One step: its kernel with the flag off and on, and its reference from
// XYZ percent to XYZ percent.
struct Step {
  const char* name;
  Apply apply;
  void* off;
  void* on;
  Vec (*reference)(const Vec&);
};

Vec ref02(const Vec& xyz) { return cam_ref::Cam02::apply(kSrc02, kDst02, xyz); }
Vec ref97(const Vec& xyz) { return cam_ref::Cam97::apply(kSrc97, kDst97, xyz); }
Vec ref94(const Vec& xyz) {
  return cam_ref::Cat94::apply(Viewing{kSrcWhite, kCatLuminance, 100, 0, 0, 0, 0},
                               Viewing{kDstWhite, kCatLuminance, 100, 0, 0, 0, 0}, 100, xyz);
}

// The reference's output codes for input codes.
Vec reference_codes(const Step& s, const Slots& in) {
  Vec xyz =
      cam_ref::mul(kIn, Vec{in[1] * 100.0 / 2047, in[2] * 100.0 / 2047, in[3] * 100.0 / 2047});
  Vec out = cam_ref::mul(kOut, s.reference(xyz));
  for (double& v : out) v = std::clamp(v * 2047 / 100, 0.0, 2047.0);
  return out;
}

Vec lab_of_codes(const Vec& codes) {
  const Vec xyz = cam_ref::mul(cam_ref::crgb_to_xyz(kDstWhite),
                               Vec{codes[0] / 2047, codes[1] / 2047, codes[2] / 2047});
  return cam_ref::lab(xyz, Vec{kDstWhite[0] / 100, 1.0, kDstWhite[2] / 100});
}

// The dark grid of the whole-transform check: sRGB levels 0..64 in steps
// of 4, through the sRGB matrix, as D65 'CRGB' codes.
std::vector<Slots> dark_grid() {
  const Mat srgb{Vec{0.4124, 0.3576, 0.1805}, Vec{0.2126, 0.7152, 0.0722},
                 Vec{0.0193, 0.1192, 0.9505}};
  const Mat to_crgb = cam_ref::mul(cam_ref::inverse(kIn), srgb);
  auto linear = [](int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  std::vector<Slots> grid;
  for (int r = 0; r <= 64; r += 4)
    for (int g = 0; g <= 64; g += 4)
      for (int b = 0; b <= 64; b += 4) {
        const Vec c = cam_ref::mul(to_crgb, Vec{linear(r), linear(g), linear(b)});
        Slots in{};
        for (int i = 0; i < 3; ++i)
          in[i + 1] = uint16_t(std::clamp(c[i] * 2047 + 0.5, 0.0, 2047.0));
        grid.push_back(in);
      }
  return grid;
}

Vec lab_of(const Slots& codes) {
  return lab_of_codes(Vec{double(codes[1]), double(codes[2]), double(codes[3])});
}

// How far an input colour is from the gray of its mean code, in dE76
// relative to the source white: what snapping it costs before any kernel
// arithmetic.
double distance_from_its_gray(const Slots& in) {
  const Vec white{kSrcWhite[0] / 100, 1.0, kSrcWhite[2] / 100};
  auto lab_in = [&](double x, double y, double z) {
    return cam_ref::lab(cam_ref::mul(kIn, Vec{x / 2047, y / 2047, z / 2047}), white);
  };
  const double mean = (in[1] + in[2] + in[3]) / 3.0;
  return cam_ref::delta_e76(lab_in(in[1], in[2], in[3]), lab_in(mean, mean, mean));
}

// The largest distance_from_its_gray of a colour the flag may snap. Over
// every 11-bit triple the rule takes the most is 3.21, at (224, 235, 224);
// over the dark grid 3.15, 2 codes on a dark gray ((5, 7, 5), (8, 10, 8)).
// Snapping with the fixed distance at every level takes dark colours as
// far as 16 from their gray, and a rounding of 3 codes near black 4.7.
constexpr double kSnapFromGray = 3.25;

std::string codes_of(const Slots& s) {
  return std::to_string(s[1]) + " " + std::to_string(s[2]) + " " + std::to_string(s[3]);
}

struct Row {
  const char* why;
  Slots in;
  bool neutral;
};

// Near-grays down to an eighth of the scale snap as the fixed distance of
// 12 codes says; below, colours a few codes apart are colours.
const Row kRows[] = {
    {"mid scale, 11 codes apart", {0, 1000, 1011, 1000}, true},
    {"mid scale, 12 codes apart is a colour", {0, 1000, 1012, 1000}, false},
    {"light, 11 below and above", {0, 1811, 1800, 1789}, true},
    {"a quarter down, 6 of 500", {0, 500, 506, 500}, true},
    {"an eighth down, 11 of 256", {0, 245, 256, 245}, true},
    {"below an eighth, 10 of 210 is a colour", {0, 200, 210, 200}, false},
    {"a dark brown", {0, 100, 92, 90}, false},
    {"a dark purple", {0, 60, 50, 58}, false},
    {"a dark green", {0, 15, 21, 10}, false},
    {"a dark red", {0, 9, 4, 4}, false},
    {"a dark gray's rounding of 2 codes", {0, 12, 14, 13}, true},
    // Below an eighth a difference d is neutral while d x 256 < 12 x the
    // largest code: 6 codes exactly on the bound at 128 is a colour, one
    // code higher is neutral; likewise 9 at 192 (on Y to Z) and 3 at 64.
    {"6 of 128, on the proportional bound, is a colour", {0, 128, 122, 128}, false},
    {"6 of 129, just inside it, is neutral", {0, 129, 123, 129}, true},
    {"9 of 192 on Y to Z, on the bound, is a colour", {0, 190, 192, 183}, false},
    {"9 of 193 on Y to Z, just inside it, is neutral", {0, 191, 193, 184}, true},
    {"3 of 64, on the bound, is a colour", {0, 64, 61, 64}, false},
    {"3 of 65, just inside it, is neutral", {0, 65, 62, 65}, true},
    // Where the bound no longer admits 2 codes (largest 42 or less), the
    // rounding of 2 codes still counts and 3 codes do not.
    {"2 of 42, below the bound: the rounding", {0, 40, 42, 40}, true},
    {"3 of 43, below the bound and above the rounding, is a colour", {0, 40, 43, 40}, false},
    {"3 codes near black is a colour", {0, 10, 13, 10}, false},
};

class NeutralTest : public EngineTest {
 protected:
  // Every row through the step with the flag off and on. A near-gray comes
  // out gray, the rounded mean of what it gives without the flag; any
  // other colour comes out as without the flag, which is within `codes`
  // of the reference.
  void check(const Step& s, double codes) {
    for (const Row& r : kRows) {
      SCOPED_TRACE(r.why);
      const Slots off = run(words(), s.apply, s.off, r.in);
      const Slots on = run(words(), s.apply, s.on, r.in);
      if (r.neutral) {
        EXPECT_EQ(on[1], on[2]);
        EXPECT_EQ(on[2], on[3]);
        EXPECT_NEAR(on[1], (off[1] + off[2] + off[3]) / 3.0, 1.0);
        continue;
      }
      EXPECT_EQ(on, off);
      const Vec want = reference_codes(s, r.in);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(off[c + 1], want[c], codes) << "channel " << c;
    }
    check_dark_grid(s);
  }

  // The flag over the dark grid, colour by colour: what the rule refuses
  // comes out exactly as without the flag, what it takes comes out gray
  // (near black not always at the mean of the flag-off codes, which are
  // clamped at 0 one by one), and nothing the flag changes was more than
  // kSnapFromGray from its gray on the way in. Against the reference a
  // snapped colour can be several dE76 worse even when it is a true gray
  // (the CIE 1994 model and its tables tint dark grays: 8.5 dE76 at code
  // 14), so the reference bounds only the grid's worst colour.
  void check_dark_grid(const Step& s) {
    double mean[2] = {}, max[2] = {}, moved = 0, farthest = 0;
    int changed = 0, not_as_ruled = 0;
    std::string farthest_in, first_not_as_ruled;
    const std::vector<Slots> grid = dark_grid();
    for (const Slots& in : grid) {
      const Slots off_codes = run(words(), s.apply, s.off, in);
      const Slots on_codes = run(words(), s.apply, s.on, in);
      const bool as_ruled = tw::convert::near_neutral(in[1], in[2], in[3], 2048)
                                ? on_codes[1] == on_codes[2] && on_codes[2] == on_codes[3]
                                : on_codes == off_codes;
      if (!as_ruled && not_as_ruled++ == 0)
        first_not_as_ruled = codes_of(in) + " gives " + codes_of(on_codes) + ", without the flag " +
                             codes_of(off_codes);
      if (on_codes != off_codes) {
        ++changed;
        const double d = distance_from_its_gray(in);
        if (d > farthest) farthest = d, farthest_in = codes_of(in) + " to " + codes_of(on_codes);
      }
      const Vec want = lab_of_codes(reference_codes(s, in));
      const Vec off = lab_of(off_codes), on = lab_of(on_codes);
      const double d[2] = {cam_ref::delta_e76(off, want), cam_ref::delta_e76(on, want)};
      for (int f = 0; f < 2; ++f)
        mean[f] += d[f] / double(grid.size()), max[f] = std::max(max[f], d[f]);
      moved = std::max(moved, cam_ref::delta_e76(on, off));
    }
    std::printf(
        "[ figures ] %-9s dark grid against the reference, dE76 mean / max: flag off "
        "%.2f / %.2f, flag on %.2f / %.2f; flag on against off max %.2f; the flag changes %d "
        "of %zu colours, the farthest %.2f from its gray\n",
        s.name, mean[0], max[0], mean[1], max[1], moved, changed, grid.size(), farthest);
    EXPECT_EQ(not_as_ruled, 0) << "first: " << first_not_as_ruled;
    EXPECT_LE(farthest, kSnapFromGray) << "snapped " << farthest_in;
    // Over the dark grid the flag makes the worst colour against the
    // reference no worse than about a unit of dE76 (near black the CIE
    // 1994 tables are themselves a few codes off, and the flag may snap
    // what they tint).
    EXPECT_LE(max[1], max[0] + 1.0);
  }
};

TEST_F(NeutralTest, Ciecam02) {
  State off(words(), ZYL_KillCAM02), on(words(), ZYL_KillCAM02);
  zylInitCAMType r = cam_crgb_record(kSrc02, kDst02, 0);
  ASSERT_EQ(ZYL_InitCAM02(words(), &r, off.out()), zylOK);
  r.neutralFlag = 1;
  ASSERT_EQ(ZYL_InitCAM02(words(), &r, on.out()), zylOK);
  check(Step{"CIECAM02", ZYL_CAM02, off.get(), on.get(), ref02}, 1.0);
}

TEST_F(NeutralTest, Ciecam97s) {
  State off(words(), ZYL_KillCAM), on(words(), ZYL_KillCAM);
  zylInitCAMType r = cam_crgb_record(kSrc97, kDst97, 0);
  ASSERT_EQ(ZYL_InitCAM(words(), &r, off.out()), zylOK);
  r.neutralFlag = 1;
  ASSERT_EQ(ZYL_InitCAM(words(), &r, on.out()), zylOK);
  check(Step{"CIECAM97s", ZYL_CAM, off.get(), on.get(), ref97}, 1.0);
}

TEST_F(NeutralTest, Cie1994) {
  State off(words(), ZYL_KillCAT), on(words(), ZYL_KillCAT);
  zylInitCATType r = cat_crgb_record(0);
  ASSERT_EQ(ZYL_InitCAT(words(), &r, off.out()), zylOK);
  r.neutralFlag = 1;
  ASSERT_EQ(ZYL_InitCAT(words(), &r, on.out()), zylOK);
  check(Step{"CIE 1994", ZYL_CAT, off.get(), on.get(), ref94}, 3.0);
}

// Every 11-bit triple the fixed distance takes as neutral: at and above an
// eighth of the scale the rule agrees with it; below, it never takes a
// triple the fixed distance refuses. The share it refuses, by band.
TEST(NeutralRule, FixedDistanceFromAnEighthUp) {
  constexpr int kLevels = 2048, kLevel = 256;
  const int bands[] = {0, 171, 256, 512, 1024, kLevels};
  long fixed[5] = {}, refused[5] = {}, disagree_above = 0;
  for (int x = 0; x < kLevels; ++x)
    for (int y = std::max(0, x - 11); y <= std::min(kLevels - 1, x + 11); ++y)
      for (int z = std::max(0, y - 11); z <= std::min(kLevels - 1, y + 11); ++z) {
        const bool built = tw::convert::near_neutral(x, y, z, kLevels);
        const int largest = std::max({x, y, z});
        if (largest >= kLevel && !built) ++disagree_above;
        int b = 0;
        while (largest >= bands[b + 1]) ++b;
        ++fixed[b];
        refused[b] += built ? 0 : 1;
      }
  std::printf(
      "[ figures ] triples at or above code %d where the rule departs from the fixed "
      "distance: %ld; refused below:",
      kLevel, disagree_above);
  for (int b = 0; b < 5; ++b)
    std::printf(" %d..%d %.0f%%", bands[b], bands[b + 1] - 1, 100.0 * refused[b] / fixed[b]);
  std::printf("\n");
  EXPECT_EQ(disagree_above, 0);
  for (const auto& t : {std::array<int, 3>{1000, 1012, 1000}, {12, 24, 12}, {300, 288, 276}})
    EXPECT_FALSE(tw::convert::near_neutral(t[0], t[1], t[2], kLevels)) << t[0] << " " << t[1];
}

// Below an eighth a difference d is neutral while d x 256 < 12 x the
// largest code, or when it is at most the rounding of 2 codes. Rows on the
// bound (d x 256 = 12 x largest: d 3, 6, 9 at 64, 128, 192), one code
// inside it, and the rounding where the bound no longer admits 2 codes.
TEST(NeutralRule, ProportionalBoundAndRounding) {
  const struct {
    const char* why;
    int x, y, z;
    bool neutral;
  } rows[] = {
      {"3 of 64 on the bound", 64, 61, 64, false},
      {"3 of 65 inside it", 65, 62, 65, true},
      {"6 of 128 on the bound", 128, 122, 128, false},
      {"6 of 129 inside it", 129, 123, 129, true},
      {"6 of 128 on Y to Z", 128, 128, 122, false},
      {"6 of 129 on Y to Z", 129, 129, 123, true},
      {"9 of 192 on the bound", 183, 192, 192, false},
      {"9 of 193 inside it", 184, 193, 193, true},
      {"2 of 42: the bound refuses, the rounding takes", 40, 42, 40, true},
      {"3 of 43: the bound and the rounding refuse", 40, 43, 40, false},
      {"3 of 3 at black", 0, 3, 0, false},
      {"2 of 2 at black", 0, 2, 0, true},
      {"3 of 20 on Y to Z", 20, 20, 17, false},
      {"2 of 20 on Y to Z", 20, 20, 18, true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(tw::convert::near_neutral(r.x, r.y, r.z, 2048), r.neutral) << r.why;
}

// What the rule costs in colour, independent of its arithmetic: no triple
// it takes below code 512 (where the proportional bound and the rounding
// act, and the band above the level where the fixed distance is widest in
// colour) is farther than kSnapFromGray from its gray.
TEST(NeutralRule, TakesOnlyColoursNearTheirGray) {
  double farthest = 0;
  Slots where{};
  for (int x = 0; x < 512; ++x)
    for (int y = std::max(0, x - 11); y <= std::min(511, x + 11); ++y)
      for (int z = std::max(0, y - 11); z <= std::min(511, y + 11); ++z) {
        if (!tw::convert::near_neutral(x, y, z, 2048)) continue;
        const Slots in{0, uint16_t(x), uint16_t(y), uint16_t(z)};
        const double d = distance_from_its_gray(in);
        if (d > farthest) farthest = d, where = in;
      }
  std::printf("[ figures ] the farthest triple below code 512 the rule takes: %s, %.3f dE76\n",
              codes_of(where).c_str(), farthest);
  EXPECT_LE(farthest, kSnapFromGray) << codes_of(where);
}

}  // namespace
