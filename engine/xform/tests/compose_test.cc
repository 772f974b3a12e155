// Grid composition: the composed transform against the chain it replaces,
// exactly at the grid nodes and closely between them; the grid size by
// inputs and flags; the draft operation; the 16-bit composition of XYZ
// sides; refusals, and every allocation failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bind_test_support.h"
#include "xform/compose.h"
#include "xform/link.h"
#include "zyl_xform.h"

namespace {

using tw::xform::test::sig4;

class Compose : public tw::xform::test::ListBindTest {
 protected:
  void reset(uint32_t src, uint32_t dst) {
    std::memset(list_.get(), 0, sizeof *list_);
    list_->firstSrcSpace = src;
    list_->curSpace = dst;
    list_->lastDirection = 2;
    list_->maxChannels = 4;
  }

  // A per-channel 8-bit table (weight 1): a gentle curve, so that the chain
  // is not linear between the composed grid's nodes.
  void add_curves(int channels) {
    updtDataType& u = add(4).data.updt;
    u.channels = uint16_t(channels);
    u.inPrecision = 8;
    u.outPrecision = 8;
    u.entries = 256;
    u.entryBytes = 2;
    uint16_t* t = table<uint16_t>(size_t(channels) * 256);
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < 256; ++i)
        t[c * 256 + i] = uint16_t(std::lround(255.0 * std::pow(i / 255.0, 0.8 + 0.1 * c)));
    u.table = t;
  }

  // An 8-bit lookup table (weight 3) of `in` inputs on `points` points; with
  // `rough` its nodes are scrambled, else a smooth function of the inputs.
  void add_lut(int in, int out, int points, bool rough) {
    intrpDataType& d = add(1).data.intrp;
    d.inChannels = uint16_t(in);
    d.outChannels = uint16_t(out);
    d.inBits = 8;
    d.outBits = 8;
    d.entryBytes = 1;
    size_t nodes = 1;
    for (int a = 0; a < in; ++a) {
      d.gridPoints[a] = uint16_t(points);
      nodes *= size_t(points);
    }
    uint8_t* g = table<uint8_t>(nodes * size_t(out));
    for (size_t n = 0; n < nodes; ++n) {
      size_t rest = n;
      double sum = 0;
      for (int a = in - 1; a >= 0; --a) {
        sum += double(rest % size_t(points)) / (points - 1) * (a + 1);
        rest /= size_t(points);
      }
      for (int o = 0; o < out; ++o) {
        // sum / (in (in + 1) / 2) runs over 0..1: half a wave at most.
        const double t = sum * 2.0 / (in * (in + 1.0));
        const double v = 0.5 + 0.4 * std::sin(1.5 * t + o);
        g[n * size_t(out) + size_t(o)] =
            rough ? uint8_t((n * 37 + size_t(o) * 101 + 13) & 255) : uint8_t(std::lround(255 * v));
      }
    }
    d.grid = g;
  }

  // Builds the list twice through `make`, binds it plain and with `flags`.
  template <class Make>
  void bind_both(Make make, uint32_t flags, zylXformOperType** plain, zylXformOperType** composed) {
    int bound = -1;
    make();
    ASSERT_EQ(bind(0, plain, &bound), zylOK);
    MV(disposeXformList)(words(), list_.get(), bound);
    make();
    ASSERT_EQ(bind(flags, composed, &bound), zylOK);
    MV(disposeXformList)(words(), list_.get(), bound);
  }

  // Runs 8-bit interleaved pixels of `in` channels through the transform.
  std::vector<uint8_t> run8(zylXformOperType* xform, const std::vector<uint8_t>& in_px, int in,
                            int out) {
    const size_t pixels = in_px.size() / size_t(in);
    std::vector<uint8_t> src = in_px, dst(pixels * size_t(out));
    auto map = [&](std::vector<uint8_t>& px, int channels) {
      zylExPixmap m{};
      m.version = 1;
      m.channelCount = uint16_t(channels);
      for (int c = 0; c < channels; ++c) {
        m.channelBase[c] = px.data() + c;
        m.bitsPerChannel[c] = 8;
      }
      m.pixelCount = uint32_t(pixels);
      m.bytesPerPixel = uint16_t(channels);
      return m;
    };
    zylExPixmap sm = map(src, in), dm = map(dst, out);
    EXPECT_EQ(ZYL_MatchPixmapExt(context_, xform, &sm, &dm, nullptr, 0), zylOK);
    return dst;
  }
};

