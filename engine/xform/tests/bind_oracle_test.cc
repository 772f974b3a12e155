// A matrix/TRC chain made by hand from the tags of Little CMS's own sRGB
// profile (its colorants and tone curves), bound and run through the
// matching drivers, against a double-precision evaluation of the same tables
// and against Little CMS transforming through the same profile.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine_fixture.h"
#include "xform/bind.h"
#include "zyl_xform.h"

namespace tw::xform::test {
namespace {

class BindOracle : public EngineTest {};

// 11-bit XYZ codes of the normal-precision XYZ side: 1023.5 for 100 %.
constexpr double kCodesPerUnit = 1023.5;

struct SrgbChain {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  double matrix[3][3];
  std::vector<uint16_t> curve = std::vector<uint16_t>(3 * 256);
  ~SrgbChain() { cmsCloseProfile(srgb); }

  // The matrix/TRC item: colorants and tone curves of the profile, the
  // curves folded into the matrix at the 256 8-bit inputs.
  void add_matrix(zylContext* context, zylXformListType* list) {
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                          cmsSigBlueColorantTag};
    const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    zylXfromItemType& item = list->items[list->count];
    list->alive[list->count++] = -1;
    item.kind = 0;
    mtrxDataType& m = item.data.mtrx;
    for (int j = 0; j < 3; ++j) {
      const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, colorants[j]));
      const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, trcs[j]));
      ASSERT_NE(xyz, nullptr);
      ASSERT_NE(trc, nullptr);
      matrix[0][j] = xyz->X, matrix[1][j] = xyz->Y, matrix[2][j] = xyz->Z;
      for (int r = 0; r < 3; ++r) m.matrix[r][j] = float(matrix[r][j]);
      for (int v = 0; v < 256; ++v)
        curve[j * 256 + v] = cmsEvalToneCurve16(trc, uint16_t(v * 257));
    }
    m.inputCurve = static_cast<uint16_t*>(
        context->allocHandle(context->memoryRefcon, 3 * 256 * sizeof(uint16_t)));
    std::memcpy(m.inputCurve, curve.data(), curve.size() * sizeof(uint16_t));
    for (float& g : m.gamma) g = -1.0f;
    m.inPrecision = 8;
    m.outPrecision = 11;
    m.curvePrecision = 16;
    m.scaleType = 1;  // XYZ output: 100 % at half the 11-bit range
  }

  // The item's XYZ in 11-bit codes for an 8-bit RGB input, in double.
  double xyz_code(const uint8_t rgb[3], int r) const {
    double sum = 0;
    for (int j = 0; j < 3; ++j) sum += matrix[r][j] * curve[j * 256 + rgb[j]] / 65535.0;
    return std::min(sum * kCodesPerUnit, 2047.0);
  }
};

std::vector<zylColor16> random_rgb(size_t n) {
  std::mt19937 random(7);
  std::vector<zylColor16> src(n);
  for (zylColor16& c : src)
    for (uint16_t& ch : c.channel) ch = uint16_t(random());
  src[0] = {{0, 0, 0, 0}};
  src[1] = {{65535, 65535, 65535, 0}};
  return src;
}

