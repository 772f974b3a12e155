#include "job_cycle.h"

#include <cstdlib>
#include <cstring>

#include "color_setup.h"
#include "job_options.h"
#include "paper_tables.h"
#include "plugin_host.h"

namespace {

// The one raster buffer of the server; a job holds it from StartJob to
// EndJob, so a second printer cannot start a job while one is in progress.
void* g_raster_buffer = nullptr;

int fail(int code) {
  errorno = code;
  return -1;
}

OefPlugin* plugin_of(const PrinterRecord* r) { return static_cast<OefPlugin*>(r->plugin); }
const OefWrappers* wrappers_of(const PrinterRecord* r) {
  return static_cast<const OefWrappers*>(r->plugin_wrappers);
}

// The interpolation record: (record offset, calibration offset, bytes) for
// copies, and (record offset, calibration offset) for the flag pairs, each
// flag word 1 when its source byte is 0.
struct CopyRow {
  int to, from, bytes;
};
constexpr CopyRow kInterpCopies[] = {{4, 12, 4},  {16, 20, 4}, {20, 24, 4}, {32, 30, 4},  {44, 36, 8},
                                     {52, 44, 4}, {64, 50, 4}, {76, 56, 8}, {84, 64, 4},  {96, 70, 4},
                                     {108, 76, 4}, {120, 84, 12}};
struct FlagRow {
  int to, from;
};
constexpr FlagRow kInterpFlags[] = {{8, 16},  {24, 28}, {36, 34}, {56, 48}, {68, 54},
                                    {88, 68}, {100, 74}, {112, 80}};
constexpr int kInterpBlockFrom = 96;

// Ends the layer's raster surface when one is enabled; the next page sets
// it up again.
void end_surface(PrinterRecord* r) {
  if (r->surface_enabled == 0) return;
  if (v5plEntry != nullptr && v5plEntry->EndRasterSurface != nullptr) v5plEntry->EndRasterSurface(r->layer_handle);
  r->surface_enabled = 0;
}

// Releases what a job holds, in EndJob's order: the raster buffer, the
// surface and its colour tables, the colour conversion, the option pairs,
// the interpolation data, the calibration, the plug-in (after its EndJob
// when the job is ended, its CancelJob when cancelled, neither when its
// StartJob never succeeded), then the job's settings. Every reference is
// cleared, so a later EndJob, ClosePrinter or stop sees nothing twice.
enum class PluginEnd { kEndJob, kCancel, kNone };
void release_job(PrinterRecord* r, PluginEnd how) {
  if (r->surface != nullptr) {
    std::free(g_raster_buffer);
    g_raster_buffer = nullptr;
  }
  SurfaceParam* s = r->surface;
  if (s != nullptr) {
    freeCmsTable(reinterpret_cast<CmsCallbacks*>(const_cast<V5plColorCallbacks*>(s->colour)));
    for (const DitherSlot& d : kDitherSlots) freeDitherMatrix(static_cast<DitherSet*>(s->dither[d.word - 6]));
    std::free(s);
    r->surface = nullptr;
  }
  termColorConversion(r);
  freeOptionPairs(r->option_pairs);
  r->option_pairs = nullptr;
  std::free(r->interp_record);
  std::free(r->interp_block);
  r->interp_record = r->interp_block = nullptr;
  if (r->calibration_word != 0) {
    vkctFreeCalib(static_cast<int16_t>(r->calibration_type > 0 ? r->calibration_type - 1 : 2), r->calibration_word);
    r->calibration_word = 0;
  }
  std::free(r->calibration_data);
  r->calibration_data = nullptr;
  OefPlugin* plugin = plugin_of(r);
  if (plugin != nullptr) {
    if (how == PluginEnd::kEndJob) plugin->wrappers->EndJob(plugin);
    if (how == PluginEnd::kCancel && plugin->wrappers->CancelJob != nullptr) plugin->wrappers->CancelJob(plugin);
  }
  r->job = r->doc = r->page = r->defaults;
  r->job_flag = r->doc_flag = r->page_flag = 0;
  r->surface_enabled = 0;
  if (plugin != nullptr) releasePlugin(plugin);
  r->plugin = r->plugin_wrappers = nullptr;
  std::free(r->printer_name);
  std::free(r->plugin_name);
  r->printer_name = r->plugin_name = nullptr;
}

// Parses an option string and fills a FormParam from the page options:
// false when the string cannot be taken.
bool read_page(PrinterRecord* r, const char* text, FormParam* out) {
  if (optionListParse(r->options, text) != 0) return false;
  PageOptions page;
  if (qzpkGetPageInfo(r->options, &page) != 0) return false;
  getFormParam(&page, out);
  r->feed_direction = page.feed_direction;
  return true;
}

int start_job(PrinterRecord* r, const char* job_info, bool* plugin_started) {
  // Options: parse, device options, page options, the job's FormParam.
  DeviceOptions device;
  PageOptions page;
  if (optionListParse(r->options, job_info) != 0 || readDeviceOptions(r->options, &device) != 0) {
    return fail(kOpvpParamError);
  }
  r->device_type = device.device_type;
  r->calibration_type = device.calibration_type;
  r->need_interp_data = device.need_interp_data;
  r->draft = device.draft;
  r->host_rotation = device.host_rotation;
  r->output_depth = device.output_depth;
  r->output_adjustment = device.output_adjustment;
  if (applyDeviceOptions(r, &device) != 0 || qzpkGetPageInfo(r->options, &page) != 0) {
    return fail(kOpvpParamError);
  }
  getFormParam(&page, &r->job);
  r->feed_direction = page.feed_direction;
  r->doc = r->page = r->current = r->job;

  OefPlugin* plugin = loadPlugin(r->plugin_name, r->printer_name, r->output_fd);
  if (plugin == nullptr) return fail(kOpvpBadRequest);
  r->plugin = plugin;
  r->plugin_wrappers = plugin->wrappers;

  bool pairs_ok = false;
  r->option_pairs = copyOptionPairs(r->options, &pairs_ok);
  if (!pairs_ok) return fail(kOpvpFatal);

  const bool calibrated = r->device_type > 0 || r->calibration_type > 0;
  VkoefCalibration calibration{nullptr, 0};
  const int started = calibrated ? wrappers_of(r)->StartJob(plugin, r->option_pairs, r->device_type,
                                                            r->calibration_type, &calibration)
                                 : wrappers_of(r)->StartJob(plugin, r->option_pairs, 0, 0, &calibration);
  if (calibrated) {
    r->calibration_data = calibration.data;
    r->calibration_word = calibration.word;
  } else {
    // Nothing is asked for, so nothing handed back is kept; a block the
    // plug-in handed back anyway is still ours to free.
    std::free(calibration.data);
    r->calibration_data = nullptr;
    r->calibration_word = 0;
  }
  if (started != 0) return fail(kOpvpBadRequest);
  *plugin_started = true;

  if (calibrated && r->need_interp_data != 0) {
    if (r->device_type != 2 || r->calibration_data == nullptr) return -1;
    r->interp_record = std::calloc(1, kInterpRecordBytes);
    r->interp_block = std::calloc(1, kInterpBlockBytes);
    if (r->interp_record == nullptr || r->interp_block == nullptr) return -1;
    buildInterpRecord(static_cast<const uint8_t*>(r->calibration_data), static_cast<uint8_t*>(r->interp_record),
                      static_cast<uint8_t*>(r->interp_block));
  }

  if (v5plEntry != nullptr && v5plEntry->InitGS != nullptr && v5plEntry->InitGS(r->layer_handle) == -1) return -1;

  void* buffer = std::malloc(kRasterBufferBytes);
  if (buffer == nullptr) return fail(kOpvpFatal);

  if (!initColorConversion(r)) {
    std::free(buffer);
    return -1;
  }
  SurfaceParam* s = static_cast<SurfaceParam*>(std::calloc(1, sizeof(SurfaceParam)));
  CmsCallbacks* table = s != nullptr ? newCmsTable(r) : nullptr;
  if (table == nullptr) {
    std::free(s);
    std::free(buffer);
    return -1;
  }
  g_raster_buffer = buffer;
  r->surface = s;
  s->colour = &table->record;
  for (const DitherSlot& d : kDitherSlots) s->dither[d.word - 6] = getDitherMatrix(r, d.kind);
  return 0;
}

}  // namespace

