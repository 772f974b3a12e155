// The PCS kernels and a hand-built matrix/TRC chain against Little CMS on
// the same colours: within one code of its double-precision answer,
// quantised to the kernels' encodings.
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "convert_test_util.h"
#include "outside_data.h"

namespace {

class OracleTest : public EngineTest {};

constexpr double kXYZCode = 10.235;  // per percent: 2047 = 200 %

// 33 codes per axis spread over 0..max.
uint16_t sample(int i, int max) { return static_cast<uint16_t>(std::min(max, (i * (max + 1)) / 32)); }

// Rounds half away from zero with lround, then limits to 0..max: -0.6 gives -1 and then 0, and
// 2047.4 gives 2047.
int clamp_code(double v, int max) { return std::clamp(static_cast<int>(std::lround(v)), 0, max); }

struct Encoding {
  int max;          // 255 or 2047
  double l_scale;   // code per L* unit
  double ab_scale;  // code per a*/b* unit
  double ab_zero;   // code of a* = 0
};
// 8-bit Lab: L* 100 is code 255, and a* 0 is code 128 at one code per unit, so a* runs -128..127.
constexpr Encoding kNormal{255, 2.55, 1.0, 128.0};
// 11-bit Lab: L* 100 is code 2047, and a* 0 is code 1024 at 8 codes per unit, so a* runs
// -128..127.875.
constexpr Encoding kHigh{2047, 20.47, 8.0, 1024.0};

// Lab codes to XYZ codes over the 33^3 sample; returns the largest
// difference from Little CMS.
int lab_to_xyz_worst(unsigned long* ctx, Apply apply, void* state, const Encoding& e) {
  int worst = 0;
  for (int i = 0; i <= 32; ++i)
    for (int j = 0; j <= 32; ++j)
      for (int k = 0; k <= 32; ++k) {
        // Slot 0 stays 0 and slots 1..3 carry the three channels. sample(i, 255) is i x 256 / 32,
        // so i = 16 gives 128 (a* = 0) and i = 32 gives 256, limited to 255.
        Slots px{0, sample(i, e.max), sample(j, e.max), sample(k, e.max)};
        const cmsCIELab lab{px[1] / e.l_scale, (px[2] - e.ab_zero) / e.ab_scale, (px[3] - e.ab_zero) / e.ab_scale};
        cmsCIEXYZ xyz;
        // Little CMS gives XYZ with Y = 1 at its D50 white; the factor 100 makes percent and
        // kXYZCode makes codes.
        cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
        const double want[3] = {xyz.X * 100 * kXYZCode, xyz.Y * 100 * kXYZCode, xyz.Z * 100 * kXYZCode};
        const Slots got = run(ctx, apply, state, px);
        for (int c = 0; c < 3; ++c) {
          // Out of the code range the kernels limit; compare only colours
          // whose XYZ the encoding can hold.
          if (want[c] < 0 || want[c] > 2047) continue;
          // Only the expected value is rounded; the kernel's code is taken as it comes.
          worst = std::max(worst, std::abs(got[c + 1] - clamp_code(want[c], 2047)));
        }
      }
  return worst;
}

int xyz_to_lab_worst(unsigned long* ctx, Apply apply, void* state, const Encoding& e) {
  int worst = 0;
  for (int i = 0; i <= 32; ++i)
    for (int j = 0; j <= 32; ++j)
      for (int k = 0; k <= 32; ++k) {
        Slots px{0, sample(i, 2047), sample(j, 2047), sample(k, 2047)};
        // XYZ codes back to XYZ relative to 1.0, the scale cmsXYZ2Lab expects.
        const cmsCIEXYZ xyz{px[1] / kXYZCode / 100, px[2] / kXYZCode / 100, px[3] / kXYZCode / 100};
        cmsCIELab lab;
        cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
        // The expected Lab codes are limited to the encoding's range, so a colour whose a* or b*
        // falls outside the encoding is compared with the end code.
        const int want[3] = {clamp_code(lab.L * e.l_scale, e.max), clamp_code(lab.a * e.ab_scale + e.ab_zero, e.max),
                             clamp_code(lab.b * e.ab_scale + e.ab_zero, e.max)};
        const Slots got = run(ctx, apply, state, px);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c + 1] - want[c]));
      }
  return worst;
}

