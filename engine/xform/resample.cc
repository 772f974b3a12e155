// Grid resampling to new point counts and re-encoding of grid entries to
// the bit depth the kernels read.
//
// Resampling places the new nodes on a fixed-point scale U (65536 for
// 2-byte entries, 256 for 1-byte ones) and interpolates each one
// multilinearly in the old cell that holds it, reducing the 2^d corners
// pairwise, last axis first. Multilinear interpolation is exact for affine
// data, and the last node of every axis is placed on the old grid's last
// node (fraction 1 in the last cell), so end values survive unchanged.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "xform/list_passes.h"

namespace {

constexpr int kMaxInputs = 10;

// Per axis and new node index: the old cell holding the node and the
// fraction within it.
struct AxisPlace {
  uint32_t cell;
  float fraction;
};

// Node counts and entry counts of a grid in 64 bits; false past `cap`.
bool node_count(const unsigned short* points, unsigned inputs, uint64_t* nodes) {
  uint64_t n = 1;
  for (unsigned a = 0; a < inputs; ++a) {
    if (points[a] < 2 || __builtin_mul_overflow(n, uint64_t(points[a]), &n)) return false;
  }
  *nodes = n;
  return true;
}

template <class Entry>
void resample(const Entry* source, Entry* target, const unsigned short* old_points,
              const unsigned short* new_points, unsigned d, unsigned c, const AxisPlace* places,
              const uint32_t* place_start, const size_t* corner_offset, float* values) {
  const float top = sizeof(Entry) == 2 ? 65535.0f : 255.0f;
  size_t stride[kMaxInputs];
  size_t s = c;
  for (int a = int(d) - 1; a >= 0; --a) {
    stride[a] = s;
    s *= old_points[a];
  }
  uint32_t index[kMaxInputs] = {};
  const unsigned corners = 1u << d;
  size_t out = 0;
  for (;;) {
    size_t base = 0;
    for (unsigned a = 0; a < d; ++a) base += places[place_start[a] + index[a]].cell * stride[a];
    for (unsigned ch = 0; ch < c; ++ch) {
      for (unsigned k = 0; k < corners; ++k) values[k] = float(source[base + corner_offset[k] + ch]);
      // Corner bit 0 is the last axis: reduce it first.
      unsigned live = corners;
      for (int a = int(d) - 1; a >= 0; --a) {
        const float f = places[place_start[a] + index[a]].fraction;
        live /= 2;
        for (unsigned k = 0; k < live; ++k)
          values[k] = values[2 * k] * (1.0f - f) + values[2 * k + 1] * f;
      }
      float v = values[0] + 0.5f;
      if (v > top) v = top;
      if (v < 0.0f) v = 0.0f;
      target[out++] = static_cast<Entry>(v);
    }
    int a = int(d) - 1;
    while (a >= 0 && ++index[a] == new_points[a]) index[a--] = 0;
    if (a < 0) break;
  }
}

}  // namespace

