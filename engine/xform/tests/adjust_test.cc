// Precision mode and words, 1-D table normalisation, grid point counts and
// re-encoding, black-generation tables, and the release of every table
// when an allocation fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "list_test_support.h"
#include "xform/flag_plan.h"

namespace {

using tw::xform::test::dump;
using tw::xform::test::ListBuilder;

// Exercises the precision pass over transform item lists: how it picks a precision mode and flags,
// how it sets each kind's precision words, and how it resamples or re-encodes 1-D tables, grids,
// centre tables and black-generation tables. Each case builds a fresh list with ListBuilder on the
// fixture's context_. It then calls adjustHQXformList or one of the single-purpose adjusters, and
// compares the resulting flags, the dump of the list, the precision words or the table values.
// Allocation failures are forced through fail_allocation_after and the fixture's counting_
// allocator, and the failure cases check that every table the list held is released.
class AdjustTest : public EngineTest {
 protected:
  // A new builder per row, so no row sees another's items or tables.
  ListBuilder builder() { return ListBuilder{context_}; }
};

// Each row builds a list, runs the whole pass with its flags, and compares the flags and the dump
// of the list afterwards.
TEST_F(AdjustTest, ModeChoice) {
  struct Row {
    const char* why;
    std::function<void(ListBuilder&)> build;
    unsigned long flags_in, flags_out;
    const char* after;
  };
  const Row rows[] = {
      {"an RGB-to-HLS item forces normal precision",
       [](ListBuilder& b) {
         b.matrix(0, 80, 8);
         // Kind 6, the RGB-to-HLS item named in the row, has no 16-bit kernel. So 0x11 loses its
         // 0x10 bit and becomes 0x01.
         b.add(6);
       },
       0x11, 0x01, "M0:8>8/s0 K6"},
      {"matrices and curves keep high precision",
       [](ListBuilder& b) {
         b.matrix(0, 120, 8);
         b.gamma(8, 100);
       },
       0x10, 0x10, "M0:12>11/s0 G:11>12"},
      {"a removed HLS item does not count",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8);
         // The false argument gives an item the row treats as removed, so its kind does not affect
         // the mode.
         b.add(6, false);
       },
       0x10, 0x10, "M0:11>11/s0"},
      {"floating point: normal mode, flags as they were",
       [](ListBuilder& b) { b.matrix(0, 100, 8); }, 0x14, 0x14, "M0:10>8/s0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ListBuilder b = builder();
    row.build(b);
    unsigned long flags = row.flags_in;
    ASSERT_EQ(MV(adjustHQXformList)(words(), b.list.get(), &flags), zylOK);
    EXPECT_EQ(flags, row.flags_out);
    EXPECT_EQ(dump(*b.list), row.after);
  }
}

// The kinds without a 16-bit kernel, each of which forces normal
// precision; every other number keeps high precision.
TEST_F(AdjustTest, KindsWithoutHighPrecisionKernel) {
  // Each number from 0 to 50 is checked, those outside the list too.
  const std::vector<uint32_t> without = {6, 7, 10, 11, 15, 16, 17, 19, 20, 21, 24, 25};
  for (uint32_t kind = 0; kind <= 50; ++kind) {
    const bool expected = std::find(without.begin(), without.end(), kind) != without.end();
    EXPECT_EQ(tw::xform::lacks_hq_kernel(kind), expected) << "kind " << kind;
  }
}

