// Hand-assembled fragments run in Ghostscript: the procedures compute the
// curves they stand for, and the assembled resources are accepted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gs_run.h"
#include "outside_data.h"
#include "postscript/ps_append.h"
#include "postscript/ps_fragments.h"

namespace {

using namespace tw::postscript;

// Runs a writer into a static 64 KiB block shared by every call and returns a copy of its text.
// Return codes and entry counts are left to the caller's lambda.
std::string text(const std::function<void(TextAppender&)>& write) {
  static char block[65536];
  TextAppender out(block, sizeof block);
  write(out);
  EXPECT_FALSE(out.failed());
  return std::string(block, out.length());
}

// Reads whitespace-separated numbers and stops at the first token that is not one, so any
// non-numeric output cuts the list short.
std::vector<double> numbers(const std::string& s) {
  std::vector<double> v;
  std::istringstream in(s);
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

// Reference values for the five parametric forms with parameters a to f; any type above 3 takes
// the type 4 form. For example, type 1 with a = 1.1, b = -0.1 is flat at 0 below x = 0.1/1.1 ≈
// 0.091, so x = 0.05 gives 0.
double icc_curve(uint16_t type, double g, const float* p, double x) {
  const double a = p[0], b = p[1], c = p[2], d = p[3], e = p[4], f = p[5];
  switch (type) {
    case 0: return std::pow(x, g);
    case 1: return x >= -b / a ? std::pow(a * x + b, g) : 0.0;
    case 2: return x >= -b / a ? std::pow(a * x + b, g) + c : c;
    case 3: return x >= d ? std::pow(a * x + b, g) : c * x;
    default: return x >= d ? std::pow(a * x + b, g) + e : c * x + f;
  }
}

TEST(GhostscriptFragments, CurveProceduresComputeTheirCurves) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_present(), "Ghostscript (gs)");
  // The row index is the curve type. Type 4's row has nonzero e and f, so its offsets are
  // exercised.
  const float params[5][6] = {{1, 0, 0, 0, 0, 0},
                              {1.1f, -0.1f, 0, 0, 0, 0},
                              {0.9f, 0.05f, 0.02f, 0, 0, 0},
                              {0.94787f, 0.05213f, 0.07739f, 0.04045f, 0, 0},
                              {0.9f, 0.1f, 0.1f, 0.08f, 0.01f, 0.02f}};
  const double xs[] = {0.0, 0.02, 0.05, 0.2, 0.5, 0.9, 1.0};
  std::string program;
  for (uint16_t type = 0; type <= 4; ++type) {
    std::string dec = text([&](TextAppender& o) { append_curve(o, {type, 2.4f, params[type]}, Side::kDecode); });
    // The encode procedure is given the inverse exponent 1/2.4, as the rendering side holds it.
    std::string enc = text([&](TextAppender& o) { append_curve(o, {type, 1 / 2.4f, params[type]}, Side::kEncode); });
    for (double x : xs) {
      program += std::to_string(x) + " " + dec + " exec == ";
      // Encode the decoded value: the pair must give x back.
      program += std::to_string(x) + " " + dec + " exec " + enc + " exec == ";
    }
  }
  std::vector<double> got = numbers(tw_test::run_ghostscript(program));
  // Two numbers per point: 5 types times 7 inputs times 2.
  ASSERT_EQ(got.size(), 5u * 7 * 2);
  size_t k = 0;
  for (uint16_t type = 0; type <= 4; ++type) {
    for (double x : xs) {
      EXPECT_NEAR(got[k++], icc_curve(type, 2.4, params[type], x), 2e-4) << type << " " << x;
      // Below a type 1 threshold the curve is flat; nothing to invert there.
      double back = got[k++];
      // Types 3 and 4 have an invertible line below their threshold, so their round trip is always
      // checked. The other types are checked only where the decoded value is above 0.001.
      if (icc_curve(type, 2.4, params[type], x) > 0.001 || type >= 3) {
        EXPECT_NEAR(back, x, 2e-3) << type << " " << x;
      }
    }
  }
}

// sRGB's matrix (D50) and curve, as a matrix/TRC list gives them.
const float kSrgbMatrix[3][3] = {{0.4360747f, 0.3850649f, 0.1430804f},
                                 {0.2225045f, 0.7168786f, 0.0606169f},
                                 {0.0139322f, 0.0971045f, 0.7141733f}};
const float kSrgbCurve[6] = {0.94787f, 0.05213f, 0.07739f, 0.04045f, 0, 0};