ZYL_INTERNAL int MV(nBstretchnDTbl)(unsigned long* context, unsigned short* oldGridPoints,
                                    unsigned short* newGridPoints, void* grid,
                                    unsigned long inChannels, unsigned long outChannels,
                                    unsigned long entryBytes, void** result) {
  if (result != nullptr) *result = nullptr;
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (result == nullptr || oldGridPoints == nullptr || newGridPoints == nullptr)
    return zylErrBadArgument;
  if (inChannels < 1 || inChannels > kMaxInputs || outChannels < 1 || outChannels > 0xFFFF ||
      (entryBytes != 1 && entryBytes != 2))
    return zylErrMalformed;
  const auto d = static_cast<unsigned>(inChannels);
  const auto c = static_cast<unsigned>(outChannels);
  uint64_t old_nodes = 0, new_nodes = 0;
  if (!node_count(oldGridPoints, d, &old_nodes) || !node_count(newGridPoints, d, &new_nodes))
    return zylErrMalformed;
  // Bounded before anything is allocated: the new grid's size and the
  // corner reads it costs.
  uint64_t entries = 0;
  if (__builtin_mul_overflow(new_nodes, uint64_t(c), &entries) ||
      entries > tw::xform::kMaxResampledEntries ||
      (entries << d) > tw::xform::kMaxResampleCornerReads)
    return zylErrNoMemory;
  tw::Owned<uint8_t> target = tw::ctx_new_array<uint8_t>(ctx, size_t(entries) * entryBytes);
  if (!target) return zylErrNoMemory;
  // One work block: corner offsets, corner values, per-axis start of the
  // placement rows, and the placements of every new node index.
  size_t placements = 0;
  for (unsigned a = 0; a < d; ++a) placements += newGridPoints[a];
  const unsigned corners = 1u << d;
  const size_t work_bytes = corners * sizeof(size_t) + corners * sizeof(float) +
                            kMaxInputs * sizeof(uint32_t) + placements * sizeof(AxisPlace);
  tw::Owned<uint8_t> work = tw::ctx_new_array<uint8_t>(ctx, work_bytes);
  if (!work) return zylErrNoMemory;
  if (grid == nullptr) return zylErrMissing;
  auto* corner_offset = reinterpret_cast<size_t*>(work.get());
  auto* values = reinterpret_cast<float*>(corner_offset + corners);
  auto* place_start = reinterpret_cast<uint32_t*>(values + corners);
  auto* places = reinterpret_cast<AxisPlace*>(place_start + kMaxInputs);

  // Old strides (in entries) give the corner offsets; corner bit b is axis
  // d - 1 - b.
  size_t stride = c;
  size_t axis_stride[kMaxInputs];
  for (int a = int(d) - 1; a >= 0; --a) {
    axis_stride[a] = stride;
    stride *= oldGridPoints[a];
  }
  for (unsigned k = 0; k < corners; ++k) {
    size_t offset = 0;
    for (unsigned b = 0; b < d; ++b)
      if (k & (1u << b)) offset += axis_stride[d - 1 - b];
    corner_offset[k] = offset;
  }

  // Node k of an axis of Q points sits at k U / (Q - 1) on the U scale, in
  // exact integers, so no step error accumulates along the axis; from
  // U - 1 on (the last node) it is the last old cell at fraction 1.
  const uint64_t scale = entryBytes == 2 ? 65536 : 256;
  uint32_t next = 0;
  for (unsigned a = 0; a < d; ++a) {
    place_start[a] = next;
    const unsigned p = oldGridPoints[a], q = newGridPoints[a];
    const float old_step = float(scale) / float(p - 1);
    for (unsigned k = 0; k < q; ++k) {
      AxisPlace& place = places[next++];
      const uint64_t position_q = uint64_t(k) * scale / (q - 1);
      if (k == q - 1 || position_q >= scale - 1) {
        place = {p - 2, 1.0f};
        continue;
      }
      const float position = float(position_q);
      uint32_t cell = static_cast<uint32_t>(position / old_step);
      if (cell > p - 2) cell = p - 2;
      float fraction = (position - float(cell) * old_step) / old_step;
      if (fraction < 0.0f) fraction = 0.0f;
      if (fraction > 1.0f) fraction = 1.0f;
      place = {cell, fraction};
    }
  }
  if (entryBytes == 2)
    resample(static_cast<const uint16_t*>(grid), reinterpret_cast<uint16_t*>(target.get()),
             oldGridPoints, newGridPoints, d, c, places, place_start, corner_offset, values);
  else
    resample(static_cast<const uint8_t*>(grid), target.get(), oldGridPoints, newGridPoints, d, c,
             places, place_start, corner_offset, values);
  *result = target.release();
  return zylOK;
}

