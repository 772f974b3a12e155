// Little CMS as the peer of the interpolation kernels: a device link whose
// only stage is a grid of the same values the kernel interpolates, and its
// transform run over the same pixels in the drivers' runs of pixels.
#ifndef TW_BENCH_BENCH_LCMS_CLUT_H
#define TW_BENCH_BENCH_LCMS_CLUT_H

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstddef>

#include "../tests/support/lcms_link.h"

namespace tw_bench {

using tw_test::lcms_clut_link;

// Times `xform` over `pixels` packed pixels in runs of `run`, then releases
// the transform and its link.
template <class In, class Out>
void lcms_time_runs(benchmark::State& bench, cmsHPROFILE link, cmsHTRANSFORM xform, const In* in,
                    size_t in_per_pixel, Out* out, size_t out_per_pixel, int pixels, int run) {
  for (auto _ : bench) {
    for (int start = 0; start < pixels; start += run)
      cmsDoTransform(xform, &in[static_cast<size_t>(start) * in_per_pixel],
                     &out[static_cast<size_t>(start) * out_per_pixel], run);
    benchmark::DoNotOptimize(out);
  }
  bench.SetItemsProcessed(bench.iterations() * pixels);
  cmsDeleteTransform(xform);
  cmsCloseProfile(link);
}

}  // namespace tw_bench

#endif  // TW_BENCH_BENCH_LCMS_CLUT_H
