/* The printer-language layer as the driver server binds it: the entry
 * point, the 64-slot function table it hands out, and the records the two
 * sides exchange (raster surface, colour callbacks, band descriptors, the
 * end-page result). The layer is an outside library loaded at run time;
 * this header is the server's view of it and the contract the test
 * stand-in in standins/v5pl is built against.
 *
 * Every slot but create-handle (3) may be empty; the server checks each
 * before calling. Drawing and graphics-state slots take the layer handle
 * followed by the OPVP 0.2 arguments of the procedure that forwards to
 * them, in the same order and types: the destination rectangle of the image
 * slots is passed by value, arrays and records by address. Pointers into a
 * request stay valid only for the duration of the call; a layer that needs
 * the data later copies it.
 *
 * Records keep their documented word order with natural widths; on i386
 * their sizes are the documented byte sizes (checked below).
 */
#ifndef VDSERVER_V5PL_LAYER_H
#define VDSERVER_V5PL_LAYER_H

#include <stdint.h>

#include "opvp_procs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Name of the entry point; called with kV5plInterfaceVersion. */
#define V5PL_ENTRY_NAME "V5PL_InitialiseInterface"
enum { kV5plInterfaceVersion = 1, kV5plSlots = 64 };

typedef struct V5plContext* V5plHandle; /* opaque, owned by the layer; 0 is no handle */

/* ---- Colour callbacks the layer calls while rendering ------------------ */
typedef struct V5plColorCallbacks V5plColorCallbacks;
typedef int (*V5plColorMatchingFn)(const V5plColorCallbacks* record, void* a, void* b, void* c,
                                   int32_t format, int32_t count);
typedef int (*V5plColorConversionFn)(const V5plColorCallbacks* record, void* a, void* b, void* c,
                                     int32_t format, int32_t type);
typedef int (*V5plGrayConversionFn)(const V5plColorCallbacks* record, void* a, void* b, void* c,
                                    int32_t format);

/* Fifteen words: version 2, nine reserved words, the four callbacks, and
 * the server's colour record they work on. */
typedef struct CmsFuncTable {
  int32_t version;
  int32_t reserved[9];
  V5plColorMatchingFn color_matching;
  V5plColorMatchingFn color_matching_for_gray;
  V5plGrayConversionFn gray_conversion;
  V5plColorConversionFn color_conversion;
  void* color_record;
} CmsFuncTable;

/* Sixteen bytes: 0, 2, 0, the function table. */
typedef struct V5plColorCallbacks {
  int32_t reserved0;
  int32_t version;
  int32_t reserved2;
  const CmsFuncTable* table;
} V5plColorCallbacks;

/* ---- Raster surface (thirty words) ------------------------------------- */
typedef struct SurfaceParam {
  int32_t one;                        /* 0: always 1 */
  void* raster_buffer;                /* 1: where bands are rendered */
  int32_t format_code;                /* 2 */
  int32_t* page_size;                 /* 3: width and height in dots */
  int32_t band_height;                /* 4: lines per band */
  const V5plColorCallbacks* colour;   /* 5 */
  void* dither[16];                   /* 6-21: dither sets in 7, 8, 10 and 16 */
  int32_t page_mode;                  /* 22: rotation mode */
  uint16_t resolution[4];             /* 23-24 */
  uint16_t reserved25[2];             /* 25: 0 */
  int32_t auto_color;                 /* 26 */
  int32_t need_interp_data;           /* 27 */
  void* interp_record;                /* 28 */
  void* interp_block;                 /* 29 */
} SurfaceParam;

/* ---- Band descriptor and end-page result ------------------------------- */
/* The server reads only the data pointer (word 7; null: no data of that
 * kind) and the bytes per line (word 9). */
typedef struct V5plBand {
  int32_t reserved0[7];
  uint8_t* data;
  int32_t reserved8;
  int32_t bytes_per_line;
  int32_t reserved10[6];
} V5plBand;

typedef struct V5plPageResult {
  int32_t status;
  int32_t mono_page; /* 1: an automatic-colour page came out monochrome */
  int32_t reserved[2];
} V5plPageResult;

/* ---- The function table ------------------------------------------------- */
typedef struct V5plEntry V5plEntry;

