// One-dimensional tone tables. A PCS-to-device mapping stores forward
// curves and needs their inverses; the table adjustment resamples tables to
// the length and bit depth a kernel wants; the bypass elimination asks
// whether 8-bit tables are identities.
//
// Codes and table indices meet through bit replication while the table
// length is a power of two (index k of a 2^L table stands for code k
// widened from L to the sample's bits). A table of any other length has no
// such bit mapping: its indices are spread evenly over the code range
// instead, with rounding, so that a 300-entry table inverts into a monotone
// 300-entry table rather than wrapping its codes.
#include "frame/tone_tables.h"

#include <cmath>
#include <cstring>

#include "frame/block_ops.h"
#include "frame/engine_config.h"
#include "zyl_result.h"

namespace tw::tone {
namespace {

constexpr uint32_t kMft1 = 0x6D667431;  // 'mft1'
constexpr uint32_t kFloatCurveSize = 101;

unsigned index_bits(uint32_t n) {
  unsigned bits = 0;
  while ((n >> bits) > 1) ++bits;
  return bits;
}

// Rounded a * b / c for the even spreading of non-power-of-two tables.
uint32_t scale_round(uint64_t a, uint64_t b, uint64_t c) {
  return static_cast<uint32_t>((2 * a * b + c) / (2 * c));
}

// How the indices of one table map to sample codes and back to output codes.
struct IndexCoding {
  uint32_t n = 0;
  unsigned sample_bits = 0;  // V
  unsigned out_bits = 0;     // o
  unsigned l = 0;            // index bits of n
  bool replicate = false;    // n is 2^l and 2^l codes fit the sample bits
  int d = 0;                 // V - l
  uint32_t half = 0;
  uint32_t full = 0;         // 2^V - 1
  uint32_t max_out = 0;      // 2^o - 1

