// Created profiles read back by Little CMS: a saved RGB template, the
// display profile of sRGB primaries, and a profile sequence description of
// a version-2 and a version-4 profile stored in a saved link template.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>

#include "corpus.h"
#include "engine_fixture.h"
#include "outside_data.h"
#include "profile/readers_internal.h"
#include "profile/template_profiles.h"
#include "profile_test_util.h"

namespace tw::profile::test {
namespace {


// Saves template and display profiles from the engine into a scratch folder and reads them back
// with Little CMS, which serves as the oracle. The check covers colorants, curves, the white point
// and the profile sequence description built from two installed profiles. The fixture swaps the
// context's file-open hook for redirect, so writes aimed at TW_PROFILE_DIR land in a per-test
// folder, and saved_path rebuilds the same redirected path for reading back. g_inner keeps the
// hook that was installed before, and redirect forwards every open to it.
zylFopenProc g_inner = nullptr;
// Per-test folder ending in '/', which replaces the TW_PROFILE_DIR prefix in redirected paths.
std::string g_folder;

// Works on a copy of the descriptor, so the caller's descriptor and the profile's recorded path
// keep the original TW_PROFILE_DIR location.
zylFile* redirect(zylContext* context, void* refcon, zylProfileDescriptor* where, const char* mode) {
  zylProfileDescriptor copy = *where;
  const std::string path = where->location.path, prefix = TW_PROFILE_DIR;
  // rfind with position 0 is a prefix test, so paths outside TW_PROFILE_DIR pass through
  // unchanged.
  if (path.rfind(prefix, 0) == 0) {
    const std::string moved = g_folder + path.substr(prefix.size());
    // Zeroing the whole field first leaves the shorter or cut-off moved path NUL-terminated.
    std::memset(copy.location.path, 0, sizeof copy.location.path);
    std::memcpy(copy.location.path, moved.data(), std::min(moved.size(), size_t(255)));
  }
  return g_inner(context, refcon, &copy, mode);
}

class TemplateOracle : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The folder is named after the running test, so each test writes to a folder of its own.
    g_folder = scratch_dir() + "/oracle_sys_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    // Clears files left by an earlier run, so a read-back never sees a stale profile.
    ASSERT_EQ(std::system(("rm -rf '" + g_folder + "'").c_str()), 0);
    mkdir(g_folder.c_str(), 0755);
    // The old hook must be stored before redirect is installed, because redirect calls g_inner on
    // every open.
    g_inner = context_->fopen;
    context_->fopen = redirect;
  }
  std::string saved_path(zylProfile* p) {
    // Assumes the profile's recorded path starts with TW_PROFILE_DIR and swaps that prefix for
    // g_folder, which is the same mapping redirect applies when the file is written.
    return g_folder + (p->descriptor.location.path + std::strlen(TW_PROFILE_DIR));
  }
};

TEST_F(TemplateOracle, SavedTemplateColorantsAndCurves) {
  zylProfile* p = nullptr;
  ASSERT_EQ(ZYL_CreateTemplateProfile(context_, tw::four_cc("scnr"), tw::four_cc("RGB "), &p), zylOK);
  ASSERT_EQ(ZYL_SaveProfile(context_, p), zylOK);
  const std::string path = saved_path(p);
  ZYL_CloseProfile(context_, p);
  cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
  ASSERT_NE(h, nullptr);
  // One row per colorant tag (red, green, blue), giving its expected X, Y and Z.
  const double want[3][3] = {{0.4908, 0.2538, 0.0223}, {0.3494, 0.6886, 0.0969}, {0.1240, 0.0576, 0.7056}};
  const cmsTagSignature xyz[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  const cmsTagSignature trc[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c) {
    auto* v = static_cast<cmsCIEXYZ*>(cmsReadTag(h, xyz[c]));
    ASSERT_NE(v, nullptr);
    // A tolerance of 1/65536 allows one step of a 16.16 fixed-point number.
    EXPECT_NEAR(v->X, want[c][0], 1.0 / 65536);
    EXPECT_NEAR(v->Y, want[c][1], 1.0 / 65536);
    EXPECT_NEAR(v->Z, want[c][2], 1.0 / 65536);
    auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(h, trc[c]));
    ASSERT_NE(curve, nullptr);
    // Each curve must estimate to 0x01CD / 256, about 1.80, within 0.01.
    EXPECT_NEAR(cmsEstimateGamma(curve, 0.01), 0x01CD / 256.0, 0.01);
  }
  auto* white = static_cast<cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
  ASSERT_NE(white, nullptr);
  EXPECT_NEAR(white->Z, 1.09, 1.0 / 65536);
  // The "scnr" class requested at creation must read back as the input device class.
  EXPECT_EQ(cmsGetDeviceClass(h), cmsSigInputClass);
  cmsCloseProfile(h);
}

