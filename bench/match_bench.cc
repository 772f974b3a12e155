// Overhead of the matching drivers: a transform of one identity operation
// run over a 4096 x 4096 RGBA8 pixel map (through the work buffer, and in
// place for a compact transform) and over a list of one million colours,
// each timed beside memcpy of the same bytes in the same iteration. The
// counter `x_memcpy` is driver time / memcpy time: the whole cost of
// conversion in and out, chunking and dispatch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench_engine.h"
#include "zyl_xform.h"

namespace {

constexpr uint32_t kSide = 4096;
constexpr uint32_t kPixels = kSide * kSide;
constexpr uint32_t kColours = 1000000;

int identity(unsigned long*, uint16_t*, void*, uint16_t) { return 0; }

zylXformOperType identity_xform(uint32_t flags) {
  zylXformOperType xform{};
  xform.apply[0] = identity;
  xform.opCount = 1;
  xform.inChannels = xform.outChannels = 4;
  xform.srcSpace = xform.dstSpace = 0x434D594B;  // 'CMYK'
  xform.flags = flags;
  xform.kind = ZYL_XFORM_MATCHING;
  return xform;
}

zylPixmap rgba8(uint8_t* base) { return tw_bench::rgba8_pixmap(base, kPixels); }

using tw_bench::Engine;

using Clock = std::chrono::steady_clock;

// Times `driver` and a memcpy of `bytes` from `from` to `to` in every
// iteration; reports the driver's time and the ratio of the two.
template <class Driver>
void run_beside_memcpy(benchmark::State& state, const void* from, void* to, size_t bytes,
                       Driver driver) {
  double driver_seconds = 0;
  double memcpy_seconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::memcpy(to, from, bytes);
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    if (driver() != 0) state.SkipWithError("driver failed");
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    memcpy_seconds += std::chrono::duration<double>(t1 - t0).count();
    const double d = std::chrono::duration<double>(t2 - t1).count();
    driver_seconds += d;
    state.SetIterationTime(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["memcpy_ms"] = memcpy_seconds * 1000 / double(state.iterations());
  state.counters["x_memcpy"] = driver_seconds / memcpy_seconds;
}

void BM_MatchPixmapBuffered(benchmark::State& state) {
  Engine engine;
  std::vector<uint32_t> src(kPixels, 0x11223344u), dst(kPixels);
  zylXformOperType xform = identity_xform(0);
  zylPixmap s = rgba8(reinterpret_cast<uint8_t*>(src.data()));
  zylPixmap d = rgba8(reinterpret_cast<uint8_t*>(dst.data()));
  run_beside_memcpy(state, src.data(), dst.data(), size_t(kPixels) * 4, [&] {
    return ZYL_MatchPixmap(engine.context, &xform, &s, &d, nullptr, 0);
  });
}

void BM_MatchPixmapInPlace(benchmark::State& state) {
  Engine engine;
  std::vector<uint32_t> pixels(kPixels, 0x11223344u), copy(kPixels);
  zylXformOperType xform = identity_xform(ZYL_XFORM_COMPOSE);
  zylPixmap map = rgba8(reinterpret_cast<uint8_t*>(pixels.data()));
  run_beside_memcpy(state, pixels.data(), copy.data(), size_t(kPixels) * 4, [&] {
    return ZYL_MatchPixmap(engine.context, &xform, &map, &map, nullptr, 0);
  });
}

void BM_MatchColors(benchmark::State& state) {
  Engine engine;
  std::vector<zylColor16> src(kColours, zylColor16{{1000, 2000, 3000, 4000}}), dst(kColours);
  zylXformOperType xform = identity_xform(0);
  run_beside_memcpy(state, src.data(), dst.data(), sizeof(zylColor16) * kColours, [&] {
    return ZYL_MatchColors(engine.context, &xform, src.data(), dst.data(), kColours);
  });
}

BENCHMARK(BM_MatchPixmapBuffered)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchPixmapInPlace)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchColors)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
