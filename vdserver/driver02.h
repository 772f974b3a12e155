// The built-in OPVP 0.2 driver over the printer-language layer.
#ifndef VDSERVER_DRIVER02_H
#define VDSERVER_DRIVER02_H

#include "opvp_procs.h"
#include "vdserver_export.h"
#include "printer_registry.h"

extern "C" {
// Opens a printer on the output descriptor: registers its record, binds the
// layer and creates the printer's layer handle, and hands out the 74-slot
// table. Returns the printer context, or -1 with errorno: -1 for a
// descriptor that already has a printer, a missing or unusable layer, or a
// layer that creates no handle; -2 when the option list cannot be made.
VDSERVER_EXPORT int OpenPrinter(int output_fd, const char* model, int* slot_count, OpvpProcs02** procs);
// Cancels a job in progress, destroys the printer's layer handle, drops its reference on the layer and
// frees the record: 0, or -1 with -3 for an unknown context.
VDSERVER_EXPORT int ClosePrinter(int context);
VDSERVER_EXPORT extern OpvpProcs02 API_Table;
}

namespace vdserver {
// The stop hook: closes every open printer, in list order.
void closeAllPrinters();
// A malloc'ed copy of a brush pattern (four header words, then pitch x
// height bytes), for a brush kept past the request whose buffer holds the
// original; the caller frees it. *copy is null for a brush without a
// pattern. False, with *copy null, for a negative pitch or height or when
// memory runs out. The request reader has checked that a received
// pattern's bytes are all there; an in-process caller vouches for its own.
bool copy_brush_pattern(const OpvpBrushData* from, OpvpBrushData** copy);
}  // namespace vdserver

#endif
