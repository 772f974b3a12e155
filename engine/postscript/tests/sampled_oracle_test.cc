// The sampled tables of a CMYK printer profile against Little CMS: every
// node of the colour-space table (CMYK in, Lab out) and of the rendering
// table (Lab in, CMYK out), read back from the binary form, agrees with
// Little CMS evaluating the profile's own tables at the node.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "gs_run.h"
#include "outside_data.h"
#include "postscript/ps_generate.h"
#include "profile/tests/private_test_profiles.h"
#include "zyl_postscript.h"
#include "zyl_profile.h"

namespace {

// Where the composed grid samples node i of g: the 8-bit input i 256/(g-1),
// the last node at 255. The table is compared at those inputs; PostScript
// reads node i at i/(g-1), less than a code away.
double node_at(int i, int g) {
  const int v = i * (256 / (g - 1));
  return (v > 255 ? 255 : v) / 255.0;
}

const std::string kPath = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The bytes of every binary string token after `key`, in order.
std::vector<uint8_t> table_bytes(const std::string& t, const std::string& key, size_t strings) {
  std::vector<uint8_t> out;
  size_t at = t.find(key);
  for (size_t s = 0; s < strings && at != std::string::npos; ++s) {
    at = t.find('\x90', at);
    if (at == std::string::npos) break;
    const size_t n = static_cast<uint8_t>(t[at + 1]) + 256 * static_cast<uint8_t>(t[at + 2]);
    out.insert(out.end(), t.begin() + at + 3, t.begin() + at + 3 + n);
    at += 3 + n;
  }
  return out;
}


// The profile's 8-bit rendering table ('mft1': input tables, grid, output
// tables), evaluated in double precision with the geometry of the engine's
// 8-bit grid kernels: node i of a g-point axis at input code i 256/(g-1),
// the last cell stretched so that 255 lands on the last node, tetrahedral
// cells, the output tables read linearly between entries.
struct Lut8 {
  int inputs = 0, outputs = 0, points = 0;
  std::vector<uint8_t> in_tables, grid, out_tables;

  bool read(const std::vector<uint8_t>& file, const char* signature) {
    auto be32 = [&](size_t at) {
      return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 |
             file[at + 3];
    };
    if (file.size() < 132) return false;
    const uint32_t tags = be32(128);
    for (uint32_t t = 0; t < tags && 144 + 12 * t <= file.size(); ++t) {
      const size_t entry = 132 + 12 * t;
      if (std::memcmp(&file[entry], signature, 4) != 0) continue;
      const size_t at = be32(entry + 4);
      if (at + 48 > file.size() || std::memcmp(&file[at], "mft1", 4) != 0) return false;
      inputs = file[at + 8];
      outputs = file[at + 9];
      points = file[at + 10];
      size_t nodes = 1;
      for (int k = 0; k < inputs; ++k) nodes *= points;
      const size_t in_at = at + 48, grid_at = in_at + 256 * inputs,
                   out_at = grid_at + nodes * outputs, end = out_at + 256 * outputs;
      if (inputs != 3 || end > file.size()) return false;
      in_tables.assign(file.begin() + in_at, file.begin() + grid_at);
      grid.assign(file.begin() + grid_at, file.begin() + out_at);
      out_tables.assign(file.begin() + out_at, file.begin() + end);
      return true;
    }
    return false;
  }

  void evaluate(const uint8_t code[3], double* out) const {
    const int step = 256 / (points - 1);
    int lo[3];
    double f[3];
    for (int k = 0; k < 3; ++k) {
      const int v = in_tables[256 * k + code[k]];
      int fraction = v % step;
      if (v >= 255 - (step - 1) / 2) fraction += 1;  // the stretched top of the last cell
      lo[k] = std::min(v / step, points - 2);
      f[k] = double(fraction + (v / step - lo[k]) * step) / step;
    }
    auto node = [&](int a, int b, int c, int ch) {
      const size_t at = (size_t(lo[0] + a) * points + lo[1] + b) * points + lo[2] + c;
      return double(grid[at * outputs + ch]);
    };
    // The corners of the tetrahedron holding the point, from (0,0,0) to
    // (1,1,1), raising the input with the largest fraction first.
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
    for (int ch = 0; ch < outputs; ++ch) {
      int at[3] = {0, 0, 0};
      double v = node(0, 0, 0, ch) * (1 - f[order[0]]);
      for (int s = 0; s < 3; ++s) {
        at[order[s]] = 1;
        const double w = f[order[s]] - (s < 2 ? f[order[s + 1]] : 0.0);
        v += w * node(at[0], at[1], at[2], ch);
      }
      const int i = std::min(static_cast<int>(v), 254);
      const double r = v - i;
      out[ch] = out_tables[256 * ch + i] * (1 - r) + out_tables[256 * ch + i + 1] * r;
    }
  }
};

class SampledOracle : public EngineTest {
 protected:
  // One resource of `p` in the asked form (1 binary, 0 text); *form gets
  // the form generated. Empty on failure.
  std::string generate_form(zylProfile* p, bool rendering, uint32_t intent, uint32_t* form) {
    char* text = nullptr;
    uint32_t length = 0;
    const int rc = rendering ? MV(genPS2CRD)(words(), p, intent, &text, &length, form)
                             : MV(genPS2ColorSpace)(words(), p, &text, &length, form);
    EXPECT_EQ(rc, zylOK);
    if (rc != zylOK) return "";
    std::string s(text, length);
    MV(disposePS2CRD)(words(), text);
    return s;
  }
  std::string generate(zylProfile* p, bool rendering, uint32_t intent) {
    uint32_t binary = 1;
    std::string s = generate_form(p, rendering, intent, &binary);
    EXPECT_EQ(binary, 1u);
    return s;
  }