  void init(uint32_t entries, unsigned v, unsigned o) {
    n = entries;
    sample_bits = v;
    out_bits = o;
    l = index_bits(n);
    replicate = (n & (n - 1)) == 0 && l <= v;
    d = static_cast<int>(v) - static_cast<int>(l);
    half = replicate && d > 0 ? 1u << (d - 1) : 0;
    full = (1u << v) - 1;
    max_out = (1u << o) - 1;
  }
  // The sample code that index k stands for.
  uint32_t code(uint32_t k) const {
    if (!replicate) return scale_round(k, full, n - 1);
    uint32_t x = k << d;
    int back = static_cast<int>(l) - d;
    if (back >= 0) x |= k >> back;
    return x;
  }
  // The output code of index r.
  uint32_t out(uint32_t r) const {
    if (!replicate) return scale_round(r, max_out, n - 1);
    if (out_bits >= l) {
      uint32_t c = r << (out_bits - l);
      int back = 2 * static_cast<int>(l) - static_cast<int>(out_bits);
      if (back >= 0) c |= r >> back;
      return c;
    }
    unsigned shift = l - out_bits;
    uint32_t c = (r + (1u << (shift - 1))) >> shift;
    return c > max_out ? max_out : c;
  }
  // How many indices at one end are covered by the codes between a curve's
  // end value and that end of the code range (`gap` codes).
  uint32_t end_run(uint32_t gap) const {
    if (!replicate) return scale_round(gap, n - 1, full);
    uint32_t g = gap + half;
    if (g > full) g = full;
    return g >> d;
  }
};

template <class T>
uint32_t leading_equal(const T* s, uint32_t n) {
  uint32_t c = 1;
  while (c < n && s[c] == s[0]) ++c;
  return c;
}
template <class T>
uint32_t trailing_equal(const T* s, uint32_t n) {
  uint32_t c = 1;
  while (c < n && s[n - 1 - c] == s[n - 1]) ++c;
  return c;
}

// A flat end of at least n / 100 entries is left to the search, which then
// finds the end of the flat run rather than its first entry.
bool short_flat_end(uint32_t equal, uint32_t n) { return n <= 2 || equal < n / 100; }

template <class T>
void invert_increasing(const T* s, const IndexCoding& ic, T* out, uint8_t* pending) {
  const uint32_t n = ic.n;
  uint32_t h = ic.end_run(s[0]);
  if (h > 0) {
    for (uint32_t k = 0; k <= h; ++k) out[k] = 0, pending[k] = 0;
  } else if (short_flat_end(leading_equal(s, n), n)) {
    out[0] = 0, pending[0] = 0;
  }
  uint32_t t = ic.end_run(ic.full - s[n - 1]);
  // On very short tables the two end runs can meet; the head keeps its
  // entries, whose codes lie below the curve.
  if (t > 0) {
    for (uint32_t k = n - 1 - t; k < n; ++k)
      if (pending[k]) out[k] = static_cast<T>(ic.max_out), pending[k] = 0;
  } else if (short_flat_end(trailing_equal(s, n), n)) {
    out[n - 1] = static_cast<T>(ic.max_out), pending[n - 1] = 0;
  }
  uint32_t p = 0;
  for (uint32_t k = 0; k < n; ++k) {
    if (!pending[k]) continue;
    const int64_t x = ic.code(k);
    uint32_t r = p;
    for (uint32_t i = p; i + 1 < n; ++i) {
      const int64_t lo = x - static_cast<int64_t>(s[i]);
      const int64_t hi = static_cast<int64_t>(s[i + 1]) - x;
      if (lo >= 0 && hi > 0) {
        r = lo > hi ? i + 1 : i;
        p = i;
        break;
      }
      if (lo > 0 && hi >= 0) {
        r = i + 1;
        p = i + 1;
        break;
      }
    }
    out[k] = static_cast<T>(ic.out(r));
  }
}

template <class T>
void invert_decreasing(const T* s, const IndexCoding& ic, T* out, uint8_t* pending) {
  const uint32_t n = ic.n;
  // Codes above the curve's first (highest) entry lie in no segment; the
  // inverse there is index 0, that is output 0. Codes below its last entry
  // are answered maxOut by the search itself.
  uint32_t top = ic.end_run(ic.full - s[0]);
  // On very short tables the run can reach codes below the curve's lowest
  // entry; those stay with the search, which answers maxOut for them.
  if (top > 0) {
    for (uint32_t k = n - 1 - top; k < n; ++k)
      if (ic.code(k) > s[n - 1]) out[k] = 0, pending[k] = 0;
  } else if (short_flat_end(leading_equal(s, n), n)) {
    out[n - 1] = 0, pending[n - 1] = 0;
  }
  uint32_t p = n - 1;
  for (uint32_t k = 0; k < n; ++k) {
    if (!pending[k]) continue;
    const int64_t x = ic.code(k);
    uint32_t r = 0;
    if (p == 0) {
      r = n - 1;
    } else {
      for (uint32_t i = p; i >= 1; --i) {
        const int64_t lo = x - static_cast<int64_t>(s[i]);
        const int64_t hi = static_cast<int64_t>(s[i - 1]) - x;
        if (lo >= 0 && hi > 0) {
          uint32_t e = lo > hi ? i - 1 : i;
          p = i;
          r = (n - 1) - e;
          break;
        }
        if (lo > 0 && hi >= 0) {
          p = i - 1;
          r = (n - 1) - (i - 1);
          break;
        }
      }
    }
    out[k] = static_cast<T>(ic.max_out - ic.out(r));
  }
}

template <class T>
void invert_integer(const void* source, uint32_t n, unsigned out_bits, T* work, uint8_t* pending) {
  const T* s = static_cast<const T*>(source);
  IndexCoding ic;
  const unsigned v = 8 * sizeof(T);
  ic.init(n, v, out_bits == 0 || out_bits > v ? v : out_bits);
  std::memset(pending, 1, n);
  std::memset(work, 0, sizeof(T) * n);
  if (s[n - 1] > s[0]) {
    invert_increasing(s, ic, work, pending);
  } else {
    invert_decreasing(s, ic, work, pending);
  }
}

// The nearest source index of value x on a monotone float curve, ties to
// the lower index.
uint32_t nearest_index(const float* s, uint32_t n, bool increasing, double x) {
  for (uint32_t i = 0; i + 1 < n; ++i) {
    double a = s[i], b = s[i + 1];
    double lo = increasing ? x - a : a - x;
    double hi = increasing ? b - x : x - b;
    if (lo >= 0 && hi >= 0) return lo > hi ? i + 1 : i;
  }
  return 0;
}

void invert_float(const float* s, uint32_t n, float* out, uint8_t* pending) {
  const bool increasing = s[n - 1] > s[0];
  std::memset(pending, 1, kFloatCurveSize);
  for (uint32_t x = 0; x < kFloatCurveSize; ++x) out[x] = 0.0f;
  if (short_flat_end(leading_equal(s, n), n)) {
    out[0] = increasing ? 0.0f : 255.0f;
    pending[0] = 0;
  }
  if (short_flat_end(trailing_equal(s, n), n)) {
    out[kFloatCurveSize - 1] = increasing ? 255.0f : 0.0f;
    pending[kFloatCurveSize - 1] = 0;
  }
  const double low = increasing ? s[0] : s[n - 1];
  const double high = increasing ? s[n - 1] : s[0];
  for (uint32_t x = 0; x < kFloatCurveSize; ++x) {
    if (!pending[x]) continue;
    if (x < low) {
      out[x] = increasing ? 0.0f : 255.0f;
    } else if (x > high) {
      out[x] = increasing ? 255.0f : 0.0f;
    } else {
      out[x] = static_cast<float>(nearest_index(s, n, increasing, x));
    }
  }
}

// Bit conversion of a resampled value from s source bits.
struct ValueCoding {
  int a = 0;  // source bits minus value bits
  int b = 0;  // a + source bits
  uint32_t limit = 0;
  uint32_t conv(uint32_t x) const {
    uint32_t v;
    if (a >= 0) {
      v = x >> a;
    } else {
      v = x << -a;
      v |= b >= 0 ? x >> b : x << -b;
    }
    return v;
  }
  uint32_t clamp(uint32_t v) const { return v > limit ? limit : v; }
};

uint32_t sample(const void* table, uint32_t i, bool bytes) {
  return bytes ? static_cast<const uint8_t*>(table)[i] : static_cast<const uint16_t*>(table)[i];
}
void store(void* table, uint32_t i, uint16_t entry_bytes, uint32_t v) {
  if (entry_bytes == 1) {
    static_cast<uint8_t*>(table)[i] = static_cast<uint8_t>(v);
  } else {
    static_cast<uint16_t*>(table)[i] = static_cast<uint16_t>(v);
  }
}

}  // namespace
}  // namespace tw::tone

