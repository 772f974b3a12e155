#include "server.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "request_stubs.h"

namespace vdserver {

ServerBinding g_binding{};
RpcContext* g_rpc_context = nullptr;

namespace {

constexpr int32_t kReadyCode = 1000;

volatile sig_atomic_t g_stop_requested = 0;
// Set by the first install_sigterm_handler().
bool g_sigterm_installed = false;
// The handler writes a byte to the write end once it has raised the flag;
// the transport's waits and the watchdog poll the read end, and nobody
// reads it, so the first byte keeps it readable for all of them. Both ends
// are non-blocking: a handler must never block, and one byte is all a wait
// needs.
int g_stop_pipe[2] = {-1, -1};
bool g_watchdog_started = false;

// The server's own SIGTERM disposition: empty mask and no flags, so a
// blocked system call is interrupted rather than restarted.
const struct sigaction& server_action() {
  static const struct sigaction action = [] {
    struct sigaction a {};
    a.sa_handler = sigtermHandler;
    sigemptyset(&a.sa_mask);
    a.sa_flags = 0;
    return a;
  }();
  return action;
}

const sigset_t& sigterm_set() {
  static const sigset_t set = [] {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTERM);
    return s;
  }();
  return set;
}

// The grace timer. Plug-ins run in this process and may call alarm(), take
// SIGALRM or SIGTERM for themselves or block signals, so the timer is
// nothing they can reach: a thread of its own with every signal blocked,
// which sleeps on a monotonic clock once the stop pipe turns readable and
// then abandons whatever still runs (a plug-in retrying its write, a long
// request, the clean-up itself). A clean stop that ends first simply exits.
void* watchdog(void*) {
  pollfd pfd{g_stop_pipe[0], POLLIN, 0};
  for (;;) {
    const int ready = poll(&pfd, 1, -1);
    if (ready > 0 && (pfd.revents & POLLIN) != 0) break;
    // Without a readable pipe nothing can wake this thread any more; a
    // spurious timer must never end a server that was not asked to stop.
    if (ready > 0 || errno != EINTR) return nullptr;
  }
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += kStopGraceSeconds;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
  _exit(kExitStopped);
}

// Started before the handler is first installed, so before any plug-in is
// loaded. The thread is created with every signal blocked and keeps them
// blocked: SIGTERM always runs on another thread, never on the one that
// must outlive a stuck clean-up.
bool start_watchdog() {
  if (g_watchdog_started) return true;
  sigset_t all, saved;
  sigfillset(&all);
  if (pthread_sigmask(SIG_SETMASK, &all, &saved) != 0) return false;
  pthread_attr_t attributes;
  bool started = pthread_attr_init(&attributes) == 0;
  if (started) {
    pthread_t thread;
    started = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
              pthread_create(&thread, &attributes, watchdog, nullptr) == 0;
    pthread_attr_destroy(&attributes);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  g_watchdog_started = started;
  return started;
}

// A descriptor word must be a whole decimal number: "-i abc" would
// otherwise silently serve descriptor 0.
bool parse_descriptor(const char* text, int* fd) {
  char* end;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  *fd = static_cast<int>(value);
  return true;
}

// Words after the program name: -i and -o (judged by their second character
// only) take the next word; words not starting with '-' are ignored.
bool parse_command_line(int argc, char** argv, int* input_fd, int* output_fd) {
  *input_fd = *output_fd = -1;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (word[0] != '-') continue;
    const char option = word[1];
    if ((option != 'i' && option != 'o') || i + 1 >= argc) return false;
    if (!parse_descriptor(argv[++i], option == 'i' ? input_fd : output_fd)) return false;
  }
  return *input_fd >= 0 && *output_fd >= 0;
}

int stop(RpcContext* context) {
  if (g_binding.on_stop != nullptr) g_binding.on_stop();
  if (context == g_rpc_context) {
    releaseRpcContext();
  } else {
    oprpc_free(context);
  }
  return kExitStopped;
}

SStub stub_for(int32_t request) {
  if (request >= kFirstRequest10 && request <= kLastRequest10) return sstubs_10[size_t(request - kFirstRequest10)];
  if (request >= kFirstRequest02 && request <= kLastRequest02) return sstubs_02[size_t(request - kFirstRequest02)];
  return nullptr;
}

}  // namespace

