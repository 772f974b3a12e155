// Creation-time cost of the construction-list passes: the items of a
// 33-point lut16 CMYK output profile read, adjusted (tables normalised,
// grids re-encoded), bypassed, optimised and rounded; grid resampling of
// the two shapes the adjustment meets most (4 inputs x 20 points -> 9, 3
// inputs x 7 -> 9); and, as the peer, Little CMS's cmsCreateTransform from
// sRGB to the same CMYK profile. Report each ratio to the peer.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <memory>
#include <vector>

#include "../engine/xform/tests/builder_test_support.h"
#include "bench_engine.h"
#include "xform/list_passes.h"

namespace {

using namespace tw::xform::test;

// Builds a CMYK printer-class profile with a Lab PCS in memory; both the engine benchmark and the
// Little CMS peer read these same bytes, so their ratio compares equal inputs.
std::vector<uint8_t> cmyk_profile() {
  tw_test::ProfileShape s;
  s.device_class = sig("prtr");
  s.color_space = sig("CMYK");
  s.pcs = sig("Lab ");
  s.tag(sig("wtpt"), xyz_tag(0.9642, 1.0, 0.8249))
      .tag(sig("A2B0"), lut_tag(true, 4, 3, 17, true, 1024))
      .tag(sig("B2A0"), lut_tag(true, 3, 4, 33, true, 4096));
  return s.build();
}

using tw_bench::Engine;

// The mapping is fetched once, outside the timed loop, so each iteration times only building the
// list and running the passes over it.
void BM_AdjustedListLut16Cmyk33(benchmark::State& state) {
  Engine engine;
  OpenProfile profile(engine.context, cmyk_profile());
  if (profile.result != zylOK) std::abort();
  void* out = nullptr;
  if (ZYL_GetMappingFromProfile(engine.context, profile.profile, 3, 1, &out) != zylOK) std::abort();
  zylProfileMapping* mapping = static_cast<zylProfileMapping*>(out);
  auto list = std::make_unique<zylXformListType>();
  int items = 0;
  for (auto _ : state) {
    *list = zylXformListType{};
    int index = 0;
    // Fills list items from the mapping and advances index past the last item written, so index
    // ends as the item count.
    if (MV(mappingIntrpModel)(engine.words(), list->items, &index, mapping->profile,
                              tw::xform::descriptor_of(*mapping), mapping->profile, 0, 0) != zylOK)
      std::abort();
    list->count = uint16_t(index);
    items = index;
    for (int i = 0; i < index; ++i) list->alive[i] = -1;
    // adjustHQXformList writes flags, and the later passes read them, so it must run first and the
    // order of the four passes matters.
    unsigned long flags = 0;
    if (MV(adjustHQXformList)(engine.words(), list.get(), &flags) != zylOK ||
        MV(bypassElimination)(engine.words(), list.get(), &mapping, 1, flags) != zylOK ||
        MV(optimizeXformList)(engine.words(), list.get(), flags) != zylOK ||
        MV(adjustPrecXformList)(engine.words(), list.get()) != zylOK)
      std::abort();
    // Disposing the list inside the loop keeps allocations from piling up across iterations and
    // counts teardown in the timing.
    MV(disposeXformList)(engine.words(), list.get(), 0);
  }
  // Reports the item count from the last iteration alongside the time.
  state.counters["items"] = items;
  ZYL_DisposeMapping(engine.context, out);
}
BENCHMARK(BM_AdjustedListLut16Cmyk33)->Unit(benchmark::kMillisecond);

// Both profiles are opened outside the loop, so only creating and deleting the transform is timed.
void BM_LcmsCreateTransformSrgbToCmyk33(benchmark::State& state) {
  const std::vector<uint8_t> bytes = cmyk_profile();
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
  if (srgb == nullptr || cmyk == nullptr) std::abort();
  for (auto _ : state) {
    cmsHTRANSFORM t =
        cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
    if (t == nullptr) std::abort();
    cmsDeleteTransform(t);
  }
  cmsCloseProfile(cmyk);
  cmsCloseProfile(srgb);
}
BENCHMARK(BM_LcmsCreateTransformSrgbToCmyk33)->Unit(benchmark::kMillisecond);

void resample(benchmark::State& state, std::vector<uint16_t> from, uint16_t to, unsigned outputs) {
  Engine engine;
  size_t nodes = 1;
  // Node count is the product of the grid sizes: {20,20,20,20} gives 160000 nodes.
  for (uint16_t p : from) nodes *= p;
  std::vector<uint16_t> grid(nodes * outputs);
  // Multiplying by 977 and truncating to 16 bits spreads the node values over the whole code
  // range, so the grid is not flat.
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = uint16_t(i * 977);
  std::vector<uint16_t> target(from.size(), to);
  for (auto _ : state) {
    void* result = nullptr;
    if (MV(nBstretchnDTbl)(engine.words(), from.data(), target.data(), grid.data(), from.size(),
                           outputs, 2, &result) != zylOK)
      std::abort();
    benchmark::DoNotOptimize(result);
    // Each result is freed inside the loop, so the memory held stays the same across iterations.
    tw::ctx_free(engine.context, result);
  }
}
// 20^4 x 3 = 480000 words in; 9^4 x 3 = 19683 out.
void BM_Resample4x20To9(benchmark::State& state) { resample(state, {20, 20, 20, 20}, 9, 3); }
// 7^3 x 4 = 1372 words in; 9^3 x 4 = 2916 out, so this shape grows the grid.
void BM_Resample3x7To9(benchmark::State& state) { resample(state, {7, 7, 7}, 9, 4); }
BENCHMARK(BM_Resample4x20To9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample3x7To9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
