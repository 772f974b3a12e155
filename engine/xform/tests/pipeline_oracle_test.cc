// Profiles in, colours out: transforms made by the profile-level entry points
// from real profiles, run over a grid and random colours in 8 and 16 bits,
// against Little CMS's transform for the same pair and intent (black-point
// compensation off). Both results are read back to Lab through the
// destination profile by Little CMS and compared with CIEDE2000.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "builder_test_support.h"
#include "engine_fixture.h"
#include "outside_data.h"
#include "xform/items.h"
#include "zyl_xform.h"

namespace {

const std::string kIcc = "/usr/share/color/icc/";
const std::string kGs = "/usr/share/color/icc/ghostscript/";

class PipelineOracle : public EngineTest {
 protected:
  static std::string temp_dir() {
    const char* t = std::getenv("TMPDIR");
    return t != nullptr ? t : "/tmp";
  }
};

using tw::xform::test::file_descriptor;

// A raw format of any colour space: channels and bytes only.
cmsUInt32Number raw_format(int channels, int bytes) {
  return CHANNELS_SH(channels) | BYTES_SH(bytes);
}
int channels_of(cmsHPROFILE p) { return cmsChannelsOf(cmsGetColorSpace(p)); }

// Device values of the destination, read back to Lab by Little CMS.
std::vector<cmsCIELab> to_lab(cmsHPROFILE dst, const std::vector<uint16_t>& values, int n) {
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(dst, raw_format(channels_of(dst), 2), lab, TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  std::vector<cmsCIELab> out(n);
  cmsDoTransform(t, values.data(), out.data(), n);
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  return out;
}

struct Figures {
  double mean = 0, max = 0;
  int worst = -1;
};

Figures delta_e(const std::vector<cmsCIELab>& a, const std::vector<cmsCIELab>& b) {
  Figures f;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = cmsCIE2000DeltaE(&a[i], &b[i], 1, 1, 1);
    f.mean += d;
    if (d > f.max) f.max = d, f.worst = int(i);
  }
  f.mean /= double(a.size());
  return f;
}

// Grid of 9 steps per channel plus random colours, 16-bit.
std::vector<uint16_t> inputs(int channels, int* count) {
  const int steps = 9;
  int grid = 1;
  for (int c = 0; c < channels; ++c) grid *= steps;
  const int random_count = 500;
  *count = grid + random_count;
  std::vector<uint16_t> v(size_t(*count) * channels);
  for (int i = 0; i < grid; ++i) {
    int k = i;
    for (int c = channels - 1; c >= 0; --c) {
      v[size_t(i) * channels + c] = uint16_t((k % steps) * 65535 / (steps - 1));
      k /= steps;
    }
  }
  std::mt19937 random(11);
  for (int i = grid; i < *count; ++i)
    for (int c = 0; c < channels; ++c) v[size_t(i) * channels + c] = uint16_t(random());
  return v;
}

struct PairRow {
  const char* why;
  std::string source, destination, proof;
  uint16_t intent;
  double mean_goal, max_goal;  // 0: that figure reported only
  uint32_t flags = 0;
  // The legacy library puts no scaling on the XYZ side of lutAtoB/lutBtoA
  // tables: next to a matrix such a side is off by a factor of two there,
  // so the goals hold for the current library alone.
  bool current_only = false;
};

int lcms_intent(uint16_t intent) {
  switch (intent) {
    case 1: return INTENT_PERCEPTUAL;
    case 2: return INTENT_RELATIVE_COLORIMETRIC;
    case 3: return INTENT_SATURATION;
    default: return INTENT_ABSOLUTE_COLORIMETRIC;
  }
}

// Our 16-bit and 8-bit results and Little CMS's for one row.
void run_pair(zylContext* context, const PairRow& row) {
  SCOPED_TRACE(row.why);
  cmsHPROFILE src = cmsOpenProfileFromFile(row.source.c_str(), "r");
  cmsHPROFILE dst = cmsOpenProfileFromFile(row.destination.c_str(), "r");
  cmsHPROFILE proof = row.proof.empty() ? nullptr : cmsOpenProfileFromFile(row.proof.c_str(), "r");
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  const int in = channels_of(src), out = channels_of(dst);

  zylProfileDescriptor s = file_descriptor(row.source), d = file_descriptor(row.destination),
                       p = file_descriptor(row.proof);
  zylXformOperType* xform = nullptr;
  ASSERT_EQ(ZYL_CreateColorMatchingXform(context, &s, &d, proof ? &p : nullptr, &xform, nullptr,
                                         0, row.flags, row.intent),
            zylOK);
  ASSERT_NE(xform, nullptr);

  int n = 0;
  const std::vector<uint16_t> v = inputs(in, &n);
  // 16 bits through colour lists.
  std::vector<zylColor16> colours(n), results(n);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < in; ++c) colours[i].channel[c] = v[size_t(i) * in + c];
  ASSERT_EQ(ZYL_MatchColors(context, xform, colours.data(), results.data(), uint32_t(n)), zylOK);
  std::vector<uint16_t> ours16(size_t(n) * out);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < out; ++c) ours16[size_t(i) * out + c] = results[i].channel[c];

  // 8 bits through an interleaved pixel map.
  std::vector<uint8_t> in8(size_t(n) * in), out8(size_t(n) * out);
  for (size_t i = 0; i < in8.size(); ++i) in8[i] = uint8_t((v[i] + 128) / 257);
  zylPixmap sm{}, dm{};
  sm.channelCount = uint16_t(in);
  dm.channelCount = uint16_t(out);
  for (int c = 0; c < in; ++c) sm.channelBase[c] = in8.data() + c, sm.bitsPerChannel[c] = 8;
  for (int c = 0; c < out; ++c) dm.channelBase[c] = out8.data() + c, dm.bitsPerChannel[c] = 8;
  sm.pixelCount = dm.pixelCount = uint32_t(n);
  sm.bytesPerPixel = uint16_t(in);
  dm.bytesPerPixel = uint16_t(out);
  ASSERT_EQ(ZYL_MatchPixmap(context, xform, &sm, &dm, nullptr, 0), zylOK);
  ASSERT_EQ(ZYL_DisposeXform(context, xform), zylOK);

  const int intent = lcms_intent(row.intent);
  cmsHTRANSFORM t16, t8;
  if (proof != nullptr) {
    cmsHPROFILE chain[3] = {src, proof, dst};
    // The proof stands in the chain as a device round trip, as ours does
    // when it has no preview tag.
    cmsHPROFILE chain4[4] = {src, proof, proof, dst};
    (void)chain;
    t16 = cmsCreateMultiprofileTransform(chain4, 4, raw_format(in, 2), raw_format(out, 2), intent,
                                         cmsFLAGS_NOCACHE);
    t8 = cmsCreateMultiprofileTransform(chain4, 4, raw_format(in, 1), raw_format(out, 1), intent,
                                        cmsFLAGS_NOCACHE);
  } else {
    t16 = cmsCreateTransform(src, raw_format(in, 2), dst, raw_format(out, 2), intent,
                             cmsFLAGS_NOCACHE);
    t8 = cmsCreateTransform(src, raw_format(in, 1), dst, raw_format(out, 1), intent,
                            cmsFLAGS_NOCACHE);
  }
  ASSERT_NE(t16, nullptr);
  ASSERT_NE(t8, nullptr);
  std::vector<uint16_t> theirs16(size_t(n) * out);
  std::vector<uint8_t> theirs8(size_t(n) * out);
  cmsDoTransform(t16, v.data(), theirs16.data(), n);
  cmsDoTransform(t8, in8.data(), theirs8.data(), n);
  cmsDeleteTransform(t16);
  cmsDeleteTransform(t8);

  auto widen = [](const std::vector<uint8_t>& b) {
    std::vector<uint16_t> w(b.size());
    for (size_t i = 0; i < b.size(); ++i) w[i] = uint16_t(b[i] * 257);
    return w;
  };
  const Figures f16 = delta_e(to_lab(dst, ours16, n), to_lab(dst, theirs16, n));
  const Figures f8 = delta_e(to_lab(dst, widen(out8), n), to_lab(dst, widen(theirs8), n));
  std::printf("[ figures ] %-46s intent %u  16-bit mean %.3f max %.3f (#%d)  8-bit mean %.3f "
              "max %.3f (#%d)\n",
              row.why, row.intent, f16.mean, f16.max, f16.worst, f8.mean, f8.max, f8.worst);
  // The worst colour of each depth: input, ours, Little CMS's.
  for (int depth : {16, 8}) {
    const int w = depth == 16 ? f16.worst : f8.worst;
    if (w < 0) continue;
    auto values = [](const char* label, int count, auto at) {
      std::printf(" %s", label);
      for (int c = 0; c < count; ++c) std::printf(" %u", unsigned(at(c)));
    };
    std::printf("            worst %d-bit:", depth);
    const size_t i = size_t(w);
    if (depth == 16) {
      values("in", in, [&](int c) { return v[i * in + c]; });
      values("ours", out, [&](int c) { return ours16[i * out + c]; });
      values("Little CMS", out, [&](int c) { return theirs16[i * out + c]; });
    } else {
      values("in", in, [&](int c) { return in8[i * in + c]; });
      values("ours", out, [&](int c) { return out8[i * out + c]; });
      values("Little CMS", out, [&](int c) { return theirs8[i * out + c]; });
    }
    std::printf("\n");
  }
  const bool goals = !(TW_LEGACY && row.current_only);
  if (goals && row.mean_goal > 0) {
    EXPECT_LE(f16.mean, row.mean_goal);
    EXPECT_LE(f8.mean, row.mean_goal);
  }
  if (goals && row.max_goal > 0) {
    EXPECT_LE(f16.max, row.max_goal);
    EXPECT_LE(f8.max, row.max_goal);
  }
  if (proof != nullptr) cmsCloseProfile(proof);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
}

