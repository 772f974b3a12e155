// Binds both OPVP generations of the shipped server to the built-in driver.
#include "driver02.h"
#include "opvp10_adapter.h"
#include "server.h"

namespace vdserver {

void bind_generations(ServerBinding* binding) {
  binding->v10 = Generation10{opvpOpenPrinter, &opvpErrorNo, nullptr};
  binding->v02 = Generation02{OpenPrinter, &errorno, nullptr};
  binding->on_stop = closeAllPrinters;
}

}  // namespace vdserver
