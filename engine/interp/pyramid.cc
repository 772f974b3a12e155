// Pyramid interpolation kernels: 3 inputs, 1..10 outputs, a grid plus one
// node of outputs for the centre of every cell. Three families: 8-bit grids
// on word pixels and on compact pixels (the pyramid of every position in a
// cell is tabulated at Init), and 16-bit grids on word pixels with inputs of
// up to 16 bits (the pyramid is chosen per pixel).
//
// Per pixel: each input gives a cell and a position 0..W-1 in it (the top
// input value lands on the last grid point with position 0, so the last
// cell's positions are stretched by one); the positions give the pyramid
// record (weights of centre, base, side and diagonal vertex, and where they
// lie); output c = (sum of weight x entry) >> log2 W, truncating.
//
// Bounds, settled at Init so the per-pixel path has nothing to refuse:
//   - at most 33 grid points per axis (the per-axis tables have 34 entries);
//   - a position is 0 whenever its cell is the last grid point, and a zero
//     position never addresses a vertex above it, so no read goes past the
//     grid;
//   - a cell's centre is addressed only with a non-zero weight, which needs
//     every position above 0, so the cell is a real cell of the centre
//     table; otherwise centre 0 is read and weighed 0;
//   - 16-bit inputs above 2^inBits - 1 are clamped to it per pixel (the
//     cell/position table has 2^inBits entries); 8-bit inputs above it are
//     tabulated as the top value;
//   - output counts outside 1..10 are refused (the pixel forms write the
//     last n slots of a 4- or 10-slot pixel).
#include "interp/pyramid.h"

#include <emmintrin.h>

#include <cstring>

#include "frame/frame.h"
#include "frame/kernel_init.h"
#include "interp/core.h"
#include "zyl_result.h"

