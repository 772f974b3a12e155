// Small construction lists for the tests of the list passes: items are
// written with the fields the passes read, tables come from the test
// context's allocator (so the counting allocator sees every one), and a
// one-line dump of the alive items is what the table tests compare.
#ifndef TW_ENGINE_XFORM_TESTS_LIST_TEST_SUPPORT_H
#define TW_ENGINE_XFORM_TESTS_LIST_TEST_SUPPORT_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "xform/list_passes.h"

namespace tw::xform::test {

// Owns the list it builds: items are appended in call order, every table comes from the context
// allocator, and the destructor disposes the whole list through the engine, so tables need no
// separate freeing.
struct ListBuilder {
  zylContext* context;
  std::unique_ptr<zylXformListType> list{new zylXformListType()};

  // Alive items are marked -1 and dead ones 0; the dumps test only for nonzero.
  zylXfromItemType& add(uint32_t kind, bool alive = true) {
    const int i = list->count++;
    list->items[i].kind = kind;
    list->alive[i] = alive ? -1 : 0;
    return list->items[i];
  }
  template <class T>
  T* table(size_t count) {
    return static_cast<T*>(tw::ctx_alloc(context, count * sizeof(T)));
  }
  mtrxDataType& matrix(uint32_t kind, uint16_t in, uint16_t out, uint32_t scale = 0,
                       bool identity = true, bool alive = true) {
    mtrxDataType& m = add(kind, alive).data.mtrx;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m.matrix[r][c] = identity ? (r == c ? 1.0f : 0.0f) : 0.25f * (r + 1) + 0.125f * c;
    m.gamma[0] = m.gamma[1] = m.gamma[2] = -1.0f;
    m.inPrecision = in;
    m.outPrecision = out;
    m.curvePrecision = out;
    m.scaleType = scale;
    return m;
  }
  // A 1-D item in the adjusted form: 2^in u16 entries per channel; `shape`
  // gives entry k of channel c.
  template <class Shape>
  updtDataType& table1d(uint32_t kind, uint16_t in, uint16_t out, uint16_t channels, Shape shape) {
    updtDataType& t = add(kind).data.updt;
    // With in = 8 there are 256 entries a channel, and channel c starts at c * 256 in the one
    // allocation.
    const uint32_t n = 1u << in;
    auto* e = table<uint16_t>(size_t(n) * channels);
    for (uint32_t c = 0; c < channels; ++c)
      for (uint32_t k = 0; k < n; ++k) e[c * n + k] = static_cast<uint16_t>(shape(c, k));
    t.table = e;
    t.inPrecision = in;
    t.outPrecision = out;
    t.channels = channels;
    t.entries = n;
    t.entryBytes = 2;
    return t;
  }
  updtDataType& identity1d(uint32_t kind, uint16_t in, uint16_t out, uint16_t channels = 3) {
    return table1d(kind, in, out, channels,
                   [&](uint32_t, uint32_t k) { return identity_code(k, in, out); });
  }
  intrpDataType& lut(uint32_t kind, uint16_t in_bits, uint16_t out_bits, uint16_t inputs = 3,
                     uint16_t outputs = 3, uint16_t points = 2) {
    intrpDataType& g = add(kind).data.intrp;
    // The node count is points raised to the number of inputs; with the defaults, 2^3 = 8 nodes
    // times 3 outputs at 1 byte gives a zeroed 24-byte grid, and out_bits above 8 doubles the
    // entry size.
    size_t nodes = 1;
    for (int a = 0; a < inputs; ++a) {
      g.gridPoints[a] = points;
      nodes *= points;
    }
    const uint16_t bytes = out_bits > 8 ? 2 : 1;
    g.grid = table<uint8_t>(nodes * outputs * bytes);
    std::memset(g.grid, 0, nodes * outputs * bytes);
    g.inChannels = inputs;
    g.outChannels = outputs;
    g.inBits = in_bits;
    g.outBits = out_bits;
    g.entryBytes = bytes;
    return g;
  }
  gammaDataType& gamma(uint16_t in, uint16_t out, uint16_t channels = 3) {
    gammaDataType& g = add(3).data.gamma;
    // All ten gamma slots are set to 2.2 whatever `channels` is.
    for (int c = 0; c < 10; ++c) g.gamma[c] = 2.2f;
    g.inPrecision = in;
    g.outPrecision = out;
    g.channels = channels;
    return g;
  }
  ~ListBuilder() { MV(disposeXformList)(as_words(context), list.get(), 0); }
};

// Alive items as "kind:in>out" (matrices add "/s<scale>"), space-separated.
inline std::string dump(const zylXformListType& list) {
  std::string s;
  for (int i = 0; i < list.count; ++i) {
    if (list.alive[i] == 0) continue;
    const zylItemType& d = list.items[i].data;
    const uint32_t k = list.items[i].kind;
    char buf[64];
    switch (k) {
      case 0: case 22: case 40:
        std::snprintf(buf, sizeof buf, "M%u:%u>%u/s%u", k, d.mtrx.inPrecision, d.mtrx.outPrecision,
                      d.mtrx.scaleType);
        break;
      case 1: case 13: std::snprintf(buf, sizeof buf, "L%u:%u>%u", k, d.intrp.inBits, d.intrp.outBits); break;
      case 3: std::snprintf(buf, sizeof buf, "G:%u>%u", d.gamma.inPrecision, d.gamma.outPrecision); break;
      case 4: case 8: case 12:
        std::snprintf(buf, sizeof buf, "T%u:%u>%u", k, d.updt.inPrecision, d.updt.outPrecision);
        break;
      case 23: std::snprintf(buf, sizeof buf, "A:%d>%d", d.cat.inPrecision, d.cat.outPrecision); break;
      case 18: std::snprintf(buf, sizeof buf, "Y%u:%u>%u", d.gray.mode, d.gray.inPrecision, d.gray.outPrecision); break;
      default: std::snprintf(buf, sizeof buf, "K%u", k); break;
    }
    if (!s.empty()) s += ' ';
    s += buf;
  }
  return s;
}

}  // namespace tw::xform::test

#endif
