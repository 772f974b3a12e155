// A 10-page job through the driver's job procedures, in-process, over the
// stand-in layer (which fills each band with its pattern) and the stand-in
// plug-in (which writes each raster band's bytes to the printer's
// descriptor, /dev/null), beside the same bands made with the same pattern
// and written straight to /dev/null. The job is A4 at 150 dpi in 8-bit
// gray: 1240-byte lines, three bands a page.
// The ratio job / direct is printed at the end; the difference is the
// server's overhead (options, plug-in load, colour set-up, surface and band
// loop).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "driver02.h"
#include "job_cycle.h"

namespace {

constexpr int kPages = 10;
constexpr int kLineBytes = 1240;
const char kJob[] =
    "QZOEFLibName=oef_standin;QZColorMode=mono;QZPrtColorSpace=RGB;Resolution=150;PageSize=A4";


int sink() {
  static const int fd = open("/dev/null", O_WRONLY);
  return fd;
}

void BM_JobThroughServer(benchmark::State& state) {
  setenv("OEF_STANDIN_RAW", "1", 1);
  setenv("V5PL_STANDIN_BANDS", "1240,0,0", 1);
  unsetenv("V5PL_STANDIN_LOG");
  unsetenv("OEF_STANDIN_LOG");
  unsetenv("VKEPCM_STANDIN_LOG");
  int count;
  OpvpProcs02* procs;
  const int context = OpenPrinter(sink(), "TW-K100", &count, &procs);
  if (context < 0) std::abort();
  int32_t lines = 0;
  for (auto _ : state) {
    if (v5fnStartJob(context, kJob) != 0) std::abort();
    for (int page = 0; page < kPages; ++page) {
      if (v5fnStartPage(context, nullptr) != 0 || v5fnEndPage(context) != 0) std::abort();
    }
    lines = findPrinter(context)->line_count;
    if (v5fnEndJob(context) != 0) std::abort();
  }
  ClosePrinter(context);
  state.SetBytesProcessed(int64_t(state.iterations()) * kPages * lines * kLineBytes);
}

// The stand-in layer's band pattern: byte i of line y of band b.
void fill_band(uint8_t* data, int lines, int band) {
  for (int y = 0; y < lines; ++y) {
    for (int i = 0; i < kLineBytes; ++i) data[y * kLineBytes + i] = uint8_t(band * 31 + y * 7 + i);
  }
}

void BM_BandsStraightToFile(benchmark::State& state) {
  constexpr int kLines = 1754, kBandHeight = 845;
  std::vector<uint8_t> band(size_t(kBandHeight) * kLineBytes);
  for (auto _ : state) {
    for (int page = 0; page < kPages; ++page) {
      for (int b = 0, rows = 0; rows < kLines; ++b, rows += kBandHeight) {
        const int n = kBandHeight < kLines - rows ? kBandHeight : kLines - rows;
        fill_band(band.data(), kBandHeight, b);
        if (write(sink(), band.data(), size_t(n) * kLineBytes) < 0) std::abort();
      }
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPages * kLines * kLineBytes);
}

BENCHMARK(BM_JobThroughServer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandsStraightToFile)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double job = times_["BM_JobThroughServer"], direct = times_["BM_BandsStraightToFile"];
    if (direct > 0) std::printf("job through the server / bands straight to the file: %.3f\n", job / direct);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
