// The one interpolation core behind every simplex kernel (uniform and
// per-axis grids, 8-bit and 16-bit entries): a template over the input count N, the output count (fixed, or 0 for a
// count known only at run time), the slot type of the pixels and the pixel
// form (strides, padding, repeat rule). The exported workers are thin
// instantiations of it.
//
// Arithmetic, per pixel: the cell's lowest node comes from the per-value
// offset tables, the position in the cell from the fraction table (0..s,
// input 255 gets s and so lands on the last node); the simplex of the cell
// is the path from corner 0 to corner 2^N - 1 that raises the inputs in
// order of decreasing fraction; output c = (sum of w_j x entry_j) >> k with
// the weights adding up to s = 2^k. The sum is at most 256 x 255 for 8-bit
// grids and below 2^31 for 16-bit grids (s at most 2^15), so the truncating
// shift needs no clipping.
//
// The products are formed with a multiply rather than read from the
// product table: the values are identical (the table holds w x), but the
// table is up to 128 KiB (s = 256) and its lookups compete with the grid for
// the cache on random pixels, where a multiply costs one cycle. The table is
// still built: it is part of the state that the applies check for.
#ifndef TW_ENGINE_INTERP_CORE_H
#define TW_ENGINE_INTERP_CORE_H

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

// The per-pixel loops run over compile-time counts (inputs, corners, fixed
// outputs); unrolled, their little arrays live in registers. GCC unrolls
// them completely only from -O3 on, so ask for it.
#if defined(__clang__)
#define TW_UNROLL _Pragma("unroll")
#else
#define TW_UNROLL _Pragma("GCC unroll 16")
#endif

namespace tw::interp {

constexpr int kMaxInputs = 10;
constexpr int kMaxOutputs = 10;

// ---- Pixel slots.

// Word layout: 16-bit slots, 8-bit values in the low byte (x86 is little
// endian, so the low byte is the slot's first byte).
struct WordSlots {
  static constexpr int kBytes = 2;
  static uint32_t read(const uint8_t* pixel, int slot) { return pixel[2 * slot]; }
  static void write(uint8_t* pixel, int slot, uint32_t value) {
    uint16_t word = static_cast<uint16_t>(value);
    std::memcpy(pixel + 2 * slot, &word, 2);
  }
};

// Word layout at high precision: the whole 16-bit value of a slot, written
// as in the word layout.
struct WideSlots : WordSlots {
  static uint32_t read(const uint8_t* pixel, int slot) {
    uint16_t word;
    std::memcpy(&word, pixel + 2 * slot, 2);
    return word;
  }
};

// Compact layout: one byte a slot.
struct ByteSlots {
  static constexpr int kBytes = 1;
  static uint32_t read(const uint8_t* pixel, int slot) { return pixel[slot]; }
  static void write(uint8_t* pixel, int slot, uint32_t value) {
    pixel[slot] = static_cast<uint8_t>(value);
  }
};

// What happens to the slots of an output pixel that hold no output.
enum class Pad {
  kKeep,  // left as they were (the in-place forms)
  kZero,  // cleared
};

// What a pixel equal to its predecessor receives.
enum class Repeat {
  kCopyPixel,     // the whole previous output pixel, padding included
  kWriteOutputs,  // the previous outputs, padding as for a computed pixel
};

// A pixel form: input and output pixel sizes in slots, padding and repeat
// rules. A run whose output pixel is wider than its input pixel is walked
// from the last pixel backwards so no output overwrites an input still to be
// read; a run whose output pixel is narrower is walked forwards (output i
// ends before input i + 1 begins).
template <int InSlots, int OutSlots, Pad P, Repeat R>
struct Form {
  static constexpr int kIn = InSlots;
  static constexpr int kOut = OutSlots;
  static constexpr Pad kPad = P;
  static constexpr Repeat kRepeat = R;
  static constexpr bool kBackward = OutSlots > InSlots;
};

// Views of a state's tables that the core reads. locate() gives the entry
// offset of the cell's lowest node and the fractions of one pixel, each on
// the scale s of the weights.
template <int N>
struct Tables {
  using Entry = uint8_t;
  uint32_t n;
  uint32_t s;
  uint32_t k;
  const uint32_t* offsets[N];
  const uint32_t* corners;
  const uint32_t* fraction;
  const uint8_t* grid;

