// Stand-in printer-language layer for tests: hands out the 64-slot table the
// driver server expects, logs every call with its decoded arguments, and
// fails or leaves out the slots a test asks for.
//
// Environment (read when the server calls the entry point):
//   V5PL_STANDIN_LOG     file the calls are appended to, one line each:
//                        "<slot> <name> <arguments>"; handles print as h<n>
//                        (n counts the handles this process created),
//                        arrays as their decoded elements, image data as
//                        "<count>b#<FNV-1a of the bytes>", brushes as
//                        brush(space,c0,c1,c2,c3,x,y,pattern), out-parameters
//                        as "out" (list queries: out/<capacity>).
//   V5PL_STANDIN_FAIL    comma-separated slot names, each optionally
//                        "=value": the slot returns value (default -1) and
//                        writes no out-parameter; CreateHandle returns 0.
//   V5PL_STANDIN_FAIL_ONCE  the same, but each slot named fails on its
//                        first call only and succeeds from then on (a
//                        StartPage that fails once, then renders).
//   V5PL_STANDIN_EMPTY   comma-separated slot names left empty, or
//                        "drawing" for every slot from 10 to 61.
//   V5PL_STANDIN_NULL_TABLE  non-empty: the entry point returns no table.
//   V5PL_STANDIN_BANDS   "<bytes per line>,<attribute>,<interpolation>":
//                        shape of the bands NextBand hands out (default
//                        16,0,0; the flags add attribute and interpolation
//                        data).
//   V5PL_STANDIN_MONO    value of the end-page result's second word.
//   V5PL_STANDIN_RENDER  non-empty: the layer draws the page in RGB and
//                        NextBand hands out its lines in the surface's
//                        raster format and page mode instead of the
//                        pattern; NextBand then logs "<lines>x<line bytes>
//                        <FNV-1a of the band's lines>". Fills are even-odd,
//                        strokes square-stamped and undashed, images
//                        painted pixel by pixel through the CTM, 1-bit
//                        images as masks in the fill colour (skipped under
//                        ROP 0x22); GetCTM gives the CTM.
//
// Render mode, what the surface sets up. The page is drawn in the
// coordinates of the surface's page-size pair (landscape when it is wider
// than high), y down. Its bands leave turned by the page mode: 0 as drawn,
// 1 a quarter turn clockwise, 2 a half turn, 3 a quarter turn
// counter-clockwise. A landscape page always leaves turned a quarter, as the
// server counts its lines along the paper's short side: counter-clockwise
// for modes 0 and 3, clockwise for 1 and 2 (the half turn of mode 2 added to
// the landscape's own quarter). Each line holds the format's planes one
// after another, each plane's part rounded up to a multiple of 4 bytes,
// pixels packed from the most significant bit:
//   code 1     8-bit gray, 255 white           code 2     24-bit R, G, B
//   code 6/7/8 K ink of 1/2/4 bits, 0 paper    code 3/4/5 C, M, Y, K planes
//                                                         of 1/2/4 bits of ink
// (any other code as 1). The bands are written into the surface's raster
// buffer, band height lines at most: the server sized both for each other.
//
// Out-parameters on success: Get<x> slots write 3000 + slot; GetCTM the
// matrix {2, 0, 0, 2, 10, 20}; the list queries report three entries
// (10 x slot + i) and fill as many as fit.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "raster_layout.h"
#include "v5pl_layer.h"