namespace {

using namespace tw;
using namespace tw::interp;

// ---- Choosing the pyramid.

// The rule of selectPyramid; inline so the per-pixel path of the 16-bit
// workers does not go through the exported entry.
inline void select_pyramid(zylPyrCacheHQType* r, uint32_t p1, uint32_t p2, uint32_t p3,
                           uint32_t stride1, uint32_t stride2, uint32_t stride3, uint32_t w) {
  // Distances to the six faces; the first smallest wins, so on a tie the
  // lower faces beat the upper ones and axis 1 beats 2 beats 3. A position
  // of 0 is at distance 0 from its lower face, which therefore always wins
  // over any upper face: nothing above a zero position is addressed. Each
  // distance is packed with its face index below it, so the least key is
  // the first nearest face; min of two keys compiles to a conditional move
  // where a compare-and-branch would be mispredicted on random pixels (the
  // 16-bit kernels choose per pixel).
  const uint32_t key[6] = {p1 << 3,           p2 << 3 | 1,       p3 << 3 | 2,
                           (w - p1) << 3 | 3, (w - p2) << 3 | 4, (w - p3) << 3 | 5};
  uint32_t least = key[0];
  for (int t = 1; t < 6; ++t) least = key[t] < least ? key[t] : least;
  const uint32_t face = least & 7, q = least >> 3;
  // In-plane axes (a, b) of each face, looked up rather than switched on;
  // hi is a's position when it is the larger, else b's. The order of each
  // pair decides ties between the two tetrahedra of the pyramid (the corner
  // a tie decides gets weight 0).
  static constexpr uint8_t kAxisA[6] = {1, 2, 0, 1, 0, 1};
  static constexpr uint8_t kAxisB[6] = {2, 0, 1, 2, 2, 0};
  const uint32_t p[3] = {p1, p2, p3};
  const uint32_t stride[3] = {stride1, stride2, stride3};
  const uint32_t a = p[kAxisA[face]], b = p[kAxisB[face]];
  const bool a_high = a > b;
  const uint32_t hi = a_high ? a : b, lo = a_high ? b : a;
  const uint32_t side_stride = stride[a_high ? kAxisA[face] : kAxisB[face]];
  const uint32_t diagonal_stride = stride[kAxisA[face]] + stride[kAxisB[face]];
  r->centreWeight = 2 * q;
  r->baseWeight = w - hi - q;
  r->sideWeight = hi - lo;
  r->diagonalWeight = lo - q;
  // No step up along an axis whose position is 0.
  r->sideOffset = side_stride & (0u - static_cast<uint32_t>(hi != 0));
  r->diagonalOffset = diagonal_stride & (0u - static_cast<uint32_t>(lo != 0));
  r->farAxis1 = face == 3;
  r->farAxis2 = face == 4;
  r->farAxis3 = face == 5;
}

// ---- Pixel slots: 16-bit slots holding the whole value (16-bit family).
using FullWordSlots = WideSlots;

// What a worker reads besides the pixels.
template <class Entry>
struct PyrView {
  const Entry* grid;
  const Entry* centres;
  const uint32_t* grid_axis1;
  const uint32_t* grid_axis2;
  const uint32_t* axis3;
  const uint32_t* centre_axis1;
  const uint32_t* centre_axis2;
  uint32_t n;
  uint32_t shift;
};

// Entry offsets of the four vertices of one pixel's tetrahedron.
struct Vertices {
  uint32_t centre, base, side, diagonal;
};

template <class Entry>
inline Vertices locate(const PyrView<Entry>& v, const uint32_t cell[3],
                       const zylPyrCacheHQType& r) {
  Vertices at;
  // The axis tables are linear (entry i is i strides), so the base corner
  // G1[c1 + far1] + G2[c2 + far2] + G3[c3 + far3] is the cell's lower
  // corner, which does not wait for the record, plus the far steps.
  at.base = v.grid_axis1[cell[0]] + v.grid_axis2[cell[1]] + v.axis3[cell[2]] +
            r.farAxis1 * v.grid_axis1[1] + r.farAxis2 * v.grid_axis2[1] + r.farAxis3 * v.axis3[1];
  at.side = at.base + r.sideOffset;
  at.diagonal = at.base + r.diagonalOffset;
  // Without centre weight the cell may be the one past the last (an input
  // on the last grid point); centre 0 serves then, weighed by 0. The axis
  // tables have an entry for that cell, so the offset is formed either way
  // and masked: a branch here would be mispredicted on every pixel that
  // lies on a cell face. Always summing four terms gives the same values
  // as copying a node or a centre that carries the whole weight.
  const uint32_t centre_mask = 0u - static_cast<uint32_t>(r.centreWeight != 0);
  at.centre = (v.centre_axis1[cell[0]] + v.centre_axis2[cell[1]] + v.axis3[cell[2]]) & centre_mask;
  return at;
}

// 8-bit entries, 3 or 4 outputs: one 16-bit lane per output. Every product
// and partial sum is below W x 256 <= 8192, so the lanes hold them exactly.
// The products come from a multiply rather than the product table: the
// values are the same, and a multiply costs less than four more loads.
template <int Outputs>
inline void weigh_lanes(const uint8_t* grid, const uint8_t* centres, const Vertices& at,
                        const zylPyrCacheHQType& r, uint32_t shift, uint32_t* out) {
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](const uint8_t* e) {
    uint32_t bytes;
    if constexpr (Outputs == 4) {
      std::memcpy(&bytes, e, 4);
    } else {  // the last node or centre has nothing after its three entries
      uint16_t low;
      std::memcpy(&low, e, 2);
      bytes = low | static_cast<uint32_t>(e[2]) << 16;
    }
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), zero);
  };
  auto term = [&](const uint8_t* e, uint32_t weight) {
    return _mm_mullo_epi16(load(e), _mm_set1_epi16(static_cast<short>(weight)));
  };
  __m128i sum = _mm_add_epi16(
      _mm_add_epi16(term(centres + at.centre, r.centreWeight), term(grid + at.base, r.baseWeight)),
      _mm_add_epi16(term(grid + at.side, r.sideWeight),
                    term(grid + at.diagonal, r.diagonalWeight)));
  sum = _mm_srl_epi16(sum, _mm_cvtsi32_si128(static_cast<int>(shift)));
  alignas(16) uint16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
  for (int c = 0; c < Outputs; ++c) out[c] = lanes[c];
}