  void locate(const uint32_t* x, uint32_t& base, uint32_t* f) const {
    base = 0;
    TW_UNROLL
    for (int a = 0; a < N; ++a) {
      base += offsets[a][x[a]];
      f[a] = fraction[x[a]];
    }
  }
};

// The same view for tables indexed by inputs of any precision, with a
// fraction table and a scale per axis: grids with a different number of
// points along each input, whose fractions are brought to the common weight
// scale s = 2^k by a left shift, and 16-bit grids. Inputs above `top` are
// read as `top`: past it the tables would place the cell's upper corners
// outside the grid.
template <int N, class GridEntry>
struct AxisTables {
  using Entry = GridEntry;
  uint32_t n;
  uint32_t s;
  uint32_t k;
  uint32_t top;
  const uint32_t* offsets[N];
  const uint32_t* fractions[N];
  uint32_t scale[N];
  const uint32_t* corners;
  const Entry* grid;

  void locate(const uint32_t* x, uint32_t& base, uint32_t* f) const {
    base = 0;
    TW_UNROLL
    for (int a = 0; a < N; ++a) {
      const uint32_t v = x[a] < top ? x[a] : top;
      base += offsets[a][v];
      f[a] = fractions[a][v] << scale[a];
    }
  }
};

// ---- Simplex choice: the corner offsets of the path and their weights.

// Any N: sort the inputs by decreasing fraction (exchange sort; equal
// fractions may come in either order, the corner they decide gets weight 0)
// and walk up one input at a time.
template <int N>
inline void simplex_sorted(const uint32_t f[N], uint32_t s, const uint32_t* corners,
                           uint32_t off[N + 1], uint32_t w[N + 1]) {
  uint32_t frac[N];
  uint32_t bit[N];
  for (int a = 0; a < N; ++a) frac[a] = f[a], bit[a] = 1u << (N - 1 - a);
  for (int p = 0; p < N - 1; ++p) {
    for (int q = p + 1; q < N; ++q) {
      if (frac[p] < frac[q]) {
        uint32_t tf = frac[p];
        frac[p] = frac[q], frac[q] = tf;
        uint32_t tb = bit[p];
        bit[p] = bit[q], bit[q] = tb;
      }
    }
  }
  uint32_t corner = 0;
  off[0] = corners[0];
  w[0] = s - frac[0];
  for (int j = 1; j < N; ++j) {
    corner += bit[j - 1];
    off[j] = corners[corner];
    w[j] = frac[j - 1] - frac[j];
  }
  off[N] = corners[(1u << N) - 1];
  w[N] = frac[N - 1];
}

// Three and four inputs, without branches: each input's fraction and corner
// bit packed into one key (fraction above, bit below) and the keys sorted by
// a min/max network. Random pixels pick a random simplex, and comparisons
// that decide branches would be mispredicted about half the time. Ties sort
// by corner bit, which is as good as any order: the corner a tie decides
// gets weight 0.
template <int N>
inline void simplex_network(const uint32_t f[N], uint32_t s, const uint32_t* corners,
                            uint32_t off[N + 1], uint32_t w[N + 1]) {
  static_assert(N == 3 || N == 4, "networks for 3 and 4 keys");
  uint32_t key[N];
  TW_UNROLL
  for (int a = 0; a < N; ++a) key[a] = f[a] << 4 | 1u << (N - 1 - a);
  auto order = [&](int i, int j) {  // key[i] >= key[j] afterwards
    const uint32_t hi = key[i] > key[j] ? key[i] : key[j];
    const uint32_t lo = key[i] > key[j] ? key[j] : key[i];
    key[i] = hi, key[j] = lo;
  };
  if constexpr (N == 3) {
    order(0, 1), order(1, 2), order(0, 1);
  } else {
    order(0, 1), order(2, 3), order(0, 2), order(1, 3), order(1, 2);
  }
  uint32_t corner = 0;
  off[0] = corners[0];
  w[0] = s - (key[0] >> 4);
  TW_UNROLL
  for (int j = 1; j < N; ++j) {
    corner |= key[j - 1] & 15;
    off[j] = corners[corner];
    w[j] = (key[j - 1] >> 4) - (key[j] >> 4);
  }
  off[N] = corners[(1u << N) - 1];
  w[N] = key[N - 1] >> 4;
}

template <int N>
inline void simplex(const uint32_t f[N], uint32_t s, const uint32_t* corners, uint32_t off[N + 1],
                    uint32_t w[N + 1]) {
  if constexpr (N == 3 || N == 4) {
    simplex_network<N>(f, s, corners, off, w);
  } else if constexpr (N == 1) {
    off[0] = corners[0], off[1] = corners[1];
    w[0] = s - f[0], w[1] = f[0];
  } else {
    simplex_sorted<N>(f, s, corners, off, w);
  }
}

// ---- Weighted sums.

// Any output count, one output at a time.
template <int N, class Entry>
inline void weigh_each(const Entry* node, const uint32_t* off, const uint32_t* w, uint32_t k,
                       int n, uint32_t* out) {
  for (int c = 0; c < n; ++c) {
    uint32_t total = 0;
    for (int j = 0; j <= N; ++j) total += w[j] * node[off[j] + c];
    out[c] = total >> k;
  }
}

// The output values of one pixel: out[c] = (sum_j w_j node[off_j + c]) >> k.
template <int N, int Outputs>
inline void weigh(const uint8_t* node, const uint32_t* off, const uint32_t* w, uint32_t k, int n,
                  uint32_t* out) {
  if constexpr (Outputs == 3 || Outputs == 4) {
    // Every product and every partial sum is below 65536 (the weights add up
    // to s <= 256 and entries are at most 255), so 16-bit lanes hold them
    // exactly; one lane per output. Three-entry nodes are read as three
    // bytes: the last node of the grid has nothing after it.
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    TW_UNROLL
    for (int j = 0; j <= N; ++j) {
      const uint8_t* e = node + off[j];
      uint32_t bytes;
      if constexpr (Outputs == 4) {
        std::memcpy(&bytes, e, 4);
      } else {
        uint16_t low;
        std::memcpy(&low, e, 2);
        bytes = low | static_cast<uint32_t>(e[2]) << 16;
      }
      const __m128i entries = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), zero);
      sum = _mm_add_epi16(sum, _mm_mullo_epi16(entries, _mm_set1_epi16(static_cast<short>(w[j]))));
    }
    sum = _mm_srl_epi16(sum, _mm_cvtsi32_si128(static_cast<int>(k)));
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    TW_UNROLL
    for (int c = 0; c < Outputs; ++c) out[c] = lanes[c];
  } else {
    weigh_each<N>(node, off, w, k, n, out);
  }
}