TEST_F(BindOracle, SrgbMatrixTrcToXyzAgreesWithLittleCms) {
  SrgbChain chain;
  auto list = std::make_unique<zylXformListType>();
  std::memset(list.get(), 0, sizeof *list);
  list->firstSrcSpace = tw::four_cc("RGB ");
  list->curSpace = tw::four_cc("XYZ ");
  chain.add_matrix(context_, list.get());
  mtrxDataType& m = list->items[0].data.mtrx;

  zylXformOperType* xform = nullptr;
  int bound = -1;
  ASSERT_EQ(MV(createXformList)(words(), list.get(), &xform, nullptr, nullptr, 0, &bound), zylOK);
  ASSERT_EQ(MV(createXformListHQ)(words(), list.get(), &xform, nullptr, nullptr, 0, &bound),
            zylOK);
  ASSERT_NE(xform, nullptr);
  EXPECT_EQ(xform->opCode[0], 161);
  EXPECT_EQ(m.inputCurve, nullptr);  // the creator released it; the kernel kept its own tables

  std::vector<zylColor16> src = random_rgb(1000), dst(src.size());
  ASSERT_EQ(ZYL_MatchColors(context_, xform, src.data(), dst.data(), uint32_t(src.size())), zylOK);

  cmsHPROFILE xyz = cmsCreateXYZProfile();
  cmsHTRANSFORM lcms = cmsCreateTransform(chain.srgb, TYPE_RGB_8, xyz, TYPE_XYZ_DBL,
                                          INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  ASSERT_NE(lcms, nullptr);
  double worst_reference = 0, worst_lcms = 0;
  for (size_t p = 0; p < src.size(); ++p) {
    uint8_t rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = uint8_t(src[p].channel[c] >> 8);
    cmsCIEXYZ theirs;
    cmsDoTransform(lcms, rgb, &theirs, 1);
    const double their[3] = {theirs.X, theirs.Y, theirs.Z};
    for (int r = 0; r < 3; ++r) {
      const int ours = dst[p].channel[r] >> 5;  // the 16-bit XYZ code back to 11 bits
      worst_reference = std::max(worst_reference, std::abs(ours - chain.xyz_code(rgb, r)));
      worst_lcms = std::max(worst_lcms, std::abs(ours - their[r] * kCodesPerUnit));
    }
  }
  EXPECT_LE(worst_reference, 1.0);
  EXPECT_LE(worst_lcms, 1.0);
  cmsDeleteTransform(lcms);
  cmsCloseProfile(xyz);
  MV(disposeXformList)(words(), list.get(), bound);
  EXPECT_EQ(ZYL_DisposeXform(context_, xform), zylOK);
}

// The same chain on to 8-bit Lab through an XYZ-to-Lab item.
TEST_F(BindOracle, SrgbToLabAgreesWithLittleCms) {
  SrgbChain chain;
  auto list = std::make_unique<zylXformListType>();
  std::memset(list.get(), 0, sizeof *list);
  list->firstSrcSpace = tw::four_cc("RGB ");
  list->curSpace = tw::four_cc("Lab ");
  chain.add_matrix(context_, list.get());
  zylXfromItemType& lab = list->items[list->count];
  list->alive[list->count++] = -1;
  lab.kind = 2;
  lab.data.xyz2lab = {{96.42f, 100.0f, 82.49f}, 11, 8};

  zylXformOperType* xform = nullptr;
  int bound = -1;
  ASSERT_EQ(MV(createXformList)(words(), list.get(), &xform, nullptr, nullptr, 0, &bound), zylOK);
  ASSERT_NE(xform, nullptr);
  EXPECT_EQ(xform->opCode[1], 39);

  std::vector<zylColor16> src = random_rgb(1000), dst(src.size());
  ASSERT_EQ(ZYL_MatchColors(context_, xform, src.data(), dst.data(), uint32_t(src.size())), zylOK);

  cmsHPROFILE lab_profile = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM lcms = cmsCreateTransform(chain.srgb, TYPE_RGB_8, lab_profile, TYPE_Lab_DBL,
                                          INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  ASSERT_NE(lcms, nullptr);
  // The chain's XYZ is an 11-bit code (about 0.1 % a step) at normal
  // precision, and a, b are steep in XYZ for dark saturated colours: one
  // XYZ code moves them by up to two 8-bit Lab codes below L* 40. Colours
  // above that must agree within 1 code; darker ones within the step the
  // XYZ code itself allows.
  double worst_light = 0, worst_dark = 0;
  for (size_t p = 0; p < src.size(); ++p) {
    uint8_t rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = uint8_t(src[p].channel[c] >> 8);
    cmsCIELab theirs;
    cmsDoTransform(lcms, rgb, &theirs, 1);
    const double t8[3] = {theirs.L * 255 / 100, theirs.a + 128, theirs.b + 128};
    for (int c = 0; c < 3; ++c) {
      const double error = std::abs((dst[p].channel[c] >> 8) - t8[c]);
      double& worst = theirs.L >= 40 ? worst_light : worst_dark;
      worst = std::max(worst, error);
    }
  }
  EXPECT_LE(worst_light, 1.0);
  EXPECT_LE(worst_dark, 3.5);
  cmsDeleteTransform(lcms);
  cmsCloseProfile(lab_profile);
  MV(disposeXformList)(words(), list.get(), bound);
  EXPECT_EQ(ZYL_DisposeXform(context_, xform), zylOK);
}

}  // namespace
}  // namespace tw::xform::test
