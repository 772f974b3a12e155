#include "opvp10_adapter.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver02.h"

namespace {

// The graphics-state stack: what SaveGS keeps of the 1.0 state.
struct GsNode {
  GsNode* next;
  int32_t paint_mode;
  int32_t x, y;
};

struct Image {
  int32_t format;
  int32_t source_width, source_height, source_pitch;
  int32_t dest_width, dest_height;
  int32_t bits_per_pixel;
  OpvpRectangle dest;
  uint8_t* buffer;
  int64_t size;
  int64_t filled;
};

// A brush kept past the request that brought it. The request's pattern
// lives in the receive buffer, which the next request overwrites or frees,
// so the brush points at the adapter's own copy of it (or has none).
struct KeptBrush {
  OpvpBrush brush;
  OpvpBrushData* pattern;
};

struct AdapterState {
  int32_t paint_mode;
  int32_t x, y;  // current point, 8 fraction bits
  GsNode* stack;
  KeptBrush fill;
  KeptBrush bg;
  Image image;
};

AdapterState g_state{};

constexpr int32_t kRopCopy = 0xCC;
constexpr int32_t kRopMaskBlack = 0x22;
constexpr int32_t kRopMaskPaint = 0xEE;

// A 0.2 result as 1.0 gives it: -1 with the 0.2 error, every other 0.
int result(int r) {
  if (r == -1) {
    opvpErrorNo = errorno;
    return -1;
  }
  return 0;
}

int fail(int code) {
  opvpErrorNo = code;
  return -1;
}

template <auto Member>
struct Plain;
template <typename... A, int (*OpvpProcs02::*Member)(int, A...)>
struct Plain<Member> {
  static int call(int context, A... args) { return result((API_Table.*Member)(context, args...)); }
};

using P = OpvpProcs02;

// The procedures that only pass their arguments on and their result back.
constexpr auto v1_ClosePrinter = &Plain<&P::ClosePrinter>::call;
constexpr auto v1_StartJob = &Plain<&P::StartJob>::call;
constexpr auto v1_EndJob = &Plain<&P::EndJob>::call;
constexpr auto v1_AbortJob = v1_EndJob;  // 0.2 has no AbortJob: the job just ends
constexpr auto v1_StartDoc = &Plain<&P::StartDoc>::call;
constexpr auto v1_EndDoc = &Plain<&P::EndDoc>::call;
constexpr auto v1_StartPage = &Plain<&P::StartPage>::call;
constexpr auto v1_EndPage = &Plain<&P::EndPage>::call;
constexpr auto v1_ResetCTM = &Plain<&P::ResetCTM>::call;
constexpr auto v1_SetCTM = &Plain<&P::SetCTM>::call;
constexpr auto v1_GetCTM = &Plain<&P::GetCTM>::call;
constexpr auto v1_SetFillMode = &Plain<&P::SetFillMode>::call;
constexpr auto v1_GetFillMode = &Plain<&P::GetFillMode>::call;
constexpr auto v1_SetLineWidth = &Plain<&P::SetLineWidth>::call;
constexpr auto v1_GetLineWidth = &Plain<&P::GetLineWidth>::call;
constexpr auto v1_SetLineDashOffset = &Plain<&P::SetLineDashOffset>::call;
constexpr auto v1_GetLineDashOffset = &Plain<&P::GetLineDashOffset>::call;
constexpr auto v1_SetLineStyle = &Plain<&P::SetLineStyle>::call;
constexpr auto v1_GetLineStyle = &Plain<&P::GetLineStyle>::call;
constexpr auto v1_SetLineCap = &Plain<&P::SetLineCap>::call;
constexpr auto v1_GetLineCap = &Plain<&P::GetLineCap>::call;
constexpr auto v1_SetLineJoin = &Plain<&P::SetLineJoin>::call;
constexpr auto v1_GetLineJoin = &Plain<&P::GetLineJoin>::call;
constexpr auto v1_SetMiterLimit = &Plain<&P::SetMiterLimit>::call;
constexpr auto v1_GetMiterLimit = &Plain<&P::GetMiterLimit>::call;
constexpr auto v1_NewPath = &Plain<&P::NewPath>::call;
constexpr auto v1_EndPath = &Plain<&P::EndPath>::call;
constexpr auto v1_StrokePath = &Plain<&P::StrokePath>::call;
constexpr auto v1_FillPath = &Plain<&P::FillPath>::call;
constexpr auto v1_StrokeFillPath = &Plain<&P::StrokeFillPath>::call;
constexpr auto v1_SetClipPath = &Plain<&P::SetClipPath>::call;
constexpr auto v1_ResetClipPath = &Plain<&P::ResetClipPath>::call;
constexpr auto v1_LinePath = &Plain<&P::LinePath>::call;
constexpr auto v1_PolygonPath = &Plain<&P::PolygonPath>::call;
constexpr auto v1_RectanglePath = &Plain<&P::RectanglePath>::call;
constexpr auto v1_BezierPath = &Plain<&P::BezierPath>::call;

void clear_stack() {
  while (g_state.stack != nullptr) {
    GsNode* n = g_state.stack;
    g_state.stack = n->next;
    std::free(n);
  }
}

void free_image() {
  std::free(g_state.image.buffer);
  g_state.image.buffer = nullptr;
  g_state.image.size = g_state.image.filled = 0;
}

OpvpBrush converted(const OpvpBrush* brush) {
  OpvpBrush copy = *brush;
  copy.color_space = color_space_v1_to_v02(copy.color_space);
  return copy;
}

int v1_SetLineDash(int context, int32_t count, const int32_t* dashes) {
  return result(API_Table.SetLineDash(context, dashes, count));
}
int v1_GetLineDash(int context, int32_t* count, int32_t* dashes) {
  return result(API_Table.GetLineDash(context, dashes, count));
}

int v1_QueryColorSpace(int context, int32_t* count, int32_t* list) {
  const int32_t capacity = count != nullptr ? *count : 0;
  const int r = API_Table.QueryColorSpace(context, list, count);
  if (r == -1) return result(r);
  // Only entries the driver can have written are converted: a count above
  // the list's capacity reports the number available, not the number filled.
  const int32_t n = count != nullptr && *count < capacity ? *count : capacity;
  for (int32_t i = 0; list != nullptr && i < n; ++i) list[i] = color_space_v02_to_v1(list[i]);
  return 0;
}

int v1_GetColorSpace(int context, int32_t* space) {
  const int r = API_Table.GetColorSpace(context, space);
  if (r == -1) return result(r);
  if (space != nullptr) *space = color_space_v02_to_v1(*space);
  return 0;
}

int v1_SetColorSpace(int context, int32_t space) {
  return result(API_Table.SetColorSpace(context, color_space_v1_to_v02(space)));
}

// Replaces the kept brush with brush and a copy of its pattern; false
// (nothing replaced) when the copy cannot be made.
bool keep_brush(KeptBrush* keep, const OpvpBrush& brush) {
  OpvpBrushData* pattern = nullptr;
  if (!vdserver::copy_brush_pattern(brush.pattern, &pattern)) return false;
  std::free(keep->pattern);
  keep->pattern = pattern;
  keep->brush = brush;
  keep->brush.pattern = pattern;
  return true;
}

int set_brush(int (*OpvpProcs02::*member)(int, const OpvpBrush*), KeptBrush* keep, int context,
              const OpvpBrush* brush) {
  if (brush == nullptr) return result((API_Table.*member)(context, nullptr));
  const OpvpBrush copy = converted(brush);
  if (keep != nullptr && !keep_brush(keep, copy)) return fail(kOpvpBadRequest);
  return result((API_Table.*member)(context, &copy));
}
int v1_SetStrokeColor(int context, const OpvpBrush* brush) {
  return set_brush(&OpvpProcs02::SetStrokeColor, nullptr, context, brush);
}
int v1_SetFillColor(int context, const OpvpBrush* brush) {
  return set_brush(&OpvpProcs02::SetFillColor, &g_state.fill, context, brush);
}
int v1_SetBgColor(int context, const OpvpBrush* brush) {
  return set_brush(&OpvpProcs02::SetBgColor, &g_state.bg, context, brush);
}

int v1_SetPaintMode(int, int32_t mode) {
  g_state.paint_mode = mode;
  return 0;
}
int v1_GetPaintMode(int, int32_t* mode) {
  if (mode != nullptr) *mode = g_state.paint_mode;
  return 0;
}

int v1_SetCurrentPoint(int context, int32_t x, int32_t y) {
  const int r = API_Table.SetCurrentPoint(context, x, y);
  if (r == -1) return result(r);
  g_state.x = x;
  g_state.y = y;
  return 0;
}

int v1_InitGS(int context) {
  clear_stack();
  g_state.paint_mode = g_state.x = g_state.y = 0;
  return result(API_Table.InitGS(context));
}

int v1_SaveGS(int context) {
  const int r = API_Table.SaveGS(context);
  if (r == -1) return result(r);
  GsNode* n = static_cast<GsNode*>(std::malloc(sizeof(GsNode)));
  if (n == nullptr) return fail(kOpvpBadRequest);
  *n = GsNode{g_state.stack, g_state.paint_mode, g_state.x, g_state.y};
  g_state.stack = n;
  return 0;
}

int v1_RestoreGS(int context) {
  const int r = API_Table.RestoreGS(context);
  if (r == -1) return result(r);
  GsNode* n = g_state.stack;
  if (n == nullptr) return fail(kOpvpBadRequest);
  g_state.stack = n->next;
  g_state.paint_mode = n->paint_mode;
  g_state.x = n->x;
  g_state.y = n->y;
  std::free(n);
  return 0;
}

// Bytes of one image row as the layer reads it: whole 32-bit words.
int64_t packed_row_bytes(int32_t bits_per_pixel, int32_t width) {
  return 4 * ((int64_t(bits_per_pixel) * width + 31) / 32);
}

// Bytes of one row with nothing after its last pixel.
int64_t tight_row_bytes(int32_t bits_per_pixel, int32_t width) {
  return (int64_t(bits_per_pixel) * width + 7) / 8;
}

// A pitch of 0 repeats one row: the client transfers a single row and
// every row of the image is that row. Ghostscript's opvp device sends a
// magnified image so, one strip for each source row.
int v1_StartDrawImage(int context, int32_t source_width, int32_t source_height, int32_t source_pitch,
                      int32_t format, int32_t dest_width, int32_t dest_height) {
  if (format != 0 && format != 1) return fail(kOpvpBadRequest);
  int32_t space = 0;
  if (format == 0 && API_Table.GetColorSpace(context, &space) == -1) return result(-1);
  const int32_t depth = get_color_depth(format, color_space_v02_to_v1(space));
  if (source_width < 0 || source_height < 0 || source_pitch < 0) return fail(kOpvpParamError);
  // Rows that overlap are no image. Any pitch from the tight row up rounds
  // up to at least the whole-word row, so EndDrawImage's repack stays
  // inside the buffer.
  if (source_pitch != 0 && source_pitch < tight_row_bytes(depth, source_width)) return fail(kOpvpParamError);
  // The destination rectangle carries the sizes with 8 fraction bits.
  constexpr int32_t kMaxDestination = INT32_MAX / 256;
  if (dest_width < -kMaxDestination || dest_width > kMaxDestination || dest_height < -kMaxDestination ||
      dest_height > kMaxDestination) {
    return fail(kOpvpParamError);
  }
  // A repeated row is spread over the buffer at EndDrawImage, which must
  // hold every row of it.
  const int64_t rounded_pitch =
      source_pitch == 0 ? packed_row_bytes(depth, source_width) : (int64_t(source_pitch) + 3) / 4 * 4;
  // Compared by division: a row of 2^31 pixels of 24 bits is some 6 GB, and
  // its product with 2^31 rows passes 64 bits.
  if (rounded_pitch > 0 && source_height > kMaxImageBufferBytes / rounded_pitch) return fail(kOpvpParamError);
  const int64_t size = int64_t(source_height) * rounded_pitch;
  free_image();
  Image& im = g_state.image;
  im = Image{format, source_width, source_height, source_pitch, dest_width, dest_height, depth,
             OpvpRectangle{{0, 0}, {dest_width * 256, dest_height * 256}}, nullptr, 0, 0};
  // Zeroed: rows the client never transfers are drawn as they are, and
  // must not carry old heap contents to the printer.
  im.buffer = static_cast<uint8_t*>(std::calloc(size > 0 ? size_t(size) : 1, 1));
  if (im.buffer == nullptr) return fail(kOpvpBadRequest);
  im.size = size;
  return 0;
}

int v1_TransferDrawImage(int, int32_t count, const void* data) {
  Image& im = g_state.image;
  if (im.buffer == nullptr) return fail(kOpvpBadRequest);
  if (count < 0 || (data == nullptr && count > 0)) return fail(kOpvpParamError);
  const int64_t n = count < im.size - im.filled ? count : im.size - im.filled;
  if (n > 0) std::memcpy(im.buffer + im.filled, data, size_t(n));
  im.filled += n;
  return 0;
}

// One 0.2 image draw of the buffered image: fill colour (when a brush is
// given), ROP, then the image bracket.
int draw_image(int context, int32_t rop, const OpvpBrush* brush) {
  const Image& im = g_state.image;
  if (brush != nullptr && API_Table.SetFillColor(context, brush) == -1) return result(-1);
  if (API_Table.SetROP(context, rop) == -1) return result(-1);
  if (API_Table.StartDrawImage(context, im.source_width, im.source_height, im.bits_per_pixel, 0, im.dest) == -1) {
    return result(-1);
  }
  const int64_t bytes = int64_t(im.source_height) * im.source_pitch;
  if (API_Table.TransferDrawImage(context, int32_t(bytes), im.buffer) == -1) opvpErrorNo = errorno;
  return result(API_Table.EndDrawImage(context));
}

// Fills rows 1 to rows - 1 of r bytes with row 0, doubling the block
// copied each time: a few dozen calls for any number of rows, so the work
// is the bytes written and not a call per row.
void repeat_first_row(uint8_t* buffer, int64_t r, int64_t rows) {
  const int64_t total = r * rows;
  for (int64_t done = r; done < total;) {
    const int64_t n = done < total - done ? done : total - done;
    std::memcpy(buffer + done, buffer, size_t(n));
    done += n;
  }
}

// Rows to whole words of r bytes. A larger pitch moves each row down, first
// row first; a smaller one (rows from the tight size up) moves each row up,
// last row first, and clears the bytes that pad it to the word. A pitch of
// 0 copies the one row to every row.
//
// Only the rows the client transferred are moved: the buffer past the
// transferred bytes is still zero from its allocation, and so is every
// place an untransferred row would move to, once the old bytes between the
// moved rows and the end of the transfer are cleared. The work then follows
// the bytes received, not the row count a request of a few bytes can claim.
void repack_rows(Image& im, int64_t r) {
  const int64_t pitch = im.source_pitch;
  if (pitch == 0) {
    const int64_t tight = tight_row_bytes(im.bits_per_pixel, im.source_width);
    std::memset(im.buffer + tight, 0, size_t(r - tight));
    repeat_first_row(im.buffer, r, im.source_height);
  } else if (pitch != r) {
    const int64_t sent_rows = (im.filled + pitch - 1) / pitch;
    const int64_t rows = sent_rows < im.source_height ? sent_rows : im.source_height;
    if (pitch > r) {
      for (int64_t row = 1; row < rows; ++row) std::memmove(im.buffer + row * r, im.buffer + row * pitch, size_t(r));
      if (im.filled > rows * r) std::memset(im.buffer + rows * r, 0, size_t(im.filled - rows * r));
    } else {
      for (int64_t row = rows - 1; row >= 0; --row) {
        std::memmove(im.buffer + row * r, im.buffer + row * pitch, size_t(pitch));
        std::memset(im.buffer + row * r + pitch, 0, size_t(r - pitch));
      }
    }
  }
  im.source_pitch = int32_t(r);
}

int v1_EndDrawImage(int context) {
  Image& im = g_state.image;
  if (im.buffer == nullptr) return 0;
  // An image without rows, or without a byte in a row, draws nothing: the
  // layer is not asked to (it would only walk the rows), and the request
  // costs nothing whatever height or width it names.
  const int64_t r = packed_row_bytes(im.bits_per_pixel, im.source_width);
  if (r == 0 || im.source_height == 0) {
    free_image();
    return 0;
  }
  if (API_Table.SaveGS(context) == -1) {
    free_image();
    return result(-1);
  }
  OpvpCtm ctm{};
  if (API_Table.GetCTM(context, &ctm) == -1) {
    opvpErrorNo = errorno;
  } else {
    if (im.source_width != im.dest_width && im.source_width != 0) {
      const float sx = float(im.dest_width) / float(im.source_width);
      ctm.a *= sx;
      ctm.b *= sx;
    }
    if (im.source_height != im.dest_height && im.source_height != 0) {
      const float sy = float(im.dest_height) / float(im.source_height);
      ctm.c *= sy;
      ctm.d *= sy;
    }
    ctm.e = float(g_state.x) / 256.0f;
    ctm.f = float(g_state.y) / 256.0f;
    if (API_Table.SetCTM(context, &ctm) == -1) opvpErrorNo = errorno;
  }
  repack_rows(im, r);

  int drawn;
  if (im.format == 0) {
    drawn = draw_image(context, kRopCopy, nullptr);
  } else if (g_state.paint_mode == 1) {
    OpvpBrush black = g_state.fill.brush, white = g_state.fill.brush;
    black.pattern = white.pattern = nullptr;
    std::memset(black.color, 0, sizeof black.color);
    const int32_t white_color[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0};
    std::memcpy(white.color, white_color, sizeof white.color);
    drawn = API_Table.SetFillColor(context, &black) == -1 ? result(-1) : draw_image(context, kRopMaskBlack, &white);
    if (drawn == 0) drawn = draw_image(context, kRopMaskPaint, &g_state.fill.brush);
  } else {
    drawn = draw_image(context, kRopCopy, &g_state.fill.brush);
  }
  free_image();
  if (API_Table.RestoreGS(context) == -1) return result(-1);
  return drawn == -1 ? -1 : 0;
}

int v1_DrawImage(int context, int32_t source_width, int32_t source_height, int32_t source_pitch, int32_t format,
                 int32_t dest_width, int32_t dest_height, const void* data) {
  if (v1_StartDrawImage(context, source_width, source_height, source_pitch, format, dest_width, dest_height) != 0) {
    return -1;
  }
  // A pitch of 0 sends its one row (none when the image has no rows).
  const int64_t bytes = source_pitch != 0  ? int64_t(source_height) * source_pitch
                        : source_height > 0 ? tight_row_bytes(g_state.image.bits_per_pixel, source_width)
                                            : 0;
  if (v1_TransferDrawImage(context, int32_t(bytes > INT32_MAX ? INT32_MAX : bytes), data) != 0) {
    free_image();
    return -1;
  }
  return v1_EndDrawImage(context);
}

// Slot by slot; empty where 1.0 has a request the driver does not serve.
const OpvpProcs10 kProcs10 = {
    /* 0 */ opvpOpenPrinter,
    v1_ClosePrinter,
    v1_StartJob,
    v1_EndJob,
    v1_AbortJob,
    /* 5 */ v1_StartDoc,
    v1_EndDoc,
    v1_StartPage,
    v1_EndPage,
    nullptr,
    /* 10 */ nullptr,
    v1_ResetCTM,
    v1_SetCTM,
    v1_GetCTM,
    v1_InitGS,
    /* 15 */ v1_SaveGS,
    v1_RestoreGS,
    v1_QueryColorSpace,
    v1_SetColorSpace,
    v1_GetColorSpace,
    /* 20 */ v1_SetFillMode,
    v1_GetFillMode,
    nullptr,
    nullptr,
    v1_SetLineWidth,
    /* 25 */ v1_GetLineWidth,
    v1_SetLineDash,
    v1_GetLineDash,
    v1_SetLineDashOffset,
    v1_GetLineDashOffset,
    /* 30 */ v1_SetLineStyle,
    v1_GetLineStyle,
    v1_SetLineCap,
    v1_GetLineCap,
    v1_SetLineJoin,
    /* 35 */ v1_GetLineJoin,
    v1_SetMiterLimit,
    v1_GetMiterLimit,
    v1_SetPaintMode,
    v1_GetPaintMode,
    /* 40 */ v1_SetStrokeColor,
    v1_SetFillColor,
    v1_SetBgColor,
    v1_NewPath,
    v1_EndPath,
    /* 45 */ v1_StrokePath,
    v1_FillPath,
    v1_StrokeFillPath,
    v1_SetClipPath,
    v1_ResetClipPath,
    /* 50 */ v1_SetCurrentPoint,
    v1_LinePath,
    v1_PolygonPath,
    v1_RectanglePath,
    nullptr,
    /* 55 */ v1_BezierPath,
    nullptr,
    v1_DrawImage,
    v1_StartDrawImage,
    v1_TransferDrawImage,
    /* 60 */ v1_EndDrawImage,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 61-70
};
static_assert(sizeof(kProcs10) == kOpvpSlots10 * sizeof(void*), "71 slots");

const OpvpProcs10* g_table = nullptr;

}  // namespace

int32_t get_color_depth(int32_t format, int32_t space_v1) {
  if (format == 1) return 1;
  if (format != 0) return -1;
  return space_v1 == 0 ? 1 : space_v1 == 1 ? 8 : 24;
}

int32_t color_space_v1_to_v02(int32_t space) { return space >= 0 && space <= 4 ? space : space == 7 ? 6 : 5; }
int32_t color_space_v02_to_v1(int32_t space) { return space >= 0 && space <= 4 ? space : space == 6 ? 7 : 6; }

extern "C" {

int opvpErrorNo = 0;

int opvpOpenPrinter(int output_fd, const char* model, const int32_t api_version[2], OpvpProcs10** procs) {
  if (api_version == nullptr || api_version[0] != 1 || api_version[1] != 0) return fail(kOpvpVersionError);
  const int context = OpenPrinter(output_fd, model, nullptr, nullptr);
  if (context == -1) return fail(errorno);
  if (g_table == nullptr) g_table = &kProcs10;
  if (procs != nullptr) *procs = const_cast<OpvpProcs10*>(g_table);
  return context;
}
}
