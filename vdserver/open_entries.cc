// The OPVP 1.0 open entry of the built-in driver. The 1.0 generation is not
// served yet: its OpenPrinter refuses with the fatal error and every later
// request of the generation is answered "bad context".
#include "server.h"

#define VDSERVER_EXPORT __attribute__((visibility("default")))

extern "C" {
extern int opvpErrorNo;

VDSERVER_EXPORT int opvpOpenPrinter(int, const char*, const int32_t*, OpvpProcs10**) {
  opvpErrorNo = kOpvpFatal;
  return -1;
}
}
