// Sampled resources of a CMYK printer profile: our colour-space array and
// rendering dictionary (the grid composed from the profile's tables and
// written as a table, hexadecimal or binary) next to Little CMS's
// cmsGetPostScriptCSA / cmsGetPostScriptCRD for the same profile in the same
// run, the latter at 9, 17 and 33 grid points. Our grid size follows the
// profile: 9 points for the four-input array and 17 for the rendering
// table, or 17 and 33 when the profile's private flag words ask for larger
// grids (set here on a copy of the profile in memory).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zyl_postscript.h"
#include "zyl_profile.h"

namespace {

const char kProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

struct Ours {
  zylContext* context = nullptr;
  zylProfile* profile = nullptr;
  std::vector<uint8_t> bytes;
  explicit Ours(bool large) {
    uint32_t version = ZYL_ENGINE_VERSION;
    ZYL_Initialize(&version, nullptr, &context);
    FILE* f = std::fopen(kProfile, "rb");
    if (f == nullptr) return;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    zylProfileDescriptor d{};
    d.version = ZYL_DESCRIPTOR_VERSION;
    d.locationType = zylLocationMemory;
    d.location.memory = bytes.data();
    d.accessMode = zylAccessReadWrite;
    d.clientVersion = 0x03010000;
    if (ZYL_OpenProfile(context, &d, &profile, zylAccessReadWrite) != zylOK) {
      profile = nullptr;
      return;
    }
    if (large) {
      // Flag words 15..20 (colour space and rendering, intents 1..3) ask
      // for larger grids in a format version that has them.
      uint32_t payload[75] = {};
      payload[1] = 0x01050000;
      for (int w = 15; w <= 20; ++w) payload[w] = 0x20;
      ZYL_SetPrivateInfo(context, profile, payload, sizeof payload);
    }
  }
  ~Ours() {
    if (profile != nullptr) ZYL_CloseProfile(context, profile);
    ZYL_Terminate(context);
  }
};

// Arguments: resource (0 CSA, 1 CRD), form (0 hexadecimal, 1 binary),
// larger grids (0: CSA 9, CRD 17 points; 1: CSA 17, CRD 33 points).
void BM_OursSampled(benchmark::State& state) {
  Ours ours(state.range(2) != 0);
  if (ours.profile == nullptr) {
    state.SkipWithError("default_cmyk.icc not installed");
    return;
  }
  const bool rendering = state.range(0) != 0;
  const uint32_t form = static_cast<uint32_t>(state.range(1));
  std::vector<char> buffer;
  for (auto _ : state) {
    uint32_t length = 0, binary = form;
    int rc = rendering ? ZYL_GetPS2ColorRendering(ours.context, ours.profile, 1, nullptr, &length, &binary)
                       : ZYL_GetPS2ColorSpace(ours.context, ours.profile, nullptr, &length, &binary);
    if (rc != zylOK) {
      state.SkipWithError(("result " + std::to_string(rc)).c_str());
      break;
    }
    buffer.resize(length);
    binary = form;
    rc = rendering ? ZYL_GetPS2ColorRendering(ours.context, ours.profile, 1, buffer.data(), &length, &binary)
                   : ZYL_GetPS2ColorSpace(ours.context, ours.profile, buffer.data(), &length, &binary);
    benchmark::DoNotOptimize(buffer.data());
  }
}

// Arguments: resource (0 CSA, 1 CRD), form (0 hexadecimal, 1 binary), grid points.
void BM_LittleCmsSampled(benchmark::State& state) {
  cmsContext ctx = cmsCreateContext(nullptr, nullptr);
  cmsHPROFILE profile = cmsOpenProfileFromFileTHR(ctx, kProfile, "r");
  if (profile == nullptr) {
    state.SkipWithError("default_cmyk.icc not installed");
    cmsDeleteContext(ctx);
    return;
  }
  const bool rendering = state.range(0) != 0;
  const cmsUInt32Number flags = (state.range(1) != 0 ? cmsFLAGS_NOWHITEONWHITEFIXUP : 0) |
                                cmsFLAGS_GRIDPOINTS(state.range(2));
  std::vector<char> buffer;
  for (auto _ : state) {
    // Little CMS writes hexadecimal text only; the form argument keeps the
    // rows beside ours.
    cmsUInt32Number n = rendering
        ? cmsGetPostScriptCRD(ctx, profile, INTENT_PERCEPTUAL, flags, nullptr, 0)
        : cmsGetPostScriptCSA(ctx, profile, INTENT_PERCEPTUAL, flags, nullptr, 0);
    buffer.resize(n);
    rendering ? cmsGetPostScriptCRD(ctx, profile, INTENT_PERCEPTUAL, flags, buffer.data(), n)
              : cmsGetPostScriptCSA(ctx, profile, INTENT_PERCEPTUAL, flags, buffer.data(), n);
    benchmark::DoNotOptimize(buffer.data());
  }
  cmsCloseProfile(profile);
  cmsDeleteContext(ctx);
}

BENCHMARK(BM_OursSampled)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});
BENCHMARK(BM_LittleCmsSampled)->ArgsProduct({{0, 1}, {0}, {9, 17, 33}});

}  // namespace

BENCHMARK_MAIN();
