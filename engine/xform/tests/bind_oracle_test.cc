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

TEST_F(BindOracle, SrgbMatrixTrcToXyzAgreesWithLittleCms) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  ASSERT_NE(srgb, nullptr);
  const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                        cmsSigBlueColorantTag};
  const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};

  auto list = std::make_unique<zylXformListType>();
  std::memset(list.get(), 0, sizeof *list);
  list->firstSrcSpace = tw::xform::sig("RGB ");
  list->curSpace = tw::xform::sig("XYZ ");
  list->count = 1;
  list->alive[0] = -1;
  zylXfromItemType& item = list->items[0];
  item.kind = 0;
  mtrxDataType& m = item.data.mtrx;
  double matrix[3][3];
  for (int j = 0; j < 3; ++j) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, colorants[j]));
    ASSERT_NE(xyz, nullptr);
    matrix[0][j] = xyz->X, matrix[1][j] = xyz->Y, matrix[2][j] = xyz->Z;
    for (int r = 0; r < 3; ++r) m.matrix[r][j] = float(matrix[r][j]);
  }
  // The folded input curve: the tone curves at the 256 8-bit inputs, 16-bit.
  m.inputCurve = static_cast<uint16_t*>(
      context_->allocHandle(context_->memoryRefcon, 3 * 256 * sizeof(uint16_t)));
  std::vector<uint16_t> curve(3 * 256);
  for (int j = 0; j < 3; ++j) {
    const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, trcs[j]));
    ASSERT_NE(trc, nullptr);
    for (int v = 0; v < 256; ++v) curve[j * 256 + v] = cmsEvalToneCurve16(trc, uint16_t(v * 257));
  }
  std::memcpy(m.inputCurve, curve.data(), curve.size() * sizeof(uint16_t));
  for (float& g : m.gamma) g = -1.0f;
  m.inPrecision = 8;
  m.outPrecision = 11;
  m.curvePrecision = 16;
  m.scaleType = 1;  // XYZ output: 100 % at half the 11-bit range

  zylXformOperType* xform = nullptr;
  int bound = -1;
  ASSERT_EQ(MV(createXformList)(words(), list.get(), &xform, nullptr, nullptr, 0, &bound), zylOK);
  ASSERT_EQ(MV(createXformListHQ)(words(), list.get(), &xform, nullptr, nullptr, 0, &bound),
            zylOK);
  ASSERT_NE(xform, nullptr);
  EXPECT_EQ(xform->opCode[0], 161);
  EXPECT_EQ(m.inputCurve, nullptr);  // the creator released it; the kernel kept its own tables

  std::mt19937 random(7);
  std::vector<zylColor16> src(1000), dst(1000);
  for (zylColor16& c : src)
    for (uint16_t& ch : c.channel) ch = uint16_t(random());
  src[0] = {{0, 0, 0, 0}};
  src[1] = {{65535, 65535, 65535, 0}};
  ASSERT_EQ(ZYL_MatchColors(context_, xform, src.data(), dst.data(), uint32_t(src.size())), zylOK);

  cmsHPROFILE xyz = cmsCreateXYZProfile();
  cmsHTRANSFORM lcms = cmsCreateTransform(srgb, TYPE_RGB_8, xyz, TYPE_XYZ_DBL,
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
      double sum = 0;
      for (int j = 0; j < 3; ++j) sum += matrix[r][j] * curve[j * 256 + rgb[j]] / 65535.0;
      const double reference = std::min(sum * kCodesPerUnit, 2047.0);
      const int ours = dst[p].channel[r] >> 5;  // the 16-bit XYZ code back to 11 bits
      worst_reference = std::max(worst_reference, std::abs(ours - reference));
      worst_lcms = std::max(worst_lcms, std::abs(ours - their[r] * kCodesPerUnit));
    }
  }
  EXPECT_LE(worst_reference, 1.0);
  EXPECT_LE(worst_lcms, 1.0);
  cmsDeleteTransform(lcms);
  cmsCloseProfile(xyz);
  cmsCloseProfile(srgb);
  MV(disposeXformList)(words(), list.get(), bound);
  EXPECT_EQ(ZYL_DisposeXform(context_, xform), zylOK);
}

}  // namespace
}  // namespace tw::xform::test
