// Stand-in output-filter plug-in for tests. It writes one text line per
// band and per page to the printer's output descriptor:
//   BAND <kind> <lines>x<line bytes> <FNV-1a of the band's bytes>
//   PAGE <page> <line pixels>x<line count> format=<code> rotation=<mode> bands=<n>
// and appends every call with its decoded arguments to the file named by
// OEF_STANDIN_LOG, one line each.
//
// A raster line holds the page's planes one after another, each as long as
// the bytes per line the server passes: four planes (C, M, Y, K) for the
// format codes 3, 4 and 5 (with or without the printer's 0x80), one for any
// other. Attribute and interpolation lines are the bytes per line passed.
// The plug-in reads those lines and nothing more.
//
// With OEF_STANDIN_VASP set (non-empty), each raster band is written as
// printer data instead: the line
//   VASP <lines> <line bytes> <stream bytes>
// and then the band compressed into the VASP band stream with the
// reference layout of kVaspRefs (a previous byte, the byte above).
// standins/oefplugin/printer_data.h reads it back.
// With OEF_STANDIN_RAW set (non-empty) instead, each raster band's bytes are
// written as they came, nothing else.
// With OEF_STANDIN_RETRY_EINTR set (non-empty), a write interrupted by a
// signal is logged ("WriteInterrupted") and tried again, as a careful
// plug-in does; without it the plug-in gives up on the line or band.
// With OEF_STANDIN_ALARM_GUARD set (non-empty), every write is guarded the
// way many filters guard theirs: the plug-in's own SIGALRM handler,
// alarm(5) before the write, alarm(0) after it, and an interrupted write
// (by its alarm or by any other signal) logged and tried again.
// With OEF_STANDIN_OWN_SIGTERM set (non-empty), vkoefInit installs a
// SIGTERM handler of the plug-in's own that counts the signals it gets;
// vkoefCancelJob and vkoefTerm log that count ("CancelJob sigterms=<n>").
// With OEF_STANDIN_BLOCK_SIGNALS set to "write", vkoefRasterData blocks
// every signal and then writes its band; set to "spin", it blocks every
// signal and then computes forever.
// With OEF_STANDIN_FORK_HELPER set (non-empty), vkoefInit forks a helper
// process without exec that waits for signals, and vkoefTerm ends it with
// SIGTERM and waits for it ("Term helper=<how it ended>").
// With OEF_STANDIN_SIGPIPE set to "default", vkoefInit sets SIGPIPE to its
// default action; set to "handler", it installs a SIGPIPE handler of its
// own. vkoefEndJob logs the SIGPIPE disposition it sees then
// ("EndJob sigpipe=own|default|ignored").
// With OEF_STANDIN_ALARM_LEFT set (non-empty), vkoefTerm installs its own
// SIGALRM handler and leaves alarm(1) armed, as a filter that forgot its
// guard does.
// With OEF_STANDIN_SPAWN_HELPER set (non-empty), vkoefStartPage starts the
// program "sleep 30" with posix_spawn, as a filter starts a status monitor,
// logs "SpawnHelper <pid>" and leaves it running.
// With OEF_STANDIN_LOAD set, the library's constructor logs "Load" and then,
// for "sigterm-default", sets SIGTERM to its default action and sleeps 5 s;
// for "block-signals", blocks every signal. vkoefEndJob then logs the
// signals blocked in its call ("EndJob blocked=<count>").
//
// One source, several libraries (compile definitions):
//   OEF_NO_CANCEL        no vkoefCancelJob
//   OEF_NO_TERM          no vkoefTerm (the host must refuse to load it)
//   OEF_FAIL_START_JOB   vkoefStartJob answers 1
//   OEF_FAIL_END_PAGE    vkoefEndPage answers 1
//   OEF_CALIBRATION      vkoefStartJob hands back a calibration block of
//                        kVkoefCalibrationBytes bytes, byte i = i, and the
//                        calibration word 0x5a5a, when a type is above 0
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oef_plugin.h"
#ifdef OEF_VASP_OUTPUT
#include "bandpack.h"
#endif

#define OEF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Instance {
  int fd;
  int pages;
  int bands;  // of the current page
  VkoefPageRecord page;
};

FILE* g_log = nullptr;

