// The texts of every descriptive tag of the installed profiles against
// Little CMS: the ASCII part for every tag type, and the UTF-16 part of
// multi-localised tags.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "outside_data.h"
#include "private_test_profiles.h"
#include "zyl_profile.h"
#include "zyl_profile_info.h"

namespace {

// Compares, for every installed .icc or .icm profile, the text of five descriptive tags as the
// engine returns it with what Little CMS reads. This function collects the files: both roots are
// searched recursively, a missing root is skipped, extensions match in any case, and the list is
// sorted so the order is the same on every run. Each profile is opened with Little CMS and with
// the engine, both read-only and read-write. The ASCII text is always compared. Tags stored as
// "mluc" are compared as UTF-16 as well.
std::vector<std::string> corpus() {
  std::vector<std::string> files;
  for (const char* root : {"/usr/share/color/icc", TW_PROFILE_LINKS_DIR}) {
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (e.is_regular_file() && (ext == ".icc" || ext == ".icm")) files.push_back(e.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class TextOracleTest : public EngineTest {
 protected:
  // The ASCII or UTF-16 text of a tag through the engine: length query,
  // then the copy.
  std::vector<uint8_t> engine_text(zylProfile* profile, uint32_t tag, uint32_t part) {
    uint32_t length = 0;
    // A null buffer only asks for the length.
    EXPECT_EQ(ZYL_GetTagText(context_, profile, tag, part, &length, nullptr, nullptr), zylOK);
    // Two extra zero bytes keep the result terminated, for both ASCII and UTF-16, even when the
    // engine fills all length bytes.
    std::vector<uint8_t> text(length + 2, 0);
    uint32_t room = uint32_t(text.size());
    EXPECT_EQ(ZYL_GetTagText(context_, profile, tag, part, &room, nullptr, text.data()), zylOK);
    return text;
  }
};

TEST_F(TextOracleTest, EveryDescriptiveTagOfTheCorpus) {
  struct TagPair {
    uint32_t ours;
    cmsTagSignature theirs;
  };
  const TagPair tags[] = {{tw_test::sig("desc"), cmsSigProfileDescriptionTag},
                          {tw_test::sig("cprt"), cmsSigCopyrightTag},
                          {tw_test::sig("dmnd"), cmsSigDeviceMfgDescTag},
                          {tw_test::sig("dmdd"), cmsSigDeviceModelDescTag},
                          {tw_test::sig("vued"), cmsSigViewingCondDescTag}};
  int compared = 0, wide_compared = 0, v4 = 0;
  for (const std::string& path : corpus()) {
    cmsHPROFILE lcms = cmsOpenProfileFromFile(path.c_str(), "r");
    // Files that Little CMS cannot open are skipped and not counted.
    if (lcms == nullptr) continue;
    // Each tag is checked in both access modes, because the engine must give the same text in
    // each.
    for (uint32_t mode : {zylAccessRead, zylAccessReadWrite}) {
      zylProfileDescriptor d = tw_test::file_descriptor(path);
      zylProfile* profile = nullptr;
      ASSERT_EQ(ZYL_OpenProfile(context_, &d, &profile, mode), zylOK) << path;
      for (const TagPair& t : tags) {
        // Only tags that Little CMS reports as present are compared.
        if (!cmsIsTag(lcms, t.theirs)) continue;
        SCOPED_TRACE(path + " " + std::string(reinterpret_cast<const char*>(&t.ours), 4));
        auto* mlu = static_cast<cmsMLU*>(cmsReadTag(lcms, t.theirs));
        ASSERT_NE(mlu, nullptr);
        char expected[1024] = {};
        // The en-US text from Little CMS is the expected value. Little CMS also gives ASCII from
        // textDescription and plain text tags.
        cmsMLUgetASCII(mlu, "en", "US", expected, sizeof expected);
        std::vector<uint8_t> ours = engine_text(profile, t.ours, zylTextASCII);
        EXPECT_STREQ(reinterpret_cast<const char*>(ours.data()), expected);
        ++compared;

        uint8_t type[4] = {};
        uint32_t got = 4;
        // A room of 4 copies only the tag's type signature, which decides whether there is a
        // UTF-16 part to compare.
        ASSERT_EQ(ZYL_GetProfileTag(context_, profile, type, t.ours, &got), zylOK);
        uint32_t type_word;
        std::memcpy(&type_word, type, 4);
        if (type_word != tw_test::sig("mluc")) continue;
        // Counted only in read mode, so each multi-localised tag counts once and not once per
        // access mode.
        v4 += mode == zylAccessRead;
        wchar_t wide[1024] = {};
        // cmsMLUgetWide takes its buffer size in bytes, so sizeof wide is the right limit.
        cmsMLUgetWide(mlu, "en", "US", wide, sizeof wide);
        std::vector<uint8_t> utf16 = engine_text(profile, t.ours, zylTextUnicode);
        std::wstring from_engine;
        // The engine returns big-endian UTF-16, so each byte pair forms one unit, and the first
        // zero unit ends the text.
        for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
          wchar_t c = wchar_t(utf16[i] << 8 | utf16[i + 1]);
          if (c == 0) break;
          from_engine += c;
        }
        EXPECT_TRUE(from_engine == std::wstring(wide)) << "UTF-16 part differs";
        ++wide_compared;
      }
      EXPECT_EQ(ZYL_CloseProfile(context_, profile), zylOK);
    }
    cmsCloseProfile(lcms);
  }
  TW_REQUIRE_OUTSIDE_DATA(compared > 0, "no corpus profile installed");
  EXPECT_GT(wide_compared, 0);
  // The counts are printed to show how much of the installed corpus was exercised.
  std::printf("compared %d texts, %d UTF-16 texts of %d multi-localised tags\n", compared, wide_compared, v4);
}

}  // namespace
