// Sampled colour-space arrays and rendering dictionaries of lookup-table
// printer profiles, run in Ghostscript: accepted by setcolorspace and
// setcolorrendering with the announced dictionary sizes, and the hexadecimal
// and binary forms of each table read back as the same strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "engine_fixture.h"
#include "gs_run.h"
#include "outside_data.h"
#include "postscript/tests/gray_lab_profile.h"
#include "profile/tests/private_test_profiles.h"
#include "zyl_postscript.h"
#include "zyl_profile.h"

namespace {

const std::string kIcc = "/usr/share/color/icc/";

class GhostscriptSampled : public EngineTest {
 protected:
  zylProfile* open(const std::string& path) {
    zylProfile* p = nullptr;
    EXPECT_EQ(tw_test::open_from_file(context_, path, zylAccessRead, &p), zylOK);
    return p;
  }
  // The whole resource in the asked form; *form gets the form returned.
  std::string query(zylProfile* p, bool rendering, uint32_t want_binary, uint32_t* form,
                    uint32_t intent = 1) {
    uint32_t length = 0;
    *form = want_binary;
    int rc = rendering ? ZYL_GetPS2ColorRendering(context_, p, intent, nullptr, &length, form)
                       : ZYL_GetPS2ColorSpace(context_, p, nullptr, &length, form);
    EXPECT_EQ(rc, zylOK);
    if (rc != zylOK) return "";
    std::string text(length, '\0');
    *form = want_binary;
    rc = rendering ? ZYL_GetPS2ColorRendering(context_, p, intent, &text[0], &length, form)
                   : ZYL_GetPS2ColorSpace(context_, p, &text[0], &length, form);
    EXPECT_EQ(rc, zylOK);
    return text;
  }
};

TEST_F(GhostscriptSampled, PrinterProfilesAcceptedInBothForms) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_present(), "Ghostscript (gs)");
  struct Row {
    const char* name;
    const char* family;
    int points;
    const char* why;
  } rows[] = {
      {"ghostscript/default_cmyk.icc", "/CIEBasedDEFG ", 9, "CMYK lookup tables, 9 points"},
      {"ghostscript/ps_cmyk.icc", "/CIEBasedDEFG ", 9, "a second CMYK printer profile"},
  };
  int ran = 0;
  for (const Row& row : rows) {
    const std::string path = kIcc + row.name;
    if (!tw_test::outside_file_usable(path)) continue;
    ++ran;
    SCOPED_TRACE(row.why);
    zylProfile* p = open(path);
    ASSERT_NE(p, nullptr);
    uint32_t csa_hex_form = 0, csa_bin_form = 0, crd_hex_form = 0, crd_bin_form = 0;
    const std::string csa_hex = query(p, false, 7, &csa_hex_form);
    const std::string csa_bin = query(p, false, 1, &csa_bin_form);
    const std::string crd_hex = query(p, true, 0, &crd_hex_form);
    const std::string crd_bin = query(p, true, 1, &crd_bin_form);
    ZYL_CloseProfile(context_, p);
    EXPECT_EQ(csa_hex_form, 0u);
    EXPECT_EQ(csa_bin_form, 1u);
    EXPECT_EQ(crd_hex_form, 0u);
    EXPECT_EQ(crd_bin_form, 1u);
    ASSERT_FALSE(csa_hex.empty());
    ASSERT_FALSE(crd_hex.empty());
    EXPECT_EQ(csa_hex.compare(0, 2 + std::strlen(row.family), std::string("[ ") + row.family), 0)
        << csa_hex.substr(0, 60);
    const std::string sizes = "[ " + std::to_string(row.points) + " ";
    EXPECT_NE(csa_hex.find("/Table " + sizes), std::string::npos);
    EXPECT_NE(crd_hex.find("/RenderTable [ "), std::string::npos);
    // Each form is accepted; the two forms hold equal tables, string by
    // string; the announced sizes are the dictionaries' lengths.
    const std::string program =
        "/csah " + csa_hex + "def /csab " + csa_bin + "def /crdh " + crd_hex + "def /crdb " +
        crd_bin + "def\n"
        "/same { 2 copy type exch type ne { pop pop false } {\n"
        "  dup type /arraytype eq {\n"
        "    2 copy length exch length ne { pop pop false } {\n"
        "      true 0 1 3 index length 1 sub { dup 4 index exch get exch 3 index exch get same and } for\n"
        "      3 1 roll pop pop } ifelse\n"
        "  } { dup type /dicttype eq { pop pop true } { eq } ifelse } ifelse } ifelse } def\n"
        "[ /csah /csab ] { load { setcolorspace } stopped { (csa-error) } { (csa-ok) } ifelse = } forall\n"
        "[ /crdh /crdb ] { load { setcolorrendering } stopped { (crd-error) } { (crd-ok) } ifelse = } forall\n"
        "csah 1 get /Table get csab 1 get /Table get same =\n"
        "crdh /RenderTable get 0 4 getinterval crdb /RenderTable get 0 4 getinterval same =\n"
        "csah 1 get length = crdh length =\n";
    const std::string printed = tw_test::run_ghostscript(program);
    std::istringstream out(printed);
    std::string a, b, c, d, same_csa, same_crd;
    int csa_size = 0, crd_size = 0;
    out >> a >> b >> c >> d >> same_csa >> same_crd >> csa_size >> crd_size;
    EXPECT_EQ(a + b + c + d, "csa-okcsa-okcrd-okcrd-ok") << printed.substr(0, 2000);
    EXPECT_EQ(same_csa, "true");
    EXPECT_EQ(same_crd, "true");
    EXPECT_EQ(csa_size, std::atoi(csa_hex.substr(csa_hex.find(row.family) + std::strlen(row.family)).c_str()));
    EXPECT_EQ(crd_size, std::atoi(crd_hex.c_str()));
  }
  if (ran == 0) TW_REQUIRE_OUTSIDE_DATA(false, "Ghostscript's printer profiles");
}

