// Trilinear (3 inputs) and quadrilinear (4 inputs) interpolation kernels of
// the legacy build, in four families:
//   8-bit     word pixels, 8-bit grid, weight tables, rounded;
//   11-bit    word pixels, 16-bit grid, inputs 0..2047, truncated;
//   16-bit    word pixels, 16-bit grid, inputs 0..2^b - 1, truncated;
//   compact   4-byte pixels, 8-bit grid, weight tables, rounded, with a
//             result cache (3 inputs) or last-pixel memory (4 inputs).
// Each pixel is reduced axis by axis, last axis first: the 2^N corners of
// its cell (corner k has one bit per axis, the first axis the most
// significant) are paired along the last axis, the halves along the next,
// and so on. The top input value takes the whole upper grid point, so it
// lands exactly on the last node although its cell is the one below.
//
// Everything a kernel relies on to stay inside the grid is checked at Init:
// the step (input values per cell) is a power of two, the grid's entry count
// fits the 32-bit offsets, and inputs outside a family's range are read as
// its top value (the 8-bit families read the low byte of a word slot, as the
// engine's other 8-bit kernels do).
#include <cstring>
#include <type_traits>

#include "frame/frame.h"
#include "zyl_legacy.h"
#include "zyl_result.h"

namespace {

using tw::as_context;
using tw::ContextDeleter;
using tw::ctx_free;
using tw::ctx_new_array;
using tw::Owned;

// Every offset a state holds is an entry index below this, so it fits the
// tables' 32-bit words with room for the corner offsets added to it.
constexpr uint64_t kMaxGridEntries = uint64_t{1} << 31;
constexpr uint32_t kMaxOutputs = 4;
constexpr int kRowLength = 512;  // weight-table row: j = 0..511

bool is_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
uint32_t log2_exact(uint32_t v) {
  uint32_t s = 0;
  while (v > 1) v >>= 1, ++s;
  return s;
}

// Corner offsets of a cell, in corner order, for a grid of g points per axis
// and node_size entries per node.
template <int N>
void fill_corners(uint32_t g, uint32_t node_size, uint32_t* corners, uint32_t* strides) {
  uint32_t stride = node_size;
  for (int a = N - 1; a >= 0; --a) strides[a] = stride, stride *= g;
  for (uint32_t k = 0; k < (1u << N); ++k) {
    uint32_t offset = 0;
    for (int a = 0; a < N; ++a)
      if ((k >> (N - 1 - a)) & 1) offset += strides[a];
    corners[k] = offset;
  }
}

bool grid_fits(int inputs, uint64_t g, uint64_t node_size) {
  uint64_t entries = node_size;
  for (int a = 0; a < inputs; ++a) {
    entries *= g;
    if (entries > kMaxGridEntries) return false;
  }
  return true;
}

// ---- 8-bit and compact families -----------------------------------------

// Weight tables: (step + 1) rows W[f] (entry j = r + j f, r = step / 4),
// followed by the same rows in reverse order, so that the complementary row
// W'[f] = W[step - f] sits at comp_row + f x 512. W'[f][x] + W[f][y] =
// 2r + x (step - f) + y f: each partial result carries one extra bit and
// the final shift by s + 1 after adding 2r more rounds to nearest.
// Entries reach r + 511 step, which fits 16 bits for steps up to 128.
template <int N>
struct ByteTriState {
  uint16_t* weights;
  uint8_t* grid;
  uint32_t corners[1u << N];
  uint32_t offsets[N][256];
  uint32_t comp_row;  // (step + 1) x 512
  uint32_t mask;      // step - 1
  uint32_t shift;     // s = log2 step
  uint32_t outputs;   // n
  uint32_t rounding;  // 2r
  uint32_t step;
  uint32_t grid_points;
};

// The compact 3-input kernel's cache: 16384 direct-mapped slots. The slot
// and the tag together hold all 24 input bits, so a hit is exact; a tag of
// 0 marks an empty slot (every key has bit 0x400 set).
constexpr int kCacheSlots = 16384;
struct CompCacheState : ByteTriState<3> {
  uint8_t reversed[256];  // x with its 8 bits reversed
  uint16_t* tags;
  uint32_t* results;  // the 4 bytes of the pixel as computed
};

struct ByteGeometry {
  uint32_t g, n, node, step;
};

int check_byte_record(uint8_t* grid, uint32_t g, uint32_t n, uint32_t node, int inputs,
                      ByteGeometry* geometry) {
  if (grid == nullptr) return zylErrBadArgument;
  // A grid of 2 points would need weights beyond 16 bits; other sizes have
  // a spacing that is not a power of two.
  if (g < 3 || g > 257 || !is_power_of_two(g - 1)) return zylErrUnsupported;
  if (n < 1 || n > kMaxOutputs || node < n || !grid_fits(inputs, g, node))
    return zylErrUnsupported;
  *geometry = ByteGeometry{g, n, node, 256 / (g - 1)};
  return zylOK;
}

template <int N>
void fill_byte_state(ByteTriState<N>* st, const ByteGeometry& geo, uint8_t* grid,
                     uint16_t* weights) {
  const uint32_t step = geo.step, r = step >> 2, rows = step + 1;
  for (uint32_t f = 0; f <= step; ++f) {
    uint16_t* row = weights + f * kRowLength;
    uint16_t* copy = weights + (rows + step - f) * kRowLength;
    for (uint32_t j = 0; j < kRowLength; ++j)
      row[j] = copy[j] = static_cast<uint16_t>(r + j * f);
  }
  uint32_t strides[N];
  fill_corners<N>(geo.g, geo.node, st->corners, strides);
  for (int a = 0; a < N; ++a)
    for (uint32_t v = 0; v < 256; ++v) st->offsets[a][v] = v / step * strides[a];
  st->weights = weights;
  st->grid = grid;
  st->comp_row = rows * kRowLength;
  st->mask = step - 1;
  st->shift = log2_exact(step);
  st->outputs = geo.n;
  st->rounding = 2 * r;
  st->step = step;
  st->grid_points = geo.g;
}

// Interpolates one pixel of 8-bit inputs v[0..N-1] into out[0..n-1].
template <int N>
void byte_pixel(const ByteTriState<N>& st, const uint8_t* v, uint8_t* out) {
  uint32_t base = 0;
  const uint16_t* w[N];
  const uint16_t* wc[N];
  for (int a = 0; a < N; ++a) {
    const uint32_t f = v[a] == 255 ? st.step : (v[a] & st.mask);
    base += st.offsets[a][v[a]];
    w[a] = st.weights + f * kRowLength;
    wc[a] = st.weights + st.comp_row + f * kRowLength;
  }
  const uint32_t s = st.shift;
  for (uint32_t c = 0; c < st.outputs; ++c) {
    const uint8_t* node = st.grid + base + c;
    uint32_t part[1u << (N - 1)];
    for (uint32_t m = 0; m < (1u << (N - 1)); ++m)
      part[m] = (wc[N - 1][2 * node[st.corners[2 * m]]] + w[N - 1][2 * node[st.corners[2 * m + 1]]]) >> s;
    for (int a = N - 2; a >= 1; --a)
      for (uint32_t m = 0; m < (1u << a); ++m)
        part[m] = (wc[a][part[2 * m]] + w[a][part[2 * m + 1]]) >> s;
    out[c] = static_cast<uint8_t>((wc[0][part[0]] + w[0][part[1]] + st.rounding) >> (s + 1));
  }
}

template <int N>
void byte_apply_words(const ByteTriState<N>& st, uint16_t* px, uint16_t count) {
  for (uint32_t i = 0; i < count; ++i, px += 4) {
    uint8_t v[N], out[kMaxOutputs];
    for (int a = 0; a < N; ++a) v[a] = static_cast<uint8_t>(px[4 - N + a]);
    byte_pixel<N>(st, v, out);
    for (uint32_t c = 0; c < st.outputs; ++c) px[4 - st.outputs + c] = out[c];
  }
}

// Init shared by the 8-bit and compact families; State is ByteTriState<N>
// or the cached compact state.
template <int N, class State>
int init_byte(unsigned long* context_words, uint8_t* grid, uint32_t g, uint32_t n, uint32_t node,
              void** state_out) {
  zylContext* context = as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (state_out == nullptr) return zylErrBadArgument;
  ByteGeometry geo;
  if (int result = check_byte_record(grid, g, n, node, N, &geo); result != zylOK) return result;
  Owned<State> state = ctx_new_array<State>(context, 1);
  if (!state) return zylErrNoMemory;
  Owned<uint16_t> tags(nullptr, ContextDeleter{context});
  Owned<uint32_t> results(nullptr, ContextDeleter{context});
  if constexpr (std::is_same_v<State, CompCacheState>) {
    tags = ctx_new_array<uint16_t>(context, kCacheSlots);
    if (!tags) return zylErrNoMemory;
    std::memset(tags.get(), 0, kCacheSlots * sizeof(uint16_t));
    results = ctx_new_array<uint32_t>(context, kCacheSlots);
    if (!results) return zylErrNoMemory;
  }
  Owned<uint16_t> weights =
      ctx_new_array<uint16_t>(context, size_t{geo.step + 1} * 2 * kRowLength);
  if (!weights) return zylErrNoMemory;
  fill_byte_state<N>(state.get(), geo, grid, weights.release());
  if constexpr (std::is_same_v<State, CompCacheState>) {
    for (uint32_t x = 0; x < 256; ++x) {
      uint32_t r = 0;
      for (int b = 0; b < 8; ++b) r |= ((x >> b) & 1u) << (7 - b);
      state->reversed[x] = static_cast<uint8_t>(r);
    }
    state->tags = tags.release();
    state->results = results.release();
  }
  *state_out = state.release();
  return zylOK;
}

template <class State>
int kill_byte(unsigned long* context_words, void* state_words) {
  zylContext* context = as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (state_words == nullptr) return zylErrMissing;
  State* st = static_cast<State*>(state_words);
  ctx_free(context, st->weights);
  ctx_free(context, st->grid);
  if constexpr (std::is_same_v<State, CompCacheState>) {
    ctx_free(context, st->tags);
    ctx_free(context, st->results);
  }
  ctx_free(context, st);
  return zylOK;
}

int check_apply(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  return zylOK;
}

// Compact 3 inputs: bytes 1..3 are the inputs. A cache hit writes only the
// output bytes: the bytes before them are the caller's and a hit must give
// the same pixel a fresh computation would.
void comp3_apply(CompCacheState& st, uint8_t* px, uint16_t count) {
  const uint32_t n = st.outputs;
  for (uint32_t i = 0; i < count; ++i, px += 4) {
    const uint32_t c1 = px[1], c2 = px[2], c3 = px[3];
    const uint32_t key = (c1 << 1) | ((c2 & 0x80) << 2) | (c3 >> 7) | 0x400;
    const uint32_t slot = ((uint32_t{st.reversed[c3 & 0x7F]} << 6) | (c2 & 0x7F)) ^ (key << 2);
    uint8_t out[kMaxOutputs];
    if (st.tags[slot] == key) {
      uint8_t cached[4];
      std::memcpy(cached, &st.results[slot], 4);
      std::memcpy(out, cached + 4 - n, n);
    } else {
      const uint8_t v[3] = {px[1], px[2], px[3]};
      byte_pixel<3>(st, v, out);
      uint8_t whole[4];
      std::memcpy(whole, px, 4);
      std::memcpy(whole + 4 - n, out, n);
      std::memcpy(&st.results[slot], whole, 4);
      st.tags[slot] = static_cast<uint16_t>(key);
    }
    std::memcpy(px + 4 - n, out, n);
  }
}

// Compact 4 inputs: a run of equal pixels is computed once. All four bytes
// are inputs, so the remembered result is the whole pixel.
void comp4_apply(const ByteTriState<4>& st, uint8_t* px, uint16_t count) {
  const uint32_t n = st.outputs;
  uint8_t last_in[4], last_out[4];
  for (uint32_t i = 0; i < count; ++i, px += 4) {
    if (i > 0 && std::memcmp(px, last_in, 4) == 0) {
      std::memcpy(px, last_out, 4);
      continue;
    }
    std::memcpy(last_in, px, 4);
    uint8_t out[kMaxOutputs];
    byte_pixel<4>(st, px, out);
    std::memcpy(px + 4 - n, out, n);
    std::memcpy(last_out, px, 4);
  }
}

// ---- 11-bit and 16-bit-grid families ------------------------------------

// Arithmetic: L = ((P0 (step - f) + P1 f) << guard) >> s along the last
// axis, M = (L0 (step - f) + L1 f) >> s along the middle ones and
// (M0 (step - f) + M1 f) >> (s + guard) along the first, all truncating.
// Products are formed in 64 bits: a 16-bit entry times a step of 2^15 after
// the guard shift would not fit 32.
template <int N>
void wide_pixel(const uint16_t* grid, const uint32_t* corners, uint32_t base, const uint32_t* f,
                uint32_t step, uint32_t s, uint32_t guard, uint32_t n, uint16_t* out) {
  for (uint32_t c = 0; c < n; ++c) {
    const uint16_t* node = grid + base + c;
    int64_t part[1u << (N - 1)];
    const int64_t fl = f[N - 1], gl = int64_t{step} - fl;
    for (uint32_t m = 0; m < (1u << (N - 1)); ++m)
      part[m] = ((node[corners[2 * m]] * gl + node[corners[2 * m + 1]] * fl) << guard) >> s;
    for (int a = N - 2; a >= 1; --a) {
      const int64_t fa = f[a], ga = int64_t{step} - fa;
      for (uint32_t m = 0; m < (1u << a); ++m) part[m] = (part[2 * m] * ga + part[2 * m + 1] * fa) >> s;
    }
    const int64_t f0 = f[0], g0 = int64_t{step} - f0;
    out[c] = static_cast<uint16_t>((part[0] * g0 + part[1] * f0) >> (s + guard));
  }
}

constexpr uint32_t kElevenBitLevels = 2048;
constexpr uint32_t kElevenBitGuard = 4;

template <int N>
struct ElevenBitState {
  uint16_t* grid;
  uint32_t corners[1u << N];
  uint32_t offsets[N][kElevenBitLevels];
  uint32_t grid_points;
  uint32_t step;
  uint32_t shift;
  uint32_t outputs;
};

template <int N>
int init_eleven(unsigned long* context_words, zylInitTriIntrpType* record, void** state_out) {
  zylContext* context = as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (record == nullptr || state_out == nullptr || record->gridTable == nullptr)
    return zylErrBadArgument;
  const int32_t g = record->gridPoints;
  const uint32_t n = record->outChannels;
  if (g < 2 || g > int32_t{kElevenBitLevels} + 1 || !is_power_of_two(static_cast<uint32_t>(g - 1)))
    return zylErrUnsupported;
  if (n < 1 || n > kMaxOutputs || !grid_fits(N, static_cast<uint32_t>(g), n))
    return zylErrUnsupported;
  Owned<ElevenBitState<N>> state = ctx_new_array<ElevenBitState<N>>(context, 1);
  if (!state) return zylErrNoMemory;
  ElevenBitState<N>* st = state.get();
  st->step = kElevenBitLevels / static_cast<uint32_t>(g - 1);
  st->shift = log2_exact(st->step);
  st->grid_points = static_cast<uint32_t>(g);
  st->outputs = n;
  uint32_t strides[N];
  fill_corners<N>(st->grid_points, n, st->corners, strides);
  for (int a = 0; a < N; ++a)
    for (uint32_t v = 0; v < kElevenBitLevels; ++v) st->offsets[a][v] = v / st->step * strides[a];
  st->grid = reinterpret_cast<uint16_t*>(record->gridTable);
  *state_out = state.release();
  return zylOK;
}

template <int N>
void eleven_apply(const ElevenBitState<N>& st, uint16_t* px, uint16_t count) {
  constexpr uint32_t top = kElevenBitLevels - 1;
  for (uint32_t i = 0; i < count; ++i, px += 4) {
    uint32_t base = 0, f[N];
    for (int a = 0; a < N; ++a) {
      const uint32_t v = px[4 - N + a] < top ? px[4 - N + a] : top;
      base += st.offsets[a][v];
      f[a] = v == top ? st.step : v & (st.step - 1);
    }
    uint16_t out[kMaxOutputs];
    wide_pixel<N>(st.grid, st.corners, base, f, st.step, st.shift, kElevenBitGuard, st.outputs, out);
    for (uint32_t c = 0; c < st.outputs; ++c) px[4 - st.outputs + c] = out[c];
  }
}

template <int N>
int kill_eleven(unsigned long* context_words, void* state_words) {
  zylContext* context = as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (state_words == nullptr) return zylErrMissing;
  auto* st = static_cast<ElevenBitState<N>*>(state_words);
  ctx_free(context, st->grid);
  ctx_free(context, st);
  return zylOK;
}

constexpr uint32_t kHQGuard = 5;
constexpr uint32_t kHQMaxBits = 16;
constexpr uint32_t kHQMaxStep = 32768;  // the step is held in 16 bits

struct HQTriState {
  uint16_t* grid;
  uint32_t corners[16];  // the first 8 for 3 inputs
  uint32_t* offsets;     // inputs x levels entries, first input first
  uint32_t inputs;
  uint32_t levels;
  uint32_t grid_points;
  uint32_t step;
  uint32_t shift;
  uint32_t top;  // levels - 1: this and above take the whole upper point
  uint32_t outputs;
};

template <int N>
void hq_apply(const HQTriState& st, uint16_t* px, uint16_t count) {
  for (uint32_t i = 0; i < count; ++i, px += 4) {
    uint32_t base = 0, f[N];
    for (int a = 0; a < N; ++a) {
      const uint32_t v = px[4 - N + a] < st.top ? px[4 - N + a] : st.top;
      base += st.offsets[a * st.levels + v];
      f[a] = v == st.top ? st.step : v & (st.step - 1);
    }
    uint16_t out[kMaxOutputs];
    wide_pixel<N>(st.grid, st.corners, base, f, st.step, st.shift, kHQGuard, st.outputs, out);
    for (uint32_t c = 0; c < st.outputs; ++c) px[4 - st.outputs + c] = out[c];
  }
}

template <int N>
int hq_entry(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  const auto* st = static_cast<const HQTriState*>(state);
  if (st == nullptr || st->grid == nullptr || st->offsets == nullptr) return zylErrMissing;
  // A 3-input state has no offset table for a fourth input.
  if (st->inputs != N) return zylErrBadArgument;
  hq_apply<N>(*st, pixels, count);
  return zylOK;
}

}  // namespace

