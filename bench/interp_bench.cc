// Uniform-grid 8-bit kernels against Little CMS on the same grid and the
// same pixels, in the same run: 3 inputs to 3 and 4 outputs and 4 inputs to
// 4 outputs, grids of 17 and 33 points, on random pixels, image-like runs and
// flat colour. Little CMS runs twice: on the CLUT stage as it stands
// (cmsFLAGS_NOOPTIMIZE, the same interpolation task as ours) and with its
// default optimisation (which may resample and prelinearise the grid). The
// summary gives our throughput over each.
//
// Our side includes moving the 8-bit pixels into 4-slot internal pixels and
// back, as the matching drivers do, in runs of 1024 pixels.
//
// The 16-bit kernels run the same way against Little CMS's 16-bit
// evaluation of the same table (16-bit pixels in and out): the
// high-precision uniform-grid kernels (3 to 3 and 4 outputs, 4 to 4, grids
// of 17 and 33 points) and the per-axis-grid kernels, 8-bit (against 8-bit
// pixels) and 16-bit, on grids with a different number of points per axis
// (Little CMS: a CLUT stage with per-axis grid points). Our 16-bit side
// moves 16-bit pixels into 11-bit internal pixels (the high-quality path's
// precision) and takes the 16-bit outputs back.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_lcms_clut.h"
#include "frame/frame.h"
#include "interp/states.h"
#include "zyl_interp.h"
#include "zyl_frame.h"

