// The OPVP 1.0 generation over the built-in 0.2 driver: the open entry, its
// 71-slot table, and the state 1.0 keeps that 0.2 lacks (paint mode,
// current point, a stack of both, the fill and background brushes, the
// buffered image). The state is one per server, so one printer at a time
// may use this generation.
#ifndef VDSERVER_OPVP10_ADAPTER_H
#define VDSERVER_OPVP10_ADAPTER_H

#include <cstdint>

#include "opvp_procs.h"
#include "vdserver_export.h"

extern "C" {
VDSERVER_EXPORT extern int opvpErrorNo;
// Opens a printer through the 0.2 OpenPrinter and hands out the 1.0 table:
// the context, or -1 with opvpErrorNo (-7 for a version other than 1.0).
VDSERVER_EXPORT int opvpOpenPrinter(int output_fd, const char* model, const int32_t api_version[2],
                                    OpvpProcs10** procs);
}

// 1.0 and 0.2 number colour spaces differently.
int32_t color_space_v1_to_v02(int32_t space);
int32_t color_space_v02_to_v1(int32_t space);

// Bits per pixel of an image of the format (0 raw, 1 mask) in the current
// 1.0 colour space; -1 for another format.
int32_t get_color_depth(int32_t format, int32_t space_v1);

// Largest image buffer StartDrawImage allocates: the rows of one image
// request, which travel in packets far below this. A larger image (source
// height x the pitch rounded up to whole words, or x the packed row for a
// pitch of 0) is refused with opvpErrorNo -6.
constexpr int64_t kMaxImageBufferBytes = int64_t(1) << 30;

#endif
