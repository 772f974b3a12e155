// The profile store against Little CMS: tag bytes as Little CMS reads them
// raw, and files the engine saves as Little CMS reads them back.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <map>

#include "engine_fixture.h"
#include "outside_data.h"
#include "profile_test_util.h"

namespace {

using namespace tw::profile::test;
using tw::four_cc;

class Oracle : public EngineTest {};

// Reads a tag's stored bytes through Little CMS without parsing. A first call with no buffer gives
// the size and a second fills it; a tag that is not there gives an empty vector.
ByteVec raw_tag(cmsHPROFILE profile, uint32_t signature) {
  cmsUInt32Number size = cmsReadRawTag(profile, cmsTagSignature(signature), nullptr, 0);
  ByteVec out(size);
  if (size) cmsReadRawTag(profile, cmsTagSignature(signature), out.data(), size);
  return out;
}

// Equal up to the shorter length; the longer may only add zero padding.
void expect_same_padded(const ByteVec& a, const ByteVec& b) {
  // At most 3 bytes may differ in length, the most that rounding to a whole word can add.
  const ByteVec& shorter = a.size() <= b.size() ? a : b;
  const ByteVec& longer = a.size() <= b.size() ? b : a;
  ASSERT_LE(longer.size() - shorter.size(), 3u);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin()));
  for (size_t i = shorter.size(); i < longer.size(); ++i) EXPECT_EQ(longer[i], 0);
}

// Each corpus file is opened in both modes. Every tag the engine returns, turned back to file
// order, must match Little CMS's raw bytes up to padding. The profile is then saved, and Little
// CMS must read the same tags from the new file.
TEST_F(Oracle, TagsAndSavedFilesMatchLittleCms) {
  auto paths = corpus_paths();
  TW_REQUIRE_OUTSIDE_DATA(!paths.empty() && tw_test::icc_corpus_installed(), "no ICC corpus installed");
  for (const std::string& source : paths) {
    SCOPED_TRACE(source);
    ByteVec file = read_file(source);
    std::string path = scratch_dir() + "/oracle_" + base_name(source);
    write_file(path, file);
    // The reference reads the untouched original bytes, not the scratch copy the engine opens.
    cmsHPROFILE reference = cmsOpenProfileFromMem(file.data(), cmsUInt32Number(file.size()));
    ASSERT_NE(reference, nullptr);
    for (uint32_t mode : {1u, 3u}) {
      SCOPED_TRACE(mode);
      ScopedProfile p(context_, file_descriptor(path), mode);
      ASSERT_EQ(p.result, zylOK);
      std::vector<TagBytes> tags;
      ASSERT_EQ(read_all_tags(context_, p.profile, &tags), zylOK);
      ASSERT_EQ(int(tags.size()), cmsGetTagCount(reference));
      for (const TagBytes& t : tags) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&t.sig), 4));
        expect_same_padded(to_file_order(words(), t.bytes), raw_tag(reference, t.sig));
      }
      // Saved and read back by Little CMS: the same tags, still shared.
      std::string saved = scratch_dir() + "/oracle_saved.icc";
      // Both modes save to the same path, so each pass overwrites the previous pass's file.
      zylProfileDescriptor out = file_descriptor(saved);
      ASSERT_EQ(ZYL_SaveProfileAs(context_, p.profile, &out), zylOK);
      ByteVec saved_bytes = read_file(saved);
      cmsHPROFILE back = cmsOpenProfileFromMem(saved_bytes.data(), cmsUInt32Number(saved_bytes.size()));
      ASSERT_NE(back, nullptr);
      ASSERT_EQ(cmsGetTagCount(back), cmsGetTagCount(reference));
      for (const TagBytes& t : tags)
        expect_same_padded(raw_tag(back, t.sig), raw_tag(reference, t.sig));
      auto before = file_table(file);
      auto after = file_table(saved_bytes);
      ASSERT_EQ(before.size(), after.size());
      // A read-write open may have sorted the table: compare by signature.
      std::map<uint32_t, uint32_t> saved_offset;
      for (const auto& e : after) saved_offset[e.sig] = e.offset;
      // Every pair of entries sharing an offset in the original must share one offset in the saved
      // file too, so shared data is written once.
      for (size_t i = 0; i < before.size(); ++i)
        for (size_t j = 0; j < i; ++j)
          if (before[i].offset == before[j].offset) {
            EXPECT_EQ(saved_offset[before[i].sig], saved_offset[before[j].sig]);
          }
      // The first big-endian word of an ICC file is its size; the saved file must state its own
      // length.
      EXPECT_EQ(after.empty() ? 0 : get_be32(saved_bytes.data()), saved_bytes.size());
      cmsCloseProfile(back);
    }
    cmsCloseProfile(reference);
  }
}

