// What the device-link tests of the two engine builds share: a fixture with
// a profile's tag bytes, a transform's output at the nodes of a grid, and
// the walk that fails the last allocations of a link saved over one already
// on disk.
#ifndef TW_ENGINE_XFORM_TESTS_LINK_TEST_SUPPORT_H
#define TW_ENGINE_XFORM_TESTS_LINK_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder_test_support.h"
#include "engine_fixture.h"
#include "frame/frame.h"
#include "zyl_private.h"
#include "zyl_profile.h"
#include "zyl_profile_info.h"
#include "zyl_xform.h"

class LinkFixture : public EngineTest {
 protected:
  // A tag's bytes, none when the profile lacks it.
  std::vector<uint8_t> tag(zylProfile* p, const char (&s)[5]) {
    uint32_t length = 0;
    if (ZYL_GetProfileTag(context_, p, nullptr, tw::four_cc(s), &length) != zylOK) return {};
    std::vector<uint8_t> data(length);
    EXPECT_EQ(ZYL_GetProfileTag(context_, p, data.data(), tw::four_cc(s), &length), zylOK);
    return data;
  }
  // 8-bit node inputs, last input fastest.
  std::vector<uint8_t> run_nodes(zylXformOperType* x, int in, int out, int points) {
    std::vector<uint8_t> dst;
    EXPECT_EQ(tw::xform::test::match_8bit(context_, x, tw::xform::test::grid_node_inputs(in, points),
                                          in, out, &dst),
              zylOK);
    return dst;
  }
  // 4096 RGB colours scattered over the cube, 8 bits a channel.
  static std::vector<uint8_t> scattered_rgb() {
    std::vector<uint8_t> colours(3 * 4096);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = uint8_t(i * 2654435761u >> 13);
    return colours;
  }
  // The largest difference between two runs of channel values, in codes.
  static int worst_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
  }

  // A link of the two profiles saved over one already on disk in a new
  // folder made from `folder_template`: the last allocations of the call
  // (the save's own among them) are failed in turn, through the built-in
  // file layer; each failure keeps the old link byte for byte and adds no
  // file.
  void expect_failed_saves_keep_the_link(zylProfile* chain[2], std::string folder_template) {
    context_->fopen = &MV(zylSystem_FOPEN);
    context_->fclose = &MV(zylSystem_FCLOSE);
    context_->fremove = &MV(zylSystem_FREMOVE);
    context_->fread = &MV(zylSystem_FREAD);
    context_->fwrite = &MV(zylSystem_FWRITE);
    context_->fseek = &MV(zylSystem_FSEEK);
    context_->ftell = &MV(zylSystem_FTELL);
    ASSERT_NE(mkdtemp(folder_template.data()), nullptr);
    const std::string& folder = folder_template;
    const std::string path = folder + "/link.icc";
    zylProfileDescriptor d = tw::xform::test::file_descriptor(path, 2);
    ASSERT_EQ(ZYL_CreateLinkProfile(context_, chain, 2, 1, 0, &d), zylOK);
    const long before = counting_.attempts;
    ASSERT_EQ(ZYL_CreateLinkProfile(context_, chain, 2, 1, 0, &d), zylOK) << "over the first";
    const long total = counting_.attempts - before;
    const std::vector<uint8_t> old_link = tw_test::file_bytes(path);
    ASSERT_FALSE(old_link.empty());
    for (long k = total; k > 0 && k > total - 12; --k) {
      SCOPED_TRACE(k);
      const long live = counting_.live;
      fail_allocation_after(k);
      const int result = ZYL_CreateLinkProfile(context_, chain, 2, 1, 0, &d);
      counting_.failAt = 0;
      EXPECT_NE(result, zylOK);
      EXPECT_EQ(counting_.live, live);
      EXPECT_EQ(tw_test::file_bytes(path), old_link);
      EXPECT_EQ(tw_test::folder_names(folder), std::vector<std::string>{"link.icc"});
    }
    std::remove(path.c_str());
    rmdir(folder.c_str());
  }
};

#endif
