// Start-up, the request loop and the stop of the driver server.
#ifndef VDSERVER_SERVER_H
#define VDSERVER_SERVER_H

#include <signal.h>

#include "opvp_procs.h"
#include "rpc_transport.h"

namespace vdserver {

// What the request stubs of one generation call: its open entry, its error
// variable, and the procedure table its OpenPrinter handed out (null until
// then; requests before it are answered "bad context").
struct Generation10 {
  OpvpOpenPrinter10 open;
  int* error_var;
  OpvpProcs10* procs;
};
struct Generation02 {
  OpvpOpenPrinter02 open;
  int* error_var;
  OpvpProcs02* procs;
};

struct ServerBinding {
  Generation10 v10;
  Generation02 v02;
  // Run on the main thread after SIGTERM, before the connection is freed
  // and the server exits 0: releases printers and plug-ins. May be null.
  void (*on_stop)(void);
};

// The server's one binding and connection.
extern ServerBinding g_binding;
extern RpcContext* g_rpc_context;

// Fills the binding of both generations. Defined once per executable: the
// shipped server binds the built-in driver, the test build binds fakes.
void bind_generations(ServerBinding* binding);

// Installs the SIGTERM handler (empty mask, no flags, so a blocked system
// call is interrupted rather than restarted) and lets SIGTERM through
// everywhere: in the server's own code, in the transport's waits and in
// every call into the layer or the output-filter plug-in. The handler also
// wakes the transport's waits through a pipe, so a signal that comes just
// before a wait cannot be missed. The first call also starts the grace
// timer's thread (below). From then on the loop stops cleanly with status 0
// once the handler has run. Returns 0, or -1 when the grace timer could not
// be started (said on standard error) or the handler could not be
// installed; the handler is installed even without the timer.
int install_sigterm_handler();

// True once SIGTERM asked the server to stop.
bool stop_requested();

// How long the clean stop may take. The first SIGTERM starts a timer; when
// it runs out before the server has ended by itself, the process ends at
// once with status 0 (_exit). A plug-in that retries its interrupted writes
// to a printer that takes nothing, or a request that computes for a minute,
// cannot hold the stop off for longer than this. The timer is a thread of
// the server's with every signal blocked, woken through the handler's pipe,
// or by SIGTERM itself when a plug-in's call blocks it everywhere else:
// nothing a plug-in does with alarm(), SIGALRM, SIGTERM or its signal mask
// reaches it.
constexpr unsigned kStopGraceSeconds = 3;

// Scope of outside code the main thread runs: a call into the output-filter
// plug-in, or its library's load or close, when the library's constructors
// or destructors run. When the scope closes SIGTERM is the server's again
// (once installed) and the signal mask is what it was when the scope
// opened, whatever the plug-in did to either.
//
// A call runs with SIGTERM let through (kSigtermThrough), so a plug-in
// blocked writing to a printer that takes nothing gets its write
// interrupted. A plug-in that installs a SIGTERM handler of its own, or
// blocks SIGTERM, and leaves it so cannot keep a later stop out. A SIGTERM
// that arrives during one of its calls while its own handler, or SIGTERM's
// default action, is in place is the plug-in's, though: the server may not
// learn of that stop (a second SIGTERM makes it), or is ended without its
// clean stop.
//
// A load or a close runs with every signal blocked (kAllBlocked). A SIGTERM
// that arrives meanwhile stays pending for the process, where the grace
// timer's thread takes it (above), so the stop is neither lost nor left to
// a disposition a constructor set, and no signal can arrive between a
// close and the disposition that replaces one pointing into the library.
class PluginSignals {
 public:
  enum Mask { kSigtermThrough, kAllBlocked };
  explicit PluginSignals(Mask mask);
  ~PluginSignals();
  PluginSignals(const PluginSignals&) = delete;
  PluginSignals& operator=(const PluginSignals&) = delete;

 private:
  bool changed_;
  sigset_t saved_;
};

// Exit statuses.
constexpr int kExitStopped = 0;
constexpr int kExitFailure = 2;

// Serves requests until the input ends, something fails (2) or a stop is
// requested (0, after the stop hook ran and the connection was freed, or
// from the grace timer when that took too long). A stop requested while a
// request is served wins over that request's failure; replies not yet
// written are dropped, since a client that stopped reading them must not
// hold the stop up.
int serve(RpcContext* context);

// The whole program: command line, binding, connection, ready packet, loop.
int server_main(int argc, char** argv);

}  // namespace vdserver

extern "C" {
// The SIGTERM handler: raises the stop flag and writes a byte to a pipe,
// which wakes the transport and, on the first SIGTERM, starts the grace
// timer. Nothing else: both are safe in a handler. In any process other
// than the server (a plug-in's helper forked without exec) SIGTERM ends that
// process as by default.
__attribute__((visibility("default"))) void sigtermHandler(int signal_number);
// Frees the global connection when there is one.
void releaseRpcContext(void);
// The driver's debug log. It writes nothing.
void vdapiLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
}

int oprpc_mainLoop(RpcContext* context);

#endif