// 16-bit entries. With weights adding up to s <= 2^15 every product and
// every sum is below 2^31, so 32-bit lanes hold them exactly; SSE2 has no
// 32-bit multiply, so each product is put together from the low and high
// halves of the 16 x 16-bit product.
template <int N, int Outputs>
inline void weigh(const uint16_t* node, const uint32_t* off, const uint32_t* w, uint32_t k, int n,
                  uint32_t* out) {
  if constexpr (Outputs == 3 || Outputs == 4) {
    __m128i sum = _mm_setzero_si128();
    TW_UNROLL
    for (int j = 0; j <= N; ++j) {
      const uint16_t* e = node + off[j];
      __m128i entries;
      if constexpr (Outputs == 4) {
        entries = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e));
      } else {
        // Three entries: the last node of the grid has nothing after it.
        uint32_t low;
        std::memcpy(&low, e, 4);
        entries = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(low)), e[2], 2);
      }
      const __m128i weight = _mm_set1_epi16(static_cast<short>(w[j]));
      const __m128i lo = _mm_mullo_epi16(entries, weight);
      const __m128i hi = _mm_mulhi_epu16(entries, weight);
      sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(lo, hi));
    }
    sum = _mm_srl_epi32(sum, _mm_cvtsi32_si128(static_cast<int>(k)));
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    TW_UNROLL
    for (int c = 0; c < Outputs; ++c) out[c] = lanes[c];
  } else {
    weigh_each<N>(node, off, w, k, n, out);
  }
}

// ---- The run.