// 16-bit entries, 3 or 4 outputs: one 32-bit lane per output, the four
// products of a lane summed by two pmaddwd. pmaddwd multiplies signed 16-bit
// values, so each entry e enters as e - 32768 (its top bit flipped) and
// 32768 W, W the sum of the weights, is added back: exact, since every
// weight is at most W <= 8192 and every partial sum stays below 2^30.
template <int Outputs>
inline void weigh_pairs(const uint16_t* grid, const uint16_t* centres, const Vertices& at,
                        const zylPyrCacheHQType& r, uint32_t shift, uint32_t* out) {
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  auto load = [&](const uint16_t* e) {
    __m128i x;
    if constexpr (Outputs == 4) {
      x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e));
    } else {  // the last node or centre has nothing after its three entries
      uint32_t two;
      std::memcpy(&two, e, 4);
      x = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(two)), e[2], 2);
    }
    return _mm_xor_si128(x, flip);
  };
  auto pair = [](uint32_t w1, uint32_t w2) {
    return _mm_set1_epi32(static_cast<int>(w1 | w2 << 16));
  };
  const __m128i centre_base = _mm_unpacklo_epi16(load(centres + at.centre), load(grid + at.base));
  const __m128i side_diagonal = _mm_unpacklo_epi16(load(grid + at.side), load(grid + at.diagonal));
  __m128i sum = _mm_add_epi32(_mm_madd_epi16(centre_base, pair(r.centreWeight, r.baseWeight)),
                              _mm_madd_epi16(side_diagonal, pair(r.sideWeight, r.diagonalWeight)));
  sum = _mm_add_epi32(sum, _mm_set1_epi32(static_cast<int>(32768u << shift)));
  sum = _mm_srl_epi32(sum, _mm_cvtsi32_si128(static_cast<int>(shift)));
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
  for (int c = 0; c < Outputs; ++c) out[c] = lanes[c];
}

template <class Entry>
inline void weigh_scalar(const PyrView<Entry>& v, const Vertices& at, const zylPyrCacheHQType& r,
                         int n, uint32_t* out) {
  for (int c = 0; c < n; ++c)
    out[c] = (r.centreWeight * v.centres[at.centre + c] + r.baseWeight * v.grid[at.base + c] +
              r.sideWeight * v.grid[at.side + c] + r.diagonalWeight * v.grid[at.diagonal + c]) >>
             v.shift;
}

// Output forms: 3 outputs in slots 1..3, 4 in 0..3, 5..10 in the last n
// slots of a 10-slot pixel (slots before them cleared), any other count in
// the last n slots of the 4-slot pixel. Slots a form does not name keep
// what they held.
enum class Shape { kThree, kFour, kMulti, kOther };