// The 8-bit grid values on `points` points: 0, d, 2d, ..., 255.
std::vector<uint8_t> node_inputs(int in, int points) {
  const int step = 256 / (points - 1);
  size_t nodes = 1;
  for (int a = 0; a < in; ++a) nodes *= size_t(points);
  std::vector<uint8_t> px(nodes * size_t(in));
  for (size_t n = 0; n < nodes; ++n) {
    size_t rest = n;
    for (int a = in - 1; a >= 0; --a) {
      px[n * size_t(in) + size_t(a)] = uint8_t(std::min<size_t>((rest % size_t(points)) * step, 255));
      rest /= size_t(points);
    }
  }
  return px;
}

TEST(ComposeGrid, PointsByInputsAndFlags) {
  struct Row {
    const char* why;
    int inputs;
    uint32_t flags;
    int centre;
    int points;
  } rows[] = {
      {"RGB to CMYK composed", 3, 0x2, -1, 17},
      {"RGB to CMYK composed on the large grid", 3, 0x22, -1, 33},
      {"CMYK source", 4, 0x2, 0, 9},
      {"CMYK source, large grid", 4, 0x22, 0, 17},
      {"gray", 1, 0x2, 0, 33},
      {"five inputs", 5, 0x2, 0, 5},
      {"six inputs, large grid", 6, 0x22, 0, 9},
      {"seven inputs", 7, 0x2, 0, 5},
      {"seven inputs, large grid", 7, 0x22, 0, 5},
      {"ten inputs", 10, 0x2, 0, 5},
      {"draft takes 33 for three inputs", 3, 0x1, -1, 33},
      {"draft with the large grid", 3, 0x21, -1, 33},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(tw::xform::compose_grid_points(r.inputs, r.flags, r.centre), r.points);
  }
}

TEST(ComposeGrid, WritersLayNodesLastInputFastest) {
  // 8-bit, three inputs on 17 points.
  std::vector<uint8_t> image(4 * 4913);
  zylExPixmap src{}, dst{};
  ASSERT_EQ(MV(genGridImage)(&src, &dst, 3, 4, image.data(), 17, 4913, 4, 0), 0);
  EXPECT_EQ(src.channelCount, 3);
  EXPECT_EQ(src.bytesPerPixel, 3);
  EXPECT_EQ(dst.channelCount, 4);
  EXPECT_EQ(dst.bytesPerPixel, 4);
  EXPECT_EQ(src.channelBase[2], image.data() + 2);
  EXPECT_EQ(src.pixelCount, 4913u);
  EXPECT_EQ(node_inputs(3, 17), std::vector<uint8_t>(image.begin(), image.begin() + 3 * 4913));
  // Cell centres of a 17-point grid: 8, 24, ..., 248 (16 a side).
  std::vector<uint8_t> centres(3 * 4096);
  ASSERT_EQ(MV(genGridImage)(&src, &dst, 3, 3, centres.data(), 17, 4096, 3, 8), 0);
  EXPECT_EQ(centres[0], 8);
  EXPECT_EQ(centres[2], 8);
  EXPECT_EQ(centres[5], 24);
  EXPECT_EQ(centres[3 * 4095], 248);

  // 16-bit at 11 bits: 0, 128, ..., 1920, 2047; cell centres from 64.
  std::vector<uint16_t> wide(4 * 17);
  ASSERT_EQ(MV(genGridImageHQ)(&src, &dst, 1, 1, wide.data(), 17, 17, 0, 11), 0);
  EXPECT_EQ(src.bytesPerPixel, 2);
  EXPECT_EQ(src.bitsPerChannel[0], 16);
  EXPECT_EQ(wide[1], 128);
  EXPECT_EQ(wide[15], 1920);
  EXPECT_EQ(wide[16], 2047);
  ASSERT_EQ(MV(genGridImageHQ)(&src, &dst, 1, 1, wide.data(), 16, 16, 1, 11), 0);
  EXPECT_EQ(wide[0], 64);
  EXPECT_EQ(wide[15], 64 + 15 * 128);
}

