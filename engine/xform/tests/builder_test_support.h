// Shared pieces of the transform-builder tests: small profiles built in
// memory, a profile held open for one test, and a readable dump of an item
// list (kind, channels, precisions, table sizes) that the tests compare and
// that the item_list tool prints for any profile mapping.
#ifndef TW_ENGINE_XFORM_TESTS_BUILDER_TEST_SUPPORT_H
#define TW_ENGINE_XFORM_TESTS_BUILDER_TEST_SUPPORT_H

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../../profile/tests/private_test_profiles.h"
#include "xform/items.h"
#include "zyl_xform.h"

namespace tw::xform::test {

using tw_test::Be;
using tw_test::sig;

// Holds a profile open from a memory block (kept alive beside it) or a file.
struct OpenProfile {
  zylContext* context = nullptr;
  std::vector<uint8_t> block;
  zylProfile* profile = nullptr;
  int result = -1;
  OpenProfile(zylContext* c, std::vector<uint8_t> bytes, uint32_t mode = zylAccessRead)
      : context(c), block(std::move(bytes)) {
    zylProfileDescriptor d = tw_test::memory_descriptor(block);
    result = ZYL_OpenProfile(c, &d, &profile, mode);
  }
  OpenProfile(zylContext* c, const std::string& path) : context(c) {
    zylProfileDescriptor d = tw_test::file_descriptor(path);
    result = ZYL_OpenProfile(c, &d, &profile, zylAccessRead);
  }
  ~OpenProfile() {
    if (profile != nullptr) ZYL_CloseProfile(context, profile);
  }
  OpenProfile(const OpenProfile&) = delete;
  OpenProfile& operator=(const OpenProfile&) = delete;
};

inline std::vector<uint8_t> xyz_tag(double x, double y, double z) {
  auto s15 = [](double v) { return uint32_t(int32_t(v * 65536.0 + (v < 0 ? -0.5 : 0.5))); };
  return Be().u32(sig("XYZ ")).u32(0).u32(s15(x)).u32(s15(y)).u32(s15(z)).bytes;
}
// 'curv' with the given entries: 0 entries identity, 1 entry a u8.8 gamma.
inline std::vector<uint8_t> curv_tag(const std::vector<uint16_t>& entries) {
  Be b;
  b.u32(sig("curv")).u32(0).u32(uint32_t(entries.size()));
  for (uint16_t e : entries) b.u16(e);
  while (b.bytes.size() % 4) b.u8(0);
  return b.bytes;
}
inline std::vector<uint16_t> ramp(uint32_t n) {
  std::vector<uint16_t> r(n);
  for (uint32_t i = 0; i < n; ++i)
    r[i] = uint16_t(n > 1 ? uint32_t(uint64_t(i) * 65535 / (n - 1)) : 0);
  return r;
}

// A matrix/TRC RGB display profile with sRGB-like colorants (D50-adapted)
// and the same curve on every channel.
inline tw_test::ProfileShape matrix_trc_shape(const std::vector<uint8_t>& curve) {
  tw_test::ProfileShape s;
  s.tag(sig("wtpt"), xyz_tag(0.9642, 1.0, 0.8249))
      .tag(sig("rXYZ"), xyz_tag(0.4361, 0.2225, 0.0139))
      .tag(sig("gXYZ"), xyz_tag(0.3851, 0.7169, 0.0971))
      .tag(sig("bXYZ"), xyz_tag(0.1431, 0.0606, 0.7141))
      .tag(sig("rTRC"), curve)
      .tag(sig("gTRC"), curve)
      .tag(sig("bTRC"), curve);
  return s;
}

// A lut8 ('mft1') or lut16 ('mft2') tag: identity matrix unless given,
// input and output curves (identity ramps unless `curved`), and a grid of
// `points` per axis whose samples follow a simple pattern.
inline std::vector<uint8_t> lut_tag(bool wide, unsigned in, unsigned out, unsigned points,
                                    bool curved = false, unsigned entries = 0) {
  Be b;
  b.u32(sig(wide ? "mft2" : "mft1"))
      .u32(0)
      .u8(uint8_t(in))
      .u8(uint8_t(out))
      .u8(uint8_t(points))
      .u8(0);
  for (int i = 0; i < 9; ++i) b.u32(i % 4 == 0 ? 0x10000 : 0);
  const unsigned n = wide ? (entries ? entries : 256) : 256;
  if (wide) b.u16(uint16_t(n)).u16(uint16_t(n));
  auto curve = [&](unsigned channels, bool bend) {
    for (unsigned c = 0; c < channels; ++c)
      for (unsigned i = 0; i < n; ++i) {
        double x = double(i) / (n - 1);
        if (bend) x = x * x;
        const uint32_t v = uint32_t(x * (wide ? 65535 : 255) + 0.5);
        if (wide)
          b.u16(uint16_t(v));
        else
          b.u8(uint8_t(v));
      }
  };
  curve(in, curved);
  uint64_t nodes = 1;
  for (unsigned i = 0; i < in; ++i) nodes *= points;
  for (uint64_t k = 0; k < nodes * out; ++k) {
    if (wide)
      b.u16(uint16_t(k * 977));
    else
      b.u8(uint8_t(k * 7));
  }
  curve(out, false);
  return b.bytes;
}

// Elements of a lutAtoB/lutBtoA tag built in the test. A curve set is a
// list of element bytes (one per channel); an empty set is absent.
struct AbShape {
  bool a_to_b = true;
  unsigned in = 3, out = 3;
  std::vector<std::vector<uint8_t>> a, m, b;
  std::vector<uint8_t> grid_points;  // empty: no grid
  unsigned grid_bytes = 1;
  bool matrix = false;
  std::vector<uint8_t> build() const {
    Be b_;
    b_.u32(sig(a_to_b ? "mAB " : "mBA ")).u32(0).u8(uint8_t(in)).u8(uint8_t(out)).u16(0);
    std::vector<uint8_t> body;
    auto place = [&](const std::vector<uint8_t>& bytes) -> uint32_t {
      if (bytes.empty()) return 0;
      while (body.size() % 4) body.push_back(0);
      const uint32_t at = uint32_t(32 + body.size());
      body.insert(body.end(), bytes.begin(), bytes.end());
      return at;
    };
    auto set = [](const std::vector<std::vector<uint8_t>>& curves) {
      std::vector<uint8_t> out;
      for (const auto& c : curves) {
        out.insert(out.end(), c.begin(), c.end());
        while (out.size() % 4) out.push_back(0);
      }
      return out;
    };
    const uint32_t ob = place(set(b));
    uint32_t om = 0;
    if (matrix) {
      Be mx;
      const double v[12] = {0.5, 0.25, 0.125, 0.1, 0.8, 0.1, 0.0, 0.1, 0.7, 0.01, 0.02, 0.03};
      for (double x : v) mx.u32(uint32_t(int32_t(x * 65536.0 + 0.5)));
      om = place(mx.bytes);
    }
    const uint32_t omc = place(set(m));
    uint32_t oc = 0;
    if (!grid_points.empty()) {
      Be g;
      for (unsigned i = 0; i < 16; ++i) g.u8(i < grid_points.size() ? grid_points[i] : 0);
      g.u8(uint8_t(grid_bytes)).u8(0).u8(0).u8(0);
      uint64_t nodes = 1;
      for (uint8_t p : grid_points) nodes *= p;
      for (uint64_t k = 0; k < nodes * (a_to_b ? out : out); ++k) {
        if (grid_bytes == 2)
          g.u16(uint16_t(k * 613));
        else
          g.u8(uint8_t(k * 5));
      }
      oc = place(g.bytes);
    }
    const uint32_t oa = place(set(a));
    b_.u32(ob).u32(om).u32(omc).u32(oc).u32(oa).raw(body);
    return b_.bytes;
  }
};
inline std::vector<uint8_t> para_tag(uint16_t type, std::vector<double> values) {
  Be b;
  b.u32(sig("para")).u32(0).u16(type).u16(0);
  for (double v : values) b.u32(uint32_t(int32_t(v * 65536.0 + (v < 0 ? -0.5 : 0.5))));
  return b.bytes;
}
inline std::vector<std::vector<uint8_t>> curves(unsigned n, const std::vector<uint8_t>& one) {
  return std::vector<std::vector<uint8_t>>(n, one);
}

// A signature as its four characters, '.' for those that do not print.
inline std::string four_cc(uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) {
    const char c = char(v >> (8 * i));
    s += (c >= 32 && c < 127) ? c : '.';
  }
  return s;
}

