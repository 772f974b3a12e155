#include "server.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "request_stubs.h"

namespace vdserver {

ServerBinding g_binding{};
RpcContext* g_rpc_context = nullptr;

namespace {

constexpr int32_t kReadyCode = 1000;

// Raised by the handler, on the main thread or on the watchdog's, and read
// by the main thread: an atomic that takes no lock is safe in a handler and
// between threads alike.
std::atomic<int> g_stop_requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");
// Set by the first install_sigterm_handler().
bool g_sigterm_installed = false;
// The handler writes a byte to the write end once it has raised the flag;
// the transport's waits and the watchdog poll the read end, and nobody
// reads it, so the first byte keeps it readable for all of them. Both ends
// are non-blocking: a handler must never block, and one byte is all a wait
// needs.
int g_stop_pipe[2] = {-1, -1};
bool g_watchdog_started = false;
// The process the handler serves, and its main thread: a plug-in may fork
// helpers that inherit the handler, and the watchdog hands a SIGTERM it
// took back to the main thread. Set once, before the watchdog starts.
pid_t g_server_pid = 0;
pthread_t g_main_thread;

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
//
// The thread also watches a signalfd for SIGTERM, which turns readable
// whenever a SIGTERM is pending for the process. That lasts when no thread
// will take it: the main thread is inside a plug-in call, or a library's
// load or unload, with every signal blocked, and this thread blocks them by
// design. It is also readable for a moment when the main thread is about to
// take the signal itself, and this thread may win that race. Either way the
// thread takes the signal and does what the handler does, so the grace
// period starts all the same, and sends the signal on to the main thread,
// where the handler runs (and interrupts a blocked call) as soon as its mask
// lets it through: a race lost to this thread still reaches the main one.
void* watchdog(void* signal_fd_word) {
  const int signal_fd = static_cast<int>(reinterpret_cast<intptr_t>(signal_fd_word));
  pollfd pfd[2] = {{g_stop_pipe[0], POLLIN, 0}, {signal_fd, POLLIN, 0}};
  for (;;) {
    const int ready = poll(pfd, 2, -1);
    if (ready < 0) {
      // Without a working wait nothing can wake this thread any more; a
      // spurious timer must never end a server that was not asked to stop.
      if (errno == EINTR) continue;
      return nullptr;
    }
    if ((pfd[0].revents & POLLIN) != 0) break;
    if ((pfd[1].revents & POLLIN) != 0) {
      signalfd_siginfo taken;
      if (read(signal_fd, &taken, sizeof taken) == ssize_t(sizeof taken)) {
        sigtermHandler(SIGTERM);
        pthread_kill(g_main_thread, SIGTERM);
      }
      continue;
    }
    if (pfd[0].revents != 0 || pfd[1].revents != 0) return nullptr;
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
// must outlive a stuck clean-up. Returns 0 or an error number.
int start_watchdog() {
  if (g_watchdog_started) return 0;
  const int signal_fd = signalfd(-1, &sigterm_set(), SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd < 0) return errno;
  sigset_t all, saved;
  sigfillset(&all);
  int failed = pthread_sigmask(SIG_SETMASK, &all, &saved);
  if (failed == 0) {
    pthread_attr_t attributes;
    failed = pthread_attr_init(&attributes);
    if (failed == 0) {
      pthread_t thread;
      failed = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
      if (failed == 0) {
        failed = pthread_create(&thread, &attributes, watchdog, reinterpret_cast<void*>(intptr_t(signal_fd)));
      }
      pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
  if (failed != 0) {
    close(signal_fd);
    return failed;
  }
  g_watchdog_started = true;
  return 0;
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

// Makes a client descriptor close-on-exec, moving it off a standard number
// first (below). Returns the descriptor to use: the same one, or the moved
// one. A descriptor that is not open is left as it is, for the connection's
// set-up to refuse.
int close_on_exec(int fd) {
  if (fd > STDERR_FILENO) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return fd;
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return fd;
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0 || dup2(null_fd, fd) < 0) {
    // No stand-in for the number: the client's descriptor stays there,
    // closed on exec, which leaves that number free in a new program.
    if (null_fd >= 0) close(null_fd);
    close(moved);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
  }
  close(null_fd);
  return moved;
}

// Everything the server holds for its client is closed on exec, set here
// once: a program a plug-in starts (a status monitor, a command run through
// system()) must not keep the client's pipes open once the server has ended
// (the client would not see the end of its replies while it lives), nor
// read the client's requests or write into its replies. The flag belongs to this
// process's descriptor, not to the open file the client shares. A client
// descriptor at a standard number (0-2) is moved above them and /dev/null
// takes the number, so such a program still finds its standard descriptor
// open, and opens no file of its own there by accident. The same
// descriptor given as -i and -o is moved once.
void keep_for_client(int* input_fd, int* output_fd) {
  const int input = close_on_exec(*input_fd);
  *output_fd = *output_fd == *input_fd ? input : close_on_exec(*output_fd);
  *input_fd = input;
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
  if (g_server_pid == 0) {
    g_server_pid = getpid();
    g_main_thread = pthread_self();
  }
  int failed = 0;
  if (g_stop_pipe[0] < 0 && pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    failed = errno;
    g_stop_pipe[0] = g_stop_pipe[1] = -1;
  }
  if (failed == 0) failed = start_watchdog();
  // The handler is installed whatever else failed: SIGTERM must never be
  // left to end a server with a printer open without its clean stop. What
  // is missing only loses the bound on how long that stop may take.
  if (failed != 0) {
    write_message("Can't start the stop's grace timer (%s): a stop waits for the plug-in's calls to return\n",
                  std::strerror(failed));
  }
  if (sigaction(SIGTERM, &server_action(), nullptr) != 0) return -1;
  if (sigprocmask(SIG_UNBLOCK, &sigterm_set(), nullptr) != 0) return -1;
  g_sigterm_installed = true;
  if (g_rpc_context != nullptr) rpc_arm_stop(g_rpc_context, &g_stop_requested, g_stop_pipe[0]);
  return failed != 0 ? -1 : 0;
}

bool stop_requested() { return g_stop_requested.load() != 0; }

PluginSignals::PluginSignals(Mask mask) : changed_(mask == kAllBlocked || g_sigterm_installed) {
  if (mask == kAllBlocked) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved_);
  } else if (changed_) {
    pthread_sigmask(SIG_UNBLOCK, &sigterm_set(), &saved_);
  }
}

PluginSignals::~PluginSignals() {
  if (!changed_) return;
  // The disposition first: a SIGTERM held back meanwhile is delivered as
  // soon as the mask lets it through, and must find the server's handler.
  if (g_sigterm_installed) sigaction(SIGTERM, &server_action(), nullptr);
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

int serve(RpcContext* context) {
  for (;;) {
    uint32_t sequence;
    const int got = rpc_receive(context, true, &sequence);
    if (stop_requested()) return stop(context);
    if (got <= 0) return kExitFailure;
    int32_t request;
    if (oprpc_getBytes(context, &request, sizeof request) != 0) {
      write_message("getPkt error\n");
      return kExitFailure;
    }
    const SStub stub = stub_for(request);
    if (stub == nullptr) {
      write_message("%s(%d) Unknown request number [%d]\n", "oprpc_mainLoop", 2559, request);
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
    write_message("Usage:%s -i <inputFd> -o <outputFd>\n", argc > 0 ? argv[0] : "vdserver");
    return kExitFailure;
  }
  // A client that stops reading must end the server through a failed write
  // (status 2), not kill it with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  keep_for_client(&input_fd, &output_fd);
  bind_generations(&g_binding);
  g_rpc_context = oprpc_init(input_fd, output_fd);
  if (g_rpc_context == nullptr) {
    write_message("Can't initialize RPC\n");
    return kExitFailure;
  }
  if (oprpc_putPktHeader(g_rpc_context, -1, kReadyCode) < 0 || oprpc_putPktEnd(g_rpc_context) != 0 ||
      oprpc_flush(g_rpc_context) != 0) {
    write_message("Can't send RPC Ready\n");
    return kExitFailure;
  }
  return serve(g_rpc_context);
}

}  // namespace vdserver

extern "C" void sigtermHandler(int) {
  const int saved_errno = errno;
  if (getpid() != vdserver::g_server_pid) {
    // A plug-in's helper, forked without exec, inherited this handler: the
    // signal is that process's own, and ends it as it would by default.
    // Nothing reaches the server's stop pipe.
    signal(SIGTERM, SIG_DFL);
    raise(SIGTERM);
    errno = saved_errno;
    return;
  }
  vdserver::g_stop_requested.store(1);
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
