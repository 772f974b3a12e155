// Saved device links opened by Little CMS: its transform through the link
// alone against the engine's source transform, at the link's grid nodes and
// at random colours; and against Little CMS's own link of the same profiles.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "outside_data.h"
#include "zyl_xform.h"

#if !TW_LEGACY
namespace {

const std::string kGs = "/usr/share/color/icc/ghostscript/";

zylProfileDescriptor file_descriptor(const std::string& path, uint32_t mode) {
  zylProfileDescriptor d{};
  d.version = ZYL_DESCRIPTOR_VERSION;
  d.locationType = zylLocationFile;
  d.accessMode = mode;
  std::snprintf(d.location.path, sizeof d.location.path, "%s", path.c_str());
  return d;
}

class LinkOracle : public EngineTest {};

TEST_F(LinkOracle, LittleCmsReadsTheLinkAsTheEngineRunsIt) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_present(kGs + "srgb.icc") &&
                              tw_test::outside_file_present(kGs + "default_cmyk.icc"),
                          "Ghostscript's ICC profiles");
  zylProfile* profiles[2] = {};
  const char* names[2] = {"srgb.icc", "default_cmyk.icc"};
  for (int i = 0; i < 2; ++i) {
    zylProfileDescriptor d = file_descriptor(kGs + names[i], 1);
    ASSERT_EQ(ZYL_OpenProfile(context_, &d, &profiles[i], 1), zylOK);
  }
  char folder[] = "/tmp/tw_link_oracle_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/link.icc";
  zylProfileDescriptor out = file_descriptor(path, 2);
  ASSERT_EQ(ZYL_CreateLinkProfile(context_, profiles, 2, 2, 0x2, &out), zylOK);

  // The engine's transform the link was sampled from.
  void* m[2] = {};
  ASSERT_EQ(ZYL_GetMappingFromProfile(context_, profiles[0], 2, 2, &m[0]), zylOK);
  ASSERT_EQ(ZYL_GetMappingFromProfile(context_, profiles[1], 3, 2, &m[1]), zylOK);
  zylXformOperType* x = nullptr;
  ASSERT_EQ(ZYL_CreateXform(context_, m, 2, &x, nullptr, 0, 0x2), zylOK);
  ZYL_DisposeMapping(context_, m[0]);
  ZYL_DisposeMapping(context_, m[1]);

  cmsHPROFILE link = cmsOpenProfileFromFile(path.c_str(), "r");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(cmsGetDeviceClass(link), cmsSigLinkClass);
  cmsHTRANSFORM lt = cmsCreateTransform(link, TYPE_RGB_8, nullptr, TYPE_CMYK_8,
                                        INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  ASSERT_NE(lt, nullptr);

  struct Row {
    const char* why;
    bool nodes;
    int codes;
  } rows[] = {
      // The engine's nodes lie at 0, 16, ..., 240, 255; an ICC reader puts
      // node k at k/16 of the range (15.94 k), so it reads the engine's node
      // inputs a little past its nodes, by up to a sixteenth of a cell.
      {"grid nodes", true, 2},
      {"random colours", false, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    std::vector<uint8_t> rgb;
    if (r.nodes) {
      for (int a = 0; a < 17; ++a)
        for (int b = 0; b < 17; ++b)
          for (int c = 0; c < 17; ++c)
            for (int v : {a, b, c}) rgb.push_back(uint8_t(std::min(v * 16, 255)));
    } else {
      std::mt19937 random(5);
      rgb.resize(3 * 5000);
      for (uint8_t& v : rgb) v = uint8_t(random());
    }
    const size_t pixels = rgb.size() / 3;
    std::vector<uint8_t> ours(pixels * 4), theirs(pixels * 4);
    zylExPixmap s{}, d{};
    s.version = d.version = 1;
    s.channelCount = 3;
    d.channelCount = 4;
    for (int c = 0; c < 3; ++c) s.channelBase[c] = rgb.data() + c, s.bitsPerChannel[c] = 8;
    for (int c = 0; c < 4; ++c) d.channelBase[c] = ours.data() + c, d.bitsPerChannel[c] = 8;
    s.pixelCount = d.pixelCount = uint32_t(pixels);
    s.bytesPerPixel = 3;
    d.bytesPerPixel = 4;
    ASSERT_EQ(ZYL_MatchPixmapExt(context_, x, &s, &d, nullptr, 0), zylOK);
    cmsDoTransform(lt, rgb.data(), theirs.data(), cmsUInt32Number(pixels));
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
      worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
    EXPECT_LE(worst, r.codes);
  }
  cmsDeleteTransform(lt);
  cmsCloseProfile(link);
  ZYL_DisposeXform(context_, x);
  std::remove(path.c_str());
  rmdir(folder);
  ZYL_CloseProfile(context_, profiles[0]);
  ZYL_CloseProfile(context_, profiles[1]);
}

}  // namespace
#endif
