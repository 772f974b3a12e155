/* Procedure tables of the two OPVP generations the server speaks, and the
 * records their procedures exchange with the request stubs.
 *
 * Every procedure returns an int: -1 on failure with the generation's error
 * variable set (errorno for 0.2, opvpErrorNo for 1.0); 0 or a value on
 * success. Pointers a stub passes in point into the receive buffer and stay
 * valid until the procedure returns; out-parameters are the stub's locals.
 * Slot i of a table serves request i (1.0) or 100 + i (0.2); an empty slot
 * is reported as absent to the client and answered with "not supported".
 */
#ifndef VDSERVER_OPVP_PROCS_H
#define VDSERVER_OPVP_PROCS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* OPVP error values, shared by both generations. */
enum {
  /* A procedure fails by returning -1 and stores one of these values in its generation's error
     variable, so kOpvpFatal is equal to that return. */
  kOpvpFatal = -1,
  kOpvpBadRequest = -2,
  kOpvpBadContext = -3,
  kOpvpNotSupported = -4,
  /* The 1.0 adapter sets this when an image buffer would exceed kMaxImageBufferBytes. */
  kOpvpParamError = -6,
  /* opvpOpenPrinter sets this when asked for any API version other than 1.0. */
  kOpvpVersionError = -7
};

/* The last slot is count minus one: 70 in 1.0 and 73 in 0.2. 0.2 has three more slots because it
   adds three ROP slots and DrawBitmapText but has no AbortJob. */
enum { kOpvpSlots10 = 71, kOpvpSlots02 = 74 };

/* Record parameters point into the receive buffer, so the byte sizes noted on these records must
   match what arrives. */
typedef struct OpvpPoint { int32_t x, y; } OpvpPoint;                         /* 8 bytes */
/* RectanglePath's count rectangles take count x 16 bytes. */
typedef struct OpvpRectangle { OpvpPoint p0, p1; } OpvpRectangle;             /* 16 bytes */
typedef struct OpvpRoundRectangle {
  OpvpPoint p0, p1;
  /* The two extra words follow the corners, so RoundRectanglePath's count records take count x 24
     bytes. */
  int32_t x_ellipse, y_ellipse;
} OpvpRoundRectangle;                                                          /* 24 bytes */
/* Six single-precision floats, passed whole by SetCTM and GetCTM in both generations. */
typedef struct OpvpCtm { float a, b, c, d, e, f; } OpvpCtm;                   /* 24 bytes */

/* A brush pattern as it travels: four words, then pitch x height bytes. */
typedef struct OpvpBrushData {
  /* The pattern bytes follow this 16-byte header: pitch 4 and height 8 make a record of 16 + 32 =
     48 bytes. */
  int32_t type, width, height, pitch;
  /* pitch x height bytes of pattern data follow */
} OpvpBrushData;

/* 32 bytes on i386. The pattern points into the receive buffer, or is null. */
typedef struct OpvpBrush {
  /* The i386 size is 4 + 16 + 8 bytes of words plus a 4-byte pointer. With 8-byte aligned
     pointers, the pointer starts at offset 32 and the record grows to 40 bytes. */
  int32_t color_space;
  int32_t color[4];
  int32_t x_origin, y_origin;
  /* The pattern lives in the receive buffer, so a procedure that needs it after returning must
     copy the pitch x height bytes. */
  const OpvpBrushData* pattern;
} OpvpBrush;

/* ---- OPVP 1.0: 71 slots ------------------------------------------------ */
typedef struct OpvpProcs10 OpvpProcs10;
/* The 1.0 opener takes the requested version as two words and returns its table through procs. */
typedef int (*OpvpOpenPrinter10)(int output_fd, const char* model, const int32_t api_version[2],
                                 OpvpProcs10** procs);

