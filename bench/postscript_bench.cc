// Generation of a colour-space array and a rendering dictionary for one
// profile, next to Little CMS's cmsGetPostScriptCSA / cmsGetPostScriptCRD
// for the same profile in the same run. Each iteration opens nothing: both
// sides keep their profile open and generate the whole text (size query
// and data query for ours, the same two calls for Little CMS).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstring>
#include <string>
#include <vector>

#include "zyl_postscript.h"
#include "zyl_profile.h"

namespace {

// A matrix/TRC profile whose resources are written analytically, and
// Ghostscript's sRGB profile, whose white sends it down the sampled road.
const char* const kProfiles[] = {"/usr/share/color/icc/colord/BestRGB.icc",
                                 "/usr/share/color/icc/ghostscript/srgb.icc"};

struct Ours {
  zylContext* context = nullptr;
  zylProfile* profile = nullptr;
  explicit Ours(const char* path) {
    uint32_t version = ZYL_ENGINE_VERSION;
    ZYL_Initialize(&version, nullptr, &context);
    zylProfileDescriptor d{};
    d.version = ZYL_DESCRIPTOR_VERSION;
    d.locationType = zylLocationFile;
    d.accessMode = zylAccessRead;
    std::strncpy(d.location.path, path, sizeof d.location.path - 1);
    d.clientVersion = 0x03010000;
    if (ZYL_OpenProfile(context, &d, &profile, zylAccessRead) != zylOK) profile = nullptr;
  }
  ~Ours() {
    if (profile != nullptr) ZYL_CloseProfile(context, profile);
    ZYL_Terminate(context);
  }
};

void BM_Ours(benchmark::State& state) {
  Ours ours(kProfiles[state.range(0)]);
  const bool rendering = state.range(1) != 0;
  std::vector<char> buffer;
  for (auto _ : state) {
    uint32_t length = 0, binary = 0;
    int rc = rendering ? ZYL_GetPS2ColorRendering(ours.context, ours.profile, 2, nullptr, &length, &binary)
                       : ZYL_GetPS2ColorSpace(ours.context, ours.profile, nullptr, &length, &binary);
    if (rc != zylOK) {
      state.SkipWithError(("result " + std::to_string(rc)).c_str());
      break;
    }
    buffer.resize(length);
    rc = rendering ? ZYL_GetPS2ColorRendering(ours.context, ours.profile, 2, buffer.data(), &length, &binary)
                   : ZYL_GetPS2ColorSpace(ours.context, ours.profile, buffer.data(), &length, &binary);
    benchmark::DoNotOptimize(buffer.data());
  }
}

void BM_LittleCms(benchmark::State& state) {
  cmsContext ctx = cmsCreateContext(nullptr, nullptr);
  cmsHPROFILE profile = cmsOpenProfileFromFileTHR(ctx, kProfiles[state.range(0)], "r");
  const bool rendering = state.range(1) != 0;
  std::vector<char> buffer;
  for (auto _ : state) {
    cmsUInt32Number n = rendering
        ? cmsGetPostScriptCRD(ctx, profile, INTENT_RELATIVE_COLORIMETRIC, 0, nullptr, 0)
        : cmsGetPostScriptCSA(ctx, profile, INTENT_RELATIVE_COLORIMETRIC, 0, nullptr, 0);
    buffer.resize(n);
    rendering ? cmsGetPostScriptCRD(ctx, profile, INTENT_RELATIVE_COLORIMETRIC, 0, buffer.data(), n)
              : cmsGetPostScriptCSA(ctx, profile, INTENT_RELATIVE_COLORIMETRIC, 0, buffer.data(), n);
    benchmark::DoNotOptimize(buffer.data());
  }
  cmsCloseProfile(profile);
  cmsDeleteContext(ctx);
}

// Arguments: profile (0 BestRGB, 1 srgb), resource (0 CSA, 1 CRD).
BENCHMARK(BM_Ours)->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(BM_LittleCms)->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
