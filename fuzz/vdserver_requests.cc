// Request packets through the whole receive path (framing, the packet
// reader, the stubs) into the procedures, and the replies back out. The 1.0
// generation is bound to fake procedure tables; the 0.2 generation to the
// built-in driver (printer registry, forwarding procedures) over the
// stand-in printer-language layer.
//
// Input: one flag byte, then the byte stream a client would send. Flag bit 0
// opens both generations first (a 0.2 printer with context 1), so the stubs
// can be reached without the fuzzer having to find an OpenPrinter packet. The stream is served from a
// memory file descriptor: the server reads it to the end and stops with
// status 2, or earlier on the first malformed packet.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "driver02.h"
#include "request_stream.h"
#include "server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vdserver;
  static const int sink = open("/dev/null", O_WRONLY);
  // The server closes the layer with its last printer, at the end of every
  // input; held open here, the library stays mapped instead of being loaded
  // afresh each time, which costs memory the loader does not give back.
  static void* const pinned_layer = dlopen(kV5plLibraryPath, RTLD_LAZY);
  if (pinned_layer == nullptr) std::abort();
  if (size == 0 || sink < 0) return 0;
  const int input = request_stream("vdserver_requests", data, size);

  bind_generations(&g_binding);
  g_binding.v02 = Generation02{OpenPrinter, &errorno, nullptr};
  g_binding.on_stop = closeAllPrinters;
  RpcContext* context = oprpc_init(input, sink);
  if (context == nullptr) std::abort();
  g_rpc_context = context;
  if (data[0] & 1) {
    const int32_t version[2] = {1, 0};
    int slots;
    g_binding.v10.open(3, "fuzz", version, &g_binding.v10.procs);
    g_binding.v02.open(3, "fuzz", &slots, &g_binding.v02.procs);
  }
  const int status = serve(context);
  if (status != kExitFailure) std::abort();  // nothing raises SIGTERM here
  closeAllPrinters();
  g_rpc_context = nullptr;
  oprpc_free(context);
  close(input);
  return 0;
}