namespace {

// clang-format off
#define STANDIN_SLOTS(X)                                                                        \
  X(2, ReleaseInterface) X(3, CreateHandle) X(4, DestroyHandle) X(6, StartPage) X(7, EndPage)   \
  X(9, EndRasterSurface) X(10, NewPath) X(11, EndPath) X(12, StrokePath) X(13, FillPath)        \
  X(14, StrokeFillPath) X(15, SetClipPath) X(16, ResetClipPath) X(17, SetCurrentPoint)          \
  X(18, LinePath) X(19, PolygonPath) X(20, RectanglePath) X(21, BezierPath) X(23, DrawImage)    \
  X(24, StartDrawImage) X(25, TransferDrawImage) X(26, EndDrawImage) X(27, InitGS)              \
  X(28, SaveGS) X(29, RestoreGS) X(30, SetCTM) X(31, GetCTM) X(32, ResetCTM)                     \
  X(33, SetColorSpace) X(34, GetColorSpace) X(35, QueryColorSpace) X(36, SetROP) X(37, GetROP)  \
  X(38, QueryROP) X(39, SetFillMode) X(40, GetFillMode) X(43, SetLineWidth)                     \
  X(44, GetLineWidth) X(45, SetLineDash) X(46, GetLineDash) X(47, SetLineDashOffset)            \
  X(48, GetLineDashOffset) X(49, SetLineStyle) X(50, GetLineStyle) X(51, SetLineCap)            \
  X(52, GetLineCap) X(53, SetLineJoin) X(54, GetLineJoin) X(55, SetMiterLimit)                  \
  X(56, GetMiterLimit) X(59, SetStrokeColor) X(60, SetFillColor) X(61, SetBgColor)              \
  X(62, EnableRasterSurface) X(63, NextBand)
// clang-format on

const char* g_names[kV5plSlots] = {};
bool g_fails[kV5plSlots] = {};
bool g_fails_once[kV5plSlots] = {};
int g_fail_value[kV5plSlots] = {};
FILE* g_log = nullptr;
int g_handles_made = 0;
int g_band_bytes_per_line = 16;
bool g_band_attribute = false;
bool g_band_interp = false;
int g_mono_page = 0;
V5plEntry g_table;

// ---- Render mode --------------------------------------------------------

struct Point {
  double x, y;
};
struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
struct GraphicsState {
  OpvpCtm ctm{1, 0, 0, 1, 0, 0};
  Rgb fill = kBlack, stroke = kBlack;
  double line_width = 1;
  int32_t rop = 0xCC;
};

using RasterLayout = standin::PixelLayout;

// How the drawn page leaves as bands; set from the surface and the page
// mode at StartPage.
struct Output {
  int32_t code = 1;
  RasterLayout layout{8, 1};
  int quarter_turns = 0;  // clockwise
  int pixels = 0, lines = 0;
  size_t plane_bytes = 0, line_bytes = 0;
};

struct Render {
  bool on = false;
  int width = 0, height = 0;
  std::vector<Rgb> page;
  Output out;
  uint8_t* raster_buffer = nullptr;  // the server's, while the surface is enabled
  GraphicsState gs;
  std::vector<GraphicsState> saved;
  std::vector<std::vector<Point>> path;
  // The image being received.
  int32_t sw = 0, sh = 0, depth = 0;
  OpvpRectangle dest{};
  std::vector<uint8_t> image;
};
Render g_render;

Rgb colour_of(const OpvpBrush* b) {
  if (b == nullptr) return kBlack;
  auto level = [](int32_t v) { return uint8_t(v > 255 ? v / 257 : v < 0 ? 0 : v); };
  // Colour words run blue, green, red.
  return Rgb{level(b->color[2]), level(b->color[1]), level(b->color[0])};
}

uint8_t gray_of(Rgb c) { return uint8_t((c.r * 30 + c.g * 59 + c.b * 11) / 100); }

void plot(int x, int y, Rgb v) {
  if (x >= 0 && y >= 0 && x < g_render.width && y < g_render.height) g_render.page[size_t(y) * g_render.width + x] = v;
}

void fill_box(double x0, double y0, double x1, double y1, Rgb v) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  for (int y = int(y0 + 0.5); y < int(y1 + 0.5); ++y) {
    for (int x = int(x0 + 0.5); x < int(x1 + 0.5); ++x) plot(x, y, v);
  }
}

void fill_path() {
  // Even-odd scan conversion at pixel centres.
  for (int y = 0; y < g_render.height; ++y) {
    const double cy = y + 0.5;
    std::vector<double> xs;
    for (const auto& sub : g_render.path) {
      for (size_t i = 0; i < sub.size(); ++i) {
        const Point& a = sub[i];
        const Point& b = sub[(i + 1) % sub.size()];
        if ((a.y <= cy) != (b.y <= cy)) xs.push_back(a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y));
      }
    }
    if (xs.size() < 2) continue;
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      for (int x = int(xs[i] + 0.5); x < int(xs[i + 1] + 0.5); ++x) plot(x, y, g_render.gs.fill);
    }
  }
}

void stroke_path() {
  const double w = g_render.gs.line_width < 1 ? 1 : g_render.gs.line_width;
  for (const auto& sub : g_render.path) {
    for (size_t i = 0; i + 1 < sub.size(); ++i) {
      const Point a = sub[i], b = sub[i + 1];
      const double len = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
      const int steps = int(len * 2) + 1;
      for (int k = 0; k <= steps; ++k) {
        const double x = a.x + (b.x - a.x) * k / steps, y = a.y + (b.y - a.y) * k / steps;
        fill_box(x - w / 2, y - w / 2, x + w / 2, y + w / 2, g_render.gs.stroke);
      }
    }
  }
}

void add_point(double x, double y) {
  if (g_render.path.empty()) g_render.path.emplace_back();
  g_render.path.back().push_back(Point{x / 256.0, y / 256.0});
}

