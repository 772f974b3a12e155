// Validation: the rule table on synthetic headers, the verdict on every
// profile of the installed corpus, and a few profiles built to fail.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "outside_data.h"
#include "private_test_profiles.h"
#include "profile/validate.h"
#include "zyl_profile.h"
#include "zyl_profile_info.h"

using tw_test::sig;

namespace {

// Probe callback for validate_structure. The cookie is a std::set of tag signatures, and a tag
// counts as present only if the set holds it, so each row's tag set is the whole profile as the
// validator sees it.
int probe_set(void* cookie, uint32_t signature) {
  auto* tags = static_cast<std::set<uint32_t>*>(cookie);
  return tags->count(signature) ? zylOK : zylErrTagNotFound;
}

// Converts four-character names to signatures. Duplicates collapse because the result is a set,
// and an empty list gives an empty set.
std::set<uint32_t> tags_of(std::initializer_list<const char*> names) {
  std::set<uint32_t> tags;
  for (const char* n : names) tags.insert(tw_test::sig_of(n));
  return tags;
}

TEST(ValidationRules, ByClassAndSpace) {
  // desc, cprt and wtpt are the baseline, and `with` adds the class-specific tags to it. Rows
  // built with tags_of drop one of them on purpose: wtpt for the device link and cprt for the
  // "missing cprt" row.
  const auto common = {"desc", "cprt", "wtpt"};
  auto with = [&](std::initializer_list<const char*> more) {
    std::set<uint32_t> t = tags_of(common);
    for (uint32_t s : tags_of(more)) t.insert(s);
    return t;
  };
  struct Row {
    const char* reason;
    uint32_t version, device_class, space, pcs;
    std::set<uint32_t> tags;
    int expected;
  };
  // Each row gives reason, version, class, data space, connection space, present tags and expected
  // result. The version matters: the same display tags without rTRC fail at 0x02000000 and pass at
  // 0x02100000. The 2CLR and FCLR data spaces expect zylErrNotImplemented, while MCH2 expects
  // zylErrMalformed.
  const Row rows[] = {
      {"display matrix profile", 0x02000000, sig("mntr"), sig("RGB "), sig("XYZ "),
       with({"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"}), zylOK},
      {"v2.0 display without rTRC", 0x02000000, sig("mntr"), sig("RGB "), sig("XYZ "),
       with({"rXYZ", "gXYZ", "bXYZ", "gTRC", "bTRC", "A2B0", "B2A0"}), zylErrMalformed},
      {"v2.1 display without rTRC but with both tables", 0x02100000, sig("mntr"), sig("RGB "), sig("XYZ "),
       with({"rXYZ", "gXYZ", "bXYZ", "gTRC", "bTRC", "A2B0", "B2A0"}), zylOK},
      {"v2.1 gray display with tables instead of kTRC", 0x02100000, sig("mntr"), sig("GRAY"), sig("XYZ "),
       with({"A2B0", "B2A0"}), zylOK},
      {"display in Lab", 0x02100000, sig("mntr"), sig("Lab "), sig("Lab "), with({"A2B0", "B2A0"}), zylErrMalformed},
      {"input profile in Lab needs nothing more", 0x02000000, sig("scnr"), sig("Lab "), sig("Lab "), with({}), zylOK},
      {"input CMYK without A2B0", 0x02000000, sig("scnr"), sig("CMYK"), sig("Lab "), with({}), zylErrMalformed},
      {"printer with six tables and gamt", 0x02100000, sig("prtr"), sig("CMYK"), sig("Lab "),
       with({"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2", "gamt"}), zylOK},
      {"printer without gamt", 0x02100000, sig("prtr"), sig("6CLR"), sig("Lab "),
       with({"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2"}), zylErrMalformed},
      {"gray printer", 0x02100000, sig("prtr"), sig("GRAY"), sig("Lab "), with({"kTRC"}), zylOK},
      {"device link without wtpt", 0x02100000, sig("link"), sig("RGB "), sig("CMYK"),
       tags_of({"desc", "cprt", "pseq", "A2B0"}), zylOK},
      {"device link without pseq", 0x02100000, sig("link"), sig("RGB "), sig("CMYK"), with({"A2B0"}), zylErrMalformed},
      {"abstract between RGB spaces", 0x02100000, sig("abst"), sig("RGB "), sig("RGB "), with({"A2B0"}), zylErrMalformed},
      {"named colours", 0x02100000, sig("nmcl"), sig("RGB "), sig("Lab "), with({"ncl2"}), zylOK},
      {"colour space class", 0x02100000, sig("spac"), sig("Luv "), sig("XYZ "), with({"A2B0"}), zylErrMalformed},
      {"unknown class", 0x02100000, sig("xxxx"), sig("RGB "), sig("XYZ "), with({}), zylErrMalformed},
      {"missing cprt", 0x02100000, sig("scnr"), sig("Lab "), sig("Lab "), tags_of({"desc", "wtpt"}), zylErrMalformed},
      {"two-colour data space", 0x02100000, sig("prtr"), sig("2CLR"), sig("Lab "), with({}), zylErrNotImplemented},
      {"fifteen-colour data space", 0x02100000, sig("prtr"), sig("FCLR"), sig("Lab "), with({}), zylErrNotImplemented},
      {"MCH2 data space", 0x02100000, sig("prtr"), sig("MCH2"), sig("Lab "), with({}), zylErrMalformed},
      {"connection space not accepted", 0x02100000, sig("scnr"), sig("RGB "), sig("MCH2"), with({}), zylErrMalformed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    tw::profile::ValidationHeader header;
    header.version = row.version;
    header.device_class = row.device_class;
    header.color_space = row.space;
    header.pcs = row.pcs;
    // Every row sets the magic, so only class, spaces, version and tags decide its verdict.
    header.magic = sig("acsp");
    // Copied because the cookie is passed as a non-const pointer.
    std::set<uint32_t> tags = row.tags;
    EXPECT_EQ(tw::profile::validate_structure(header, probe_set, &tags), row.expected);
  }
  // This header never gets its magic or version set. Its class, spaces and common tags match the
  // accepted Lab input row, and it is still expected to be rejected.
  tw::profile::ValidationHeader no_magic;
  no_magic.device_class = sig("scnr");
  no_magic.color_space = no_magic.pcs = sig("Lab ");
  std::set<uint32_t> all = tags_of(common);
  EXPECT_EQ(tw::profile::validate_structure(no_magic, probe_set, &all), zylErrMalformed);
}

class ValidateTest : public EngineTest {
 protected:
  // Opens, validates and closes one file. An open failure is returned negated, which sets it apart
  // from a validation result carrying the same code.
  int validate_file(const std::string& path, uint32_t mode) {
    zylProfileDescriptor d = tw_test::file_descriptor(path);
    zylProfile* profile = nullptr;
    int result = ZYL_OpenProfile(context_, &d, &profile, mode);
    if (result != zylOK) return -result;
    result = ZYL_ValidateProfile(context_, profile);
    // Closing is checked even when validation failed, so each handle is released before the next
    // file.
    EXPECT_EQ(ZYL_CloseProfile(context_, profile), zylOK);
    return result;
  }
};

// Every profile of the corpus with its verdict and why.
TEST_F(ValidateTest, CorpusVerdicts) {
  // Rows point at system-installed profiles. A row whose file is absent is skipped, not failed.
  const std::string icc = "/usr/share/color/icc/";
  const std::string links = TW_PROFILE_LINKS_DIR "/";
  struct Row {
    std::string path;
    int expected;
    const char* why;
  };
  std::vector<Row> rows = {
      {icc + "CineLogCurve.icc", zylOK, "abstract Lab profile with A2B0"},
      {icc + "Gray-CIE_L.icc", zylOK, "gray display with kTRC"},
      {icc + "Gray.icc", zylOK, "gray display with kTRC"},
      {icc + "ITULab.icc", zylOK, "colour space profile with both tables"},
      {icc + "LCMSLABI.ICM", zylErrMalformed, "display profile whose data space is Lab"},
      {icc + "LCMSXYZI.ICM", zylErrMalformed, "display profile whose data space is XYZ"},
      {icc + "LStar-RGB.icc", zylOK, "matrix display"},
      {icc + "compatibleWithAdobeRGB1998.icc", zylOK, "matrix display"},
      {icc + "sRGB.icc", zylOK, "matrix display with dmnd and dmdd"},
      {icc + "ghostscript/a98.icc", zylOK, "matrix display"},
      {icc + "ghostscript/default_cmyk.icc", zylErrMalformed, "output profile without gamt"},
      {icc + "ghostscript/default_gray.icc", zylOK, "gray display"},
      {icc + "ghostscript/default_rgb.icc", zylOK, "matrix display"},
      {icc + "ghostscript/esrgb.icc", zylOK, "matrix display"},
      {icc + "ghostscript/gray_to_k.icc", zylErrMalformed, "output profile without A2B1"},
      {icc + "ghostscript/lab.icc", zylOK, "colour space profile with both tables"},
      {icc + "ghostscript/ps_cmyk.icc", zylErrMalformed, "output profile without A2B1"},
      {icc + "ghostscript/ps_gray.icc", zylOK, "v4 gray display"},
      {icc + "ghostscript/ps_rgb.icc", zylOK, "v4 matrix display"},
      {icc + "ghostscript/rommrgb.icc", zylOK, "matrix display"},
      {icc + "ghostscript/scrgb.icc", zylOK, "matrix display"},
      {icc + "ghostscript/sgray.icc", zylOK, "gray display"},
      {icc + "ghostscript/srgb.icc", zylOK, "matrix display"},
      {icc + "colord/Crayons.icc", zylOK, "named colours"},
      {icc + "colord/x11-colors.icc", zylOK, "named colours"},
      {links + "link_v4.icc", zylOK, "device link with pseq and A2B0"},
      {links + "link_cmyk_v4.icc", zylOK, "device link with pseq and A2B0"},
      {links + "link_lab_v4.icc", zylOK, "device link with pseq and A2B0"},
  };
  // Generated rows share one expectation, and their paths are built from the directory plus the
  // name plus ".icc".
  for (const char* name : {"CineonLog_M", "CineonLog_M_Knee_10", "CineonLog_M_Knee_20",
                           "CineonLog_M_Knee_30", "CineonLog_M_Knee_60"})
    rows.push_back({icc + name + ".icc", zylOK, "log matrix display"});
  for (const char* name : {"AdobeRGB1998", "AppleRGB", "BestRGB", "BetaRGB", "Bluish", "BruceRGB",
                           "CIE-RGB", "ColorMatchRGB", "DonRGB4", "ECI-RGBv1", "ECI-RGBv2",
                           "EktaSpacePS5", "Gamma5000K", "Gamma5500K", "Gamma6500K", "NTSC-RGB",
                           "PAL-RGB", "ProPhotoRGB", "Rec709", "SMPTE-C-RGB",
                           "SwappedRedAndGreen", "WideGamutRGB", "sRGB"})
    rows.push_back({icc + "colord/" + name + ".icc", zylOK, "v4 matrix display"});
  // Counts the rows that actually ran. Zero means this machine has none of the corpus.
  int checked = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path + ": " + row.why);
    if (!tw_test::outside_file_usable(row.path)) continue;  // not installed here
    // Each verdict must be the same in read and read-write open modes.
    EXPECT_EQ(validate_file(row.path, zylAccessRead), row.expected);
    EXPECT_EQ(validate_file(row.path, zylAccessReadWrite), row.expected) << "read-write mode";
    ++checked;
  }
  // Guards against the loop passing without checking anything when no corpus file is installed.
  TW_REQUIRE_OUTSIDE_DATA(checked > 0, "no corpus profile installed");
}

