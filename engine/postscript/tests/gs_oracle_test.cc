// Generated colour-space arrays and rendering dictionaries of real profiles,
// run in Ghostscript: accepted by setcolorspace / setcolorrendering with the
// announced dictionary sizes, and their CIE stages (computed by the harness,
// not by Ghostscript's own colour path) agree with Little CMS.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "gs_run.h"
#include "outside_data.h"
#include "profile/tests/private_test_profiles.h"
#include "zyl_postscript.h"
#include "zyl_profile.h"

namespace {

// Installed profile directory; any profile not found there is skipped.
const std::string kIcc = "/usr/share/color/icc/";

class GhostscriptProfiles : public EngineTest {
 protected:
  // Whole resource text through a size query and a data query.
  std::string query(zylProfile* p, bool rendering) {
    uint32_t length = 0, binary = 0;
    int rc = rendering ? ZYL_GetPS2ColorRendering(context_, p, 2, nullptr, &length, &binary)
                       : ZYL_GetPS2ColorSpace(context_, p, nullptr, &length, &binary);
    EXPECT_EQ(rc, zylOK);
    if (rc != zylOK) return "";
    std::string text(length, '\0');
    uint32_t got = length;
    rc = rendering ? ZYL_GetPS2ColorRendering(context_, p, 2, &text[0], &got, &binary)
                   : ZYL_GetPS2ColorSpace(context_, p, &text[0], &got, &binary);
    EXPECT_EQ(rc, zylOK);
    EXPECT_EQ(got, length) << "size query then data query gives the whole text";
    EXPECT_EQ(binary, 0u);
    return text;
  }
};

// The dictionary size a header announces: "[ /Family N dict" or "N dict".
int announced_size(const std::string& text, bool rendering) {
  // Colour-space text reads three tokens and keeps the third, so "[ /CIEBasedABC 4 dict" gives 4.
  // Rendering text starts with the size itself.
  std::istringstream in(text);
  std::string a, b;
  if (rendering) {
    in >> a;
  } else {
    in >> a >> b >> a;
  }
  return std::atoi(a.c_str());
}

// dE76 between two XYZ colours, both converted to Lab against D50.
double lab_distance(const cmsCIEXYZ& a, const cmsCIEXYZ& b) {
  cmsCIELab la, lb;
  cmsXYZ2Lab(cmsD50_XYZ(), &la, &a);
  cmsXYZ2Lab(cmsD50_XYZ(), &lb, &b);
  return cmsDeltaE(&la, &lb);
}

TEST_F(GhostscriptProfiles, AcceptedAndAgreeWithLittleCms) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_present(), "Ghostscript (gs)");
  const char* profiles[] = {"ghostscript/default_gray.icc", "ghostscript/sgray.icc",
                            "colord/ProPhotoRGB.icc",      "colord/BestRGB.icc",
                            "colord/ECI-RGBv2.icc",        "colord/WideGamutRGB.icc",
                            "colord/DonRGB4.icc"};
  for (const char* name : profiles) {
    const std::string path = kIcc + name;
    if (!tw_test::outside_file_usable(path)) continue;
    SCOPED_TRACE(name);
    zylProfile* p = nullptr;
    ASSERT_EQ(tw_test::open_from_file(context_, path, zylAccessRead, &p), zylOK);
    const std::string csa = query(p, false);
    const std::string crd = query(p, true);
    ZYL_CloseProfile(context_, p);
    ASSERT_FALSE(csa.empty());
    ASSERT_FALSE(crd.empty());
    // Only a single-channel space uses the /CIEBasedA family.
    const bool gray = csa.find("/CIEBasedA ") != std::string::npos;

    cmsHPROFILE device = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(device, nullptr);
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    // Little CMS reference transform: device to XYZ with the relative colorimetric intent.
    cmsHTRANSFORM to_xyz = cmsCreateTransform(device, gray ? TYPE_GRAY_DBL : TYPE_RGB_DBL, xyz,
                                              TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(to_xyz, nullptr);
    std::vector<std::vector<double>> colours;
    // Six levels give 6 gray colours or 6^3 = 216 RGB ones.
    const double steps[] = {0.0, 0.1, 0.3, 0.55, 0.8, 1.0};
    for (double r : steps) {
      if (gray) {
        colours.push_back({r});
        continue;
      }
      for (double g : steps)
        for (double b : steps) colours.push_back({r, g, b});
    }
    std::string program = tw_test::cie_harness() + "/csa " + csa + "def /crd " + crd + "def\n" +
                          "{ csa setcolorspace } stopped { (csa-error) } { (csa-ok) } ifelse print (\\n) print\n"
                          "{ crd setcolorrendering } stopped { (crd-error) } { (crd-ok) } ifelse print (\\n) print\n"
                          "csa 1 get length == crd length ==\n";
    std::vector<cmsCIEXYZ> want(colours.size());
    for (size_t k = 0; k < colours.size(); ++k) {
      cmsDoTransform(to_xyz, colours[k].data(), &want[k], 1);
      std::ostringstream line;
      line.precision(10);
      if (gray) {
        line << colours[k][0] << " csa 1 get tw_csa_a tw_print3 ";
      } else {
        line << "[" << colours[k][0] << " " << colours[k][1] << " " << colours[k][2]
             << "] csa 1 get tw_csa_abc tw_print3 ";
      }
      // The rendering dictionary is fed Little CMS's XYZ rather than Ghostscript's, so each stage
      // is judged on its own.
      line << "[" << want[k].X << " " << want[k].Y << " " << want[k].Z << "] crd tw_crd tw_print3\n";
      program += line.str();
    }
    const std::string printed = tw_test::run_ghostscript(program);
    std::istringstream out(printed);
    std::string csa_ok, crd_ok;
    int csa_size = 0, crd_size = 0;
    // Output order: two accept words, two dictionary sizes, then six numbers per colour.
    out >> csa_ok >> crd_ok >> csa_size >> crd_size;
    EXPECT_EQ(csa_ok, "csa-ok");
    EXPECT_EQ(crd_ok, "crd-ok");
    EXPECT_EQ(csa_size, announced_size(csa, false));
    EXPECT_EQ(crd_size, announced_size(crd, true));
    // The same device-to-XYZ transform again, used to take the rendering result back through the
    // profile.
    cmsHTRANSFORM back = cmsCreateTransform(device, gray ? TYPE_GRAY_DBL : TYPE_RGB_DBL, xyz,
                                            TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    int bad_csa = 0, bad_crd = 0;
    for (size_t k = 0; k < colours.size(); ++k) {
      double v[6];
      for (double& x : v) out >> x;
      if (!out) {
        ADD_FAILURE() << "harness output ends early at colour " << k << ":\n" << printed.substr(0, 2000);
        break;
      }
      // Colour space: device to XYZ within 0.5 dE76 (or 1/255 in XYZ).
      cmsCIEXYZ got{v[0], v[1], v[2]};
      // XYZ within 1/255 on every component passes outright; otherwise the Lab distance decides.
      const bool close_xyz = std::fabs(v[0] - want[k].X) <= 1 / 255.0 &&
                             std::fabs(v[1] - want[k].Y) <= 1 / 255.0 &&
                             std::fabs(v[2] - want[k].Z) <= 1 / 255.0;
      if (!close_xyz && lab_distance(got, want[k]) > 0.5) ++bad_csa;
      // Rendering: XYZ back to the device colour, within 1/255 per channel
      // or 0.5 dE76 once the result is taken through the profile again.
      double device_out[3] = {v[3], v[4], v[5]};
      bool close_device = true;
      // Only the device's own channels are compared, which is one for gray even though three are
      // printed. The extra 1e-6 keeps a value exactly one step off from failing through rounding.
      for (size_t c = 0; c < colours[k].size(); ++c)
        close_device = close_device && std::fabs(device_out[c] - colours[k][c]) <= 1 / 255.0 + 1e-6;
      if (!close_device) {
        cmsCIEXYZ again;
        cmsDoTransform(back, device_out, &again, 1);
        if (lab_distance(again, want[k]) > 0.5) {
          ++bad_crd;
          ADD_FAILURE() << "CRD colour " << k << ": " << device_out[0] << " " << device_out[1]
                        << " " << device_out[2] << " for " << colours[k][0];
        }
      }
    }
    EXPECT_EQ(bad_csa, 0);
    EXPECT_EQ(bad_crd, 0);
    cmsDeleteTransform(back);
    cmsDeleteTransform(to_xyz);
    cmsCloseProfile(xyz);
    cmsCloseProfile(device);
  }
}

}  // namespace