namespace tx = tw::tone;

ZYL_INTERNAL int MV(GammaInvert)(unsigned long* context, const void* source, void* destination,
                                 uint32_t entries, uint16_t entryBytes, uint16_t outputBits) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (source == nullptr || destination == nullptr || entries < 2) return zylErrBadArgument;
  if constexpr (!tw::config::kFloatCurveInversion) {
    if (entryBytes != 1) entryBytes = 2;
  }
  const bool as_float = entryBytes == 4;
  const size_t count = as_float ? tx::kFloatCurveSize : entries;
  const size_t value_bytes = as_float ? sizeof(float) : (entryBytes == 1 ? 1 : 2);
  size_t work_bytes = 0;
  if (!tw::checked_mul(count, value_bytes + 1, &work_bytes)) return zylErrNoMemory;
  tw::Owned<uint8_t> work = tw::ctx_new_array<uint8_t>(ctx, work_bytes);
  if (!work) return zylErrNoMemory;
  uint8_t* values = work.get();
  uint8_t* pending = values + count * value_bytes;
  if (entryBytes == 1) {
    tx::invert_integer<uint8_t>(source, entries, outputBits, values, pending);
  } else if (entryBytes == 2) {
    tx::invert_integer<uint16_t>(source, entries, outputBits,
                                 reinterpret_cast<uint16_t*>(values), pending);
  } else if (as_float) {
    tx::invert_float(static_cast<const float*>(source), entries, reinterpret_cast<float*>(values),
                     pending);
  } else {
    return zylErrCancelled;
  }
  std::memcpy(destination, values, count * value_bytes);
  return zylOK;
}