// ---- Exported entries ---------------------------------------------------

ZYL_API int ZYL_Init3DtoNDTriIntrp(unsigned long* context, zylInitTriIntrpType* record,
                                   void** state) {
  if (context != nullptr && record == nullptr) return zylErrBadArgument;
  return init_byte<3, ByteTriState<3>>(context, record ? record->gridTable : nullptr,
                                       record ? static_cast<uint32_t>(record->gridPoints) : 0,
                                       record ? record->outChannels : 0,
                                       record ? record->outChannels : 0, state);
}
ZYL_API int ZYL_Init4DtoNDTriIntrp(unsigned long* context, zylInitTriIntrpType* record,
                                   void** state) {
  if (context != nullptr && record == nullptr) return zylErrBadArgument;
  return init_byte<4, ByteTriState<4>>(context, record ? record->gridTable : nullptr,
                                       record ? static_cast<uint32_t>(record->gridPoints) : 0,
                                       record ? record->outChannels : 0,
                                       record ? record->outChannels : 0, state);
}
ZYL_API int ZYL_3DtoNDTriInterp(unsigned long* context, uint16_t* pixels, void* state,
                                uint16_t count) {
  if (int result = check_apply(context, state); result != zylOK) return result;
  byte_apply_words<3>(*static_cast<const ByteTriState<3>*>(state), pixels, count);
  return zylOK;
}
ZYL_API int ZYL_4DtoNDTriInterp(unsigned long* context, uint16_t* pixels, void* state,
                                uint16_t count) {
  if (int result = check_apply(context, state); result != zylOK) return result;
  byte_apply_words<4>(*static_cast<const ByteTriState<4>*>(state), pixels, count);
  return zylOK;
}
ZYL_API int ZYL_Kill3DtoNDTriIntrp(unsigned long* context, void* state) {
  return kill_byte<ByteTriState<3>>(context, state);
}
ZYL_API int ZYL_Kill4DtoNDTriIntrp(unsigned long* context, void* state) {
  return kill_byte<ByteTriState<4>>(context, state);
}

