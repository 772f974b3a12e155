// The band codec beside zlib level 1 (compress2/uncompress) and a PackBits
// coder, on full-page printer rasters coded in bands of 64 lines. Every
// coder sees the same bands; speeds are raw (uncompressed) MB/s, the ratio
// is coded bytes / raw bytes. A summary table follows the benchmark lines;
// run with --benchmark_repetitions=N on a busy machine, and it shows the
// median repetition of each (the fastest one flatters whichever coder had a
// lucky quiet moment).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bandpack.h"
#include "raster_fixtures.h"

namespace {

using raster_fixtures::Raster;

constexpr int kBandLines = 64;

// A page with the reference layout a driver gives its kind of raster.
struct Page {
  Raster raster;
  BandRefs refs;
};

// Left 1 and 2 (dither pairs), the line above and the line 16 up (the
// ordered-dither period): the layout for text, dither and solid bands.
constexpr BandRefs kDitherRefs = {1, 2, 1, 16, 0, 0, 0};
// A 15-degree screen with 8-pixel cells repeats about one byte over and two
// lines up: left 1 and 4, the line above, and two lines up one byte left.
constexpr BandRefs kScreenRefs = {1, 4, 1, 2, 0, 1, 0};
// Contone: the byte to the left and the one above.
constexpr BandRefs kContoneRefs = {1, 0, 1, 0, 0, 0, 0};

const std::vector<Page> &pages() {
  static const std::vector<Page> all = [] {
    // A4 at 300 dpi: 2480 x 3508 pixels.
    std::vector<Page> v;
    v.push_back({raster_fixtures::text_page(2480, 3508), kDitherRefs});
    v.push_back({raster_fixtures::dither_photo(2480, 3508), kDitherRefs});
    v.push_back({raster_fixtures::rotated_screen(2480, 3508), kScreenRefs});
    v.push_back({raster_fixtures::contone(1240, 1754), kContoneRefs});
    v.push_back({raster_fixtures::scanned_photo(2480, 3508), kScreenRefs});
    v.push_back({raster_fixtures::solid("all_zero", 310, 3508, 0x00), kDitherRefs});
    v.push_back({raster_fixtures::solid("all_ff", 310, 3508, 0xFF), kDitherRefs});
    Raster odd = raster_fixtures::text_page(2477, 3508, 5);
    odd.name = "text_odd_width";
    v.push_back({odd, kDitherRefs});
    return v;
  }();
  return all;
}

// --- PackBits (TIFF), one line at a time ------------------------------------

size_t packbits_encode(const uint8_t *src, size_t n, uint8_t *dst) {
  uint8_t *out = dst;
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && src[i + run] == src[i]) ++run;
    if (run >= 3 || (run == 2 && i + 2 == n)) {
      *out++ = uint8_t(257 - run);
      *out++ = src[i];
      i += run;
      continue;
    }
    // A literal stretch up to the next run of three.
    size_t start = i, len = 0;
    while (i < n && len < 128) {
      if (i + 2 < n && src[i] == src[i + 1] && src[i] == src[i + 2]) break;
      ++i;
      ++len;
    }
    *out++ = uint8_t(len - 1);
    for (size_t k = 0; k < len; ++k) *out++ = src[start + k];
  }
  return size_t(out - dst);
}

size_t packbits_decode(const uint8_t *src, size_t n, uint8_t *dst) {
  uint8_t *out = dst;
  size_t i = 0;
  while (i < n) {
    int8_t h = int8_t(src[i++]);
    if (h >= 0) {
      for (int k = 0; k <= h; ++k) *out++ = src[i++];
    } else if (h != -128) {
      for (int k = 0; k < 1 - h; ++k) *out++ = src[i];
      ++i;
    }
  }
  return size_t(out - dst);
}

// --- Coded forms, made once ---------------------------------------------------

struct Coded {
  std::vector<uint8_t> bytes;
  std::vector<size_t> offsets;  // band (zlib) or line (PackBits) starts, then the end
};

Coded vasp_code(const Raster &r, const BandRefs &refs) {
  Coded c;
  std::vector<uint8_t> band(size_t(VASP_MAX_BAND_BYTES(r.line_bytes, kBandLines)));
  for (int line = 0; line < r.lines;) {
    int done = 0;
    int want = std::min(kBandLines, r.lines - line);
    int n = lVaspComp(r.line(line), band.data(), r.line_bytes, want, int(band.size()), 0, &done, &refs);
    c.offsets.push_back(c.bytes.size());
    c.bytes.insert(c.bytes.end(), band.begin(), band.begin() + n);
    line += done;
  }
  c.offsets.push_back(c.bytes.size());
  return c;
}