// Composed and uncomposed agree exactly at the nodes of the composed grid,
// and within 2 codes off them, for each input count the grids lay out.
TEST_F(Compose, ExactAtNodesAndCloseBetween) {
  struct Row {
    const char* why;
    const char* src;
    const char* dst;
    int in, out;
    uint32_t flags;
    int points;
    int off_node_codes;
  } rows[] = {
      {"RGB to CMYK", "RGB ", "CMYK", 3, 4, 0x2, 17, 2},
      {"RGB to CMYK, large grid", "RGB ", "CMYK", 3, 4, 0x22, 33, 2},
      {"CMYK to RGB", "CMYK", "RGB ", 4, 3, 0x2, 9, 2},
      {"CMYK to CMYK, large grid", "CMYK", "CMYK", 4, 4, 0x22, 17, 2},
      {"gray to gray", "GRAY", "GRAY", 1, 1, 0x2, 33, 2},
      // Five points a side resample the chain's 9-point table coarsely.
      {"five inputs to RGB", "5CLR", "RGB ", 5, 3, 0x2, 5, 3},
  };
  for (const Row& r : rows) {
    for (bool rough : {true, false}) {
      SCOPED_TRACE(testing::Message() << r.why << (rough ? ", scrambled table" : ", smooth table"));
      auto make = [&] {
        reset(sig4(*reinterpret_cast<const char(*)[5]>(r.src)),
              sig4(*reinterpret_cast<const char(*)[5]>(r.dst)));
        list_->maxChannels = uint16_t(std::max({4, r.in, r.out}));
        add_curves(r.in);
        add_lut(r.in, r.out, 9, rough);
      };
      zylXformOperType *plain = nullptr, *composed = nullptr;
      bind_both(make, r.flags, &plain, &composed);
      ASSERT_NE(composed, nullptr);
      EXPECT_EQ(composed->opCount, 1);
      EXPECT_EQ(composed->flags, r.flags);
      EXPECT_EQ(composed->composing, 0u);
      EXPECT_EQ(plain->opCount, 2);

      const std::vector<uint8_t> nodes = node_inputs(r.in, r.points);
      EXPECT_EQ(run8(composed, nodes, r.in, r.out), run8(plain, nodes, r.in, r.out));
      if (!rough) {
        std::mt19937 random(r.in * 10 + r.out);
        std::vector<uint8_t> colours(size_t(r.in) * 2000);
        for (uint8_t& v : colours) v = uint8_t(random());
        const std::vector<uint8_t> a = run8(composed, colours, r.in, r.out);
        const std::vector<uint8_t> b = run8(plain, colours, r.in, r.out);
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
        EXPECT_LE(worst, r.off_node_codes);
      }
      ZYL_DisposeXform(context_, plain);
      ZYL_DisposeXform(context_, composed);
    }
  }
}

TEST_F(Compose, InfoReportsCallerFlagsAndOneOperation) {
  reset(sig4("RGB "), sig4("CMYK"));
  list_->privMode = 2;  // adds 0x8 to the bound flags, not to the caller's
  add_curves(3);
  add_lut(3, 4, 9, false);
  zylXformOperType* xform = nullptr;
  int bound = -1;
  ASSERT_EQ(bind(0x2 | 0x1000, &xform, &bound), zylOK);
  zylXformInfo info{};
  ASSERT_EQ(ZYL_GetXformInfo(context_, xform, &info), zylOK);
  EXPECT_EQ(info.flags, 0x2u | 0x1000u);
  EXPECT_EQ(xform->opCount, 1);
  release(xform, bound);
}