ZYL_API int ZYL_Init3DtoNDTri16PrecIntrp(unsigned long* context, zylInitTriIntrpType* record,
                                         void** state) {
  return init_eleven<3>(context, record, state);
}
ZYL_API int ZYL_Init4DtoNDTri16PrecIntrp(unsigned long* context, zylInitTriIntrpType* record,
                                         void** state) {
  return init_eleven<4>(context, record, state);
}
ZYL_API int ZYL_3DtoNDTri16PrecInterp(unsigned long* context, uint16_t* pixels, void* state,
                                      uint16_t count) {
  if (int result = check_apply(context, state); result != zylOK) return result;
  eleven_apply<3>(*static_cast<const ElevenBitState<3>*>(state), pixels, count);
  return zylOK;
}
ZYL_API int ZYL_4DtoNDTri16PrecInterp(unsigned long* context, uint16_t* pixels, void* state,
                                      uint16_t count) {
  if (int result = check_apply(context, state); result != zylOK) return result;
  eleven_apply<4>(*static_cast<const ElevenBitState<4>*>(state), pixels, count);
  return zylOK;
}
ZYL_API int ZYL_Kill3DtoNDTri16PrecIntrp(unsigned long* context, void* state) {
  return kill_eleven<3>(context, state);
}
ZYL_API int ZYL_Kill4DtoNDTri16PrecIntrp(unsigned long* context, void* state) {
  return kill_eleven<4>(context, state);
}

