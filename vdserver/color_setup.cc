/*
 * Sets up a job's colour matching, calibration and halftone parts through the conversion library,
 * gives the layer a callback table whose entries send lines to those parts, turns the library's
 * dither blocks into dither sets, and fills the raster surface for each page. initColorConversion
 * stores the colour record in the printer record, and newCmsTable and getDitherMatrix read it from
 * there, so they must run after it; termColorConversion undoes it. surface_layout derives the
 * page's format and dimensions once. setEnableSurfaceParam writes them to the surface, and
 * surface_holds_page compares a filled surface against them.
 */
#include "color_setup.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "job_cycle.h"
#include "paper_tables.h"

namespace vdserver {

// Every surface filled by setEnableSurfaceParam points at this one pair, so each call overwrites
// the size that surfaces filled earlier still see.
int32_t g_page_size[2] = {0, 0};

// Landscape swaps the paper's width and height: with w=100 and h=200, orientation 1 gives
// page_size {200, 100}, rotation mode 0 becomes 3, and the lines stay 100 pixels long and 200
// lines deep because across is false in landscape.
SurfaceLayout surface_layout(const PrinterRecord* r) {
  const FormParam& page = r->page;
  SurfaceLayout l{};
  l.format = rasterFormat(page.default_color_space, r->printer_color_space, page.color_mode, r->output_depth);
  // Only colour mode 2 sets the Auto-colour flag.
  l.auto_color = page.color_mode == 2 ? 1 : 0;
  uint16_t w = 0, h = 0;
  // When the paper code has no metrics, only the format and flag are set; the zero-initialised
  // layout keeps sized false.
  if (getPaperMetrics(page.paper_code, page.resolution, &w, &h) != 0) return l;
  l.sized = true;
  const bool landscape = page.orientation != 0;
  l.page_size[0] = landscape ? h : w;
  l.page_size[1] = landscape ? w : h;
  int32_t mode = rotationMode(r, r->feed_direction, r->page_parity);
  if (landscape && mode == 0) mode = 3;
  l.page_mode = mode;
  l.resolution = uint16_t(page.resolution);
  // Only portrait pages in rotation mode 1 or 3 run their lines across the paper height, so w=100
  // and h=200 then give 200-pixel lines and 100 lines.
  const bool across = !landscape && (mode == 1 || mode == 3);
  l.line_pixels = across ? h : w;
  l.line_count = across ? w : h;
  return l;
}

// A null page_size means the surface was never filled for a sized page; the line counts are read
// from the record, where setEnableSurfaceParam stored them.
bool surface_holds_page(const SurfaceParam* s, const PrinterRecord* r) {
  const SurfaceLayout l = surface_layout(r);
  return l.sized && s->page_size != nullptr && s->format_code == l.format.code &&
         s->page_size[0] == l.page_size[0] && s->page_size[1] == l.page_size[1] && s->page_mode == l.page_mode &&
         s->resolution[0] == l.resolution && r->line_pixels == l.line_pixels && r->line_count == l.line_count &&
         s->auto_color == l.auto_color;
}

}  // namespace vdserver

