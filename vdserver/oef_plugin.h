/* The output-filter plug-in as the driver server binds it: an outside
 * library, loaded per job by the name in the job options, that turns the
 * job's rendered bands into printer data on the printer's output
 * descriptor. This header is the server's view of its entry points and of
 * the records they exchange, and the contract the test stand-in in
 * standins/oefplugin is built against.
 *
 * Call order for one job: vkoefInit (at load; 0 refuses the load),
 * vkoefStartJob, then per page vkoefStartPage, vkoefRasterData per band
 * (vkoefAttributeData and vkoefInterpData per band that has such data),
 * vkoefEndPage; vkoefEndJob; vkoefTerm before the library is closed. On
 * SIGTERM: vkoefCancelJob (when present), then vkoefTerm. vkoefStartDoc and
 * vkoefEndDoc are bound but never called.
 *
 * Required: vkoefInit, vkoefStartJob, vkoefEndJob, vkoefStartPage,
 * vkoefEndPage, vkoefRasterData, vkoefTerm. A library lacking one of them
 * does not load. Optional: vkoefAttributeData, vkoefCancelJob,
 * vkoefStartDoc, vkoefEndDoc, vkoefInterpData.
 *
 * Signals: the plug-in runs in the server's process. SIGTERM reaches its
 * calls (a blocked write returns EINTR); after each call, and after the
 * library's load (its constructors run with every signal blocked), SIGTERM's
 * disposition and the signal mask are the server's again. A SIGTERM that
 * arrives during a call in which the plug-in installed its own SIGTERM
 * handler, or set SIGTERM to its default, is the plug-in's: the server may
 * not learn of that stop, or is ended without its clean stop. Other
 * dispositions it sets (SIGPIPE, SIGALRM) stand while it is loaded; when its
 * library is closed every disposition it changed is put back and the three
 * setitimer() timers are cancelled. Nothing else it leaves running after
 * vkoefTerm (a thread, a timer_create() timer, a helper that signals the
 * server, O_ASYNC on a descriptor) may outlive the library: the server
 * cannot stop it, and it can end the server.
 *
 * Descriptors: the server's own descriptors for its client are closed on
 * exec, so a program the plug-in starts never holds them. The printer's
 * output descriptor passed to vkoefInit is left as it is: a plug-in may hand
 * it to a helper program on purpose, and sets FD_CLOEXEC on it itself when it
 * does not want to. A helper forked without exec holds every descriptor the
 * server has, the client's pipes among them, until it closes them or ends.
 */
#ifndef VDSERVER_OEF_PLUGIN_H
#define VDSERVER_OEF_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The value vkoefInit returned; passed back to every other entry. */
typedef void* VkoefInstance;

/* The job's options as key and value texts, a copy of the printer's option
 * list in reverse order. Owned by the server and freed at EndJob: a
 * plug-in that keeps a text copies it. */
typedef struct VkoefOptionPair {
  char* key;
  char* value;
  struct VkoefOptionPair* next;
} VkoefOptionPair;

/* Five words describing the page about to be sent. */
typedef struct VkoefPageRecord {
  int32_t line_pixels;
  int32_t line_count;
  int32_t raster_format; /* format code, plus 0x80 for a CMYK or K printer */
  int32_t rotation;      /* 0-3 */
  int32_t reserved;      /* 0 */
} VkoefPageRecord;

/* Calibration data a plug-in hands back from vkoefStartJob (when the device
 * or calibration type is above 0): a block the server frees with free() at
 * EndJob, and a word the server passes to the conversion library's
 * calibration release. When the job asks for interpolation data the block
 * must hold at least kVkoefCalibrationBytes bytes, read at fixed offsets. */
enum { kVkoefCalibrationBytes = 124 };
typedef struct VkoefCalibration {
  void* data;   /* malloc'd by the plug-in, freed by the server */
  int32_t word; /* handed to the calibration release when non-zero */
} VkoefCalibration;

typedef VkoefInstance (*VkoefInitFn)(const char* printer_name, int output_fd);
typedef int (*VkoefStartJobFn)(VkoefInstance instance, const VkoefOptionPair* options, int32_t device_type,
                               int32_t calibration_type, VkoefCalibration* calibration);
typedef int (*VkoefInstanceFn)(VkoefInstance instance); /* EndJob, EndPage, CancelJob, EndDoc, Term */
typedef int (*VkoefStartPageFn)(VkoefInstance instance, const VkoefPageRecord* page);
/* RasterData, AttributeData, InterpData: (instance, data, bytes per line, 0, lines, 0) */
typedef int (*VkoefBandFn)(VkoefInstance instance, const uint8_t* data, int32_t bytes_per_line, int32_t zero1,
                           int32_t lines, int32_t zero2);
typedef int (*VkoefStartDocFn)(VkoefInstance instance, const char* text);

/* Entry-point names, in the order the host binds them. */
#define VKOEF_INIT "vkoefInit"
#define VKOEF_START_JOB "vkoefStartJob"
#define VKOEF_END_JOB "vkoefEndJob"
#define VKOEF_START_PAGE "vkoefStartPage"
#define VKOEF_END_PAGE "vkoefEndPage"
#define VKOEF_RASTER_DATA "vkoefRasterData"
#define VKOEF_TERM "vkoefTerm"
#define VKOEF_ATTRIBUTE_DATA "vkoefAttributeData"
#define VKOEF_CANCEL_JOB "vkoefCancelJob"
#define VKOEF_START_DOC "vkoefStartDoc"
#define VKOEF_END_DOC "vkoefEndDoc"
#define VKOEF_INTERP_DATA "vkoefInterpData"

#ifdef __cplusplus
}
static_assert(sizeof(VkoefPageRecord) == 20, "five words");
#endif

#endif
