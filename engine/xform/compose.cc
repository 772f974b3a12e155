// Grid composition. The chain is sampled by one pixmap run over a grid
// image that is both the source and the destination map: every node is
// converted in place (the driver walks backwards when nodes grow), then the
// chain is killed and the buffer, now m values a node, becomes the table of
// one interpolation operation in slot 0.
//
// While sampling, the record keeps its bound flags (no compact bit, so the
// driver feeds the bound word kernels) and `composing` is set, so 16-bit
// grid values pass into and out of the slots unscaled. The caller's flags
// go in only once the grid operation is bound: the drivers then pick the
// compact layout of a composed normal-precision grid from them.
#include "xform/compose.h"

#include <algorithm>
#include <cstring>

#include "frame/frame.h"
#include "frame/pixel_layout.h"
#include "xform/bind.h"
#include "xform/bind_slot.h"
#include "zyl_xform.h"

namespace {

using tw::xform::Family;
using tw::xform::find_kernel;
using tw::xform::PixelForm;

constexpr int kMaxChannels = 10;
constexpr int kDraftPoints = 33;
constexpr uint32_t kSpaceCmy = tw::four_cc("CMY ");

// Fills both maps over `buffer`; `unit` is the sample size in bytes.
void describe_maps(zylExPixmap* src, zylExPixmap* dst, int inputs, int outputs, void* buffer,
                   uint32_t nodes, int unit, int dst_bytes_per_pixel) {
  auto fill = [&](zylExPixmap* map, int channels, int bytes_per_pixel) {
    std::memset(map, 0, sizeof *map);
    map->version = 1;
    map->channelCount = static_cast<uint16_t>(channels);
    for (int k = 0; k < channels && k < kMaxChannels; ++k)
      map->channelBase[k] = static_cast<uint8_t*>(buffer) + size_t(unit) * size_t(k);
    map->pixelCount = nodes;
    for (int k = 0; k < kMaxChannels; ++k) map->bitsPerChannel[k] = static_cast<uint16_t>(8 * unit);
    map->bytesPerPixel = static_cast<uint16_t>(bytes_per_pixel);
  };
  if (src != nullptr) fill(src, inputs, unit * inputs);
  if (dst != nullptr) fill(dst, outputs, dst_bytes_per_pixel);
}

// Writes `nodes` nodes of `inputs` values, last input fastest, each axis
// running through `axis` (count values).
template <class T>
void write_nodes(T* out, int inputs, uint32_t nodes, const uint32_t* axis, int count) {
  if (inputs <= 0 || count <= 0) return;
  int digit[kMaxChannels] = {};
  for (uint32_t i = 0; i < nodes; ++i) {
    for (int a = 0; a < inputs; ++a) out[size_t(i) * inputs + a] = static_cast<T>(axis[digit[a]]);
    for (int a = inputs - 1; a >= 0; --a) {
      if (++digit[a] < count) break;
      digit[a] = 0;
    }
  }
}

// Nodes of a grid of `points` a side over `inputs` axes, 0 when the count
// does not fit 32 bits.
uint32_t node_count(int inputs, int points) {
  uint64_t nodes = 1;
  for (int a = 0; a < inputs; ++a) {
    nodes *= uint64_t(points);
    if (nodes > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(nodes);
}

struct Bits {
  int in = 8;
  int out = 8;
};

Bits composition_bits(const zylXformOperType& xform, uint32_t flags) {
  if ((flags & ZYL_XFORM_HIGH_QUALITY) != 0) return {11, 11};
  return {xform.srcSpace == tw::px::kSpaceXyz ? 11 : 8, xform.dstSpace == tw::px::kSpaceXyz ? 11 : 8};
}

int compose(unsigned long* context, zylXformOperType** handle, int centre, unsigned long flags,
            bool wide_values) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (handle == nullptr || *handle == nullptr) return zylErrMissing;
  zylXformOperType* xform = *handle;
  const int n = xform->inChannels;
  const int m = xform->outChannels;
  // Two inputs have no grid layout; refuse before anything is sampled.
  if (!tw::xform::grid_has_layout(n) || m < 1 || m > kMaxChannels) return zylErrUnsupported;
  const uint32_t caller_flags = static_cast<uint32_t>(flags);
  const bool draft = (caller_flags & ZYL_XFORM_DRAFT) != 0;
  if (wide_values && draft) return zylErrUnsupported;
  xform->composing = 1;
  const Bits bits = composition_bits(*xform, caller_flags);

  const int g = tw::xform::compose_grid_points(n, caller_flags, centre);
  const uint32_t nodes = node_count(n, g);
  // Up to ten inputs at 5 points need hundreds of megabytes: every size is
  // worked out in 64 bits, and one that cannot be had is a memory failure.
  const uint64_t values =
      uint64_t(nodes) * uint64_t(wide_values ? std::max({4, n, m}) : std::max(n, m));
  const uint64_t bytes = values * (wide_values ? 2u : 1u);
  if (nodes == 0 || bytes > SIZE_MAX) return zylErrNoMemory;
  void* table = tw::ctx_alloc(ctx, static_cast<size_t>(bytes));
  if (table == nullptr) return zylErrNoMemory;

  zylExPixmap src, dst;
  if (wide_values)
    MV(genGridImageHQ)(&src, &dst, n, m, static_cast<uint16_t*>(table), g, nodes, 0, bits.in);
  else
    MV(genGridImage)(&src, &dst, n, m, static_cast<uint8_t*>(table), g, nodes, m, 0);

  int result = ZYL_MatchPixmapExt(ctx, xform, &src, &dst, nullptr, 0);
  if (result == zylOK) result = MV(disposeXformOper)(context, xform);
  if (result == zylOK) {
    if (draft)
      result = wide_values ? MV(genDraftOperHQ)(context, xform, table, n, m, flags)
                           : MV(genDraftOper)(context, xform, table, n, m, flags);
    else if (wide_values)
      result = MV(genComposeOperHQ)(context, xform, table, nullptr, n, m, flags, g, bits.in,
                                    bits.out);
    else
      result = MV(genComposeOper)(context, xform, table, nullptr, n, m, flags, g);
  }
  if (result != zylOK) {
    tw::ctx_free(ctx, table);
    return result;
  }
  // The draft kernel runs on compact byte pixels only: a float flag left in
  // the record would have the drivers hand it float pixels.
  xform->flags = draft ? caller_flags & ~ZYL_XFORM_FLOAT : caller_flags;
  xform->composing = 0;
  return zylOK;
}

bool composed_shape_ok(int inputs, int outputs) {
  return inputs >= 1 && inputs <= kMaxChannels && outputs >= 1 && outputs <= kMaxChannels;
}

// The grid item a composed table is bound as: `points` on every input axis,
// the caller's table and centre table.
intrpDataType composed_grid(void* table, void* centre, int inputs, int outputs, int points,
                            int in_bits, int out_bits, uint16_t entry_bytes) {
  intrpDataType item{};
  item.grid = table;
  item.centre = centre;
  for (int a = 0; a < inputs; ++a) item.gridPoints[a] = static_cast<uint16_t>(points);
  item.inChannels = static_cast<uint16_t>(inputs);
  item.outChannels = static_cast<uint16_t>(outputs);
  item.inBits = static_cast<uint16_t>(in_bits);
  item.outBits = static_cast<uint16_t>(out_bits);
  item.entryBytes = entry_bytes;
  return item;
}

}  // namespace

int tw::xform::compose_grid_points(int inputs, uint32_t flags, int centre_value) {
  const bool large = (flags & ZYL_XFORM_LARGE_GRID) != 0;
  if ((flags & ZYL_XFORM_DRAFT) == 0 && centre_value == -1) return large ? 33 : 17;
  if (inputs <= 3) return 33;
  if (inputs == 4) return large ? 17 : 9;
  if (inputs <= 6) return large ? 9 : 5;
  return 5;
}

int tw::xform::draft_record(const zylXformOperType& xform, uint8_t* table,
                            zylInitDraftRGB2CMYType* record) {
  const auto rgb_or_cmy = [](uint32_t s) { return s == tw::px::kSpaceRgb || s == kSpaceCmy; };
  if (!rgb_or_cmy(xform.srcSpace) || !rgb_or_cmy(xform.dstSpace)) return zylErrUnsupported;
  *record = zylInitDraftRGB2CMYType{};
  record->gridTable = table;
  record->gridPoints = kDraftPoints;
  record->direction = xform.srcSpace == xform.dstSpace ? 1 : -1;
  return zylOK;
}

ZYL_INTERNAL int MV(genGridImage)(zylExPixmap* src, zylExPixmap* dst, int inputs, int outputs,
                                  uint8_t* buffer, int points, uint32_t nodes,
                                  int dstBytesPerPixel, int start) {
  describe_maps(src, dst, inputs, outputs, buffer, nodes, 1, dstBytesPerPixel);
  if (buffer == nullptr || points < 2 || start < 0) return zylOK;
  const uint32_t step = 256u / uint32_t(points - 1);
  uint32_t axis[257];
  int count = 0;
  for (uint32_t v = uint32_t(start); v <= 256 && count < 257; v += step)
    axis[count++] = std::min<uint32_t>(v, 255);
  write_nodes(buffer, std::min(inputs, kMaxChannels), nodes, axis, count);
  return zylOK;
}

ZYL_INTERNAL int MV(genGridImageHQ)(zylExPixmap* src, zylExPixmap* dst, int inputs, int outputs,
                                    uint16_t* buffer, int points, uint32_t nodes, int startFlag,
                                    int bits) {
  describe_maps(src, dst, inputs, outputs, buffer, nodes, 2, 2 * outputs);
  if (buffer == nullptr || points < 2 || points > 4096 || bits < 1 || bits > 16) return zylOK;
  const uint32_t levels = 1u << bits;
  uint32_t axis[4096];
  const uint32_t step = startFlag != 0 ? levels / uint32_t(points) : levels / uint32_t(points - 1);
  const uint32_t first = startFlag != 0 ? step / 2 : 0;
  for (int k = 0; k < points; ++k) axis[k] = std::min(first + uint32_t(k) * step, levels - 1);
  write_nodes(buffer, std::min(inputs, kMaxChannels), nodes, axis, points);
  return zylOK;
}

ZYL_INTERNAL int MV(genComposeOper)(unsigned long* context, zylXformOperType* xform,
                                    void* table, void* centreTable, int inputs, int outputs,
                                    unsigned long flags, int points) {
  if (context == nullptr) return zylErrNoContext;
  if (!composed_shape_ok(inputs, outputs)) return zylErrUnsupported;
  intrpDataType item = composed_grid(table, centreTable, inputs, outputs, points, 8, 8, 1);
  int counter = 0;
  return MV(createIntrpModel)(context, &item, &counter, xform, flags);
}

ZYL_INTERNAL int MV(genComposeOperHQ)(unsigned long* context, zylXformOperType* xform,
                                      void* table, void* centreTable, int inputs, int outputs,
                                      unsigned long flags, int points, int inBits, int outBits) {
  if (context == nullptr) return zylErrNoContext;
  if (!composed_shape_ok(inputs, outputs)) return zylErrUnsupported;
  intrpDataType item = composed_grid(table, centreTable, inputs, outputs, points, inBits, outBits, 2);
  int counter = 0;
  return MV(createIntrpHQModel)(context, &item, &counter, xform, flags);
}

ZYL_INTERNAL int MV(genDraftOper)(unsigned long* context, zylXformOperType* xform, void* table,
                                  int /*inputs*/, int /*outputs*/, unsigned long /*flags*/) {
  if (context == nullptr) return zylErrNoContext;
  if (xform == nullptr || table == nullptr) return zylErrMissing;
  zylInitDraftRGB2CMYType record{};
  const int result = tw::xform::draft_record(*xform, static_cast<uint8_t*>(table), &record);
  if (result != zylOK) return result;
  int counter = 0;
  const int bound = tw::xform::bind_row(
      context, find_kernel(Family::kDraft, 3, PixelForm::kCompact), &record, &counter, xform);
  if (bound == zylOK) xform->flags &= ~ZYL_XFORM_FLOAT;
  return bound;
}

ZYL_INTERNAL int MV(genDraftOperHQ)(unsigned long* context, zylXformOperType* /*xform*/,
                                    void* /*table*/, int /*inputs*/, int /*outputs*/,
                                    unsigned long /*flags*/) {
  if (context == nullptr) return zylErrNoContext;
  return zylErrUnsupported;
}

ZYL_INTERNAL int MV(createComposeOperation)(unsigned long* context,
                                            zylXformOperType** xformHandle, int centre,
                                            unsigned long flags) {
  return compose(context, xformHandle, centre, flags, false);
}

ZYL_INTERNAL int MV(createComposeOperationHQ)(unsigned long* context,
                                              zylXformOperType** xformHandle, int centre,
                                              unsigned long flags) {
  return compose(context, xformHandle, centre, flags, true);
}