ZYL_API int ZYL_InitNDtoNDTriIntrpHQ(unsigned long* context_words, zylInitIntrpHQType* record,
                                     void** state_out) {
  if (state_out != nullptr) *state_out = nullptr;
  zylContext* context = as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (record == nullptr || state_out == nullptr || record->gridTable == nullptr)
    return zylErrBadArgument;
  const uint32_t inputs = record->inChannels, bits = record->inBits;
  const uint32_t n = record->outChannels, g = record->gridPoints;
  if (inputs != 3 && inputs != 4) return zylErrUnsupported;
  if (bits < 1 || bits > kHQMaxBits || n < 1 || n > kMaxOutputs) return zylErrUnsupported;
  const uint32_t levels = 1u << bits;
  // (g - 1) must divide the levels into equal power-of-two cells, and a
  // step of 2^16 (16 input bits over 2 points) would not fit its 16 bits:
  // the halving that derives s would never end.
  if (g < 2 || !is_power_of_two(g - 1) || g - 1 > levels) return zylErrUnsupported;
  const uint32_t step = levels / (g - 1);
  if (step > kHQMaxStep || !grid_fits(static_cast<int>(inputs), g, n)) return zylErrUnsupported;
  Owned<HQTriState> state = ctx_new_array<HQTriState>(context, 1);
  if (!state) return zylErrNoMemory;
  Owned<uint32_t> offsets = ctx_new_array<uint32_t>(context, size_t{inputs} * levels);
  if (!offsets) return zylErrNoMemory;
  HQTriState* st = state.get();
  uint32_t strides[4];
  std::memset(st->corners, 0, sizeof st->corners);
  if (inputs == 3)
    fill_corners<3>(g, n, st->corners, strides);
  else
    fill_corners<4>(g, n, st->corners, strides);
  for (uint32_t a = 0; a < inputs; ++a)
    for (uint32_t v = 0; v < levels; ++v) offsets.get()[a * levels + v] = v / step * strides[a];
  st->inputs = inputs;
  st->levels = levels;
  st->grid_points = g;
  st->step = step;
  st->shift = log2_exact(step);
  st->top = levels - 1;
  st->outputs = n;
  st->offsets = offsets.release();
  st->grid = record->gridTable;
  *state_out = state.release();
  return zylOK;
}
ZYL_API int ZYL_3DtoNDTriInterpHQ(unsigned long* context, uint16_t* pixels, void* state,
                                  uint16_t count) {
  return hq_entry<3>(context, pixels, state, count);
}
ZYL_API int ZYL_4DtoNDTriInterpHQ(unsigned long* context, uint16_t* pixels, void* state,
                                  uint16_t count) {
  return hq_entry<4>(context, pixels, state, count);
}
ZYL_API int ZYL_KillNDtoNDTriIntrpHQ(unsigned long* context_words, void* state) {
  zylContext* context = as_context(context_words);
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  auto* st = static_cast<HQTriState*>(state);
  ctx_free(context, st->grid);
  ctx_free(context, st->offsets);
  ctx_free(context, st);
  return zylOK;
}

