// The table finders of device-link creation: a transform sampled on its
// grid nodes and, for three inputs, at the centre of every grid cell. Each
// table is one grid image converted in place, in one run, or with a
// progress wrapper in one run per value of the first input so that
// progress advances and a cancel is noticed between slices.
#include <algorithm>
#include <cstring>

#include "frame/frame.h"
#include "frame/pixel_layout.h"
#include "xform/compose.h"
#include "xform/link.h"
#include "zyl_xform.h"

namespace {

using tw::xform::LinkProgress;

constexpr int kMaxChannels = 10;

// A progress report after `done` more samples, or of the total before the
// first; the caller tests for a wrapper first. The legacy build has none.
int report(LinkProgress* progress, uint32_t done, bool total) {
#if TW_LEGACY
  static_cast<void>(progress);
  static_cast<void>(done);
  static_cast<void>(total);
  return zylOK;
#else
  if (total)
    progress->SetTotalGrid(done);
  else
    progress->SetGridProgress(done);
  return progress->Callback();
#endif
}

template <class Sample>
struct Table {
  Sample* data = nullptr;
  uint32_t nodes = 0;
};

// Sizes of one sampled table, worked out in 64 bits: `nodes` nodes of
// max(n, m) samples (the in-place run needs the wider of the two).
bool table_bytes(uint32_t nodes, int n, int m, size_t unit, size_t* bytes) {
  const uint64_t total = uint64_t(nodes) * uint64_t(std::max(n, m)) * unit;
  if (total > SIZE_MAX) return false;
  *bytes = static_cast<size_t>(total);
  return true;
}

// Runs a grid image through the transform: whole, or in `slices` runs of
// equal size with a progress report after each. When nodes grow (n < m) the
// slices run from the last, so the in-place conversion never overwrites
// nodes not yet read.
int sample(zylContext* ctx, zylXformOperType* xform, const zylExPixmap& src,
           const zylExPixmap& dst, uint32_t slices, LinkProgress* progress) {
  if (progress == nullptr || slices <= 1) {
    const int result = ZYL_MatchPixmapExt(ctx, xform, &src, const_cast<zylExPixmap*>(&dst),
                                          nullptr, 0);
    if (result != zylOK || progress == nullptr) return result;
    return report(progress, src.pixelCount, false);
  }
  const uint32_t per_slice = src.pixelCount / slices;
  const bool backward = src.bytesPerPixel < dst.bytesPerPixel;
  for (uint32_t k = 0; k < slices; ++k) {
    const uint32_t s = backward ? slices - 1 - k : k;
    zylExPixmap part_src = src, part_dst = dst;
    for (int c = 0; c < src.channelCount; ++c)
      part_src.channelBase[c] =
          static_cast<uint8_t*>(src.channelBase[c]) + size_t(s) * per_slice * src.bytesPerPixel;
    for (int c = 0; c < dst.channelCount; ++c)
      part_dst.channelBase[c] =
          static_cast<uint8_t*>(dst.channelBase[c]) + size_t(s) * per_slice * dst.bytesPerPixel;
    part_src.pixelCount = part_dst.pixelCount = per_slice;
    int result = ZYL_MatchPixmapExt(ctx, xform, &part_src, &part_dst, nullptr, 0);
    if (result != zylOK) return result;
    result = report(progress, per_slice, false);
    if (result != zylOK) return result;
  }
  return zylOK;
}

// 16-bit code of an output value of `bits` bits.
uint16_t widen(uint16_t v, int bits) {
  return bits == 11 ? uint16_t((v << 5) | (v >> 6)) : uint16_t(v * 257u);
}

template <bool kWide>
int find_tables(unsigned long* context, zylXformOperType* xform,
                std::conditional_t<kWide, uint16_t, uint8_t>** grid_out,
                std::conditional_t<kWide, uint16_t, uint8_t>** centre_out, int* points_out,
                uint32_t* src_space, uint32_t* dst_space, LinkProgress* progress) {
  using Sample = std::conditional_t<kWide, uint16_t, uint8_t>;
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (grid_out != nullptr) *grid_out = nullptr;
  if (centre_out != nullptr) *centre_out = nullptr;
  if (xform == nullptr) return zylErrMissing;
  if (grid_out == nullptr || centre_out == nullptr || points_out == nullptr) return zylErrMissing;
  if (xform->weight <= 2) return zylErrChainTooShort;
  if (src_space != nullptr) *src_space = xform->srcSpace;
  if (dst_space != nullptr) *dst_space = xform->dstSpace;
  // Set while the grid images run, so 16-bit node values pass unscaled;
  // cleared on every return, as the transform stays the caller's.
  xform->composing = 1;
  struct ClearComposing {
    zylXformOperType* xform;
    ~ClearComposing() { xform->composing = 0; }
  } clear_composing{xform};
  const bool xyz_in = xform->srcSpace == tw::px::kSpaceXyz;
  const bool xyz_out = xform->dstSpace == tw::px::kSpaceXyz;
  if (!kWide && (xyz_in || xyz_out)) return zylErrNotImplemented;
  const int n = xform->inChannels;
  const int m = xform->outChannels;
  // Two inputs have no grid layout.
  if (!tw::xform::grid_has_layout(n) || m < 1 || m > kMaxChannels) return zylErrUnsupported;

  const bool hq = (xform->flags & ZYL_XFORM_HIGH_QUALITY) != 0;
  const int in_bits = hq || xyz_in ? 11 : 8;
  const int out_bits = hq || xyz_out ? 11 : 8;
  const bool centres = xform->centreFlag == 1 && n == 3;
  const int g = tw::xform::compose_grid_points(n, xform->flags & ZYL_XFORM_LARGE_GRID,
                                               centres ? -1 : 0);
  uint64_t nodes64 = 1;
  for (int a = 0; a < n; ++a) nodes64 *= uint64_t(g);
  const uint32_t cells = centres ? uint32_t(g - 1) * uint32_t(g - 1) * uint32_t(g - 1) : 0;
  if (nodes64 > UINT32_MAX) return zylErrNoMemory;
  const uint32_t nodes = static_cast<uint32_t>(nodes64);

  if (progress != nullptr) {
    const int result = report(progress, nodes + cells, true);
    if (result != zylOK) return result;
  }

  auto release = [&](Sample* a, Sample* b) {
    tw::ctx_free(ctx, a);
    tw::ctx_free(ctx, b);
  };
  Sample* centre = nullptr;
  if (centres) {
    size_t bytes = 0;
    if (!table_bytes(cells, n, m, sizeof(Sample), &bytes)) return zylErrNoMemory;
    centre = static_cast<Sample*>(tw::ctx_alloc(ctx, bytes));
    if (centre == nullptr) return zylErrNoMemory;
    zylExPixmap src, dst;
    if constexpr (kWide)
      MV(genGridImageHQ)(&src, &dst, n, m, centre, g - 1, cells, 1, in_bits);
    else
      MV(genGridImage)(&src, &dst, n, m, centre, g, cells, m, (256 / (g - 1)) / 2);
    const int result = sample(ctx, xform, src, dst, uint32_t(g - 1), progress);
    if (result != zylOK) {
      release(centre, nullptr);
      return result;
    }
  }
  size_t bytes = 0;
  if (!table_bytes(nodes, n, m, sizeof(Sample), &bytes)) {
    release(centre, nullptr);
    return zylErrNoMemory;
  }
  Sample* grid = static_cast<Sample*>(tw::ctx_alloc(ctx, bytes));
  if (grid == nullptr) {
    release(centre, nullptr);
    return zylErrNoMemory;
  }
  zylExPixmap src, dst;
  if constexpr (kWide)
    MV(genGridImageHQ)(&src, &dst, n, m, grid, g, nodes, 0, in_bits);
  else
    MV(genGridImage)(&src, &dst, n, m, grid, g, nodes, m, 0);
  const int result = sample(ctx, xform, src, dst, uint32_t(g), progress);
  if (result != zylOK) {
    release(centre, grid);
    return result;
  }
  if constexpr (kWide) {
    for (size_t i = 0; i < size_t(nodes) * size_t(m); ++i) grid[i] = widen(grid[i], out_bits);
    // The cell-centre table is stored in the PI table as it lies in the
    // file: most significant byte first.
    for (size_t i = 0; centre != nullptr && i < size_t(cells) * size_t(m); ++i) {
      const uint16_t v = widen(centre[i], out_bits);
      uint8_t* b = reinterpret_cast<uint8_t*>(centre + i);
      b[0] = uint8_t(v >> 8);
      b[1] = uint8_t(v);
    }
  }
  *grid_out = grid;
  *centre_out = centre;
  *points_out = g;
  return zylOK;
}

}  // namespace

ZYL_INTERNAL int MV(findComposeTbl)(unsigned long* context, zylXformOperType* xform,
                                    uint8_t** gridTable, uint8_t** centreTable, int* gridPoints,
                                    uint32_t* srcSpace, uint32_t* dstSpace,
                                    LinkProgress* progress) {
  return find_tables<false>(context, xform, gridTable, centreTable, gridPoints, srcSpace,
                            dstSpace, progress);
}

ZYL_INTERNAL int MV(findComposeTblHQ)(unsigned long* context, zylXformOperType* xform,
                                      uint16_t** gridTable, uint16_t** centreTable,
                                      int* gridPoints, uint32_t* srcSpace, uint32_t* dstSpace,
                                      LinkProgress* progress) {
  return find_tables<true>(context, xform, gridTable, centreTable, gridPoints, srcSpace,
                           dstSpace, progress);
}