Coded zlib_code(const Raster &r) {
  Coded c;
  std::vector<uint8_t> band(compressBound(uLong(r.line_bytes) * kBandLines));
  for (int line = 0; line < r.lines; line += kBandLines) {
    int want = std::min(kBandLines, r.lines - line);
    uLongf n = band.size();
    compress2(band.data(), &n, r.line(line), uLong(r.line_bytes) * want, 1);
    c.offsets.push_back(c.bytes.size());
    c.bytes.insert(c.bytes.end(), band.begin(), band.begin() + n);
  }
  c.offsets.push_back(c.bytes.size());
  return c;
}

Coded packbits_code(const Raster &r) {
  Coded c;
  std::vector<uint8_t> line(size_t(r.line_bytes) * 2 + 8);
  for (int k = 0; k < r.lines; ++k) {
    size_t n = packbits_encode(r.line(k), size_t(r.line_bytes), line.data());
    c.offsets.push_back(c.bytes.size());
    c.bytes.insert(c.bytes.end(), line.begin(), line.begin() + n);
  }
  c.offsets.push_back(c.bytes.size());
  return c;
}

void report(benchmark::State &state, const Raster &r, size_t coded) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.bytes.size()));
  state.counters["ratio"] = double(coded) / double(r.bytes.size());
}

// --- Benchmarks ---------------------------------------------------------------

void BM_VaspEncode(benchmark::State &state, const Page *page) {
  const Raster *r = &page->raster;
  std::vector<uint8_t> band(size_t(VASP_MAX_BAND_BYTES(r->line_bytes, kBandLines)));
  size_t coded = 0;
  for (auto _ : state) {
    coded = 0;
    for (int line = 0; line < r->lines;) {
      int done = 0;
      int want = std::min(kBandLines, r->lines - line);
      coded += size_t(lVaspComp(r->line(line), band.data(), r->line_bytes, want, int(band.size()), 0,
                                &done, &page->refs));
      line += done;
    }
    benchmark::DoNotOptimize(band.data());
  }
  report(state, *r, coded);
}

void BM_VaspDecode(benchmark::State &state, const Page *page) {
  const Raster *r = &page->raster;
  const Coded c = vasp_code(*r, page->refs);
  std::vector<uint8_t> out(r->bytes.size());
  for (auto _ : state) {
    const uint8_t *src = c.bytes.data();
    int left = int(c.bytes.size());
    int got = lVaspDecode(&src, out.data(), r->line_bytes, r->lines, &left, 0, &page->refs);
    if (got != r->lines) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != r->bytes) state.SkipWithError("round trip differs");
  report(state, *r, c.bytes.size());
}

void BM_Zlib1Compress(benchmark::State &state, const Page *page) {
  const Raster *r = &page->raster;
  std::vector<uint8_t> band(compressBound(uLong(r->line_bytes) * kBandLines));
  size_t coded = 0;
  for (auto _ : state) {
    coded = 0;
    for (int line = 0; line < r->lines; line += kBandLines) {
      int want = std::min(kBandLines, r->lines - line);
      uLongf n = band.size();
      compress2(band.data(), &n, r->line(line), uLong(r->line_bytes) * want, 1);
      coded += n;
    }
    benchmark::DoNotOptimize(band.data());
  }
  report(state, *r, coded);
}

