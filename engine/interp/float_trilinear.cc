// Floating-point multilinear kernels for 3 and 4 inputs, 1..4 outputs, on
// four-float pixels (3 inputs in slots 1..3, 4 in slots 0..3; n outputs in
// slots 4 - n .. 3, the slots before them kept).
//
// Cell and fraction of an input x on an axis with s input levels per cell:
// v = trunc(x + 0.5), or trunc(x) when that is a multiple of s; the cell is
// v / s; the fraction is s when v = 255 (so 255 lands on the last node, and
// so does everything from 254.5 when s >= 2), else x - s trunc(x / s). Then
// the 2^N corner entries are blended axis by axis, the last input first:
// e = ((s - f) lower + f upper) / s, every step rounded to single precision.
// Dividing by s, a power of two, is exact, so it is a multiply by 1 / s; the
// n outputs are the lanes of one SSE vector, which rounds each lane exactly
// as the scalar formula does.
//
// Inputs are clamped to 0..255 (NaN to 0) before anything else, so the cell
// always lies inside the grid; the Init refuses grids whose step is not a
// power of two and output counts the four-float pixel cannot hold.
#include "interp/float_trilinear.h"

#include <emmintrin.h>

#include <cstring>

#include "frame/frame.h"
#include "frame/kernel_init.h"
#include "zyl_result.h"

namespace {

using namespace tw;
using namespace tw::interp;

constexpr uint32_t kGridSizes[] = {2, 3, 5, 9, 17, 33, 65, 129, 257};
constexpr uint32_t kMaxFloatOutputs = 4;

template <int N>
int init_float(unsigned long* context_words, zylInitTriIntrpType* record, void** state_out) {
  zylContext* context = nullptr;
  if (int r = tw::kernel::init_prologue<tw::kernel::OutState::kUntouched>(context_words, record,
                                                                        state_out, &context))
    return r;
  const uint32_t n = record->outChannels;
  if (n < 1 || n > kMaxFloatOutputs) return zylErrUnsupported;
  bool allowed = false;
  for (uint32_t size : kGridSizes)
    allowed = allowed || record->gridPoints == static_cast<int32_t>(size);
  if (!allowed) return zylErrUnsupported;
  const uint32_t g = static_cast<uint32_t>(record->gridPoints);
  // Every offset is below g^N x n; keep them exact in 32 bits.
  uint64_t entries = n;
  for (int a = 0; a < N; ++a) entries *= g;
  if (entries > INT32_MAX) return zylErrUnsupported;

  Owned<FloatMultilinearState<N>> state = ctx_new_array<FloatMultilinearState<N>>(context, 1);
  if (!state) return zylErrNoMemory;
  FloatMultilinearState<N>* st = state.get();
  int32_t corners[1u << N];
  for (uint32_t j = 0; j < (1u << N); ++j) {
    int32_t offset = 0, along = static_cast<int32_t>(n);
    for (int a = N - 1; a >= 0; --a, along *= static_cast<int32_t>(g))
      if (j & (1u << (N - 1 - a))) offset += along;
    corners[j] = offset;
  }
  for (uint32_t j = 0; j + 1 < (1u << N); ++j) st->corner_steps[j] = corners[j + 1] - corners[j];
  st->corner_steps[(1u << N) - 1] = -corners[(1u << N) - 1];
  st->out_channels = n;
  st->grid_points = g;
  st->step = 256 / (g - 1);
  st->grid_table = record->gridTable;
  *state_out = state.release();
  return zylOK;
}

// The n entries at e as float lanes (lanes n..3 zero). Reads n bytes only:
// the last node has nothing after it.
template <int Outputs>
inline __m128 load_entries(const uint8_t* e) {
  uint32_t bytes;
  if constexpr (Outputs == 4) {
    std::memcpy(&bytes, e, 4);
  } else if constexpr (Outputs >= 2) {
    uint16_t low;
    std::memcpy(&low, e, 2);
    bytes = low | (Outputs == 3 ? static_cast<uint32_t>(e[2]) << 16 : 0u);
  } else {
    bytes = e[0];
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), zero);
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
}

// ((s - f) lower + f upper) / s with each operation rounded to single.
inline __m128 blend(__m128 lower, __m128 upper, __m128 rest, __m128 f, __m128 inv_s) {
  return _mm_mul_ps(_mm_add_ps(_mm_mul_ps(rest, lower), _mm_mul_ps(f, upper)), inv_s);
}