// Converts count pixels (inputs in slots 1..3). Choose maps the three input
// values to their cells and the pyramid record. With Cache, a pixel whose
// inputs equal its predecessor's gets the same outputs without being
// computed (the 5..10 form then also clears the same slots).
template <class Slots, class Entry, Shape S, bool Cache, class Choose>
void pyr_run(uint8_t* pixels, unsigned count, const PyrView<Entry>& v, const Choose& choose) {
  constexpr bool kMulti = S == Shape::kMulti;
  constexpr int kOutSlots = kMulti ? 10 : 4;
  constexpr size_t kInStride = 4 * Slots::kBytes;
  constexpr size_t kOutStride = kOutSlots * Slots::kBytes;
  const int n = S == Shape::kThree ? 3 : S == Shape::kFour ? 4 : static_cast<int>(v.n);
  const int first = kOutSlots - n;
  uint32_t out[kMaxOutputs] = {};
  // The previous pixel's inputs packed into one key (slots are at most 16
  // bits); no pixel has the key ~0.
  uint64_t previous = ~uint64_t{0};
  zylPyrCacheHQType scratch;
  for (unsigned step = 0; step < count; ++step) {
    // Widening runs go backwards so no output overwrites an input still to
    // be read.
    const unsigned i = kMulti ? count - 1 - step : step;
    const uint8_t* in = pixels + i * kInStride;
    uint8_t* dst = pixels + i * kOutStride;
    const uint32_t x[3] = {Slots::read(in, 1), Slots::read(in, 2), Slots::read(in, 3)};
    const uint64_t key =
        x[0] | static_cast<uint64_t>(x[1]) << 16 | static_cast<uint64_t>(x[2]) << 32;
    if (!Cache || key != previous) {
      uint32_t cell[3];
      const zylPyrCacheHQType& r = choose(x, cell, scratch);
      const Vertices at = locate(v, cell, r);
      if constexpr (sizeof(Entry) == 1 && (S == Shape::kThree || S == Shape::kFour))
        weigh_lanes<S == Shape::kThree ? 3 : 4>(v.grid, v.centres, at, r, v.shift, out);
      else if constexpr (sizeof(Entry) == 2 && (S == Shape::kThree || S == Shape::kFour))
        weigh_pairs<S == Shape::kThree ? 3 : 4>(v.grid, v.centres, at, r, v.shift, out);
      else
        weigh_scalar(v, at, r, n, out);
      previous = key;
    }
    if constexpr (kMulti)
      for (int slot = 0; slot < first; ++slot) Slots::write(dst, slot, 0);
    for (int c = 0; c < n; ++c) Slots::write(dst, first + c, out[c]);
  }
}

// ---- 8-bit families.

struct Choose8 {
  const uint8_t* cell_position;  // 256 pairs
  const zylPyrCacheHQType* pyramids;
  uint32_t position_bits;
  const zylPyrCacheHQType& operator()(const uint32_t x[3], uint32_t cell[3],
                                      zylPyrCacheHQType&) const {
    uint32_t index = 0;
    for (int a = 0; a < 3; ++a) {
      cell[a] = cell_position[2 * x[a]];
      index |= static_cast<uint32_t>(cell_position[2 * x[a] + 1]) << (a * position_bits);
    }
    return pyramids[index];
  }
};

template <class Slots, Shape S, bool Cache>
void run8(uint8_t* pixels, uint16_t count, const uint8_t* cell_position, const uint8_t* grid,
          const uint8_t* centres, const zylPyrCacheHQType* pyramids, const uint32_t* g1,
          const uint32_t* g2, const uint32_t* a3, const uint32_t* k1, const uint32_t* k2,
          uint32_t n, uint32_t position_bits) {
  const PyrView<uint8_t> v{grid, centres, g1, g2, a3, k1, k2, n, position_bits};
  pyr_run<Slots, uint8_t, S, Cache>(pixels, count, v,
                                    Choose8{cell_position, pyramids, position_bits});
}

// ---- 16-bit family.

struct ChooseHQ {
  const uint16_t* cell_position;  // L pairs
  uint32_t top_value;
  uint32_t stride1, stride2, stride3, full_weight;
  const zylPyrCacheHQType& operator()(const uint32_t x[3], uint32_t cell[3],
                                      zylPyrCacheHQType& scratch) const {
    uint32_t position[3];
    for (int a = 0; a < 3; ++a) {
      const uint32_t value = x[a] < top_value ? x[a] : top_value;
      cell[a] = cell_position[2 * value];
      position[a] = cell_position[2 * value + 1];
    }
    select_pyramid(&scratch, position[0], position[1], position[2], stride1, stride2, stride3,
                   full_weight);
    return scratch;
  }
};

template <Shape S>
void runHQ(uint16_t* pixels, uint16_t count, const uint16_t* cell_position, const uint16_t* grid,
           const uint16_t* centres, const uint32_t* g1, const uint32_t* g2, const uint32_t* a3,
           const uint32_t* k1, const uint32_t* k2, uint32_t top_value, uint32_t shift,
           uint32_t full_weight, uint32_t stride1, uint32_t stride2, uint32_t stride3) {
  const PyrView<uint16_t> v{grid, centres, g1, g2, a3, k1, k2, stride3, shift};
  pyr_run<FullWordSlots, uint16_t, S, false>(
      reinterpret_cast<uint8_t*>(pixels), count, v,
      ChooseHQ{cell_position, top_value, stride1, stride2, stride3, full_weight});
}

