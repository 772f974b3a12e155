// Binding construction lists into transforms: ownership of every table under
// every allocation and Init failure, the kernel each kind, path, flag and
// grid shape binds, the slot limit, the two binders' split by the
// high-precision flag, and real colours through the matching drivers
// against a double-precision reference of the same tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bind_test_support.h"
#include "xform/kernel_table.h"
#include "zyl_xform.h"

namespace tw::xform::test {
namespace {

// Fixture for binding tests. Each builder below appends one item through add(kind), fills its
// record and allocates its tables with table<T>. The tests compare counting_.live before and
// after, so every table a builder makes has to come back once the bound transform and the list are
// released.
class Bind : public ListBindTest {
 protected:
  // The list is zeroed before any item is added, so the count, every alive flag and every item
  // record start at zero. Tests that zero the list again also clear lastDirection, and it is set
  // only here.
  void SetUp() override {
    ListBindTest::SetUp();
    std::memset(list_.get(), 0, sizeof *list_);
    list_->firstSrcSpace = sig4("RGB ");
    list_->curSpace = sig4("RGB ");
    list_->lastDirection = 2;
  }

  // A lookup table of `in` inputs with points[a] points per axis; 8-bit or
  // 16-bit entries filled by f(node, output).
  template <class F>
  intrpDataType& add_lut(uint32_t kind, int in, int out, std::vector<uint16_t> points, F f,
                         bool centre = false) {
    intrpDataType& d = add(kind).data.intrp;
    d.inChannels = uint16_t(in);
    d.outChannels = uint16_t(out);
    // Kind 13 is the wide grid, with 11-bit inputs and 16-bit outputs stored in two-byte entries.
    // Every other kind gets 8-bit inputs and outputs in single bytes.
    const bool wide = kind == 13;
    d.inBits = wide ? 11 : 8;
    d.outBits = wide ? 16 : 8;
    d.entryBytes = wide ? 2 : 1;
    // nodes ends as the product of the points on each axis. For example, three axes of 17 give
    // 4913 nodes, and with 3 outputs that makes 14739 entries.
    size_t nodes = 1;
    // An input count past the record's ten axes only needs a token grid.
    for (int a = 0; a < std::min(in, 10); ++a) {
      // A points vector shorter than the input count repeats its last value. So {17} puts 17 on
      // every axis, and {17, 17, 9} gives 17, 17, 9.
      d.gridPoints[a] = points[std::min<size_t>(a, points.size() - 1)];
      // With more than ten inputs, nodes stays 1. An 11-input row therefore allocates only `out`
      // entries, enough for the binder to refuse it.
      if (in <= 10) nodes *= d.gridPoints[a];
    }
    // max(out, 1) keeps a zero-output grid from asking for an empty table.
    const size_t entries = nodes * size_t(std::max(out, 1));
    if (wide) {
      uint16_t* g = table<uint16_t>(entries);
      // Entry i belongs to node i / out and output i % out, so outputs are interleaved per node.
      // Wide entries multiply f's 0..255 value by 257 to fill the 16-bit range, so 255 becomes
      // 65535.
      for (size_t i = 0; i < entries; ++i) g[i] = uint16_t(f(i / out, i % out) * 257);
      d.grid = g;
    } else {
      uint8_t* g = table<uint8_t>(entries);
      for (size_t i = 0; i < entries; ++i) g[i] = uint8_t(f(i / out, i % out));
      d.grid = g;
    }
    // The centre table is sized like the grid but its contents are never filled. The rows use only
    // its presence, which moves the grid to a centre-table kernel.
    if (centre) d.centre = table<uint8_t>(entries * (wide ? 2 : 1));
    return d;
  }
  intrpDataType& add_lut(uint32_t kind, int in, int out, std::vector<uint16_t> points,
                         bool centre = false) {
    // The default filler is (n * 7 + o * 31) & 255, a cheap pattern that differs by node and
    // output. For example, node 2, output 1 gives 45.
    return add_lut(kind, in, out, points, [](size_t n, int o) { return (n * 7 + o * 31) & 255; },
                   centre);
  }

  // Builds a one-dimensional table per channel, with 2^in_bits two-byte entries in each channel's
  // table.
  updtDataType& add_table(uint32_t kind, int channels, int in_bits = 8, int out_bits = 8) {
    updtDataType& u = add(kind).data.updt;
    u.channels = uint16_t(channels);
    u.inPrecision = uint16_t(in_bits);
    u.outPrecision = uint16_t(out_bits);
    u.entries = 1u << in_bits;
    u.entryBytes = 2;
    // The channel tables lie end to end, channels times 2^in_bits values in all. For example, 3
    // channels at 8 bits make 768 values.
    const size_t n = size_t(std::max(channels, 1)) << in_bits;
    uint16_t* t = table<uint16_t>(n);
    // Each entry is its index within its channel, shifted down to 8 bits. At 8-bit input every
    // entry equals its index, and the 8-to-12 table still holds only 0..255.
    for (size_t i = 0; i < n; ++i) t[i] = uint16_t((i % u.entries) >> (in_bits - 8));
    u.table = t;
    return u;
  }

  // Builds a kind 3 record. All ten gamma slots are set even when there are fewer channels. That
  // way the curves row that raises channels to 11 afterwards still finds a value in each of the
  // ten slots the record has.
  gammaDataType& add_gamma(int channels, float gamma = 2.2f) {
    gammaDataType& g = add(3).data.gamma;
    g.channels = uint16_t(channels);
    g.inPrecision = 8;
    g.outPrecision = 8;
    for (int c = 0; c < 10; ++c) g.gamma[c] = gamma;
    return g;
  }

