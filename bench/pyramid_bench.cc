// Pyramid and floating-point multilinear kernels beside their peers, in the
// same run, on the same grids and pixels:
//   - pyramid apply (8-bit word and compact, 16-bit) against the 8-bit
//     tetrahedral kernel of the same layout, 3 inputs to 3 and 4 outputs,
//     grids of 17 and 33 points, random and image-like pixels;
//   - the Init of a pyramid state (its table of the pyramid of every
//     position in a cell) against the tetrahedral Init, for 9, 17 and 33
//     points;
//   - float trilinear and quadrilinear against Little CMS evaluating a float
//     CLUT stage of the same grid (a transform on float pixels, without
//     optimisation).
// Each kernel side includes moving the caller's packed pixels into internal
// pixels and back in runs of 1024, as the matching drivers do. The summary
// prints each case's time over its peer's (medians with
// --benchmark_repetitions, which the shared machines here need).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_lcms_clut.h"
#include "frame/frame.h"
#include "interp/float_trilinear.h"
#include "interp/pyramid.h"
#include "interp/states.h"
#include "zyl_frame.h"

namespace {

// 65536 pixels per pass, exactly 64 runs of kRun. convert_runs and float_ours move whole runs
// only, so this must stay a multiple of kRun.
constexpr int kPixels = 1 << 16;
constexpr int kRun = 1024;

enum class Pattern { kRandom, kImage };

// The fixed seed makes every call return the same pixels, so each kernel and its peer see
// identical input. Pixels are packed with `inputs` bytes each.
std::vector<uint8_t> make_pixels(int inputs, Pattern pattern) {
  std::mt19937 rng(11);
  std::vector<uint8_t> px(static_cast<size_t>(kPixels) * inputs);
  for (int i = 0; i < kPixels; ++i)
    for (int a = 0; a < inputs; ++a) {
      uint8_t v;
      if (pattern == Pattern::kRandom) {
        v = static_cast<uint8_t>(rng());
      } else {  // smooth gradients with a little noise
        // The image is laid out 512 pixels wide, so the 65536 pixels form 512 x 128.
        const int x = i % 512, y = i / 512;
        const double t = 128 + 100 * std::sin(x / 60.0 + a) * std::cos(y / 45.0 - a);
        // `t` lies in 28..228 and the noise adds -1, 0 or +1, so the value stays within 27..229
        // and never wraps in the uint8_t cast.
        v = static_cast<uint8_t>(std::lround(t) + static_cast<int>(rng() % 3) - 1);
      }
      px[static_cast<size_t>(i) * inputs + a] = v;
    }
  return px;
}

// A smooth function of the position p (0..1 per axis), 0..255.
double smooth(const double* p, int inputs, int c) {
  // With the sine in -1..1 the result stays in 18..238, so the grid's uint8_t cast never wraps.
  double t = 1.7 * p[0] - 1.1 * p[1] + 0.8 * p[2] + (inputs > 3 ? 0.5 * p[3] : 0.0);
  return 128 + 110 * std::sin(t + c);
}

// Node indices are decoded with the last axis varying fastest. Example: 3 inputs, 17 points, node
// 18 gives axis 2 = 18 % 17 = 1, rest 1, then axis 1 = 1 and axis 0 = 0, so p = (0, 1/16, 1/16). A
// centre grid of 17 points has 16 per axis, and node 0 sits at p = 0.5/16 on each axis.
std::vector<uint8_t> make_grid(int inputs, int outputs, int points, bool centres) {
  // Centres sit half a cell up on every axis, one fewer per axis.
  const int per_axis = centres ? points - 1 : points;
  size_t nodes = 1;
  // Node count is per_axis to the power of inputs, for example 33^3 = 35937 nodes of `outputs`
  // bytes each.
  for (int a = 0; a < inputs; ++a) nodes *= per_axis;
  std::vector<uint8_t> grid(nodes * outputs);
  for (size_t node = 0; node < nodes; ++node) {
    double p[4] = {};
    size_t rest = node;
    for (int a = inputs - 1; a >= 0; --a) {
      p[a] = (static_cast<double>(rest % per_axis) + (centres ? 0.5 : 0.0)) / (points - 1);
      rest /= per_axis;
    }
    for (int c = 0; c < outputs; ++c)
      grid[node * outputs + c] = static_cast<uint8_t>(std::lround(smooth(p, inputs, c)));
  }
  return grid;
}

// The grids a kernel reads are the engine's blocks, as the builder makes them.
struct Engine : tw_bench::Engine {
  // Copies the values into a block from the context's allocator. With 2-byte entries each value is
  // scaled by 257, so 255 becomes 65535 and the 16-bit grid spans the full range. init_bench later
  // gives these blocks back with tw::ctx_free.
  template <class T>
  T* copy(const std::vector<uint8_t>& values, int entry_bytes) {
    auto* t = static_cast<T*>(tw::ctx_alloc(context, values.size() * entry_bytes));
    for (size_t i = 0; i < values.size(); ++i) {
      if (entry_bytes == 1)
        reinterpret_cast<uint8_t*>(t)[i] = values[i];
      else
        reinterpret_cast<uint16_t*>(t)[i] = static_cast<uint16_t>(values[i] * 257);
    }
    return t;
  }
};

// The drivers' moves of packed 8-bit pixels into 4-slot internal pixels and
// back; Slot is uint16_t (word layout) or uint8_t (compact). A 16-bit stage
// takes and gives full 16-bit values.
template <class Slot, int Outputs, bool Wide>
void convert_runs(const uint8_t* in, uint8_t* out, Slot* work,
                  const std::function<void(Slot*, uint16_t)>& apply) {
  for (int start = 0; start < kPixels; start += kRun) {
    const uint8_t* src = in + static_cast<size_t>(start) * 3;
    for (int i = 0; i < kRun; ++i)
      for (int a = 0; a < 3; ++a)
        work[4 * i + 1 + a] = static_cast<Slot>(Wide ? src[i * 3 + a] * 257 : src[i * 3 + a]);
    apply(work, kRun);
    uint8_t* dst = out + static_cast<size_t>(start) * Outputs;
    for (int i = 0; i < kRun; ++i)
      for (int c = 0; c < Outputs; ++c)
        dst[i * Outputs + c] = static_cast<uint8_t>(Wide ? work[4 * i + 4 - Outputs + c] >> 8
                                                         : work[4 * i + 4 - Outputs + c]);
  }
}

enum class Kernel { kTetraWord, kTetraCompact, kPyrWord, kPyrCompact, kPyrHQ };

// Returns the smallest m with 2^m + 1 >= points: 9 gives 3, 17 gives 4, 33 gives 5. A count
// between those forms rounds up.
int bits_of(int points) {
  int m = 0;
  while ((1 << m) + 1 < points) ++m;
  return m;
}

// Builds the kernel's state over the grid; null when the Init fails.
void* init_kernel(Engine& engine, Kernel kernel, int outputs, int points) {
  const std::vector<uint8_t> grid = make_grid(3, outputs, points, false);
  const std::vector<uint8_t> centres = make_grid(3, outputs, points, true);
  void* state = nullptr;
  int result;
  switch (kernel) {
    case Kernel::kTetraWord:
    case Kernel::kTetraCompact: {
      zylInitTetraIntrpType r{3,
                              8,
                              static_cast<uint16_t>(outputs),
                              0,
                              8,
                              static_cast<uint16_t>(points),
                              engine.copy<uint8_t>(grid, 1)};
      result = ZYL_Init3DtoNDTetraIntrp(engine.words(), &r, &state);
      break;
    }
    case Kernel::kPyrWord:
    case Kernel::kPyrCompact: {
      const uint32_t m = static_cast<uint32_t>(bits_of(points));
      zylInitPyrIntrpType r{3, 8, static_cast<uint32_t>(outputs), 8,
                            m, m, engine.copy<uint8_t>(grid, 1),  engine.copy<uint8_t>(centres, 1)};
      // The compact pyramid uses the same request structure and differs only in its Init entry
      // point.
      result = kernel == Kernel::kPyrWord ? ZYL_Init3DtoNDPyrIntrp(engine.words(), &r, &state)
                                          : ZYL_Init3DtoNDPyrIntrpComp(engine.words(), &r, &state);
      break;
    }
    // Reached only by kPyrHQ. Its grids are copied as 16-bit entries with the 257 scaling.
    default: {
      zylInitIntrpHQType r{3,
                           16,
                           static_cast<uint16_t>(outputs),
                           16,
                           static_cast<uint16_t>(points),
                           engine.copy<uint16_t>(grid, 2),
                           engine.copy<uint16_t>(centres, 2)};
      result = ZYL_Init3DtoNDPyrIntrpHQ(engine.words(), &r, &state);
      break;
    }
  }
  // Any non-zero result gives null, and every caller turns that into a skipped benchmark.
  return result == zylOK ? state : nullptr;
}

// The Kill must come from the same family as the Init. Both pyramid layouts share the word
// pyramid's Kill.
void kill_kernel(Engine& engine, Kernel kernel, void* state) {
  switch (kernel) {
    case Kernel::kTetraWord:
    case Kernel::kTetraCompact: ZYL_Kill3DtoNDTetraIntrp(engine.words(), state); break;
    case Kernel::kPyrWord:
    case Kernel::kPyrCompact: ZYL_Kill3DtoNDPyrIntrp(engine.words(), state); break;
    default: ZYL_Kill3DtoNDPyrIntrpHQ(engine.words(), state); break;
  }
}

// The state is built before the timing loop, so only the run moves and the kernel calls are timed.
// Word kernels and the 16-bit kernel use the uint16_t work run, and compact kernels use the
// uint8_t one.
void apply_bench(benchmark::State& bench, Kernel kernel, int outputs, int points, Pattern pattern) {
  Engine engine;
  void* state = init_kernel(engine, kernel, outputs, points);
  if (state == nullptr) {
    bench.SkipWithError("Init failed");
    return;
  }
  const std::vector<uint8_t> in = make_pixels(3, pattern);
  std::vector<uint8_t> out(static_cast<size_t>(kPixels) * outputs);
  std::vector<uint16_t> words(4 * kRun);
  std::vector<uint8_t> bytes(4 * kRun);
  unsigned long* context = engine.words();
  for (auto _ : bench) {
    switch (kernel) {
      case Kernel::kTetraWord:
      case Kernel::kPyrWord: {
        // The two word kernels share one signature, so a single function pointer serves both
        // cases.
        auto apply = kernel == Kernel::kTetraWord ? ZYL_3DtoNDTetraInterp : ZYL_3DtoNDPyrInterp;
        auto run = [&](uint16_t* px, uint16_t n) { apply(context, px, state, n); };
        // The output count is a template argument of convert_runs, so the run-time value picks one
        // of two instantiations.
        if (outputs == 3)
          convert_runs<uint16_t, 3, false>(in.data(), out.data(), words.data(), run);
        else
          convert_runs<uint16_t, 4, false>(in.data(), out.data(), words.data(), run);
        break;
      }
      case Kernel::kTetraCompact:
      case Kernel::kPyrCompact: {
        auto apply =
            kernel == Kernel::kTetraCompact ? ZYL_3DtoNDTetraInterpComp : ZYL_3DtoNDPyrInterpComp;
        auto run = [&](uint8_t* px, uint16_t n) { apply(context, px, state, n); };
        if (outputs == 3)
          convert_runs<uint8_t, 3, false>(in.data(), out.data(), bytes.data(), run);
        else
          convert_runs<uint8_t, 4, false>(in.data(), out.data(), bytes.data(), run);
        break;
      }
      default: {
        auto run = [&](uint16_t* px, uint16_t n) { ZYL_3DtoNDPyrInterpHQ(context, px, state, n); };
        if (outputs == 3)
          convert_runs<uint16_t, 3, true>(in.data(), out.data(), words.data(), run);
        else
          convert_runs<uint16_t, 4, true>(in.data(), out.data(), words.data(), run);
        break;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput is counted in pixels per pass, the same for every kernel and layout.
  bench.SetItemsProcessed(bench.iterations() * kPixels);
  kill_kernel(engine, kernel, state);
}

// Init and Kill only: the grid and centre tables are made once and taken
// back from the state before each Kill.
void init_bench(benchmark::State& bench, Kernel kernel, int points) {
  Engine engine;
  void* state = init_kernel(engine, kernel, 3, points);
  if (state == nullptr) {
    bench.SkipWithError("Init failed");
    return;
  }
  void* grid;
  void* centres = nullptr;
  // Casts the state to its family's internal type, records its table pointers and nulls them in
  // the state. Tetrahedral states have no centre table, so `centres` stays null for them.
  auto detach = [&](void* st) {
    switch (kernel) {
      case Kernel::kTetraWord:
      case Kernel::kTetraCompact: {
        auto* t = static_cast<tw::interp::Uniform3State*>(st);
        // The comma operator keeps the save and the clear in one statement.
        grid = t->grid_table, t->grid_table = nullptr;
        break;
      }
      case Kernel::kPyrWord:
      case Kernel::kPyrCompact: {
        auto* t = static_cast<tw::interp::PyrState*>(st);
        grid = t->grid_table, centres = t->centre_table;
        t->grid_table = nullptr, t->centre_table = nullptr;
        break;
      }
      default: {
        auto* t = static_cast<tw::interp::PyrHQState*>(st);
        grid = t->grid_table, centres = t->centre_table;
        t->grid_table = nullptr, t->centre_table = nullptr;
        break;
      }
    }
  };
  detach(state);
  kill_kernel(engine, kernel, state);
  // `m` depends only on `points`, so it is computed once outside the loop.
  const uint32_t m = static_cast<uint32_t>(bits_of(points));
  for (auto _ : bench) {
    int result;
    switch (kernel) {
      case Kernel::kTetraWord:
      case Kernel::kTetraCompact: {
        zylInitTetraIntrpType r{
            3, 8, 3, 0, 8, static_cast<uint16_t>(points), static_cast<uint8_t*>(grid)};
        result = ZYL_Init3DtoNDTetraIntrp(engine.words(), &r, &state);
        break;
      }
      case Kernel::kPyrWord:
      case Kernel::kPyrCompact: {
        // Only the word pyramid Init is timed here, and register_all registers no compact Init
        // case.
        zylInitPyrIntrpType r{
            3, 8, 3, 8, m, m, static_cast<uint8_t*>(grid), static_cast<uint8_t*>(centres)};
        result = ZYL_Init3DtoNDPyrIntrp(engine.words(), &r, &state);
        break;
      }
      default: {
        zylInitIntrpHQType r{3,
                             16,
                             3,
                             16,
                             static_cast<uint16_t>(points),
                             static_cast<uint16_t*>(grid),
                             static_cast<uint16_t*>(centres)};
        result = ZYL_Init3DtoNDPyrIntrpHQ(engine.words(), &r, &state);
        break;
      }
    }
    if (result != zylOK) {
      bench.SkipWithError("Init failed");
      break;
    }
    detach(state);
    kill_kernel(engine, kernel, state);
  }
  tw::ctx_free(engine.context, grid);
  tw::ctx_free(engine.context, centres);
}

// ---- Float kernels against Little CMS.

std::vector<float> make_float_pixels(int inputs, float scale) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> any(0.0f, 255.0f);
  std::vector<float> px(static_cast<size_t>(kPixels) * inputs);
  for (float& v : px) v = any(rng) * scale;
  return px;
}

// The float kernel reads the same 8-bit grid that make_grid builds for the integer kernels. Each
// pixel's inputs fill the last `inputs` of four float slots, and its outputs are read from the
// last `outputs` slots.
void float_ours(benchmark::State& bench, int inputs, int outputs, int points) {
  Engine engine;
  const std::vector<uint8_t> grid = make_grid(inputs, outputs, points, false);
  zylInitTriIntrpType r{engine.copy<uint8_t>(grid, 1), points, static_cast<uint32_t>(outputs)};
  void* state = nullptr;
  // An input count of 3 selects the trilinear family, and any other count selects the four-input
  // family.
  auto init = inputs == 3 ? ZYL_InitFloat3DtoNDTriIntrp : ZYL_InitFloat4DtoNDTriIntrp;
  auto apply = inputs == 3 ? ZYL_Float3DtoNDTriInterp : ZYL_Float4DtoNDTriInterp;
  auto kill = inputs == 3 ? ZYL_KillFloat3DtoNDTriIntrp : ZYL_KillFloat4DtoNDTriIntrp;
  if (init(engine.words(), &r, &state) != zylOK) {
    bench.SkipWithError("Init failed");
    return;
  }
  const std::vector<float> in = make_float_pixels(inputs, 1.0f);
  std::vector<float> out(static_cast<size_t>(kPixels) * outputs);
  std::vector<float> work(4 * kRun);
  for (auto _ : bench) {
    for (int start = 0; start < kPixels; start += kRun) {
      const float* src = &in[static_cast<size_t>(start) * inputs];
      for (int i = 0; i < kRun; ++i)
        for (int a = 0; a < inputs; ++a) work[4 * i + 4 - inputs + a] = src[i * inputs + a];
      apply(engine.words(), work.data(), state, kRun);
      float* dst = &out[static_cast<size_t>(start) * outputs];
      for (int i = 0; i < kRun; ++i)
        for (int c = 0; c < outputs; ++c) dst[i * outputs + c] = work[4 * i + 4 - outputs + c];
    }
    benchmark::DoNotOptimize(out.data());
  }
  bench.SetItemsProcessed(bench.iterations() * kPixels);
  kill(engine.words(), state);
}

// The same grid is scaled to 0..1 per entry into a float CLUT stage inside a link profile. The
// transform is built without optimisation or cache, so the stage is evaluated for every pixel.
// Timing and run splitting happen in the helper.
void float_lcms(benchmark::State& bench, int inputs, int outputs, int points) {
  const std::vector<uint8_t> grid = make_grid(inputs, outputs, points, false);
  std::vector<cmsFloat32Number> table(grid.size());
  for (size_t i = 0; i < grid.size(); ++i) table[i] = grid[i] / 255.0f;
  cmsHPROFILE link = tw_bench::lcms_clut_link(
      cmsStageAllocCLutFloat(nullptr, points, inputs, outputs, table.data()), inputs, outputs);
  // Float CMYK is 0..100 in Little CMS, RGB 0..1.
  const cmsUInt32Number in_type = inputs == 3 ? TYPE_RGB_FLT : TYPE_CMYK_FLT;
  const cmsUInt32Number out_type = outputs == 3 ? TYPE_RGB_FLT : TYPE_CMYK_FLT;
  cmsHTRANSFORM xform = cmsCreateTransform(link, in_type, nullptr, out_type, INTENT_PERCEPTUAL,
                                           cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  // Scale 1/256 maps the 0..255 pixels into RGB's 0..1 range, and 100/256 maps them into CMYK's
  // 0..100 range.
  const std::vector<float> in = make_float_pixels(inputs, inputs == 3 ? 1 / 256.0f : 100 / 256.0f);
  std::vector<float> out(static_cast<size_t>(kPixels) * outputs);
  tw_bench::lcms_time_runs(bench, link, xform, in.data(), inputs, out.data(), outputs, kPixels, kRun);
}

// Prints each case's time over its peer's (the peer's name replaces the
// first path element).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Stores each run's adjusted real time under its run name. A later run with the same name
  // replaces an earlier one. Aggregates other than the median, such as mean and stddev, are
  // ignored.
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the case.
    for (const Run& run : runs)
      if (run.aggregate_name.empty() || run.aggregate_name == "median")
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-40s %-26s %10s\n", "case", "peer", "time ratio");
    for (const auto& [name, peer] : pairs_) {
      // `operator[]` yields 0 for a name that never ran (filtered out or skipped), and the a > 0
      // && b > 0 test then drops that pair.
      const double a = times_[name], b = times_[peer];
      if (a > 0 && b > 0) std::printf("%-40s %-26s %10.2f\n", name.c_str(), peer.c_str(), a / b);
    }
  }
  // Pairs of (case, peer) run names, filled by register_all before any benchmark runs and read
  // only in Finalize.
  std::vector<std::pair<std::string, std::string>> pairs_;

 private:
  std::map<std::string, double> times_;
};

// Names are a side prefix plus a shared tail, for example "pyr_word/3to4/g33/image" paired with
// "tetra_word/3to4/g33/image". The 16-bit pyramid is also measured against the 8-bit tetrahedral
// word kernel. Tetrahedral sides have no peer, so they run but head no ratio row.
void register_all(RatioReporter& reporter) {
  const char* pattern_names[] = {"random", "image"};
  for (int outputs : {3, 4})
    for (int points : {17, 33})
      for (Pattern p : {Pattern::kRandom, Pattern::kImage}) {
        const std::string tail = "3to" + std::to_string(outputs) + "/g" + std::to_string(points) +
                                 "/" + pattern_names[static_cast<int>(p)];
        struct {
          const char* name;
          Kernel kernel;
          const char* peer;
        } sides[] = {{"tetra_word/", Kernel::kTetraWord, nullptr},
                     {"tetra_compact/", Kernel::kTetraCompact, nullptr},
                     {"pyr_word/", Kernel::kPyrWord, "tetra_word/"},
                     {"pyr_compact/", Kernel::kPyrCompact, "tetra_compact/"},
                     {"pyr_16bit/", Kernel::kPyrHQ, "tetra_word/"}};
        for (const auto& side : sides) {
          // RegisterBenchmark passes the kernel, output count, points and pattern on to
          // apply_bench after the State.
          benchmark::RegisterBenchmark((side.name + tail).c_str(), apply_bench, side.kernel,
                                       outputs, points, p);
          if (side.peer) reporter.pairs_.emplace_back(side.name + tail, side.peer + tail);
        }
      }
  for (int points : {9, 17, 33}) {
    const std::string tail = "/g" + std::to_string(points);
    benchmark::RegisterBenchmark(("init_tetra" + tail).c_str(), init_bench, Kernel::kTetraWord,
                                 points);
    benchmark::RegisterBenchmark(("init_pyr_word" + tail).c_str(), init_bench, Kernel::kPyrWord,
                                 points);
    benchmark::RegisterBenchmark(("init_pyr_16bit" + tail).c_str(), init_bench, Kernel::kPyrHQ,
                                 points);
    reporter.pairs_.emplace_back("init_pyr_word" + tail, "init_tetra" + tail);
    reporter.pairs_.emplace_back("init_pyr_16bit" + tail, "init_tetra" + tail);
  }
  // Shapes are (inputs, outputs). Only the 4 to 4 shape uses the four-input float kernel.
  const int shapes[][2] = {{3, 3}, {3, 4}, {4, 4}};
  for (const auto& shape : shapes)
    for (int points : {17, 33}) {
      const std::string tail = std::to_string(shape[0]) + "to" + std::to_string(shape[1]) + "/g" +
                               std::to_string(points);
      benchmark::RegisterBenchmark(("float_ours/" + tail).c_str(), float_ours, shape[0], shape[1],
                                   points);
      benchmark::RegisterBenchmark(("float_lcms/" + tail).c_str(), float_lcms, shape[0], shape[1],
                                   points);
      reporter.pairs_.emplace_back("float_ours/" + tail, "float_lcms/" + tail);
    }
}

}  // namespace

// All benchmarks are registered first. The custom reporter is then handed to
// RunSpecifiedBenchmarks, so the console output is followed by the ratio table.
int main(int argc, char** argv) {
  RatioReporter reporter;
  register_all(reporter);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