void log_line(const char* f, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* f, ...) {
  if (g_log == nullptr) {
    const char* path = std::getenv("OEF_STANDIN_LOG");
    if (path == nullptr || (g_log = std::fopen(path, "a")) == nullptr) return;
  }
  va_list args;
  va_start(args, f);
  std::vfprintf(g_log, f, args);
  va_end(args);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

bool switched_on(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

volatile sig_atomic_t g_own_sigterms = 0;
void own_sigterm(int) { g_own_sigterms = g_own_sigterms + 1; }
void own_alarm(int) {}
void own_sigpipe(int) {}

bool switched_to(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, value) == 0;
}

// The helper of OEF_STANDIN_FORK_HELPER, as a status monitor would be.
pid_t g_helper = -1;

void start_helper() {
  g_helper = fork();
  if (g_helper != 0) return;
  // Only what is safe after a fork in a threaded process. The alarm ends a
  // helper whose host forgot it.
  alarm(30);
  for (;;) pause();
}

[[maybe_unused]] void end_helper() {
  if (g_helper <= 0) return;
  kill(g_helper, SIGTERM);
  int status = 0;
  while (waitpid(g_helper, &status, 0) < 0 && errno == EINTR) {
  }
  g_helper = -1;
  if (WIFSIGNALED(status)) {
    log_line("Term helper=signal%d", WTERMSIG(status));
  } else {
    log_line("Term helper=exit%d", WEXITSTATUS(status));
  }
}

extern "C" char** environ;

void spawn_helper() {
  char sleep_name[] = "sleep", seconds[] = "30";
  char* argv[] = {sleep_name, seconds, nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0) log_line("SpawnHelper %d", int(pid));
}

int blocked_signals() {
  sigset_t mask;
  if (pthread_sigmask(SIG_SETMASK, nullptr, &mask) != 0) return -1;
  int count = 0;
  for (int n = 1; n < NSIG; ++n) count += sigismember(&mask, n) == 1;
  return count;
}

// Runs inside the host's dlopen, before vkoefInit.
__attribute__((constructor)) void on_load() {
  const char* what = std::getenv("OEF_STANDIN_LOAD");
  if (what == nullptr || *what == '\0') return;
  log_line("Load %s", what);
  if (std::strcmp(what, "sigterm-default") == 0) {
    signal(SIGTERM, SIG_DFL);
    timespec left{5, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  } else if (std::strcmp(what, "block-signals") == 0) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
  }
}

const char* sigpipe_disposition() {
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  return now.sa_handler == own_sigpipe ? "own" : now.sa_handler == SIG_DFL ? "default" : "ignored";
}

// A write with the plug-in's own time limit: the handler is put in place
// before every write, as a filter that cannot trust its host does.
ssize_t guarded_write(int fd, const void* bytes, size_t n) {
  struct sigaction action {};
  action.sa_handler = own_alarm;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  alarm(5);
  const ssize_t w = write(fd, bytes, n);
  const int saved = errno;
  alarm(0);
  errno = saved;
  return w;
}

void write_bytes(const Instance* in, const void* bytes, size_t left) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  const bool guarded = switched_on("OEF_STANDIN_ALARM_GUARD");
  const bool retry = guarded || switched_on("OEF_STANDIN_RETRY_EINTR");
  while (left > 0) {
    const ssize_t w = guarded ? guarded_write(in->fd, p, left) : write(in->fd, p, left);
    if (w < 0 && errno == EINTR && retry) {
      log_line("WriteInterrupted");
      continue;
    }
    if (w <= 0) return;
    p += w;
    left -= size_t(w);
  }
}

void write_line(const Instance* in, const char* f, ...) __attribute__((format(printf, 2, 3)));
void write_line(const Instance* in, const char* f, ...) {
  char text[256];
  va_list args;
  va_start(args, f);
  const int n = std::vsnprintf(text, sizeof text, f, args);
  va_end(args);
  write_bytes(in, text, n < 0 ? 0 : size_t(n) < sizeof text ? size_t(n) : sizeof text - 1);
}

#ifdef OEF_VASP_OUTPUT
const BandRefs kVaspRefs = {1, 0, 1, 0, 0, 0, 0};

// The band's lines coded as one or more consecutive bands of the stream.
void write_vasp(const Instance* in, const uint8_t* data, int64_t bytes_per_line, int32_t lines) {
  if (data == nullptr || bytes_per_line <= 0 || lines <= 0) return;
  const size_t room = VASP_MAX_BAND_BYTES(size_t(bytes_per_line), size_t(lines));
  if (room > size_t(INT32_MAX)) return;
  uint8_t* stream = static_cast<uint8_t*>(std::malloc(room));
  if (stream == nullptr) return;
  size_t used = 0;
  for (int32_t done = 0; done < lines;) {
    int coded = 0;
    const int n = lVaspComp(data + size_t(done) * size_t(bytes_per_line), stream + used, int(bytes_per_line),
                            lines - done, int(room - used), 0, &coded, &kVaspRefs);
    if (coded <= 0) break;
    used += size_t(n);
    done += coded;
  }
  write_line(in, "VASP %d %lld %zu\n", lines, static_cast<long long>(bytes_per_line), used);
  write_bytes(in, stream, used);
  std::free(stream);
}
#else
void write_vasp(const Instance* in, const uint8_t*, int64_t bytes_per_line, int32_t lines) {
  write_line(in, "VASP %d %lld 0\n", lines, static_cast<long long>(bytes_per_line));
}
#endif