// Entry offsets of the grid and centre planes, 34 entries per axis.
void fill_axes(uint32_t points, uint32_t n, uint32_t* g1, uint32_t* g2, uint32_t* k1, uint32_t* k2,
               uint32_t* a3) {
  const uint32_t cells = points - 1;
  for (uint32_t i = 0; i < kPyrAxisEntries; ++i) {
    g1[i] = i * points * points * n;
    g2[i] = i * points * n;
    k1[i] = i * cells * cells * n;
    k2[i] = i * cells * n;
    a3[i] = i * n;
  }
}

bool valid_outputs(uint32_t n) { return n >= 1 && n <= static_cast<uint32_t>(kMaxOutputs); }

// ---- Init, apply and Kill of the 8-bit families (one state for both).

int init8(unsigned long* context_words, zylInitPyrIntrpType* record, void** state_out) {
  zylContext* context = nullptr;
  if (int r = kernel::init_prologue<kernel::OutState::kUntouched>(context_words, record, state_out,
                                                                &context))
    return r;
  if (record->inChannels != 3 || record->inBits > 8) return zylErrNotImplemented;
  const uint32_t m = record->gridBits;
  if (m <= 2) return zylErrGridTooCoarse;
  // More than 33 points per axis would index past the per-axis tables; a
  // grid finer than the input levels has no position bits.
  if (m > kPyrMaxGridBits || m > record->inBits) return zylErrNotImplemented;
  // A centre table built for another grid (the grid was resampled without
  // it) would be read with the wrong strides, past its end.
  if (record->weightBits != m) return zylErrBadArgument;
  const uint32_t n = record->outChannels;
  if (!valid_outputs(n)) return zylErrUnsupported;

  const uint32_t position_bits = record->inBits - m;
  const uint32_t w = 1u << position_bits;
  Owned<PyrState> state = ctx_new_array<PyrState>(context, 1);
  if (!state) return zylErrNoMemory;
  Owned<zylPyrCacheHQType> pyramids = ctx_new_array<zylPyrCacheHQType>(context, w * w * w);
  if (!pyramids) return zylErrNoMemory;
  Owned<uint16_t> products = ctx_new_array<uint16_t>(context, w * 256);
  if (!products) return zylErrNoMemory;

  PyrState* st = state.get();
  const uint32_t points = (1u << m) + 1;
  for (uint32_t p3 = 0; p3 < w; ++p3)
    for (uint32_t p2 = 0; p2 < w; ++p2)
      for (uint32_t p1 = 0; p1 < w; ++p1)
        select_pyramid(&pyramids.get()[p1 + p2 * w + p3 * w * w], p1, p2, p3, points * points * n,
                       points * n, n, w);
  for (uint32_t row = 0; row < w; ++row)
    for (uint32_t v = 0; v < 256; ++v)
      products.get()[row * 256 + v] = static_cast<uint16_t>(row * v);
  fill_axes(points, n, st->grid_axis1, st->grid_axis2, st->centre_axis1, st->centre_axis2,
            st->axis3);
  // The top input value of the precision reaches the last grid point: the
  // positions of the last cell's top values move up by one. Values beyond
  // the precision count as the top value.
  const uint32_t levels = 1u << record->inBits;
  for (uint32_t x = 0; x < 256; ++x) {
    const uint32_t value = x < levels ? x : levels - 1;
    const uint32_t stretched = value > levels - w ? value + 1 : value;
    st->cell_position[x][0] = static_cast<uint8_t>(stretched >> position_bits);
    st->cell_position[x][1] = static_cast<uint8_t>(stretched & (w - 1));
  }
  st->out_channels = n;
  st->grid_bits = m;
  st->position_bits = position_bits;
  st->full_weight = w;
  st->grid_table = record->gridTable;
  st->centre_table = record->centreTable;
  st->pyramid_table = pyramids.release();
  st->product_table = products.release();
  st->centre_cells = 1u << record->weightBits;
  *state_out = state.release();
  return zylOK;
}

