// Colour, calibration and halftone set-up of a job over the conversion
// library, the colour callbacks the layer calls while rendering, and the
// raster surface record filled at every page.
#ifndef VDSERVER_COLOR_SETUP_H
#define VDSERVER_COLOR_SETUP_H

#include <cstdint>

#include "printer_registry.h"
#include "v5pl_layer.h"
#include "vdserver_export.h"
#include "vkepcm.h"

// The job's colour record: the three library handles and the keep-gray
// value. Owned by the printer record from initColorConversion to
// termColorConversion.
struct ColorRecord {
  VkHandle cms;
  VkHandle ct;
  VkHandle ht;
  int32_t keep_gray;
};

// The callback record the layer receives, with its function table in the
// same block. Freed by freeCmsTable.
struct CmsCallbacks {
  V5plColorCallbacks record;
  CmsFuncTable table;
};

// A halftone dither set as handed to the layer: entry count, 1, the block's
// header word, then the entries. Each entry: three header words, then the
// matrix bytes. One malloc'd block per entry and one for the set.
struct DitherEntry {
  uint32_t word5;
  uint32_t word6;
  uint32_t word4;
  uint8_t matrix[];
};
struct DitherSet {
  uint32_t count;
  uint32_t one;
  uint32_t block_word;
  DitherEntry* entries[];
};

// Raster format of a page: code, bits per pixel and planes.
struct RasterFormat {
  int32_t code;
  int32_t bits_per_pixel;
  int32_t planes;
};

// The dither kinds the surface carries, and the surface words they go to.
struct DitherSlot {
  int32_t kind;
  int word;
};
constexpr DitherSlot kDitherSlots[] = {{2, 7}, {1, 8}, {0, 10}, {0x8101, 16}};

// A dither block larger than this is refused: the size comes from the
// library and is not trusted to be sane.
constexpr int32_t kMaxDitherBlock = 16 << 20;

RasterFormat rasterFormat(int32_t default_color_space, int32_t printer_color_space, int32_t color_mode,
                          int32_t output_depth);

extern "C" {
// 1 when the three library parts are set up for the job (the colour record
// is then kept in the printer record), 0 when one refuses (the parts
// already set up are terminated; nothing is kept).
VDSERVER_EXPORT int initColorConversion(PrinterRecord* record);
VDSERVER_EXPORT void termColorConversion(PrinterRecord* record);
VDSERVER_EXPORT CmsCallbacks* newCmsTable(PrinterRecord* record);
VDSERVER_EXPORT void freeCmsTable(CmsCallbacks* table);
// A dither set of the kind, or null (no set, malformed block, no memory).
VDSERVER_EXPORT DitherSet* getDitherMatrix(PrinterRecord* record, int32_t kind);
VDSERVER_EXPORT void freeDitherMatrix(DitherSet* set);
// Fills the surface for the page: 1, or 0 when the page has no size in
// dots or its lines do not fit the buffer (the surface is then not usable).
VDSERVER_EXPORT int setEnableSurfaceParam(SurfaceParam* surface, PrinterRecord* record, void* buffer,
                                          int32_t buffer_size);
VDSERVER_EXPORT int32_t cmsFormatCode(int32_t pixel_format);

VDSERVER_EXPORT int CMS_ColorMatching(const V5plColorCallbacks* record, void* a, void* b, void* c, int32_t format,
                                      int32_t n);
VDSERVER_EXPORT int CMS_ColorMatchingForGray(const V5plColorCallbacks* record, void* a, void* b, void* c,
                                             int32_t format, int32_t n);
VDSERVER_EXPORT int CMS_ColorConversion(const V5plColorCallbacks* record, void* a, void* b, void* c, int32_t format,
                                        int32_t type);
VDSERVER_EXPORT int CMS_GrayConversion(const V5plColorCallbacks* record, void* a, void* b, void* c, int32_t format);
}

namespace vdserver {
// What the surface is filled with for the record's current page: its raster
// format and Auto-colour flag, the page-size pair, page mode, resolution and
// lines. sized is false for a paper code without a size in dots (nothing
// else is then set but the format and flag).
struct SurfaceLayout {
  RasterFormat format;
  int32_t auto_color;
  bool sized;
  int32_t page_size[2];
  int32_t page_mode;
  uint16_t resolution;
  int32_t line_pixels;
  int32_t line_count;
};
SurfaceLayout surface_layout(const PrinterRecord* record);

// True when the surface was filled for a page of the current page's format,
// size, page mode and resolution, so the layer can draw that page on it as
// it is.
bool surface_holds_page(const SurfaceParam* surface, const PrinterRecord* record);

// The conversion library's data folder, a build setting.
extern const char kVkepcmDataFolder[];
// The page-size pair the surface points at: one per server.
extern int32_t g_page_size[2];
}  // namespace vdserver

#endif