  // Both resources of `p` in text and then in binary form, each pair handed
  // to check(csa, crd), as a Ghostscript program that installs each pair,
  // prints whether each was accepted and then runs `after`. Empty if a
  // resource could not be generated.
  template <class Check>
  std::string install_both_forms(zylProfile* p, Check check, const std::string& after = "") {
    std::string program;
    for (uint32_t form : {0u, 1u}) {
      uint32_t binary = form;
      const std::string csa = generate_form(p, false, 0, &binary);
      binary = form;
      const std::string crd = generate_form(p, true, 1, &binary);
      if (csa.empty() || crd.empty()) return "";
      check(csa, crd);
      program += "/csa " + csa + "def /crd " + crd + "def\n"
                 "{ csa setcolorspace } stopped { (csa-error) } { (csa-ok) } ifelse =\n"
                 "{ crd setcolorrendering } stopped { (crd-error) } { (crd-ok) } ifelse =\n" + after;
    }
    return program;
  }
};

TEST_F(SampledOracle, NodesAgreeWithLittleCms) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_usable(kPath), "Ghostscript's default_cmyk.icc");
  zylProfile* p = nullptr;
  ASSERT_EQ(tw_test::open_from_file(context_, kPath, zylAccessRead, &p), zylOK);
  const std::string csa = generate(p, false, 0);
  const std::string crd = generate(p, true, 1);
  ZYL_CloseProfile(context_, p);

  cmsHPROFILE cmyk = cmsOpenProfileFromFile(kPath.c_str(), "r");
  ASSERT_NE(cmyk, nullptr);
  cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
  const cmsUInt32Number intent = cmsGetHeaderRenderingIntent(cmyk);

  // Colour space: 9 points per input, Lab bytes L 255/100, a and b + 128.
  {
    const int g = 9;
    const std::vector<uint8_t> table = table_bytes(csa, "/Table [ 9 9 9 9 ", g * g);
    ASSERT_EQ(table.size(), size_t(g) * g * g * g * 3);
    cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, intent,
                                         cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    double worst = 0;
    size_t node = 0;
    for (int c = 0; c < g; ++c)
      for (int m = 0; m < g; ++m)
        for (int y = 0; y < g; ++y)
          for (int k = 0; k < g; ++k, ++node) {
            const double in[4] = {100.0 * node_at(c, g), 100.0 * node_at(m, g),
                                  100.0 * node_at(y, g), 100.0 * node_at(k, g)};
            cmsCIELab want;
            cmsDoTransform(t, in, &want, 1);
            const double expect[3] = {want.L * 255.0 / 100.0, want.a + 128.0, want.b + 128.0};
            for (int ch = 0; ch < 3; ++ch) {
              const double e = std::fabs(table[node * 3 + ch] - expect[ch]);
              worst = std::fmax(worst, e);
            }
          }
    EXPECT_LE(worst, 2.0) << "largest node difference of the colour-space table, in codes";
    // Between the nodes, as a PostScript interpreter reads the table
    // (multilinear in i / (g - 1)): within 3 Delta E 1976 of Little CMS.
    double worst_de = 0;
    const double steps[] = {0.0625, 0.3, 0.5, 0.77, 0.94};
    for (double c : steps)
      for (double m : steps)
        for (double y : steps)
          for (double k : steps) {
            const double at[4] = {c, m, y, k};
            double lab[3] = {0, 0, 0};
            int lo[4];
            double f[4];
            for (int a = 0; a < 4; ++a) {
              const double x = at[a] * (g - 1);
              lo[a] = std::min(static_cast<int>(x), g - 2);
              f[a] = x - lo[a];
            }
            for (int corner = 0; corner < 16; ++corner) {
              double w = 1;
              size_t index = 0;
              for (int a = 0; a < 4; ++a) {
                const int bit = (corner >> (3 - a)) & 1;
                w *= bit ? f[a] : 1 - f[a];
                index = index * g + lo[a] + bit;
              }
              for (int ch = 0; ch < 3; ++ch) lab[ch] += w * table[index * 3 + ch];
            }
            const cmsCIELab got{lab[0] * 100.0 / 255.0, lab[1] - 128.0, lab[2] - 128.0};
            const double in[4] = {100 * c, 100 * m, 100 * y, 100 * k};
            cmsCIELab want;
            cmsDoTransform(t, in, &want, 1);
            worst_de = std::fmax(worst_de, cmsDeltaE(&got, &want));
          }
    EXPECT_LE(worst_de, 3.0) << "largest Delta E 1976 between the nodes";
    cmsDeleteTransform(t);
  }
  // Rendering: 17 points per Lab input (L 0..100, a and b -128..127),
  // CMYK bytes out.
  {
    const int g = 17;
    const std::vector<uint8_t> table = table_bytes(crd, "/RenderTable [ 17 17 17 ", g);
    ASSERT_EQ(table.size(), size_t(g) * g * g * 4);
    cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, cmyk, TYPE_CMYK_DBL,
                                         INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    double worst = 0;
    size_t node = 0, beyond = 0;
    for (int i = 0; i < g; ++i)
      for (int j = 0; j < g; ++j)
        for (int k = 0; k < g; ++k, ++node) {
          const cmsCIELab in{100.0 * node_at(i, g), 255.0 * node_at(j, g) - 128.0,
                             255.0 * node_at(k, g) - 128.0};
          double want[4];
          cmsDoTransform(t, &in, want, 1);
          for (int ch = 0; ch < 4; ++ch) {
            const double e = std::fabs(table[node * 4 + ch] - want[ch] * 255.0 / 100.0);
            if (e > 2.0) ++beyond;
            worst = std::fmax(worst, e);
          }
        }
    cmsDeleteTransform(t);
    // Little CMS reads a table with Lab inputs trilinearly and places node i
    // of its 33-point grid at input code 255 i / 32; the engine's 8-bit
    // grid kernels are tetrahedral and place it at 8 i (stretching the last
    // cell). Where the profile's table is steep (dark, strongly coloured Lab
    // far outside the printer's gamut, up to 50 codes a cell) those two
    // differences reach 7 codes each and 12 together, in 6% of the entries.
    EXPECT_LE(beyond, node * 4 / 16) << "entries beyond 2 codes (worst " << worst << ")";
    EXPECT_LE(worst, 12.5) << "largest node difference of the rendering table, in codes";
    // Against the profile's table read with the engine's own geometry, in
    // double precision, the composed 8-bit table holds within 2 codes
    // everywhere: the chain and its composition add no more than rounding.
    std::vector<uint8_t> file;
    ASSERT_TRUE(tw_test::read_file(kPath, &file));
    Lut8 b2a;
    ASSERT_TRUE(b2a.read(file, "B2A0"));
    ASSERT_EQ(b2a.outputs, 4);
    double worst_model = 0;
    node = 0;
    for (int i = 0; i < g; ++i)
      for (int j = 0; j < g; ++j)
        for (int k = 0; k < g; ++k, ++node) {
          const uint8_t code[3] = {uint8_t(std::min(16 * i, 255)), uint8_t(std::min(16 * j, 255)),
                                   uint8_t(std::min(16 * k, 255))};
          double want[4];
          b2a.evaluate(code, want);
          for (int ch = 0; ch < 4; ++ch)
            worst_model = std::fmax(worst_model, std::fabs(table[node * 4 + ch] - want[ch]));
        }
    EXPECT_LE(worst_model, 2.0)
        << "largest difference from the table read with the kernel's geometry";
  }
  cmsCloseProfile(lab);
  cmsCloseProfile(cmyk);
}