uint32_t fnv1a(const uint8_t* data, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; data != nullptr && i < n; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

// Planes of a raster line of the page's format.
int planes_of(int32_t format) {
  const int32_t code = format & 0x7f;
  return code >= 3 && code <= 5 ? 4 : 1;
}

int band(const char* kind, VkoefInstance instance, const uint8_t* data, int32_t bytes_per_line, int32_t zero1,
         int32_t lines, int32_t zero2) {
  Instance* in = static_cast<Instance*>(instance);
  const bool raster = std::strcmp(kind, "Raster") == 0;
  const int planes = raster && in != nullptr ? planes_of(in->page.raster_format) : 1;
  const int64_t line_bytes = int64_t(planes) * bytes_per_line;
  const size_t n = line_bytes > 0 && lines > 0 ? size_t(line_bytes) * size_t(lines) : 0;
  const bool raw = raster && switched_on("OEF_STANDIN_RAW");
  // Raw output without a log needs no checksum: the benchmark's path.
  const uint32_t sum = raw && std::getenv("OEF_STANDIN_LOG") == nullptr ? 0 : fnv1a(data, n);
  log_line("%sData %d %d %d %d %08x", kind, bytes_per_line, zero1, lines, zero2, sum);
  if (in == nullptr) return -1;
  ++in->bands;
  if (raw) {
    write_bytes(in, data, n);
  } else if (raster && switched_on("OEF_STANDIN_VASP")) {
    write_vasp(in, data, line_bytes, lines);
  } else {
    write_line(in, "BAND %s %dx%lld %08x\n", kind, lines, static_cast<long long>(line_bytes), sum);
  }
  return 0;
}

// The call's name, and with OEF_STANDIN_OWN_SIGTERM the SIGTERMs the
// plug-in's own handler has had.
[[maybe_unused]] void log_sigterms(const char* call) {
  if (switched_on("OEF_STANDIN_OWN_SIGTERM")) {
    log_line("%s sigterms=%d", call, int(g_own_sigterms));
  } else {
    log_line("%s", call);
  }
}

}  // namespace

OEF_EXPORT VkoefInstance vkoefInit(const char* printer_name, int output_fd) {
  log_line("Init %s %d", printer_name != nullptr ? printer_name : "null", output_fd);
  if (switched_on("OEF_STANDIN_OWN_SIGTERM")) {
    struct sigaction action {};
    action.sa_handler = own_sigterm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
  }
  if (switched_to("OEF_STANDIN_SIGPIPE", "default")) {
    signal(SIGPIPE, SIG_DFL);
  } else if (switched_to("OEF_STANDIN_SIGPIPE", "handler")) {
    struct sigaction action {};
    action.sa_handler = own_sigpipe;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
  }
  if (switched_on("OEF_STANDIN_FORK_HELPER")) start_helper();
#ifdef OEF_NO_TERM
  // Nothing would ever end an instance of this variant: it keeps one.
  static Instance kept;
  Instance* in = &kept;
#else
  Instance* in = static_cast<Instance*>(std::calloc(1, sizeof(Instance)));
#endif
  if (in != nullptr) in->fd = output_fd;
  return in;
}

OEF_EXPORT int vkoefStartJob(VkoefInstance instance, const VkoefOptionPair* options, int32_t device_type,
                             int32_t calibration_type, VkoefCalibration* calibration) {
  char pairs[512] = "";
  for (const VkoefOptionPair* p = options; p != nullptr; p = p->next) {
    const size_t used = std::strlen(pairs);
    std::snprintf(pairs + used, sizeof pairs - used, "%s%s=%s", used ? ";" : "", p->key, p->value);
  }
  log_line("StartJob [%s] %d %d", pairs, device_type, calibration_type);
#ifdef OEF_CALIBRATION
  if (calibration != nullptr && (device_type > 0 || calibration_type > 0)) {
    uint8_t* block = static_cast<uint8_t*>(std::malloc(kVkoefCalibrationBytes));
    if (block == nullptr) return 1;
    for (int i = 0; i < kVkoefCalibrationBytes; ++i) block[i] = uint8_t(i);
    calibration->data = block;
    calibration->word = 0x5a5a;
  }
#else
  (void)calibration;
#endif
#ifdef OEF_FAIL_START_JOB
  return 1;
#else
  return instance != nullptr ? 0 : 1;
#endif
}