namespace {

inline uint32_t at_most(uint32_t v, uint32_t max) { return v > max ? max : v; }

// In-place narrowing of 2-byte entries by h bits, by encoding. Encodings 1
// and 3 treat the first output of a node (Lab's L*) apart from the others.
void narrow_in_place16(uint16_t* e, size_t count, unsigned c, unsigned h, unsigned o,
                       int encoding) {
  const uint32_t max = (uint32_t(1) << o) - 1;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = e[i];
    const bool first = i % c == 0;
    uint32_t r;
    switch (encoding) {
      case 1:
        r = first ? static_cast<uint32_t>(std::min(double(v) / 65280.0 * max, double(max)))
                  : at_most(v >> h, max);
        break;
      case 2: r = at_most((v | (v >> 8)) >> h, max); break;
      case 3: r = first ? at_most(v >> h, max) : at_most((v >> 8) << (8 - h), max); break;
      case 4: r = at_most(v >> h, max); break;
      default: r = at_most((v + (uint32_t(1) << (h - 1))) >> h, max); break;
    }
    e[i] = static_cast<uint16_t>(r);
  }
}

}  // namespace

ZYL_INTERNAL int MV(readjustIntrpTbl)(unsigned long* context, void* grid,
                                      unsigned short* gridPoints, unsigned short inChannels,
                                      unsigned short outChannels, unsigned short outBits,
                                      unsigned short entryBytes, short encoding, void** result) {
  if (result != nullptr) *result = nullptr;
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (result == nullptr || gridPoints == nullptr) return zylErrBadArgument;
  if (inChannels < 1 || inChannels > kMaxInputs || outChannels < 1 || outBits < 1 ||
      outBits > 16 || (entryBytes != 1 && entryBytes != 2))
    return zylErrMalformed;
  uint64_t nodes = 0, count = 0;
  if (!node_count(gridPoints, inChannels, &nodes) ||
      __builtin_mul_overflow(nodes, uint64_t(outChannels), &count) || count > SIZE_MAX / 2)
    return zylErrMalformed;
  const unsigned o = outBits;
  const unsigned f = (o + 7) / 8;
  const unsigned c = outChannels;
  if (entryBytes != f) {
    tw::Owned<uint8_t> fresh = tw::ctx_new_array<uint8_t>(ctx, size_t(count) * f);
    if (!fresh) return zylErrNoMemory;
    if (grid == nullptr) return zylErrMissing;
    if (entryBytes == 1) {
      // Widening to o > 8 bits: replicate the top bits into the new low
      // bits, except for the a* b* outputs of an 8-bit Lab grid, whose
      // 128 must stay the neutral 128 << (o - 8).
      const auto* in = static_cast<const uint8_t*>(grid);
      auto* out = reinterpret_cast<uint16_t*>(fresh.get());
      const bool lab = encoding != 0 && c == 3;
      for (size_t i = 0; i < count; ++i) {
        const uint32_t b = in[i];
        out[i] = static_cast<uint16_t>(lab && i % c != 0 ? b << (o - 8)
                                                         : (b << (o - 8)) | (b >> (16 - o)));
      }
    } else {
      const auto* in = static_cast<const uint16_t*>(grid);
      uint8_t* out = fresh.get();
      const uint32_t max = (uint32_t(1) << o) - 1;
      for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(at_most((in[i] + (uint32_t(1) << (15 - o))) >> (16 - o), max));
    }
    *result = fresh.release();
    return zylOK;
  }
  if (8 * entryBytes <= o) return zylOK;
  if (grid == nullptr) return zylErrMissing;
  const unsigned h = 8 * entryBytes - o;
  if (entryBytes == 1) {
    auto* e = static_cast<uint8_t*>(grid);
    const uint32_t max = (uint32_t(1) << o) - 1;
    for (size_t i = 0; i < count; ++i)
      e[i] = static_cast<uint8_t>(at_most((e[i] + (uint32_t(1) << (h - 1))) >> h, max));
  } else {
    narrow_in_place16(static_cast<uint16_t*>(grid), size_t(count), c, h, o, encoding);
  }
  return zylOK;
}
