// The procedures that bracket drawing: job, document and page.
#ifndef VDSERVER_JOB_CYCLE_H
#define VDSERVER_JOB_CYCLE_H

#include <cstdint>

#include "printer_registry.h"
#include "vdserver_export.h"

// The raster buffer every job renders its bands into: one per server.
constexpr int32_t kRasterBufferBytes = 0x200000;

// The interpolation record and block built from the plug-in's calibration
// data when a job asks for interpolation data.
constexpr int32_t kInterpRecordBytes = 132;
constexpr int32_t kInterpBlockBytes = 28;

// Rotation mode 0-3 of a page from its feed direction, the page parity and
// the job's settings.
int32_t rotationMode(const PrinterRecord* record, int32_t feed_direction, int32_t parity);

// Builds the interpolation record from calibration data of at least
// kVkoefCalibrationBytes bytes.
void buildInterpRecord(const uint8_t* calibration, uint8_t record[kInterpRecordBytes],
                       uint8_t block[kInterpBlockBytes]);

extern "C" {
VDSERVER_EXPORT int v5fnStartJob(int context, const char* job_info);
VDSERVER_EXPORT int v5fnEndJob(int context);
VDSERVER_EXPORT int v5fnStartDoc(int context, const char* doc_info);
VDSERVER_EXPORT int v5fnEndDoc(int context);
VDSERVER_EXPORT int v5fnStartPage(int context, const char* page_info);
VDSERVER_EXPORT int v5fnEndPage(int context);
}

namespace vdserver {
// Ends a job still in progress on a closing printer or a stopping server:
// the plug-in is told to cancel (when it can) and released, and everything
// the job acquired is freed, as EndJob does without the plug-in's EndJob.
void cancelJob(PrinterRecord* record);
}  // namespace vdserver

#endif
