// Request packets through the request stubs into the OPVP 1.0 adapter, the
// built-in 0.2 driver under it and the stand-in printer-language layer, as
// the shipped server binds them. The adapter keeps state across requests
// (the buffered image, the kept brushes and their patterns, the paint mode
// and current point and their stack), so the inputs are sequences: an image
// started in one request and drawn in another, a brush kept before the
// packet that brought it is overwritten, a restore without a save.
//
// The layer records every call with its decoded arguments (to /dev/null):
// it reads each point, rectangle, image byte and brush pattern the driver
// hands it, so a pointer into a freed receive buffer or an image shorter
// than announced is an AddressSanitizer report, not a silent pass.
//
// Input: one flag byte, then the byte stream a client would send. Flag bit 0
// opens a 1.0 printer first, so the drawing requests reach the adapter
// without the fuzzer having to find an OpenPrinter packet; bit 1 then starts
// a job, a document and a page on it. The stream is served from a memory
// file descriptor: the server reads it to the end and stops with status 2,
// or earlier on the first malformed packet.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "driver02.h"
#include "request_stream.h"
#include "server.h"

// A small page, so that a page end costs little.
const char kJob[] = "QZOEFLibName=oef_standin;QZColorMode=color;PageSize=A6;Resolution=75";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vdserver;
  static const int sink = open("/dev/null", O_WRONLY);
  // Read by the layer when the driver binds it; every call is then decoded
  // and written out. A log file named in the environment is kept, to see
  // what an input did.
  static const int logged = setenv("V5PL_STANDIN_LOG", "/dev/null", 0);
  // Held open, the layer stays mapped (and its log open) instead of being
  // loaded afresh for every printer.
  static void* const pinned_layer = dlopen(kV5plLibraryPath, RTLD_LAZY);
  if (pinned_layer == nullptr || logged != 0) std::abort();
  if (size == 0 || sink < 0) return 0;
  const int input = request_stream("vdserver_opvp10", data, size);

  bind_generations(&g_binding);
  RpcContext* context = oprpc_init(input, sink);
  if (context == nullptr) std::abort();
  g_rpc_context = context;
  if (data[0] & 1) {
    const int32_t version[2] = {1, 0};
    const int printer = g_binding.v10.open(sink, "TW-K100", version, &g_binding.v10.procs);
    if (printer >= 0 && (data[0] & 2)) {
      OpvpProcs10* p = g_binding.v10.procs;
      p->StartJob(printer, kJob);
      p->StartDoc(printer, "");
      p->StartPage(printer, "");
    }
  }
  const int status = serve(context);
  if (status != kExitFailure) std::abort();  // nothing raises SIGTERM here
  // The adapter's stack and buffered image outlive the printer. Left over,
  // they would make an input's outcome depend on the inputs before it: an
  // unknown context fails in the driver after the adapter has emptied its
  // stack and dropped its image. (The kept brushes stay; they only colour.)
  if (OpvpProcs10* p = g_binding.v10.procs) {
    p->InitGS(-1);
    p->EndDrawImage(-1);
  }
  closeAllPrinters();
  g_binding.v10.procs = nullptr;
  g_binding.v02.procs = nullptr;
  g_rpc_context = nullptr;
  oprpc_free(context);
  close(input);
  return 0;
}