// An RGB printer profile with a Lab connection space, made with Little CMS
// from sRGB: its tables go the sampled road, a three-input /Table and a
// three-output /RenderTable, and Ghostscript accepts both forms of each.
cmsInt32Number sample_forward(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
  return 1;
}

std::vector<uint8_t> lab_printer_profile(bool gray) {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE srgb = gray ? cmsCreateGrayProfile(cmsD50_xyY(), gamma) : cmsCreate_sRGBProfile();
  cmsFreeToneCurve(gamma);
  const cmsUInt32Number device = gray ? TYPE_GRAY_16 : TYPE_RGB_16;
  const cmsUInt32Number channels = gray ? 1 : 3;
  cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
  cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, device, lab, TYPE_Lab_16,
                                            INTENT_PERCEPTUAL, 0);
  cmsHTRANSFORM to_rgb = cmsCreateTransform(lab, TYPE_Lab_16, srgb, device,
                                            INTENT_PERCEPTUAL, 0);
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, gray ? cmsSigGrayData : cmsSigRgbData);
  cmsSetPCS(p, cmsSigLabData);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  for (int forward = 1; forward >= 0; --forward) {
    const cmsUInt32Number in = forward ? channels : 3, out = forward ? 3 : channels;
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, in, out);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, gray && forward ? 33 : 17, in, out, nullptr);
    cmsStageSampleCLut16bit(clut, sample_forward, forward ? to_lab : to_rgb, 0);
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    for (cmsTagSignature t : forward ? std::vector<cmsTagSignature>{cmsSigAToB0Tag, cmsSigAToB1Tag}
                                     : std::vector<cmsTagSignature>{cmsSigBToA0Tag, cmsSigBToA1Tag})
      cmsWriteTag(p, t, lut);
    cmsPipelineFree(lut);
  }
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  cmsDeleteTransform(to_lab);
  cmsDeleteTransform(to_rgb);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return bytes;
}

TEST_F(SampledOracle, RgbPrinterProfileWithLabConnection) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_present(), "Ghostscript (gs)");
  const std::vector<uint8_t> bytes = lab_printer_profile(false);
  zylProfile* p = nullptr;
  ASSERT_EQ(tw_test::open_from_memory(context_, bytes, zylAccessRead, &p), zylOK);
  const std::string program = install_both_forms(p, [](const std::string& csa, const std::string& crd) {
    EXPECT_NE(csa.find("/CIEBasedDEF "), std::string::npos);
    EXPECT_NE(csa.find("/Table [ 17 17 17 "), std::string::npos);
    EXPECT_NE(crd.find("/RenderTable [ 17 17 17 "), std::string::npos);
  });
  ZYL_CloseProfile(context_, p);
  ASSERT_FALSE(program.empty());
  const std::string printed = tw_test::run_ghostscript(program);
  EXPECT_EQ(printed, "csa-ok\ncrd-ok\ncsa-ok\ncrd-ok\n");
}