// One line for a mapping record: model, spaces, tag and what the private
// information and the bypass made of it.
inline std::string mapping_line(const zylProfileMapping& m) {
  char line[192];
  std::snprintf(line, sizeof line,
                "model %u %s -> %s tag %s subclass %u private mode %u version %08x bypass %u",
                m.model, four_cc(m.srcSpace).c_str(), four_cc(m.dstSpace).c_str(),
                four_cc(m.tagSignature).c_str(), m.subClass, m.privMode, m.privVersion,
                m.bypassFlag);
  return line;
}

inline std::string kind_name(uint32_t kind) {
  switch (kind) {
    case 0: return "matrix";
    case 1: return "lut";
    case 2: return "xyz2lab";
    case 3: return "gamma";
    case 4: return "table";
    case 12: return "table16";
    case 13: return "lut16";
    case 18: return "gray";
    case 22: return "matrix-gamut";
    case 27: return "black";
    case 40: return "matrix-float";
    default: return "kind" + std::to_string(kind);
  }
}

// One line per item: kind, channels, precisions and table sizes, in a form
// stable enough to compare in tests.
inline std::string describe_item(const zylXfromItemType& item) {
  char line[256];
  const zylItemType& d = item.data;
  switch (item.kind) {
    case 0:
    case 22:
    case 38:
    case 39:
    case 40:
      std::snprintf(line, sizeof line, "%s %u/%u/%u scale %u xyz %u mode %u",
                    kind_name(item.kind).c_str(), d.mtrx.inPrecision, d.mtrx.outPrecision,
                    d.mtrx.curvePrecision, d.mtrx.scaleType, d.mtrx.xyzMark, d.mtrx.matrixMode);
      break;
    case 1:
    case 13: {
      std::string points;
      for (unsigned i = 0; i < d.intrp.inChannels && i < 10; ++i)
        points += (i ? "x" : "") + std::to_string(d.intrp.gridPoints[i]);
      std::snprintf(line, sizeof line, "%s %u->%u grid %s %u/%u bytes %u pcs %d%s",
                    kind_name(item.kind).c_str(), d.intrp.inChannels, d.intrp.outChannels,
                    points.c_str(), d.intrp.inBits, d.intrp.outBits, d.intrp.entryBytes,
                    d.intrp.pcsEncoding, d.intrp.centre ? " centres" : "");
      break;
    }
    case 3: {
      std::string curves;
      for (unsigned i = 0; i < d.gamma.channels && i < 3; ++i) {
        char c[48];
        std::snprintf(c, sizeof c, " t%x:g%.4g", d.gamma.curveType[i], d.gamma.gamma[i]);
        curves += c;
      }
      std::snprintf(line, sizeof line, "gamma %u ch %u/%u%s", d.gamma.channels, d.gamma.inPrecision,
                    d.gamma.outPrecision, curves.c_str());
      break;
    }
    case 4:
    case 8:
    case 12:
      std::snprintf(line, sizeof line, "%s %u ch %u/%u entries %u x%u inv %d xyz %u gamut %d",
                    kind_name(item.kind).c_str(), d.updt.channels, d.updt.inPrecision,
                    d.updt.outPrecision, d.updt.entries, d.updt.entryBytes, d.updt.invert,
                    d.updt.xyzOutput, d.updt.gamutFlag);
      break;
    case 18:
    case 27:
      std::snprintf(line, sizeof line, "%s %u->%u %u/%u mode %u", kind_name(item.kind).c_str(),
                    d.gray.inChannels, d.gray.outChannels, d.gray.inPrecision, d.gray.outPrecision,
                    d.gray.mode);
      break;
    default: std::snprintf(line, sizeof line, "%s", kind_name(item.kind).c_str());
  }
  return line;
}