// A v4 RGB output profile whose perceptual and relative-colorimetric
// tables are the two pipelines (saved with 8-bit grids on request), with a
// D50 white point and the description.
cmsHPROFILE v4_rgb_output(cmsColorSpaceSignature pcs, cmsPipeline* a2b, cmsPipeline* b2a,
                          bool eight_bit, const char* description) {
  if (eight_bit) {
    cmsPipelineSetSaveAs8bitsFlag(a2b, TRUE);
    cmsPipelineSetSaveAs8bitsFlag(b2a, TRUE);
  }
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigRgbData);
  cmsSetPCS(p, pcs);
  for (cmsTagSignature s : {cmsSigAToB0Tag, cmsSigAToB1Tag}) cmsWriteTag(p, s, a2b);
  for (cmsTagSignature s : {cmsSigBToA0Tag, cmsSigBToA1Tag}) cmsWriteTag(p, s, b2a);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLU* desc = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(desc, "en", "US", description);
  cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
  cmsMLUfree(desc);
  return p;
}

// Profiles Little CMS makes for rows no installed profile covers: a lut16
// CMYK (v2, Lab PCS) and v4 lutAtoB/lutBtoA profiles on Lab and XYZ PCS.
std::string write_generated(const std::string& dir, const char* name, int kind) {
  // The process id keeps runs of the test side by side from replacing each
  // other's profiles.
  const std::string path = dir + "/" + std::to_string(getpid()) + "_" + name;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE p = nullptr;
  if (kind == 0) {
    // A device link flattened back into an output profile is not what we
    // want; instead an abstract-free CMYK output profile from a simple ink
    // model: Little CMS samples the pipeline into lut16 tags.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    // AToB0: CMYK -> Lab through a subtractive model sampled on a 9^4 grid.
    cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
          double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0,
                 k = in[3] / 65535.0;
          double r = (1 - c) * (1 - k), g = (1 - m) * (1 - k), b = (1 - y) * (1 - k);
          cmsCIELab lab;
          lab.L = 100 * (0.3 * r + 0.59 * g + 0.11 * b);
          lab.a = 60 * (r - g);
          lab.b = 60 * (g - b);
          cmsFloat2LabEncodedV2(out, &lab);
          return 1;
        },
        nullptr, 0);
    cmsPipelineInsertStage(a2b, cmsAT_BEGIN, clut);
    cmsWriteTag(p, cmsSigAToB0Tag, a2b);
    cmsWriteTag(p, cmsSigAToB1Tag, a2b);
    // BToA: Lab -> CMYK, the inverse with K = 0.5 * min.
    cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
    cmsStage* inv = cmsStageAllocCLut16bit(nullptr, 17, 3, 4, nullptr);
    cmsStageSampleCLut16bit(
        inv,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
          cmsCIELab lab;
          cmsLabEncoded2FloatV2(&lab, in);
          // Solve the model: gray level and two differences.
          double g = lab.L / 100 - (0.3 * lab.a / 60 - 0.11 * lab.b / 60);
          double r = g + lab.a / 60, b = g - lab.b / 60;
          double mx = std::max({r, g, b, 1e-6});
          double k = 0.5 * (1 - std::min(1.0, mx));
          auto ink = [&](double v) {
            double t = 1 - std::clamp(v, 0.0, 1.0) / (1 - k);
            return uint16_t(std::clamp(t, 0.0, 1.0) * 65535 + 0.5);
          };
          out[0] = ink(r), out[1] = ink(g), out[2] = ink(b);
          out[3] = uint16_t(k * 65535 + 0.5);
          return 1;
        },
        nullptr, 0);
    cmsPipelineInsertStage(b2a, cmsAT_BEGIN, inv);
    cmsWriteTag(p, cmsSigBToA0Tag, b2a);
    cmsWriteTag(p, cmsSigBToA1Tag, b2a);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(desc, "en", "US", "generated CMYK");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
    cmsMLUfree(desc);
    cmsPipelineFree(a2b);
    cmsPipelineFree(b2a);
    cmsCloseProfile(lab);
  } else {
    // v4 RGB output profiles with lutAtoB/lutBtoA tags sampled from sRGB,
    // kind 1 on a Lab PCS, kind 2 on an XYZ PCS, kind 3 on an XYZ PCS with
    // 8-bit grids.
    cmsHPROFILE pcs = kind == 1 ? cmsCreateLab4Profile(nullptr) : cmsCreateXYZProfile();
    cmsHTRANSFORM fwd = cmsCreateTransform(srgb, TYPE_RGB_16, pcs,
                                           kind == 1 ? TYPE_Lab_16 : TYPE_XYZ_16,
                                           INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM back = cmsCreateTransform(pcs, kind == 1 ? TYPE_Lab_16 : TYPE_XYZ_16, srgb,
                                            TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* c1 = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(
        c1,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* t) -> cmsInt32Number {
          cmsDoTransform(t, in, out, 1);
          return 1;
        },
        fwd, 0);
    // The lutAtoB/lutBtoA forms need their curve sets: identities around
    // the grid.
    cmsPipelineInsertStage(a2b, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(a2b, cmsAT_END, c1);
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* c2 = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(
        c2,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* t) -> cmsInt32Number {
          cmsDoTransform(t, in, out, 1);
          return 1;
        },
        back, 0);
    cmsPipelineInsertStage(b2a, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(b2a, cmsAT_END, c2);
    cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    p = v4_rgb_output(kind == 1 ? cmsSigLabData : cmsSigXYZData, a2b, b2a, kind == 3,
                      "generated v4");
    cmsPipelineFree(a2b);
    cmsPipelineFree(b2a);
    cmsDeleteTransform(fwd);
    cmsDeleteTransform(back);
    cmsCloseProfile(pcs);
  }
  const bool saved = cmsSaveProfileToFile(p, path.c_str()) != 0;
  cmsCloseProfile(p);
  EXPECT_TRUE(saved) << path;
  cmsCloseProfile(srgb);
  return path;
}

// v4 RGB output profiles on an XYZ PCS whose lutAtoB/lutBtoA tables carry
// real curves (x^2 out, its inverse in), given as gammas or sampled, as B
// curves with or without a matrix under them or as M curves over a matrix
// and identity B curves, on 16-bit or 8-bit grids: the grids hold what
// undoes curves and matrix on the way to XYZ.
struct CurvedXyz {
  bool matrix, sampled, eight_bit, on_m;
  double out[3], in[3];  // the matrices' diagonals
  cmsHTRANSFORM to_xyz, from_xyz;
};

std::string write_curved_xyz(const std::string& dir, const char* name, bool matrix, bool sampled,
                             bool eight_bit, bool on_m = false) {
  const std::string path = dir + "/" + std::to_string(getpid()) + "_" + name;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), xyz = cmsCreateXYZProfile();
  CurvedXyz m{
      matrix,
      sampled,
      eight_bit,
      on_m,
      {0.9, 1.0, 0.8},
      {1.2, 1.0, 1.4},
      cmsCreateTransform(srgb, TYPE_RGB_16, xyz, TYPE_XYZ_16, INTENT_RELATIVE_COLORIMETRIC, 0),
      cmsCreateTransform(xyz, TYPE_XYZ_16, srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0)};
  if (!matrix)
    for (int c = 0; c < 3; ++c) m.out[c] = m.in[c] = 1.0;
  cmsStage* forward = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
  cmsStageSampleCLut16bit(
      forward,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        const auto& mc = *static_cast<CurvedXyz*>(cargo);
        cmsUInt16Number e[3];
        cmsDoTransform(mc.to_xyz, in, e, 1);
        for (int c = 0; c < 3; ++c) {
          const double x = e[c] / 65535.0;
          double u = (mc.on_m ? x : std::sqrt(x)) / mc.out[c];
          if (mc.on_m) u = std::sqrt(std::clamp(u, 0.0, 1.0));
          out[c] = cmsUInt16Number(std::clamp(u, 0.0, 1.0) * 65535 + 0.5);
        }
        return 1;
      },
      &m, 0);
  cmsStage* backward = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
  cmsStageSampleCLut16bit(
      backward,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        const auto& mc = *static_cast<CurvedXyz*>(cargo);
        cmsUInt16Number e[3];
        for (int c = 0; c < 3; ++c) {
          const double x = in[c] / 65535.0;
          const double v = mc.on_m ? x * x / mc.in[c] : (x / mc.in[c]) * (x / mc.in[c]);
          e[c] = cmsUInt16Number(std::clamp(v, 0.0, 1.0) * 65535 + 0.5);
        }
        cmsDoTransform(mc.from_xyz, e, out, 1);
        return 1;
      },
      &m, 0);
  const double out_matrix[9] = {m.out[0], 0, 0, 0, m.out[1], 0, 0, 0, m.out[2]};
  const double in_matrix[9] = {m.in[0], 0, 0, 0, m.in[1], 0, 0, 0, m.in[2]};
  cmsToneCurve* square = nullptr;
  cmsToneCurve* root = nullptr;
  if (sampled) {
    cmsUInt16Number squares[256], roots[256];
    for (int i = 0; i < 256; ++i) {
      const double x = i / 255.0;
      squares[i] = cmsUInt16Number(x * x * 65535 + 0.5);
      roots[i] = cmsUInt16Number(std::sqrt(x) * 65535 + 0.5);
    }
    square = cmsBuildTabulatedToneCurve16(nullptr, 256, squares);
    root = cmsBuildTabulatedToneCurve16(nullptr, 256, roots);
  } else {
    square = cmsBuildGamma(nullptr, 2.0);
    root = cmsBuildGamma(nullptr, 0.5);
  }
  cmsToneCurve* squares[3] = {square, square, square};
  cmsToneCurve* roots[3] = {root, root, root};
  cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(a2b, cmsAT_END, forward);
  if (matrix) {
    cmsPipelineInsertStage(a2b, cmsAT_END,
                           cmsStageAllocToneCurves(nullptr, 3, on_m ? squares : nullptr));
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, out_matrix, nullptr));
  }
  cmsPipelineInsertStage(a2b, cmsAT_END,
                         cmsStageAllocToneCurves(nullptr, 3, on_m ? nullptr : squares));
  cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(b2a, cmsAT_END,
                         cmsStageAllocToneCurves(nullptr, 3, on_m ? nullptr : roots));
  if (matrix) {
    cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, in_matrix, nullptr));
    cmsPipelineInsertStage(b2a, cmsAT_END,
                           cmsStageAllocToneCurves(nullptr, 3, on_m ? roots : nullptr));
  }
  cmsPipelineInsertStage(b2a, cmsAT_END, backward);
  cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsHPROFILE p =
      v4_rgb_output(cmsSigXYZData, a2b, b2a, eight_bit, "generated v4, curved XYZ side");
  const bool saved = cmsSaveProfileToFile(p, path.c_str()) != 0;
  EXPECT_TRUE(saved) << path;
  cmsCloseProfile(p);
  cmsPipelineFree(a2b);
  cmsPipelineFree(b2a);
  cmsFreeToneCurve(square);
  cmsFreeToneCurve(root);
  cmsDeleteTransform(m.to_xyz);
  cmsDeleteTransform(m.from_xyz);
  cmsCloseProfile(xyz);
  cmsCloseProfile(srgb);
  return path;
}

