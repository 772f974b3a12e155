// The built-in OPVP 0.2 driver: OpenPrinter, ClosePrinter and the 74-slot
// procedure table whose drawing and graphics-state procedures forward to
// the printer-language layer.
#include "driver02.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "job_cycle.h"
#include "server.h"

namespace {

// The printer's layer handle and the layer's slot, or false with errorno
// -3 (no such printer) or -4 (the layer lacks the slot).
template <typename Fn>
bool bind(int context, Fn V5plEntry::*member, V5plHandle* h, Fn* fn) {
  *h = layerHandleOf(context);
  if (*h == nullptr) return false;
  *fn = v5plEntry != nullptr ? v5plEntry->*member : nullptr;
  if (*fn == nullptr) {
    errorno = kOpvpNotSupported;
    return false;
  }
  return true;
}

// A failing layer slot reports no error value of its own: the client gets
// the fatal error rather than whatever an earlier request left behind.
int layer_result(int result) {
  if (result < 0) errorno = kOpvpFatal;
  return result;
}

template <auto Member>
struct Forward;
template <typename... A, int (*V5plEntry::*Member)(V5plHandle, A...)>
struct Forward<Member> {
  using Fn = int (*)(V5plHandle, A...);
  // The printer's handle, then the procedure's own arguments, to the layer
  // slot of the same name; the result is returned unchanged.
  static int call(int context, A... args) {
    V5plHandle h;
    Fn fn;
    if (!bind(context, Member, &h, &fn)) return -1;
    return layer_result(fn(h, args...));
  }
  // EndPath, SetCurrentPoint, BezierPath: 0 whatever the layer answers
  // (a missing slot still fails).
  static int call_ignoring_result(int context, A... args) {
    V5plHandle h;
    Fn fn;
    if (!bind(context, Member, &h, &fn)) return -1;
    fn(h, args...);
    return 0;
  }
  // GetROP, SetFillMode, GetFillMode: 0 whatever the layer answers, and 0
  // without a call when the layer lacks the slot.
  static int call_optional(int context, A... args) {
    const V5plHandle h = layerHandleOf(context);
    if (h == nullptr) return -1;
    const Fn fn = v5plEntry != nullptr ? v5plEntry->*Member : nullptr;
    if (fn != nullptr) fn(h, args...);
    return 0;
  }
};

using F = V5plEntry;

// The procedures that forward to the layer slot of their name.
constexpr auto v5fnResetCTM = &Forward<&F::ResetCTM>::call;
constexpr auto v5fnSetCTM = &Forward<&F::SetCTM>::call;
constexpr auto v5fnGetCTM = &Forward<&F::GetCTM>::call;
constexpr auto v5fnInitGS = &Forward<&F::InitGS>::call;
constexpr auto v5fnQueryColorSpace = &Forward<&F::QueryColorSpace>::call;
constexpr auto v5fnSetColorSpace = &Forward<&F::SetColorSpace>::call;
constexpr auto v5fnGetColorSpace = &Forward<&F::GetColorSpace>::call;
constexpr auto v5fnQueryROP = &Forward<&F::QueryROP>::call;
constexpr auto v5fnGetROP = &Forward<&F::GetROP>::call_optional;
constexpr auto v5fnSetFillMode = &Forward<&F::SetFillMode>::call_optional;
constexpr auto v5fnGetFillMode = &Forward<&F::GetFillMode>::call_optional;
constexpr auto v5fnSetLineWidth = &Forward<&F::SetLineWidth>::call;
constexpr auto v5fnGetLineWidth = &Forward<&F::GetLineWidth>::call;
constexpr auto v5fnSetLineDash = &Forward<&F::SetLineDash>::call;
constexpr auto v5fnGetLineDash = &Forward<&F::GetLineDash>::call;
constexpr auto v5fnSetLineDashOffset = &Forward<&F::SetLineDashOffset>::call;
constexpr auto v5fnGetLineDashOffset = &Forward<&F::GetLineDashOffset>::call;
constexpr auto v5fnSetLineStyle = &Forward<&F::SetLineStyle>::call;
constexpr auto v5fnGetLineStyle = &Forward<&F::GetLineStyle>::call;
constexpr auto v5fnSetLineCap = &Forward<&F::SetLineCap>::call;
constexpr auto v5fnGetLineCap = &Forward<&F::GetLineCap>::call;
constexpr auto v5fnSetLineJoin = &Forward<&F::SetLineJoin>::call;
constexpr auto v5fnGetLineJoin = &Forward<&F::GetLineJoin>::call;
constexpr auto v5fnSetMiterLimit = &Forward<&F::SetMiterLimit>::call;
constexpr auto v5fnGetMiterLimit = &Forward<&F::GetMiterLimit>::call;
constexpr auto v5fnSetStrokeColor = &Forward<&F::SetStrokeColor>::call;
constexpr auto v5fnSetBgColor = &Forward<&F::SetBgColor>::call;
constexpr auto v5fnNewPath = &Forward<&F::NewPath>::call;
constexpr auto v5fnEndPath = &Forward<&F::EndPath>::call_ignoring_result;
constexpr auto v5fnStrokePath = &Forward<&F::StrokePath>::call;
constexpr auto v5fnFillPath = &Forward<&F::FillPath>::call;
constexpr auto v5fnStrokeFillPath = &Forward<&F::StrokeFillPath>::call;
constexpr auto v5fnSetClipPath = &Forward<&F::SetClipPath>::call;
constexpr auto v5fnResetClipPath = &Forward<&F::ResetClipPath>::call;
constexpr auto v5fnSetCurrentPoint = &Forward<&F::SetCurrentPoint>::call_ignoring_result;
constexpr auto v5fnLinePath = &Forward<&F::LinePath>::call;
constexpr auto v5fnPolygonPath = &Forward<&F::PolygonPath>::call;
constexpr auto v5fnRectanglePath = &Forward<&F::RectanglePath>::call;
constexpr auto v5fnBezierPath = &Forward<&F::BezierPath>::call_ignoring_result;
constexpr auto v5fnTransferDrawImage = &Forward<&F::TransferDrawImage>::call;

int v5fnSetROP(int context, int32_t rop) {
  PrinterRecord* r = findPrinter(context);
  if (r == nullptr) return -1;
  r->rop = rop;
  return Forward<&V5plEntry::SetROP>::call(context, rop);
}

int v5fnSetFillColor(int context, const OpvpBrush* brush) {
  PrinterRecord* r = findPrinter(context);
  if (r == nullptr) return -1;
  if (brush == nullptr) {
    errorno = kOpvpParamError;
    return -1;
  }
  // Keep the brush for the masked image path, with a copy of its pattern:
  // the brush's own pattern lives in the request, which is gone by then.
  OpvpBrushData* pattern = nullptr;
  if (!vdserver::copy_brush_pattern(brush->pattern, &pattern)) {
    errorno = kOpvpFatal;
    return -1;
  }
  std::free(r->fill_pattern);
  r->fill_pattern = pattern;
  r->fill_brush = *brush;
  r->fill_brush.pattern = pattern;
  return Forward<&V5plEntry::SetFillColor>::call(context, brush);
}

int v5fnSaveGS(int context) { return Forward<&V5plEntry::SaveGS>::call(context); }
int v5fnRestoreGS(int context) { return Forward<&V5plEntry::RestoreGS>::call(context); }

// Whether count bytes hold an image of height rows of ceil(width x depth /
// 8) bytes. A row fits 63 bits (two 31-bit words); the whole image need not,
// so the height is compared with the rows the count holds instead.
bool image_fits(int32_t width, int32_t height, int32_t depth, int32_t count) {
  if (width < 0 || height < 0 || depth < 0 || count < 0) return false;
  const int64_t row_bytes = (int64_t(width) * depth + 7) / 8;
  return row_bytes == 0 || height <= count / row_bytes;
}

constexpr int32_t kMaskedRop = 0xB8;
constexpr int32_t kRopPaintOver = 0x66;
constexpr int32_t kRopMaskAnd = 0x88;

int v5fnDrawImage(int context, int32_t source_width, int32_t source_height, int32_t color_depth, int32_t format,
                  OpvpRectangle dest, int32_t count, const void* data) {
  PrinterRecord* r = findPrinter(context);
  if (r == nullptr) return -1;
  // The layer reads height rows of the image from data: a count that does
  // not cover them would send it past the request's bytes.
  if (!image_fits(source_width, source_height, color_depth, count) || (data == nullptr && count > 0)) {
    errorno = kOpvpParamError;
    return -1;
  }
  if (!(color_depth == 1 && r->rop == kMaskedRop)) {
    return Forward<&V5plEntry::DrawImage>::call(context, source_width, source_height, color_depth, format, dest,
                                                count, data);
  }
  // A 1-bit image under ROP 0xB8 paints the fill colour where the mask has
  // ones and leaves the page elsewhere: XOR the brush in, AND with the
  // inverted mask in black, XOR the brush again. Checked before anything
  // is drawn, so a missing slot leaves no saved state behind.
  const V5plEntry* t = v5plEntry;
  if (t == nullptr || t->DrawImage == nullptr) {
    errorno = kOpvpNotSupported;
    return -1;
  }
  const V5plHandle h = r->layer_handle;
  v5fnSaveGS(context);
  const OpvpBrush white{5, {0xFFFF, 0xFFFF, 0xFFFF, 0}, 0, 0, nullptr};
  if (t->SetBgColor != nullptr) t->SetBgColor(h, &white);
  OpvpBrush black = r->fill_brush;
  std::memset(black.color, 0, sizeof black.color);
  const struct {
    const OpvpBrush* fill;
    int32_t rop;
  } passes[] = {{&r->fill_brush, kRopPaintOver}, {&black, kRopMaskAnd}, {&r->fill_brush, kRopPaintOver}};
  for (const auto& pass : passes) {
    if (t->SetFillColor != nullptr) t->SetFillColor(h, pass.fill);
    if (t->SetROP != nullptr) t->SetROP(h, pass.rop);
    t->DrawImage(h, source_width, source_height, color_depth, format, dest, count, data);
  }
  v5fnRestoreGS(context);
  return 0;
}

// SaveGS, SetCurrentPoint (0, 0), StartDrawImage: the image is drawn in a
// saved state from the origin, restored by EndDrawImage.
int v5fnStartDrawImage(int context, int32_t source_width, int32_t source_height, int32_t color_depth,
                       int32_t format, OpvpRectangle dest) {
  const V5plHandle h = layerHandleOf(context);
  if (h == nullptr) return -1;
  const V5plEntry* t = v5plEntry;
  // All three slots are checked first, so a missing one leaves no saved
  // state behind.
  if (t == nullptr || t->SaveGS == nullptr || t->SetCurrentPoint == nullptr || t->StartDrawImage == nullptr) {
    errorno = kOpvpNotSupported;
    return -1;
  }
  if (t->SaveGS(h) != 0) {
    errorno = kOpvpBadRequest;
    return -1;
  }
  // Once the state is saved, a failure restores it: the client does not
  // end an image that did not start, so nothing else would.
  if (t->SetCurrentPoint(h, 0, 0) != 0) {
    t->RestoreGS(h);
    errorno = kOpvpBadRequest;
    return -1;
  }
  const int started = t->StartDrawImage(h, source_width, source_height, color_depth, format, dest);
  if (started < 0) t->RestoreGS(h);
  return layer_result(started);
}

int v5fnEndDrawImage(int context) {
  const V5plHandle h = layerHandleOf(context);
  if (h == nullptr) return -1;
  const V5plEntry* t = v5plEntry;
  if (t == nullptr || t->EndDrawImage == nullptr || t->RestoreGS == nullptr) {
    errorno = kOpvpNotSupported;
    return -1;
  }
  // The state saved by StartDrawImage is restored even when the layer
  // fails to end the image, so later drawing does not run in it.
  const int ended = t->EndDrawImage(h);
  const int restored = t->RestoreGS(h);
  if (ended != 0) {
    errorno = kOpvpBadRequest;
    return -1;
  }
  return layer_result(restored);
}

}  // namespace