TEST_F(TemplateOracle, DisplayProfileEqualsLcmsRgbProfile) {
  zylMonitorRecord record{};
  const double xy[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  for (int j = 0; j < 3; ++j) {
    // The values are scaled by 2^30. The third entry is z = 1 - x - y, so for red it is 0.03 *
    // 2^30.
    record.primaries[3 * j] = int32_t(xy[j][0] * 1073741824.0);
    record.primaries[3 * j + 1] = int32_t(xy[j][1] * 1073741824.0);
    record.primaries[3 * j + 2] = int32_t((1 - xy[j][0] - xy[j][1]) * 1073741824.0);
    // 0x00023333 / 65536 is about 2.2, the gamma the reference profile below is built with.
    record.gammas[j] = 0x00023333;
  }
  const zylProfileDescriptor where = display_descriptor(&record);
  zylProfile* p = nullptr;
  zylProfileDescriptor redirected;
  bool redirect_to_file = false;
  ASSERT_EQ(open_display_profile(context_, where, &p, &redirected, &redirect_to_file), zylOK);
  ASSERT_EQ(ZYL_SaveProfile(context_, p), zylOK);
  const std::string path = saved_path(p);
  ZYL_CloseProfile(context_, p);

  cmsCIExyY d50;
  // Little CMS wants the white point as xyY, so the D50 XYZ is converted.
  cmsXYZ2xyY(&d50, cmsD50_XYZ());
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE reference = cmsCreateRGBProfile(&d50, &primaries, curves);
  // Little CMS keeps its own copies of the curves given to cmsCreateRGBProfile, so the shared
  // curve can be freed at once.
  cmsFreeToneCurve(gamma);
  cmsHPROFILE ours = cmsOpenProfileFromFile(path.c_str(), "r");
  ASSERT_NE(reference, nullptr);
  ASSERT_NE(ours, nullptr);
  const cmsTagSignature xyz[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  double sums[3] = {};
  for (int c = 0; c < 3; ++c) {
    auto* a = static_cast<cmsCIEXYZ*>(cmsReadTag(ours, xyz[c]));
    auto* b = static_cast<cmsCIEXYZ*>(cmsReadTag(reference, xyz[c]));
    ASSERT_TRUE(a && b);
    // The tolerance of 2e-4 allows for rounding differences between the engine's computation and
    // the reference.
    EXPECT_NEAR(a->X, b->X, 2e-4);
    EXPECT_NEAR(a->Y, b->Y, 2e-4);
    EXPECT_NEAR(a->Z, b->Z, 2e-4);
    sums[0] += a->X, sums[1] += a->Y, sums[2] += a->Z;
  }
  // The three colorant columns of an RGB matrix sum to its white, here D50 (0.9642, 1.0, 0.8249).
  EXPECT_NEAR(sums[0], 0.9642, 1e-4);
  EXPECT_NEAR(sums[1], 1.0, 1e-4);
  EXPECT_NEAR(sums[2], 0.8249, 1e-4);
  auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(ours, cmsSigGreenTRCTag));
  ASSERT_NE(curve, nullptr);
  // The saved curve must estimate to 0x0233 / 256, about 2.199, close to the 2.2 of the record.
  EXPECT_NEAR(cmsEstimateGamma(curve, 0.01), 0x0233 / 256.0, 0.01);
  cmsCloseProfile(ours);
  cmsCloseProfile(reference);
}

TEST_F(TemplateOracle, SequenceOfVersion2And4ProfilesParses) {
  const std::string v2 = "/usr/share/color/icc/ghostscript/srgb.icc";
  const std::string v4 = "/usr/share/color/icc/colord/sRGB.icc";
  // The test cannot run without both installed profiles, one version 2 and one version 4.
  TW_REQUIRE_OUTSIDE_DATA(file_exists(v2) && file_exists(v4), "corpus missing");
  ScopedProfile a(context_, file_descriptor(v2), zylAccessRead), b(context_, file_descriptor(v4), zylAccessRead);
  ASSERT_EQ(a.result, zylOK);
  ASSERT_EQ(b.result, zylOK);
  zylProfile* list[2] = {a.profile, b.profile};
  void* pseq = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(MV(createProfileSequenceDescTag)(words(), list, 2, &pseq, &size), zylOK);
  // The tag buffer is released through the context's deleter when owner goes out of scope.
  tw::Owned<uint8_t> owner(static_cast<uint8_t*>(pseq), tw::ContextDeleter{context_});
  // Head, then the v2 entry (two textDescriptions) and the v4 entry (its
  // own 'mluc' descriptions or empty ones).
  uint32_t count;
  // Reads the number of entries, which follows the type signature and the reserved word. The
  // comparisons read the buffer's numbers in host byte order.
  std::memcpy(&count, owner.get() + 8, 4);
  EXPECT_EQ(count, 2u);
  uint32_t first_desc_type;
  // The first entry starts at 12 and spends 20 bytes on manufacturer, model, attributes and
  // technology before its description tag.
  std::memcpy(&first_desc_type, owner.get() + 12 + 20, 4);
  EXPECT_EQ(first_desc_type, tw::four_cc("desc"));

  zylProfile* link = nullptr;
  ASSERT_EQ(ZYL_CreateTemplateProfile(context_, tw::four_cc("link"), tw::four_cc("RGB "), &link), zylOK);
  // The hand-built sequence is stored into a device link template, so that Little CMS parses it
  // from a real saved file.
  ASSERT_EQ(ZYL_SetProfileTag(context_, link, owner.get(), tw::four_cc("pseq"), size), zylOK);
  ASSERT_EQ(ZYL_SaveProfile(context_, link), zylOK);
  const std::string path = saved_path(link);
  ZYL_CloseProfile(context_, link);
  cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
  ASSERT_NE(h, nullptr);
  auto* seq = static_cast<cmsSEQ*>(cmsReadTag(h, cmsSigProfileSequenceDescTag));
  ASSERT_NE(seq, nullptr);
  ASSERT_EQ(seq->n, 2u);

  for (int i = 0; i < 2; ++i) {
    zylProfileInfo header{};
    // list still points at a and b, which stay open until the end of the test, so their headers
    // can be queried here.
    ASSERT_EQ(ZYL_GetProfileInfo(context_, list[i], &header), zylOK);
    EXPECT_EQ(uint32_t(seq->seq[i].deviceMfg), header.manufacturer);
    EXPECT_EQ(uint32_t(seq->seq[i].deviceModel), header.model);
  }
  cmsCloseProfile(h);
}

}  // namespace
}  // namespace tw::profile::test
