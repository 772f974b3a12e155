// Shared by the kernel and driver benchmarks: an engine context on the
// default allocator, for the life of one benchmark. Any failure aborts: a
// benchmark has nothing to report without its context.
#ifndef TW_BENCH_BENCH_ENGINE_H
#define TW_BENCH_BENCH_ENGINE_H

#include <cstdint>
#include <cstdlib>

#include "zyl_frame.h"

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

}  // namespace tw_bench

#endif  // TW_BENCH_BENCH_ENGINE_H