namespace {

int16_t s16(int32_t v) { return static_cast<int16_t>(v); }

// A missing callback record or table gives null, and every callback then returns -1 without
// calling the library.
ColorRecord* color_of(const V5plColorCallbacks* record) {
  if (record == nullptr || record->table == nullptr) return nullptr;
  return static_cast<ColorRecord*>(record->table->color_record);
}

// Halftone flags of the job.
int32_t halftone_flags(const PrinterRecord* r) {
  // Colour halftones apply only to RGB jobs in a colour mode; depth then adds a bias, so an RGB
  // colour job with colour halftone 1 at depth 4 gives 1 + 0x10 = 0x11, and a non-RGB job without
  // output adjustment, halftone 3 and depth 2 gives 0x4020 + 0x80.
  const FormParam& f = r->job;
  const bool rgb = f.default_color_space == 1;
  int32_t h;
  if (rgb && f.color_mode > 0) {
    h = f.color_halftone == 0 ? 0 : f.color_halftone == 1 ? 1 : 0x200;
  } else if (r->output_adjustment != 0) {
    h = f.halftone == 0 ? 2 : f.halftone == 1 ? 3 : f.halftone == 3 ? 0x4002 : 0x202;
  } else {
    h = f.halftone == 0 ? 0x20 : f.halftone == 1 ? 0x21 : f.halftone == 3 ? 0x4020 : 0x220;
  }
  const int32_t d = r->output_depth;
  if (rgb) {
    h += d == 1 ? 0 : d == 4 ? 0x10 : 0x80;
  } else {
    h += d == 2 ? 0x80 : d == 4 ? 0x10 : 0;
  }
  return h;
}

// Reads four bytes in native byte order through memcpy, so p needs no alignment.
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

constexpr uint32_t kDitherBlockHeader = 16;
constexpr uint32_t kDitherEntryHeader = 28;

// The dither set of a block of size bytes, every entry bounded by the
// block: null when the block is malformed or memory runs out.
DitherSet* convert_dither(const uint8_t* block, uint32_t size) {
  // The header is read up to offset 28, so shorter blocks are refused before any read.
  if (size < 32) return nullptr;
  const uint32_t count = get32(block + 8);
  // Each entry holds at least its header, so a count the block cannot hold
  // is refused before anything is allocated for it.
  if (count > (size - kDitherBlockHeader) / kDitherEntryHeader) return nullptr;
  // With size 100 at most (100 - 16) / 28 = 3 entries pass the check; calloc leaves unfilled entry
  // pointers null, so freeDitherMatrix can release a partly built set.
  DitherSet* set = static_cast<DitherSet*>(std::calloc(1, sizeof(DitherSet) + count * sizeof(DitherEntry*)));
  if (set == nullptr) return nullptr;
  set->count = count;
  set->one = 1;
  set->block_word = get32(block + 28) >> 3;
  uint32_t at = kDitherBlockHeader;
  for (uint32_t i = 0; i < count; ++i) {
    // Entries follow the 16-byte header, each beginning with its own total size; fewer than four
    // bytes left gives size 0, which the check below refuses, and passing the check keeps at
    // within size.
    const uint32_t entry_size = size - at >= 4 ? get32(block + at) : 0;
    if (entry_size < kDitherEntryHeader || entry_size > size - at) {
      freeDitherMatrix(set);
      return nullptr;
    }
    const uint8_t* e = block + at;
    // An entry of exactly 28 bytes has an empty matrix.
    const uint32_t matrix = entry_size - kDitherEntryHeader;
    DitherEntry* out = static_cast<DitherEntry*>(std::malloc(sizeof(DitherEntry) + matrix));
    if (out == nullptr) {
      freeDitherMatrix(set);
      return nullptr;
    }
    out->word5 = get32(e + 20);
    out->word6 = get32(e + 24);
    out->word4 = get32(e + 16);
    std::memcpy(out->matrix, e + kDitherEntryHeader, matrix);
    set->entries[i] = out;
    at += entry_size;
  }
  return set;
}

}  // namespace

// Non-RGB jobs get one plane whose format follows the depth. For an RGB job on a colour printer in
// a colour mode, depth 1, 4 and others give four planes, e.g. depth 4 gives {5, 4, 4}.
RasterFormat rasterFormat(int32_t dcs, int32_t pcs, int32_t cm, int32_t depth) {
  if (dcs != 1) {
    switch (depth) {
      case 1: return {6, 1, 1};
      case 2: return {7, 2, 1};
      case 4: return {8, 4, 1};
      case 8: return {1, 8, 1};
      default: return pcs == 1 ? RasterFormat{6, 1, 1} : RasterFormat{1, 8, 1};
    }
  }
  if (pcs == 1) {
    if (cm != 0) return depth == 1 ? RasterFormat{3, 1, 4} : depth == 4 ? RasterFormat{5, 4, 4} : RasterFormat{4, 2, 4};
    return depth == 1 ? RasterFormat{6, 1, 1} : depth == 4 ? RasterFormat{8, 4, 1} : RasterFormat{7, 2, 1};
  }
  return cm != 0 ? RasterFormat{2, 24, 1} : RasterFormat{1, 8, 1};
}