// A copy of an installed profile that has only its 0 tables, with those
// tables also stored as the relative-colorimetric ones, so that the pair
// can be compared at that intent. Empty when the profile is not installed.
std::string write_relative_copy(const std::string& dir, const std::string& source,
                                const char* name) {
  if (!tw_test::outside_file_present(source)) return "";
  const std::string path = dir + "/" + std::to_string(getpid()) + "_" + name;
  cmsHPROFILE p = cmsOpenProfileFromFile(source.c_str(), "r");
  for (auto [from, to] :
       {std::pair{cmsSigAToB0Tag, cmsSigAToB1Tag}, std::pair{cmsSigBToA0Tag, cmsSigBToA1Tag}}) {
    std::vector<uint8_t> raw(cmsReadRawTag(p, from, nullptr, 0));
    cmsReadRawTag(p, from, raw.data(), cmsUInt32Number(raw.size()));
    cmsWriteRawTag(p, to, raw.data(), cmsUInt32Number(raw.size()));
  }
  const bool saved = cmsSaveProfileToFile(p, path.c_str()) != 0;
  cmsCloseProfile(p);
  EXPECT_TRUE(saved) << path;
  return path;
}

TEST_F(PipelineOracle, ProfilePairsAgreeWithLittleCms) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::icc_corpus_installed(), "the ICC profile corpus");
  const std::string dir = temp_dir();
  const std::string gen_cmyk = write_generated(dir, "tw_pipeline_cmyk_lut16.icc", 0);
  const std::string v4_lab = write_generated(dir, "tw_pipeline_v4_lab.icc", 1);
  const std::string v4_xyz = write_generated(dir, "tw_pipeline_v4_xyz.icc", 2);
  const std::string v4_xyz8 = write_generated(dir, "tw_pipeline_v4_xyz8.icc", 3);
  const std::string v4_xyzm =
      write_curved_xyz(dir, "tw_pipeline_v4_xyz_matrix.icc", true, false, false);
  const std::string v4_xyzt =
      write_curved_xyz(dir, "tw_pipeline_v4_xyz_sampled.icc", false, true, false);
  const std::string v4_xyzt8 =
      write_curved_xyz(dir, "tw_pipeline_v4_xyz_sampled8.icc", false, true, true);
  const std::string v4_xyzmm =
      write_curved_xyz(dir, "tw_pipeline_v4_xyz_m_curves.icc", true, true, false, true);
  const std::string ps_cmyk = kGs + "ps_cmyk.icc";
  const std::string ps_cmyk_rel = write_relative_copy(dir, ps_cmyk, "tw_pipeline_ps_cmyk.icc");
  const std::string srgb = kIcc + "sRGB.icc";
  const std::string adobe = kIcc + "compatibleWithAdobeRGB1998.icc";
  const std::string colord_srgb = kIcc + "colord/sRGB.icc";
  const std::string colord_gamma5000 = kIcc + "colord/Gamma5000K.icc";
  // Goals (relative colorimetric): matrix/TRC pairs mean 0.3 / max 1.0,
  // table pairs 1.0 / 3.0. A row that cannot meet them carries the figures
  // it meets with a margin, so that it still catches a change for the
  // worse; its reason says where its worst colours come from. At normal precision device
  // values cross the chain as 8-bit codes, so a 16-bit colour is judged
  // after two 8-bit roundings; near black one code of the 11-bit XYZ
  // (1.0 at 1023.5) is worth several units of a* and b*.
  const int rel = 2, abs = 4, perc = 1;
  const uint32_t hq = ZYL_XFORM_HIGH_QUALITY;
  const std::string cmyk = kGs + "default_cmyk.icc", sgray = kGs + "sgray.icc";
  const PairRow rows[] = {
      {"sRGB -> sRGB (matrix/TRC both ends)", srgb, srgb, "", rel, 0.3, 1.0},
      // v4 destinations whose tone curves are parametric (sRGB-type and
      // gamma): their inverse curves need the fine table of a long curve,
      // or dark colours come out several codes off.
      {"sRGB -> colord sRGB (parametric destination curves)", srgb, colord_srgb, "", rel, 0.3, 1.0},
      {"colord sRGB -> colord Gamma5000K (parametric destination curves)", colord_srgb,
       colord_gamma5000, "", rel, 0.3, 1.0},
      {"sRGB -> AdobeRGB-compatible (16-bit max 1.03: colours cut to 8-bit codes)", srgb, adobe, "",
       rel, 0.3, 1.1},
      {"sRGB -> AdobeRGB-compatible, high precision (8-bit max 1.01)", srgb, adobe, "", rel, 0.15,
       1.2, hq},
      {"AdobeRGB-compatible -> sRGB, absolute", adobe, srgb, "", abs, 0.25, 1.2},
      {"sRGB -> AdobeRGB-compatible, perceptual", srgb, adobe, "", perc, 0.25, 1.2},
      {"gray -> sRGB (8-bit linear gray, XYZ rounded apart)", sgray, srgb, "", rel, 0.65, 2.8},
      {"gray -> sRGB, high precision (tinted near-black neutrals)", sgray, srgb, "", rel, 0.8, 5.8,
       hq},
      {"sRGB -> gray (max 1.9: 8-bit linear gray in the shadows)", srgb, sgray, "", rel, 0.25, 2.3},
      {"sRGB -> gray, high precision", srgb, sgray, "", rel, 0.3, 1.0, hq},
      {"default CMYK -> gray", cmyk, sgray, "", rel, 1.0, 3.0},
      {"sRGB -> Ghostscript default CMYK (lut)", srgb, cmyk, "", rel, 1.0, 3.0},
      {"sRGB -> Ghostscript default CMYK, perceptual", srgb, cmyk, "", perc, 0.45, 2.2},
      {"sRGB -> Ghostscript default CMYK, absolute (legacy: mean 5.1)", srgb, cmyk, "", abs, 0.45,
       2.2, 0, true},
      {"sRGB -> generated lut16 CMYK", srgb, gen_cmyk, "", rel, 1.0, 3.0},
      {"default CMYK -> sRGB (max near black from the 11-bit XnYnZn)", cmyk, srgb, "", rel, 0.95,
       5.8},
      {"default CMYK -> sRGB, high precision", cmyk, srgb, "", rel, 0.55, 4.4, hq},
      {"sRGB -> Lab lut16 (ITULab)", srgb, kIcc + "ITULab.icc", "", rel, 1.0, 3.0},
      // ps_cmyk: lut16 on an XYZ PCS with a 5-point CMYK grid, only
      // A2B0/B2A0 (an output profile serves no other intent). Little CMS
      // adds black-point scaling to the perceptual intent of a v4 profile.
      {"sRGB -> XYZ-PCS lut16 CMYK (ps_cmyk), perceptual", srgb, ps_cmyk, "", perc, 0.75, 8.3},
      {"sRGB -> ps_cmyk's tables as relative (max near black)", srgb, ps_cmyk_rel, "", rel, 1.0,
       7.1},
      {"ps_cmyk's tables as relative -> sRGB (5-point CMYK grid)", ps_cmyk_rel, srgb, "", rel, 1.3,
       20.1},
      // XYZ between a lut16 table (half-range XYZ) and a lutAtoB/lutBtoA
      // table, which halves or doubles full-range XYZ: each side must
      // leave the other's form alone (mean 10 and 14 when they did not).
      {"ps_cmyk's tables as relative -> v4 lutBtoA on XYZ PCS (max: 5-point grid)", ps_cmyk_rel,
       v4_xyz, "", rel, 1.0, 15.3},
      {"v4 lutAtoB on XYZ PCS -> ps_cmyk's tables as relative (max near black)", v4_xyz,
       ps_cmyk_rel, "", rel, 1.0, 7.1, 0, true},
      {"sRGB -> v4 lutBtoA on Lab PCS", srgb, v4_lab, "", rel, 1.0, 3.0},
      {"v4 lutAtoB on Lab PCS -> sRGB", v4_lab, srgb, "", rel, 1.0, 3.0},
      // The XYZ-side matrix must hand the scaling curve 11-bit values (it
      // once wrote 8-bit ones: mean 40).
      {"sRGB -> v4 lutBtoA on XYZ PCS", srgb, v4_xyz, "", rel, 1.0, 3.0, 0, true},
      {"sRGB -> v4 lutBtoA on XYZ PCS, high precision", srgb, v4_xyz, "", rel, 1.0, 3.0, hq, true},
      {"v4 lutAtoB on XYZ PCS -> sRGB (16-bit max 3.2 on a dark neutral)", v4_xyz, srgb, "", rel,
       0.3, 3.7, 0, true},
      {"v4 lutAtoB on XYZ PCS -> sRGB, high precision", v4_xyz, srgb, "", rel, 1.0, 3.0, hq, true},
      // Gray to XYZ writes and XYZ to gray reads the half-range form (mean
      // 12 while the lutAtoB/lutBtoA side scaled it anyway).
      {"gray -> v4 lutBtoA on XYZ PCS", sgray, v4_xyz, "", rel, 1.0, 3.0},
      {"v4 lutAtoB on XYZ PCS -> gray", v4_xyz, sgray, "", rel, 1.0, 3.0},
      {"v4 lutAtoB on XYZ PCS -> gray, high precision", v4_xyz, sgray, "", rel, 1.0, 3.0, hq},
      {"gray -> v4 lutBtoA on XYZ PCS, absolute (no media-white step between them)", sgray, v4_xyz,
       "", abs, 0.5, 1.7},
      // A matrix under real B curves: the XYZ scaling must stand beyond the
      // B curves (mean 14 with the matrix scaled).
      {"sRGB -> v4 lutBtoA on XYZ PCS, matrix under B curves", srgb, v4_xyzm, "", rel, 1.0, 3.0, 0,
       true},
      {"v4 lutAtoB on XYZ PCS, matrix under B curves -> sRGB (16-bit max 3.4 dark)", v4_xyzm, srgb,
       "", rel, 1.0, 4.0, 0, true},
      {"v4 lutAtoB on XYZ PCS, matrix under B curves -> gray", v4_xyzm, sgray, "", rel, 1.0, 3.0},
      {"default CMYK -> v4 lutBtoA on XYZ PCS, matrix under B curves (8-bit max 3.4)", cmyk,
       v4_xyzm, "", rel, 1.0, 4.0, 0, true},
      // Sampled B curves: the doubling beyond them meets the next matrix,
      // which must neither double again nor read them rounded to 8 bits
      // (mean 12 and 34 before).
      {"v4 lutAtoB on XYZ PCS, sampled B curves -> sRGB (16-bit max 3.2 dark)", v4_xyzt, srgb, "",
       rel, 1.0, 3.7},
      {"v4 lutAtoB on XYZ PCS, sampled B curves, 8-bit grid -> sRGB (max 3.6)", v4_xyzt8, srgb, "",
       rel, 1.0, 4.3},
      {"v4 lutAtoB on XYZ PCS, sampled B curves, 8-bit grid -> gray", v4_xyzt8, sgray, "", rel, 1.0,
       3.0},
      // Sampled M curves over a matrix and identity B curves (16-bit grid):
      // the matrix takes the XYZ step and must meet the neighbour directly
      // (mean 12 with gray and 9.5 with a lut16 before).
      {"gray -> v4 lutBtoA on XYZ PCS, M curves over the matrix", sgray, v4_xyzmm, "", rel, 1.0,
       3.0},
      {"v4 lutAtoB on XYZ PCS, M curves over the matrix -> gray", v4_xyzmm, sgray, "", rel, 1.0,
       3.0},
      {"v4 lutAtoB on XYZ PCS, M curves over the matrix -> sRGB (16-bit max 3.1 dark)", v4_xyzmm,
       srgb, "", rel, 1.0, 3.6},
      {"ps_cmyk's tables as relative -> v4 lutBtoA on XYZ PCS, M curves over the matrix",
       ps_cmyk_rel, v4_xyzmm, "", rel, 1.0, 18.0},
      // 8-bit grids on XYZ: the 8-bit model feeds and reads them with 8-bit
      // XYZ codes (1.0 at 127.5), too coarse near black.
      {"sRGB -> v4 lutBtoA on XYZ PCS, 8-bit grid", srgb, v4_xyz8, "", rel, 1.0, 16.0, 0, true},
      {"sRGB -> v4 lutBtoA on XYZ PCS, 8-bit grid, high precision", srgb, v4_xyz8, "", rel, 0.25,
       3.5, hq, true},
      {"v4 lutAtoB on XYZ PCS, 8-bit grid -> sRGB", v4_xyz8, srgb, "", rel, 1.3, 21.8, 0, true},
      {"sRGB -> sRGB proofed on default CMYK", srgb, srgb, cmyk, rel, 1.0, 3.0},
      // Composed into one grid: 17 points a side, or 33 with 0x20.
      {"sRGB -> Ghostscript default CMYK, composed", srgb, cmyk, "", rel, 1.0, 3.0,
       ZYL_XFORM_COMPOSE},
      {"sRGB -> Ghostscript default CMYK, composed on 33 points", srgb, cmyk, "", rel, 1.0, 3.0,
       ZYL_XFORM_COMPOSE | ZYL_XFORM_LARGE_GRID},
      {"sRGB -> Ghostscript default CMYK, composed at high precision", srgb, cmyk, "", rel, 1.0,
       3.0, ZYL_XFORM_COMPOSE | hq},
      {"default CMYK -> sRGB, composed on 9 points", cmyk, srgb, "", rel, 1.0, 5.8,
       ZYL_XFORM_COMPOSE},
  };
  for (const PairRow& row : rows) {
    if (!tw_test::outside_file_usable(row.source) || !tw_test::outside_file_usable(row.destination))
      continue;
    run_pair(context_, row);
  }
  std::remove(gen_cmyk.c_str());
  std::remove(v4_lab.c_str());
  std::remove(v4_xyz.c_str());
  std::remove(v4_xyz8.c_str());
  std::remove(v4_xyzm.c_str());
  std::remove(v4_xyzt.c_str());
  std::remove(v4_xyzt8.c_str());
  std::remove(v4_xyzmm.c_str());
  if (!ps_cmyk_rel.empty()) std::remove(ps_cmyk_rel.c_str());
}

