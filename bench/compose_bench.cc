// Composed transforms and device links beside Little CMS in the same run:
// (a) creation of composed transforms (0x2, 0x22) sRGB -> CMYK and CMYK ->
// CMYK against cmsCreateTransform with its default optimisation; (b)
// matching a 1-megapixel RGB8 image through the composed sRGB -> CMYK
// transform against cmsDoTransform; (c) device-link creation at 17 and 33
// points against cmsCreateMultiprofileTransform + cmsTransform2DeviceLink.
// Compare each pair as a ratio.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_profiles.h"
#include "zyl_xform.h"

namespace {

using tw_bench::kCmyk;
using tw_bench::kPixels;
using tw_bench::kSrgb;

// Adds a create helper on top of the shared profile pair. It looks up one mapping for each
// profile, builds a two-mapping transform with the given flags, then disposes both mappings before
// returning, so the only thing the caller gets back, and must free with ZYL_DisposeXform, is the
// transform itself. Any failed call aborts the run.
struct Engine : tw_bench::ProfilePair {
  zylXformOperType* create(zylProfile* a, zylProfile* b, uint32_t flags) {
    // Both slots start null. A failure in either lookup aborts before anything is disposed.
    void* m[2] = {};
    if (ZYL_GetMappingFromProfile(context, a, 2, 2, &m[0]) != zylOK ||
        ZYL_GetMappingFromProfile(context, b, 3, 2, &m[1]) != zylOK)
      std::abort();
    zylXformOperType* x = nullptr;
    if (ZYL_CreateXform(context, m, 2, &x, nullptr, 0, flags) != zylOK) std::abort();
    ZYL_DisposeMapping(context, m[0]);
    ZYL_DisposeMapping(context, m[1]);
    return x;
  }
};

// The Engine's context and both profiles are opened once, outside the loop. Each iteration times
// one create and one dispose. The destination is always CMYK, and from_cmyk only picks the source.
void BM_ComposeOurs(benchmark::State& state, bool from_cmyk, uint32_t flags) {
  Engine e;
  for (auto _ : state) ZYL_DisposeXform(e.context, e.create(from_cmyk ? e.cmyk : e.srgb, e.cmyk, flags));
}

// The profiles are opened outside timing. Each iteration both creates and deletes a transform,
// which mirrors the create-and-dispose cycle measured in BM_ComposeOurs.
void BM_ComposeLittleCms(benchmark::State& state, bool from_cmyk) {
  cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb.c_str(), "r");
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(kCmyk.c_str(), "r");
  for (auto _ : state) {
    cmsHTRANSFORM t = cmsCreateTransform(from_cmyk ? cmyk : srgb,
                                         from_cmyk ? TYPE_CMYK_8 : TYPE_RGB_8, cmyk, TYPE_CMYK_8,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    if (t == nullptr) std::abort();
    cmsDeleteTransform(t);
  }
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
}

// The transform is built with the same flags as the srgb_to_cmyk_0x2 case before timing starts, so
// only ZYL_MatchPixmap over the shared random image is timed.
void BM_MatchComposedOurs(benchmark::State& state) {
  Engine e;
  zylXformOperType* xform = e.create(e.srgb, e.cmyk, 0x2);
  tw_bench::match_rgb_to_cmyk(state, e.context, xform);
  ZYL_DisposeXform(e.context, xform);
}

void BM_MatchLittleCms(benchmark::State& state) { tw_bench::match_little_cms(state); }

void BM_LinkOurs(benchmark::State& state, uint32_t flags) {
  // The Engine is held on the heap so it can be replaced in the middle of a run.
  auto e = std::make_unique<Engine>();
  const uint32_t intents[2] = {2, 2};
  int made = 0;
  for (auto _ : state) {
    // A context names at most 999 template profiles: start a new one
    // outside the timing before it runs out.
    if (++made == 900) {
      state.PauseTiming();
      // The reassignment destroys the old Engine, which closes its profiles and terminates its
      // context while timing is paused, so that teardown is not counted either.
      e = std::make_unique<Engine>();
      made = 0;
      state.ResumeTiming();
    }
    zylProfile* profiles[2] = {e->srgb, e->cmyk};
    zylProfile* link = nullptr;
    const int result =
        ZYL_CreateLinkProfileHandle(e->context, profiles, intents, 2, flags, 0, &link, nullptr, 0);
    // The result code goes into the error text, and the loop stops at the first failure.
    if (result != zylOK) {
      state.SkipWithError(("link creation failed: " + std::to_string(result)).c_str());
      break;
    }
    // Each link is closed in the iteration that made it, so its release is part of the timed
    // figure.
    ZYL_CloseProfile(e->context, link);
  }
}

void BM_LinkLittleCms(benchmark::State& state, int points) {
  cmsHPROFILE p[2] = {cmsOpenProfileFromFile(kSrgb.c_str(), "r"),
                      cmsOpenProfileFromFile(kCmyk.c_str(), "r")};
  // Both the grid size and KEEP_SEQUENCE go into the flags of the transform and into the flags of
  // the device-link conversion.
  const cmsUInt32Number flags = cmsFLAGS_GRIDPOINTS(points) | cmsFLAGS_KEEP_SEQUENCE;
  for (auto _ : state) {
    cmsHTRANSFORM t = cmsCreateMultiprofileTransform(p, 2, TYPE_RGB_8, TYPE_CMYK_8,
                                                     INTENT_RELATIVE_COLORIMETRIC, flags);
    // The 4.3 is the ICC version Little CMS writes the link as. The transform and the link are
    // both created and freed in every iteration.
    cmsHPROFILE link = cmsTransform2DeviceLink(t, 4.3, flags);
    if (link == nullptr) std::abort();
    cmsCloseProfile(link);
    cmsDeleteTransform(t);
  }
  cmsCloseProfile(p[0]);
  cmsCloseProfile(p[1]);
}

// BENCHMARK_CAPTURE appends each label to the function name. Each direction is registered as our
// two flag values followed by its Little CMS peer.
BENCHMARK_CAPTURE(BM_ComposeOurs, srgb_to_cmyk_0x2, false, 0x2u);
BENCHMARK_CAPTURE(BM_ComposeOurs, srgb_to_cmyk_0x22, false, 0x22u);
BENCHMARK_CAPTURE(BM_ComposeLittleCms, srgb_to_cmyk, false);
BENCHMARK_CAPTURE(BM_ComposeOurs, cmyk_to_cmyk_0x2, true, 0x2u);
BENCHMARK_CAPTURE(BM_ComposeOurs, cmyk_to_cmyk_0x22, true, 0x22u);
BENCHMARK_CAPTURE(BM_ComposeLittleCms, cmyk_to_cmyk, true);
BENCHMARK(BM_MatchComposedOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchLittleCms)->Unit(benchmark::kMillisecond);
// The 0x2 link run shares the points17 label with the 17-point Little CMS run, and 0x22 shares
// points33 with the 33-point run.
BENCHMARK_CAPTURE(BM_LinkOurs, points17, 0x2u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LinkLittleCms, points17, 17)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LinkOurs, points33, 0x22u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LinkLittleCms, points33, 33)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
