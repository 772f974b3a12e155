// Throughput of the pixel movers beside memcpy of the same caller bytes,
// measured in the same loop so that the ratio is taken under the same cache
// and clock conditions. Each benchmark reports bytes per second of the mover
// (manual time) and `x_memcpy`, the mover's time over memcpy's time.
//
//   aligned 8-bit / 16-bit   one 1024-pixel RGBA run, four channel calls
//   pixmap                   the pixmap movers over a 1024-pixel RGBA8 map
//                            and over a 4096 x 4096 RGBA8 map in chunks of
//                            1024 pixels, in and out
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_engine.h"
#include "frame/movers_aligned.h"
#include "frame/movers_pixmap.h"
#include "zyl_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Runs `work` and a memcpy of `bytes` each iteration; reports the mover.
template <class Work>
void measure(benchmark::State& state, const uint8_t* from, uint8_t* to, size_t bytes, Work work) {
  double mover = 0, copy = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::memcpy(to, from, bytes);
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    work();
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    copy += seconds(t0, t1);
    mover += seconds(t1, t2);
    state.SetIterationTime(seconds(t1, t2));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["x_memcpy"] = copy > 0 ? mover / copy : 0;
}

constexpr long kRun = 1024;

std::vector<uint8_t> pattern(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t(i * 131 + 7);
  return v;
}

void Aligned8In(benchmark::State& state) {
  auto rgba = pattern(kRun * 4);
  std::vector<uint8_t> peer(rgba.size());
  std::vector<uint16_t> run(kRun * 4);
  measure(state, rgba.data(), peer.data(), rgba.size(), [&] {
    for (int j = 0; j < 4; ++j) MV(cp1Bbuf2internal)(rgba.data() + j, run.data() + j, kRun, 4);
  });
}
void Aligned8Out(benchmark::State& state) {
  std::vector<uint16_t> run(kRun * 4, 200);
  std::vector<uint8_t> rgba(kRun * 4), peer(kRun * 4);
  measure(state, rgba.data(), peer.data(), rgba.size(), [&] {
    for (int j = 0; j < 4; ++j) MV(cp1Binternal2buf)(run.data() + j, rgba.data() + j, kRun, 4);
  });
}
void Aligned8RoundTrip(benchmark::State& state) {
  auto rgba = pattern(kRun * 4);
  std::vector<uint8_t> out(rgba.size()), peer(rgba.size());
  std::vector<uint16_t> run(kRun * 4);
  measure(state, rgba.data(), peer.data(), rgba.size(), [&] {
    for (int j = 0; j < 4; ++j) MV(cp1Bbuf2internal)(rgba.data() + j, run.data() + j, kRun, 4);
    for (int j = 0; j < 4; ++j) MV(cp1Binternal2buf)(run.data() + j, out.data() + j, kRun, 4);
  });
}
void Aligned16In(benchmark::State& state) {
  auto bytes = pattern(kRun * 8);
  std::vector<uint8_t> peer(bytes.size());
  std::vector<uint16_t> run(kRun * 4);
  const uint16_t* rgba = reinterpret_cast<const uint16_t*>(bytes.data());
  measure(state, bytes.data(), peer.data(), bytes.size(), [&] {
    for (int j = 0; j < 4; ++j) MV(cp2Bbuf2internalHQ)(rgba + j, run.data() + j, kRun, 4);
  });
}
void Aligned16Out(benchmark::State& state) {
  std::vector<uint16_t> run(kRun * 4, 1600), rgba(kRun * 4);
  std::vector<uint8_t> peer(kRun * 8);
  measure(state, reinterpret_cast<const uint8_t*>(run.data()), peer.data(), peer.size(), [&] {
    for (int j = 0; j < 4; ++j) MV(cp2Binternal2bufHQ)(run.data() + j, rgba.data() + j, kRun, 4);
  });
}

// In and out of the pixmap movers over a whole RGBA8 map, chunk by chunk, as
// the pixmap driver does.
void PixmapRgba8(benchmark::State& state) {
  const uint32_t pixels = uint32_t(state.range(0));
  zylContext* context = nullptr;
  uint32_t version = ZYL_ENGINE_VERSION;
  if (ZYL_Initialize(&version, nullptr, &context) != zylOK) {
    state.SkipWithError("no context");
    return;
  }
  unsigned long* words = reinterpret_cast<unsigned long*>(context);
  auto src = pattern(size_t(pixels) * 4);
  std::vector<uint8_t> dst(src.size()), peer(src.size());
  std::vector<uint16_t> run(kRun * 4);
  zylPixmap in = tw_bench::rgba8_pixmap(src.data(), pixels), out = tw_bench::rgba8_pixmap(dst.data(), pixels);
  measure(state, src.data(), peer.data(), src.size(), [&] {
    unsigned long done = 0;
    for (unsigned long start = 0; start < pixels;) {
      long moved = 0;
      MV(cpbuffer2internal)(words, &in, run.data(), start, 0, &moved, kRun, 0);
      MV(cpinternal2buffer)(words, run.data(), &out, &done, 0, kRun, 0, 0);
      start += static_cast<unsigned long>(moved);
    }
  });
  if (std::memcmp(src.data(), dst.data(), src.size()) != 0) state.SkipWithError("map changed");
  ZYL_Terminate(context);
}

}  // namespace

BENCHMARK(Aligned8In)->UseManualTime();
BENCHMARK(Aligned8Out)->UseManualTime();
BENCHMARK(Aligned8RoundTrip)->UseManualTime();
BENCHMARK(Aligned16In)->UseManualTime();
BENCHMARK(Aligned16Out)->UseManualTime();
BENCHMARK(PixmapRgba8)->Arg(1024)->Arg(4096 * 4096)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