ZYL_INTERNAL int MV(TerPolateTable)(const void* source, uint32_t sourceEntries,
                                    uint32_t sourceFormat, void* destination,
                                    zylTableFormat format) {
  // Shapes no kernel has are refused rather than shifted past the word.
  if (destination == nullptr || format.indexBits > 16 || format.valueBits < 1 ||
      format.valueBits > 16 || (format.entryBytes != 1 && format.entryBytes != 2) ||
      (sourceEntries != 0 && source == nullptr))
    return zylErrBadArgument;
  const bool bytes = sourceFormat == tx::kMft1;
  const int s = bytes ? 8 : 16;
  const uint32_t m = 1u << format.indexBits;
  tx::ValueCoding vc;
  vc.a = s - format.valueBits;
  vc.b = vc.a + s;
  vc.limit = vc.conv((1u << s) - 1);

  if (sourceEntries == 0) {
    const int n = format.indexBits, b = format.valueBits;
    auto widen = [&](uint32_t i) -> uint32_t {
      if (b > n) {
        uint32_t v = i << (b - n);
        if (2 * n - b >= 0) v |= i >> (2 * n - b);
        return v;
      }
      return i >> (n - b);
    };
    const uint32_t limit = widen(m - 1);
    for (uint32_t i = 0; i < m; ++i) {
      uint32_t v = widen(i);
      tx::store(destination, i, format.entryBytes, v > limit ? limit : v);
    }
    return zylOK;
  }
  if (sourceEntries == 1) {
    // A single sample is a constant curve.
    const uint32_t v = vc.clamp(vc.conv(tx::sample(source, 0, bytes)));
    for (uint32_t i = 0; i < m; ++i) tx::store(destination, i, format.entryBytes, v);
    return zylOK;
  }
  if (sourceEntries == m) {
    if (vc.a == 0 && format.entryBytes == (bytes ? 1 : 2)) {
      tw::block_move(destination, source, static_cast<size_t>(m) * format.entryBytes);
      return zylOK;
    }
    for (uint32_t i = 0; i < m; ++i)
      tx::store(destination, i, format.entryBytes, vc.clamp(vc.conv(tx::sample(source, i, bytes))));
    return zylOK;
  }
  if (sourceEntries < m) {
    // Piecewise linear upsampling with a single-precision running value.
    const float r = static_cast<float>(m) / static_cast<float>(sourceEntries - 1);
    const float up = std::ldexp(1.0f, vc.a < 0 ? -vc.a : 0);
    const float down = std::ldexp(1.0f, vc.a >= 0 ? vc.a : 0);
    const float tail_scale = std::ldexp(1.0f, -vc.b);
    uint32_t j = 0;
    for (uint32_t i = 0; i + 1 < sourceEntries; ++i) {
      const bool last = i + 2 == sourceEntries;
      uint32_t end = last ? static_cast<uint32_t>(static_cast<float>(sourceEntries - 1) * r + 0.5f)
                          : static_cast<uint32_t>(static_cast<float>(i + 1) * r);
      if (end > m) end = m;
      const float a = static_cast<float>(tx::sample(source, i, bytes));
      const float b = static_cast<float>(tx::sample(source, i + 1, bytes));
      float step;
      if (vc.a < 0) {
        step = (b - a) / r;
      } else {
        step = (b - a + 1.0f) / (i == 0 ? r - 1.0f : r);
      }
      float v = a;
      for (; j < end; ++j, v += step) {
        float f;
        if (vc.a >= 0) {
          f = v / down;
        } else {
          f = v * up + v * tail_scale;
        }
        const uint32_t out = f <= 0.0f ? 0 : (f >= 4294967040.0f ? UINT32_MAX : static_cast<uint32_t>(f));
        tx::store(destination, j, format.entryBytes, vc.clamp(out));
      }
    }
    return zylOK;
  }
  // Downsampling: linear interpolation with rounding.
  for (uint32_t j = 0; j < m; ++j) {
    const float x = m == 1 ? 0.0f
                           : static_cast<float>(static_cast<double>(j) * (sourceEntries - 1) /
                                                (m - 1));
    uint32_t k = static_cast<uint32_t>(x);
    if (k > sourceEntries - 1) k = sourceEntries - 1;
    const float f = x - static_cast<float>(k);
    const float a = static_cast<float>(tx::sample(source, k, bytes));
    const float b = k < sourceEntries - 1 ? static_cast<float>(tx::sample(source, k + 1, bytes)) : a;
    const float v = a + (b - a) * f + 0.5f;
    const uint32_t value = v <= 0.0f ? 0 : static_cast<uint32_t>(v);
    tx::store(destination, j, format.entryBytes, vc.clamp(vc.conv(value)));
  }
  return zylOK;
}

ZYL_INTERNAL int MV(isLinear)(const void* tables, uint32_t entries, uint32_t format,
                              uint16_t channels) {
  if (format != tx::kMft1 || tables == nullptr) return 0;
  const uint8_t* t = static_cast<const uint8_t*>(tables);
  const uint32_t step = entries / 16;
  for (uint32_t c = 0; c < channels; ++c) {
    const uint8_t* table = t + static_cast<size_t>(c) * entries;
    if (entries == 0 || table[0] != 0) return 0;
    if (step == 0) continue;
    for (uint32_t i = step - 1; i < entries; i += step)
      if (table[i] != i) return 0;
  }
  return -1;
}