ZYL_API int ZYL_Init3DtoNDCompIntrp(unsigned long* context, zylInitTriIntrpCompType* record,
                                    void** state) {
  if (context != nullptr && record == nullptr) return zylErrBadArgument;
  return init_byte<3, CompCacheState>(context, record ? record->gridTable : nullptr,
                                      record ? record->gridPoints : 0,
                                      record ? record->outChannels : 0,
                                      record ? record->nodeBytes : 0, state);
}
ZYL_API int ZYL_Init4DtoNDCompIntrp(unsigned long* context, zylInitTriIntrpCompType* record,
                                    void** state) {
  if (context != nullptr && record == nullptr) return zylErrBadArgument;
  return init_byte<4, ByteTriState<4>>(context, record ? record->gridTable : nullptr,
                                       record ? record->gridPoints : 0,
                                       record ? record->outChannels : 0,
                                       record ? record->nodeBytes : 0, state);
}
ZYL_API int ZYL_3DtoNDCompInterp(unsigned long* context, uint8_t* pixels, void* state,
                                 uint16_t count) {
  if (int result = check_apply(context, state); result != zylOK) return result;
  comp3_apply(*static_cast<CompCacheState*>(state), pixels, count);
  return zylOK;
}
ZYL_API int ZYL_4DtoNDCompInterp(unsigned long* context, uint8_t* pixels, void* state,
                                 uint16_t count) {
  if (int result = check_apply(context, state); result != zylOK) return result;
  comp4_apply(*static_cast<const ByteTriState<4>*>(state), pixels, count);
  return zylOK;
}
ZYL_API int ZYL_Kill3DtoNDCompIntrp(unsigned long* context, void* state) {
  return kill_byte<CompCacheState>(context, state);
}
ZYL_API int ZYL_Kill4DtoNDCompIntrp(unsigned long* context, void* state) {
  return kill_byte<ByteTriState<4>>(context, state);
}