struct OpvpProcs10 {
  /* The opener is slot 0, so request 0 in 1.0, or request 100 in 0.2, is OpenPrinter. The numbered
     notes mark every fifth slot. */
  OpvpOpenPrinter10 OpenPrinter;                                          /* 0 */
  int (*ClosePrinter)(int ctx);
  int (*StartJob)(int ctx, const char* job_info);
  int (*EndJob)(int ctx);
  /* Only 1.0 has AbortJob, so from StartDoc to GetColorSpace each 1.0 slot is one above its 0.2
     twin: GetColorSpace is 19 here and 18 there. */
  int (*AbortJob)(int ctx);
  int (*StartDoc)(int ctx, const char* doc_info);                         /* 5 */
  int (*EndDoc)(int ctx);
  int (*StartPage)(int ctx, const char* page_info);
  int (*EndPage)(int ctx);
  /* size points to the stub's local, so the procedure can write it back; the 0.2 slot takes size
     by value. */
  int (*QueryDeviceCapability)(int ctx, int32_t query_flag, int32_t* size, char* buffer);
  int (*QueryDeviceInfo)(int ctx, int32_t query_flag, int32_t* size, char* buffer); /* 10 */
  int (*ResetCTM)(int ctx);
  int (*SetCTM)(int ctx, const OpvpCtm* ctm);
  int (*GetCTM)(int ctx, OpvpCtm* ctm);
  int (*InitGS)(int ctx);
  int (*SaveGS)(int ctx);                                                  /* 15 */
  int (*RestoreGS)(int ctx);
  int (*QueryColorSpace)(int ctx, int32_t* count, int32_t* list);
  int (*SetColorSpace)(int ctx, int32_t color_space);
  /* 1.0 takes count before list, while 0.2's QueryColorSpace takes list first. */
  int (*GetColorSpace)(int ctx, int32_t* color_space);
  /* Spaces use 1.0 numbering, which differs from 0.2's; color_space_v1_to_v02 maps between the
     two. */
  int (*SetFillMode)(int ctx, int32_t mode);                               /* 20 */
  int (*GetFillMode)(int ctx, int32_t* mode);
  /* From here to ArcPath, each 1.0 slot is two below its 0.2 twin: SetFillMode is 20 here and 22
     in 0.2. */
  int (*SetAlphaConstant)(int ctx, float alpha);
  int (*GetAlphaConstant)(int ctx, float* alpha);
  int (*SetLineWidth)(int ctx, int32_t width);
  int (*GetLineWidth)(int ctx, int32_t* width);                            /* 25 */
  int (*SetLineDash)(int ctx, int32_t count, const int32_t* dashes);
  int (*GetLineDash)(int ctx, int32_t* count, int32_t* dashes);
  /* count comes first here and last in 0.2's SetLineDash. */
  int (*SetLineDashOffset)(int ctx, int32_t offset);
  int (*GetLineDashOffset)(int ctx, int32_t* offset);
  int (*SetLineStyle)(int ctx, int32_t style);                             /* 30 */
  int (*GetLineStyle)(int ctx, int32_t* style);
  int (*SetLineCap)(int ctx, int32_t cap);
  int (*GetLineCap)(int ctx, int32_t* cap);
  int (*SetLineJoin)(int ctx, int32_t join);
  int (*GetLineJoin)(int ctx, int32_t* join);                              /* 35 */
  int (*SetMiterLimit)(int ctx, int32_t limit);
  int (*GetMiterLimit)(int ctx, int32_t* limit);
  int (*SetPaintMode)(int ctx, int32_t mode);
  int (*GetPaintMode)(int ctx, int32_t* mode);
  int (*SetStrokeColor)(int ctx, const OpvpBrush* brush);                  /* 40 */
  int (*SetFillColor)(int ctx, const OpvpBrush* brush);
  int (*SetBgColor)(int ctx, const OpvpBrush* brush);
  int (*NewPath)(int ctx);
  int (*EndPath)(int ctx);
  int (*StrokePath)(int ctx);                                              /* 45 */
  int (*FillPath)(int ctx);
  int (*StrokeFillPath)(int ctx);
  int (*SetClipPath)(int ctx, int32_t clip_rule);
  int (*ResetClipPath)(int ctx);
  int (*SetCurrentPoint)(int ctx, int32_t x, int32_t y);                   /* 50 */
  int (*LinePath)(int ctx, int32_t flag, int32_t count, const OpvpPoint* points);
  int (*PolygonPath)(int ctx, int32_t count, const int32_t* vertex_counts, const OpvpPoint* points);
  int (*RectanglePath)(int ctx, int32_t count, const OpvpRectangle* rectangles);
  int (*RoundRectanglePath)(int ctx, int32_t count, const OpvpRoundRectangle* rectangles);
  int (*BezierPath)(int ctx, int32_t count, const OpvpPoint* points);      /* 55 */
  int (*ArcPath)(int ctx, int32_t kind, int32_t dir, int32_t bbx0, int32_t bby0, int32_t bbx1,
                 int32_t bby1, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  /* 1.0 gives a row pitch and a destination width and height. The 0.2 DrawImage instead takes a
     colour depth, which get_color_depth gives for a format and 1.0 colour space, plus a
     destination rectangle and a count. */
  int (*DrawImage)(int ctx, int32_t source_width, int32_t source_height, int32_t source_pitch,
                   int32_t format, int32_t dest_width, int32_t dest_height, const void* data);
  /* Starts a buffered image, which the adapter sizes from source height and pitch up to
     kMaxImageBufferBytes. TransferDrawImage then delivers the rows in packets, and EndDrawImage
     ends the image. */
  int (*StartDrawImage)(int ctx, int32_t source_width, int32_t source_height, int32_t source_pitch,
                        int32_t format, int32_t dest_width, int32_t dest_height);
  int (*TransferDrawImage)(int ctx, int32_t count, const void* data);
  int (*EndDrawImage)(int ctx);                                            /* 60 */
  int (*StartScanline)(int ctx, int32_t y);
  int (*Scanline)(int ctx, int32_t count, const int32_t* scan_pairs);
  int (*EndScanline)(int ctx);
  int (*StartRaster)(int ctx, int32_t raster_width);
  int (*TransferRasterData)(int ctx, int32_t count, const uint8_t* data);  /* 65 */
  int (*SkipRaster)(int ctx, int32_t count);
  int (*EndRaster)(int ctx);
  int (*StartStream)(int ctx);
  int (*TransferStreamData)(int ctx, int32_t count, const void* data);
  int (*EndStream)(int ctx);                                               /* 70 */
};

/* ---- OPVP 0.2: 74 slots ------------------------------------------------ */
typedef struct OpvpProcs02 OpvpProcs02;
/* Where the 1.0 opener takes the version pair, the 0.2 opener takes an int out-parameter. */
typedef int (*OpvpOpenPrinter02)(int output_fd, const char* model, int* slot_count, OpvpProcs02** procs);

struct OpvpProcs02 {
  OpvpOpenPrinter02 OpenPrinter;                                           /* 0 */
  int (*ClosePrinter)(int ctx);
  int (*StartJob)(int ctx, const char* job_info);
  int (*EndJob)(int ctx);
  int (*StartDoc)(int ctx, const char* doc_info);
  int (*EndDoc)(int ctx);                                                  /* 5 */
  int (*StartPage)(int ctx, const char* page_info);
  int (*EndPage)(int ctx);
  /* size is passed by value here; 1.0 passes a pointer the procedure can write back. */
  int (*QueryDeviceCapability)(int ctx, int32_t query_flag, int32_t size, char* buffer);
  int (*QueryDeviceInfo)(int ctx, int32_t query_flag, int32_t size, char* buffer);
  int (*ResetCTM)(int ctx);                                                /* 10 */
  int (*SetCTM)(int ctx, const OpvpCtm* ctm);
  int (*GetCTM)(int ctx, OpvpCtm* ctm);
  int (*InitGS)(int ctx);
  int (*SaveGS)(int ctx);
  int (*RestoreGS)(int ctx);                                               /* 15 */
  /* list comes before count, the reverse of 1.0. */
  int (*QueryColorSpace)(int ctx, int32_t* list, int32_t* count);
  int (*SetColorSpace)(int ctx, int32_t color_space);
  int (*GetColorSpace)(int ctx, int32_t* color_space);
  /* Slots 19 to 21 (QueryROP, SetROP and GetROP) exist only in 0.2 and answer requests 119 to 121. */
  int (*QueryROP)(int ctx, int32_t* count, int32_t* list);
  int (*SetROP)(int ctx, int32_t rop);                                     /* 20 */
  int (*GetROP)(int ctx, int32_t* rop);
  int (*SetFillMode)(int ctx, int32_t mode);
  int (*GetFillMode)(int ctx, int32_t* mode);
  int (*SetAlphaConstant)(int ctx, float alpha);
  int (*GetAlphaConstant)(int ctx, float* alpha);                          /* 25 */
  int (*SetLineWidth)(int ctx, int32_t width);
  int (*GetLineWidth)(int ctx, int32_t* width);
  /* dashes comes before count, the reverse of 1.0. */
  int (*SetLineDash)(int ctx, const int32_t* dashes, int32_t count);
  int (*GetLineDash)(int ctx, int32_t* dashes, int32_t* count);
  int (*SetLineDashOffset)(int ctx, int32_t offset);                       /* 30 */
  int (*GetLineDashOffset)(int ctx, int32_t* offset);
  int (*SetLineStyle)(int ctx, int32_t style);
  int (*GetLineStyle)(int ctx, int32_t* style);
  int (*SetLineCap)(int ctx, int32_t cap);
  int (*GetLineCap)(int ctx, int32_t* cap);                                /* 35 */
  int (*SetLineJoin)(int ctx, int32_t join);
  int (*GetLineJoin)(int ctx, int32_t* join);
  int (*SetMiterLimit)(int ctx, int32_t limit);
  int (*GetMiterLimit)(int ctx, int32_t* limit);
  int (*SetPaintMode)(int ctx, int32_t mode);                              /* 40 */
  int (*GetPaintMode)(int ctx, int32_t* mode);
  int (*SetStrokeColor)(int ctx, const OpvpBrush* brush);
  int (*SetFillColor)(int ctx, const OpvpBrush* brush);
  int (*SetBgColor)(int ctx, const OpvpBrush* brush);
  int (*NewPath)(int ctx);                                                 /* 45 */
  int (*EndPath)(int ctx);
  int (*StrokePath)(int ctx);
  int (*FillPath)(int ctx);
  int (*StrokeFillPath)(int ctx);
  int (*SetClipPath)(int ctx, int32_t clip_rule);                          /* 50 */
  int (*ResetClipPath)(int ctx);
  int (*SetCurrentPoint)(int ctx, int32_t x, int32_t y);
  int (*LinePath)(int ctx, int32_t flag, int32_t count, const OpvpPoint* points);
  int (*PolygonPath)(int ctx, int32_t count, const int32_t* vertex_counts, const OpvpPoint* points);
  int (*RectanglePath)(int ctx, int32_t count, const OpvpRectangle* rectangles); /* 55 */
  int (*RoundRectanglePath)(int ctx, int32_t count, const OpvpRoundRectangle* rectangles);
  int (*BezierPath)(int ctx, int32_t count, const OpvpPoint* points);
  int (*ArcPath)(int ctx, int32_t kind, int32_t dir, int32_t bbx0, int32_t bby0, int32_t bbx1,
                 int32_t bby1, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  /* Slot 59 exists only in 0.2 and answers request 159; no 1.0 slot matches it. */
  int (*DrawBitmapText)(int ctx, int32_t width, int32_t height, int32_t pitch, const void* font_data);
  /* dest is passed by value here, while every other record in either table is passed by pointer. */
  int (*DrawImage)(int ctx, int32_t source_width, int32_t source_height, int32_t color_depth,  /* 60 */
                   int32_t format, OpvpRectangle dest, int32_t count, const void* data);
  int (*StartDrawImage)(int ctx, int32_t source_width, int32_t source_height, int32_t color_depth,
                        int32_t format, OpvpRectangle dest);
  int (*TransferDrawImage)(int ctx, int32_t count, const void* data);
  int (*EndDrawImage)(int ctx);
  int (*StartScanline)(int ctx, int32_t y);
  int (*Scanline)(int ctx, int32_t count, const int32_t* scan_pairs);     /* 65 */
  int (*EndScanline)(int ctx);
  int (*StartRaster)(int ctx, int32_t raster_width);
  int (*TransferRasterData)(int ctx, int32_t count, const uint8_t* data);
  int (*SkipRaster)(int ctx, int32_t count);
  int (*EndRaster)(int ctx);                                               /* 70 */
  int (*StartStream)(int ctx);
  int (*TransferStreamData)(int ctx, int32_t count, const void* data);
  /* Slot 73, the last of kOpvpSlots02, answers request 173. */
  int (*EndStream)(int ctx);
};

#ifdef __cplusplus
}
#endif

#endif