void buildInterpRecord(const uint8_t* calibration, uint8_t record[kInterpRecordBytes],
                       uint8_t block[kInterpBlockBytes]) {
  std::memset(record, 0, kInterpRecordBytes);
  for (const CopyRow& c : kInterpCopies) std::memcpy(record + c.to, calibration + c.from, size_t(c.bytes));
  for (const FlagRow& f : kInterpFlags) {
    for (int k = 0; k < 2; ++k) {
      const int32_t flag = calibration[f.from + k] == 0 ? 1 : 0;
      std::memcpy(record + f.to + 4 * k, &flag, 4);
    }
  }
  std::memcpy(block, calibration + kInterpBlockFrom, kInterpBlockBytes);
}

int32_t rotationMode(const PrinterRecord* r, int32_t f, int32_t p) {
  int32_t first_calibration_word = 0;
  if (r->calibration_data != nullptr) std::memcpy(&first_calibration_word, r->calibration_data, 4);
  const bool simple = r->job.duplex == 0 || (r->pdl_type == kPdlVasp && first_calibration_word == 0) ||
                      (r->pdl_type != kPdlVasp && r->host_rotation == 0);
  int32_t mode;
  if (simple) {
    mode = f == 0 ? 0 : f == 2 ? 2 : 1;
  } else if (static_cast<uint32_t>(r->job.bind_edge) > 1) {
    mode = f == 0 ? 0 : f == 2 ? 2 : p != 0 ? 3 : 1;
  } else {
    mode = f == 0 ? (p != 0 ? 2 : 0) : f == 2 ? (p != 0 ? 0 : 2) : 1;
  }
  if (r->job.rotate_print == 1) mode ^= 2;
  return mode;
}