// Converts count pixels. Outputs is the output count when fixed at compile
// time, 0 to take t.n. The output pixel's last `n` slots receive the
// outputs. T is Tables<N> or AxisTables<N, Entry>.
template <int N, int Outputs, class Slots, class F, class T>
void run(uint8_t* pixels, unsigned count, const T& t) {
  static_assert(N >= 1 && N <= kMaxInputs, "input count");
  constexpr int kInStride = F::kIn * Slots::kBytes;
  constexpr int kOutStride = F::kOut * Slots::kBytes;
  constexpr int kFirstInput = F::kIn - N;
  const int n = Outputs > 0 ? Outputs : static_cast<int>(t.n);
  const int first_output = F::kOut - n;
  const uint32_t s = t.s, k = t.k;

  uint32_t previous_key[N] = {};
  uint32_t out[kMaxOutputs] = {};
  const uint8_t* previous_pixel = nullptr;

  for (unsigned step = 0; step < count; ++step) {
    const unsigned i = F::kBackward ? count - 1 - step : step;
    const uint8_t* in = pixels + static_cast<size_t>(i) * kInStride;
    uint8_t* dst = pixels + static_cast<size_t>(i) * kOutStride;

    uint32_t x[N];
    TW_UNROLL
    for (int a = 0; a < N; ++a) x[a] = Slots::read(in, kFirstInput + a);

    bool repeat = previous_pixel != nullptr;
    TW_UNROLL
    for (int a = 0; a < N; ++a) repeat = repeat && x[a] == previous_key[a];

    if (repeat && F::kRepeat == Repeat::kCopyPixel && F::kPad == Pad::kKeep) {
      std::memmove(dst, previous_pixel, kOutStride);
      previous_pixel = dst;
      continue;
    }
    if (!repeat) {
      uint32_t base;
      uint32_t f[N];
      t.locate(x, base, f);
      TW_UNROLL
      for (int a = 0; a < N; ++a) previous_key[a] = x[a];
      uint32_t off[N + 1];
      uint32_t w[N + 1];
      simplex<N>(f, s, t.corners, off, w);
      weigh<N, Outputs>(t.grid + base, off, w, k, n, out);
    }
    for (int c = 0; c < n; ++c) Slots::write(dst, first_output + c, out[c]);
    if (F::kPad == Pad::kZero)
      for (int slot = 0; slot < first_output; ++slot) Slots::write(dst, slot, 0);
    previous_pixel = dst;
  }
}


// ---- Pixel forms by output count.

// 1, 3 and 4 inputs: 4-slot input pixels. Outputs 1, 3 and 4 stay in the
// pixel; 5..10 widen it to 10 slots (backwards). Other counts have no form
// and write nothing (the Inits refuse them).
template <int N, class Slots, Pad PadOne, Pad PadThree, Repeat R, class T>
void run_four_slot_inputs(uint8_t* pixels, unsigned count, const T& t) {
  switch (t.n) {
    case 1:
      run<N, 1, Slots, Form<4, 4, PadOne, R>>(pixels, count, t);
      break;
    case 3:
      run<N, 3, Slots, Form<4, 4, PadThree, R>>(pixels, count, t);
      break;
    case 4:
      run<N, 4, Slots, Form<4, 4, Pad::kKeep, R>>(pixels, count, t);
      break;
    case 5: case 6: case 7: case 8: case 9: case 10:
      run<N, 0, Slots, Form<4, 10, Pad::kZero, Repeat::kCopyPixel>>(pixels, count, t);
      break;
    default:
      break;
  }
}

// 5..10 inputs: 10-slot input pixels; 1..4 outputs shrink them to 4-slot
// pixels packed towards the start of the buffer (forwards), 5..10 stay.
template <int N, class Slots, class T>
void run_ten_slot_inputs(uint8_t* pixels, unsigned count, const T& t) {
  if (t.n >= 1 && t.n <= 4)
    run<N, 0, Slots, Form<10, 4, Pad::kZero, Repeat::kCopyPixel>>(pixels, count, t);
  else if (t.n >= 5 && t.n <= kMaxOutputs)
    run<N, 0, Slots, Form<10, 10, Pad::kZero, Repeat::kCopyPixel>>(pixels, count, t);
}

}  // namespace tw::interp

#undef TW_UNROLL

#endif