inline std::vector<std::string> describe(const zylXfromItemType* items, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(describe_item(items[i]));
  return out;
}

// Releases the tables of items [from, to) as the list release does.
inline void release_items(zylContext* context, zylXfromItemType* items, int from, int to) {
  auto list = std::make_unique<zylXformListType>();
  for (int i = from; i < to; ++i) {
    list->items[i] = items[i];
    list->alive[i] = -1;
  }
  list->count = uint16_t(to);
  MV(disposeXformList)(reinterpret_cast<unsigned long*>(context), list.get(), from);
  for (int i = from; i < to; ++i) items[i] = list->items[i];
}

// A full list of items. Items written past the last slot would land outside
// this block, where AddressSanitizer sees them.
struct ItemArray {
  std::unique_ptr<zylXfromItemType[]> items{new zylXfromItemType[kMaxItems]()};
  zylXfromItemType* get() { return items.get(); }
};

// Runs a model into a fresh item array from slot 0 and, when it succeeds,
// releases the tables of the items it wrote. Returns the model's result.
template <class Model>
int run_and_release(zylContext* context, Model model) {
  ItemArray a;
  int index = 0;
  const int result = model(a.get(), &index);
  if (result == zylOK) release_items(context, a.get(), 0, index);
  return result;
}

// The items the model of a profile mapping writes from slot *index on, as
// the builder asks for them with no flags; private sequences are not built
// here.
inline int mapping_items(zylContext* context, const zylProfileMapping& m, zylXfromItemType* items,
                         int* index) {
  unsigned long* words = reinterpret_cast<unsigned long*>(context);
  const zylMappingDescriptor d = descriptor_of(m);
  switch (m.model) {
    case 0:
      if (m.direction == 5) return MV(mappingMtrxGamutModel)(words, items, index, m.profile, d, 0);
      return MV(mappingMtrxModel)(words, items, index, m.profile, d, 0, nullptr, nullptr, 0,
                                  nullptr, 0);
    case 22: return MV(mappingMtrxGamutModel)(words, items, index, m.profile, d, 0);
    case 1:
      return MV(mappingIntrpModel)(words, items, index, m.profile, d, m.profile,
                                   m.dstSpace == tw::four_cc("XYZ "),
                                   m.srcSpace == tw::four_cc("XYZ "));
    case 18:
      return MV(mappingGrayModel)(words, items, index, m.profile, d, 0, m.srcSpace, m.dstSpace);
    default: return zylErrUnsupported;
  }
}

