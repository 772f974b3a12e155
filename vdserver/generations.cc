// Binds both OPVP generations of the shipped server to the built-in driver.
#include "driver02.h"
#include "server.h"

#define VDSERVER_EXPORT __attribute__((visibility("default")))

extern "C" {
VDSERVER_EXPORT int opvpErrorNo = 0;
int opvpOpenPrinter(int output_fd, const char* model, const int32_t api_version[2], OpvpProcs10** procs);
}

namespace vdserver {

void bind_generations(ServerBinding* binding) {
  binding->v10 = Generation10{opvpOpenPrinter, &opvpErrorNo, nullptr};
  binding->v02 = Generation02{OpenPrinter, &errorno, nullptr};
  binding->on_stop = closeAllPrinters;
}

}  // namespace vdserver