namespace {

// Each timed pass covers 65536 pixels in 64 runs of kRun pixels. The run loops never handle a
// partial run, so kPixels must stay a multiple of kRun.
constexpr int kPixels = 1 << 16;
constexpr int kRun = 1024;

enum class Pattern { kRandom, kImage, kFlat };
// Gives the last part of each benchmark name. The summary pairs rows by whole names, so these
// labels only need to be the same for our side and both Little CMS sides.
const char* name_of(Pattern p) {
  return p == Pattern::kRandom ? "random" : p == Pattern::kImage ? "image" : "flat";
}

// The fixed seed means every call with the same channel count and pattern returns identical
// pixels, so our kernels and Little CMS convert the same data. Channels are interleaved per pixel,
// as TYPE_RGB_8 and TYPE_CMYK_8 expect.
std::vector<uint8_t> make_pixels(int inputs, Pattern pattern) {
  std::mt19937 rng(7);
  std::vector<uint8_t> px(static_cast<size_t>(kPixels) * inputs);
  int flat_left = 0;  // pixels left in the current span of one colour
  for (int i = 0; i < kPixels; ++i) {
    for (int a = 0; a < inputs; ++a) {
      uint8_t v = 0;
      switch (pattern) {
        case Pattern::kRandom:
          v = static_cast<uint8_t>(rng());
          break;
        case Pattern::kFlat:
          // Every pixel gets the same colour: channel a holds 90 + 40a, so CMYK is 90, 130, 170,
          // 210.
          v = static_cast<uint8_t>(90 + 40 * a);
          break;
        case Pattern::kImage: {
          // Smooth gradients across a 512-pixel line with a little noise,
          // broken by spans of one colour (text, fills, clipped areas).
          const int x = i % 512, y = i / 512;
          // Here x runs 0..511 and y runs 0..127. t stays within 28..228, and with the noise of
          // -1..+1 added below, values stay within 27..229, so the uint8 cast never wraps.
          const double t = 128 + 100 * std::sin(x / 60.0 + a) * std::cos(y / 45.0 - a);
          v = static_cast<uint8_t>(std::lround(t) + static_cast<int>(rng() % 3) - 1);
          break;
        }
      }
      px[static_cast<size_t>(i) * inputs + a] = v;
    }
    // Spans of one colour apply only to the image pattern. Pixel 0 is skipped because a span
    // copies the previous pixel.
    if (pattern != Pattern::kImage || i == 0) continue;
    // Outside a span, each pixel starts a new span with odds of 1 in 16. A span lasts 4 to 63
    // pixels. The second draw happens only when the first one hits.
    if (flat_left == 0 && rng() % 16 == 0) flat_left = 4 + static_cast<int>(rng() % 60);
    if (flat_left > 0) {
      --flat_left;
      // This overwrites the pixel just computed with its predecessor. The predecessor may itself
      // be a copy, so the whole span repeats one colour. Its noise draws were still taken from
      // rng.
      std::memcpy(&px[static_cast<size_t>(i) * inputs], &px[static_cast<size_t>(i - 1) * inputs], inputs);
    }
  }
  return px;
}

// Fills a g^inputs grid, for example 33^4 = 1185921 nodes times 4 outputs, with a smooth sine
// surface. Each output channel is shifted in phase by its index, and values are 128 ± 110, i.e.
// 18..238.
std::vector<uint8_t> make_grid(int inputs, int outputs, int g) {
  size_t nodes = 1;
  for (int a = 0; a < inputs; ++a) nodes *= g;
  std::vector<uint8_t> grid(nodes * outputs);
  for (size_t node = 0; node < nodes; ++node) {
    double p[4] = {};
    size_t rest = node;
    // Splits the node index with the last input axis varying fastest, giving each axis a position
    // from 0 to 1. Axes beyond inputs keep p = 0, so a 3-input grid ignores the 0.5 * p[3] term.
    for (int a = inputs - 1; a >= 0; --a) p[a] = static_cast<double>(rest % g) / (g - 1), rest /= g;
    for (int c = 0; c < outputs; ++c)
      grid[node * outputs + c] = static_cast<uint8_t>(
          std::lround(128 + 110 * std::sin(1.7 * p[0] - 1.1 * p[1] + 0.8 * p[2] + 0.5 * p[3] + c)));
  }
  return grid;
}

using tw_bench::Engine;

// The drivers' moves in and out of 4-slot internal pixels, for a fixed
// shape.
template <int Inputs, int Outputs>
void convert_runs(const uint8_t* in, uint8_t* out, uint16_t* work, unsigned long* context,
                  void* state, int (*apply)(unsigned long*, uint16_t*, void*, uint16_t)) {
  for (int start = 0; start < kPixels; start += kRun) {
    const uint8_t* src = in + static_cast<size_t>(start) * Inputs;
    for (int i = 0; i < kRun; ++i)
      for (int a = 0; a < Inputs; ++a) work[4 * i + 4 - Inputs + a] = src[i * Inputs + a];
    // Transforms the whole run in place: work must hold 4 * kRun entries, and outputs come back in
    // the last Outputs slots.
    apply(context, work, state, kRun);
    uint8_t* dst = out + static_cast<size_t>(start) * Outputs;
    for (int i = 0; i < kRun; ++i)
      for (int c = 0; c < Outputs; ++c)
        dst[i * Outputs + c] = static_cast<uint8_t>(work[4 * i + 4 - Outputs + c]);
  }
}

// Times the 8-bit uniform-grid kernel on one shape, grid size and pattern. Grid building, kernel
// setup and pixel generation all happen before the timed loop, so only conversion and
// interpolation are measured.
void ours(benchmark::State& bench, int inputs, int outputs, int g, Pattern pattern) {
  Engine engine;
  const std::vector<uint8_t> grid = make_grid(inputs, outputs, g);
  // The grid is copied into memory from the engine's context, and the kernel is handed that copy
  // rather than the vector's storage.
  auto* table = static_cast<uint8_t*>(tw::ctx_alloc(engine.context, grid.size()));
  std::memcpy(table, grid.data(), grid.size());
  zylInitTetraIntrpType r{};
  r.inChannels = static_cast<uint16_t>(inputs);
  r.inBits = 8;
  r.outChannels = static_cast<uint16_t>(outputs);
  r.outBits = 8;
  r.gridPoints = static_cast<uint16_t>(g);
  r.gridTable = table;
  void* state = nullptr;
  // The 3-input and 4-input families are chosen together, so init, apply and kill always belong to
  // one family. The output count travels in r.
  auto init = inputs == 3 ? ZYL_Init3DtoNDTetraIntrp : ZYL_Init4DtoNDTetraIntrp;
  auto apply = inputs == 3 ? ZYL_3DtoNDTetraInterp : ZYL_4DtoNDTetraInterp;
  auto kill = inputs == 3 ? ZYL_Kill3DtoNDTetraIntrp : ZYL_Kill4DtoNDTetraIntrp;
  if (init(engine.words(), &r, &state) != zylOK) {
    bench.SkipWithError("Init failed");
    return;
  }
  const std::vector<uint8_t> in = make_pixels(inputs, pattern);
  std::vector<uint8_t> out(static_cast<size_t>(kPixels) * outputs);
  std::vector<uint16_t> work(static_cast<size_t>(kRun) * 4);
  // Only the three registered shapes have instantiations. Any pair other than 3 to 3 or 3 to 4
  // falls to the 4 to 4 mover.
  auto convert = inputs == 3 ? (outputs == 3 ? convert_runs<3, 3> : convert_runs<3, 4>)
                             : convert_runs<4, 4>;
  for (auto _ : bench) {
    convert(in.data(), out.data(), work.data(), engine.words(), state, apply);
    benchmark::DoNotOptimize(out.data());
  }
  // Items are pixels. The reporter reads the resulting items_per_second to build its ratios.
  bench.SetItemsProcessed(bench.iterations() * kPixels);
  kill(engine.words(), state);
}

void lcms(benchmark::State& bench, int inputs, int outputs, int g, Pattern pattern,
          bool optimise) {
  const std::vector<uint8_t> grid = make_grid(inputs, outputs, g);
  std::vector<cmsUInt16Number> table(grid.size());
  // Multiplying by 257 maps 0..255 exactly onto 0..65535 (255 * 257 = 65535), so the 16-bit CLUT
  // holds the same node values as our 8-bit grid.
  for (size_t i = 0; i < grid.size(); ++i) table[i] = static_cast<cmsUInt16Number>(grid[i] * 257);
  cmsHPROFILE link = tw_bench::lcms_clut_link(
      cmsStageAllocCLut16bit(nullptr, g, inputs, outputs, table.data()), inputs, outputs);
  // cmsFLAGS_NOCACHE stops Little CMS from reusing the previous pixel's result, which would
  // otherwise skip work on flat runs. cmsFLAGS_NOOPTIMIZE is added only for the exact variant.
  const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (optimise ? 0 : cmsFLAGS_NOOPTIMIZE);
  cmsHTRANSFORM xform =
      cmsCreateTransform(link, inputs == 3 ? TYPE_RGB_8 : TYPE_CMYK_8, nullptr,
                         outputs == 3 ? TYPE_RGB_8 : TYPE_CMYK_8, INTENT_PERCEPTUAL, flags);
  const std::vector<uint8_t> in = make_pixels(inputs, pattern);
  std::vector<uint8_t> out(static_cast<size_t>(kPixels) * outputs);
  tw_bench::lcms_time_runs(bench, link, xform, in.data(), inputs, out.data(), outputs, kPixels, kRun);
}

// ---- 16-bit tables.

enum class WideKind { kUniform, kPerAxis8, kPerAxis16 };
const char* name_of(WideKind k) {
  // Kind labels used in the names of the 16-bit benchmarks.
  return k == WideKind::kUniform ? "hq" : k == WideKind::kPerAxis8 ? "axis8" : "axis16";
}

// Only the first inputs entries of points are read. Rows with three inputs leave points[3] at
// zero.
struct Shape {
  int inputs;
  int outputs;
  int points[4];
};

// For example, {3, 3, {33, 17, 9}} becomes "3to3/g33x17x9".
std::string shape_name(const Shape& shape) {
  std::string name = std::to_string(shape.inputs) + "to" + std::to_string(shape.outputs) + "/g";
  for (int a = 0; a < shape.inputs; ++a) name += (a ? "x" : "") + std::to_string(shape.points[a]);
  return name;
}

// Product of the used axes' point counts, for example 33 * 17 * 9 = 5049.
size_t node_count(const Shape& shape) {
  size_t nodes = 1;
  for (int a = 0; a < shape.inputs; ++a) nodes *= shape.points[a];
  return nodes;
}

// Builds the same sine surface as make_grid, with per-axis point counts and 16-bit values 32768 ±
// 28000, i.e. 4768..60768. Each axis needs at least 2 points, since a position divides by points -
// 1.
std::vector<uint16_t> make_grid16(const Shape& shape) {
  const size_t nodes = node_count(shape);
  std::vector<uint16_t> grid(nodes * shape.outputs);
  for (size_t node = 0; node < nodes; ++node) {
    double p[4] = {};
    size_t rest = node;
    for (int a = shape.inputs - 1; a >= 0; --a) {
      p[a] = static_cast<double>(rest % shape.points[a]) / (shape.points[a] - 1);
      rest /= shape.points[a];
    }
    for (int c = 0; c < shape.outputs; ++c)
      grid[node * shape.outputs + c] = static_cast<uint16_t>(std::lround(
          32768 + 28000 * std::sin(1.7 * p[0] - 1.1 * p[1] + 0.8 * p[2] + 0.5 * p[3] + c)));
  }
  return grid;
}

std::vector<uint16_t> make_pixels16(int inputs, Pattern pattern) {
  // The 8-bit patterns widened, with random low bits so that neighbouring
  // pixels of an image differ as they do in 16-bit scans.
  const std::vector<uint8_t> narrow = make_pixels(inputs, pattern);
  // Uses a separate seed, so the 8-bit part is exactly the pixels make_pixels gives the 8-bit
  // benchmarks.
  std::mt19937 rng(11);
  std::vector<uint16_t> px(narrow.size());
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = static_cast<uint16_t>(narrow[i] << 8 | (pattern == Pattern::kRandom ? rng() & 0xFF : 0));
  return px;
}

// Bundles a kernel's state with its apply and kill entry points, so one timing path serves all
// three kinds. ours_wide treats a null state as a failed init.
struct WideKernel {
  void* state = nullptr;
  int (*apply)(unsigned long*, uint16_t*, void*, uint16_t) = nullptr;
  int (*kill)(unsigned long*, void*) = nullptr;
};

WideKernel init_wide(Engine& engine, WideKind kind, const Shape& shape) {
  WideKernel k;
  const bool three = shape.inputs == 3;
  if (kind == WideKind::kPerAxis8) {
    std::vector<uint16_t> wide = make_grid16(shape);
    auto* table = static_cast<uint8_t*>(tw::ctx_alloc(engine.context, wide.size()));
    // The per-axis 8-bit kernel gets the 16-bit grid's high byte. lcms_wide widens the same bytes
    // back, for example 60768 >> 8 = 237 and 237 * 257 = 60909, so both sides evaluate one grid.
    for (size_t i = 0; i < wide.size(); ++i) table[i] = static_cast<uint8_t>(wide[i] >> 8);
    zylInitTetraIntrpCrvType r{};
    r.inChannels = static_cast<uint16_t>(shape.inputs);
    r.inBits = 8;
    r.outChannels = static_cast<uint16_t>(shape.outputs);
    r.outBits = 8;
    for (int a = 0; a < shape.inputs; ++a) r.gridPoints[a] = static_cast<uint16_t>(shape.points[a]);
    r.gridTable = table;
    (three ? ZYL_Init3DtoNDTetraIntrpCrv : ZYL_Init4DtoNDTetraIntrpCrv)(engine.words(), &r, &k.state);
    k.apply = three ? ZYL_3DtoNDTetraInterpCrv : ZYL_4DtoNDTetraInterpCrv;
    k.kill = three ? ZYL_Kill3DtoNDTetraIntrpCrv : ZYL_Kill4DtoNDTetraIntrpCrv;
    return k;
  }
  const std::vector<uint16_t> grid = make_grid16(shape);
  // The size is in bytes, hence two per 16-bit entry.
  auto* table = static_cast<uint16_t*>(tw::ctx_alloc(engine.context, grid.size() * 2));
  std::memcpy(table, grid.data(), grid.size() * 2);
  if (kind == WideKind::kUniform) {
    zylInitIntrpHQType r{};
    r.inChannels = static_cast<uint16_t>(shape.inputs);
    // 11 input bits matches the >> 5 in convert_runs16. The outputs are full 16-bit values.
    r.inBits = 11;
    r.outChannels = static_cast<uint16_t>(shape.outputs);
    r.outBits = 16;
    // The uniform kernel takes a single point count from axis 0, so its rows must give every axis
    // the same count.
    r.gridPoints = static_cast<uint16_t>(shape.points[0]);
    r.gridTable = table;
    (three ? ZYL_Init3DtoNDTetraIntrpHQ : ZYL_Init4DtoNDTetraIntrpHQ)(engine.words(), &r, &k.state);
    k.apply = three ? ZYL_3DtoNDTetraInterpHQ : ZYL_4DtoNDTetraInterpHQ;
    k.kill = three ? ZYL_Kill3DtoNDTetraIntrpHQ : ZYL_Kill4DtoNDTetraIntrpHQ;
  } else {
    zylInitIntrpCrvHQType r{};
    r.inChannels = static_cast<uint16_t>(shape.inputs);
    r.inBits = 11;
    r.outChannels = static_cast<uint16_t>(shape.outputs);
    r.outBits = 16;
    for (int a = 0; a < shape.inputs; ++a) r.gridPoints[a] = static_cast<uint16_t>(shape.points[a]);
    r.gridTable = table;
    (three ? ZYL_Init3DtoNDTetraIntrpCrvHQ : ZYL_Init4DtoNDTetraIntrpCrvHQ)(engine.words(), &r, &k.state);
    k.apply = three ? ZYL_3DtoNDTetraInterpCrvHQ : ZYL_4DtoNDTetraInterpCrvHQ;
    k.kill = three ? ZYL_Kill3DtoNDTetraIntrpCrvHQ : ZYL_Kill4DtoNDTetraIntrpCrvHQ;
  }
  return k;
}

// The drivers' moves of 16-bit pixels in and out of 4-slot internal pixels
// at 11 bits, for a fixed shape.
template <int Inputs, int Outputs>
void convert_runs16(const uint16_t* in, uint16_t* out, uint16_t* work, unsigned long* context,
                    const WideKernel& k) {
  for (int start = 0; start < kPixels; start += kRun) {
    const uint16_t* src = in + static_cast<size_t>(start) * Inputs;
    for (int i = 0; i < kRun; ++i)
      for (int a = 0; a < Inputs; ++a) work[4 * i + 4 - Inputs + a] = src[i * Inputs + a] >> 5;
    k.apply(context, work, k.state, kRun);
    uint16_t* dst = out + static_cast<size_t>(start) * Outputs;
    for (int i = 0; i < kRun; ++i)
      for (int c = 0; c < Outputs; ++c) dst[i * Outputs + c] = work[4 * i + 4 - Outputs + c];
  }
}

// Times one 16-bit-table kernel. The per-axis 8-bit kind reuses the 8-bit pixels and movers; the
// other kinds use 16-bit pixels and the 11-bit movers.
void ours_wide(benchmark::State& bench, WideKind kind, Shape shape, Pattern pattern) {
  Engine engine;
  const WideKernel k = init_wide(engine, kind, shape);
  if (k.state == nullptr) {
    bench.SkipWithError("Init failed");
    return;
  }
  if (kind == WideKind::kPerAxis8) {
    const std::vector<uint8_t> in = make_pixels(shape.inputs, pattern);
    std::vector<uint8_t> out(static_cast<size_t>(kPixels) * shape.outputs);
    std::vector<uint16_t> work(static_cast<size_t>(kRun) * 4);
    auto convert = shape.inputs == 3 ? (shape.outputs == 3 ? convert_runs<3, 3> : convert_runs<3, 4>)
                                     : convert_runs<4, 4>;
    for (auto _ : bench) {
      convert(in.data(), out.data(), work.data(), engine.words(), k.state, k.apply);
      benchmark::DoNotOptimize(out.data());
    }
  } else {
    const std::vector<uint16_t> in = make_pixels16(shape.inputs, pattern);
    std::vector<uint16_t> out(static_cast<size_t>(kPixels) * shape.outputs);
    std::vector<uint16_t> work(static_cast<size_t>(kRun) * 4);
    auto convert = shape.inputs == 3
                       ? (shape.outputs == 3 ? convert_runs16<3, 3> : convert_runs16<3, 4>)
                       : convert_runs16<4, 4>;
    for (auto _ : bench) {
      convert(in.data(), out.data(), work.data(), engine.words(), k);
      benchmark::DoNotOptimize(out.data());
    }
  }
  bench.SetItemsProcessed(bench.iterations() * kPixels);
  // The kernel's state is released only after the timed loop, and always through the kill entry
  // point that matches its init.
  k.kill(engine.words(), k.state);
}

void lcms_wide(benchmark::State& bench, WideKind kind, Shape shape, Pattern pattern, bool optimise) {
  std::vector<uint16_t> table = make_grid16(shape);
  // The 8-bit kernels' table, widened back, so both evaluate the same grid.
  if (kind == WideKind::kPerAxis8)
    for (uint16_t& v : table) v = static_cast<uint16_t>((v >> 8) * 257);
  // Axes past inputs stay zero. For the uniform rows all used counts are equal, so this granular
  // CLUT matches the single-count grid of the hq kernel.
  cmsUInt32Number points[cmsMAXCHANNELS] = {};
  for (int a = 0; a < shape.inputs; ++a) points[a] = static_cast<cmsUInt32Number>(shape.points[a]);
  cmsHPROFILE link = tw_bench::lcms_clut_link(
      cmsStageAllocCLut16bitGranular(nullptr, points, shape.inputs, shape.outputs, table.data()),
      shape.inputs, shape.outputs);
  const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (optimise ? 0 : cmsFLAGS_NOOPTIMIZE);
  const bool eight = kind == WideKind::kPerAxis8;
  const cmsUInt32Number in_format =
      shape.inputs == 3 ? (eight ? TYPE_RGB_8 : TYPE_RGB_16) : (eight ? TYPE_CMYK_8 : TYPE_CMYK_16);
  const cmsUInt32Number out_format =
      shape.outputs == 3 ? (eight ? TYPE_RGB_8 : TYPE_RGB_16) : (eight ? TYPE_CMYK_8 : TYPE_CMYK_16);
  cmsHTRANSFORM xform = cmsCreateTransform(link, in_format, nullptr, out_format, INTENT_PERCEPTUAL, flags);
  const int bytes = eight ? 1 : 2;
  // Sized for the 16-bit case. For 8-bit it is replaced below by a vector of the same size, since
  // bytes is 1.
  std::vector<uint8_t> in(static_cast<size_t>(kPixels) * shape.inputs * bytes);
  if (eight) {
    in = make_pixels(shape.inputs, pattern);
  } else {
    const std::vector<uint16_t> wide = make_pixels16(shape.inputs, pattern);
    // Copies the 16-bit samples in native byte order, which the non-swapped TYPE_*_16 formats
    // read.
    std::memcpy(in.data(), wide.data(), in.size());
  }
  std::vector<uint8_t> out(static_cast<size_t>(kPixels) * shape.outputs * bytes);
  // Pixel sizes are given as channels times bytes per sample, to match the byte buffers in and
  // out.
  tw_bench::lcms_time_runs(bench, link, xform, in.data(), shape.inputs * bytes, out.data(),
                           shape.outputs * bytes, kPixels, kRun);
}

// Ten rows, random and image patterns (no flat), and three sides each give 60 registrations. Our
// side and both Little CMS sides share a name tail, which the reporter pairs on.
void register_wide() {
  struct Row {
    WideKind kind;
    Shape shape;
  } rows[] = {
      {WideKind::kUniform, {3, 3, {17, 17, 17}}}, {WideKind::kUniform, {3, 3, {33, 33, 33}}},
      {WideKind::kUniform, {3, 4, {17, 17, 17}}}, {WideKind::kUniform, {3, 4, {33, 33, 33}}},
      {WideKind::kUniform, {4, 4, {17, 17, 17, 17}}}, {WideKind::kUniform, {4, 4, {33, 33, 33, 33}}},
      {WideKind::kPerAxis8, {3, 3, {33, 17, 9}}}, {WideKind::kPerAxis8, {4, 4, {17, 9, 17, 9}}},
      {WideKind::kPerAxis16, {3, 3, {33, 17, 9}}}, {WideKind::kPerAxis16, {4, 4, {17, 9, 17, 9}}},
  };
  for (const Row& row : rows)
    for (Pattern p : {Pattern::kRandom, Pattern::kImage}) {
      const std::string tail = std::string(name_of(row.kind)) + "-" + shape_name(row.shape) + "/" + name_of(p);
      benchmark::RegisterBenchmark(("ours/" + tail).c_str(), ours_wide, row.kind, row.shape, p);
      benchmark::RegisterBenchmark(("lcms_exact/" + tail).c_str(), lcms_wide, row.kind, row.shape, p, false);
      benchmark::RegisterBenchmark(("lcms_optimised/" + tail).c_str(), lcms_wide, row.kind, row.shape, p, true);
    }
}

// Keeps each run's pixel rate and prints our rate over Little CMS's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Records items_per_second under each run's name. A later run with the same name replaces the
  // earlier rate.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // After the normal console output, prints one summary row per "ours/" case: its rate in Mpixel/s
  // and its rate over each Little CMS rate, so 400e6 against 100e6 prints 4.00.
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-36s %14s %14s %14s\n", "case", "Mpixel/s ours", "x lcms exact", "x lcms optim");
    for (const auto& [name, rate] : rates_) {
      // Only our rows drive the table. The substr(5) that follows strips the five characters of
      // "ours/".
      if (name.rfind("ours/", 0) != 0) continue;
      const std::string rest = name.substr(5);
      // If a Little CMS case did not run, for example because it was filtered out, operator[]
      // inserts 0 and the ratio prints as 0.00 instead of dividing by zero. The inserted keys do
      // not start with "ours/", so they never add rows.
      const double exact = rates_["lcms_exact/" + rest], optim = rates_["lcms_optimised/" + rest];
      std::printf("%-36s %14.1f %14.2f %14.2f\n", rest.c_str(), rate / 1e6,
                  exact > 0 ? rate / exact : 0.0, optim > 0 ? rate / optim : 0.0);
    }
  }

 private:
  // Ordered by name, so the summary lists cases alphabetically.
  std::map<std::string, double> rates_;
};

// Three shapes, two grid sizes, three patterns and three sides give 54 registrations with names
// such as "ours/3to4/g33/image".
void register_all() {
  const int shapes[][2] = {{3, 3}, {3, 4}, {4, 4}};
  for (const auto& shape : shapes)
    for (int g : {17, 33})
      for (Pattern p : {Pattern::kRandom, Pattern::kImage, Pattern::kFlat}) {
        const int in = shape[0], out = shape[1];
        const std::string tail = std::to_string(in) + "to" + std::to_string(out) + "/g" +
                                 std::to_string(g) + "/" + name_of(p);
        benchmark::RegisterBenchmark(("ours/" + tail).c_str(), ours, in, out, g, p);
        benchmark::RegisterBenchmark(("lcms_exact/" + tail).c_str(), lcms, in, out, g, p, false);
        benchmark::RegisterBenchmark(("lcms_optimised/" + tail).c_str(), lcms, in, out, g, p, true);
      }
}

}  // namespace

int main(int argc, char** argv) {
  // Every case is registered before Initialize parses the library's flags, so a filter passed on
  // the command line applies to all of them.
  register_all();
  register_wide();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // Runs through RatioReporter so the ratio table follows the usual output.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