// Paints the received image: source pixel (i, j) covers the destination
// rectangle's cell, mapped through the CTM.
void draw_image(const uint8_t* data, size_t bytes) {
  const Render& r = g_render;
  if (r.sw <= 0 || r.sh <= 0 || data == nullptr) return;
  const size_t pitch = size_t(4 * ((int64_t(r.depth) * r.sw + 31) / 32));
  const double dw = (r.dest.p1.x - r.dest.p0.x) / 256.0, dh = (r.dest.p1.y - r.dest.p0.y) / 256.0;
  const OpvpCtm& m = r.gs.ctm;
  if (r.depth == 1 && r.gs.rop == 0x22) return;
  for (int32_t j = 0; j < r.sh && size_t(j + 1) * pitch <= bytes; ++j) {
    const uint8_t* row = data + size_t(j) * pitch;
    for (int32_t i = 0; i < r.sw; ++i) {
      Rgb v;
      if (r.depth == 1) {
        if (((row[i / 8] >> (7 - i % 8)) & 1) == 0) continue;
        v = r.gs.fill;
      } else if (r.depth == 8) {
        v = Rgb{row[i], row[i], row[i]};
      } else if (r.depth == 24) {
        v = Rgb{row[3 * i], row[3 * i + 1], row[3 * i + 2]};
      } else {
        continue;
      }
      const double x0 = i * dw / r.sw, x1 = (i + 1) * dw / r.sw, y0 = j * dh / r.sh, y1 = (j + 1) * dh / r.sh;
      fill_box(m.a * x0 + m.c * y0 + m.e, m.b * x0 + m.d * y0 + m.f, m.a * x1 + m.c * y1 + m.e,
               m.b * x1 + m.d * y1 + m.f, v);
    }
  }
}

// The band geometry of the drawn page under the format and page mode.
Output output_for(int32_t code, int32_t page_mode, int width, int height) {
  Output o;
  o.code = code;
  o.layout = standin::pixel_layout(code);
  const int mode = page_mode & 3;
  o.quarter_turns = width > height ? (mode == 1 || mode == 2 ? 1 : 3) : mode;
  const bool across = o.quarter_turns % 2 != 0;
  o.pixels = across ? height : width;
  o.lines = across ? width : height;
  o.plane_bytes = (size_t(o.pixels) * size_t(o.layout.bits) + 31) / 32 * 4;
  o.line_bytes = size_t(o.layout.planes) * o.plane_bytes;
  return o;
}

// The drawn page's pixel that lands at column x of band line y.
Rgb page_pixel(int x, int y) {
  const int w = g_render.width, h = g_render.height;
  int px = x, py = y;
  switch (g_render.out.quarter_turns) {
    case 1: px = y, py = h - 1 - x; break;
    case 2: px = w - 1 - x, py = h - 1 - y; break;
    case 3: px = w - 1 - y, py = x; break;
    default: break;
  }
  return g_render.page[size_t(py) * size_t(w) + size_t(px)];
}

// An ink amount of 0..255 as a level of the given bits.
unsigned ink_level(int ink, int bits) { return unsigned((ink * ((1 << bits) - 1) + 127) / 255); }

void put_level(uint8_t* plane, int x, int bits, unsigned level) {
  const size_t bit = size_t(x) * size_t(bits);
  plane[bit / 8] = uint8_t(plane[bit / 8] | (level << (8 - bits - int(bit % 8))));
}

// Writes band line y of the page into line, in the output's format.
void format_line(int y, uint8_t* line) {
  const Output& o = g_render.out;
  std::memset(line, 0, o.line_bytes);
  for (int x = 0; x < o.pixels; ++x) {
    const Rgb c = page_pixel(x, y);
    switch (o.code) {
      case 2:
        line[3 * x] = c.r, line[3 * x + 1] = c.g, line[3 * x + 2] = c.b;
        break;
      case 3:
      case 4:
      case 5: {
        const int k = 255 - std::max({c.r, c.g, c.b});
        const int inks[4] = {255 - c.r - k, 255 - c.g - k, 255 - c.b - k, k};
        for (int p = 0; p < 4; ++p) {
          put_level(line + size_t(p) * o.plane_bytes, x, o.layout.bits, ink_level(inks[p], o.layout.bits));
        }
        break;
      }
      case 6:
      case 7:
      case 8:
        put_level(line, x, o.layout.bits, ink_level(255 - gray_of(c), o.layout.bits));
        break;
      default:
        line[x] = gray_of(c);
        break;
    }
  }
}

struct V5plContextImpl {
  int id = 0;
  int band = 0;         // bands handed out since the last EndPage
  int band_height = 4;  // lines per band, from the surface
  std::vector<uint8_t> raster, attribute, interp;
};

V5plContextImpl* impl(V5plHandle h) { return reinterpret_cast<V5plContextImpl*>(h); }

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  char text[512];
  va_list args;
  va_start(args, f);
  std::vsnprintf(text, sizeof text, f, args);
  va_end(args);
  return text;
}

