// The host side of the output-filter plug-in: loading one by name from the
// plug-in folder, binding its entries, and the wrappers through which the
// job procedures call it.
#ifndef VDSERVER_PLUGIN_HOST_H
#define VDSERVER_PLUGIN_HOST_H

#include <cstdint>

#include "oef_plugin.h"
#include "vdserver_export.h"

// Slots of the entry and wrapper tables, in binding order.
enum OefSlot {
  kOefStartJob,
  kOefEndJob,
  kOefStartPage,
  kOefEndPage,
  kOefRasterData,
  kOefAttributeData,
  kOefCancelJob,
  kOefStartDoc,
  kOefEndDoc,
  kOefInterpData,
  kOefSlots
};

struct OefPlugin;

// The server's wrappers, one per entry: 0 when the plug-in is null or lacks
// the entry, else the entry's result folded to 0 (zero) or -1 (non-zero).
struct OefWrappers {
  int (*StartJob)(OefPlugin*, const VkoefOptionPair*, int32_t, int32_t, VkoefCalibration*);
  int (*EndJob)(OefPlugin*);
  int (*StartPage)(OefPlugin*, const VkoefPageRecord*);
  int (*EndPage)(OefPlugin*);
  int (*RasterData)(OefPlugin*, const uint8_t*, int32_t, int32_t, int32_t, int32_t);
  int (*AttributeData)(OefPlugin*, const uint8_t*, int32_t, int32_t, int32_t, int32_t);
  int (*CancelJob)(OefPlugin*);
  int (*StartDoc)(OefPlugin*, const char*);
  int (*EndDoc)(OefPlugin*);
  int (*InterpData)(OefPlugin*, const uint8_t*, int32_t, int32_t, int32_t, int32_t);
};
static_assert(sizeof(OefWrappers) == kOefSlots * sizeof(void*), "one wrapper per slot");

// One per loaded plug-in. Owns the library handle, the name copy and both
// tables; the instance belongs to the plug-in and ends with vkoefTerm.
struct OefPlugin {
  void* library;
  VkoefInstance instance;
  char* printer_name;
  int output_fd;
  void** entries;         // kOefSlots entries, empty where the plug-in lacks one
  OefWrappers* wrappers;  // empty exactly where entries is empty
  VkoefInstanceFn term;
};

extern "C" {
// ".so", ".dylib", ".bundle", then null.
VDSERVER_EXPORT extern const char* const ExtensionTable[];

// A plug-in loaded from the plug-in folder by its plain library name, its
// instance made by vkoefInit(printer_name, output_fd): null when the name is
// null, empty, holds '/' or is "." or "..", when no file opens, vkoefInit is
// missing or answers 0, or a required entry is missing (vkoefTerm is then
// not called). The caller releases a loaded plug-in with releasePlugin.
VDSERVER_EXPORT OefPlugin* loadPlugin(const char* name, const char* printer_name, int output_fd);
// prefix + name + extension in a malloc'd text the caller frees; null when
// name or extension is null or memory runs out.
VDSERVER_EXPORT char* buildPluginPath(const char* name, const char* prefix, const char* extension);
// vkoefTerm for the instance, closes the library and frees the record.
VDSERVER_EXPORT void releasePlugin(OefPlugin* plugin);

VDSERVER_EXPORT int StartJob(OefPlugin* plugin, const VkoefOptionPair* options, int32_t device_type,
                             int32_t calibration_type, VkoefCalibration* calibration);
VDSERVER_EXPORT int EndJob(OefPlugin* plugin);
VDSERVER_EXPORT int StartPage(OefPlugin* plugin, const VkoefPageRecord* page);
VDSERVER_EXPORT int EndPage(OefPlugin* plugin);
VDSERVER_EXPORT int RasterData(OefPlugin* plugin, const uint8_t* data, int32_t bytes_per_line, int32_t zero1,
                               int32_t lines, int32_t zero2);
VDSERVER_EXPORT int AttributeData(OefPlugin* plugin, const uint8_t* data, int32_t bytes_per_line, int32_t zero1,
                                  int32_t lines, int32_t zero2);
VDSERVER_EXPORT int InterpData(OefPlugin* plugin, const uint8_t* data, int32_t bytes_per_line, int32_t zero1,
                               int32_t lines, int32_t zero2);
VDSERVER_EXPORT int CancelJob(OefPlugin* plugin);
VDSERVER_EXPORT int StartDoc(OefPlugin* plugin, const char* text);
VDSERVER_EXPORT int EndDoc(OefPlugin* plugin);
VDSERVER_EXPORT void errorPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
}

namespace vdserver {
// The folder plug-ins are loaded from, fixed when the executable is built.
extern const char kPluginFolder[];
}  // namespace vdserver

#endif