extern "C" {

// Any pixel format not listed maps to 2.
int32_t cmsFormatCode(int32_t pixel_format) {
  switch (pixel_format) {
    case 2: return 1;
    case 4: return 0;
    case 8: return 0x8201;
    case 10: return 0x8101;
    case 12: return 0x8100;
    default: return 2;
  }
}

int initColorConversion(PrinterRecord* r) {
  // Each later failure terminates the parts already set up in reverse order and frees the record,
  // so r->color_record is set only on full success.
  ColorRecord* color = static_cast<ColorRecord*>(std::calloc(1, sizeof(ColorRecord)));
  if (color == nullptr) return 0;
  const FormParam& f = r->job;
  VkcmsDescriptor d[3] = {};
  int16_t colors = 1;
  if (f.default_color_space == 1) {
    // Without both a monitor profile and a matching method, the three descriptors fall back to
    // fixed matching values.
    if (f.monitor_profile != -1 && f.matching_method != -1) {
      for (VkcmsDescriptor& x : d) x = VkcmsDescriptor{1, uint8_t(f.matching_method), 0, 0, f.monitor_profile};
    } else {
      d[0] = VkcmsDescriptor{1, 4, 0, 0, 0};
      d[1] = VkcmsDescriptor{1, 0, 0, 0, 0};
      d[2] = VkcmsDescriptor{1, 2, 0, 0, 0};
    }
    colors = f.color_mode != 0 ? 2 : 1;
  } else {
    for (VkcmsDescriptor& x : d) x = VkcmsDescriptor{0, 0, 1, 0, 0};
  }
  const char* folder = vdserver::kVkepcmDataFolder;
  void* cms_block = nullptr;
  color->cms = vkcmsInitialize(r->printer_name, colors, s16(f.resolution), &d[0], &d[1], &d[2], &cms_block,
                               r->pdl_type, folder);
  if (color->cms == nullptr) {
    std::free(color);
    return 0;
  }
  const int32_t h = halftone_flags(r);
  // An RGB colour job printed as draft gives j = 1 | 0x20 = 0x21.
  const int32_t j = (f.default_color_space == 1 && f.color_mode != 0 ? 1 : 0) | (r->draft != 0 ? 0x20 : 0);
  const int16_t landscape = f.orientation != 0 ? 1 : 0;
  const int16_t paper_id = s16(paperCodeToSizeId(f.paper_code));
  // A calibration type of 0 or less selects kind 2; otherwise the type is shifted down by one.
  const int16_t calibration_kind = s16(r->calibration_type > 0 ? r->calibration_type - 1 : 2);
  color->ct = vkctInitialize2(r->printer_name, s16(j), landscape, paper_id, s16(h), s16(h), s16(h), calibration_kind,
                              r->calibration_word, cms_block, r->pdl_type, folder);
  if (color->ct == nullptr) {
    vkcmsTerminate(color->cms);
    std::free(color);
    return 0;
  }
  uint16_t width = 0, height = 0;
  // The result is not checked: on failure width stays 0 and the halftone part is set up with a
  // width of 0.
  getPaperMetrics(f.paper_code, f.resolution, &width, &height);
  color->ht = vkhtInitialize(r->printer_name, s16(j), landscape, paper_id, s16(h), 0, s16(width), r->pdl_type, folder);
  if (color->ht == nullptr) {
    vkctTerminate(color->ct);
    vkcmsTerminate(color->cms);
    std::free(color);
    return 0;
  }
  color->keep_gray = f.keep_gray;
  r->color_record = color;
  return 1;
}

// The record pointer is cleared, so a second call finds null and returns.
void termColorConversion(PrinterRecord* r) {
  ColorRecord* color = static_cast<ColorRecord*>(r->color_record);
  if (color == nullptr) return;
  vkhtTerminate(color->ht);
  vkctTerminate(color->ct);
  vkcmsTerminate(color->cms);
  std::free(color);
  r->color_record = nullptr;
}

// The colour record is copied when the table is built, so a table made before initColorConversion
// holds null and its callbacks return -1.
CmsCallbacks* newCmsTable(PrinterRecord* r) {
  CmsCallbacks* t = static_cast<CmsCallbacks*>(std::calloc(1, sizeof(CmsCallbacks)));
  if (t == nullptr) return nullptr;
  // The record points at the table inside the same block, so freeing the block with freeCmsTable
  // releases both.
  t->record = V5plColorCallbacks{0, 2, 0, &t->table};
  t->table.version = 2;
  t->table.color_matching = CMS_ColorMatching;
  t->table.color_matching_for_gray = CMS_ColorMatchingForGray;
  t->table.gray_conversion = CMS_GrayConversion;
  t->table.color_conversion = CMS_ColorConversion;
  t->table.color_record = r->color_record;
  return t;
}

void freeCmsTable(CmsCallbacks* table) { std::free(table); }

DitherSet* getDitherMatrix(PrinterRecord* r, int32_t kind) {
  const ColorRecord* color = static_cast<const ColorRecord*>(r->color_record);
  if (color == nullptr) return nullptr;
  // A call with no buffer asks only for the block size, which is bounded before anything is
  // allocated.
  const int32_t size = vkhtGetDither(color->ht, nullptr, 0, kind);
  if (size <= 0 || size > kMaxDitherBlock) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(std::calloc(1, size_t(size)));
  if (block == nullptr) return nullptr;
  DitherSet* set = nullptr;
  // The second call must fill the block it was sized for; the set is built
  // from those bytes only.
  if (vkhtGetDither(color->ht, block, size, kind) > 0) set = convert_dither(block, uint32_t(size));
  std::free(block);
  return set;
}

void freeDitherMatrix(DitherSet* set) {
  if (set == nullptr) return;
  for (uint32_t i = 0; i < set->count; ++i) std::free(set->entries[i]);
  std::free(set);
}

// The format code is written even when 0 is returned. Line bytes add every plane's 4-byte-aligned
// row to two aligned 4-bit rows: format {5, 4, 4} and 100 pixels give 4 × 52 + 2 × 52 = 312, so a
// 10000-byte buffer holds bands of 32 lines.
int setEnableSurfaceParam(SurfaceParam* s, PrinterRecord* r, void* buffer, int32_t buffer_size) {
  const vdserver::SurfaceLayout layout = vdserver::surface_layout(r);
  s->one = 1;
  s->format_code = layout.format.code;
  if (!layout.sized) return 0;
  vdserver::g_page_size[0] = layout.page_size[0];
  vdserver::g_page_size[1] = layout.page_size[1];
  s->page_size = vdserver::g_page_size;
  s->page_mode = layout.page_mode;
  for (uint16_t& res : s->resolution) res = layout.resolution;
  const int64_t g = layout.line_pixels, lines = layout.line_count;
  const RasterFormat& fmt = layout.format;
  auto round4 = [](int64_t v) { return (v + 3) / 4 * 4; };
  const int64_t line_bytes = fmt.planes * round4((g * fmt.bits_per_pixel + 7) / 8) + 2 * round4((g * 4 + 7) / 8);
  // A page with no dots has no line bytes, and a line longer than the
  // buffer leaves no room for one band: neither can be rendered.
  if (line_bytes <= 0 || line_bytes > buffer_size || lines <= 0) return 0;
  s->band_height = int32_t(buffer_size / line_bytes);
  s->raster_buffer = buffer;
  s->auto_color = layout.auto_color;
  s->need_interp_data = r->need_interp_data;
  s->interp_record = r->interp_record;
  s->interp_block = r->interp_block;
  s->reserved25[0] = s->reserved25[1] = 0;
  // surface_holds_page compares these stored line values against a fresh layout.
  r->line_pixels = int32_t(g);
  r->line_count = int32_t(lines);
  r->bits_per_pixel = fmt.bits_per_pixel;
  r->band_height = s->band_height;
  return 1;
}

int CMS_ColorMatching(const V5plColorCallbacks* record, void* a, void* b, void* c, int32_t format, int32_t n) {
  const ColorRecord* color = color_of(record);
  if (color == nullptr) return -1;
  return vkcmsMatchLine(color->cms, a, b, c, s16(cmsFormatCode(format)), s16(n));
}

// The library converts exactly the count it is given, and the layer's
// lines hold n pixels: a count of n + 3 would read and write three pixels
// past both lines. The gray lines get the same count as colour lines.
int CMS_ColorMatchingForGray(const V5plColorCallbacks* record, void* a, void* b, void* c, int32_t format,
                             int32_t n) {
  return CMS_ColorMatching(record, a, b, c, format, n);
}

int CMS_ColorConversion(const V5plColorCallbacks* record, void* a, void* b, void* c, int32_t format, int32_t type) {
  ColorRecord* color = color_of(record);
  if (color == nullptr) return -1;
  const int32_t code = cmsFormatCode(format);
  // Types 1 and 2 are swapped for the library, and any other type becomes 0.
  const int16_t type_code = type == 1 ? 2 : type == 2 ? 1 : 0;
  // Keep-gray 0 always requests gray handling; keep-gray 1 requests it only for codes 0 and 1,
  // which come from pixel formats 4 and 2; any other value never does.
  const int16_t gray = color->keep_gray == 0 ? 1 : color->keep_gray == 1 ? (code <= 1 ? 1 : 0) : 0;
  return vkctConvertLine(color->ct, a, b, c, gray, s16(code), type_code, color);
}

int CMS_GrayConversion(const V5plColorCallbacks* record, void* a, void* b, void* c, int32_t format) {
  const ColorRecord* color = color_of(record);
  if (color == nullptr) return -1;
  return vkctGrayToKLine(color->ct, a, b, c, s16(cmsFormatCode(format)));
}
}
