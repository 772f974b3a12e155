// The printers a server has opened: one record per printer, the list that
// holds them, the model table, and the binding of the printer-language
// layer they share.
#ifndef VDSERVER_PRINTER_REGISTRY_H
#define VDSERVER_PRINTER_REGISTRY_H

#include <cstdint>

#include "vdserver_export.h"

#include "job_options.h"
#include "oef_plugin.h"
#include "option_list.h"
#include "v5pl_layer.h"

// One per opened printer, zero-filled when created. The record owns its
// option list, both name texts, the copy of the fill brush's pattern and
// everything the job procedures hang on it.
struct PrinterRecord {
  int32_t context;       // 1 + the largest id in the list
  int32_t output_fd;
  OptionList* options;
  char* printer_name;    // malloc'd: the model's full name, later the QZPrinterName value
  int32_t pdl_type;
  int32_t model_code;
  char* plugin_name;     // malloc'd: the model's default, later the QZOEFLibName value
  int32_t printer_color_space;
  void* plugin;
  void* plugin_wrappers;
  VkoefOptionPair* option_pairs;
  void* color_record;
  int32_t feed_direction;
  void* calibration_data;
  int32_t calibration_word;
  SurfaceParam* surface;
  V5plHandle layer_handle;
  // The last brush given to SetFillColor. Its pattern points at
  // fill_pattern, the record's own copy: the request's bytes are gone once
  // the request has been served.
  OpvpBrush fill_brush;
  OpvpBrushData* fill_pattern;
  int32_t rop;
  FormParam current, defaults, job, doc, page;
  int32_t job_flag, doc_flag, page_flag, surface_enabled, page_parity;
  int32_t line_pixels, line_count, band_height, bits_per_pixel;
  int32_t device_type, calibration_type, need_interp_data;
  void* interp_record;
  void* interp_block;
  int32_t draft, host_rotation, output_depth, output_adjustment;
};

struct PrinterNode {
  PrinterNode* next;
  PrinterRecord* record;
};

struct PrinterModelRow {
  const char* key;        // "" ends the table
  const char* full_name;
  int32_t pdl_type;
  int32_t model_code;
  const char* plugin_name;
};

// Model code of a printer whose model is not in the table.
constexpr int32_t kUnknownModelCode = 3;

extern "C" {
VDSERVER_EXPORT extern PrinterNode* g_printerlist;
VDSERVER_EXPORT extern const PrinterModelRow prtConvTable[];
VDSERVER_EXPORT extern int errorno;
}

// A new zero-filled record appended to the list, or null with errorno -2
// (the descriptor already has a record) or -1 (no memory).
PrinterRecord* registerPrinter(int output_fd);
// Unlinks and frees the record and what it owns: 0, or -1 with -3.
int unregisterPrinter(int context);
PrinterRecord* findPrinter(int context);    // null with errorno -3
V5plHandle layerHandleOf(int context);      // 0 with errorno -3
// The model's full name with its codes and default plug-in name, or null
// (the out values are then left alone).
const char* lookupPrinterModel(const char* model, int32_t* pdl_type, int32_t* model_code, const char** plugin_name);

// Write to the printer's output descriptor until every byte is out: 1, or
// 0 with errorno -2 when a write fails.
int writeToPrinter(PrinterRecord* record, const void* bytes, int32_t length);
int writeStringToPrinter(PrinterRecord* record, const char* text);

// Stores the device options' printer colour space, PDL type, printer name
// and plug-in library name in the record: 0, or -1 when memory runs out.
int applyDeviceOptions(PrinterRecord* record, const DeviceOptions* options);

// ---- The printer-language layer binding ---------------------------------
// One library handle and one function table per server. Every open printer
// holds a reference: the table is released and the library closed only when
// the last printer closes, so closing one printer never pulls the table
// from under another.

extern "C" VDSERVER_EXPORT V5plEntry* v5plEntry;

namespace vdserver {
// The layer's file, fixed when the executable is built.
extern const char kV5plLibraryPath[];
// Takes a reference, loading the layer on the first: 0, or -1 with errorno
// -1 (library or entry missing, or the layer handed out no table).
int layer_acquire();
// Drops a reference; the last one calls the release slot and closes the
// library.
void layer_release();
int layer_users();
}  // namespace vdserver

#endif