extern "C" {

int OpenPrinter(int output_fd, const char* model, int* slot_count, OpvpProcs02** procs) {
  PrinterRecord* r = registerPrinter(output_fd);
  if (r == nullptr) {
    // A duplicate descriptor and a lack of memory are both the fatal error
    // to the client.
    errorno = kOpvpFatal;
    return -1;
  }
  const int context = r->context;
  r->defaults = FormParam{};
  r->defaults.paper_code = 2;
  r->defaults.resolution = 600;
  r->defaults.color_mode = 1;
  r->job = r->doc = r->page = r->defaults;

  const char* plugin = nullptr;
  r->model_code = kUnknownModelCode;
  const char* full_name = lookupPrinterModel(model, &r->pdl_type, &r->model_code, &plugin);
  if ((full_name != nullptr && (r->printer_name = strdup(full_name)) == nullptr) ||
      (plugin != nullptr && (r->plugin_name = strdup(plugin)) == nullptr)) {
    unregisterPrinter(context);
    errorno = kOpvpFatal;
    return -1;
  }

  if (vdserver::layer_acquire() != 0) {
    unregisterPrinter(context);
    return -1;
  }
  r->layer_handle = v5plEntry->CreateHandle != nullptr ? v5plEntry->CreateHandle() : nullptr;
  if (r->layer_handle == nullptr) {
    vdserver::layer_release();
    unregisterPrinter(context);
    errorno = kOpvpFatal;
    return -1;
  }
  r->options = optionListNew(output_fd);
  if (r->options == nullptr) {
    if (v5plEntry->DestroyHandle != nullptr) v5plEntry->DestroyHandle(r->layer_handle);
    vdserver::layer_release();
    unregisterPrinter(context);
    errorno = kOpvpBadRequest;
    return -1;
  }
  if (slot_count != nullptr) *slot_count = kOpvpSlots02;
  if (procs != nullptr) *procs = &API_Table;
  vdserver::install_sigterm_handler();
  return context;
}

int ClosePrinter(int context) {
  PrinterRecord* r = findPrinter(context);
  if (r == nullptr) return -1;
  // A job still in progress is cancelled first: its plug-in is told and
  // released, and nothing the job holds outlives the printer.
  vdserver::cancelJob(r);
  if (v5plEntry != nullptr && v5plEntry->DestroyHandle != nullptr) v5plEntry->DestroyHandle(r->layer_handle);
  r->layer_handle = nullptr;
  vdserver::layer_release();
  return unregisterPrinter(context);
}

// Slot by slot; the forwarding test checks that every request reaches the
// layer slot of its name, so a row out of place fails it.
OpvpProcs02 API_Table = {
    /* 0 */ OpenPrinter,
    ClosePrinter,
    /* 2 */ v5fnStartJob,
    v5fnEndJob,
    v5fnStartDoc,
    /* 5 */ v5fnEndDoc,
    v5fnStartPage,
    v5fnEndPage,
    nullptr, nullptr,                                        // 8, 9: device queries
    /* 10 */ v5fnResetCTM,
    v5fnSetCTM,
    v5fnGetCTM,
    v5fnInitGS,
    v5fnSaveGS,
    /* 15 */ v5fnRestoreGS,
    v5fnQueryColorSpace,
    v5fnSetColorSpace,
    v5fnGetColorSpace,
    v5fnQueryROP,
    /* 20 */ v5fnSetROP,
    v5fnGetROP,
    v5fnSetFillMode,
    v5fnGetFillMode,
    nullptr, nullptr,  // 24, 25: alpha constant
    /* 26 */ v5fnSetLineWidth,
    v5fnGetLineWidth,
    v5fnSetLineDash,
    v5fnGetLineDash,
    /* 30 */ v5fnSetLineDashOffset,
    v5fnGetLineDashOffset,
    v5fnSetLineStyle,
    v5fnGetLineStyle,
    v5fnSetLineCap,
    /* 35 */ v5fnGetLineCap,
    v5fnSetLineJoin,
    v5fnGetLineJoin,
    v5fnSetMiterLimit,
    v5fnGetMiterLimit,
    nullptr, nullptr,  // 40, 41: paint mode
    /* 42 */ v5fnSetStrokeColor,
    v5fnSetFillColor,
    v5fnSetBgColor,
    /* 45 */ v5fnNewPath,
    v5fnEndPath,
    v5fnStrokePath,
    v5fnFillPath,
    v5fnStrokeFillPath,
    /* 50 */ v5fnSetClipPath,
    v5fnResetClipPath,
    v5fnSetCurrentPoint,
    v5fnLinePath,
    v5fnPolygonPath,
    /* 55 */ v5fnRectanglePath,
    nullptr,  // 56: RoundRectanglePath
    v5fnBezierPath,
    nullptr, nullptr,  // 58, 59: ArcPath, DrawBitmapText
    /* 60 */ v5fnDrawImage,
    v5fnStartDrawImage,
    v5fnTransferDrawImage,
    v5fnEndDrawImage,
    nullptr, nullptr, nullptr, nullptr, nullptr,  // 64-68: scanlines, raster
    nullptr, nullptr, nullptr, nullptr, nullptr,  // 69-73: raster, streams
};
}

namespace vdserver {
bool copy_brush_pattern(const OpvpBrushData* from, OpvpBrushData** copy) {
  *copy = nullptr;
  if (from == nullptr) return true;
  if (from->pitch < 0 || from->height < 0) return false;
  // Both words are 31-bit, so the product fits 64 bits.
  const uint64_t bytes = sizeof(OpvpBrushData) + uint64_t(from->pitch) * uint64_t(from->height);
  if (bytes > SIZE_MAX) return false;
  OpvpBrushData* pattern = static_cast<OpvpBrushData*>(std::malloc(size_t(bytes)));
  if (pattern == nullptr) return false;
  std::memcpy(pattern, from, size_t(bytes));
  *copy = pattern;
  return true;
}

void closeAllPrinters() {
  while (g_printerlist != nullptr) ClosePrinter(g_printerlist->record->context);
}

}  // namespace vdserver