// Little CMS's gamut alarm for `source` proofed on `press`: the alarm
// colour, one no proofed colour comes out as, replaces every out-of-gamut
// colour.
constexpr cmsUInt16Number kAlarm[cmsMAXCHANNELS] = {0x1234, 0x5678, 0x9ABC};
cmsHTRANSFORM lcms_gamut_alarm(cmsHPROFILE source, cmsHPROFILE press) {
  cmsSetAlarmCodes(kAlarm);
  return cmsCreateProofingTransform(source, TYPE_RGB_16, source, TYPE_RGB_16, press,
                                    INTENT_RELATIVE_COLORIMETRIC, INTENT_RELATIVE_COLORIMETRIC,
                                    cmsFLAGS_GAMUTCHECK | cmsFLAGS_NOCACHE);
}
bool is_alarm(const cmsUInt16Number* rgb) {
  return rgb[0] == kAlarm[0] && rgb[1] == kAlarm[1] && rgb[2] == kAlarm[2];
}

// A copy of `installed` with a 33-point 'gamt' tag (0 in, 0xFFFF out) that
// carries Little CMS's sRGB gamut alarm into the PCS: each Lab node is taken
// to sRGB (clamped) and given the alarm's verdict there. Little CMS decides
// on a grid over the source's device values and flags a whole cell next to
// an out-of-gamut node, so an alarm sampled on Lab instead (a Lab-to-Lab
// proof) is a different check: it alone agrees with the sRGB alarm on only
// 94% of the colours below, flagging about one Lab cell more.
bool write_gamt_profile(const std::string& srgb_path, const std::string& installed,
                        const std::string& out) {
  struct Sampler {
    cmsHTRANSFORM to_srgb, alarm;
  } s{};
  cmsHPROFILE press = cmsOpenProfileFromFile(installed.c_str(), "r");
  cmsHPROFILE srgb = cmsOpenProfileFromFile(srgb_path.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  s.to_srgb = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL,
                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  s.alarm = lcms_gamut_alarm(srgb, press);
  cmsPipeline* gamt = cmsPipelineAlloc(nullptr, 3, 1);
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 33, 3, 1, nullptr);
  bool ok = s.to_srgb != nullptr && s.alarm != nullptr && gamt != nullptr && grid != nullptr;
  if (ok) {
    // The lut16 of a version 2 profile takes version 2 Lab encoding.
    cmsStageSampleCLut16bit(
        grid,
        [](const cmsUInt16Number in[], cmsUInt16Number node[], void* cargo) -> cmsInt32Number {
          const Sampler* s = static_cast<const Sampler*>(cargo);
          cmsCIELab lab;
          cmsLabEncoded2FloatV2(&lab, in);
          double rgb[3];
          cmsDoTransform(s->to_srgb, &lab, rgb, 1);
          cmsUInt16Number rgb16[3], proofed[3];
          for (int c = 0; c < 3; ++c)
            rgb16[c] = cmsUInt16Number(std::lround(std::clamp(rgb[c], 0.0, 1.0) * 65535));
          cmsDoTransform(s->alarm, rgb16, proofed, 1);
          node[0] = is_alarm(proofed) ? 0xFFFF : 0;
          return 1;
        },
        &s, 0);
    cmsPipelineInsertStage(gamt, cmsAT_BEGIN, grid);
    grid = nullptr;
    ok = cmsWriteTag(press, cmsSigGamutTag, gamt) && cmsSaveProfileToFile(press, out.c_str());
  }
  if (grid != nullptr) cmsStageFree(grid);
  if (gamt != nullptr) cmsPipelineFree(gamt);
  if (s.alarm != nullptr) cmsDeleteTransform(s.alarm);
  if (s.to_srgb != nullptr) cmsDeleteTransform(s.to_srgb);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  cmsCloseProfile(press);
  return ok;
}