// A gray printer profile with a Lab connection space: a /DecodeA table of
// Y on the colour-space side, three gray-axis procedures closing the
// rendering dictionary's encode array, each accepted by Ghostscript.
TEST_F(SampledOracle, GrayPrinterProfileWithLabConnection) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_present(), "Ghostscript (gs)");
  const std::vector<uint8_t> bytes = lab_printer_profile(true);
  zylProfile* p = nullptr;
  ASSERT_EQ(tw_test::open_from_memory(context_, bytes, zylAccessRead, &p), zylOK);
  const std::string program = install_both_forms(
      p,
      [](const std::string& csa, const std::string& crd) {
        EXPECT_NE(csa.find("/CIEBasedA "), std::string::npos) << csa.substr(0, 200);
        EXPECT_NE(csa.find("/DecodeA \r"), std::string::npos);
        EXPECT_EQ(crd.substr(crd.size() - 11), "] def \rend ");
      },
      "crd /EncodeABC get length =\n");
  ZYL_CloseProfile(context_, p);
  ASSERT_FALSE(program.empty());
  const std::string printed = tw_test::run_ghostscript(program);
  EXPECT_EQ(printed, "csa-ok\ncrd-ok\n3\ncsa-ok\ncrd-ok\n3\n");
}

}  // namespace