TEST_F(Compose, LightChainsAndGamutChecksStayAsBound) {
  struct Row {
    const char* why;
    int lut_items, curve_items;
    uint32_t last_direction;
    uint16_t ops;
  } rows[] = {
      {"two curve tables weigh 2", 0, 2, 2, 2},
      {"a gamut check chain", 1, 1, 5, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    reset(sig4("RGB "), sig4("RGB "));
    list_->lastDirection = r.last_direction;
    for (int i = 0; i < r.curve_items; ++i) add_curves(3);
    for (int i = 0; i < r.lut_items; ++i) add_lut(3, 3, 9, false);
    zylXformOperType* xform = nullptr;
    int bound = -1;
    ASSERT_EQ(bind(0x2, &xform, &bound), zylOK);
    EXPECT_EQ(xform->opCount, r.ops);
    EXPECT_EQ(xform->flags & 0x2u, 0u);
    release(xform, bound);
  }
}

TEST_F(Compose, Draft) {
  struct Row {
    const char* why;
    const char* dst;
    int out;
    uint32_t flags;
    int result;
    int direction;         // in the draft kernel's Init record
    uint32_t flags_after;  // as the record keeps them
  } rows[] = {
      {"RGB to CMY", "CMY ", 3, 0x1, zylOK, -1, 0x1},
      {"RGB to RGB", "RGB ", 3, 0x1, zylOK, +1, 0x1},
      // Sampled through the float kernels, then run on compact pixels: the
      // record drops the float flag, else the drivers would hand the draft
      // kernel float pixels.
      {"RGB to CMY, sampled with floats", "CMY ", 3, 0x5, zylOK, -1, 0x1},
      {"a CMYK destination has no draft operation", "CMYK", 4, 0x1, zylErrUnsupported, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    auto make = [&] {
      reset(sig4("RGB "), sig4(*reinterpret_cast<const char(*)[5]>(r.dst)));
      add_curves(3);
      add_lut(3, r.out, 9, false);
    };
    zylXformOperType spaces{};
    spaces.dstSpace = sig4(*reinterpret_cast<const char(*)[5]>(r.dst));
    spaces.srcSpace = sig4("RGB ");
    zylInitDraftRGB2CMYType record{};
    uint8_t table[1] = {};
    EXPECT_EQ(tw::xform::draft_record(spaces, table, &record), r.result);
    if (r.result == zylOK) {
      EXPECT_EQ(record.direction, r.direction);
      EXPECT_EQ(record.gridPoints, 33);
    }
    zylXformOperType* plain = nullptr;
    zylXformOperType* draft = nullptr;
    int bound = -1;
    make();
    ASSERT_EQ(bind(r.flags & ZYL_XFORM_FLOAT, &plain, &bound), zylOK);
    MV(disposeXformList)(words(), list_.get(), bound);
    make();
    ASSERT_EQ(bind(r.flags, &draft, &bound), r.result);
    MV(disposeXformList)(words(), list_.get(), bound);
    if (r.result != zylOK) {
      EXPECT_EQ(draft, nullptr);
      ZYL_DisposeXform(context_, plain);
      continue;
    }
    EXPECT_EQ(draft->opCount, 1);
    EXPECT_EQ(draft->opCode[0], 21);
    zylXformInfo info{};
    ASSERT_EQ(ZYL_GetXformInfo(context_, draft, &info), zylOK);
    EXPECT_EQ(info.flags, r.flags_after);
    // The draft kernel moves each output along its own axis only, so it
    // is exact at the nodes where the other inputs sit on nodes too.
    const std::vector<uint8_t> nodes = node_inputs(3, 33);
    std::vector<uint8_t> inner;
    for (size_t i = 0; i + 3 <= nodes.size(); i += 3)
      if (nodes[i] < 255 && nodes[i + 1] < 255 && nodes[i + 2] < 255)
        inner.insert(inner.end(), nodes.begin() + long(i), nodes.begin() + long(i) + 3);
    // 4-byte pixels: the draft operation runs on compact pixels only.
    std::vector<uint8_t> px(inner.size() / 3 * 4), out_px(px.size());
    for (size_t p = 0; p < inner.size() / 3; ++p)
      for (int c = 0; c < 3; ++c) px[p * 4 + 1 + size_t(c)] = inner[p * 3 + size_t(c)];
    auto map = [&](std::vector<uint8_t>& b) {
      zylPixmap m{};
      m.channelCount = 3;
      for (int c = 0; c < 3; ++c) {
        m.channelBase[c] = b.data() + 1 + c;
        m.bitsPerChannel[c] = 8;
      }
      m.pixelCount = uint32_t(b.size() / 4);
      m.bytesPerPixel = 4;
      return m;
    };
    std::vector<uint8_t> plain_px = out_px;
    zylPixmap s = map(px), d = map(out_px), dp = map(plain_px);
    ASSERT_EQ(ZYL_MatchPixmap(context_, draft, &s, &d, nullptr, 0), zylOK);
    ASSERT_EQ(ZYL_MatchPixmap(context_, plain, &s, &dp, nullptr, 0), zylOK);
    EXPECT_EQ(out_px, plain_px);
    ZYL_DisposeXform(context_, plain);
    ZYL_DisposeXform(context_, draft);
  }
}

// An XYZ source composes on 16-bit grid values at 11 bits in and 8 out; the
// record keeps 0x2, and its pixels must never go the compact in-place way:
// word kernels on the caller's 4-byte pixels would write past them.
TEST_F(Compose, XyzSourceComposesWideAndNeverInPlace) {
  auto make = [&] {
    reset(sig4("XYZ "), sig4("RGB "));
    add(2).data.xyz2lab = {{96.42f, 100.0f, 82.49f}, 11, 8};
    add_lut(3, 3, 9, false);
  };
  zylXformOperType *plain = nullptr, *composed = nullptr;
  bind_both(make, 0x2, &plain, &composed);
  ASSERT_NE(composed, nullptr);
  EXPECT_EQ(composed->opCount, 1);
  EXPECT_EQ(composed->flags, 0x2u);

  // 11-bit nodes 0, 128, ..., 2047 as 16-bit samples: exact at every node.
  std::vector<uint16_t> nodes(3 * 4913);
  zylExPixmap unused_src{}, unused_dst{};
  MV(genGridImageHQ)(&unused_src, &unused_dst, 3, 3, nodes.data(), 17, 4913, 0, 11);
  for (uint16_t& v : nodes) v = uint16_t((v << 5) | (v >> 6));
  auto run16 = [&](zylXformOperType* x) {
    std::vector<uint16_t> src = nodes;
    std::vector<uint8_t> dst(3 * 4913);
    zylExPixmap s{}, d{};
    s.version = d.version = 1;
    s.channelCount = d.channelCount = 3;
    for (int c = 0; c < 3; ++c) {
      s.channelBase[c] = src.data() + c;
      s.bitsPerChannel[c] = 16;
      d.channelBase[c] = dst.data() + c;
      d.bitsPerChannel[c] = 8;
    }
    s.pixelCount = d.pixelCount = 4913;
    s.bytesPerPixel = 6;
    d.bytesPerPixel = 3;
    EXPECT_EQ(ZYL_MatchPixmapExt(context_, x, &s, &d, nullptr, 0), zylOK);
    return dst;
  };
  EXPECT_EQ(run16(composed), run16(plain));

  // Interleaved 4-byte pixels laid out as the in-place path wants them, in
  // a heap block of exactly their size (AddressSanitizer sees an overrun).
  const size_t pixels = 301;
  std::unique_ptr<uint8_t[]> block(new uint8_t[pixels * 4]);
  std::mt19937 random(7);
  for (size_t i = 0; i < pixels * 4; ++i) block[i] = uint8_t(random());
  std::vector<uint8_t> copy(block.get(), block.get() + pixels * 4);
  zylPixmap m{};
  m.channelCount = 3;
  for (int c = 0; c < 3; ++c) {
    m.channelBase[c] = block.get() + 1 + c;
    m.bitsPerChannel[c] = 8;
  }
  m.pixelCount = uint32_t(pixels);
  m.bytesPerPixel = 4;
  std::vector<uint8_t> want(pixels * 4);
  zylPixmap s2 = m, d2 = m;
  for (int c = 0; c < 3; ++c) {
    s2.channelBase[c] = copy.data() + 1 + c;
    d2.channelBase[c] = want.data() + 1 + c;
  }
  ASSERT_EQ(ZYL_MatchPixmap(context_, composed, &m, &m, nullptr, 0), zylOK);
  ASSERT_EQ(ZYL_MatchPixmap(context_, composed, &s2, &d2, nullptr, 0), zylOK);
  for (size_t p = 0; p < pixels; ++p)
    for (int c = 1; c < 4; ++c) ASSERT_EQ(block[p * 4 + size_t(c)], want[p * 4 + size_t(c)]) << p;
  ZYL_DisposeXform(context_, plain);
  ZYL_DisposeXform(context_, composed);
}

TEST_F(Compose, HighPrecisionPathComposes) {
  reset(sig4("RGB "), sig4("CMYK"));
  add_lut(3, 4, 9, false);
  list_->items[0].kind = 13;  // the 16-bit table of the high-precision path
  intrpDataType& d = list_->items[0].data.intrp;
  d.inBits = 11;
  d.outBits = 16;
  d.entryBytes = 2;
  uint16_t* wide = table<uint16_t>(729 * 4);
  for (int i = 0; i < 729 * 4; ++i) wide[i] = uint16_t(static_cast<uint8_t*>(d.grid)[i] * 257);
  context_->freeHandle(context_->memoryRefcon, d.grid);
  d.grid = wide;
  zylXformOperType* xform = nullptr;
  int bound = -1;
  // One table weighs 3: heavy enough to compose.
  ASSERT_EQ(bind(0x12, &xform, &bound), zylOK);
  EXPECT_EQ(xform->opCount, 1);
  EXPECT_EQ(xform->flags, 0x12u);
  release(xform, bound);
}

TEST_F(Compose, Refusals) {
  // Two inputs have no grid layout: refused before any table is made.
  reset(sig4("2CLR"), sig4("RGB "));
  zylXformOperType record{};
  record.inChannels = 2;
  record.outChannels = 3;
  zylXformOperType* handle = &record;
  const long attempts = counting_.attempts;
  EXPECT_EQ(MV(createComposeOperation)(words(), &handle, 0, 0x2), zylErrUnsupported);
  EXPECT_EQ(MV(createComposeOperationHQ)(words(), &handle, 0, 0x2), zylErrUnsupported);
  EXPECT_EQ(counting_.attempts, attempts);
  EXPECT_EQ(MV(createComposeOperation)(nullptr, &handle, 0, 0x2), zylErrNoContext);
  zylXformOperType* none = nullptr;
  EXPECT_EQ(MV(createComposeOperation)(words(), &none, 0, 0x2), zylErrMissing);
  EXPECT_EQ(MV(createComposeOperation)(words(), nullptr, 0, 0x2), zylErrMissing);
  EXPECT_EQ(MV(genDraftOperHQ)(words(), &record, nullptr, 3, 3, 0x1), zylErrUnsupported);
}

TEST_F(Compose, EveryAllocationFailureEndsBalanced) {
  bool succeeded = false;
  for (long k = 1; !succeeded && k < 200; ++k) {
    SCOPED_TRACE(k);
    const long before = counting_.live;
    reset(sig4("RGB "), sig4("CMYK"));
    add_curves(3);
    add_lut(3, 4, 9, false);
    fail_allocation_after(k);
    zylXformOperType* xform = nullptr;
    int bound = -1;
    const int result = bind(0x2, &xform, &bound);
    counting_.failAt = 0;
    if (result == zylOK) {
      succeeded = true;
      EXPECT_EQ(xform->opCount, 1);
    } else {
      EXPECT_EQ(result, zylErrNoMemory);
      EXPECT_EQ(xform, nullptr);
    }
    release(xform, bound);
    EXPECT_EQ(counting_.live, before);
  }
  EXPECT_TRUE(succeeded);
}

#if !TW_LEGACY
// The 16-bit table finder on an XYZ-source chain: 11-bit node inputs, the
// transform's 8-bit outputs widened by 257, and cell
// centres most significant byte first.
TEST_F(Compose, WideLinkTablesOfAnXyzSource) {
  reset(sig4("XYZ "), sig4("RGB "));
  add(2).data.xyz2lab = {{96.42f, 100.0f, 82.49f}, 11, 8};
  add_lut(3, 3, 9, false);
  zylXformOperType* xform = nullptr;
  int bound = -1;
  ASSERT_EQ(bind(0, &xform, &bound), zylOK);
  MV(disposeXformList)(words(), list_.get(), bound);
  uint16_t *grid = nullptr, *centres = nullptr;
  int points = 0;
  uint32_t src = 0, dst = 0;
  ASSERT_EQ(MV(findComposeTblHQ)(words(), xform, &grid, &centres, &points, &src, &dst, nullptr),
            zylOK);
  EXPECT_EQ(points, 17);
  EXPECT_EQ(src, sig4("XYZ "));
  ASSERT_NE(centres, nullptr);
  // The chain's own 8-bit answers at the 11-bit nodes.
  std::vector<uint16_t> nodes(3 * 4913);
  zylExPixmap s{}, d{};
  MV(genGridImageHQ)(&s, &d, 3, 3, nodes.data(), 17, 4913, 0, 11);
  for (uint16_t& v : nodes) v = uint16_t((v << 5) | (v >> 6));
  std::vector<uint8_t> want(3 * 4913);
  for (int c = 0; c < 3; ++c) {
    s.channelBase[c] = nodes.data() + c;
    d.channelBase[c] = want.data() + c;
    d.bitsPerChannel[c] = 8;
  }
  d.bytesPerPixel = 3;
  ASSERT_EQ(ZYL_MatchPixmapExt(context_, xform, &s, &d, nullptr, 0), zylOK);
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(grid[i], want[i] * 257) << i;
  const uint8_t* first = reinterpret_cast<const uint8_t*>(centres);
  EXPECT_EQ(first[0], first[1]);  // v * 257 reads the same either way round
  context_->freeHandle(context_->memoryRefcon, grid);
  context_->freeHandle(context_->memoryRefcon, centres);
  ZYL_DisposeXform(context_, xform);
}
#endif

}  // namespace