int install_sigterm_handler() {
  if (g_stop_pipe[0] < 0 && pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  if (!start_watchdog()) return -1;
  if (sigaction(SIGTERM, &server_action(), nullptr) != 0) return -1;
  if (sigprocmask(SIG_UNBLOCK, &sigterm_set(), nullptr) != 0) return -1;
  g_sigterm_installed = true;
  if (g_rpc_context != nullptr) rpc_arm_stop(g_rpc_context, &g_stop_requested, g_stop_pipe[0]);
  return 0;
}

bool stop_requested() { return g_stop_requested != 0; }

SigtermWindow::SigtermWindow() : opened_(g_sigterm_installed) {
  if (opened_) sigprocmask(SIG_UNBLOCK, &sigterm_set(), &saved_);
}

SigtermWindow::~SigtermWindow() {
  if (!opened_) return;
  sigaction(SIGTERM, &server_action(), nullptr);
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

int serve(RpcContext* context) {
  for (;;) {
    uint32_t sequence;
    const int got = rpc_receive(context, true, &sequence);
    if (stop_requested()) return stop(context);
    if (got <= 0) return kExitFailure;
    int32_t request;
    if (oprpc_getBytes(context, &request, sizeof request) != 0) {
      std::fputs("getPkt error\n", stderr);
      return kExitFailure;
    }
    const SStub stub = stub_for(request);
    if (stub == nullptr) {
      std::fprintf(stderr, "%s(%d) Unknown request number [%d]\n", "oprpc_mainLoop", 2559, request);
      return kExitFailure;
    }
    const int served = stub(context, static_cast<int32_t>(sequence));
    if (stop_requested()) return stop(context);
    if (served < 0) return kExitFailure;
    if (oprpc_nextPkt(context) != 0) return kExitFailure;
  }
}

int server_main(int argc, char** argv) {
  int input_fd, output_fd;
  if (!parse_command_line(argc, argv, &input_fd, &output_fd)) {
    std::fprintf(stderr, "Usage:%s -i <inputFd> -o <outputFd>\n", argc > 0 ? argv[0] : "vdserver");
    return kExitFailure;
  }
  // A client that stops reading must end the server through a failed write
  // (status 2), not kill it with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  bind_generations(&g_binding);
  g_rpc_context = oprpc_init(input_fd, output_fd);
  if (g_rpc_context == nullptr) {
    std::fputs("Can't initialize RPC\n", stderr);
    return kExitFailure;
  }
  if (oprpc_putPktHeader(g_rpc_context, -1, kReadyCode) < 0 || oprpc_putPktEnd(g_rpc_context) != 0 ||
      oprpc_flush(g_rpc_context) != 0) {
    std::fputs("Can't send RPC Ready\n", stderr);
    return kExitFailure;
  }
  return serve(g_rpc_context);
}

}  // namespace vdserver

extern "C" void sigtermHandler(int) {
  const int saved_errno = errno;
  vdserver::g_stop_requested = 1;
  // Wakes the transport's waits and starts the watchdog's grace period,
  // which counts from the first byte: a later SIGTERM's byte neither
  // restarts nor extends it. A failed write (a pipe already full of them)
  // leaves nothing to do.
  const char wake = 1;
  const ssize_t woken = write(vdserver::g_stop_pipe[1], &wake, 1);
  (void)woken;
  errno = saved_errno;
}

extern "C" void releaseRpcContext(void) {
  oprpc_free(vdserver::g_rpc_context);
  vdserver::g_rpc_context = nullptr;
}

extern "C" void vdapiLog(const char*, ...) {}

int oprpc_mainLoop(RpcContext* context) { return vdserver::serve(context); }