namespace {

// The colour-space array and the rendering dictionary of default_cmyk.icc
// evaluated by Ghostscript: the PostScript harness runs the dictionaries'
// own procedures and reads their tables multilinearly, as a PostScript
// interpreter does, and the results are compared with Little CMS at the
// tables' nodes (where PostScript reads node i of g at i / (g - 1)) and
// between them.
class GhostscriptTables : public SampledOracle {
 protected:
  // The profile, with private flag words for every intent of both sides
  // when `word` is not 0.
  zylProfile* open(uint32_t word, std::vector<uint8_t>* block) {
    if (!tw_test::read_file(kPath, block)) return nullptr;
    zylProfile* p = nullptr;
    EXPECT_EQ(tw_test::open_from_memory(context_, *block, zylAccessReadWrite, &p), zylOK);
    if (p == nullptr || word == 0) return p;
    EXPECT_EQ(tw_test::set_intent_flag_words(context_, p, 15, 20, word), zylOK);
    return p;
  }
  std::string hex(zylProfile* p, bool rendering) {
    uint32_t binary = 0;
    return generate_form(p, rendering, 1, &binary);
  }
};

std::vector<double> numbers(const std::string& printed) {
  std::istringstream in(printed);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

std::string ps_array(const double* v, int n) {
  std::ostringstream s;
  s.precision(9);
  s << "[";
  for (int k = 0; k < n; ++k) s << " " << v[k];
  s << " ]";
  return s.str();
}

// Largest difference of two Lab colours in table codes (L* 255/100, a* and
// b* one a code).
double lab_codes(const cmsCIELab& a, const cmsCIELab& b) {
  return std::fmax(std::fabs(a.L - b.L) * 2.55,
                   std::fmax(std::fabs(a.a - b.a), std::fabs(a.b - b.b)));
}

TEST_F(GhostscriptTables, ColourSpaceAgreesWithLittleCms) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_usable(kPath), "Ghostscript's default_cmyk.icc");
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_present(), "Ghostscript (gs)");
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(kPath.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                       cmsGetHeaderRenderingIntent(cmyk), cmsFLAGS_NOOPTIMIZE);
  ASSERT_NE(t, nullptr);
  // The profile's input curves carry our nodes between the nodes of its own
  // grid, where the normal road's 8-bit kernels truncate what they
  // interpolate (and the 16-bit curves are cut to 8 bits first): every Lab
  // value comes out about half a code low on average. The 11-bit road
  // rounds once, to the table's bytes. Limits in codes of the table (L*
  // 255/100, a* and b* one a code).
  struct Row {
    uint32_t word;  // private flag word
    double node_codes;
    size_t nodes_beyond_one_code;  // of 6561
    const char* why;
  } rows[] = {
      {0, 2.0, 6561 / 4, "the 8-bit chain (measured 1.73 codes, 20% beyond 1)"},
      {0x10, 1.5, 6561 / 64, "the 11-bit chain (measured 1.25 codes, 0.5% beyond 1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<uint8_t> block;
    zylProfile* p = open(row.word, &block);
    ASSERT_NE(p, nullptr);
    const std::string csa = hex(p, false);
    ZYL_CloseProfile(context_, p);
    ASSERT_NE(csa.find("/Table [ 9 9 9 9 "), std::string::npos);
    // Every node of the 9-point table, then points between the nodes.
    const int g = 9;
    std::vector<std::vector<double>> colours;
    for (int c = 0; c < g; ++c)
      for (int m = 0; m < g; ++m)
        for (int y = 0; y < g; ++y)
          for (int k = 0; k < g; ++k) colours.push_back({c / 8.0, m / 8.0, y / 8.0, k / 8.0});
    const size_t nodes = colours.size();
    const double steps[] = {0.0625, 0.3, 0.55, 0.77, 0.94};
    for (double c : steps)
      for (double m : steps)
        for (double y : steps)
          for (double k : steps) colours.push_back({c, m, y, k});
    std::string program = tw_test::cie_harness() + "/csa " + csa + "def\n";
    for (const auto& v : colours)
      program += ps_array(v.data(), 4) + " csa 1 get tw_csa_defg tw_printN\n";
    const std::vector<double> got = numbers(tw_test::run_ghostscript(program));
    ASSERT_EQ(got.size(), 3 * colours.size());
    double worst_node = 0, worst_between = 0;
    size_t beyond_one = 0;
    for (size_t n = 0; n < colours.size(); ++n) {
      const double in[4] = {100 * colours[n][0], 100 * colours[n][1], 100 * colours[n][2],
                            100 * colours[n][3]};
      cmsCIELab want, have;
      cmsDoTransform(t, in, &want, 1);
      const cmsCIEXYZ xyz{got[3 * n], got[3 * n + 1], got[3 * n + 2]};
      cmsXYZ2Lab(cmsD50_XYZ(), &have, &xyz);
      if (n < nodes) {
        const double e = lab_codes(have, want);
        if (e > 1.0) ++beyond_one;
        worst_node = std::fmax(worst_node, e);
      } else {
        worst_between = std::fmax(worst_between, cmsDeltaE(&have, &want));
      }
    }
    EXPECT_LE(worst_node, row.node_codes) << "largest difference at a node, in codes";
    EXPECT_LE(beyond_one, row.nodes_beyond_one_code) << "nodes more than a code off";
    EXPECT_LE(worst_between, 3.0) << "largest Delta E 1976 between the nodes";
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  cmsCloseProfile(cmyk);
}

TEST_F(GhostscriptTables, RenderingAgreesWithLittleCms) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_usable(kPath), "Ghostscript's default_cmyk.icc");
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_present(), "Ghostscript (gs)");
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(kPath.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
  cmsHTRANSFORM to_cmyk = cmsCreateTransform(lab, TYPE_Lab_DBL, cmyk, TYPE_CMYK_DBL,
                                             INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  cmsHTRANSFORM to_lab = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                            INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  ASSERT_NE(to_cmyk, nullptr);
  ASSERT_NE(to_lab, nullptr);
  // At the nodes the engine's grid kernels (tetrahedral, node i of the
  // profile's 33-point table at input code 8 i) and Little CMS (trilinear
  // for Lab inputs, node i at 255 i / 32) part by up to 12 codes where the
  // table is steep; see NodesAgreeWithLittleCms. Between the nodes the
  // 17-point table misses where an ink leaves zero inside a cell (6.25 L*
  // by 16 a* or b* wide): interpolated across that crease, the ink comes
  // out a few percent high, up to 4.5 Delta E 1976 in print. The 33-point
  // table halves the cells and stays within 2.
  struct Row {
    uint32_t word;  // private flag word
    double node_codes;
    double nodes_beyond_two_codes;  // share of the nodes
    double between_delta_e;         // of the printed colours
    const char* why;
  } rows[] = {
      {0, 10.0, 1.0 / 6, 5.0, "17 points, 8-bit chain (measured 8.9 codes, 12%, 4.55)"},
      {0x10, 10.5, 1.0 / 32, 4.0, "17 points, 11-bit chain (measured 9.9 codes, 2.7%, 3.71)"},
      {0x20, 13.5, 1.0 / 6, 3.0, "33 points, 8-bit chain (measured 12.7 codes, 16%, 1.76)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<uint8_t> block;
    zylProfile* p = open(row.word, &block);
    ASSERT_NE(p, nullptr);
    const std::string crd = hex(p, true);
    ZYL_CloseProfile(context_, p);
    const int g = (row.word & 0x20) ? 33 : 17;
    ASSERT_NE(crd.find("/RenderTable [ " + std::to_string(g) + " "), std::string::npos);
    // The nodes a CIE colour can reach (no negative X, Y or Z), then Lab
    // colours between the nodes.
    std::vector<cmsCIELab> colours;
    for (int i = 0; i < g; ++i)
      for (int j = 0; j < g; ++j)
        for (int k = 0; k < g; ++k)
          colours.push_back(
              {100.0 * i / (g - 1), 255.0 * j / (g - 1) - 128, 255.0 * k / (g - 1) - 128});
    const size_t all_nodes = colours.size();
    const double ls[] = {12, 37, 55, 71, 93}, abs[] = {-61, -26, -5, 14, 39, 68};
    for (double l : ls)
      for (double a : abs)
        for (double b : abs) colours.push_back({l, a, b});
    std::vector<cmsCIELab> kept;
    std::vector<bool> is_node;
    std::string program = tw_test::cie_harness() + "/crd " + crd + "def\n";
    for (size_t n = 0; n < colours.size(); ++n) {
      cmsCIEXYZ xyz;
      cmsLab2XYZ(cmsD50_XYZ(), &xyz, &colours[n]);
      if (xyz.X < 0 || xyz.Y < 0 || xyz.Z < 0) continue;
      kept.push_back(colours[n]);
      is_node.push_back(n < all_nodes);
      const double v[3] = {xyz.X, xyz.Y, xyz.Z};
      program += ps_array(v, 3) + " crd tw_crd_table tw_printN\n";
    }
    const std::vector<double> got = numbers(tw_test::run_ghostscript(program));
    ASSERT_EQ(got.size(), 4 * kept.size());
    double worst_node = 0, worst_between_de = 0;
    size_t nodes = 0, beyond_two = 0;
    for (size_t n = 0; n < kept.size(); ++n) {
      double want[4];
      cmsDoTransform(to_cmyk, &kept[n], want, 1);
      double e = 0;
      for (int c = 0; c < 4; ++c)
        e = std::fmax(e, std::fabs(got[4 * n + c] * 255 - want[c] * 2.55));
      if (is_node[n]) {
        ++nodes;
        if (e > 2.0) ++beyond_two;
        worst_node = std::fmax(worst_node, e);
      } else {
        // Between the nodes: the colours the two device values print.
        const double ours[4] = {got[4 * n] * 100, got[4 * n + 1] * 100, got[4 * n + 2] * 100,
                                got[4 * n + 3] * 100};
        cmsCIELab printed_ours, printed_want;
        cmsDoTransform(to_lab, ours, &printed_ours, 1);
        cmsDoTransform(to_lab, want, &printed_want, 1);
        worst_between_de = std::fmax(worst_between_de, cmsDeltaE(&printed_ours, &printed_want));
      }
    }
    EXPECT_LE(worst_node, row.node_codes) << "largest difference at a node, in codes";
    EXPECT_LE(beyond_two, nodes * row.nodes_beyond_two_codes) << "nodes more than 2 codes off";
    EXPECT_LE(worst_between_de, row.between_delta_e) << "largest Delta E 1976 between the nodes";
  }
  cmsDeleteTransform(to_lab);
  cmsDeleteTransform(to_cmyk);
  cmsCloseProfile(lab);
  cmsCloseProfile(cmyk);
}

}  // namespace

namespace {

// Colour-space arrays and rendering dictionaries of RGB display profiles
// (and of default_cmyk.icc for comparison), evaluated by Ghostscript
// through the PostScript harness over device colours of a 7-level grid,
// dark levels included.
//
// A display profile whose media white is not D50 and that carries no
// private information is adapted from its own white to D50 by the CIE 1994
// model (noise term 1, adapting luminance 200/pi, background 100) and goes
// the sampled road. Its oracle is Little CMS taken back to the profile's
// white (Bradford, the adaptation its colorants were stored with), the CIE
// 1994 corresponding colour computed here from the published formulas, and
// Lab against D50. Colour space: device colour to Lab. Rendering: the XYZ
// of the same device colours rendered to device values and read back
// through Little CMS, against the oracle's XYZ taken the other way (CIE
// 1994 to the profile's white, Bradford to D50). Little CMS alone differs
// from that oracle by about 5.6 Delta E 1976 on average (up to 15 for
// saturated blues and dark colours, where the noise term lifts b*); the
// figures printed beside the rows show both.

using Xyz = std::array<double, 3>;

Xyz mul(const double m[9], const Xyz& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// CIE 1994 corresponding colours between two whites (Y = 1) seen at the
// same adapting luminance, XYZ with Y = 1 for the white.
class Cie94 {
 public:
  Cie94(const Xyz& from, const Xyz& to) {
    const double k = kBackground * 5 * kLuminance * 0.01;  // adapting responses
    const Xyz w1 = mul(kH, {from[0] / from[1], 1, from[2] / from[1]});
    const Xyz w2 = mul(kH, {to[0] / to[1], 1, to[2] / to[1]});
    double b1[3], b2[3];
    for (int i = 0; i < 3; ++i) {
      b1[i] = beta(i, w1[i] * k);
      b2[i] = beta(i, w2[i] * k);
    }
    auto k_term = [&](const Xyz& w, const double* b) {
      return std::pow((kBackground * w[0] + 1) / (20 * w[0] + 1), 2.0 / 3 * b[0]) *
             std::pow((kBackground * w[1] + 1) / (20 * w[1] + 1), 1.0 / 3 * b[1]);
    };
    const double K = k_term(w1, b1) / k_term(w2, b2);
    for (int i = 0; i < 3; ++i) {
      e_[i] = b1[i] / b2[i];
      c_[i] = std::pow(K, 1 / b2[i]) * (kBackground * w2[i] + 1) /
              std::pow(kBackground * w1[i] + 1, e_[i]);
    }
  }
  Xyz operator()(const Xyz& xyz) const {
    Xyz r = mul(kH, {100 * xyz[0], 100 * xyz[1], 100 * xyz[2]});
    for (int i = 0; i < 3; ++i) r[i] = c_[i] * std::pow(std::max(r[i], 0.0) + 1, e_[i]) - 1;
    const Xyz out = mul(kHinv, r);
    return {out[0] / 100, out[1] / 100, out[2] / 100};
  }

 private:
  static constexpr double kLuminance = 200 / 3.14159265358979323846;
  static constexpr double kBackground = 100;
  static constexpr double kH[9] = {0.40024, 0.70760, -0.08081, -0.22630, 1.16532,
                                   0.04570, 0,       0,        0.91822};
  static constexpr double kHinv[9] = {1.85995, -1.12939, 0.21990, 0.36119, 0.63881,
                                      0,       0,        0,       1.08906};
  static double beta(int channel, double x) {
    if (channel < 2) {
      const double p = std::pow(x, 0.4495);
      return (6.469 + 6.362 * p) / (6.469 + p);
    }
    const double p = std::pow(x, 0.5128);
    return 0.7844 * (8.414 + 8.091 * p) / (8.414 + p);
  }
  double e_[3], c_[3];
};

// The white a display profile's colorants were adapted from: the inverse
// of its 'chad' applied to D50, or its media white.
Xyz profile_white(cmsHPROFILE p) {
  // Little CMS reads the tag as nine doubles, row by row.
  if (const auto* m = static_cast<const double*>(cmsReadTag(p, cmsSigChromaticAdaptationTag))) {
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    const double inverse[9] = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
                               (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
                               (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                               (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
                               (m[0] * m[4] - m[1] * m[3]) / det};
    return mul(inverse, {cmsD50_XYZ()->X, cmsD50_XYZ()->Y, cmsD50_XYZ()->Z});
  }
  const auto* w = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, cmsSigMediaWhitePointTag));
  return {w->X, w->Y, w->Z};
}

struct Spread {
  double mean = 0, p95 = 0, max = 0;
  std::string worst;
};

Spread spread(std::vector<double> errors, const std::vector<std::string>& names) {
  Spread s;
  size_t at = 0;
  for (size_t k = 0; k < errors.size(); ++k) {
    s.mean += errors[k];
    if (errors[k] > errors[at]) at = k;
  }
  s.mean /= errors.size();
  s.max = errors[at];
  s.worst = names[at];
  std::sort(errors.begin(), errors.end());
  s.p95 = errors[std::min(errors.size() - 1, static_cast<size_t>(0.95 * errors.size()))];
  return s;
}

double delta_e(const Xyz& a, const Xyz& b) {
  const cmsCIEXYZ xa{a[0], a[1], a[2]}, xb{b[0], b[1], b[2]};
  cmsCIELab la, lb;
  cmsXYZ2Lab(cmsD50_XYZ(), &la, &xa);
  cmsXYZ2Lab(cmsD50_XYZ(), &lb, &xb);
  return cmsDeltaE(&la, &lb);
}

class GhostscriptDisplayProfiles : public SampledOracle {};

TEST_F(GhostscriptDisplayProfiles, AgreeWithTheirAdaptation) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_present(), "Ghostscript (gs)");
  struct Limits {
    double mean, max;
  };
  struct Row {
    const char* name;
    bool adapted;  // sampled through the CIE 1994 adaptation
    Limits csa, crd;
    const char* why;
  } rows[] = {
      // Measured 1.34 / 11.2 and 1.89 / 9.1. The largest colour-space
      // differences are the darkest reds (L* 3), where a code of the 11-bit
      // stages is 2 a*; those of the rendering are dark greys and black,
      // which the adaptation's neutral rule keeps neutral and the oracle
      // tints.
      {"ghostscript/srgb.icc", true, {1.5, 13.0}, {2.3, 10.0}, "v2, media white D65"},
      {"ghostscript/a98.icc", true, {1.5, 13.0}, {2.3, 10.0}, "v2, media white D65"},
      {"colord/sRGB.icc", true, {1.5, 13.0}, {2.3, 10.0}, "v4, D50 media white, chad from D65"},
      {"colord/AdobeRGB1998.icc", true, {1.5, 13.0}, {2.3, 10.0}, "v4, chad from D65"},
      {"colord/Rec709.icc", true, {1.5, 13.0}, {2.3, 10.0}, "v4, chad from D65"},
      {"ghostscript/rommrgb.icc", false, {0.1, 0.2}, {0.1, 0.2}, "D50: analytic"},
      {"colord/ProPhotoRGB.icc", false, {0.1, 0.2}, {0.1, 0.2}, "D50: analytic"},
      {"ghostscript/default_cmyk.icc", false, {1.0, 2.0}, {2.6, 9.5},
       "lookup tables, K 0 (measured 0.87 / 1.78 and 2.40 / 9.14); the rendering table's "
       "limits are those of RenderingAgreesWithLittleCms"},
  };
  const int levels[] = {0, 16, 32, 64, 128, 191, 255};
  int ran = 0;
  for (const Row& row : rows) {
    const std::string path = "/usr/share/color/icc/" + std::string(row.name);
    if (!tw_test::outside_file_usable(path)) continue;
    ++ran;
    SCOPED_TRACE(row.why);
    SCOPED_TRACE(row.name);
    zylProfile* p = nullptr;
    ASSERT_EQ(tw_test::open_from_file(context_, path, zylAccessRead, &p), zylOK);
    uint32_t binary = 0;
    const std::string csa = generate_form(p, false, 2, &binary);
    const std::string crd = generate_form(p, true, 2, &binary);
    ZYL_CloseProfile(context_, p);
    ASSERT_FALSE(csa.empty());
    ASSERT_FALSE(crd.empty());
    const bool cmyk = csa.find("/CIEBasedDEFG ") != std::string::npos;
    const bool table = cmyk || csa.find("/CIEBasedDEF ") != std::string::npos;
    EXPECT_EQ(table, row.adapted || cmyk) << "the road taken";
    const int channels = cmyk ? 4 : 3;

    cmsHPROFILE device = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(device, nullptr);
    cmsHPROFILE xyz_profile = cmsCreateXYZProfile();
    const cmsUInt32Number format = cmyk ? TYPE_CMYK_DBL : TYPE_RGB_DBL;
    cmsHTRANSFORM to_xyz = cmsCreateTransform(device, format, xyz_profile, TYPE_XYZ_DBL,
                                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(to_xyz, nullptr);
    cmsHTRANSFORM from_xyz = cmsCreateTransform(xyz_profile, TYPE_XYZ_DBL, device, format,
                                                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(from_xyz, nullptr);
    const double scale = cmyk ? 100.0 : 1.0;  // Little CMS reads CMYK in percent
    auto pcs = [&](const double* v) {
      double in[4];
      for (int c = 0; c < channels; ++c) in[c] = v[c] * scale;
      cmsCIEXYZ x;
      cmsDoTransform(to_xyz, in, &x, 1);
      return Xyz{x.X, x.Y, x.Z};
    };
    const Xyz d50{cmsD50_XYZ()->X, cmsD50_XYZ()->Y, cmsD50_XYZ()->Z};
    const Xyz white = row.adapted ? profile_white(device) : d50;
    const Cie94 to_d50(white, d50), from_d50(d50, white);
    auto bradford = [](const Xyz& from, const Xyz& to, const Xyz& v) {
      const cmsCIEXYZ f{from[0], from[1], from[2]}, t{to[0], to[1], to[2]}, x{v[0], v[1], v[2]};
      cmsCIEXYZ out;
      cmsAdaptToIlluminant(&out, &f, &t, &x);
      return Xyz{out.X, out.Y, out.Z};
    };

    std::vector<std::vector<double>> colours;
    std::vector<std::string> names;
    for (int a : levels)
      for (int b : levels)
        for (int c : levels) {
          std::vector<double> v = {a / 255.0, b / 255.0, c / 255.0};
          if (cmyk) v.push_back(0.0);
          colours.push_back(v);
          names.push_back(std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c));
        }
    std::string program = tw_test::cie_harness() + "/csa " + csa + "def /crd " + crd + "def\n";
    std::vector<Xyz> asked(colours.size());
    for (size_t n = 0; n < colours.size(); ++n) {
      asked[n] = pcs(colours[n].data());
      program += ps_array(colours[n].data(), channels) + " csa 1 get " +
                 (cmyk ? "tw_csa_defg" : table ? "tw_csa_def" : "tw_csa_abc") + " tw_printN " +
                 ps_array(asked[n].data(), 3) + " crd " + (table ? "tw_crd_table" : "tw_crd") +
                 " tw_printN\n";
    }
    const std::vector<double> got = numbers(tw_test::run_ghostscript(program));
    ASSERT_EQ(got.size(), (3 + channels) * colours.size());
    std::vector<double> csa_errors, crd_errors, csa_plain, crd_plain;
    for (size_t n = 0; n < colours.size(); ++n) {
      const double* v = &got[(3 + channels) * n];
      const Xyz csa_xyz{v[0], v[1], v[2]};
      const Xyz printed = pcs(v + 3);
      Xyz csa_want = asked[n], crd_want = asked[n];
      if (row.adapted) {
        csa_want = to_d50(bradford(d50, white, asked[n]));
        // What the device prints for it: adapted colours beyond the gamut
        // are clipped there as in the rendering table.
        const Xyz adapted = bradford(white, d50, from_d50(asked[n]));
        const cmsCIEXYZ x{adapted[0], adapted[1], adapted[2]};
        double d[4];
        cmsDoTransform(from_xyz, &x, d, 1);
        for (int c = 0; c < channels; ++c) d[c] = std::clamp(d[c] / scale, 0.0, 1.0);
        crd_want = pcs(d);
      }
      csa_errors.push_back(delta_e(csa_xyz, csa_want));
      crd_errors.push_back(delta_e(printed, crd_want));
      csa_plain.push_back(delta_e(csa_xyz, asked[n]));
      crd_plain.push_back(delta_e(printed, asked[n]));
    }
    const Spread s = spread(csa_errors, names), r = spread(crd_errors, names);
    const Spread sp = spread(csa_plain, names), rp = spread(crd_plain, names);
    std::printf("%-29s CSA %5.2f / %5.2f / %5.2f (%s)  CRD %5.2f / %5.2f / %5.2f (%s)\n"
                "%-29s   Little CMS alone: CSA %5.2f / %5.2f / %5.2f  CRD %5.2f / %5.2f / %5.2f\n",
                row.name, s.mean, s.p95, s.max, s.worst.c_str(), r.mean, r.p95, r.max,
                r.worst.c_str(), "", sp.mean, sp.p95, sp.max, rp.mean, rp.p95, rp.max);
    EXPECT_LE(s.mean, row.csa.mean) << "colour space, mean Delta E 1976";
    EXPECT_LE(s.max, row.csa.max) << "colour space, largest Delta E 1976 at " << s.worst;
    EXPECT_LE(r.mean, row.crd.mean) << "rendering, mean Delta E 1976";
    EXPECT_LE(r.max, row.crd.max) << "rendering, largest Delta E 1976 at " << r.worst;
    cmsDeleteTransform(from_xyz);
    cmsDeleteTransform(to_xyz);
    cmsCloseProfile(xyz_profile);
    cmsCloseProfile(device);
  }
  if (ran == 0) TW_REQUIRE_OUTSIDE_DATA(false, "the display profiles of Ghostscript and colord");
}

}  // namespace