TEST(GhostscriptFragments, AssembledResourcesAreAcceptedAndCompute) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_present(), "Ghostscript (gs)");
  const float none[3] = {-1, -1, -1};
  const float g[3] = {2.4f, 2.4f, 2.4f};
  const uint16_t type3[3] = {3, 3, 3};
  const float p[3][6] = {{0.94787f, 0.05213f, 0.07739f, 0.04045f, 0, 0},
                         {0.94787f, 0.05213f, 0.07739f, 0.04045f, 0, 0},
                         {0.94787f, 0.05213f, 0.07739f, 0.04045f, 0, 0}};
  uint32_t entries = 0;
  // Both writers add to the same entries, which then sizes the header. Its dictionary must hold
  // entries plus one, as the size check below tests.
  std::string body = text([&](TextAppender& o) {
    append_gamma(o, {3, g, type3, p}, Side::kDecode, &entries);
    append_matrix(o, {kSrgbMatrix, none, type3, p, {}}, Side::kDecode, &entries);
  });
  std::string csa = text([&](TextAppender& o) { append_cs_header(o, entries, false, 3); }) + body + "end ] ";
  const uint16_t date[6] = {2006, 11, 2, 8, 15, 30};
  uint32_t crd_entries = 0;
  std::string lab_crd_body = text([&](TextAppender& o) { append_xyz2lab(o, &crd_entries); });
  // The rendering dictionary must hold crd_entries plus six, which is also checked below.
  std::string crd = text([&](TextAppender& o) { append_crd_header(o, crd_entries, date); }) + lab_crd_body + "end ";
  uint32_t lab_entries = 0;
  std::string lab_body = text([&](TextAppender& o) { append_lab2xyz(o, &lab_entries); });
  std::string lab_csa = text([&](TextAppender& o) { append_cs_header(o, lab_entries, false, 3); }) + lab_body + "end ] ";
  // Prints three accept-or-error words and two size checks, then nine numbers. These are the sRGB
  // XYZ of one colour, and a Lab colour taken to XYZ and back through the rendering dictionary.
  std::string program = tw_test::cie_harness() +
      "/csa " + csa + "def /crd " + crd + "def /labcsa " + lab_csa + "def\n"
      "{ csa setcolorspace } stopped { (csa-error) } { (csa-ok) } ifelse print (\\n) print\n"
      "{ labcsa setcolorspace } stopped { (labcsa-error) } { (labcsa-ok) } ifelse print (\\n) print\n"
      "{ crd setcolorrendering } stopped { (crd-error) } { (crd-ok) } ifelse print (\\n) print\n"
      "csa 1 get length " + std::to_string(entries + 1) + " eq == crd length " +
      std::to_string(crd_entries + 6) + " eq ==\n"
      "[0.2 0.5 0.8] csa 1 get tw_csa_abc tw_print3\n"
      "[0.5 0.6 0.3] labcsa 1 get tw_csa_abc dup tw_print3 crd tw_crd tw_print3\n";
  std::string out = tw_test::run_ghostscript(program);
  std::istringstream lines(out);
  std::string l1, l2, l3, l4, l5;
  lines >> l1 >> l2 >> l3 >> l4 >> l5;
  EXPECT_EQ(l1, "csa-ok") << out;
  EXPECT_EQ(l2, "labcsa-ok") << out;
  EXPECT_EQ(l3, "crd-ok") << out;
  EXPECT_EQ(l4, "true") << "colour-space dictionary size" << out;
  EXPECT_EQ(l5, "true") << "rendering dictionary size" << out;
  std::vector<double> v;
  for (double x; lines >> x;) v.push_back(x);
  ASSERT_EQ(v.size(), 9u) << out;
  const double rgb[3] = {0.2, 0.5, 0.8};
  for (int i = 0; i < 3; ++i) {
    double want = 0;
    // Expected XYZ: row i of the matrix times the decoded channels.
    for (int j = 0; j < 3; ++j) want += kSrgbMatrix[i][j] * icc_curve(3, 2.4, kSrgbCurve, rgb[j]);
    EXPECT_NEAR(v[i], want, 1e-3) << "sRGB XYZ " << i;
  }
  // Lab (L 50, a 25, b -51.5) to XYZ and back to encoded Lab.
  const double lab[3] = {50.0, 0.6 * 255 - 128, 0.3 * 255 - 128};
  // The inputs are encoded: L = 0.5*100 = 50, a = 0.6*255-128 = 25, b = 0.3*255-128 = -51.5. finv
  // is the CIE Lab inverse, a cube above the break and linear below, and it is scaled by the white
  // point 0.9642, 1, 0.8249.
  auto finv = [](double t) { return t > 0.206897 ? t * t * t : (t - 16.0 / 116) / 7.787; };
  double fy = (lab[0] + 16) / 116;
  const double xyz[3] = {0.9642 * finv(fy + lab[1] / 500), finv(fy), 0.8249 * finv(fy - lab[2] / 200)};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[3 + i], xyz[i], 1e-4) << "Lab to XYZ " << i;
  // The rendering dictionary should return the encoded inputs that the Lab space started from.
  const double back[3] = {0.5, 0.6, 0.3};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[6 + i], back[i], 2e-3) << "XYZ to Lab " << i;
}

}  // namespace