struct V5plEntry {
  void* reserved0;                                                          /* 0 */
  void* reserved1;
  int (*ReleaseInterface)(V5plEntry* table);                                /* 2 */
  V5plHandle (*CreateHandle)(void);
  int (*DestroyHandle)(V5plHandle h);
  void* reserved5;                                                          /* 5 */
  int (*StartPage)(V5plHandle h, int32_t page_mode);
  int (*EndPage)(V5plHandle h, V5plPageResult* result);
  void* reserved8;
  int (*EndRasterSurface)(V5plHandle h);
  int (*NewPath)(V5plHandle h);                                             /* 10 */
  int (*EndPath)(V5plHandle h);
  int (*StrokePath)(V5plHandle h);
  int (*FillPath)(V5plHandle h);
  int (*StrokeFillPath)(V5plHandle h);
  int (*SetClipPath)(V5plHandle h, int32_t clip_rule);                      /* 15 */
  int (*ResetClipPath)(V5plHandle h);
  int (*SetCurrentPoint)(V5plHandle h, int32_t x, int32_t y);
  int (*LinePath)(V5plHandle h, int32_t flag, int32_t count, const OpvpPoint* points);
  int (*PolygonPath)(V5plHandle h, int32_t count, const int32_t* vertex_counts, const OpvpPoint* points);
  int (*RectanglePath)(V5plHandle h, int32_t count, const OpvpRectangle* rectangles); /* 20 */
  int (*BezierPath)(V5plHandle h, int32_t count, const OpvpPoint* points);
  void* reserved22;
  int (*DrawImage)(V5plHandle h, int32_t source_width, int32_t source_height, int32_t color_depth,
                   int32_t format, OpvpRectangle dest, int32_t count, const void* data);
  int (*StartDrawImage)(V5plHandle h, int32_t source_width, int32_t source_height, int32_t color_depth,
                        int32_t format, OpvpRectangle dest);
  int (*TransferDrawImage)(V5plHandle h, int32_t count, const void* data);   /* 25 */
  int (*EndDrawImage)(V5plHandle h);
  int (*InitGS)(V5plHandle h);
  int (*SaveGS)(V5plHandle h);
  int (*RestoreGS)(V5plHandle h);
  int (*SetCTM)(V5plHandle h, const OpvpCtm* ctm);                          /* 30 */
  int (*GetCTM)(V5plHandle h, OpvpCtm* ctm);
  int (*ResetCTM)(V5plHandle h);
  int (*SetColorSpace)(V5plHandle h, int32_t color_space);
  int (*GetColorSpace)(V5plHandle h, int32_t* color_space);
  int (*QueryColorSpace)(V5plHandle h, int32_t* list, int32_t* count);     /* 35 */
  int (*SetROP)(V5plHandle h, int32_t rop);
  int (*GetROP)(V5plHandle h, int32_t* rop);
  int (*QueryROP)(V5plHandle h, int32_t* count, int32_t* list);
  int (*SetFillMode)(V5plHandle h, int32_t mode);
  int (*GetFillMode)(V5plHandle h, int32_t* mode);                         /* 40 */
  void* reserved41;
  void* reserved42;
  int (*SetLineWidth)(V5plHandle h, int32_t width);
  int (*GetLineWidth)(V5plHandle h, int32_t* width);
  int (*SetLineDash)(V5plHandle h, const int32_t* dashes, int32_t count);   /* 45 */
  int (*GetLineDash)(V5plHandle h, int32_t* dashes, int32_t* count);
  int (*SetLineDashOffset)(V5plHandle h, int32_t offset);
  int (*GetLineDashOffset)(V5plHandle h, int32_t* offset);
  int (*SetLineStyle)(V5plHandle h, int32_t style);
  int (*GetLineStyle)(V5plHandle h, int32_t* style);                       /* 50 */
  int (*SetLineCap)(V5plHandle h, int32_t cap);
  int (*GetLineCap)(V5plHandle h, int32_t* cap);
  int (*SetLineJoin)(V5plHandle h, int32_t join);
  int (*GetLineJoin)(V5plHandle h, int32_t* join);
  int (*SetMiterLimit)(V5plHandle h, int32_t limit);                        /* 55 */
  int (*GetMiterLimit)(V5plHandle h, int32_t* limit);
  void* reserved57;
  void* reserved58;
  int (*SetStrokeColor)(V5plHandle h, const OpvpBrush* brush);
  int (*SetFillColor)(V5plHandle h, const OpvpBrush* brush);               /* 60 */
  int (*SetBgColor)(V5plHandle h, const OpvpBrush* brush);
  int (*EnableRasterSurface)(V5plHandle h, SurfaceParam* surface);
  int (*NextBand)(V5plHandle h, V5plBand* raster, V5plBand* attribute, V5plBand* interpolation,
                  int32_t* extra);
};

typedef V5plEntry* (*V5plInitialiseInterfaceFn)(int32_t version);

#ifdef __cplusplus
}

#include <cstddef>

// Every slot sits at its word index.
static_assert(sizeof(V5plEntry) == kV5plSlots * sizeof(void*), "64 slots");
static_assert(offsetof(V5plEntry, ReleaseInterface) == 2 * sizeof(void*), "");
static_assert(offsetof(V5plEntry, EndRasterSurface) == 9 * sizeof(void*), "");
static_assert(offsetof(V5plEntry, DrawImage) == 23 * sizeof(void*), "");
static_assert(offsetof(V5plEntry, GetFillMode) == 40 * sizeof(void*), "");
static_assert(offsetof(V5plEntry, SetLineWidth) == 43 * sizeof(void*), "");
static_assert(offsetof(V5plEntry, GetMiterLimit) == 56 * sizeof(void*), "");
static_assert(offsetof(V5plEntry, SetStrokeColor) == 59 * sizeof(void*), "");
static_assert(offsetof(V5plEntry, NextBand) == 63 * sizeof(void*), "");
#if defined(__i386__)
static_assert(sizeof(CmsFuncTable) == 60, "fifteen words");
static_assert(sizeof(V5plColorCallbacks) == 16, "");
static_assert(sizeof(SurfaceParam) == 120, "thirty words");
static_assert(offsetof(SurfaceParam, page_mode) == 22 * 4, "");
static_assert(offsetof(V5plBand, data) == 7 * 4 && offsetof(V5plBand, bytes_per_line) == 9 * 4, "");
static_assert(sizeof(OpvpBrush) == 32, "");
#endif
#endif

#endif