TEST_F(OracleTest, LabAndXYZAgreeWithLittleCMS) {
  // All four states are built with the kD50 white, while Little CMS always uses cmsD50_XYZ(); both
  // directions are measured against that one white.
  const zylInitXYZ2LabType w{kD50[0], kD50[1], kD50[2]};
  const zylInitLab2XYZType wb{kD50[0], kD50[1], kD50[2]};
  const zylInitXYZ2LabHQType hq{kD50[0], kD50[1], kD50[2], 11, 11};
  const zylInitLab2XYZHQType hqb{kD50[0], kD50[1], kD50[2], 11, 11};
  State to_lab(words(), ZYL_KillXYZ2Lab), to_lab_hq(words(), ZYL_KillXYZ2LabHQ);
  State to_xyz(words(), ZYL_KillLab2XYZ), to_xyz_hq(words(), ZYL_KillLab2XYZHQ);
  ASSERT_EQ(ZYL_InitXYZ2Lab(words(), &w, to_lab.out()), zylOK);
  ASSERT_EQ(ZYL_InitXYZ2LabHQ(words(), &hq, to_lab_hq.out()), zylOK);
  ASSERT_EQ(ZYL_InitLab2XYZ(words(), &wb, to_xyz.out()), zylOK);
  ASSERT_EQ(ZYL_InitLab2XYZHQ(words(), &hqb, to_xyz_hq.out()), zylOK);
  // The plain kernels are measured in 8-bit Lab and the HQ kernels in 11-bit Lab; XYZ is 11-bit in
  // every case.
  const int xyz_lab8 = xyz_to_lab_worst(words(), ZYL_XYZ2Lab, to_lab.get(), kNormal);
  const int xyz_lab11 = xyz_to_lab_worst(words(), ZYL_XYZ2LabHQ, to_lab_hq.get(), kHigh);
  const int lab8_xyz = lab_to_xyz_worst(words(), ZYL_Lab2XYZ, to_xyz.get(), kNormal);
  const int lab11_xyz = lab_to_xyz_worst(words(), ZYL_Lab2XYZHQ, to_xyz_hq.get(), kHigh);
  std::printf("worst codes: XYZ->Lab8 %d, XYZ->Lab11 %d, Lab8->XYZ %d, Lab11->XYZ %d\n", xyz_lab8, xyz_lab11,
              lab8_xyz, lab11_xyz);
  EXPECT_LE(xyz_lab8, 1);
  EXPECT_LE(xyz_lab11, 1);
  EXPECT_LE(lab8_xyz, 1);
  EXPECT_LE(lab11_xyz, 1);
}

// Curves then ZYL_Mtrx16 with a profile's colorants and tone curves: RGB
// codes to XYZ codes (1.0 at 1023.5), against Little CMS's RGB to XYZ.
struct Profile {
  cmsHPROFILE handle = nullptr;
  // The profile is opened read-only; the handle stays null if the file cannot be opened, and the
  // destructor closes only a handle that was opened.
  explicit Profile(const std::string& path) { handle = cmsOpenProfileFromFile(path.c_str(), "r"); }
  ~Profile() {
    if (handle) cmsCloseProfile(handle);
  }
};

