// Mappings and their items on real profiles, checked against Little CMS:
// profiles of the Debian colour packages, lookup-table profiles that Little
// CMS writes in the test's scratch folder (lut16 CMYK, v4 lutAtoB/lutBtoA
// with curve, matrix and grid elements present and absent), and private
// fixtures. Little CMS confirms the spaces and the model; its tone-curve
// evaluation checks the curve items.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "builder_test_support.h"
#include "convert/convert.h"
#include "convert/updt.h"
#include "engine_fixture.h"
#include "outside_data.h"
#include "zyl_private.h"

namespace tw::xform::test {
namespace {

std::string scratch(const std::string& name) { return tw_test::scratch_path(name); }

// --- Profiles written by Little CMS -----------------------------------------

cmsToneCurve* gamma_curve(double g) { return cmsBuildGamma(nullptr, g); }

// Builds one gamma curve and gives the same pointer to all n channels. The vector holds n copies
// of that one pointer, so it is freed exactly once, through curves[0], after the stage is made.
cmsStage* curve_stage(unsigned n, double g) {
  std::vector<cmsToneCurve*> curves(n, gamma_curve(g));
  cmsStage* s = cmsStageAllocToneCurves(nullptr, n, curves.data());
  cmsFreeToneCurve(curves[0]);
  return s;
}

// Fills one grid node. cargo points at the number of outputs. Output o mixes in[0]/2, in[o % 3]/3
// and an offset of 9000*o, wrapped at 65536. For example, with in = {65535, 0, 0}, output 0 is
// 32767 + 21845 = 54612 and output 1 is 32767 + 0 + 9000 = 41767. Reading in[o % 3] needs at least
// three inputs, and every generated row has three or four. Returning 1 lets the sampling go on.
int sample_smooth(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const unsigned outputs = *static_cast<unsigned*>(cargo);
  for (unsigned o = 0; o < outputs; ++o)
    out[o] = cmsUInt16Number((in[0] / 2 + in[o % 3] / 3 + 9000 * o) % 65536);
  return 1;
}

// Passes the address of the parameter out as cargo. That address is valid only while
// cmsStageSampleCLut16bit runs, and sample_smooth reads it only then.
cmsStage* grid_stage(unsigned points, unsigned in, unsigned out) {
  cmsStage* s = cmsStageAllocCLut16bit(nullptr, points, in, out, nullptr);
  cmsStageSampleCLut16bit(s, sample_smooth, &out, 0);
  return s;
}

// A 3x3 matrix with a different small offset on each row, so the offset part of a matrix item can
// be told apart from zero.
cmsStage* matrix_stage() {
  const double m[9] = {0.4361, 0.3851, 0.1431, 0.2225, 0.7169, 0.0606, 0.0139, 0.0971, 0.7141};
  const double offset[3] = {0.0, 0.001, 0.002};
  return cmsStageAllocMatrix(nullptr, 3, 3, m, offset);
}

// Bit flags combined with |. Each bit adds one stage, and write_table_profile places it in the
// order the tag processes it.
enum Part { kCurvesA = 1, kGrid = 2, kCurvesM = 4, kMatrix = 8, kCurvesB = 16 };

// A profile with one table tag made of the listed parts, in the tag's
// processing order.
bool write_table_profile(const std::string& path, double version, cmsProfileClassSignature cls,
                         cmsColorSpaceSignature space, cmsColorSpaceSignature pcs,
                         cmsTagSignature tag, unsigned in, unsigned out, int parts,
                         unsigned points) {
  // The placeholder gets version, class, spaces and a D50 media white point before the table is
  // written, so each generated profile is complete enough to open.
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, version);
  cmsSetDeviceClass(h, cls);
  cmsSetColorSpace(h, space);
  cmsSetPCS(h, pcs);
  cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipeline* p = cmsPipelineAlloc(nullptr, in, out);
  // AToB tags run A curves, grid, M curves, matrix, B curves. Every other tag runs the reverse.
  // The first curve set has as many channels as the inputs and the last as the outputs. M curves
  // always have 3 channels because the matrix is 3x3.
  const bool a_to_b = tag == cmsSigAToB0Tag || tag == cmsSigAToB1Tag;
  std::vector<cmsStage*> stages;
  if (a_to_b) {
    if (parts & kCurvesA) stages.push_back(curve_stage(in, 2.2));
    if (parts & kGrid) stages.push_back(grid_stage(points, in, out));
    if (parts & kCurvesM) stages.push_back(curve_stage(3, 1.8));
    if (parts & kMatrix) stages.push_back(matrix_stage());
    if (parts & kCurvesB) stages.push_back(curve_stage(out, 1.0));
  } else {
    if (parts & kCurvesB) stages.push_back(curve_stage(in, 1.0));
    if (parts & kMatrix) stages.push_back(matrix_stage());
    if (parts & kCurvesM) stages.push_back(curve_stage(3, 1.8));
    if (parts & kGrid) stages.push_back(grid_stage(points, in, out));
    if (parts & kCurvesA) stages.push_back(curve_stage(out, 2.2));
  }
  // Stages are appended in vector order, so that order is the processing order. Freeing the
  // pipeline below also frees them.
  for (cmsStage* s : stages) cmsPipelineInsertStage(p, cmsAT_END, s);
  // Short-circuits: if the tag cannot be written, nothing is saved and false reaches the suite
  // setup.
  const bool wrote = cmsWriteTag(h, tag, p) && cmsSaveProfileToFile(h, path.c_str());
  cmsPipelineFree(p);
  cmsCloseProfile(h);
  return wrote;
}

// One generated profile: the file name under the scratch folder plus the arguments of
// write_table_profile.
struct Generated {
  std::string name;
  double version;
  cmsProfileClassSignature cls;
  cmsColorSpaceSignature space, pcs;
  cmsTagSignature tag;
  unsigned in, out;
  int parts;
  unsigned points;
};

// points is 0 on rows without kGrid because grid_stage is never called for them. For example,
// lut16_cmyk_a2b is a version 2.1 CMYK output profile with 4 inputs, 3 outputs and a 5-point grid
// between A and B curves.
const Generated kGenerated[] = {
    {"lut16_cmyk_a2b.icc", 2.1, cmsSigOutputClass, cmsSigCmykData, cmsSigLabData, cmsSigAToB0Tag, 4,
     3, kCurvesA | kGrid | kCurvesB, 5},
    {"lut16_cmyk_b2a.icc", 2.1, cmsSigOutputClass, cmsSigCmykData, cmsSigLabData, cmsSigBToA0Tag, 3,
     4, kCurvesA | kGrid | kCurvesB, 9},
    {"v4_full_xyz.icc", 4.3, cmsSigInputClass, cmsSigRgbData, cmsSigXYZData, cmsSigAToB0Tag, 3, 3,
     kCurvesA | kGrid | kCurvesM | kMatrix | kCurvesB, 9},
    {"v4_grid_only_xyz.icc", 4.3, cmsSigInputClass, cmsSigRgbData, cmsSigXYZData, cmsSigAToB0Tag, 3,
     3, kCurvesA | kGrid | kCurvesB, 5},
    {"v4_shaper_xyz.icc", 4.3, cmsSigInputClass, cmsSigRgbData, cmsSigXYZData, cmsSigAToB0Tag, 3, 3,
     kCurvesM | kMatrix | kCurvesB, 0},
    {"v4_b_only_lab.icc", 4.3, cmsSigInputClass, cmsSigRgbData, cmsSigLabData, cmsSigAToB0Tag, 3, 3,
     kCurvesB, 0},
    {"v4_mba_xyz.icc", 4.3, cmsSigOutputClass, cmsSigRgbData, cmsSigXYZData, cmsSigBToA0Tag, 3, 3,
     kCurvesA | kGrid | kCurvesM | kMatrix | kCurvesB, 9},
    {"v4_mba_lab.icc", 4.3, cmsSigOutputClass, cmsSigCmykData, cmsSigLabData, cmsSigBToA0Tag, 3, 4,
     kCurvesA | kGrid | kCurvesB, 9},
};

class Oracle : public EngineTest {
 protected:
  // Writes every generated profile once, before any test of the suite runs. A failed write stops
  // the setup and names the file.
  static void SetUpTestSuite() {
    for (const Generated& g : kGenerated)
      ASSERT_TRUE(write_table_profile(scratch(g.name), g.version, g.cls, g.space, g.pcs, g.tag,
                                      g.in, g.out, g.parts, g.points))
          << g.name;
  }