// A transform and its black-preservation transform run on one set of
// internal pixels, so the plan is decided over both lists at once.
TEST_F(AdjustTest, OnePlanForListsThatRunTogether) {
  using tw::xform::Precision;
  // Picks whether plan_flags gets a second list, and whether that list holds an HLS item.
  enum Second { kNoList, kMatrixOnly, kWithHls };
  struct Row {
    const char* why;
    unsigned long flags_in;
    Second second;
    int mappings;
    uint32_t bypass;  // the first mapping's direct-RGB bypass mark
    Precision precision;
    unsigned long flags_out;
  };
  const Row rows[] = {
      {"both lists have 16-bit kernels", 0x1010, kMatrixOnly, 2, 0, Precision::kHigh, 0x1010},
      {"an HLS item in the second list keeps the first at normal precision", 0x1010, kWithHls, 2, 0,
       Precision::kNormal, 0x1000},
      {"a missing second list is skipped", 0x10, kNoList, 2, 0, Precision::kHigh, 0x10},
      {"the float flag wins, flags as they were", 0x14, kWithHls, 2, 0, Precision::kFloat, 0x14},
      {"no high-precision flag, no high precision", 0x1, kMatrixOnly, 2, 0, Precision::kNormal,
       0x1},
      {"a single mapping marked for the bypass stays at normal precision", 0x10, kNoList, 1, 1,
       Precision::kNormal, 0x0},
      {"the bypass mark counts for a single mapping only", 0x10, kNoList, 2, 1, Precision::kHigh,
       0x10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ListBuilder first = builder();
    first.matrix(0, 8, 8);
    ListBuilder second = builder();
    second.matrix(0, 8, 8);
    if (row.second == kWithHls) second.add(6);
    zylProfileMapping mappings[2] = {};
    mappings[0].bypassFlag = row.bypass;
    zylProfileMapping* chain[2] = {&mappings[0], &mappings[1]};
    const tw::xform::FlagPlan plan = tw::xform::plan_flags(
        row.flags_in, chain, row.mappings,
        {first.list.get(), row.second == kNoList ? nullptr : second.list.get()});
    EXPECT_EQ(plan.precision, row.precision);
    EXPECT_EQ(plan.flags, row.flags_out);
  }
}

// Each row runs on a fresh one-item list, once in high and once in normal mode. For example, a
// matrix with words 120, 8, 120 becomes 12, 11, 12 in high mode and 12, 8, 12 in normal mode,
// where words above 12 are divided by ten.
TEST_F(AdjustTest, PrecisionWordsPerKind) {
  struct Row {
    const char* why;
    uint32_t kind;
    uint16_t in, out, curve;
    int hq_result;
    uint16_t hq_in, hq_out, hq_curve;
    uint16_t normal_in, normal_out, normal_curve;
  };
  const Row rows[] = {
      {"matrix: words above 12 cap at 12", 0, 120, 8, 120, zylOK, 12, 11, 12, 12, 8, 12},
      {"gamut matrix takes 11 everywhere", 22, 120, 8, 120, zylOK, 11, 11, 11, 120, 8, 120},
      {"float matrix caps like kind 0", 40, 80, 100, 100, zylOK, 12, 12, 12, 80, 100, 100},
      {"curve table: 100 becomes 12 / 10", 4, 100, 80, 0, zylOK, 12, 12, 0, 10, 8, 0},
      {"16-bit table takes 11", 12, 8, 11, 0, zylOK, 11, 11, 0, 8, 11, 0},
      {"gray 8 and 11 become 11 and 11", 18, 8, 11, 0, zylOK, 11, 11, 0, 8, 11, 0},
      {"HLS has no words", 6, 8, 8, 0, zylOK, 8, 8, 0, 8, 8, 0},
      {"kind 9 is refused in high precision", 9, 8, 8, 0, zylErrCancelled, 8, 8, 0, 8, 8, 0},
  };
  // Points at the precision words of the item's kind. Kinds without a curve word point at a shared
  // static, reset on each call so no earlier write carries over. Unknown kinds use the first two
  // 16-bit words of the raw data.
  auto words_of = [](zylXfromItemType& item, uint16_t** in, uint16_t** out, uint16_t** curve) {
    static uint16_t none = 0;
    *curve = &none;
    none = 0;
    switch (item.kind) {
      case 0: case 22: case 40:
        *in = &item.data.mtrx.inPrecision;
        *out = &item.data.mtrx.outPrecision;
        *curve = &item.data.mtrx.curvePrecision;
        break;
      case 4: case 12:
        *in = &item.data.updt.inPrecision;
        *out = &item.data.updt.outPrecision;
        break;
      case 18:
        *in = &item.data.gray.inPrecision;
        *out = &item.data.gray.outPrecision;
        break;
      default:
        *in = reinterpret_cast<uint16_t*>(&item.data.bytes[0]);
        *out = reinterpret_cast<uint16_t*>(&item.data.bytes[2]);
        break;
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    for (int hq = 0; hq < 2; ++hq) {
      zylXformListType list{};
      list.count = 1;
      list.alive[0] = -1;
      list.items[0].kind = row.kind;
      uint16_t *in, *out, *curve;
      words_of(list.items[0], &in, &out, &curve);
      *in = row.in;
      *out = row.out;
      *curve = row.curve;
      if (hq) {
        ASSERT_EQ(MV(setPrecisionHQMode)(words(), &list), row.hq_result);
        EXPECT_EQ(*in, row.hq_in);
        EXPECT_EQ(*out, row.hq_out);
        EXPECT_EQ(*curve, row.hq_curve);
      } else {
        ASSERT_EQ(MV(setPrecisionNormalMode)(words(), &list), zylOK);
        EXPECT_EQ(*in, row.normal_in);
        EXPECT_EQ(*out, row.normal_out);
        EXPECT_EQ(*curve, row.normal_curve);
      }
    }
  }
  // Without a context the setter returns zylErrNoContext even with no list; without a list the
  // normal mode returns zylErrMissing.
  EXPECT_EQ(MV(setPrecisionHQMode)(nullptr, nullptr), zylErrNoContext);
  EXPECT_EQ(MV(setPrecisionNormalMode)(words(), nullptr), zylErrMissing);
}

// Every kind number through the precision setter (one side, the other,
// both) and the normal mode: exactly the kind's precision words change, and
// nothing else of its data. A word above 12 of kinds 0, 40, 3 and 4 becomes
// 12 in high precision; the normal mode divides one of kinds 0, 3 and 4 by
// ten; numbers without words the setter knows are refused untouched.
// The input and output words of a record, or none.
using Words = void (*)(zylItemType&, std::vector<void*>* in, std::vector<void*>* out);
// Two pointers to members pick a record of the union and two of its words. For example, &U::gamma
// with the gamma record's in and out precision.
template <auto kRecord, auto kIn, auto kOut>
void words_of(zylItemType& d, std::vector<void*>* in, std::vector<void*>* out) {
  *in = {&(d.*kRecord.*kIn)};
  *out = {&(d.*kRecord.*kOut)};
}
// The curve word counts as an output word, so the output side sets it along with the output word.
void matrix_words(zylItemType& d, std::vector<void*>* in, std::vector<void*>* out) {
  *in = {&d.mtrx.inPrecision};
  *out = {&d.mtrx.outPrecision, &d.mtrx.curvePrecision};
}
void no_words(zylItemType&, std::vector<void*>*, std::vector<void*>*) {}

// "capped" means a word set to 11 over 120 ends at 12; "tenfold" means the normal mode turns 120
// into 12. Every kind is run with sides 1 (input), 2 (output), 3 (both) and 0 (normal mode).
TEST_F(AdjustTest, PrecisionWordsOfEveryKindNumber) {
  struct Row {
    const char* why;
    std::vector<uint32_t> kinds;
    int result;
    bool capped, tenfold;
    Words words;
  };
  using U = zylItemType;
  const Row rows[] = {
      {"matrix: input; output and curve", {0}, zylOK, true, true, matrix_words},
      {"float-mode matrix caps but is not divided", {40}, zylOK, true, false, matrix_words},
      {"gamut matrix takes the value", {22}, zylOK, false, false, matrix_words},
      {"grids", {1, 13}, zylOK, false, false,
       words_of<&U::intrp, &intrpDataType::inBits, &intrpDataType::outBits>},
      {"XYZ and Lab conversions", {2, 5, 35, 36}, zylOK, false, false,
       words_of<&U::xyz2lab, &xyz2labDataType::inPrecision, &xyz2labDataType::outPrecision>},
      {"tone curves", {3}, zylOK, true, true,
       words_of<&U::gamma, &gammaDataType::inPrecision, &gammaDataType::outPrecision>},
      {"curve tables", {4}, zylOK, true, true,
       words_of<&U::updt, &updtDataType::inPrecision, &updtDataType::outPrecision>},
      {"fudge and 16-bit tables", {8, 12}, zylOK, false, false,
       words_of<&U::updt, &updtDataType::inPrecision, &updtDataType::outPrecision>},
      {"masking", {10, 11}, zylOK, false, false,
       words_of<&U::mask, &maskDataType::inPrecision, &maskDataType::outPrecision>},
      {"K generation: its two words", {14}, zylOK, false, false,
       words_of<&U::kgen, &kgenDataType::first, &kgenDataType::second>},
      {"black generation", {15, 16, 17}, zylOK, false, false,
       words_of<&U::bgucr, &bgucrDataType::inPrecision, &bgucrDataType::outPrecision>},
      {"gray and black", {18, 27}, zylOK, false, false,
       words_of<&U::gray, &grayDataType::inPrecision, &grayDataType::outPrecision>},
      {"adaptation", {23}, zylOK, false, false,
       words_of<&U::cat, &catDataType::inPrecision, &catDataType::outPrecision>},
      {"appearance-model chains", {26, 32}, zylOK, false, false,
       words_of<&U::cam, &camDataType::inPrecision, &camDataType::outPrecision>},
      {"absolute intent", {42}, zylOK, false, false,
       words_of<&U::abs, &srcxyz2dstlabForAbsDataType::inPrecision,
                &srcxyz2dstlabForAbsDataType::outPrecision>},
      {"HLS, colour warp and CIECAM97s steps have no words", {6, 7, 19, 20, 21, 24, 25}, zylOK,
       false, false, no_words},
      {"matrices that borrow their curve, and numbers no kind has",
       {9, 28, 29, 30, 31, 33, 34, 37, 38, 39, 41, 43, 1000}, zylErrCancelled, false, false,
       no_words},
  };
  auto get = [](void* word) {
    uint16_t v;
    std::memcpy(&v, word, sizeof v);
    return v;
  };
  auto set_all = [](const std::vector<void*>& words, uint16_t v) {
    for (void* word : words) std::memcpy(word, &v, sizeof v);
  };
  for (const Row& row : rows) {
    for (const uint32_t kind : row.kinds) {
      for (const int sides : {1, 2, 3, 0}) {
        SCOPED_TRACE(std::string(row.why) + ", kind " + std::to_string(kind) + ", sides " +
                     std::to_string(sides) + (sides == 0 ? " (normal mode)" : ""));
        zylXformListType list{};
        list.count = 1;
        list.alive[0] = -1;
        list.items[0].kind = kind;
        zylItemType& data = list.items[0].data;
        // Filling with 0x5A makes any change outside the precision words show in the final
        // comparison.
        std::memset(&data, 0x5A, sizeof data);
        std::vector<void*> in, out;
        row.words(data, &in, &out);
        set_all(in, 120);
        set_all(out, 120);
        // Taken after the words are set, so the snapshot holds 120 in every word.
        const zylItemType before = data;
        uint16_t in_expected = 120, out_expected = 120;
        if (sides == 0) {
          ASSERT_EQ(MV(setPrecisionNormalMode)(words(), &list), zylOK);
          if (row.tenfold) in_expected = out_expected = 12;
        } else {
          ASSERT_EQ(MV(setItemPrecision)(kind, &data, 11, sides), row.result);
          const uint16_t set = row.capped ? 12 : 11;
          if (sides & 1) in_expected = set;
          if (sides & 2) out_expected = set;
        }
        for (void* word : in) EXPECT_EQ(get(word), in_expected);
        for (void* word : out) EXPECT_EQ(get(word), out_expected);
        // The words are put back to 120 before the comparison, so only bytes outside the words are
        // compared.
        set_all(in, 120);
        set_all(out, 120);
        EXPECT_EQ(std::memcmp(&data, &before, sizeof data), 0) << "only precision words change";
      }
    }
  }
}

// A 1-D item as a model delivers it: N entries of `bytes` per channel.
updtDataType& raw_table(ListBuilder& b, uint32_t n, uint16_t bytes, uint16_t in, uint16_t out,
                        int16_t invert, const std::function<uint32_t(uint32_t)>& f,
                        uint16_t channels = 2) {
  // A kind-4 item with entries stored channel by channel: entry k of channel c sits at c * n + k.
  updtDataType& t = b.add(4).data.updt;
  t.table = b.table<uint8_t>(size_t(n) * bytes * channels);
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t k = 0; k < n; ++k) {
      if (bytes == 1)
        static_cast<uint8_t*>(t.table)[c * n + k] = static_cast<uint8_t>(f(k));
      else
        static_cast<uint16_t*>(t.table)[c * n + k] = static_cast<uint16_t>(f(k));
    }
  t.entries = n;
  t.entryBytes = bytes;
  t.inPrecision = in;
  t.outPrecision = out;
  t.channels = channels;
  t.invert = invert;
  return t;
}

// After adjustment each channel must hold 2^in two-byte entries close to the row's ideal curve,
// with the inversion already applied. For example, k * 64 over 1024 entries at 10 to 8 bits gives
// k >> 2.
TEST_F(AdjustTest, OneDimensionalTables) {
  struct Row {
    const char* why;
    uint32_t n;
    uint16_t bytes, in, out;
    int16_t invert;
    std::function<uint32_t(uint32_t)> source;
    std::function<double(uint32_t)> want;  // ideal value at entry k
    double tolerance;
  };
  const Row rows[] = {
      {"1024 two-byte entries, 10 -> 8 bits", 1024, 2, 10, 8, 0,
       [](uint32_t k) { return k * 64; }, [](uint32_t k) { return k >> 2; }, 0},
      {"inverted before resampling (long curve)", 1024, 2, 10, 8, -1,
       [](uint32_t k) { return uint32_t(std::lround(65535.0 * (k / 1023.0) * (k / 1023.0))); },
       [](uint32_t k) { return 255.0 * std::sqrt(k / 1023.0); }, 1.5},
      {"256 entries to 4096, inverted after resampling", 256, 1, 12, 11, -1,
       [](uint32_t k) { return k; }, [](uint32_t k) { return k / 2.0; }, 1.0},
      {"a one-byte curve is inverted in its own width, then widened", 256, 1, 8, 11, -1,
       [](uint32_t k) { return k; }, [](uint32_t k) { return double((k << 3) | (k >> 5)); }, 0},
      {"8-bit table widened to 11 bits", 256, 1, 8, 11, 0, [](uint32_t k) { return k; },
       [](uint32_t k) { return double((k << 3) | (k >> 5)); }, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ListBuilder b = builder();
    raw_table(b, row.n, row.bytes, row.in, row.out, row.invert, row.source);
    ASSERT_EQ(MV(adjustUpdtTable)(words(), b.list.get()), zylOK);
    const updtDataType& t = b.list->items[0].data.updt;
    const auto* e = static_cast<const uint16_t*>(t.table);
    // The adjusted table has 2^in entries per channel, whatever n was.
    const uint32_t m = 1u << row.in;
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t k = 0; k < m; ++k)
        ASSERT_NEAR(e[c * m + k], row.want(k), row.tolerance) << "channel " << c << " entry " << k;
    // The record describes the new table: later readers size it by these.
    EXPECT_EQ(t.entries, m);
    EXPECT_EQ(t.entryBytes, 2);
    EXPECT_EQ(t.invert, 0) << "nothing left to invert";
  }
}

TEST_F(AdjustTest, UnusableTablesAreRefused) {
  struct Row {
    const char* why;
    uint32_t n;
    uint16_t out;
    int result;
  };
  const Row rows[] = {
      {"one entry cannot be resampled", 1, 8, zylErrMalformed},
      {"an output precision of 0", 256, 0, zylErrMalformed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ListBuilder b = builder();
    raw_table(b, row.n, 2, 8, row.out, 0, [](uint32_t) { return 7u; });
    unsigned long flags = 0;
    EXPECT_EQ(MV(adjustHQXformList)(words(), b.list.get(), &flags), row.result);
    // The table is released on failure, so the list keeps no pointer to it.
    EXPECT_EQ(b.list->items[0].data.updt.table, nullptr) << "released on failure";
  }
  ListBuilder b = builder();
  // A kind-4 item without a table gives zylErrMissing.
  b.add(4);
  EXPECT_EQ(MV(adjustUpdtTable)(words(), b.list.get()), zylErrMissing);
}

// A grid whose every output is the same affine function of the node's
// position (x in 0..1 per axis): resampling must land on it again.
intrpDataType& affine_grid(ListBuilder& b, std::vector<uint16_t> points, uint16_t bytes,
                           uint16_t out_bits, const std::vector<double>& slopes, double base) {
  // Kind 13 for two-byte grids, kind 1 for one-byte grids. The last axis varies fastest: with 7
  // points per axis, node 8 lies at 0, 1, 1.
  intrpDataType& g = b.add(bytes == 2 ? 13 : 1).data.intrp;
  size_t nodes = 1;
  for (size_t a = 0; a < points.size(); ++a) {
    g.gridPoints[a] = points[a];
    nodes *= points[a];
  }
  g.inChannels = uint16_t(points.size());
  g.outChannels = 1;
  g.outBits = out_bits;
  g.entryBytes = bytes;
  g.grid = b.table<uint8_t>(nodes * bytes);
  for (size_t node = 0; node < nodes; ++node) {
    size_t rest = node;
    double v = base;
    for (int a = int(points.size()) - 1; a >= 0; --a) {
      v += slopes[a] * double(rest % points[a]) / (points[a] - 1);
      rest /= points[a];
    }
    if (bytes == 2)
      static_cast<uint16_t*>(g.grid)[node] = uint16_t(std::lround(v));
    else
      static_cast<uint8_t*>(g.grid)[node] = uint8_t(std::lround(v));
  }
  return g;
}

TEST_F(AdjustTest, GridPointCounts) {
  struct Row {
    const char* why;
    std::vector<uint16_t> points, want;
  };
  const Row rows[] = {
      {"3 inputs, 7 points -> 9", {7, 7, 7}, {9, 9, 9}},
      {"3 inputs, 20 points -> 17", {20, 20, 20}, {17, 17, 17}},
      {"4 inputs, 20 points -> 9", {20, 20, 20, 20}, {9, 9, 9, 9}},
      {"33 and 2 stay", {33, 2, 33}, {33, 2, 33}},
      {"9, 17, 7 -> 9, 17, 9", {9, 17, 7}, {9, 17, 9}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ListBuilder b = builder();
    // A slope of (P - 1)(Q - 1) x 8 per axis puts old and new nodes on
    // integers.
    std::vector<double> slopes;
    // For example, 7 to 9 points gives a slope of 6 x 8 x 8 = 384, so old nodes step by 64 and new
    // nodes by 48, both integers.
    for (size_t a = 0; a < row.points.size(); ++a)
      slopes.push_back(double((row.points[a] - 1) * (row.want[a] - 1) * 8));
    affine_grid(b, row.points, 2, 16, slopes, 100.0);
    ASSERT_EQ(MV(adjustIntrpTable)(words(), b.list.get()), zylOK);
    const intrpDataType& g = b.list->items[0].data.intrp;
    size_t nodes = 1;
    for (size_t a = 0; a < row.want.size(); ++a) {
      EXPECT_EQ(g.gridPoints[a], row.want[a]);
      nodes *= row.want[a];
    }
    for (size_t node = 0; node < nodes; ++node) {
      size_t rest = node;
      double v = 100.0;
      for (int a = int(row.want.size()) - 1; a >= 0; --a) {
        v += slopes[a] * double(rest % row.want[a]) / (row.want[a] - 1);
        rest /= row.want[a];
      }
      // The exact comparison holds because every new node lies on an integer of the affine
      // function.
      ASSERT_EQ(static_cast<const uint16_t*>(g.grid)[node], std::lround(v)) << "node " << node;
    }
  }
}

TEST_F(AdjustTest, BadGridsAreRefused) {
  struct Row {
    const char* why;
    std::vector<uint16_t> points;
    int result;
  };
  const Row rows[] = {
      {"an axis of one point", {9, 1, 9}, zylErrMalformed},
      {"an axis of no points", {0, 9, 9}, zylErrMalformed},
      {"ten inputs of 4 points would need 9^10 nodes", std::vector<uint16_t>(10, 4),
       zylErrNoMemory},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ListBuilder b = builder();
    intrpDataType& g = b.lut(1, 8, 8, 1, 1, 2);
    for (size_t a = 0; a < row.points.size(); ++a) g.gridPoints[a] = row.points[a];
    g.inChannels = uint16_t(row.points.size());
    unsigned long flags = 0;
    EXPECT_EQ(MV(adjustHQXformList)(words(), b.list.get(), &flags), row.result);
    // Every refused grid is released.
    EXPECT_EQ(g.grid, nullptr);
  }
  ListBuilder b = builder();
  intrpDataType& empty = b.lut(1, 8, 8);
  // A grid item with no grid gives zylErrCancelled.
  tw::ctx_free(context_, empty.grid);
  empty.grid = nullptr;
  EXPECT_EQ(MV(adjustIntrpTable)(words(), b.list.get()), zylErrCancelled);
}

TEST_F(AdjustTest, CentreTableFollowsItsGrid) {
  ListBuilder b = builder();
  // Nine points per axis stay as they are, so the centre of 8^3 cells is kept and re-encoded with
  // the grid. 255 at 8 bits widened to 11 gives 2047.
  intrpDataType& kept = b.lut(1, 8, 8, 3, 3, 9);
  kept.outBits = 11;
  std::memset(kept.grid, 255, 9 * 9 * 9 * 3);
  kept.centre = b.table<uint8_t>(8 * 8 * 8 * 3);
  std::memset(kept.centre, 255, 8 * 8 * 8 * 3);
  // Seven points are resampled to nine, so its centre of 6^3 cells no longer fits the grid and
  // must be dropped.
  intrpDataType& resampled = b.lut(1, 8, 8, 3, 3, 7);
  resampled.centre = b.table<uint8_t>(6 * 6 * 6 * 3);
  ASSERT_EQ(MV(adjustIntrpTable)(words(), b.list.get()), zylOK);
  ASSERT_NE(kept.centre, nullptr);
  const auto* centre = static_cast<const uint16_t*>(kept.centre);
  EXPECT_EQ(centre[0], 2047);
  EXPECT_EQ(centre[8 * 8 * 8 * 3 - 1], 2047);
  EXPECT_EQ(resampled.centre, nullptr) << "a centre table of the old cells is dropped";
  EXPECT_EQ(resampled.gridPoints[0], 9);
}

TEST_F(AdjustTest, ReEncodingValues) {
  struct Row {
    const char* why;
    uint16_t bytes, out_bits;
    int16_t encoding;
    std::vector<uint32_t> in, want;  // three outputs per node
    bool new_table;
  };
  const Row rows[] = {
      {"8-bit to 11 bits, encoding 0", 1, 11, 0, {255, 128, 0}, {2047, 1028, 0}, true},
      {"8-bit Lab to 11 bits keeps a* b* neutral", 1, 11, -1, {255, 255, 128}, {2047, 2040, 1024},
       true},
      {"16-bit to 8 bits", 2, 8, 0, {65535, 32768, 0}, {255, 128, 0}, true},
      {"16-bit Lab to 11 bits in place", 2, 11, 1, {65280, 32768, 65535}, {2047, 1024, 2047},
       false},
      {"Lab inputs, 16 to 11 bits", 2, 11, 2, {32768, 0, 65535}, {1028, 0, 2047}, false},
      {"other encodings round", 2, 11, 0, {65535, 65280, 16}, {2047, 2040, 1}, false},
      {"8-bit grid at 8 bits is unchanged", 1, 8, 0, {255, 128, 3}, {255, 128, 3}, false},
      {"8-bit grid to 4 bits rounds in place", 1, 4, 0, {255, 8, 7}, {15, 1, 0}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Two nodes on one axis, both holding the row's three values.
    ListBuilder b = builder();
    void* two = b.table<uint8_t>(6 * row.bytes);
    for (int i = 0; i < 6; ++i) {
      if (row.bytes == 1)
        static_cast<uint8_t*>(two)[i] = uint8_t(row.in[i % 3]);
      else
        static_cast<uint16_t*>(two)[i] = uint16_t(row.in[i % 3]);
    }
    unsigned short points[1] = {2};
    // A non-null starting value shows whether the call writes null when it works in place.
    void* result = reinterpret_cast<void*>(1);
    ASSERT_EQ(MV(readjustIntrpTbl)(words(), two, points, 1, 3, row.out_bits, row.bytes,
                                   row.encoding, &result),
              zylOK);
    EXPECT_EQ(result != nullptr, row.new_table);
    const void* out = result != nullptr ? result : two;
    const bool wide = row.out_bits > 8;
    for (int i = 0; i < 6; ++i) {
      const uint32_t v = wide ? static_cast<const uint16_t*>(out)[i]
                              : static_cast<const uint8_t*>(out)[i];
      EXPECT_EQ(v, row.want[i % 3]) << "value " << i;
    }
    // Frees whatever result holds, a new table or null.
    tw::ctx_free(context_, result);
    tw::ctx_free(context_, two);
  }
}

TEST_F(AdjustTest, BlackGenerationTables) {
  ListBuilder b = builder();
  bgucrDataType& same = b.add(15).data.bgucr;
  // 256 one-byte entries is the final form, so its tables must stay where they are.
  same = {8, 8, {}, 256, 1};
  for (void*& t : same.tables) {
    t = b.table<uint8_t>(256);
    for (int k = 0; k < 256; ++k) static_cast<uint8_t*>(t)[k] = uint8_t(255 - k);
  }
  void* before = same.tables[2];
  bgucrDataType& wide = b.add(15).data.bgucr;
  wide = {8, 8, {}, 1024, 2};
  for (void*& t : wide.tables) {
    t = b.table<uint16_t>(1024);
    // 1024 two-byte entries of k * 64 become 256 one-byte entries with value k. For example, entry
    // 128 becomes 128.
    for (int k = 0; k < 1024; ++k) static_cast<uint16_t*>(t)[k] = uint16_t(k * 64);
  }
  ASSERT_EQ(MV(adjustBgUcrTable)(words(), b.list.get()), zylOK);
  EXPECT_EQ(same.tables[2], before) << "already in its final form";
  for (void* t : wide.tables) {
    const auto* e = static_cast<const uint8_t*>(t);
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[255], 255);
    EXPECT_EQ(e[128], 128);
  }
  EXPECT_EQ(wide.entries, 256u) << "the record describes the new tables";
  EXPECT_EQ(wide.entryBytes, 1);
  void* resampled = wide.tables[3];
  ASSERT_EQ(MV(adjustBgUcrTable)(words(), b.list.get()), zylOK);
  EXPECT_EQ(wide.tables[3], resampled) << "a second pass has nothing to do";
  unsigned char* one = static_cast<unsigned char*>(tw::ctx_alloc(context_, 2));
  // These arguments are refused with zylErrMalformed; the test then frees whatever one holds.
  EXPECT_EQ(MV(TerPolateBgUcrTable)(words(), &one, 8, 8, 1, 2), zylErrMalformed);
  tw::ctx_free(context_, one);
}

// Every allocation of the adjustment failed in turn: the code is 1105 and
// the list owns no table afterwards (the fixture checks nothing leaked).
TEST_F(AdjustTest, EveryAllocationFailure) {
  // The nth allocation fails on each round, and n grows until the pass succeeds. Every earlier
  // round must fail with zylErrNoMemory, keep the flags and leave each table of the list null.
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    ListBuilder b = builder();
    raw_table(b, 1024, 2, 8, 8, -1, [](uint32_t k) { return k * 64; }, 3);
    affine_grid(b, {7, 7, 7}, 1, 11, {48, 96, 24}, 10);
    bgucrDataType& bg = b.add(15).data.bgucr;
    bg = {8, 8, {}, 17, 1};
    for (void*& t : bg.tables) {
      t = b.table<uint8_t>(17);
      std::memset(t, 9, 17);
    }
    unsigned long flags = 0x10;
    fail_allocation_after(n);
    const int result = MV(adjustHQXformList)(words(), b.list.get(), &flags);
    // Later allocations, by the builder among others, must not fail.
    counting_.failAt = 0;
    if (result == zylOK) {
      // The pass makes at least four allocations, so the first four failure points must each fail.
      EXPECT_GT(n, 4);
      EXPECT_EQ(flags, 0u) << "the black-generation item has no 16-bit kernel";
      break;
    }
    ASSERT_EQ(result, zylErrNoMemory);
    EXPECT_EQ(flags, 0x10u);
    EXPECT_EQ(b.list->items[0].data.updt.table, nullptr);
    EXPECT_EQ(b.list->items[1].data.intrp.grid, nullptr);
    for (void* t : bg.tables) EXPECT_EQ(t, nullptr);
  }
}

}  // namespace

namespace {

TEST_F(AdjustTest, MissingArguments) {
  ListBuilder b = builder();
  b.identity1d(4, 8, 8);
  unsigned long flags = 0x10;
  // With no context the pass returns before touching the list, so its table survives.
  EXPECT_EQ(MV(adjustHQXformList)(nullptr, b.list.get(), &flags), zylErrNoContext);
  EXPECT_NE(b.list->items[0].data.updt.table, nullptr) << "nothing touched without a context";
  EXPECT_EQ(MV(adjustHQXformList)(words(), nullptr, &flags), zylErrMissing);
  EXPECT_EQ(flags, 0x10u);
  // A null flags pointer fails with zylErrBadArgument, and the list's tables are released.
  EXPECT_EQ(MV(adjustHQXformList)(words(), b.list.get(), nullptr), zylErrBadArgument);
  EXPECT_EQ(b.list->items[0].data.updt.table, nullptr) << "a failure releases the tables";
}

}  // namespace
