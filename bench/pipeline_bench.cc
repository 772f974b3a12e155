// Transforms from installed profiles beside Little CMS in the same run:
// (a) creation and disposal of sRGB -> lut CMYK and sRGB -> sRGB against
// cmsCreateTransform + cmsDeleteTransform; (b) matching a 1-megapixel RGB8
// image sRGB -> CMYK against cmsDoTransform with Little CMS's default
// optimisation. Compare each pair as a ratio.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_profiles.h"
#include "zyl_xform.h"

namespace {

using tw_bench::kCmyk;
using tw_bench::kPixels;
using tw_bench::kSrgb;
using Engine = tw_bench::ProfilePair;

std::vector<uint8_t> random_rgb() {
  std::vector<uint8_t> v(size_t(kPixels) * 3);
  std::mt19937 random(3);
  for (uint8_t& b : v) b = uint8_t(random());
  return v;
}

void BM_CreateOurs(benchmark::State& state, bool to_cmyk) {
  Engine e;
  for (auto _ : state) {
    zylXformOperType* xform = nullptr;
    if (ZYL_CreateColorMatchingXformFromProfileHandles(e.context, e.srgb, to_cmyk ? e.cmyk : e.srgb,
                                                       nullptr, &xform, nullptr, 0, 0, 2) != zylOK)
      std::abort();
    ZYL_DisposeXform(e.context, xform);
  }
}

void BM_CreateLittleCms(benchmark::State& state, bool to_cmyk) {
  cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb.c_str(), "r");
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(kCmyk.c_str(), "r");
  for (auto _ : state) {
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, to_cmyk ? cmyk : srgb,
                                         to_cmyk ? TYPE_CMYK_8 : TYPE_RGB_8,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    if (t == nullptr) std::abort();
    cmsDeleteTransform(t);
  }
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
}

void BM_MatchOurs(benchmark::State& state) {
  Engine e;
  zylXformOperType* xform = nullptr;
  if (ZYL_CreateColorMatchingXformFromProfileHandles(e.context, e.srgb, e.cmyk, nullptr, &xform,
                                                     nullptr, 0, 0, 2) != zylOK)
    std::abort();
  std::vector<uint8_t> in = random_rgb(), out(size_t(kPixels) * 4);
  zylPixmap s{}, d{};
  s.channelCount = 3;
  d.channelCount = 4;
  for (int c = 0; c < 3; ++c) s.channelBase[c] = in.data() + c, s.bitsPerChannel[c] = 8;
  for (int c = 0; c < 4; ++c) d.channelBase[c] = out.data() + c, d.bitsPerChannel[c] = 8;
  s.pixelCount = d.pixelCount = kPixels;
  s.bytesPerPixel = 3;
  d.bytesPerPixel = 4;
  for (auto _ : state)
    if (ZYL_MatchPixmap(e.context, xform, &s, &d, nullptr, 0) != zylOK) std::abort();
  state.SetItemsProcessed(state.iterations() * kPixels);
  ZYL_DisposeXform(e.context, xform);
}

void BM_MatchLittleCms(benchmark::State& state) {
  cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb.c_str(), "r");
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(kCmyk.c_str(), "r");
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8,
                                       INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<uint8_t> in = random_rgb(), out(size_t(kPixels) * 4);
  for (auto _ : state) cmsDoTransform(t, in.data(), out.data(), kPixels);
  state.SetItemsProcessed(state.iterations() * kPixels);
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
}

BENCHMARK_CAPTURE(BM_CreateOurs, srgb_to_cmyk_lut, true);
BENCHMARK_CAPTURE(BM_CreateLittleCms, srgb_to_cmyk_lut, true);
BENCHMARK_CAPTURE(BM_CreateOurs, srgb_to_srgb, false);
BENCHMARK_CAPTURE(BM_CreateLittleCms, srgb_to_srgb, false);
BENCHMARK(BM_MatchOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchLittleCms)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