int check8(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const PyrState& st = *static_cast<const PyrState*>(state);
  if (st.grid_table == nullptr || st.centre_table == nullptr || st.pyramid_table == nullptr ||
      st.product_table == nullptr)
    return zylErrMissing;
  if (st.grid_bits > kPyrMaxGridBits || st.centre_cells != 1u << st.grid_bits) return zylErrMissing;
  return zylOK;
}

int kill8(unsigned long* context_words, void* state) {
  zylContext* context = as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylOK;
  PyrState* st = static_cast<PyrState*>(state);
  ctx_free(context, st->grid_table);
  ctx_free(context, st->centre_table);
  ctx_free(context, st->pyramid_table);
  ctx_free(context, st->product_table);
  ctx_free(context, st);
  return zylOK;
}

}  // namespace

ZYL_INTERNAL void MV(selectPyramid)(zylPyrCacheHQType* record, uint32_t p1, uint32_t p2,
                                    uint32_t p3, uint32_t stride1, uint32_t stride2,
                                    uint32_t stride3, uint32_t fullWeight) {
  if (record != nullptr) select_pyramid(record, p1, p2, p3, stride1, stride2, stride3, fullWeight);
}

// ---- 8-bit workers.

#define TW_PYR_WORKER_8(name, PixelType, Slots, S, Cache)                                          \
  ZYL_INTERNAL void MV(name)(                                                                      \
      PixelType * pixels, uint16_t count, const uint8_t* cellPosition, const uint8_t* grid,        \
      const uint8_t* centres, const zylPyrCacheHQType* pyramids, const uint16_t*,                  \
      const uint32_t* gridAxis1, const uint32_t* gridAxis2, const uint32_t* axis3,                 \
      const uint32_t* centreAxis1, const uint32_t* centreAxis2, uint32_t n, uint32_t positionBits, \
      uint32_t) {                                                                                  \
    run8<Slots, S, Cache>(reinterpret_cast<uint8_t*>(pixels), count, cellPosition, grid, centres,  \
                          pyramids, gridAxis1, gridAxis2, axis3, centreAxis1, centreAxis2, n,      \
                          positionBits);                                                           \
  }
TW_PYR_WORKER_8(pyrIntrp3x3, uint16_t, WordSlots, Shape::kThree, false)
TW_PYR_WORKER_8(pyrIntrp3x4, uint16_t, WordSlots, Shape::kFour, false)
TW_PYR_WORKER_8(pyrIntrp3xMulti, uint16_t, WordSlots, Shape::kMulti, false)
TW_PYR_WORKER_8(pyrIntrp, uint16_t, WordSlots, Shape::kOther, false)
TW_PYR_WORKER_8(pyrIntrp3x3Comp, uint8_t, ByteSlots, Shape::kThree, true)
TW_PYR_WORKER_8(pyrIntrp3x4Comp, uint8_t, ByteSlots, Shape::kFour, true)
TW_PYR_WORKER_8(pyrIntrp3xMultiComp, uint8_t, ByteSlots, Shape::kMulti, true)
TW_PYR_WORKER_8(pyrIntrpComp, uint8_t, ByteSlots, Shape::kOther, true)
#undef TW_PYR_WORKER_8

// ---- 16-bit workers.

// The two words after the pyramid record are not read: the ceiling of the
// inputs comes from the grid the strides describe.
#define TW_PYR_WORKER_HQ(name, S)                                                                  \
  ZYL_INTERNAL void MV(name)(                                                                      \
      uint16_t * pixels, uint16_t count, const uint16_t* cellPosition, const uint16_t* grid,       \
      const uint16_t* centres, const uint32_t* gridAxis1, const uint32_t* gridAxis2,               \
      const uint32_t* axis3, const uint32_t* centreAxis1, const uint32_t* centreAxis2,             \
      zylPyrCacheHQType*, uint32_t, uint32_t, uint32_t shift, uint32_t fullWeight,                 \
      uint32_t stride1, uint32_t stride2, uint32_t stride3) {                                      \
    runHQ<S>(pixels, count, cellPosition, grid, centres, gridAxis1, gridAxis2, axis3, centreAxis1, \
             centreAxis2, tw::interp::pyramid_top(fullWeight, stride2, stride3), shift,            \
             fullWeight, stride1, stride2, stride3);                                               \
  }
