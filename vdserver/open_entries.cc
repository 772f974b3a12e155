// The open entries of the built-in driver. No printer-language layer is
// bound in this build yet, so both refuse with the fatal error and every
// later request of a generation is answered "bad context".
#include "server.h"

#define VDSERVER_EXPORT __attribute__((visibility("default")))

extern "C" {
extern int errorno;
extern int opvpErrorNo;

VDSERVER_EXPORT int OpenPrinter(int, const char*, int*, OpvpProcs02**) {
  errorno = kOpvpFatal;
  return -1;
}

VDSERVER_EXPORT int opvpOpenPrinter(int, const char*, const int32_t*, OpvpProcs10**) {
  opvpErrorNo = kOpvpFatal;
  return -1;
}
}
