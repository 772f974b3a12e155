// Ghostscript printing one document three ways in the same run, one whole
// print per iteration:
//   Server: the opvp device loads the test driver library, which forwards
//     every call over the pipes to vdserver_standin (the shipped server's
//     sources over the stand-in layer, which renders, and the stand-in
//     plug-in, which writes the bands through the band codec);
//   InProcess: the same driver procedures loaded into Ghostscript, no pipes;
//   Raster: Ghostscript alone, straight to a gray raster at the same
//     resolution;
//   Reference: like Server, with another build's driver library and server
//     (environment VDSERVER_REFERENCE_SHIM and VDSERVER_REFERENCE_SERVER), to
//     compare two versions in one run; skipped when they are not set.
// The document is Ghostscript's image-qa.ps: six pages at 150 dpi that reach
// the driver as about 1.8 million small images, drawn as rectangles, so
// almost every layer call is its own request of a few dozen bytes. Printing
// it measures what the transport adds per request when requests are many
// and small.
//
// Besides the wall time each run reports cpu_s, the processor time of
// Ghostscript and everything it started (the server included), which a
// loaded machine disturbs less. The ratios server / in-process and
// server / raster are printed at the end, for wall and processor time.
//
// Usage: vdserver_document [benchmark flags] [document.ps]
#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

std::string g_document;
std::string g_scratch;

enum class Route { kServer, kInProcess, kRaster, kReference };

// image-qa.ps of the installed Ghostscript, whatever its version folder.
std::string find_image_qa() {
  glob_t found{};
  std::string path;
  if (glob("/usr/share/ghostscript/*/lib/image-qa.ps", 0, nullptr, &found) == 0 &&
      found.gl_pathc > 0) {
    path = found.gl_pathv[found.gl_pathc - 1];
  }
  globfree(&found);
  return path;
}

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The environment without the stand-ins' logs (a log line per layer call
// would be what is measured), plus the settings of a real print.
std::vector<std::string> print_environment(const char* server) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "V5PL_STANDIN_", 13) != 0 && std::strncmp(*e, "OEF_STANDIN_", 12) != 0 &&
        std::strncmp(*e, "VDSERVER_", 9) != 0) {
      env.emplace_back(*e);
    }
  }
  env.emplace_back("V5PL_STANDIN_RENDER=1");
  env.emplace_back("OEF_STANDIN_VASP=1");
  env.emplace_back(std::string("VDSERVER_SHIM_SERVER=") + server);
  return env;
}

// One print; false when Ghostscript fails.
bool print(Route route) {
  std::vector<std::string> args = {"gs", "-q", "-r150", "-dBATCH", "-dNOPAUSE", "-dSAFER"};
  const std::string output = g_scratch + "/out.bin";
  if (route == Route::kRaster) {
    args.push_back("-sDEVICE=pgmraw");
  } else {
    args.push_back("-sDEVICE=opvp");
    const char* driver = route == Route::kServer      ? OPVP_SHIM_PATH
                         : route == Route::kInProcess ? OPVP_INPROCESS_PATH
                                                      : std::getenv("VDSERVER_REFERENCE_SHIM");
    args.push_back(std::string("-sDriver=") + driver);
    args.push_back("-sModel=TW-K100");
    args.push_back(
        "-sJobInfo=QZOEFLibName=oef_standin;QZColorMode=mono;QZPrtColorSpace=RGB;Resolution=150");
  }
  args.push_back("-sOutputFile=" + output);
  args.push_back(g_document);

  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* reference_server = std::getenv("VDSERVER_REFERENCE_SERVER");
  std::vector<std::string> env_text =
      print_environment(route == Route::kReference ? reference_server : VDSERVER_STANDIN_PATH);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);

  // The document prints its test names on standard output.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, "gs", &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Print(benchmark::State& state, Route route) {
  if (g_document.empty()) {
    state.SkipWithError("image-qa.ps not found: install ghostscript or name a document");
    return;
  }
  if (route == Route::kInProcess && std::strlen(OPVP_INPROCESS_PATH) == 0) {
    state.SkipWithError("the in-process driver is not built in this configuration");
    return;
  }
  if (route == Route::kReference && (std::getenv("VDSERVER_REFERENCE_SHIM") == nullptr ||
                                     std::getenv("VDSERVER_REFERENCE_SERVER") == nullptr)) {
    state.SkipWithError("no reference build named");
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    const double before = children_cpu_seconds();
    if (!print(route)) {
      state.SkipWithError("Ghostscript failed");
      return;
    }
    cpu += children_cpu_seconds() - before;
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(BM_Print, Server, Route::kServer)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Print, InProcess, Route::kInProcess)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Print, Raster, Route::kRaster)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Print, Reference, Route::kReference)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// Keeps each run's wall and processor time, summed over repetitions, to
// print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      Totals& t = totals_[run.run_name.function_name];
      t.wall += run.GetAdjustedRealTime();
      const auto cpu = run.counters.find("cpu_s");
      if (cpu != run.counters.end()) t.cpu += cpu->second.value;
      ++t.runs;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void ratio(const char* what, const char* a, const char* b) {
    if (!totals_.count(a) || !totals_.count(b)) return;
    const Totals& x = totals_[a];
    const Totals& y = totals_[b];
    std::printf("%s: wall %.2f (%.1f s / %.1f s), processor %.2f (%.1f s / %.1f s)\n", what,
                (x.wall / x.runs) / (y.wall / y.runs), x.wall / x.runs, y.wall / y.runs,
                (x.cpu / x.runs) / (y.cpu / y.runs), x.cpu / x.runs, y.cpu / y.runs);
  }

 private:
  struct Totals {
    double wall = 0, cpu = 0;
    int runs = 0;
  };
  std::map<std::string, Totals> totals_;
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  g_document = argc > 1 ? argv[1] : find_image_qa();
  char folder[] = "/tmp/vdserver_document_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  g_scratch = folder;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ratio("server / in-process", "BM_Print/Server", "BM_Print/InProcess");
  reporter.ratio("server / raster", "BM_Print/Server", "BM_Print/Raster");
  reporter.ratio("in-process / raster", "BM_Print/InProcess", "BM_Print/Raster");
  reporter.ratio("server / reference", "BM_Print/Server", "BM_Print/Reference");
  reporter.ratio("reference / in-process", "BM_Print/Reference", "BM_Print/InProcess");
  benchmark::Shutdown();
  unlink((g_scratch + "/out.bin").c_str());
  rmdir(g_scratch.c_str());
  return 0;
}