void BM_ZlibUncompress(benchmark::State &state, const Page *page) {
  const Raster *r = &page->raster;
  const Coded c = zlib_code(*r);
  std::vector<uint8_t> out(r->bytes.size());
  for (auto _ : state) {
    uint8_t *at = out.data();
    for (size_t b = 0; b + 1 < c.offsets.size(); ++b) {
      uLongf n = uLongf(out.data() + out.size() - at);
      uncompress(at, &n, c.bytes.data() + c.offsets[b], c.offsets[b + 1] - c.offsets[b]);
      at += n;
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != r->bytes) state.SkipWithError("round trip differs");
  report(state, *r, c.bytes.size());
}

void BM_PackBitsEncode(benchmark::State &state, const Page *page) {
  const Raster *r = &page->raster;
  std::vector<uint8_t> line(size_t(r->line_bytes) * 2 + 8);
  size_t coded = 0;
  for (auto _ : state) {
    coded = 0;
    for (int k = 0; k < r->lines; ++k) coded += packbits_encode(r->line(k), size_t(r->line_bytes), line.data());
    benchmark::DoNotOptimize(line.data());
  }
  report(state, *r, coded);
}

void BM_PackBitsDecode(benchmark::State &state, const Page *page) {
  const Raster *r = &page->raster;
  const Coded c = packbits_code(*r);
  std::vector<uint8_t> out(r->bytes.size());
  for (auto _ : state) {
    uint8_t *at = out.data();
    for (size_t k = 0; k + 1 < c.offsets.size(); ++k)
      at += packbits_decode(c.bytes.data() + c.offsets[k], c.offsets[k + 1] - c.offsets[k], at);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != r->bytes) state.SkipWithError("round trip differs");
  report(state, *r, c.bytes.size());
}

// Collects the rate and ratio of every run for the summary table.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.error_occurred) continue;
      auto rate = run.counters.find("bytes_per_second");
      auto ratio = run.counters.find("ratio");
      if (rate == run.counters.end() || ratio == run.counters.end()) continue;
      if (run.run_type == Run::RT_Aggregate) continue;
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find("/min_time"));
      name = name.substr(0, name.find("/repeats"));
      rates[name].push_back(rate->second.value / 1e6);
      ratios[name] = ratio->second.value;
    }
  }
  struct Result {
    double mbps = 0, ratio = 0;
  };
  // The median rate of a run's repetitions (the upper one of an even count).
  Result result(const std::string &name) const {
    auto it = rates.find(name);
    if (it == rates.end()) return {};
    std::vector<double> v = it->second;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return {v[v.size() / 2], ratios.at(name)};
  }
  std::map<std::string, std::vector<double>> rates;
  std::map<std::string, double> ratios;
};

}  // namespace

int main(int argc, char **argv) {
  // compress2 and uncompress allocate and free a few hundred KiB per call;
  // keep glibc from handing that memory back to the kernel every time, or
  // zlib's figures measure page faults.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 256 << 20);

  const char *coders[] = {"VaspEncode", "VaspDecode", "Zlib1Compress", "ZlibUncompress",
                          "PackBitsEncode", "PackBitsDecode"};
  void (*fns[])(benchmark::State &, const Page *) = {BM_VaspEncode,    BM_VaspDecode,
                                                     BM_Zlib1Compress, BM_ZlibUncompress,
                                                     BM_PackBitsEncode, BM_PackBitsDecode};
  for (const Page &page : pages())
    for (int i = 0; i < 6; ++i)
      benchmark::RegisterBenchmark((std::string(coders[i]) + "/" + page.raster.name).c_str(), fns[i], &page)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.3);
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // With --benchmark_repetitions, the median repetition of each run.
  auto get = [&](const char *coder, const std::string &page) {
    return reporter.result(std::string(coder) + "/" + page);
  };
  std::printf("\n%-16s %9s %9s %6s | %9s %9s %6s | %9s %9s | %7s %7s %7s\n", "page (MB/s)", "vasp-enc",
              "zlib1-enc", "x", "vasp-dec", "inflate", "x", "pb-enc", "pb-dec", "vasp", "zlib1", "packbits");
  for (const Page &page : pages()) {
    const std::string &name = page.raster.name;
    auto ve = get("VaspEncode", name), vd = get("VaspDecode", name);
    auto ze = get("Zlib1Compress", name), zd = get("ZlibUncompress", name);
    auto pe = get("PackBitsEncode", name), pd = get("PackBitsDecode", name);
    if (ve.mbps == 0 || ze.mbps == 0) continue;
    std::printf("%-16s %9.0f %9.0f %6.2f | %9.0f %9.0f %6.2f | %9.0f %9.0f | %7.4f %7.4f %7.4f\n",
                name.c_str(), ve.mbps, ze.mbps, ve.mbps / ze.mbps, vd.mbps, zd.mbps,
                zd.mbps ? vd.mbps / zd.mbps : 0.0, pe.mbps, pd.mbps, ve.ratio, ze.ratio, pe.ratio);
  }
  benchmark::Shutdown();
  return 0;
}