// A profile file as a caller outside the profile store names it: an access
// mode and no client version.
inline zylProfileDescriptor file_descriptor(const std::string& path,
                                            uint32_t mode = zylAccessRead) {
  zylProfileDescriptor d{};
  d.version = ZYL_DESCRIPTOR_VERSION;
  d.locationType = zylLocationFile;
  d.accessMode = mode;
  std::snprintf(d.location.path, sizeof d.location.path, "%s", path.c_str());
  return d;
}

// The 8-bit inputs of every node of a grid of `points` a side over `in`
// channels, interleaved, the last input fastest.
inline std::vector<uint8_t> grid_node_inputs(int in, int points) {
  size_t nodes = 1;
  for (int a = 0; a < in; ++a) nodes *= size_t(points);
  std::vector<uint8_t> src(nodes * size_t(in));
  const size_t step = 256 / size_t(points - 1);
  for (size_t n = 0; n < nodes; ++n) {
    size_t rest = n;
    for (int a = in - 1; a >= 0; --a) {
      src[n * size_t(in) + size_t(a)] =
          uint8_t(std::min<size_t>((rest % size_t(points)) * step, 255));
      rest /= size_t(points);
    }
  }
  return src;
}

// Interleaved 8-bit pixels of `in` channels through a transform, as one
// extended pixel map; *dst gets `out` channels a pixel. Returns the call's
// result.
inline int match_8bit(zylContext* context, zylXformOperType* x, std::vector<uint8_t> src,
                      int in, int out, std::vector<uint8_t>* dst) {
  const size_t pixels = src.size() / size_t(in);
  dst->assign(pixels * size_t(out), 0);
  zylExPixmap s{}, d{};
  s.version = d.version = 1;
  s.channelCount = uint16_t(in);
  d.channelCount = uint16_t(out);
  for (int c = 0; c < in; ++c) s.channelBase[c] = src.data() + c, s.bitsPerChannel[c] = 8;
  for (int c = 0; c < out; ++c) d.channelBase[c] = dst->data() + c, d.bitsPerChannel[c] = 8;
  s.pixelCount = d.pixelCount = uint32_t(pixels);
  s.bytesPerPixel = uint16_t(in);
  d.bytesPerPixel = uint16_t(out);
  return ZYL_MatchPixmapExt(context, x, &s, &d, nullptr, 0);
}

}  // namespace tw::xform::test

#endif
