// Shared by the kernel and driver benchmarks: an engine context on the
// default allocator, for the life of one benchmark (any failure aborts: a
// benchmark has nothing to report without its context), and the RGBA8 pixel
// map the driver benchmarks run over.
#ifndef TW_BENCH_BENCH_ENGINE_H
#define TW_BENCH_BENCH_ENGINE_H

#include <cstdint>
#include <cstdlib>

#include "zyl_frame.h"
#include "zyl_pixmap.h"

namespace tw_bench {

struct Engine {
  zylContext* context = nullptr;
  Engine() {
    uint32_t version = ZYL_ENGINE_VERSION;
    if (ZYL_Initialize(&version, nullptr, &context) != zylOK) std::abort();
  }
  ~Engine() { ZYL_Terminate(context); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  unsigned long* words() { return reinterpret_cast<unsigned long*>(context); }
};

// Interleaved RGBA, 8 bits a channel, over `pixels` pixels from `base`.
inline zylPixmap rgba8_pixmap(uint8_t* base, uint32_t pixels) {
  zylPixmap map{};
  map.version = 1;
  map.channelCount = 4;
  map.pixelCount = pixels;
  map.bytesPerPixel = 4;
  for (int j = 0; j < 4; ++j) {
    map.channelBase[j] = base + j;
    map.bitsPerChannel[j] = 8;
  }
  return map;
}

}  // namespace tw_bench

#endif  // TW_BENCH_BENCH_ENGINE_H