// A private information block whose flag word for the profile's intent asks
// for larger grids: the four-input table grows to 17 points, and Ghostscript
// still accepts the array.
TEST_F(GhostscriptSampled, LargeGridFlagGivesSeventeenPoints) {
  const std::string path = kIcc + "ghostscript/default_cmyk.icc";
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_usable(path), "Ghostscript's default_cmyk.icc");
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_present(), "Ghostscript (gs)");
  std::vector<uint8_t> block;
  ASSERT_TRUE(tw_test::read_file(path, &block));
  zylProfile* p = nullptr;
  ASSERT_EQ(tw_test::open_from_memory(context_, block, zylAccessReadWrite, &p), zylOK);
  ASSERT_EQ(tw_test::set_header_intent_flag_word(context_, p, 0x20), zylOK);
  uint32_t form = 0;
  const std::string csa = query(p, false, 0, &form);
  ZYL_CloseProfile(context_, p);
  ASSERT_FALSE(csa.empty());
  EXPECT_NE(csa.find("/Table [ 17 17 17 17 "), std::string::npos) << csa.substr(0, 400);
  const std::string printed = tw_test::run_ghostscript(
      "/csa " + csa + "def { csa setcolorspace } stopped { (csa-error) } { (csa-ok) } ifelse =\n");
  EXPECT_EQ(printed.substr(0, 6), "csa-ok") << printed.substr(0, 2000);
}

}  // namespace

namespace {

// The rendering dictionary of a gray printer with a Lab connection space:
// three procedures over the gray axis, read by Ghostscript at Y. At the 33
// samples they give the printer's value (here the L* code of Y) within 2
// codes, and between the samples the line between them. The legacy build
// samples the axis through a chain of its own; both builds agree.
TEST_F(GhostscriptSampled, GrayRenderingFollowsTheGrayAxis) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_present(), "Ghostscript (gs)");
  const std::vector<uint8_t> bytes = tw_test::gray_lab_printer_profile();
  auto l_code = [](double y) {
    const double l = y > 0.008856 ? 116.0 * std::cbrt(y) - 16.0 : 903.3 * y;
    return l * 2.55;
  };
  struct Row {
    uint32_t word;
    const char* why;
  } rows[] = {
      {0, "8-bit samples"},
      {0x10, "11-bit samples, reduced to bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<uint8_t> block = bytes;
    zylProfile* p = nullptr;
    ASSERT_EQ(tw_test::open_from_memory(context_, block, zylAccessReadWrite, &p), zylOK);
    if (row.word != 0) {
      ASSERT_EQ(tw_test::set_intent_flag_words(context_, p, 15, 20, row.word), zylOK);
    }
    uint32_t form = 0;
    const std::string crd = query(p, true, 0, &form);
    ZYL_CloseProfile(context_, p);
    ASSERT_FALSE(crd.empty());
    EXPECT_EQ(form, 0u);
    std::vector<double> ys;
    for (int i = 0; i <= 32; ++i) ys.push_back(i / 32.0);
    for (double y : {0.01, 0.2, 0.47, 0.81, 0.995}) ys.push_back(y);
    std::string program =
        tw_test::cie_harness() + "/crd " + crd + "def\n" +
        "{ crd setcolorrendering } stopped { (crd-error) } { (crd-ok) } ifelse =\n";
    for (double y : ys) {
      std::ostringstream line;
      line.precision(9);
      line << "[ " << y * 0.9642 << " " << y << " " << y * 0.8249 << " ] crd tw_crd tw_print3\n";
      program += line.str();
    }
    const std::string printed = tw_test::run_ghostscript(program);
    std::istringstream out(printed);
    std::string ok;
    out >> ok;
    ASSERT_EQ(ok, "crd-ok") << printed.substr(0, 2000);
    for (size_t n = 0; n < ys.size(); ++n) {
      double abc[3];
      for (double& v : abc) out >> v;
      ASSERT_TRUE(out) << printed.substr(0, 2000);
      // At a sample the printer's value; between two samples the line
      // between their values.
      const double at = ys[n] * 32;
      const int lo = std::min(static_cast<int>(at), 31);
      const double f = at - lo;
      const double want = n < 33 ? l_code(ys[n])
                                 : l_code(lo / 32.0) * (1 - f) + l_code((lo + 1) / 32.0) * f;
      for (double v : abc) EXPECT_NEAR(v * 255, want, 2.0) << "Y " << ys[n];
    }
  }
}

}  // namespace
