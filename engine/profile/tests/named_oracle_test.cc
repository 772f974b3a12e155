// Named colours of the installed x11-colors.icc against Little CMS: every
// name root and PCS value, the name-to-index round trip, and the answers
// just outside the index range.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <map>
#include <string>

#include "engine_fixture.h"
#include "outside_data.h"
#include "private_test_profiles.h"
#include "zyl_named.h"
#include "zyl_profile.h"

namespace {

class NamedOracleTest : public EngineTest {};

TEST_F(NamedOracleTest, X11ColoursAgreeWithLittleCms) {
  const std::string path = "/usr/share/color/icc/colord/x11-colors.icc";
  cmsHPROFILE lcms = cmsOpenProfileFromFile(path.c_str(), "r");
  TW_REQUIRE_OUTSIDE_DATA(lcms != nullptr, path << " not installed");
  auto* list = static_cast<cmsNAMEDCOLORLIST*>(cmsReadTag(lcms, cmsSigNamedColor2Tag));
  ASSERT_NE(list, nullptr);
  const cmsUInt32Number count = cmsNamedColorCount(list);
  ASSERT_GT(count, 0u);

  zylProfileDescriptor d = tw_test::file_descriptor(path);
  zylProfile* profile = nullptr;
  ASSERT_EQ(ZYL_OpenProfile(context_, &d, &profile, zylAccessRead), zylOK);
  zylNamedProfileInfo info{};
  ASSERT_EQ(ZYL_GetNamedProfileInfo(context_, profile, &info), zylOK);
  EXPECT_EQ(info.colourCount, count);

  std::map<std::string, uint32_t> first_index;
  for (cmsUInt32Number i = 0; i < count; ++i) {
    char name[cmsMAX_PATH] = {}, prefix[33] = {}, suffix[33] = {};
    cmsUInt16Number pcs[3] = {}, colorant[cmsMAXCHANNELS] = {};
    ASSERT_TRUE(cmsNamedColorInfo(list, i, name, prefix, suffix, pcs, colorant));
    SCOPED_TRACE(name);
    const uint32_t index = i + 1;
    char ours[32];
    ASSERT_EQ(ZYL_ConvertIndexToColorName(context_, profile, &index, ours, 1), zylOK);
    EXPECT_EQ(std::string(ours, strnlen(ours, 32)), name);
    // The data space of this profile is Lab: no device values, so the call
    // answers 1430 after it has written the PCS value.
    zylColor16 pcs_ours{}, device{};
    EXPECT_EQ(ZYL_GetIndexNamedColorValue(context_, profile, &index, &pcs_ours, &device, 1),
              zylErrNotImplemented);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pcs_ours.channel[c], pcs[c]) << "channel " << c;
    first_index.emplace(name, index);

    uint32_t back = 0;
    ASSERT_EQ(ZYL_ConvertColorNameToIndex(context_, profile, ours, &back, 1), zylOK);
    EXPECT_EQ(back, first_index[name]);
  }
  const uint32_t outside[] = {0, count + 1};
  char name[32];
  for (uint32_t index : outside)
    EXPECT_EQ(ZYL_ConvertIndexToColorName(context_, profile, &index, name, 1), zylErrIndexRange) << index;
  char unknown[32] = "no such colour";
  uint32_t index = 0;
  EXPECT_EQ(ZYL_ConvertColorNameToIndex(context_, profile, unknown, &index, 1), zylErrNameNotFound);
  EXPECT_EQ(ZYL_CloseProfile(context_, profile), zylOK);
  cmsCloseProfile(lcms);
}

}  // namespace