// In-gamut and out-of-gamut colours of an RGB grid on a press or a display,
// against Little CMS's gamut alarm for the same pair. A 'gamt' tag is also
// read by Little CMS, which isolates our chain into the tag from how the tag
// was made.
TEST_F(PipelineOracle, GamutCheckAgreesWithLittleCms) {
  const std::string srgb = kIcc + "sRGB.icc", installed = kGs + "default_cmyk.icc";
  const std::string adobe = kIcc + "compatibleWithAdobeRGB1998.icc";
  const std::string colord_srgb = kIcc + "colord/sRGB.icc";
  const std::string colord_gamma5000 = kIcc + "colord/Gamma5000K.icc";
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_present(srgb) &&
                              tw_test::outside_file_present(installed) &&
                              tw_test::outside_file_present(adobe),
                          "sRGB.icc, AdobeRGB-compatible and Ghostscript's default_cmyk.icc");
  // No installed CMYK profile carries a gamut tag.
  // The process id keeps the current and the legacy run apart.
  const std::string cmyk =
      temp_dir() + "/" + std::to_string(getpid()) + "_tw_pipeline_cmyk_gamt.icc";
  ASSERT_TRUE(write_gamt_profile(srgb, installed, cmyk));

  int n = 0;
  const std::vector<uint16_t> v = inputs(3, &n);
  std::vector<zylColor16> colours(n);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) colours[i].channel[c] = v[size_t(i) * 3 + c];
  // A matrix display is checked exactly (a channel out of range is out of
  // gamut), where Little CMS lets pass a colour whose round trip through the
  // display errs only a little: there every colour it flags must be flagged
  // by us as well.
  struct Row {
    const char* why;
    std::string source, press;
    uint32_t flags;
    double goal;  // share of colours agreeing with the alarm
    bool gamt;    // the press checks through a 'gamt' tag
  } rows[] = {
      {"sRGB on default CMYK", srgb, cmyk, 0, 0.95, true},
      {"sRGB on default CMYK, high precision", srgb, cmyk, ZYL_XFORM_HIGH_QUALITY, 0.95, true},
      {"AdobeRGB-compatible on sRGB (matrix)", adobe, srgb, 0, 0.95, false},
      {"AdobeRGB-compatible on sRGB (matrix), high precision", adobe, srgb,
       ZYL_XFORM_HIGH_QUALITY, 0.95, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylProfileDescriptor s = file_descriptor(row.source), d = file_descriptor(row.press);
    zylXformOperType* xform = nullptr;
    ASSERT_EQ(ZYL_CreateGamutCheckingXform(context_, &s, &d, &xform, nullptr, 0, row.flags, 2),
              zylOK);
    std::vector<uint8_t> ours(n);
    ASSERT_EQ(ZYL_CheckColors(context_, xform, colours.data(), ours.data(), uint32_t(n)), zylOK);
    ZYL_DisposeXform(context_, xform);

    cmsHPROFILE src = cmsOpenProfileFromFile(row.source.c_str(), "r");
    cmsHPROFILE press = cmsOpenProfileFromFile(row.press.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    cmsHTRANSFORM alarm = lcms_gamut_alarm(src, press);
    cmsHTRANSFORM to_lab = cmsCreateTransform(src, TYPE_RGB_16, lab, TYPE_Lab_DBL,
                                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    const cmsPipeline* gamt =
        row.gamt ? static_cast<const cmsPipeline*>(cmsReadTag(press, cmsSigGamutTag)) : nullptr;
    ASSERT_TRUE(alarm != nullptr && to_lab != nullptr && (gamt != nullptr || !row.gamt));
    int agree = 0, agree_tag = 0, out_ours = 0, out_theirs = 0, missed = 0;
    for (int i = 0; i < n; ++i) {
      const uint16_t* rgb = &v[size_t(i) * 3];
      cmsUInt16Number proofed[3];
      cmsDoTransform(alarm, rgb, proofed, 1);
      // The 0/0xFFFF table is interpolated: past half way counts as out.
      const bool mine = ours[i] >= 128, theirs = is_alarm(proofed);
      agree += theirs == mine;
      missed += theirs && !mine;
      out_ours += mine;
      out_theirs += theirs;
      if (gamt != nullptr) {
        cmsCIELab lab_value;
        cmsDoTransform(to_lab, rgb, &lab_value, 1);
        cmsUInt16Number lab16[3], tag;
        cmsFloat2LabEncodedV2(lab16, &lab_value);
        cmsPipelineEval16(lab16, &tag, gamt);
        agree_tag += (tag >= 0x8000) == mine;
      }
    }
    cmsDeleteTransform(to_lab);
    cmsDeleteTransform(alarm);
    cmsCloseProfile(lab);
    cmsCloseProfile(press);
    cmsCloseProfile(src);
    const double share = double(agree) / n, share_tag = double(agree_tag) / n;
    std::printf("[ figures ] gamut check %s: %.1f%% of %d agree with the alarm (out of gamut: "
                "ours %d, Little CMS %d, only Little CMS %d)",
                row.why, 100 * share, n, out_ours, out_theirs, missed);
    if (row.gamt) std::printf(", %.1f%% with the tag read by Little CMS", 100 * share_tag);
    std::printf("\n");
    EXPECT_GE(share, row.goal);
    // What is left is the boundary: the normal path enters the 33-point
    // table with 8-bit Lab, an eighth of a cell.
    if (row.gamt) {
      EXPECT_GE(share_tag, 0.99);
    } else {
      EXPECT_EQ(missed, 0);
    }
  }
  std::remove(cmyk.c_str());
}

// A copy of `installed` carrying private information with viewing
// conditions (La in cd/m2, surround 1 average or 2 dim), the appearance
// model and its neutral flag; background 20 %, the own white in full.
std::string write_viewing_copy(const std::string& installed, const std::string& out, uint32_t model,
                               double la, uint32_t surround, uint32_t neutral) {
  constexpr int kWords = 75, kViewing = 67;
  uint32_t payload[kWords] = {};
  payload[0] = tw::xform::kEngineCompat;
  payload[1] = 0x02000000;
  const uint32_t viewing[7] = {model,    0,      uint32_t(la * 65536), 20u << 16, surround,
                               1u << 16, neutral};
  std::copy(viewing, viewing + 7, payload + kViewing);
  std::vector<uint8_t> tag;
  auto put = [&](uint32_t w) {
    for (int b = 0; b < 4; ++b) tag.push_back(uint8_t(w >> (24 - 8 * b)));
  };
  put(0x7A796D49);  // 'zymI'
  put(0);
  put(uint32_t(sizeof payload));
  for (uint32_t w : payload) put(w);
  cmsHPROFILE p = cmsOpenProfileFromFile(installed.c_str(), "r");
  if (p == nullptr) return "";
  const bool ok =
      cmsWriteRawTag(p, cmsTagSignature(0x7A796D49), tag.data(), cmsUInt32Number(tag.size())) &&
      cmsSaveProfileToFile(p, out.c_str());
  cmsCloseProfile(p);
  return ok ? out : "";
}

double chroma(const cmsCIELab& lab) { return std::hypot(lab.a, lab.b); }

// Dark colours between two sRGB copies viewed apart (bright average source,
// dim destination) through an appearance model, with and without its
// neutral flag: the flag may make a near-gray exactly gray, but must not
// take the colour of dark chromatic colours, whose few codes apart are far
// from rounding.
TEST_F(PipelineOracle, NeutralFlagKeepsDarkColoursThroughAppearanceModels) {
  const std::string srgb = kIcc + "sRGB.icc";
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_present(srgb), "sRGB.icc");
  struct Row {
    const char* why;
    uint32_t model;
  } rows[] = {{"CIECAM02", 5}, {"CIECAM97s", 4}};
  std::vector<zylColor16> grid;
  for (int r = 0; r <= 64; r += 4)
    for (int g = 0; g <= 64; g += 4)
      for (int b = 0; b <= 64; b += 4) {
        zylColor16 c{};
        c.channel[0] = uint16_t(r * 257), c.channel[1] = uint16_t(g * 257);
        c.channel[2] = uint16_t(b * 257);
        grid.push_back(c);
      }
  const int n = int(grid.size());
  const std::string base = temp_dir() + "/" + std::to_string(getpid()) + "_tw_viewing_";
  cmsHPROFILE dst = cmsOpenProfileFromFile(srgb.c_str(), "r");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<uint16_t> result[2];
    for (uint32_t neutral : {0u, 1u}) {
      const std::string s = write_viewing_copy(srgb, base + "s.icc", row.model, 64, 1, neutral);
      const std::string d = write_viewing_copy(srgb, base + "d.icc", row.model, 16, 2, neutral);
      ASSERT_FALSE(s.empty() || d.empty());
      zylProfileDescriptor sd = file_descriptor(s), dd = file_descriptor(d);
      zylXformOperType* xform = nullptr;
      ASSERT_EQ(
          ZYL_CreateColorMatchingXform(context_, &sd, &dd, nullptr, &xform, nullptr, 0, 0x8, 2),
          zylOK);
      std::vector<zylColor16> out(grid.size());
      ASSERT_EQ(ZYL_MatchColors(context_, xform, grid.data(), out.data(), uint32_t(n)), zylOK);
      ASSERT_EQ(ZYL_DisposeXform(context_, xform), zylOK);
      std::remove(s.c_str());
      std::remove(d.c_str());
      for (const zylColor16& c : out)
        result[neutral].insert(result[neutral].end(), c.channel, c.channel + 3);
    }
    const std::vector<cmsCIELab> off = to_lab(dst, result[0], n), on = to_lab(dst, result[1], n);
    double mean76 = 0, max76 = 0, max00 = 0, lost = 0, lost_chroma_sum = 0;
    int worst = -1, grayed = 0, grays_kept = 0, grays_kept_off = 0;
    for (int i = 0; i < n; ++i) {
      const double d76 = cmsDeltaE(&off[i], &on[i]);
      mean76 += d76 / n;
      max76 = std::max(max76, d76);
      max00 = std::max(max00, cmsCIE2000DeltaE(&off[i], &on[i], 1, 1, 1));
      const uint16_t* o = &result[1][size_t(i) * 3];
      const bool gray_out = o[0] == o[1] && o[1] == o[2];
      const bool gray_in =
          grid[i].channel[0] == grid[i].channel[1] && grid[i].channel[1] == grid[i].channel[2];
      const uint16_t* f = &result[0][size_t(i) * 3];
      if (gray_in && gray_out) ++grays_kept;
      if (gray_in && f[0] == f[1] && f[1] == f[2]) ++grays_kept_off;
      if (gray_out && chroma(off[i]) > 2) {
        ++grayed;
        lost_chroma_sum += chroma(off[i]);
        if (chroma(off[i]) > lost) lost = chroma(off[i]), worst = i;
      }
    }
    std::printf(
        "[ figures ] %-9s flag on against off: dE76 mean %.2f max %.2f, dE00 max %.2f; "
        "made gray with C* > 2 off: %d (mean C* %.2f), largest lost C* %.2f",
        row.why, mean76, max76, max00, grayed, grayed ? lost_chroma_sum / grayed : 0.0, lost);
    if (worst >= 0)
      std::printf(" at sRGB(%d,%d,%d)", grid[worst].channel[0] / 257, grid[worst].channel[1] / 257,
                  grid[worst].channel[2] / 257);
    std::printf("; grays kept gray %d of 17 (flag off %d)\n", grays_kept, grays_kept_off);
    EXPECT_LE(max76, 3.0);
    // The flag still does its work: the grays of the grid come out gray.
    EXPECT_EQ(grays_kept, 17);
  }
  cmsCloseProfile(dst);
}

}  // namespace