extern "C" {

int v5fnStartJob(int context, const char* job_info) {
  PrinterRecord* r = findPrinter(context);
  if (r == nullptr) return -1;
  // One job per server: the raster buffer, the page-size pair and the
  // surface the layer renders with are single, so a job of another printer
  // refuses this one as a second job of the same printer would.
  if (r->job_flag != 0 || g_raster_buffer != nullptr) return fail(kOpvpBadRequest);
  bool plugin_started = false;
  if (start_job(r, job_info, &plugin_started) != 0) {
    // Everything acquired before the failure is released, in reverse
    // order; errorno keeps the reason.
    const int reason = errorno;
    release_job(r, plugin_started ? PluginEnd::kEndJob : PluginEnd::kNone);
    errorno = reason;
    return -1;
  }
  r->job_flag = 1;
  return 0;
}

int v5fnEndJob(int context) {
  PrinterRecord* r = findPrinter(context);
  if (r == nullptr) return -1;
  if (r->job_flag == 0) return fail(kOpvpBadRequest);
  release_job(r, PluginEnd::kEndJob);
  return 0;
}

int v5fnStartDoc(int context, const char* doc_info) {
  PrinterRecord* r = findPrinter(context);
  if (r == nullptr) return -1;
  if (r->job_flag == 0 || r->doc_flag != 0 || r->page_flag != 0) return fail(kOpvpBadRequest);
  if (doc_info == nullptr) {
    r->doc = r->current;
  } else if (!read_page(r, doc_info, &r->doc)) {
    return fail(kOpvpParamError);
  }
  if (r->doc.paper_code != r->current.paper_code) r->current = r->doc;
  r->doc_flag = 1;
  return 0;
}

int v5fnEndDoc(int context) {
  PrinterRecord* r = findPrinter(context);
  if (r == nullptr) return -1;
  if (r->doc_flag == 0) return fail(kOpvpBadRequest);
  r->doc = r->page = r->job;
  r->doc_flag = 0;
  return 0;
}

int v5fnStartPage(int context, const char* page_info) {
  PrinterRecord* r = findPrinter(context);
  if (r == nullptr) return -1;
  if (r->job_flag == 0 || r->page_flag != 0) return fail(kOpvpBadRequest);
  // Without a page string the page keeps the feed direction last read.
  if (page_info == nullptr) {
    r->page = r->current;
  } else if (!read_page(r, page_info, &r->page)) {
    return fail(kOpvpBadRequest);
  }
  if (r->page.paper_code != r->current.paper_code) r->current = r->page;
  uint16_t w, h;
  if (getPaperMetrics(r->page.paper_code, r->page.resolution, &w, &h) != 0) return fail(kOpvpBadRequest);
  // A surface still enabled here was enabled for a page whose start the
  // layer refused. It is kept when it suits this page; when this page asks
  // for another format or size it is ended and set up afresh, since the
  // layer draws on the surface it holds and EndPage announces this page's
  // own format and lines: printer data announced one way and drawn another
  // decodes to nothing like the page.
  if (r->surface_enabled != 0 && !vdserver::surface_holds_page(r->surface, r)) end_surface(r);
  if (r->surface_enabled == 0) {
    if (!setEnableSurfaceParam(r->surface, r, g_raster_buffer, kRasterBufferBytes)) return fail(kOpvpBadRequest);
    if (v5plEntry == nullptr || v5plEntry->EnableRasterSurface == nullptr) return fail(kOpvpBadRequest);
    if (v5plEntry->EnableRasterSurface(r->layer_handle, r->surface) == 0) r->surface_enabled = 1;
  }
  if (v5plEntry != nullptr && v5plEntry->StartPage != nullptr &&
      v5plEntry->StartPage(r->layer_handle, r->surface->page_mode) != 0) {
    return fail(kOpvpBadRequest);
  }
  r->page_flag = 1;
  return 0;
}

int v5fnEndPage(int context) {
  PrinterRecord* r = findPrinter(context);
  if (r == nullptr) return -1;
  if (r->page_flag == 0) return fail(kOpvpBadRequest);
  // The second word of the end-page block is 0 when the layer has no
  // end-page slot to fill it.
  V5plPageResult result{};
  if (v5plEntry != nullptr && v5plEntry->EndPage != nullptr && v5plEntry->EndPage(r->layer_handle, &result) != 0) {
    return fail(kOpvpBadRequest);
  }
  // The page was set up in its own format at StartPage, and its options may
  // have changed the colour mode or colour space of the job: everything the
  // plug-in is told about the page's lines comes from that one format.
  const FormParam& page = r->page;
  const bool cmyk_printer = r->printer_color_space == 1;
  const RasterFormat format =
      rasterFormat(page.default_color_space, r->printer_color_space, page.color_mode, r->output_depth);
  int32_t code = format.code;
  if (page.default_color_space == 1 && !cmyk_printer && page.color_mode == 2 && result.mono_page == 1) code = 1;
  if (cmyk_printer) code += 0x80;
  const VkoefPageRecord record{r->line_pixels, r->line_count, code, rotationMode(r, r->feed_direction, r->page_parity),
                               0};
  OefPlugin* plugin = plugin_of(r);
  const OefWrappers* w = wrappers_of(r);
  w->StartPage(plugin, &record);

  // Each band is rendered into the raster buffer and handed on in place. A
  // line of a four-plane format holds its planes one after another, and the
  // plug-in is given the bytes of one plane: it reads as many planes as the
  // page record's code says, so the two must count the same planes, or it
  // reads a quarter of each line, or four times the band and past the
  // buffer.
  const int32_t band_height = r->band_height;
  if (band_height <= 0 && r->line_count > 0) return fail(kOpvpBadRequest);
  for (int32_t rows = 0; rows < r->line_count; rows += band_height) {
    V5plBand raster{}, attribute{}, interp{};
    int32_t extra = 0;
    if (v5plEntry == nullptr || v5plEntry->NextBand == nullptr ||
        v5plEntry->NextBand(r->layer_handle, &raster, &attribute, &interp, &extra) != 0) {
      return fail(kOpvpBadRequest);
    }
    const int32_t n = band_height < r->line_count - rows ? band_height : r->line_count - rows;
    const int32_t raster_bpl = raster.bytes_per_line / format.planes;
    w->RasterData(plugin, raster.data, raster_bpl, 0, n, 0);
    if (attribute.data != nullptr && w->AttributeData != nullptr) {
      w->AttributeData(plugin, attribute.data, attribute.bytes_per_line, 0, n, 0);
    }
    if (interp.data != nullptr && w->InterpData != nullptr) {
      w->InterpData(plugin, interp.data, (r->line_pixels * 4 + 7) / 8, 0, n, 0);
    }
  }
  end_surface(r);
  if (w->EndPage(plugin) != 0) return fail(kOpvpBadRequest);
  r->page = r->doc;
  r->page_parity ^= 1;
  r->page_flag = 0;
  return 0;
}
}

namespace vdserver {

void cancelJob(PrinterRecord* r) {
  if (r->job_flag != 0) release_job(r, PluginEnd::kCancel);
}

}  // namespace vdserver