TW_PYR_WORKER_HQ(pyrIntrp3x3DHQ, Shape::kThree)
TW_PYR_WORKER_HQ(pyrIntrp3x4DHQ, Shape::kFour)
TW_PYR_WORKER_HQ(pyrIntrp3xMultiHQ, Shape::kMulti)
TW_PYR_WORKER_HQ(pyrIntrpHQ, Shape::kOther)
#undef TW_PYR_WORKER_HQ

// ---- 8-bit triplets.

ZYL_KERNEL int ZYL_Init3DtoNDPyrIntrp(unsigned long* context, zylInitPyrIntrpType* record,
                                      void** state) {
  return init8(context, record, state);
}

ZYL_KERNEL int ZYL_Init3DtoNDPyrIntrpComp(unsigned long* context, zylInitPyrIntrpType* record,
                                          void** state) {
  return init8(context, record, state);
}

#define TW_PYR_CALL_8(worker, pixels)                                                          \
  MV(worker)                                                                                   \
  (pixels, count, &st.cell_position[0][0], st.grid_table, st.centre_table, st.pyramid_table,   \
   st.product_table, st.grid_axis1, st.grid_axis2, st.axis3, st.centre_axis1, st.centre_axis2, \
   st.out_channels, st.position_bits, st.full_weight)