void log_line(const std::string& line) {
  if (g_log == nullptr) return;
  std::fputs(line.c_str(), g_log);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

// Logs the call and gives the slot's configured result. The arguments are
// decoded only when there is a log: without one, a large image or path
// costs the layer nothing.
template <typename Describe>
int call(int slot, Describe describe) {
  if (g_log != nullptr) {
    const std::string args = describe();
    log_line(format("%d %s%s%s", slot, g_names[slot], args.empty() ? "" : " ", args.c_str()));
  }
  if (!g_fails[slot]) return 0;
  if (g_fails_once[slot]) g_fails[slot] = false;
  return g_fail_value[slot];
}

std::string H(V5plHandle h) { return h == nullptr ? "null" : format("h%d", impl(h)->id); }

std::string points(int32_t n, const OpvpPoint* p) {
  if (p == nullptr) return "null";
  std::string s = "[";
  for (int32_t i = 0; i < n; ++i) s += format("%s(%d,%d)", i ? " " : "", p[i].x, p[i].y);
  return s + "]";
}
std::string ints(int32_t n, const int32_t* v) {
  if (v == nullptr) return "null";
  std::string s = "[";
  for (int32_t i = 0; i < n; ++i) s += format("%s%d", i ? " " : "", v[i]);
  return s + "]";
}
std::string rect(const OpvpRectangle& r) { return format("r(%d,%d,%d,%d)", r.p0.x, r.p0.y, r.p1.x, r.p1.y); }
uint32_t fnv1a(const void* data, int64_t count) {
  uint32_t h = 2166136261u;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (int64_t i = 0; data != nullptr && i < count; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}
std::string bytes(int32_t count, const void* data) {
  return data == nullptr ? format("%d null", count) : format("%db#%08x", count, fnv1a(data, count));
}
std::string brush(const OpvpBrush* b) {
  if (b == nullptr) return "null";
  std::string pattern = "null";
  if (b->pattern != nullptr) {
    const OpvpBrushData* d = b->pattern;
    const int64_t size = int64_t(d->pitch) * d->height;
    pattern = format("pat(%d,%d,%d,%d,", d->type, d->width, d->height, d->pitch) +
              (size >= 0 && size <= INT32_MAX ? bytes(int32_t(size), d + 1) : std::string("?")) + ")";
  }
  return format("brush(%d,%d,%d,%d,%d,%d,%d,", b->color_space, b->color[0], b->color[1], b->color[2], b->color[3],
                b->x_origin, b->y_origin) +
         pattern + ")";
}

// ---- Slot shapes, one template per argument form -----------------------

template <int S>
int plain(V5plHandle h) {
  return call(S, [&] { return H(h); });
}
template <int S>
int set_word(V5plHandle h, int32_t v) {
  return call(S, [&] { return H(h) + format(" %d", v); });
}
template <int S>
int get_word(V5plHandle h, int32_t* out) {
  const int r = call(S, [&] { return H(h) + " out"; });
  if (!g_fails[S] && out != nullptr) *out = 3000 + S;
  return r;
}
template <int S>
int set_brush(V5plHandle h, const OpvpBrush* b) {
  return call(S, [&] { return H(h) + " " + brush(b); });
}

int SetCurrentPoint(V5plHandle h, int32_t x, int32_t y) {
  return call(17, [&] { return H(h) + format(" %d %d", x, y); });
}
int LinePath(V5plHandle h, int32_t flag, int32_t n, const OpvpPoint* p) {
  return call(18, [&] { return H(h) + format(" %d %d ", flag, n) + points(n, p); });
}
int PolygonPath(V5plHandle h, int32_t n, const int32_t* counts, const OpvpPoint* p) {
  int64_t total = 0;
  for (int32_t i = 0; counts != nullptr && i < n; ++i) total += counts[i];
  return call(19, [&] { return H(h) + format(" %d ", n) + ints(n, counts) + " " + points(int32_t(total), p); });
}
int RectanglePath(V5plHandle h, int32_t n, const OpvpRectangle* r) {
  return call(20, [&] {
    if (r == nullptr) return H(h) + format(" %d null", n);
    std::string list = H(h) + format(" %d [", n);
    for (int32_t i = 0; i < n; ++i) list += (i ? " " : "") + rect(r[i]);
    return list + "]";
  });
}
int BezierPath(V5plHandle h, int32_t n, const OpvpPoint* p) {
  return call(21, [&] { return H(h) + format(" %d ", n) + points(n, p); });
}
int DrawImage(V5plHandle h, int32_t sw, int32_t sh, int32_t depth, int32_t format_code, OpvpRectangle dest,
              int32_t count, const void* data) {
  return call(23, [&] {
    return H(h) + format(" %d %d %d %d ", sw, sh, depth, format_code) + rect(dest) + " " + bytes(count, data);
  });
}
int StartDrawImage(V5plHandle h, int32_t sw, int32_t sh, int32_t depth, int32_t format_code, OpvpRectangle dest) {
  return call(24, [&] { return H(h) + format(" %d %d %d %d ", sw, sh, depth, format_code) + rect(dest); });
}
int TransferDrawImage(V5plHandle h, int32_t count, const void* data) {
  return call(25, [&] { return H(h) + " " + bytes(count, data); });
}
int SetCTM(V5plHandle h, const OpvpCtm* m) {
  if (m == nullptr) return call(30, [&] { return H(h) + " null"; });
  return call(30, [&] { return H(h) + format(" [%g %g %g %g %g %g]", m->a, m->b, m->c, m->d, m->e, m->f); });
}
int GetCTM(V5plHandle h, OpvpCtm* m) {
  const int r = call(31, [&] { return H(h) + " out"; });
  if (!g_fails[31] && m != nullptr) *m = g_render.on ? g_render.gs.ctm : OpvpCtm{2, 0, 0, 2, 10, 20};
  return r;
}
// Reports three entries and fills as many as the caller's capacity holds.
int fill_list(int slot, V5plHandle h, int32_t* list, int32_t* count) {
  const int r = call(slot, [&] { return H(h) + format(" out/%d", count != nullptr ? *count : -1); });
  if (g_fails[slot] || count == nullptr) return r;
  for (int32_t i = 0; list != nullptr && i < 3 && i < *count; ++i) list[i] = 10 * slot + i;
  *count = 3;
  return r;
}
template <int S>
int list_buffer_first(V5plHandle h, int32_t* list, int32_t* count) {
  return fill_list(S, h, list, count);
}
int QueryROP(V5plHandle h, int32_t* count, int32_t* list) { return fill_list(38, h, list, count); }
int SetLineDash(V5plHandle h, const int32_t* dashes, int32_t n) {
  return call(45, [&] { return H(h) + " " + ints(n, dashes) + format(" %d", n); });
}

// ---- Life cycle, surface and bands ------------------------------------------

V5plHandle CreateHandle() {
  V5plContextImpl* c = g_fails[3] ? nullptr : new (std::nothrow) V5plContextImpl;
  if (c == nullptr) {
    log_line("3 CreateHandle -> null");
    return nullptr;
  }
  c->id = ++g_handles_made;
  log_line(format("3 CreateHandle -> h%d", c->id));
  return reinterpret_cast<V5plHandle>(c);
}

int DestroyHandle(V5plHandle h) {
  const int r = call(4, [&] { return H(h); });
  delete impl(h);
  return r;
}

int ReleaseInterface(V5plEntry* table) {
  const int r = call(2, [&] { return std::string(table == &g_table ? "table" : "foreign-table"); });
  if (g_log != nullptr) {
    std::fclose(g_log);
    g_log = nullptr;
  }
  return r;
}

// A page starts blank, and leaves turned by the mode it starts with.
int StartPage(V5plHandle h, int32_t mode) {
  const bool failing = g_fails[6];
  const int r = call(6, [&] { return H(h) + format(" %d", mode); });
  if (g_render.on && !failing && !g_render.page.empty()) {
    g_render.out = output_for(g_render.out.code, mode, g_render.width, g_render.height);
    std::fill(g_render.page.begin(), g_render.page.end(), kWhite);
  }
  return r;
}

int EndPage(V5plHandle h, V5plPageResult* result) {
  const int r = call(7, [&] { return H(h) + (result == nullptr ? " null" : " out"); });
  if (h != nullptr) impl(h)->band = 0;
  if (!g_fails[7] && result != nullptr) *result = V5plPageResult{0, g_mono_page, {0, 0}};
  return r;
}

// The server's raster buffer is the surface's: once the surface ends, the
// bands of a later page must not be written there.
int EndRasterSurface(V5plHandle h) {
  g_render.raster_buffer = nullptr;
  return plain<9>(h);
}

// Takes the page geometry, format and raster buffer the surface sets up
// (also when told to refuse it: the server still asks for the page's bands),
// then runs each colour callback of the surface once on a small line, so a
// test sees the layer reach the server's colour functions through the
// record.
int EnableRasterSurface(V5plHandle h, SurfaceParam* s) {
  if (s == nullptr) return call(62, [&] { return H(h) + " null"; });
  const int r = call(62, [&] {
    return H(h) +
           format(" format=%d band=%d mode=%d res=%d", s->format_code, s->band_height, s->page_mode, s->resolution[0]);
  });
  if (h != nullptr && s->band_height > 0) impl(h)->band_height = s->band_height;
  if (g_render.on && s->page_size != nullptr && s->page_size[0] > 0 && s->page_size[1] > 0) {
    g_render.width = s->page_size[0];
    g_render.height = s->page_size[1];
    g_render.page.assign(size_t(g_render.width) * size_t(g_render.height), kWhite);
    g_render.out = output_for(s->format_code, s->page_mode, g_render.width, g_render.height);
    g_render.raster_buffer = static_cast<uint8_t*>(s->raster_buffer);
  }
  const V5plColorCallbacks* cb = s->colour;
  if (cb == nullptr || cb->table == nullptr) return r;
  const CmsFuncTable* t = cb->table;
  uint8_t in[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, out[16] = {}, extra[16] = {};
  if (t->color_matching != nullptr) {
    log_line(format("62 cms ColorMatching -> %d", t->color_matching(cb, in, out, nullptr, 8, 4)));
  }
  if (t->color_matching_for_gray != nullptr) {
    log_line(format("62 cms ColorMatchingForGray -> %d", t->color_matching_for_gray(cb, in, out, nullptr, 8, 4)));
  }
  if (t->gray_conversion != nullptr) {
    log_line(format("62 cms GrayConversion -> %d", t->gray_conversion(cb, in, out, extra, 2)));
  }
  if (t->color_conversion != nullptr) {
    log_line(format("62 cms ColorConversion -> %d", t->color_conversion(cb, in, out, extra, 8, 1)));
  }
  return r;
}

// Byte i of line y of band b of one kind: a pattern a test can recompute.
void fill_band(uint8_t* data, int lines, int bytes_per_line, int band, int kind) {
  for (int y = 0; y < lines; ++y) {
    for (int i = 0; i < bytes_per_line; ++i) {
      data[size_t(y) * size_t(bytes_per_line) + size_t(i)] = uint8_t(band * 31 + y * 7 + i + kind * 101);
    }
  }
}

// A block of at least size bytes; it grows when a later surface asks for
// taller bands than an earlier one.
uint8_t* band_block(std::vector<uint8_t>& block, size_t size) {
  try {
    if (block.size() < size) block.resize(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return block.data();
}

// Render mode: the next band of the drawn page, in the output's format,
// written into the server's raster buffer (or a block of the handle's own
// when the surface gave none). Past the last line the band has no data.
int next_rendered_band(V5plContextImpl* c, V5plBand* raster, int32_t* extra) {
  const Output& o = g_render.out;
  const int64_t first = int64_t(c->band) * c->band_height;
  const int lines = int(std::max<int64_t>(0, std::min<int64_t>(c->band_height, o.lines - first)));
  const size_t size = size_t(lines) * o.line_bytes;
  uint8_t* data = lines == 0                           ? nullptr
                  : g_render.raster_buffer != nullptr ? g_render.raster_buffer
                                                      : band_block(c->raster, size);
  for (int y = 0; data != nullptr && y < lines; ++y) format_line(int(first) + y, data + size_t(y) * o.line_bytes);
  const int r = call(63, [&] {
    return format("h%d %dx%zu %08x", c->id, lines, o.line_bytes, fnv1a(data, data != nullptr ? size : 0));
  });
  if (raster != nullptr && data != nullptr) {
    raster->data = data;
    raster->bytes_per_line = int32_t(o.line_bytes);
  }
  if (extra != nullptr) *extra = c->band;
  ++c->band;
  return r;
}

int NextBand(V5plHandle h, V5plBand* raster, V5plBand* attribute, V5plBand* interp, int32_t* extra) {
  if (raster != nullptr) *raster = V5plBand{};
  if (attribute != nullptr) *attribute = V5plBand{};
  if (interp != nullptr) *interp = V5plBand{};
  if (g_render.on && !g_fails[63] && h != nullptr && !g_render.page.empty()) {
    return next_rendered_band(impl(h), raster, extra);
  }
  const int r = call(63, [&] { return H(h); });
  if (g_fails[63] || h == nullptr) return r;
  V5plContextImpl* c = impl(h);
  const int lines = c->band_height;
  const int bpl = g_band_bytes_per_line;
  const size_t size = size_t(lines) * size_t(bpl);
  const struct {
    V5plBand* band;
    std::vector<uint8_t>& block;
    bool wanted;
    int kind;
  } kinds[] = {{raster, c->raster, true, 0}, {attribute, c->attribute, g_band_attribute, 1},
               {interp, c->interp, g_band_interp, 2}};
  for (const auto& k : kinds) {
    uint8_t* data = k.wanted && k.band != nullptr ? band_block(k.block, size) : nullptr;
    if (data == nullptr) continue;
    fill_band(data, lines, bpl, c->band, k.kind);
    k.band->data = data;
    k.band->bytes_per_line = bpl;
  }
  if (extra != nullptr) *extra = c->band;
  ++c->band;
  return r;
}

// ---- Configuration ----------------------------------------------------------

int slot_named(const std::string& name) {
  for (int i = 0; i < kV5plSlots; ++i) {
    if (g_names[i] != nullptr && name == g_names[i]) return i;
  }
  return -1;
}

template <typename F>
void each_item(const char* list, F f) {
  if (list == nullptr) return;
  std::string text = list;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) f(text.substr(start, end - start));
    start = end + 1;
  }
}

void configure() {
#define NAME_ROW(slot, name) g_names[slot] = #name;
  STANDIN_SLOTS(NAME_ROW)
  std::memset(g_fails, 0, sizeof g_fails);
  std::memset(g_fails_once, 0, sizeof g_fails_once);
  for (const bool once : {false, true}) {
    each_item(std::getenv(once ? "V5PL_STANDIN_FAIL_ONCE" : "V5PL_STANDIN_FAIL"), [once](const std::string& item) {
      const size_t eq = item.find('=');
      const int slot = slot_named(item.substr(0, eq));
      if (slot < 0) return;
      g_fails[slot] = true;
      g_fails_once[slot] = once;
      g_fail_value[slot] = eq == std::string::npos ? -1 : std::atoi(item.c_str() + eq + 1);
    });
  }
  const char* bands = std::getenv("V5PL_STANDIN_BANDS");
  if (bands != nullptr) {
    int bpl = 16, attr = 0, interp = 0;
    std::sscanf(bands, "%d,%d,%d", &bpl, &attr, &interp);
    g_band_bytes_per_line = bpl > 0 && bpl <= 65536 ? bpl : 16;
    g_band_attribute = attr != 0;
    g_band_interp = interp != 0;
  }
  const char* render = std::getenv("V5PL_STANDIN_RENDER");
  g_render = Render{};
  g_render.on = render != nullptr && *render != '\0';
  const char* mono = std::getenv("V5PL_STANDIN_MONO");
  g_mono_page = mono != nullptr ? std::atoi(mono) : 0;
  const char* path = std::getenv("V5PL_STANDIN_LOG");
  if (g_log == nullptr && path != nullptr) g_log = std::fopen(path, "a");
}

// Render mode: the drawing slots log as usual, then draw.
void add_rendering(V5plEntry& t) {
  t.NewPath = [](V5plHandle h) {
    g_render.path.clear();
    return plain<10>(h);
  };
  t.SetCurrentPoint = [](V5plHandle h, int32_t x, int32_t y) {
    g_render.path.emplace_back();
    add_point(x, y);
    return SetCurrentPoint(h, x, y);
  };
  t.LinePath = [](V5plHandle h, int32_t flag, int32_t n, const OpvpPoint* p) {
    for (int32_t i = 0; p != nullptr && i < n; ++i) add_point(p[i].x, p[i].y);
    return LinePath(h, flag, n, p);
  };
  t.PolygonPath = [](V5plHandle h, int32_t n, const int32_t* counts, const OpvpPoint* p) {
    for (int32_t i = 0, at = 0; counts != nullptr && p != nullptr && i < n; at += counts[i], ++i) {
      g_render.path.emplace_back();
      for (int32_t k = 0; k < counts[i]; ++k) add_point(p[at + k].x, p[at + k].y);
    }
    return PolygonPath(h, n, counts, p);
  };
  t.RectanglePath = [](V5plHandle h, int32_t n, const OpvpRectangle* r) {
    for (int32_t i = 0; r != nullptr && i < n; ++i) {
      g_render.path.emplace_back();
      add_point(r[i].p0.x, r[i].p0.y);
      add_point(r[i].p1.x, r[i].p0.y);
      add_point(r[i].p1.x, r[i].p1.y);
      add_point(r[i].p0.x, r[i].p1.y);
    }
    return RectanglePath(h, n, r);
  };
  t.BezierPath = [](V5plHandle h, int32_t n, const OpvpPoint* p) {
    if (!g_render.path.empty() && !g_render.path.back().empty() && p != nullptr) {
      for (int32_t i = 0; i + 2 < n; i += 3) {
        const Point p0 = g_render.path.back().back();
        const Point p1{p[i].x / 256.0, p[i].y / 256.0}, p2{p[i + 1].x / 256.0, p[i + 1].y / 256.0},
            p3{p[i + 2].x / 256.0, p[i + 2].y / 256.0};
        for (int k = 1; k <= 16; ++k) {
          const double u = k / 16.0, v = 1 - u;
          const double x = v * v * v * p0.x + 3 * v * v * u * p1.x + 3 * v * u * u * p2.x + u * u * u * p3.x;
          const double y = v * v * v * p0.y + 3 * v * v * u * p1.y + 3 * v * u * u * p2.y + u * u * u * p3.y;
          g_render.path.back().push_back(Point{x, y});
        }
      }
    }
    return BezierPath(h, n, p);
  };
  t.FillPath = [](V5plHandle h) {
    fill_path();
    return plain<13>(h);
  };
  t.StrokePath = [](V5plHandle h) {
    stroke_path();
    return plain<12>(h);
  };
  t.StrokeFillPath = [](V5plHandle h) {
    fill_path();
    stroke_path();
    return plain<14>(h);
  };
  t.SetFillColor = [](V5plHandle h, const OpvpBrush* b) {
    g_render.gs.fill = colour_of(b);
    return set_brush<60>(h, b);
  };
  t.SetStrokeColor = [](V5plHandle h, const OpvpBrush* b) {
    g_render.gs.stroke = colour_of(b);
    return set_brush<59>(h, b);
  };
  t.SetLineWidth = [](V5plHandle h, int32_t w) {
    g_render.gs.line_width = w / 256.0;
    return set_word<43>(h, w);
  };
  t.SetROP = [](V5plHandle h, int32_t rop) {
    g_render.gs.rop = rop;
    return set_word<36>(h, rop);
  };
  t.SetCTM = [](V5plHandle h, const OpvpCtm* m) {
    if (m != nullptr) g_render.gs.ctm = *m;
    return SetCTM(h, m);
  };
  t.ResetCTM = [](V5plHandle h) {
    g_render.gs.ctm = OpvpCtm{1, 0, 0, 1, 0, 0};
    return plain<32>(h);
  };
  t.InitGS = [](V5plHandle h) {
    g_render.gs = GraphicsState{};
    g_render.saved.clear();
    return plain<27>(h);
  };
  t.SaveGS = [](V5plHandle h) {
    g_render.saved.push_back(g_render.gs);
    return plain<28>(h);
  };
  t.RestoreGS = [](V5plHandle h) {
    if (!g_render.saved.empty()) {
      g_render.gs = g_render.saved.back();
      g_render.saved.pop_back();
    }
    return plain<29>(h);
  };
  t.StartDrawImage = [](V5plHandle h, int32_t sw, int32_t sh, int32_t depth, int32_t f, OpvpRectangle dest) {
    g_render.sw = sw;
    g_render.sh = sh;
    g_render.depth = depth;
    g_render.dest = dest;
    g_render.image.clear();
    return StartDrawImage(h, sw, sh, depth, f, dest);
  };
  t.TransferDrawImage = [](V5plHandle h, int32_t count, const void* data) {
    if (data != nullptr && count > 0) {
      const uint8_t* p = static_cast<const uint8_t*>(data);
      g_render.image.insert(g_render.image.end(), p, p + count);
    }
    return TransferDrawImage(h, count, data);
  };
  t.EndDrawImage = [](V5plHandle h) {
    draw_image(g_render.image.data(), g_render.image.size());
    g_render.image.clear();
    return plain<26>(h);
  };
  t.DrawImage = [](V5plHandle h, int32_t sw, int32_t sh, int32_t depth, int32_t f, OpvpRectangle dest,
                   int32_t count, const void* data) {
    g_render.sw = sw;
    g_render.sh = sh;
    g_render.depth = depth;
    g_render.dest = dest;
    draw_image(static_cast<const uint8_t*>(data), count > 0 ? size_t(count) : 0);
    return DrawImage(h, sw, sh, depth, f, dest, count, data);
  };
}

void fill_table() {
  g_table = V5plEntry{};
  // Each shape is instantiated with its slot number.
  auto& t = g_table;
  t.ReleaseInterface = ReleaseInterface;
  t.CreateHandle = CreateHandle;
  t.DestroyHandle = DestroyHandle;
  t.StartPage = StartPage;
  t.EndPage = EndPage;
  t.EndRasterSurface = EndRasterSurface;
  t.NewPath = plain<10>;
  t.EndPath = plain<11>;
  t.StrokePath = plain<12>;
  t.FillPath = plain<13>;
  t.StrokeFillPath = plain<14>;
  t.SetClipPath = set_word<15>;
  t.ResetClipPath = plain<16>;
  t.SetCurrentPoint = SetCurrentPoint;
  t.LinePath = LinePath;
  t.PolygonPath = PolygonPath;
  t.RectanglePath = RectanglePath;
  t.BezierPath = BezierPath;
  t.DrawImage = DrawImage;
  t.StartDrawImage = StartDrawImage;
  t.TransferDrawImage = TransferDrawImage;
  t.EndDrawImage = plain<26>;
  t.InitGS = plain<27>;
  t.SaveGS = plain<28>;
  t.RestoreGS = plain<29>;
  t.SetCTM = SetCTM;
  t.GetCTM = GetCTM;
  t.ResetCTM = plain<32>;
  t.SetColorSpace = set_word<33>;
  t.GetColorSpace = get_word<34>;
  t.QueryColorSpace = list_buffer_first<35>;
  t.SetROP = set_word<36>;
  t.GetROP = get_word<37>;
  t.QueryROP = QueryROP;
  t.SetFillMode = set_word<39>;
  t.GetFillMode = get_word<40>;
  t.SetLineWidth = set_word<43>;
  t.GetLineWidth = get_word<44>;
  t.SetLineDash = SetLineDash;
  t.GetLineDash = list_buffer_first<46>;
  t.SetLineDashOffset = set_word<47>;
  t.GetLineDashOffset = get_word<48>;
  t.SetLineStyle = set_word<49>;
  t.GetLineStyle = get_word<50>;
  t.SetLineCap = set_word<51>;
  t.GetLineCap = get_word<52>;
  t.SetLineJoin = set_word<53>;
  t.GetLineJoin = get_word<54>;
  t.SetMiterLimit = set_word<55>;
  t.GetMiterLimit = get_word<56>;
  t.SetStrokeColor = set_brush<59>;
  t.SetFillColor = set_brush<60>;
  t.SetBgColor = set_brush<61>;
  t.EnableRasterSurface = EnableRasterSurface;
  t.NextBand = NextBand;
  if (g_render.on) add_rendering(t);
}

void empty_slot(int slot) {
  if (slot < 0 || slot >= kV5plSlots) return;
  std::memset(reinterpret_cast<char*>(&g_table) + size_t(slot) * sizeof(void*), 0, sizeof(void*));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) V5plEntry* V5PL_InitialiseInterface(int32_t version) {
  configure();
  log_line(format("V5PL_InitialiseInterface %d", version));
  const char* null_table = std::getenv("V5PL_STANDIN_NULL_TABLE");
  if (null_table != nullptr && *null_table != '\0') return nullptr;
  fill_table();
  each_item(std::getenv("V5PL_STANDIN_EMPTY"), [](const std::string& item) {
    if (item == "drawing") {
      for (int slot = 10; slot <= 61; ++slot) empty_slot(slot);
    } else {
      empty_slot(slot_named(item));
    }
  });
  return &g_table;
}