  // The items of one mapping, as the list builders would ask for them.
  int items_of(const zylProfileMapping& m, zylXfromItemType* items, int* index) {
    // Dispatches on the mapping's model as stored. Model 0 goes to the matrix builder, except that
    // direction 5 takes the gamut builder, as model 22 always does. Model 1 goes to the
    // interpolation builder, which is told whether each side is XYZ. Model 18 goes to the gray
    // builder. Any other model returns zylErrUnsupported without touching items or index.
    const zylMappingDescriptor d = descriptor_of(m);
    switch (m.model) {
      case 0:
        if (m.direction == 5)
          return MV(mappingMtrxGamutModel)(words(), items, index, m.profile, d, 0);
        return MV(mappingMtrxModel)(words(), items, index, m.profile, d, 0, nullptr, nullptr, 0,
                                    nullptr, 0);
      case 22: return MV(mappingMtrxGamutModel)(words(), items, index, m.profile, d, 0);
      case 1:
        return MV(mappingIntrpModel)(words(), items, index, m.profile, d, m.profile,
                                     m.dstSpace == tw::four_cc("XYZ "),
                                     m.srcSpace == tw::four_cc("XYZ "));
      case 18:
        return MV(mappingGrayModel)(words(), items, index, m.profile, d, 0, m.srcSpace, m.dstSpace);
      default: return zylErrUnsupported;
    }
  }
};

// One expected mapping. result is compared with the call's return, and the remaining fields are
// checked only when that is zylOK.
struct MappingRow {
  const char* path;  // absolute, or a generated name
  uint32_t direction;
  uint16_t intent;
  int result;
  uint32_t model, src, dst, stored_intent, tag;
  std::vector<std::string> items;  // empty: not compared
};

// A leading '/' marks a corpus path. Anything else is a generated name looked up in the scratch
// folder.
std::string path_of(const char* p) { return p[0] == '/' ? p : scratch(p); }

TEST_F(Oracle, MappingsOfRealAndGeneratedProfiles) {
  const uint32_t kLab = tw::four_cc("Lab "), kXYZ = tw::four_cc("XYZ "), kRGB = tw::four_cc("RGB "),
                 kCMYK = tw::four_cc("CMYK"), kGray = tw::four_cc("GRAY");
  const MappingRow rows[] = {
      {"/usr/share/color/icc/sRGB.icc",
       2,
       1,
       zylOK,
       0,
       kRGB,
       kXYZ,
       1,
       0,
       {"table 3 ch 8/120 entries 1024 x2 inv 0 xyz 0 gamut 0",
        "matrix 120/8/120 scale 3 xyz 0 mode 0"}},
      {"/usr/share/color/icc/sRGB.icc",
       3,
       4,
       zylOK,
       0,
       kXYZ,
       kRGB,
       2,
       0,
       {"matrix 8/100/8 scale 3 xyz 0 mode 0",
        "table 3 ch 100/8 entries 1024 x2 inv -1 xyz 0 gamut 0"}},
      {"/usr/share/color/icc/sRGB.icc", 5, 1, zylOK, 22, kXYZ, kGamutResult, 1, 0, {}},
      {"/usr/share/color/icc/colord/sRGB.icc",
       3,
       1,
       zylOK,
       0,
       kXYZ,
       kRGB,
       1,
       0,
       {"matrix 8/120/8 scale 3 xyz 0 mode 0",
        "gamma 3 ch 120/8 t8003:g0.4167 t8003:g0.4167 t8003:g0.4167"}},
      {"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc",
       2,
       3,
       zylOK,
       0,
       kRGB,
       kXYZ,
       3,
       0,
       {"gamma 3 ch 8/120 t0:g2.199 t0:g2.199 t0:g2.199", "matrix 120/8/120 scale 3 xyz 0 mode 0"}},
      {"/usr/share/color/icc/Gray.icc", 2, 1, zylOK, 18, kGray, kXYZ, 1, 0, {}},
      {"/usr/share/color/icc/Gray.icc", 3, 2, zylOK, 18, kXYZ, kGray, 2, 0, {}},
      {"/usr/share/color/icc/ITULab.icc",
       2,
       1,
       zylOK,
       1,
       kLab,
       kLab,
       1,
       tw::four_cc("A2B0"),
       {"matrix 8/8/8 scale 0 xyz 0 mode 0", "table 3 ch 8/8 entries 2 x2 inv 0 xyz 0 gamut 0",
        "lut 3->3 grid 33x33x33 8/8 bytes 2 pcs 1",
        "table 3 ch 8/8 entries 2 x2 inv 0 xyz 0 gamut 0"}},
      {"/usr/share/color/icc/ITULab.icc", 3, 1, zylOK, 1, kLab, kLab, 1, tw::four_cc("B2A0"), {}},
      {"lut16_cmyk_a2b.icc", 2, 1, zylOK, 1, kCMYK, kLab, 1, tw::four_cc("A2B0"), {}},
      {"lut16_cmyk_b2a.icc", 3, 1, zylOK, 1, kLab, kCMYK, 1, tw::four_cc("B2A0"), {}},
      {"v4_full_xyz.icc",
       2,
       1,
       zylOK,
       1,
       kRGB,
       kXYZ,
       1,
       tw::four_cc("A2B0"),
       // Identity B curves give way to the matrix, which takes the XYZ step.
       {"gamma 3 ch 8/11 t0:g2.2 t0:g2.2 t0:g2.2", "lut16 3->3 grid 9x9x9 11/11 bytes 2 pcs 0",
        "gamma 3 ch 11/11 t0:g1.8 t0:g1.8 t0:g1.8", "matrix 11/11/11 scale 3 xyz 2 mode 0"}},
      {"v4_shaper_xyz.icc", 2, 2, zylOK, 1, kRGB, kXYZ, 2, tw::four_cc("A2B0"), {}},
      {"v4_b_only_lab.icc", 2, 1, zylOK, 1, kRGB, kLab, 1, tw::four_cc("A2B0"), {}},
      {"v4_mba_xyz.icc", 3, 1, zylOK, 1, kXYZ, kRGB, 1, tw::four_cc("B2A0"), {}},
      {"v4_mba_lab.icc",
       3,
       1,
       zylOK,
       1,
       kLab,
       kCMYK,
       1,
       tw::four_cc("B2A0"),
       {"lut 3->4 grid 9x9x9 8/8 bytes 2 pcs 4", "gamma 4 ch 8/8 t0:g2.2 t0:g2.2 t0:g2.2"}},
  };
  // Each row opens its profile, asks for the mapping, checks the stored fields, asks Little CMS
  // about the same file, then builds, describes and releases the items.
  for (const MappingRow& row : rows) {
    const std::string path = path_of(row.path);
    SCOPED_TRACE(path + " direction " + std::to_string(row.direction) + " intent " +
                 std::to_string(row.intent));
    // Rows whose file is not usable are skipped rather than failed, so a machine without the
    // corpus still runs the generated rows.
    if (!tw_test::outside_file_usable(path)) continue;
    OpenProfile p(context_, path);
    ASSERT_EQ(p.result, zylOK);
    void* out = nullptr;
    // The return must equal the row's expected result. A row expecting an error stops here, with
    // nothing to dispose.
    ASSERT_EQ(ZYL_GetMappingFromProfile(context_, p.profile, row.direction, row.intent, &out),
              row.result);
    if (row.result != zylOK) continue;
    const zylProfileMapping& m = *static_cast<const zylProfileMapping*>(out);
    EXPECT_EQ(m.model, row.model);
    EXPECT_EQ(m.srcSpace, row.src);
    EXPECT_EQ(m.dstSpace, row.dst);
    EXPECT_EQ(m.intent, row.stored_intent);
    EXPECT_EQ(m.requestedIntent, row.intent);
    EXPECT_EQ(m.tagSignature, row.tag);
    // A mapping read from ordinary tags carries no private mode, version or sequence.
    EXPECT_EQ(m.privMode, 0u);
    EXPECT_EQ(m.privVersion, 0u);
    EXPECT_EQ(m.privSeqId, 0u);

    // Little CMS: the data space and PCS, and how the side is realised.
    cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(h, nullptr);
    const uint32_t data = cmsGetColorSpace(h), pcs = cmsGetPCS(h);
    // Direction 2 reads from the device side and direction 3 writes to it, so the data space
    // Little CMS reports belongs to src or dst accordingly.
    if (row.direction == 2 || row.direction == 3) {
      EXPECT_EQ(row.direction == 2 ? m.srcSpace : m.dstSpace, data);
    }
    // For table mappings the other side must be Little CMS's PCS. The requested intent is shifted
    // down by one to Little CMS numbering, except intent 4, which becomes 1 (relative
    // colorimetric): intent 1 gives 0 and intent 3 gives 2. A profile with only a 0 table also
    // passes through the cmsIsTag check.
    if (m.model == 1) {
      EXPECT_EQ(row.direction == 2 ? m.dstSpace : m.srcSpace, pcs);
      EXPECT_TRUE(cmsIsCLUT(h, row.intent == 4 ? 1 : row.intent - 1,
                            row.direction == 2 ? LCMS_USED_AS_INPUT : LCMS_USED_AS_OUTPUT) ||
                  cmsIsTag(h, row.direction == 2 ? cmsSigAToB0Tag : cmsSigBToA0Tag));
    } else {
      // Any non-table model must sit on a profile Little CMS sees as matrix/shaper.
      EXPECT_TRUE(cmsIsMatrixShaper(h));
    }
    cmsCloseProfile(h);

    auto list = std::make_unique<zylXformListType>();
    int index = 0;
    // index starts at 0 and is advanced past every item built. The describe and release calls
    // therefore cover exactly [0, index).
    ASSERT_EQ(items_of(m, list->items, &index), zylOK);
    if (!row.items.empty()) {
      EXPECT_EQ(describe(list->items, 0, index), row.items);
    }
    // Items are released before the mapping is disposed.
    release_items(context_, list->items, 0, index);
    ZYL_DisposeMapping(context_, out);
  }
}

// Every profile of the corpus, every direction and intent: whatever maps
// has the spaces Little CMS reports, and its items are built and released.
TEST_F(Oracle, EveryCorpusMappingAgreesOnSpaces) {
  // Collects profile paths by running ls through popen. A missing directory gives no lines because
  // errors go to /dev/null.
  std::vector<std::string> paths;
  for (const char* dir : {"/usr/share/color/icc", "/usr/share/color/icc/colord",
                          "/usr/share/color/icc/ghostscript"}) {
    std::string list = std::string("ls ") + dir + "/*.ic? 2>/dev/null";
    FILE* ls = popen(list.c_str(), "r");
    char line[1024];
    while (ls && std::fgets(line, sizeof line, ls)) {
      std::string s(line);
      // Drops the trailing newline that fgets keeps.
      s.erase(s.find_last_not_of("\n") + 1);
      paths.push_back(s);
    }
    if (ls) pclose(ls);
  }
  // Generated profiles join the corpus, so the loop has work even on a bare machine.
  for (const Generated& g : kGenerated) paths.push_back(scratch(g.name));
  int mapped = 0;
  for (const std::string& path : paths) {
    OpenProfile p(context_, path);
    // Skips files either library cannot open, so that unparsable files do not count as failures.
    if (p.result != zylOK) continue;
    cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
    if (h == nullptr) continue;
    // Two directions times four intents gives eight attempts per profile. A request that does not
    // map is skipped, not failed.
    for (uint32_t direction : {2u, 3u}) {
      for (uint16_t intent = 1; intent <= 4; ++intent) {
        SCOPED_TRACE(path + " " + std::to_string(direction) + "/" + std::to_string(intent));
        void* out = nullptr;
        if (ZYL_GetMappingFromProfile(context_, p.profile, direction, intent, &out) != zylOK)
          continue;
        ++mapped;
        const zylProfileMapping& m = *static_cast<const zylProfileMapping*>(out);
        const uint32_t device_side = direction == 2 ? m.srcSpace : m.dstSpace;
        // Subclasses 9 and 10 are left out of the device-side comparison with Little CMS's colour
        // space.
        if (m.subClass != 10 && m.subClass != 9) {
          EXPECT_EQ(device_side, uint32_t(cmsGetColorSpace(h)));
        }
        if (m.model == 0 || m.model == 18) {
          EXPECT_TRUE(cmsIsMatrixShaper(h));
        }
        auto list = std::make_unique<zylXformListType>();
        int index = 0;
        const int result = items_of(m, list->items, &index);
        // Model 9 is allowed to fail here: items_of has no case for it and returns
        // zylErrUnsupported.
        EXPECT_TRUE(result == zylOK || m.model == 9) << result;
        release_items(context_, list->items, 0, index);
        ZYL_DisposeMapping(context_, out);
      }
    }
    cmsCloseProfile(h);
  }
  // The corpus requirement comes after the loop, so the generated profiles have been checked
  // whatever it decides.
  TW_REQUIRE_OUTSIDE_DATA(tw_test::icc_corpus_installed(), "no ICC corpus installed");
  // More than 50 successful mappings are expected over the corpus.
  EXPECT_GT(mapped, 50);
}

// Curve items against Little CMS's evaluation of the same curves: sampled
// tables entry for entry, parametric curves through the table the tone-curve
// kernel builds at the item's precision (12-bit out of a device-to-PCS
// curve, 8-bit out of the inverse curve of a PCS-to-device side).
TEST_F(Oracle, CurveItemsAgreeWithLittleCms) {
  // Matrix/TRC profiles. Each usable one is checked in both directions, giving up to 12 checks.
  const char* paths[] = {"/usr/share/color/icc/colord/sRGB.icc",
                         "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc",
                         "/usr/share/color/icc/sRGB.icc",
                         "/usr/share/color/icc/ghostscript/esrgb.icc",
                         "/usr/share/color/icc/colord/ProPhotoRGB.icc",
                         "/usr/share/color/icc/LStar-RGB.icc"};
  int checked = 0;
  for (const char* path : paths) {
    if (!tw_test::outside_file_usable(path)) continue;
    SCOPED_TRACE(path);
    OpenProfile p(context_, std::string(path));
    ASSERT_EQ(p.result, zylOK);
    cmsHPROFILE h = cmsOpenProfileFromFile(path, "r");
    ASSERT_NE(h, nullptr);
    // The red TRC is the reference. Only the first channel of each curve item is compared with it.
    const cmsToneCurve* red = static_cast<const cmsToneCurve*>(cmsReadTag(h, cmsSigRedTRCTag));
    ASSERT_NE(red, nullptr);
    for (uint32_t direction : {2u, 3u}) {
      void* out = nullptr;
      ASSERT_EQ(ZYL_GetMappingFromProfile(context_, p.profile, direction, 1, &out), zylOK);
      auto list = std::make_unique<zylXformListType>();
      int index = 0;
      ASSERT_EQ(items_of(*static_cast<zylProfileMapping*>(out), list->items, &index), zylOK);
      // The curve item comes first when reading from the device (direction 2) and second, after
      // the matrix, when writing to it.
      const zylXfromItemType& curve = list->items[direction == 2 ? 0 : 1];
      // Kind 4 items carry a sampled 16-bit table. Kind 3 items carry gamma parameters. Items of
      // other kinds are neither checked nor counted.
      if (curve.kind == 4) {
        const updtDataType& u = curve.data.updt;
        const uint16_t* t = static_cast<const uint16_t*>(u.table);
        for (uint32_t j = 0; j < u.entries; ++j) {
          // The node's input code is rounded to 16 bits, which moves it off
          // the node by up to 1/2 code: allow that much of the local slope.
          const cmsUInt16Number x = cmsUInt16Number(std::lround(j * 65535.0 / (u.entries - 1)));
          // Half the difference between the two neighbouring entries. The index is clamped at both
          // ends, so node 0 uses t[1] - t[0] and the last node uses t[last] - t[last-1].
          const double slope =
              std::abs(int(t[j + (j + 1 < u.entries)]) - int(t[j - (j > 0)])) / 2.0;
          // Allows one code plus the curve's change over one 16-bit input code. For example, with
          // 1024 entries and a slope of 64 per node, the allowance is 1 + 64*1023/65535, about
          // 2.0.
          const double allowed = 1.0 + slope * (u.entries - 1) / 65535.0;
          if (std::abs(int(t[j]) - int(cmsEvalToneCurve16(red, x))) > allowed) {
            ADD_FAILURE() << "entry " << j << ": " << t[j] << " against "
                          << cmsEvalToneCurve16(red, x);
            // Stops at the first mismatch so that one bad curve reports a single line.
            break;
          }
        }
        ++checked;
      } else if (curve.kind == 3) {
        // Rebuilds a one-channel gamma record from the item and lets ZYL_InitGamma build its
        // table. That table is what is compared with Little CMS's curve.
        const gammaDataType& g = curve.data.gamma;
        zylInitGammaType record{};
        // When writing to the device (direction 3) the item applies the inverse curve from 12-bit
        // to 8-bit values. When reading from it the item applies the forward curve from 8-bit to
        // 12-bit values.
        const bool inverse = direction == 3;
        record.inBits = inverse ? 12 : 8;
        record.outBits = inverse ? 8 : 12;
        record.channels = 1;
        record.gamma[0] = g.gamma[0];
        record.curveType[0] = g.curveType[0];
        std::memcpy(record.params[0], g.params[0], sizeof record.params[0]);
        void* state = nullptr;
        ASSERT_EQ(ZYL_InitGamma(words(), &record, &state), zylOK);
        // Reads the table straight out of the state, which relies on the state being an UpdtState.
        const uint16_t* t = static_cast<const tw::convert::UpdtState*>(state)->table;
        cmsToneCurve* reverse = inverse ? cmsReverseToneCurve(red) : nullptr;
        // 256 entries scaled to 4095 for the forward curve, 4096 entries scaled to 255 for the
        // inverse. For example, forward entry 128 is compared with red(128/255) * 4095.
        const int n = 1 << record.inBits;
        const double out_max = (1 << record.outBits) - 1;
        for (int j = 0; j < n; ++j) {
          const float x = float(j / double(n - 1));
          const double y = cmsEvalToneCurveFloat(inverse ? reverse : red, x);
          // Entries must agree within one output code.
          if (std::abs(t[j] - y * out_max) > 1.0 + 1e-9) {
            ADD_FAILURE() << "entry " << j << ": " << t[j] << " against " << y * out_max;
            break;
          }
        }
        if (reverse) cmsFreeToneCurve(reverse);
        // The state from ZYL_InitGamma is released before the items and the mapping.
        ZYL_KillUpdt(words(), state);
        ++checked;
      }
      release_items(context_, list->items, 0, index);
      ZYL_DisposeMapping(context_, out);
    }
    cmsCloseProfile(h);
  }
  TW_REQUIRE_OUTSIDE_DATA(checked > 0, "no matrix/TRC profiles installed");
  // Eight checks need at least four of the profiles to have curve items of kind 3 or 4 in both
  // directions.
  EXPECT_GE(checked, 8);
}

// Private fixtures: a private sequence named by the private information
// makes a model-9 mapping whose spaces come from the sequence directory.
TEST_F(Oracle, PrivateSequenceMappings) {
  // A CMYK printer profile on a Lab PCS with only a white point, and no tables. It is opened
  // read-write because private information and a sequence are stored on it.
  tw_test::ProfileShape shape;
  shape.device_class = tw::four_cc("prtr");
  shape.color_space = tw::four_cc("CMYK");
  shape.pcs = tw::four_cc("Lab ");
  shape.tag(tw::four_cc("wtpt"), xyz_tag(0.9642, 1.0, 0.8249));
  OpenProfile p(context_, shape.build(), zylAccessReadWrite);
  ASSERT_EQ(p.result, zylOK);
  // 75 words, handed over as 300 bytes (75 * 4). The version in word 1 comes back as privVersion.
  std::vector<uint32_t> info(75, 0);
  info[0] = kEngineCompat;
  info[1] = 0x01050000;
  info[5 + 3] = tw::four_cc("sq01");  // B2A0 slot
  info[57] = 1;
  info[57 + 1] = 2;
  ASSERT_EQ(ZYL_SetPrivateInfo(context_, p.profile, info.data(), 300), zylOK);
  // Sixteen operation bytes: the first is 1 and the rest are 0. The sequence declares XYZ as its
  // space.
  const uint8_t ops[16] = {1};
  ASSERT_EQ(ZYL_SetPrivateSequence(context_, p.profile, tw::four_cc("sq01"), 1, tw::four_cc("XYZ "),
                                   ops, sizeof ops),
            zylOK);
  // The second row's expected fields are never read, because the loop checks only that intent 2
  // fails.
  struct Row {
    uint16_t intent;
    uint32_t model, seq, src, priv_mode;
    const char* why;
  } rows[] = {
      {1, 9, tw::four_cc("sq01"), tw::four_cc("XYZ "), 1,
       "the override names the sequence; its space is the PCS side"},
      {2, 9, tw::four_cc("sq01"), tw::four_cc("XYZ "), 2,
       "no override and no table for this intent: the store refuses"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    void* out = nullptr;
    // Direction 3, so the sequence's space is the source and the profile's CMYK is the
    // destination.
    const int result = ZYL_GetMappingFromProfile(context_, p.profile, 3, row.intent, &out);
    if (row.intent == 2) {
      // Without an override or a table for the intent the store answers.
      EXPECT_NE(result, zylOK);
      continue;
    }
    ASSERT_EQ(result, zylOK);
    const zylProfileMapping& m = *static_cast<const zylProfileMapping*>(out);
    EXPECT_EQ(m.model, row.model);
    EXPECT_EQ(m.privSeqId, row.seq);
    // The mapping reports the sequence id both as its sequence and as its tag signature.
    EXPECT_EQ(m.tagSignature, row.seq);
    EXPECT_EQ(m.srcSpace, row.src);
    EXPECT_EQ(m.dstSpace, tw::four_cc("CMYK"));
    EXPECT_EQ(m.privMode, row.priv_mode);
    EXPECT_EQ(m.privVersion, 0x01050000u);
    ZYL_DisposeMapping(context_, out);
  }
}

}  // namespace
}  // namespace tw::xform::test