ZYL_KERNEL int ZYL_3DtoNDPyrInterp(unsigned long* context, uint16_t* pixels, void* state,
                                   uint16_t count) {
  if (int result = check8(context, state)) return result;
  const PyrState& st = *static_cast<const PyrState*>(state);
  switch (st.out_channels) {
    case 3: TW_PYR_CALL_8(pyrIntrp3x3, pixels); break;
    case 4: TW_PYR_CALL_8(pyrIntrp3x4, pixels); break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: TW_PYR_CALL_8(pyrIntrp3xMulti, pixels); break;
    default: TW_PYR_CALL_8(pyrIntrp, pixels); break;
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_3DtoNDPyrInterpComp(unsigned long* context, uint8_t* pixels, void* state,
                                       uint16_t count) {
  if (int result = check8(context, state)) return result;
  const PyrState& st = *static_cast<const PyrState*>(state);
  switch (st.out_channels) {
    case 3: TW_PYR_CALL_8(pyrIntrp3x3Comp, pixels); break;
    case 4: TW_PYR_CALL_8(pyrIntrp3x4Comp, pixels); break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: TW_PYR_CALL_8(pyrIntrp3xMultiComp, pixels); break;
    default: TW_PYR_CALL_8(pyrIntrpComp, pixels); break;
  }
  return zylOK;
}
#undef TW_PYR_CALL_8

ZYL_KERNEL int ZYL_Kill3DtoNDPyrIntrp(unsigned long* context, void* state) {
  return kill8(context, state);
}

ZYL_KERNEL int ZYL_Kill3DtoNDPyrIntrpComp(unsigned long* context, void* state) {
  return kill8(context, state);
}

// ---- 16-bit triplet.

ZYL_KERNEL int ZYL_Init3DtoNDPyrIntrpHQ(unsigned long* context_words, zylInitIntrpHQType* record,
                                        void** state_out) {
  zylContext* context = nullptr;
  if (int r = tw::kernel::init_prologue<tw::kernel::OutState::kClearedFirst>(
          context_words, record, state_out, &context))
    return r;
  if (record->inChannels != 3) return zylErrNotImplemented;
  // Inputs are 16-bit slots; a wider precision has no meaning (and 2^inBits
  // would not fit).
  if (record->inBits > 16) return zylErrNotImplemented;
  const uint32_t g = record->gridPoints;
  if (g < 2) return zylErrGridTooCoarse;
  const uint32_t levels = 1u << record->inBits;
  const uint32_t s = levels / (g - 1);
  uint32_t k = 0;
  for (uint32_t rest = s; rest > 1; rest >>= 1) ++k;
  // At least 8 cells per axis; with at most 16 input bits that also keeps
  // the full weight s at most 2^13, which the weighted sums rely on.
  if (record->inBits - k <= 2) return zylErrGridTooCoarse;
  if (g > kPyrMaxGridPoints) return zylErrNotImplemented;
  // The cells must split the input levels evenly into a power of two each,
  // or the top value's cell would lie past the last grid point.
  if (s == 0 || (s & (s - 1)) != 0 || s * (g - 1) != levels) return zylErrNotImplemented;
  const uint32_t n = record->outChannels;
  if (!valid_outputs(n)) return zylErrUnsupported;

  Owned<uint16_t> cell_position = ctx_new_array<uint16_t>(context, 2 * static_cast<size_t>(levels));
  if (!cell_position) return zylErrNoMemory;
  Owned<PyrHQState> state = ctx_new_array<PyrHQState>(context, 1);
  if (!state) return zylErrNoMemory;

  PyrHQState* st = state.get();
  uint16_t* cp = cell_position.get();
  for (uint32_t x = 0; x < levels; ++x) {
    const uint32_t stretched = x > levels - s ? x + 1 : x;
    cp[2 * x] = static_cast<uint16_t>(stretched >> k);
    cp[2 * x + 1] = static_cast<uint16_t>(stretched & (s - 1));
  }
  fill_axes(g, n, st->grid_axis1, st->grid_axis2, st->centre_axis1, st->centre_axis2, st->axis3);
  st->top_value = levels - 1;
  st->in_bits = record->inBits;
  st->out_channels = n;
  st->cell_bits = record->inBits - k;
  st->shift = k;
  st->step = s;
  st->grid_table = record->gridTable;
  st->centre_table = record->centreTable;
  st->cell_position = cell_position.release();
  st->stride1 = g * g * n;
  st->stride2 = g * n;
  st->stride3 = n;
  st->centre_cells = g - 1;
  *state_out = state.release();
  return zylOK;
}

ZYL_KERNEL int ZYL_3DtoNDPyrInterpHQ(unsigned long* context, uint16_t* pixels, void* state,
                                     uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const PyrHQState& st = *static_cast<const PyrHQState*>(state);
  if (st.grid_table == nullptr || st.centre_table == nullptr || st.cell_position == nullptr)
    return zylErrMissing;
  // The grid's points per axis are stride2 / n; its centre table must have
  // one cell fewer.
  if (st.stride3 == 0 || st.centre_cells + 1 != st.stride2 / st.stride3) return zylErrMissing;
#define TW_PYR_CALL_HQ(worker)                                                                    \
  MV(worker)                                                                                      \
  (pixels, count, st.cell_position, st.grid_table, st.centre_table, st.grid_axis1, st.grid_axis2, \
   st.axis3, st.centre_axis1, st.centre_axis2, nullptr, st.top_value, st.cell_bits, st.shift,     \
   st.step, st.stride1, st.stride2, st.stride3)
  switch (st.out_channels) {
    case 3: TW_PYR_CALL_HQ(pyrIntrp3x3DHQ); break;
    case 4: TW_PYR_CALL_HQ(pyrIntrp3x4DHQ); break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: TW_PYR_CALL_HQ(pyrIntrp3xMultiHQ); break;
    default: TW_PYR_CALL_HQ(pyrIntrpHQ); break;
  }
#undef TW_PYR_CALL_HQ
  return zylOK;
}

ZYL_KERNEL int ZYL_Kill3DtoNDPyrIntrpHQ(unsigned long* context_words, void* state) {
  zylContext* context = as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  PyrHQState* st = static_cast<PyrHQState*>(state);
  ctx_free(context, st->grid_table);
  ctx_free(context, st->centre_table);
  ctx_free(context, st->cell_position);
  ctx_free(context, st);
  return zylOK;
}
