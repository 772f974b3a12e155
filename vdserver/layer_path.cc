// The printer-language layer's file, compiled once per executable: the
// shipped server carries the TW_V5PL_PATH build setting, test builds the
// stand-in's path.
#include "printer_registry.h"

namespace vdserver {
extern const char kV5plLibraryPath[] = VDSERVER_V5PL_PATH;
}