// Same rules, but on profile bytes built in memory and opened through the public API, so the
// validator reads tags from a real profile block.
TEST_F(ValidateTest, SyntheticProfiles) {
  // A failed open is reported here and returns null, which callers assert against before using the
  // handle.
  auto open = [&](const std::vector<uint8_t>& block, uint32_t mode) {
    zylProfileDescriptor d = tw_test::memory_descriptor(block);
    zylProfile* profile = nullptr;
    EXPECT_EQ(ZYL_OpenProfile(context_, &d, &profile, mode), zylOK);
    return profile;
  };
  // Gives desc and cprt real contents and marks wtpt present. The shape is taken by value, so each
  // row gets its own copy.
  auto with_common = [](tw_test::ProfileShape shape) {
    shape.tag(sig("desc"), tw_test::description("d")).tag(sig("cprt"), tw_test::text_type("c")).present(sig("wtpt"));
    return shape;
  };
  struct Row {
    const char* reason;
    tw_test::ProfileShape shape;
    int expected;
  };
  // Only class and data space are set; all other fields keep the ProfileShape defaults.
  tw_test::ProfileShape n_colour;
  n_colour.device_class = sig("prtr");
  n_colour.color_space = sig("2CLR");
  tw_test::ProfileShape display_v20;
  display_v20.version = 0x02000000;
  // Five of the six matrix display tags; bTRC is absent at version 0x02000000.
  for (const char* t : {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC"}) display_v20.present(tw_test::sig_of(t));
  tw_test::ProfileShape link;
  link.device_class = sig("link");
  link.pcs = sig("CMYK");
  // A device link with A2B0 but no pseq tag.
  link.present(sig("A2B0"));
  Row rows[] = {
      {"unsupported n-colour data space", with_common(n_colour), zylErrNotImplemented},
      {"v2.0 display without bTRC", with_common(display_v20), zylErrMalformed},
      {"device link without pseq", with_common(link), zylErrMalformed},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.reason);
    std::vector<uint8_t> block = row.shape.build();
    zylProfile* profile = open(block, zylAccessRead);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(ZYL_ValidateProfile(context_, profile), row.expected);
    EXPECT_EQ(ZYL_CloseProfile(context_, profile), zylOK);
  }

  // An output profile lacking only gamt becomes valid once it is added.
  tw_test::ProfileShape printer;
  printer.device_class = sig("prtr");
  printer.color_space = sig("CMYK");
  printer.pcs = sig("Lab ");
  for (const char* t : {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2"})
    printer.present(tw_test::sig_of(t));
  // The same block is opened again below in write-only mode.
  std::vector<uint8_t> block = with_common(printer).build();
  zylProfile* profile = open(block, zylAccessReadWrite);
  ASSERT_NE(profile, nullptr);
  // Six tables but no gamt, which the rule table also rejects for printers.
  EXPECT_EQ(ZYL_ValidateProfile(context_, profile), zylErrMalformed);
  // Minimal gamt body: the mft1 type signature followed by three zero words, written big-endian.
  std::vector<uint8_t> gamt = tw_test::Be().u32(sig("mft1")).u32(0).u32(0).u32(0).bytes;
  // The tag is added through the read-write handle, so the next validation sees the edited tag
  // set.
  ASSERT_EQ(ZYL_SetProfileTag(context_, profile, gamt.data(), sig("gamt"), uint32_t(gamt.size())), zylOK);
  EXPECT_EQ(ZYL_ValidateProfile(context_, profile), zylOK);
  EXPECT_EQ(ZYL_CloseProfile(context_, profile), zylOK);

  profile = open(block, zylAccessWrite);
  ASSERT_NE(profile, nullptr);
  // A write-only handle is refused with zylErrOpenMode whatever the profile holds.
  EXPECT_EQ(ZYL_ValidateProfile(context_, profile), zylErrOpenMode);
  EXPECT_EQ(ZYL_CloseProfile(context_, profile), zylOK);
  // The profile pointer is already closed here, so this expectation relies on the context check
  // coming before any use of the profile.
  EXPECT_EQ(ZYL_ValidateProfile(nullptr, profile), zylErrNoContext);
  // The error for a null profile depends on the TW_LEGACY build setting.
  EXPECT_EQ(ZYL_ValidateProfile(context_, nullptr), TW_LEGACY ? zylErrMissing : zylErrBadArgument);
}

}  // namespace