int matrix_trc_worst(EngineTest* t, unsigned long* ctx, cmsHPROFILE profile, int in_bits) {
  // 8 bits give 256 entries (in_max 255), and 11 bits give 2048 entries (in_max 2047).
  const int entries = 1 << in_bits, in_max = entries - 1;
  zylInitMtrxType rec{};
  rec.inBits = static_cast<int16_t>(in_bits);
  rec.outBits = 11;
  rec.scaleType = 1;  // XYZ codes hold 200 %: halve the colorants
  // Colorant j fills column j, so the matrix takes an RGB column vector to XYZ.
  const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  std::vector<uint16_t> curves(3 * static_cast<size_t>(entries));
  bool parametric = true;
  for (int j = 0; j < 3; ++j) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[j]));
    const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(profile, trcs[j]));
    EXPECT_TRUE(xyz && trc);
    // 99 makes the caller's EXPECT_LE(worst, 1) fail without touching a missing tag.
    if (!xyz || !trc) return 99;
    rec.matrix[0][j] = static_cast<float>(xyz->X);
    rec.matrix[1][j] = static_cast<float>(xyz->Y);
    rec.matrix[2][j] = static_cast<float>(xyz->Z);
    // A pure power (a98.icc) goes in as a type-0 curve; sampled curves
    // (srgb.icc) as a 16-bit table.
    parametric = parametric && cmsGetToneCurveParametricType(trc) == 1;
    if (parametric) rec.gamma[j] = static_cast<float>(cmsGetToneCurveParams(trc)[0]);
    for (int i = 0; i < entries; ++i)
      curves[j * entries + i] = static_cast<uint16_t>(std::lround(cmsEvalToneCurveFloat(trc, i / double(in_max)) * 65535));
  }
  // curves is declared before s, so the table handed to the kernel is destroyed only after the
  // state.
  if (!parametric) {  // sampled curves: hand the kernel the curves as a table
    rec.curveTable = curves.data();
    rec.curveBits = 16;
  }
  State s(ctx, ZYL_KillMtrx16);
  EXPECT_EQ(ZYL_InitMtrx16(ctx, &rec, s.out()), zylOK);
  if (!s.get()) return 99;

  // No cache and no optimisation make Little CMS evaluate every colour through its full
  // double-precision pipeline.
  cmsHPROFILE xyz_profile = cmsCreateXYZProfile();
  cmsHTRANSFORM lcms = cmsCreateTransform(profile, TYPE_RGB_DBL, xyz_profile, TYPE_XYZ_DBL,
                                          INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
  int worst = 0;
  for (int i = 0; i <= 32; ++i)
    for (int j = 0; j <= 32; ++j)
      for (int k = 0; k <= 32; ++k) {
        Slots px{0, sample(i, in_max), sample(j, in_max), sample(k, in_max)};
        const double rgb[3] = {px[1] / double(in_max), px[2] / double(in_max), px[3] / double(in_max)};
        cmsCIEXYZ xyz;
        cmsDoTransform(lcms, rgb, &xyz, 1);
        const double want[3] = {xyz.X * 1023.5, xyz.Y * 1023.5, xyz.Z * 1023.5};
        const Slots got = run(ctx, ZYL_Mtrx16, s.get(), px);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c + 1] - clamp_code(want[c], 2047)));
      }
  // Only the transform and the XYZ profile are released here; the RGB profile belongs to the
  // caller's Profile.
  cmsDeleteTransform(lcms);
  cmsCloseProfile(xyz_profile);
  return worst;
}

TEST_F(OracleTest, MatrixTRCChainAgreesWithLittleCMS) {
  for (const char* name : {"srgb.icc", "a98.icc"}) {
    SCOPED_TRACE(name);
    // A profile that cannot be opened is passed to TW_REQUIRE_OUTSIDE_DATA with the file's name.
    Profile p(std::string("/usr/share/color/icc/ghostscript/") + name);
    TW_REQUIRE_OUTSIDE_DATA(p.handle != nullptr, name << " is not installed");
    for (int bits : {8, 11}) {
      const int worst = matrix_trc_worst(this, words(), p.handle, bits);
      std::printf("%s at %d bits: worst %d codes\n", name, bits, worst);
      EXPECT_LE(worst, 1) << bits << " bits";
    }
  }
}

}  // namespace