// An edit sequence (add, grow, reference, remove with the table in another
// order than the data) saved and read by Little CMS.
TEST_F(Oracle, EditedProfileReadsAsExpected) {
  ProfileShape shape;
  // An XYZ tag holding v, v + 1, v + 2. Little CMS reads them as s15Fixed16 numbers, so v = 1
  // gives X = 1/65536.
  auto xyz = [](uint32_t v) { return be32s({tw::four_cc("XYZ "), 0, v, v + 1, v + 2}); };
  shape.tags = {{tw::four_cc("wtpt"), xyz(1)},
                {tw::four_cc("rXYZ"), xyz(2)},
                {tw::four_cc("gXYZ"), xyz(3)},
                {tw::four_cc("bXYZ"), xyz(4)}};
  // The data is written in the reverse of the table order, so the table and the data disagree in
  // order.
  shape.data_order = {3, 2, 1, 0};
  std::string path = scratch_dir() + "/edited.icc";
  write_file(path, build_profile(shape));
  ScopedProfile p(context_, file_descriptor(path), zylAccessReadWrite);
  ASSERT_EQ(p.result, zylOK);
  const uint32_t cprt = tw::four_cc("cprt");
  // A text tag: type, reserved word, then "hi" and its terminator, 11 bytes in all.
  ByteVec text_tag = {'t', 'e', 'x', 't', 0, 0, 0, 0, 'h', 'i', 0};
  ASSERT_EQ(ZYL_SetProfileTag(context_, p.profile, text_tag.data(), cprt, uint32_t(text_tag.size())), zylOK);
  // Six bytes ("there" and its terminator) written at offset 10 land on the terminator of "hi".
  // The tag grows to 16 bytes and reads "hithere".
  ASSERT_EQ(ZYL_SetPartialProfileTag(context_, p.profile, "there", cprt, 10, 6), zylOK);
  ASSERT_EQ(
      ZYL_SetProfileTagReference(context_, p.profile, tw::four_cc("rXYZ"), tw::four_cc("lumi")),
      zylOK);
  ASSERT_EQ(ZYL_RemoveProfileTag(context_, p.profile, tw::four_cc("gXYZ")), zylOK);
  ASSERT_EQ(ZYL_SaveProfile(context_, p.profile), zylOK);

  ByteVec saved = read_file(path);
  cmsHPROFILE back = cmsOpenProfileFromMem(saved.data(), cmsUInt32Number(saved.size()));
  ASSERT_NE(back, nullptr);
  // Four tags, plus cprt and lumi, minus gXYZ, leave 5.
  EXPECT_EQ(cmsGetTagCount(back), 5);
  auto* white = static_cast<cmsCIEXYZ*>(cmsReadTag(back, cmsSigMediaWhitePointTag));
  ASSERT_NE(white, nullptr);
  // wtpt was xyz(1), so X is 1/65536; bXYZ was xyz(4), so Z is 4 + 2 = 6, read as 6/65536.
  EXPECT_DOUBLE_EQ(white->X, 1 / 65536.0);
  auto* blue = static_cast<cmsCIEXYZ*>(cmsReadTag(back, cmsSigBlueColorantTag));
  ASSERT_NE(blue, nullptr);
  EXPECT_DOUBLE_EQ(blue->Z, 6 / 65536.0);
  EXPECT_FALSE(cmsIsTag(back, cmsSigGreenColorantTag));
  EXPECT_EQ(raw_tag(back, tw::four_cc("lumi")), raw_tag(back, tw::four_cc("rXYZ")));
  std::map<uint32_t, uint32_t> offset;
  for (const auto& e : file_table(saved)) offset[e.sig] = e.offset;
  EXPECT_EQ(offset[tw::four_cc("lumi")], offset[tw::four_cc("rXYZ")]) << "written once";
  ByteVec copyright = raw_tag(back, cprt);
  // Bytes 8 to 14 hold the joined text without its terminator.
  EXPECT_EQ(std::string(copyright.begin() + 8, copyright.begin() + 15), std::string("hithere"));
  cmsCloseProfile(back);
}

}  // namespace
