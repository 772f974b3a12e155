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
  tw_bench::match_rgb_to_cmyk(state, e.context, xform);
  ZYL_DisposeXform(e.context, xform);
}

void BM_MatchLittleCms(benchmark::State& state) { tw_bench::match_little_cms(state); }

BENCHMARK_CAPTURE(BM_CreateOurs, srgb_to_cmyk_lut, true);
BENCHMARK_CAPTURE(BM_CreateLittleCms, srgb_to_cmyk_lut, true);
BENCHMARK_CAPTURE(BM_CreateOurs, srgb_to_srgb, false);
BENCHMARK_CAPTURE(BM_CreateLittleCms, srgb_to_srgb, false);
BENCHMARK(BM_MatchOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchLittleCms)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
