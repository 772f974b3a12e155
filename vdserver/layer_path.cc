// The paths fixed when an executable is built, compiled once per
// executable: the shipped server carries the build settings (the
// printer-language layer's file, the plug-in folder, the conversion
// library's data folder), test builds the stand-ins' paths.
#include "color_setup.h"
#include "plugin_host.h"
#include "printer_registry.h"

namespace vdserver {
extern const char kV5plLibraryPath[] = VDSERVER_V5PL_PATH;
extern const char kPluginFolder[] = VDSERVER_PLUGIN_DIR;
extern const char kVkepcmDataFolder[] = VDSERVER_VKEPCM_DIR;
}