template <int N, int Outputs>
void run_float(float* pixels, unsigned count, const FloatMultilinearState<N>& st) {
  constexpr int kCorners = 1 << N;
  constexpr int kFirstInput = 4 - N;
  const uint8_t* grid = st.grid_table;
  const uint32_t s = st.step;
  uint32_t k = 0;
  for (uint32_t rest = s; rest > 1; rest >>= 1) ++k;
  const float fs = static_cast<float>(s), inv_s = 1.0f / fs;
  // Entry offsets of the cell planes per axis (first input slowest).
  uint32_t stride[N];
  uint32_t along = st.out_channels;
  for (int a = N - 1; a >= 0; --a) stride[a] = along, along *= st.grid_points;
  int32_t corner[kCorners];
  corner[0] = 0;
  for (int j = 1; j < kCorners; ++j) corner[j] = corner[j - 1] + st.corner_steps[j - 1];
  const __m128 v_inv_s = _mm_set1_ps(inv_s);

  for (unsigned i = 0; i < count; ++i) {
    float* px = pixels + 4 * static_cast<size_t>(i);
    uint32_t base = 0;
    float f[N];
    for (int a = 0; a < N; ++a) {
      float x = px[kFirstInput + a];
      if (!(x >= 0.0f)) x = 0.0f;  // negative or NaN
      if (x > 255.0f) x = 255.0f;
      int32_t v = static_cast<int32_t>(x + 0.5f);
      if ((static_cast<uint32_t>(v) & (s - 1)) == 0) v = static_cast<int32_t>(x);
      base += (static_cast<uint32_t>(v) >> k) * stride[a];
      f[a] = v == 255 ? fs : x - fs * static_cast<float>(static_cast<int32_t>(x * inv_s));
    }
    const uint8_t* cell = grid + base;
    __m128 e[kCorners / 2];
    {
      const __m128 fl = _mm_set1_ps(f[N - 1]), rest = _mm_set1_ps(fs - f[N - 1]);
      for (int j = 0; j < kCorners / 2; ++j)
        e[j] = blend(load_entries<Outputs>(cell + corner[2 * j]),
                     load_entries<Outputs>(cell + corner[2 * j + 1]), rest, fl, v_inv_s);
    }
    for (int a = N - 2, width = kCorners / 4; a >= 0; --a, width /= 2) {
      const __m128 fa = _mm_set1_ps(f[a]), rest = _mm_set1_ps(fs - f[a]);
      for (int j = 0; j < width; ++j) e[j] = blend(e[2 * j], e[2 * j + 1], rest, fa, v_inv_s);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, e[0]);
    std::memcpy(px + 4 - Outputs, lanes, Outputs * sizeof(float));
  }
}

template <int N>
int apply_float(unsigned long* context, float* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& st = *static_cast<const FloatMultilinearState<N>*>(state);
  if (st.grid_table == nullptr) return zylErrMissing;
  switch (st.out_channels) {
    case 1: run_float<N, 1>(pixels, count, st); break;
    case 2: run_float<N, 2>(pixels, count, st); break;
    case 3: run_float<N, 3>(pixels, count, st); break;
    case 4: run_float<N, 4>(pixels, count, st); break;
    default: break;  // refused by the Init
  }
  return zylOK;
}

template <int N>
void release(zylContext* context, void* state) {
  auto* st = static_cast<FloatMultilinearState<N>*>(state);
  ctx_free(context, st->grid_table);
  ctx_free(context, st);
}

}  // namespace

ZYL_KERNEL int ZYL_InitFloat3DtoNDTriIntrp(unsigned long* context, zylInitTriIntrpType* record,
                                           void** state) {
  return init_float<3>(context, record, state);
}

ZYL_KERNEL int ZYL_Float3DtoNDTriInterp(unsigned long* context, float* pixels, void* state,
                                        uint16_t count) {
  return apply_float<3>(context, pixels, state, count);
}

ZYL_KERNEL int ZYL_KillFloat3DtoNDTriIntrp(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  release<3>(as_context(context), state);
  return zylOK;
}

ZYL_KERNEL int ZYL_InitFloat4DtoNDTriIntrp(unsigned long* context, zylInitTriIntrpType* record,
                                           void** state) {
  return init_float<4>(context, record, state);
}

ZYL_KERNEL int ZYL_Float4DtoNDTriInterp(unsigned long* context, float* pixels, void* state,
                                        uint16_t count) {
  return apply_float<4>(context, pixels, state, count);
}

// Unlike its 3-input sibling, this Kill answers 0 for a missing context or
// state, releasing nothing; callers may rely on either answer.
ZYL_KERNEL int ZYL_KillFloat4DtoNDTriIntrp(unsigned long* context, void* state) {
  if (context == nullptr || state == nullptr) return zylOK;
  release<4>(as_context(context), state);
  return zylOK;
}