  // Builds an identity matrix. The off-diagonal zeros come from the list having been zeroed before
  // add().
  mtrxDataType& add_matrix(uint32_t kind, bool with_curve) {
    mtrxDataType& m = add(kind).data.mtrx;
    for (int r = 0; r < 3; ++r) m.matrix[r][r] = 1.0f;
    for (float& g : m.gamma) g = -1.0f;
    m.inPrecision = 8;
    m.outPrecision = 8;
    m.curvePrecision = 16;
    if (with_curve) {
      m.inputCurve = table<uint16_t>(3 * 256);
      // The curve maps each 8-bit value v to v * 257 for each of the three channels. That is the
      // 16-bit identity, so matrix and curve together leave colours unchanged.
      for (int i = 0; i < 3 * 256; ++i) m.inputCurve[i] = uint16_t((i % 256) * 257);
    }
    return m;
  }
};

// -- Ownership --------------------------------------------------------------

struct OwningChain {
  // How to make item i's Init refuse.
  static void poison(zylXfromItemType& it) {
    // Each case sets one field to a value that makes that item's Init refuse: a zero input
    // precision, or a 4-point grid on the first three axes. Kinds with no case are left as they
    // are, which is why the Init sweep stops before item 5.
    switch (it.kind) {
      case 0: it.data.mtrx.inPrecision = 0; break;
      case 1: it.data.intrp.gridPoints[0] = it.data.intrp.gridPoints[1] =
                  it.data.intrp.gridPoints[2] = 4; break;
      case 3: it.data.gamma.inPrecision = 0; break;
      case 4:
      case 12: it.data.updt.inPrecision = 0; break;
      default: break;
    }
  }
};

// Fixture for the ownership sweeps. It rebuilds the same seven-item chain for every attempt.
class BindOwnership : public Bind {
 protected:
  // A fresh list of seven items, the last one removed (its table already
  // released, as whoever removed it does).
  void fill() {
    // fill() runs once per attempt, so each attempt starts from a zeroed list with no leftovers
    // from the last one.
    std::memset(list_.get(), 0, sizeof *list_);
    list_->firstSrcSpace = list_->curSpace = sig4("RGB ");
    // Items in order: 0 matrix with curve, 1 curves, 2 17-point grid, 3 8-bit table, 4 8-to-12-bit
    // table, 5 XYZ to Lab, 6 table marked removed.
    add_matrix(0, true);
    add_gamma(3);
    add_lut(1, 3, 3, {17});
    add_table(4, 3);
    add_table(12, 3, 8, 12);
    add(2).data.xyz2lab = {{96.42f, 100.0f, 82.49f}, 11, 8};
    add_table(4, 3);
    // Item 6 is marked removed. Its table is freed now and the pointer nulled, so neither the bind
    // nor the release frees it again. A successful bind then counts seven items bound but yields
    // six operations.
    list_->alive[6] = 0;
    context_->freeHandle(context_->memoryRefcon, list_->items[6].data.updt.table);
    list_->items[6].data.updt.table = nullptr;
  }
};

// The k-th allocation is failed for k = 1, 2, ... until the first k at which the bind succeeds.
// Each allocation the bind makes is therefore failed once, in turn, and 500 caps the loop.
TEST_F(BindOwnership, EveryAllocationFailureEndsBalanced) {
  bool succeeded = false;
  for (long k = 1; !succeeded && k < 500; ++k) {
    SCOPED_TRACE(k);
    // before is taken ahead of fill(), so the tables fill() allocates must also be returned by
    // release().
    const long before = counting_.live;
    fill();
    // The failure is armed after fill(), so only allocations made by the bind itself are ever
    // failed.
    fail_allocation_after(k);
    zylXformOperType* xform = nullptr;
    int bound = -1;
    const int result = bind(0, &xform, &bound);
    // The failure is disarmed right after the bind, so nothing in the checks or the release is
    // failed.
    counting_.failAt = 0;
    if (result == zylOK) {
      succeeded = true;
      EXPECT_EQ(bound, 7);
      ASSERT_NE(xform, nullptr);
      EXPECT_EQ(xform->opCount, 6);
    } else {
      EXPECT_EQ(result, zylErrNoMemory);
      EXPECT_EQ(xform, nullptr);
      // A failed bind still reports how many items it bound before stopping, here between 0 and 6.
      // release() needs that count to free the tables of items that were never bound.
      EXPECT_GE(bound, 0);
      EXPECT_LE(bound, 6);
    }
    // release() runs on both outcomes, with a null record after a failure. The balance check then
    // shows that no table is lost or freed twice.
    release(xform, bound);
    EXPECT_EQ(counting_.live, before);
  }
  EXPECT_TRUE(succeeded);
}

// Item i (0 to 4) is poisoned, and the bind must stop exactly there: bound equals i, with the
// earlier items bound and the poisoned one not.
TEST_F(BindOwnership, EveryInitFailureEndsBalancedAndStopsAtItsItem) {
  // Item 5 (XYZ to Lab) has no field that makes its Init refuse; its
  // failures are those of the allocation sweep.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const long before = counting_.live;
    fill();
    OwningChain::poison(list_->items[i]);
    zylXformOperType* xform = nullptr;
    int bound = -1;
    const int result = bind(0, &xform, &bound);
    EXPECT_NE(result, zylOK);
    EXPECT_EQ(xform, nullptr);
    EXPECT_EQ(bound, i);
    release(xform, bound);
    EXPECT_EQ(counting_.live, before);
  }
}

// A record the caller hands in is reused from a clean header and released on
// failure; a reused record keeps no black sub-transform or composing mark.
TEST_F(Bind, GivenRecordIsResetAndReleasedOnFailure) {
  add_table(4, 3);
  auto* given = static_cast<zylXformOperType*>(
      context_->allocHandle(context_->memoryRefcon, sizeof(zylXformOperType)));
  // The 0xA5 fill leaves stale values in every header field except the two cleared by hand. The
  // checks on composing and cache below therefore show that the binder resets the header.
  std::memset(given, 0xA5, sizeof *given);
  given->opCount = 0;
  given->blackXform = nullptr;
  zylXformOperType* xform = given;
  int bound = -1;
  ASSERT_EQ(bind(0, &xform, &bound), zylOK);
  // In the legacy build the record handed in is not the one returned, so the test frees it itself.
  // Otherwise the same pointer must come back.
  if (!TW_LEGACY) {
    EXPECT_EQ(xform, given);
  } else {
    context_->freeHandle(context_->memoryRefcon, given);
  }
  EXPECT_EQ(xform->composing, 0u);
  EXPECT_EQ(xform->blackXform, nullptr);
  EXPECT_EQ(xform->cache, nullptr);
  EXPECT_EQ(xform->opCount, 1);
  release(xform, bound);

  // Failure with a given record: released, handle null.
  std::memset(list_.get(), 0, sizeof *list_);
  list_->firstSrcSpace = list_->curSpace = sig4("RGB ");
  // A two-channel table has no kernel (see the "tables, 2 channels" row), so this bind must fail
  // with zylErrUnsupported.
  add_table(4, 2);
  given = static_cast<zylXformOperType*>(
      context_->allocHandle(context_->memoryRefcon, sizeof(zylXformOperType)));
  std::memset(given, 0, sizeof *given);
  xform = given;
  EXPECT_EQ(bind(0, &xform, &bound), zylErrUnsupported);
  // On failure the given record belongs to the binder, which nulls the handle. Only the legacy
  // build leaves it for the caller to free.
  EXPECT_EQ(xform, nullptr);
  if (TW_LEGACY) context_->freeHandle(context_->memoryRefcon, given);
  // Frees whatever items the failed bind reports as bound.
  release(nullptr, bound);
}

// -- The kernel each item binds -----------------------------------------------

struct BindRow {
  const char* why;
  uint32_t kind;
  uint32_t flags;  // 0x10 high precision, 0x4 float; 0x2 calls the creator directly
  int in;          // inputs of a grid, channels of a table or curve
  int out;
  // Points per axis, with the last value repeated. The list is empty for kinds without a grid.
  std::vector<uint16_t> points;
  bool centre;
  int expect;      // operation code, or a result code (1000 and above)
  Family family;   // the kernel's family: until its row lands the binder answers 1430
  // For kind 1 these overwrite the grid's depths. For tables and the XYZ/Lab kinds they go to the
  // builder. Kind 13 ignores them and keeps 11 and 16.
  int in_bits = 8;
  int out_bits = 8;
};

TEST_F(Bind, KernelOfEveryKindPathFlagAndShape) {
  // These short names keep the rows below on one or two lines each.
  const uint32_t F = ZYL_XFORM_FLOAT, HQ = ZYL_XFORM_HIGH_QUALITY, C = ZYL_XFORM_COMPOSE;
  // One row per kind, path, flag and shape. Each row names its expected operation code or refusal,
  // and the kernel family used to check whether that code can be served yet.
  const std::vector<BindRow> rows = {
      {"3-input 17-point grid", 1, 0, 3, 3, {17}, false, 48, Family::kUniform},
      {"the same grid composed: compact layout", 1, C, 3, 3, {17}, false, 43, Family::kUniform},
      {"compact and float together", 1, C | F, 3, 3, {17}, false, zylErrUnsupported, Family::kUniform},
      {"1 input", 1, 0, 1, 3, {17}, false, 110, Family::kUniform},
      {"1 input compact", 1, C, 1, 3, {17}, false, 111, Family::kUniform},
      {"1 input float", 1, F, 1, 3, {17}, false, zylErrUnsupported, Family::kUniform},
      {"4 inputs", 1, 0, 4, 3, {9}, false, 107, Family::kUniform},
      {"4 inputs compact", 1, C, 4, 3, {9}, false, 108, Family::kUniform},
      {"5 inputs", 1, 0, 5, 4, {5}, false, 113, Family::kUniform},
      {"10 inputs compact", 1, C, 10, 1, {3}, false, 130, Family::kUniform},
      {"2 inputs have no layout", 1, 0, 2, 3, {17}, false, zylErrNotImplemented, Family::kUniform},
      {"2 inputs with a centre table", 1, 0, 2, 3, {17}, true, zylErrNotImplemented,
       Family::kPyramid},
      {"11 inputs", 1, 0, 11, 1, {2}, false, zylErrNotImplemented, Family::kUniform},
      {"11-bit input reaches no 8-bit kernel", 1, 0, 3, 3, {17}, false, zylErrUnsupported,
       Family::kUniform, 11, 8},
      {"11-bit output reaches no 8-bit kernel", 1, 0, 3, 3, {17}, false, zylErrUnsupported,
       Family::kUniform, 8, 11},
      {"per-axis 17, 17, 9", 1, 0, 3, 3, {17, 17, 9}, false, 48, Family::kPerAxis},
      {"per-axis under the float flag", 1, F, 3, 3, {17, 17, 9}, false, zylErrUnsupported,
       Family::kPerAxis},
      {"per-axis composed", 1, C, 3, 3, {17, 17, 9}, false, zylErrUnsupported, Family::kPerAxis},
      {"float 3 inputs, 3 outputs", 1, F, 3, 3, {17}, false, 7, Family::kUniform},
      {"float 3 inputs, 4 outputs", 1, F, 3, 4, {17}, false, 7, Family::kUniform},
      {"float 3 inputs, 5 outputs overrun the float pixel", 1, F, 3, 5, {17}, false,
       zylErrUnsupported, Family::kUniform},
      {"float 4 inputs", 1, F, 4, 3, {9}, false, 6, Family::kUniform},
      {"float 4 inputs, 5 outputs overrun the float pixel", 1, F, 4, 5, {9}, false,
       zylErrUnsupported, Family::kUniform},
      {"float 5 inputs", 1, F, 5, 3, {9}, false, zylErrUnsupported, Family::kUniform},
      {"centre table, 3 inputs", 1, 0, 3, 3, {17}, true, 31, Family::kPyramid},
      {"centre table, 3 inputs, compact", 1, C, 3, 3, {17}, true, 32, Family::kPyramid},
      {"centre table, 3 inputs, high precision", 1, HQ, 3, 3, {17}, true, 103,
       Family::kPyramidHQ},
      {"centre table, 4 inputs", 1, 0, 4, 3, {9}, true, zylErrUnsupported, Family::kPyramid},
      {"centre table, 1 input", 1, 0, 1, 3, {17}, true, zylErrUnsupported, Family::kPyramid},
      {"centre table under the float flag", 1, F, 3, 3, {17}, true, zylErrUnsupported,
       Family::kPyramid},
      {"centre table on a per-axis grid", 1, 0, 3, 3, {17, 9, 9}, true, zylErrUnsupported,
       Family::kPerAxis},
      {"high precision, 3 inputs", 1, HQ, 3, 3, {17}, false, 104, Family::kUniformHQ},
      {"high precision float", 1, HQ | F, 3, 3, {17}, false, zylErrUnsupported,
       Family::kUniformHQ},
      {"kind 13, 5 inputs", 13, 0, 5, 3, {5}, false, 149, Family::kUniform16Prec},
      {"kind 13, 5 inputs, high precision", 13, HQ, 5, 3, {5}, false, 114, Family::kUniformHQ},
      {"kind 13, 1 input", 13, 0, 1, 3, {17}, false, 112, Family::kUniformHQ},
      {"kind 13, 3 inputs", 13, 0, 3, 3, {17}, false, 104, Family::kUniformHQ},
      {"kind 13, per-axis", 13, 0, 3, 3, {17, 9, 17}, false, 104, Family::kPerAxisHQ},
      {"kind 13 composed", 13, C, 3, 3, {17}, false, zylErrUnsupported, Family::kUniformHQ},
      {"kind 13 with a centre table", 13, 0, 3, 3, {17}, true, zylErrUnsupported,
       Family::kUniformHQ},
      // Tone curves and tables by channel count.
      {"curves, 3 channels", 3, 0, 3, 3, {}, false, 34, Family::kGammaTable},
      {"curves, 10 channels", 3, 0, 10, 10, {}, false, 136, Family::kGammaTable},
      {"curves, 2 channels", 3, 0, 2, 2, {}, false, zylErrUnsupported, Family::kGammaTable},
      {"curves, 11 channels overrun the record", 3, 0, 11, 11, {}, false, zylErrUnsupported,
       Family::kGammaTable},
      {"float curves, 4 channels", 3, F, 4, 4, {}, false, 4, Family::kGammaTable},
      {"float curves, 5 channels", 3, F, 5, 5, {}, false, zylErrUnsupported,
       Family::kGammaTable},
      {"tables, 1 channel", 4, 0, 1, 1, {}, false, 33, Family::kTable},
      {"tables, 2 channels", 4, 0, 2, 2, {}, false, zylErrUnsupported, Family::kTable},
      {"float tables, 5 channels", 4, F, 5, 5, {}, false, 137, Family::kTable},
      {"16-bit tables, equal depths", 12, 0, 3, 3, {}, false, 34, Family::kTable},
      {"16-bit tables, 8 to 12 bits", 12, 0, 4, 4, {}, false, 38, Family::kTable16Prec, 8, 12},
      {"16-bit tables under the float flag", 12, F, 3, 3, {}, false, zylErrUnsupported,
       Family::kTable},
      {"16-bit tables, high precision", 12, HQ, 3, 3, {}, false, 34, Family::kTable},
      {"fudge curve", 8, 0, 3, 3, {}, false, 3, Family::kFudge},
      {"fudge curve, 4 channels", 8, 0, 4, 4, {}, false, zylErrUnsupported, Family::kFudge},
      // Other kinds.
      {"matrix", 0, 0, 3, 3, {}, false, 161, Family::kMatrix},
      {"matrix under the float flag", 0, F, 3, 3, {}, false, zylErrUnsupported, Family::kMatrix},
      {"matrix variant 38 on the high-precision path", 38, HQ, 3, 3, {}, false,
       zylErrUnsupported, Family::kMatrix},
      {"matrix variant 38", 38, 0, 3, 3, {}, false, 161, Family::kMatrix},
      {"gamut matrix 39", 39, 0, 3, 3, {}, false, 162, Family::kMatrixGamut},
      {"gamut matrix 39, high precision", 39, HQ, 3, 3, {}, false, zylErrUnsupported,
       Family::kMatrixGamut},
      {"XYZ to Lab", 2, 0, 3, 3, {}, false, 39, Family::kXYZ2Lab},
      {"XYZ to Lab float", 2, F, 3, 3, {}, false, 12, Family::kXYZ2Lab},
      {"XYZ to Lab high precision", 2, HQ, 3, 3, {}, false, 105, Family::kXYZ2LabHQ, 11, 11},
      {"XYZ to Lab, high precision and float", 2, HQ | F, 3, 3, {}, false, zylErrUnsupported,
       Family::kXYZ2LabHQ, 11, 11},
      {"Lab to XYZ", 5, 0, 3, 3, {}, false, 13, Family::kLab2XYZ},
      {"masking has no float kernel", 10, F, 3, 3, {}, false, zylErrUnsupported,
       Family::kMasking},
      {"gray has no float kernel", 18, F, 1, 3, {}, false, zylErrUnsupported,
       Family::kGray2XYZ},
      {"RGB to HLS", 6, 0, 3, 3, {}, false, 0, Family::kRGB2HLS},
      {"RGB to HLS, high precision", 6, HQ, 3, 3, {}, false, zylErrUnsupported,
       Family::kRGB2HLS},
      {"HLS to RGB under the float flag", 21, F, 3, 3, {}, false, zylErrUnsupported,
       Family::kHLS2RGB},
      {"K generation with its reserved word set", 14, 0, 3, 4, {}, false,
       zylErrNotImplemented, Family::kKGen},
      {"no kind 9", 9, 0, 3, 3, {}, false, zylErrUnsupported, Family::kKGen},
      {"no kind above 42", 43, 0, 3, 3, {}, false, zylErrUnsupported, Family::kKGen},
  };
  for (const BindRow& row : rows) {
    SCOPED_TRACE(row.why);
    std::memset(list_.get(), 0, sizeof *list_);
    list_->firstSrcSpace = list_->curSpace = sig4("RGB ");
    // Taken before the item is built, so each row's tables must come back by the end of the row.
    const long before = counting_.live;
    if (row.kind == 1 || row.kind == 13) {
      intrpDataType& d = add_lut(row.kind, row.in, row.out, row.points, row.centre);
      if (row.kind == 1) {
        // Only kind 1 takes its depths from the row. This is how the 11-bit rows reach an 8-bit
        // grid kind.
        d.inBits = uint16_t(row.in_bits);
        d.outBits = uint16_t(row.out_bits);
      }
    } else if (row.kind == 3) {
      // The record is built with at most ten channels and then given the row's count. This lets
      // the 11-channel row reach the binder even though the record holds only ten gamma slots.
      add_gamma(std::min(row.in, 10)).channels = uint16_t(row.in);
    } else if (row.kind == 4 || row.kind == 8 || row.kind == 12) {
      add_table(row.kind, row.in, row.in_bits, row.out_bits);
    } else if (row.kind == 0 || row.kind == 38 || row.kind == 39) {
      add_matrix(row.kind, false);
    } else if (row.kind == 2 || row.kind == 5) {
      add(row.kind).data.xyz2lab = {{96.42f, 100.0f, 82.49f}, int16_t(row.in_bits),
                                    int16_t(row.out_bits)};
    } else if (row.kind == 14) {
      add(14).data.kgen = {0, 0, 1};
    } else {
      // Kinds without a builder bind from a zeroed record.
      add(row.kind);
    }

    const bool expect_op = row.expect < 1000;
    // Only the float and high-precision bits go to bind(). The compose bit is handled through the
    // creators below.
    const uint32_t path_flags = row.flags & (ZYL_XFORM_FLOAT | ZYL_XFORM_HIGH_QUALITY);
    // Compose is checked before float, so the compact-and-float row looks up a compact kernel.
    const PixelForm form = (row.flags & C) ? PixelForm::kCompact
                           : (row.flags & F) ? PixelForm::kFloat
                                             : PixelForm::kWord;
    int rows_in = row.in;
    // Float curves are looked up with zero inputs and matrices always with three. Every other
    // family uses the row's input count.
    if (row.family == Family::kGammaTable && form == PixelForm::kFloat) rows_in = 0;
    if (row.family == Family::kMatrix || row.family == Family::kMatrixGamut) rows_in = 3;
    // If the kernel table has no entry for this family, input count and pixel form, a row that
    // expects an operation code expects zylErrNotImplemented instead.
    const bool served = find_kernel(row.family, rows_in, form) != nullptr;
    const int expect = expect_op && !served ? zylErrNotImplemented : row.expect;

    int result;
    int16_t op = -1;
    // For example, the 17-point composed row calls createIntrpModel directly and must come back
    // with operation 43 in slot 0 and the counter at 1.
    if (row.flags & C) {
      // Composed grids are bound by the creators with the caller's flags.
      zylXformOperType x{};
      int counter = 0;
      intrpDataType* d = &list_->items[0].data.intrp;
      result = row.kind == 13
                   ? MV(createIntrp16PrecModel)(words(), d, &counter, &x, row.flags)
                   : MV(createIntrpModel)(words(), d, &counter, &x, row.flags);
      if (result == zylOK) {
        op = x.opCode[0];
        EXPECT_EQ(counter, 1);
        EXPECT_EQ(x.opCount, 1);
        // After success the operation holds the grid and centre tables. Nulling the list's
        // pointers leaves them to disposeXformOper, while disposeXformList with zero bound handles
        // the rest, and the balance check at the end of the row covers both.
        d->grid = d->centre = nullptr;  // the kernel's now
      } else {
        EXPECT_EQ(x.opCount, 0);
        EXPECT_EQ(counter, 0);
      }
      MV(disposeXformOper)(words(), &x);
      MV(disposeXformList)(words(), list_.get(), 0);
    } else {
      zylXformOperType* xform = nullptr;
      int bound = -1;
      // bind() sees only the path flags computed above.
      result = bind(path_flags, &xform, &bound);
      if (result == zylOK) {
        op = xform->opCode[0];
        EXPECT_EQ(xform->opCount, 1);
        // A single-item list binds one item on success and reports zero on failure.
        EXPECT_EQ(bound, 1);
      } else {
        EXPECT_EQ(xform, nullptr);
        EXPECT_EQ(bound, 0);
      }
      release(xform, bound);
    }
    // Rows below 1000 must succeed with the expected code in slot 0. All others must return the
    // expected result.
    if (expect < 1000) {
      EXPECT_EQ(result, zylOK);
      EXPECT_EQ(op, expect);
    } else {
      EXPECT_EQ(result, expect);
    }
    EXPECT_EQ(counting_.live, before);
  }
}

// -- Record header, weight, slot limit ---------------------------------------

// The share of every kind number in the chain weight; the legacy build
// binds no kind above 39, so those weigh nothing there.
TEST_F(Bind, WeightOfEveryKindNumber) {
  struct Row {
    const char* why;
    std::vector<uint32_t> kinds;
    int weight;
  } rows[] = {
      {"curves, tables, K generation, black generation, colour warp",
       {3, 4, 8, 12, 14, 15, 16, 17, 19}, 1},
      {"matrices, conversions, HLS, gray, adaptation, appearance, black",
       {0, 2, 5, 6, 7, 18, 20, 21, 22, 23, 24, 25, 26, 27, 32, 35, 36, 38, 39}, 2},
      {"matrix and absolute-intent items of the current build", {40, 42}, TW_LEGACY ? 0 : 2},
      {"lookup tables", {1, 13}, 3},
      {"masking", {10, 11}, 5},
      {"numbers no kind has", {9, 28, 29, 30, 31, 33, 34, 37, 41, 43, 1000}, 0},
  };
  // Each listed kind number must weigh its row's value. For example, a matrix (0) weighs 2, a
  // lookup table (1) weighs 3 and masking (10) weighs 5.
  for (const Row& row : rows)
    for (const uint32_t kind : row.kinds)
      EXPECT_EQ(kind_weight(kind), row.weight) << row.why << ", kind " << kind;
}

// The chain weight sums the weights of live items. Matrix and curves give 2 + 1 = 3, table, lookup
// table and table give 1 + 3 + 1 = 5, and removed items weigh nothing. The centre flag is 1 in
// both RGB-source rows and 0 for the CMYK and GRAY sources.
TEST_F(Bind, HeaderWeightAndCentreFlag) {
  struct Row {
    const char* why;
    uint32_t src, dst;
    std::vector<uint32_t> kinds;
    std::vector<int32_t> alive;
    uint32_t weight;
    uint32_t centre;
  } rows[] = {
      {"every item removed", sig4("RGB "), sig4("RGB "), {4, 4}, {0, 0}, 0, 1},
      {"matrix and curves", sig4("RGB "), sig4("XYZ "), {3, 0}, {-1, -1}, 3, 1},
      {"curves, table and lookup table", sig4("CMYK"), sig4("RGB "), {4, 1, 4}, {-1, -1, -1}, 5,
       0},
      {"gray", sig4("GRAY"), sig4("XYZ "), {4}, {-1}, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::memset(list_.get(), 0, sizeof *list_);
    list_->firstSrcSpace = row.src;
    list_->curSpace = row.dst;
    // Each of these is read back below: maxChannels as is, privMode 2 as the private-viewing flag,
    // and lastDirection 5 as the gamut-check kind.
    list_->maxChannels = 6;
    list_->privMode = 2;
    list_->lastDirection = 5;
    for (size_t i = 0; i < row.kinds.size(); ++i) {
      const uint32_t k = row.kinds[i];
      // A GRAY source gets a one-channel table to match its single channel.
      if (k == 4) add_table(4, row.src == sig4("GRAY") ? 1 : 3);
      if (k == 3) add_gamma(3);
      if (k == 0) add_matrix(0, true);
      if (k == 1) add_lut(1, 4, 3, {9});
    }
    // Removed items gave up their tables when they were removed.
    for (size_t i = 0; i < row.kinds.size(); ++i) {
      // Only rows marked 0 are removed. Their tables are freed here, as their removal would have
      // done, so the bind must not free them.
      if (row.alive[i] != 0) continue;
      context_->freeHandle(context_->memoryRefcon, list_->items[i].data.updt.table);
      list_->items[i].data.updt.table = nullptr;
      list_->alive[i] = 0;
    }
    zylXformOperType* xform = nullptr;
    int bound = -1;
    ASSERT_EQ(bind(ZYL_XFORM_COMPOSE | ZYL_XFORM_BLACK_COLORS, &xform, &bound), zylOK);
    // Removed items count toward bound even though they produce no operation.
    EXPECT_EQ(bound, int(row.kinds.size()));
    EXPECT_EQ(xform->weight, row.weight);
    EXPECT_EQ(xform->centreFlag, row.centre);
    EXPECT_EQ(xform->srcSpace, row.src);
    EXPECT_EQ(xform->dstSpace, row.dst);
    EXPECT_EQ(xform->maxChannels, 6);
    EXPECT_EQ(xform->kind, ZYL_XFORM_GAMUT_CHECK);
    zylXformInfo info{};
    ASSERT_EQ(ZYL_GetXformInfo(context_, xform, &info), zylOK);
    // Without composition the record keeps the bound flags: no 0x2, and
    // 0x8 from the list's private mode.
    EXPECT_EQ(info.flags, ZYL_XFORM_BLACK_COLORS | ZYL_XFORM_PRIVATE_VIEWING);
    release(xform, bound);
  }
}

TEST_F(Bind, UnknownSpaceIsRefused) {
  // This source space fails the channel-count check before any item is bound.
  list_->firstSrcSpace = sig4("2CLR");
  add_table(4, 3);
  zylXformOperType* xform = nullptr;
  int bound = -1;
  EXPECT_EQ(bind(0, &xform, &bound), zylErrChannelCount);
  EXPECT_EQ(xform, nullptr);
  EXPECT_EQ(bound, 0);
  release(nullptr, bound);
}

TEST_F(Bind, SlotLimit) {
  // Fills every slot with a one-channel table, which binds to a single operation each, so the
  // record ends full.
  for (int i = 0; i < kMaxItems; ++i) add_table(4, 1);
  list_->firstSrcSpace = list_->curSpace = sig4("GRAY");
  zylXformOperType* xform = nullptr;
  int bound = -1;
  ASSERT_EQ(bind(0, &xform, &bound), zylOK);
  EXPECT_EQ(xform->opCount, kMaxItems);
  EXPECT_EQ(bound, kMaxItems);

  // One more operation into the full record is refused and stores nothing.
  intrpDataType extra{};
  extra.inChannels = 3;
  extra.outChannels = 3;
  extra.gridPoints[0] = extra.gridPoints[1] = extra.gridPoints[2] = 17;
  // The counter starts at the limit, so the creator must refuse without advancing it or writing a
  // slot.
  int counter = kMaxItems;
  EXPECT_EQ(MV(createIntrpModel)(words(), &extra, &counter, xform, 0), zylErrListFull);
  EXPECT_EQ(counter, kMaxItems);
  EXPECT_EQ(xform->opCount, kMaxItems);
  release(xform, bound);

  // A list claiming a 36th item binds 35 and refuses the next.
  std::memset(list_.get(), 0, sizeof *list_);
  list_->firstSrcSpace = list_->curSpace = sig4("GRAY");
  for (int i = 0; i < kMaxItems; ++i) add_table(4, 1);
  // The extra item is the zeroed record after the last table. The bind fills every slot and
  // refuses there, with bound at the limit.
  list_->count = kMaxItems + 1;
  xform = nullptr;
  EXPECT_EQ(bind(0, &xform, &bound), zylErrListFull);
  EXPECT_EQ(xform, nullptr);
  EXPECT_EQ(bound, kMaxItems);
  // The count is set back to the items actually built before anything is released.
  list_->count = kMaxItems;
  release(nullptr, bound);
}

// Kinds the high-precision path has no kernel for: binding stops at the
// item with 1180, the item before it bound and released with the record.
TEST_F(Bind, HighPrecisionPathRefusesKindsWithoutKernels) {
  const struct {
    uint32_t kind;
    const char* why;
  } rows[] = {
      {6, "RGB to HLS"},       {7, "HLS to CMY"},         {20, "CMY to HLS"},
      {21, "HLS to RGB"},      {10, "masking"},           {11, "masking, second kind"},
      {15, "UCR from tables"}, {16, "UCR by K removal"},  {17, "UCR by minimum"},
      {19, "colour warp"},     {24, "CIECAM97s forward"}, {25, "CIECAM97s inverse"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    const long before = counting_.live;
    std::memset(list_.get(), 0, sizeof *list_);
    list_->firstSrcSpace = list_->curSpace = sig4("RGB ");
    // A table goes first so the refusal comes at item 1, after one item has bound.
    add_table(4, 3);
    add(row.kind);
    zylXformOperType* xform = nullptr;
    int bound = -1;
    // Each listed kind must stop the high-precision bind with zylErrUnsupported.
    EXPECT_EQ(bind(ZYL_XFORM_HIGH_QUALITY, &xform, &bound), zylErrUnsupported);
    EXPECT_EQ(xform, nullptr);
    EXPECT_EQ(bound, 1);
    // Releases the one table item that bound before the refusal.
    release(nullptr, bound);
    EXPECT_EQ(counting_.live, before);
  }
}

TEST_F(Bind, ExactlyOneBinderWorks) {
  for (uint32_t flags : {0u, ZYL_XFORM_HIGH_QUALITY}) {
    SCOPED_TRACE(flags);
    std::memset(list_.get(), 0, sizeof *list_);
    list_->firstSrcSpace = list_->curSpace = sig4("RGB ");
    add_table(4, 3);
    zylXformOperType* xform = nullptr;
    int bound = -1;
    // Binding with 0 is the normal binder's job and binding with the high-precision flag is the
    // other's. Each case therefore first calls the binder that does not match.
    const bool hq = flags != 0;
    // The binder not concerned leaves everything alone.
    auto* other = hq ? &MV(createXformList) : &MV(createXformListHQ);
    // The binder that does not match returns zylOK without creating a record or setting bound.
    EXPECT_EQ(other(words(), list_.get(), &xform, nullptr, nullptr, flags, &bound), zylOK);
    EXPECT_EQ(xform, nullptr);
    EXPECT_EQ(bound, -1);
    ASSERT_EQ(bind(flags, &xform, &bound), zylOK);
    ASSERT_NE(xform, nullptr);
    EXPECT_EQ(xform->opCount, 1);
    zylXformInfo info{};
    ASSERT_EQ(ZYL_GetXformInfo(context_, xform, &info), zylOK);
    // The record's reported flags are exactly the flags the list was bound with.
    EXPECT_EQ(info.flags, flags);
    release(xform, bound);
  }
  std::memset(list_.get(), 0, sizeof *list_);
  zylXformOperType* xform = nullptr;
  int bound = -1;
  // A missing context is refused by both binders, and a missing list by the normal one.
  EXPECT_EQ(MV(createXformList)(nullptr, list_.get(), &xform, nullptr, nullptr, 0, &bound),
            zylErrNoContext);
  EXPECT_EQ(MV(createXformListHQ)(nullptr, list_.get(), &xform, nullptr, nullptr, 0x10, &bound),
            zylErrNoContext);
  EXPECT_EQ(MV(createXformList)(words(), nullptr, &xform, nullptr, nullptr, 0, &bound),
            zylErrMissing);
}

// -- Real colours -------------------------------------------------------------

// Simplex interpolation in double precision over a uniform grid whose cells
// hold 256 / (points - 1) input values, as the 8-bit kernels place their
// nodes (input 255 reaching the last node); last input fastest.
double simplex_reference(const uint8_t* grid, int in, int out, const std::vector<int>& points,
                         const int* v8, int o) {
  // The strides put the last axis fastest, with outputs innermost. For three 17-point axes and 3
  // outputs they are 867, 51 and 3.
  int base[10], order[10];
  double f[10];
  size_t stride[10];
  stride[in - 1] = size_t(out);
  for (int a = in - 2; a >= 0; --a) stride[a] = stride[a + 1] * size_t(points[a + 1]);
  for (int a = 0; a < in; ++a) {
    // For example, with 17 points a cell is 16 values wide. Input 247 gives base 15 and a fraction
    // of 7/16.
    const int cell = 256 / (points[a] - 1);
    base[a] = v8[a] / cell;
    // The top half of the last cell is stretched so that 255 reaches the
    // last node.
    const int stretch = v8[a] >= 255 - (cell - 1) / 2 ? 1 : 0;
    f[a] = double(v8[a] % cell + stretch) / cell;
    order[a] = a;
  }
  // Axes are walked in falling order of their fractions. The stable sort keeps ties in axis order,
  // so the walk picks the same simplex as the kernels.
  std::stable_sort(order, order + in, [&](int x, int y) { return f[x] > f[y]; });
  size_t at = 0;
  for (int a = 0; a < in; ++a) at += size_t(base[a]) * stride[a];
  double value = grid[at + o];
  // Starting at the cell's base corner, each step moves one axis to its upper node and adds that
  // step's difference weighted by the axis fraction. This is simplex interpolation along a
  // monotone path.
  for (int k = 0; k < in; ++k) {
    const int a = order[k];
    const size_t next = at + stride[a];
    value += f[a] * (double(grid[next + o]) - double(grid[at + o]));
    at = next;
  }
  return value;
}

// A smooth, clearly non-linear function of the node, so interpolation
// errors and swapped axes both show.
uint8_t node_value(const std::vector<double>& x, int o) {
  // x holds each axis's position scaled to 0..1. The value mixes the first axis, the second (or
  // the first when there is only one) and the last. It stays near 0..1, and the clamp guards the
  // rounding.
  double v = 0.5 + 0.3 * std::sin(3.0 * x[0] + o) * std::cos(2.0 * x[1 % x.size()]) +
             0.2 * x[x.size() - 1] * x[x.size() - 1];
  return uint8_t(std::clamp(std::lround(v * 255.0), 0L, 255L));
}

class BindColours : public Bind {
 protected:
  // A grid of `in` inputs and `out` outputs, bound alone and run over random
  // colours through ZYL_MatchColors and ZYL_MatchPixmap.
  void check_grid(uint32_t src, uint32_t dst, int in, int out, std::vector<int> points,
                  int16_t op_code) {
    list_->firstSrcSpace = src;
    list_->curSpace = dst;
    std::vector<uint8_t> copy;
    // The points vector is padded to one entry per input with its last value, matching what
    // add_lut does.
    points.resize(size_t(in), points.back());
    std::vector<uint16_t> grid_points(points.begin(), points.end());
    // Splits the node index into per-axis positions with the last axis fastest, the same order
    // simplex_reference uses for its strides.
    intrpDataType& d = add_lut(1, in, out, grid_points, [&](size_t n, int o) {
      std::vector<double> x(in);
      for (int a = in - 1; a >= 0; --a) {
        x[a] = double(n % points[a]) / (points[a] - 1);
        n /= points[a];
      }
      return node_value(x, o);
    });
    size_t entries = size_t(out);
    for (int a = 0; a < in; ++a) entries *= points[a];
    // The grid is copied before binding because the reference must read it after the table has
    // passed to the kernel.
    copy.assign(static_cast<uint8_t*>(d.grid), static_cast<uint8_t*>(d.grid) + entries);

    zylXformOperType* xform = nullptr;
    int bound = -1;
    ASSERT_EQ(bind(0, &xform, &bound), zylOK);
    EXPECT_EQ(xform->opCode[0], op_code);

    // The seed depends on the shape, so each grid sees its own fixed set of colours.
    std::mt19937 random(in * 100 + out);
    std::vector<zylColor16> src_colors(500), dst_colors(500);
    for (zylColor16& c : src_colors)
      for (uint16_t& ch : c.channel) ch = uint16_t(random());
    // Pins black and full white so both ends of every axis are exercised, including the stretched
    // top of the last cell.
    src_colors[0] = {{0, 0, 0, 0}};
    src_colors[1] = {{65535, 65535, 65535, 65535}};
    ASSERT_EQ(ZYL_MatchColors(context_, xform, src_colors.data(), dst_colors.data(),
                              uint32_t(src_colors.size())),
              zylOK);

    // The same colours as an 8-bit interleaved pixel map.
    std::vector<uint8_t> src_px(src_colors.size() * 4), dst_px(src_colors.size() * 4);
    // Each pixel map pixel is four bytes, holding the top byte of each of the four 16-bit
    // channels.
    for (size_t p = 0; p < src_colors.size(); ++p)
      for (int c = 0; c < 4; ++c) src_px[p * 4 + c] = uint8_t(src_colors[p].channel[c] >> 8);
    // Channel c starts at byte c of the interleaved buffer and steps 4 bytes per pixel. Only the
    // first `channels` channels are described, so the fourth byte of a three-output destination is
    // never written.
    auto map = [&](std::vector<uint8_t>& px, int channels) {
      zylPixmap m{};
      m.channelCount = uint16_t(channels);
      for (int c = 0; c < channels; ++c) {
        m.channelBase[c] = px.data() + c;
        m.bitsPerChannel[c] = 8;
      }
      m.pixelCount = uint32_t(src_colors.size());
      m.bytesPerPixel = 4;
      return m;
    };
    zylPixmap sm = map(src_px, in), dm = map(dst_px, out);
    ASSERT_EQ(ZYL_MatchPixmap(context_, xform, &sm, &dm, nullptr, 0), zylOK);

    int worst = 0;
    for (size_t p = 0; p < src_colors.size(); ++p) {
      int v8[4];
      for (int a = 0; a < in; ++a) v8[a] = src_colors[p].channel[a] >> 8;
      for (int o = 0; o < out; ++o) {
        const double ref = simplex_reference(copy.data(), in, out, points, v8, o);
        // Both drivers must land within one 8-bit code of the rounded reference.
        const int expect = int(std::lround(ref));
        const int got_list = dst_colors[p].channel[o] >> 8;
        const int got_map = dst_px[p * 4 + o];
        worst = std::max({worst, std::abs(got_list - expect), std::abs(got_map - expect)});
        if (std::abs(got_list - expect) > 1 || std::abs(got_map - expect) > 1) {
          ADD_FAILURE() << "colour " << p << " (" << v8[0] << "," << v8[1] << "," << v8[2] << "," << (in > 3 ? v8[3] : -1) << ") output " << o << ": list " << got_list << ", map "
                        << got_map << ", reference " << ref;
          // Stops at the first bad output of a colour so one fault does not flood the log.
          break;
        }
      }
    }
    EXPECT_LE(worst, 1);
    release(xform, bound);
  }
};

TEST_F(BindColours, ThreeInputTable) {
  check_grid(sig4("RGB "), sig4("RGB "), 3, 3, {17}, 48);
}
TEST_F(BindColours, FourInputCmykTable) {
  check_grid(sig4("CMYK"), sig4("RGB "), 4, 3, {9}, 107);
}
TEST_F(BindColours, ThreeToFourTable) {
  check_grid(sig4("RGB "), sig4("CMYK"), 3, 4, {33}, 48);
}
TEST_F(BindColours, PerAxisTable) {
  check_grid(sig4("RGB "), sig4("RGB "), 3, 3, {17, 17, 9}, 48);
}

// The high-precision path: 11-bit slots and a 16-bit grid of 11-bit values,
// whose kernels raise one value fewer at the top of the last cell.
TEST_F(BindColours, HighPrecisionTable) {
  // kCell is 2048 / 16 = 128 input values per cell.
  constexpr int kPoints = 17, kLevels = 2048, kCell = kLevels / (kPoints - 1);
  list_->firstSrcSpace = list_->curSpace = sig4("RGB ");
  std::vector<uint16_t> grid;
  // The filler is zero because add_lut would scale values by 257. The 11-bit node values are
  // written directly below.
  intrpDataType& d = add_lut(13, 3, 3, {kPoints}, [](size_t, int) { return 0; });
  d.inBits = d.outBits = 11;
  uint16_t* g = static_cast<uint16_t*>(d.grid);
  for (size_t n = 0; n < size_t(kPoints * kPoints * kPoints); ++n) {
    const std::vector<double> x = {double(n / (kPoints * kPoints)) / (kPoints - 1),
                                   double(n / kPoints % kPoints) / (kPoints - 1),
                                   double(n % kPoints) / (kPoints - 1)};
    // Node values 0..255 are scaled to 0..2047 with integer division, so 255 becomes 2047.
    for (int o = 0; o < 3; ++o) g[n * 3 + o] = uint16_t(node_value(x, o) * 2047 / 255);
  }
  grid.assign(g, g + size_t(kPoints * kPoints * kPoints * 3));
  zylXformOperType* xform = nullptr;
  int bound = -1;
  ASSERT_EQ(bind(ZYL_XFORM_HIGH_QUALITY, &xform, &bound), zylOK);
  EXPECT_EQ(xform->opCode[0], 104);

  std::mt19937 random(11);
  std::vector<zylColor16> src(500), dst(500);
  for (zylColor16& c : src)
    for (uint16_t& ch : c.channel) ch = uint16_t(random());
  src[1] = {{65535, 65535, 65535, 0}};
  ASSERT_EQ(ZYL_MatchColors(context_, xform, src.data(), dst.data(), uint32_t(src.size())), zylOK);
  // raised = 63, one fewer than half a cell. Inputs from 2048 - 63 = 1985 up gain 1, so 2047 gives
  // (127 + 1) / 128 = 1 at the last node.
  const int raised = (kCell - 1) >> 1;
  double worst = 0;
  for (size_t p = 0; p < src.size(); ++p) {
    int base[3], order[3] = {0, 1, 2};
    double f[3];
    for (int a = 0; a < 3; ++a) {
      const int v = src[p].channel[a] >> 5;  // 16 to 11 bits
      base[a] = v / kCell;
      f[a] = double(v % kCell + (v >= kLevels - raised ? 1 : 0)) / kCell;
    }
    std::stable_sort(order, order + 3, [&](int x, int y) { return f[x] > f[y]; });
    // For 17 points and 3 outputs the strides are 867, 51 and 3, with the last axis fastest.
    const size_t stride[3] = {size_t(kPoints * kPoints * 3), size_t(kPoints * 3), 3};
    for (int o = 0; o < 3; ++o) {
      size_t at = base[0] * stride[0] + base[1] * stride[1] + base[2] * stride[2];
      double value = grid[at + o];
      for (int k = 0; k < 3; ++k) {
        const size_t next = at + stride[order[k]];
        value += f[order[k]] * (double(grid[next + o]) - double(grid[at + o]));
        at = next;
      }
      // The output is compared in 11-bit codes, and the high-precision kernel must stay within one
      // code of the reference.
      worst = std::max(worst, std::abs((dst[p].channel[o] >> 5) - value));
    }
  }
  EXPECT_LE(worst, 1.0);
  release(xform, bound);
}

TEST_F(BindColours, OneDimensionalTablesThenGrid) {
  list_->firstSrcSpace = list_->curSpace = sig4("RGB ");
  updtDataType& u = add_table(4, 3);
  uint16_t* t = static_cast<uint16_t*>(u.table);
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v)
      t[c * 256 + v] = uint16_t(std::lround(255.0 * std::pow(v / 255.0, 0.5 + 0.4 * c)));
  // The curves are copied before binding, since the bound transform keeps the table.
  std::vector<uint16_t> curves(t, t + 3 * 256);
  zylXformOperType* xform = nullptr;
  int bound = -1;
  ASSERT_EQ(bind(0, &xform, &bound), zylOK);
  std::vector<zylColor16> src(256), dst(256);
  // Channel 0 rises, channel 1 rises with an offset that carries into the top byte for larger v,
  // and channel 2 falls. This makes the three channels disagree.
  for (int v = 0; v < 256; ++v) src[v] = {{uint16_t(v * 257), uint16_t(v * 257 + 128),
                                          uint16_t(65535 - v * 257), 0}};
  ASSERT_EQ(ZYL_MatchColors(context_, xform, src.data(), dst.data(), 256), zylOK);
  for (int v = 0; v < 256; ++v) {
    for (int c = 0; c < 3; ++c) {
      // The expected value looks up the table at each input's top byte, the same 8 bits that reach
      // the 8-bit table.
      const int expect = curves[c * 256 + (src[v].channel[c] >> 8)];
      EXPECT_NEAR(dst[v].channel[c] >> 8, expect, 1) << v << " " << c;
    }
  }
  release(xform, bound);
}

}  // namespace
}  // namespace tw::xform::test