OEF_EXPORT int vkoefEndJob(VkoefInstance instance) {
  if (switched_on("OEF_STANDIN_SIGPIPE")) {
    log_line("EndJob sigpipe=%s", sigpipe_disposition());
  } else if (switched_on("OEF_STANDIN_LOAD")) {
    log_line("EndJob blocked=%d", blocked_signals());
  } else {
    log_line("EndJob");
  }
  return instance != nullptr ? 0 : -1;
}

OEF_EXPORT int vkoefStartPage(VkoefInstance instance, const VkoefPageRecord* page) {
  if (page == nullptr) {
    log_line("StartPage null");
    return -1;
  }
  log_line("StartPage %d %d %d %d %d", page->line_pixels, page->line_count, page->raster_format, page->rotation,
           page->reserved);
  if (switched_on("OEF_STANDIN_SPAWN_HELPER")) spawn_helper();
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return -1;
  in->page = *page;
  in->bands = 0;
  return 0;
}

OEF_EXPORT int vkoefEndPage(VkoefInstance instance) {
  log_line("EndPage");
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return -1;
  ++in->pages;
  write_line(in, "PAGE %d %dx%d format=%d rotation=%d bands=%d\n", in->pages, in->page.line_pixels,
             in->page.line_count, in->page.raster_format, in->page.rotation, in->bands);
#ifdef OEF_FAIL_END_PAGE
  return 1;
#else
  return 0;
#endif
}

OEF_EXPORT int vkoefRasterData(VkoefInstance instance, const uint8_t* data, int32_t bytes_per_line, int32_t zero1,
                               int32_t lines, int32_t zero2) {
  if (switched_on("OEF_STANDIN_BLOCK_SIGNALS")) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    if (switched_to("OEF_STANDIN_BLOCK_SIGNALS", "spin")) {
      log_line("RasterData spinning");
      for (volatile unsigned long turns = 0;; turns = turns + 1) {
      }
    }
  }
  return band("Raster", instance, data, bytes_per_line, zero1, lines, zero2);
}

OEF_EXPORT int vkoefAttributeData(VkoefInstance instance, const uint8_t* data, int32_t bytes_per_line,
                                  int32_t zero1, int32_t lines, int32_t zero2) {
  return band("Attribute", instance, data, bytes_per_line, zero1, lines, zero2);
}

OEF_EXPORT int vkoefInterpData(VkoefInstance instance, const uint8_t* data, int32_t bytes_per_line, int32_t zero1,
                               int32_t lines, int32_t zero2) {
  return band("Interp", instance, data, bytes_per_line, zero1, lines, zero2);
}

OEF_EXPORT int vkoefStartDoc(VkoefInstance, const char* text) {
  log_line("StartDoc %s", text != nullptr ? text : "null");
  return 0;
}

OEF_EXPORT int vkoefEndDoc(VkoefInstance) {
  log_line("EndDoc");
  return 0;
}

#ifndef OEF_NO_CANCEL
OEF_EXPORT int vkoefCancelJob(VkoefInstance) {
  log_sigterms("CancelJob");
  return 0;
}
#endif

#ifndef OEF_NO_TERM
OEF_EXPORT int vkoefTerm(VkoefInstance instance) {
  log_sigterms("Term");
  end_helper();
  if (switched_on("OEF_STANDIN_ALARM_LEFT")) {
    struct sigaction action {};
    action.sa_handler = own_alarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(1);
  }
  std::free(instance);
  if (g_log != nullptr) {
    std::fclose(g_log);
    g_log = nullptr;
  }
  return 0;
}
#endif

// The entry types the host binds with, checked against the definitions.
static_assert(sizeof(&vkoefInit) == sizeof(VkoefInitFn), "");
[[maybe_unused]] static const VkoefInitFn kInit = vkoefInit;
[[maybe_unused]] static const VkoefStartJobFn kStartJob = vkoefStartJob;
[[maybe_unused]] static const VkoefStartPageFn kStartPage = vkoefStartPage;
[[maybe_unused]] static const VkoefBandFn kRaster = vkoefRasterData;
[[maybe_unused]] static const VkoefInstanceFn kEndPage = vkoefEndPage;
[[maybe_unused]] static const VkoefStartDocFn kStartDoc = vkoefStartDoc;
