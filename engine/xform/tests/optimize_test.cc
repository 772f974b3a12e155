// Bypass elimination, optimiser and precision rounding: small lists in,
// the list after the pass out; merged matrices against a double-precision
// product, composed tables against direct evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine_fixture.h"
#include "list_test_support.h"

namespace {

using tw::xform::test::dump;
using tw::xform::test::ListBuilder;

class ListPassTest : public EngineTest {
 protected:
  // Returns a new ListBuilder tied to the fixture's context_. Every row and every test builds its
  // own, so no list state carries from one case to the next.
  ListBuilder builder() { return ListBuilder{context_}; }
};

// One optimiser or precision case. `why` names the row in the failure trace, `build` fills an
// empty list, `after` is the expected dump of the surviving items, and `result` is the expected
// return code.
struct PassRow {
  const char* why;
  std::function<void(ListBuilder&)> build;
  const char* after;
  // Defaults to zylOK, so success rows can leave it out. The optimiser loop checks `after` only
  // when `result` is zylOK; the unsupported row therefore leaves `after` empty.
  int result = zylOK;
};

// Passed as the flags argument of optimizeXformList in FloatingPointKeepsCurvesApartFromMatrices.
// Every other optimiser call in this file passes 0.
constexpr unsigned long kFloat = 0x4;

TEST_F(ListPassTest, OptimiserTable) {
  const PassRow rows[] = {
      {"two zero-offset matrices merge into the later one, which takes the earlier's input",
       [](ListBuilder& b) {
         // Input depth 8 comes from this item and output depth 8 from the next. The merged item
         // keeps the `/s3` that this earlier item carries, not the later one's s0.
         b.matrix(0, 8, 11, 3, false);
         b.matrix(0, 11, 8, 0, false);
       },
       "M0:8>8/s3"},
      {"a non-zero offset keeps both matrices",
       [](ListBuilder& b) {
         // The `offset` set on the earlier matrix alone is enough to block the merge. The dump
         // therefore shows both items unchanged.
         b.matrix(0, 8, 11, 0, false).offset[1] = 0.5f;
         b.matrix(0, 11, 8, 0, false);
       },
       "M0:8>11/s0 M0:11>8/s0"},
      {"a matrix carrying a folded curve is not merged into the next",
       [](ListBuilder& b) {
         b.matrix(0, 8, 11, 0, false).gamma[0] = 2.2f;
         b.matrix(0, 11, 8, 0, false);
       },
       "M0:8>11/s0 M0:11>8/s0"},
      {"an identity matrix with a curve is no identity",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8).gamma[1] = 1.8f;
         b.add(2);
       },
       "M0:8>8/s0 K2"},
      {"an identity matrix at the start goes",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8);
         b.add(2);
       },
       "K2"},
      {"an identity matrix right after Lab to XYZ stays",
       [](ListBuilder& b) {
         b.add(5);
         b.matrix(0, 11, 11);
       },
       "K5 M0:11>11/s0"},
      {"an identity matrix after a lookup table of another output depth takes it",
       [](ListBuilder& b) {
         b.lut(1, 8, 8);
         // The lookup table writes 8-bit values, so the surviving matrix's input drops from 11 to
         // 8 while its output stays 11.
         b.matrix(0, 11, 11, 0, true).xyzInput = 0xFFFF;
       },
       "L1:8>8 M0:8>11/s2"},
      {"an identity matrix after a lookup table of the same depth goes",
       [](ListBuilder& b) {
         b.lut(1, 8, 8);
         b.matrix(0, 8, 8);
       },
       "L1:8>8"},
      {"an identity between curves of different depths stays",
       [](ListBuilder& b) {
         b.gamma(8, 11);
         // The first curve does not appear in the dump; it is folded into the matrix, which takes
         // its 8-bit input. The matrix itself is kept because the curves on either side differ.
         b.matrix(0, 11, 8);
         b.gamma(8, 8);
       },
       "M0:8>8/s0 G:8>8"},
      {"an identity between a curve and a lookup table that takes the curve's depth goes",
       [](ListBuilder& b) {
         b.table1d(4, 8, 8, 3, [](uint32_t, uint32_t k) { return 255 - k; });
         b.matrix(0, 8, 8);
         b.lut(1, 8, 8);
       },
       "T4:8>8 L1:8>8"},
      {"an identity between an 11-bit curve and an 8-bit lookup table stays to convert",
       [](ListBuilder& b) {
         // The curve writes 11-bit values and the lookup table reads 8, so the matrix survives
         // with both depths set to 8 to carry the conversion.
         b.table1d(12, 11, 11, 3, [](uint32_t, uint32_t k) { return 2047 - k; });
         b.matrix(0, 8, 8);
         b.lut(1, 8, 8);
       },
       "T12:11>11 M0:8>8/s0 L1:8>8"},
      {"a real matrix before a lookup table takes its input depth",
       [](ListBuilder& b) {
         // A non-identity matrix is kept, but its output depth is lowered from 11 to the 8 bits
         // the table reads.
         b.matrix(0, 8, 11, 0, false);
         b.lut(1, 8, 8);
       },
       "M0:8>8/s0 L1:8>8"},
      {"an identity 1-D table goes",
       [](ListBuilder& b) {
         b.identity1d(4, 8, 8);
         b.add(2);
       },
       "K2"},
      {"an 11-bit identity 1-D table goes",
       [](ListBuilder& b) {
         b.add(2);
         b.identity1d(4, 11, 11);
       },
       "K2"},
      {"a table that widens values is no identity: it stays",
       [](ListBuilder& b) {
         b.add(2);
         // Same identity builder as the two rows above, but input 8 and output 11 differ, so the
         // table is not dropped.
         b.identity1d(4, 8, 11);
       },
       "K2 T4:8>11"},
      {"two 8-bit tables compose into the later one",
       [](ListBuilder& b) {
         b.table1d(4, 8, 8, 3, [](uint32_t, uint32_t k) { return 255 - k; });
         b.table1d(4, 8, 8, 3, [](uint32_t, uint32_t k) { return k / 2; });
       },
       "T4:8>8"},
      {"tables of different channel counts are not composed",
       [](ListBuilder& b) {
         b.table1d(4, 8, 8, 3, [](uint32_t, uint32_t k) { return 255 - k; });
         b.table1d(4, 8, 8, 1, [](uint32_t, uint32_t k) { return k / 2; });
       },
       "T4:8>8 T4:8>8"},
      {"8->11 then 8->8 without the XYZ flag cannot chain",
       [](ListBuilder& b) {
         // Expects zylErrUnsupported rather than a rewritten list, so `after` is left empty and is
         // never compared.
         b.table1d(4, 8, 11, 3, [](uint32_t, uint32_t k) { return k * 8; });
         b.table1d(4, 8, 8, 3, [](uint32_t, uint32_t k) { return k / 2; });
       },
       "", zylErrUnsupported},
      {"with the XYZ flag the unchained table is left alone",
       [](ListBuilder& b) {
         b.table1d(4, 8, 11, 3, [](uint32_t, uint32_t k) { return k * 8; }).xyzOutput = 1;
         b.table1d(4, 8, 8, 3, [](uint32_t, uint32_t k) { return k / 2; });
       },
       "T4:8>11 T4:8>8"},
      {"a curve table before a matrix is folded into it",
       [](ListBuilder& b) {
         // The table disappears and the matrix takes its 8-bit input. The matrix's `/s` value
         // changes from 3 to 2 in the process.
         b.table1d(4, 8, 11, 3, [](uint32_t, uint32_t k) { return k * 8; }).xyzOutput = 1;
         b.matrix(0, 11, 8, 3, false);
       },
       "M0:8>8/s2"},
      {"a one-channel table is not folded into a matrix",
       [](ListBuilder& b) {
         // Same as the row above except for one channel and no xyzOutput. The table stays and the
         // matrix keeps 11>8/s3.
         b.table1d(4, 8, 11, 1, [](uint32_t, uint32_t k) { return k * 8; });
         b.matrix(0, 11, 8, 3, false);
       },
       "T4:8>11 M0:11>8/s3"},
      {"a gamma item before a matrix is folded into it",
       [](ListBuilder& b) {
         b.gamma(8, 11);
         b.matrix(22, 11, 8, 0, false);
       },
       "M22:8>8/s0"},
      {"a matrix before a 1-D table writes the table's input depth",
       [](ListBuilder& b) {
         b.add(2);
         b.matrix(0, 8, 8, 3, false);
         b.table1d(12, 11, 11, 3, [](uint32_t, uint32_t k) { return 2047 - k; }).xyzOutput = 1;
       },
       "K2 M0:8>11/s1 T12:11>11"},
      {"a matrix before a tone curve writes the curve's input depth (the 11-bit XYZ "
       "scaling in front of a lutBtoA table)",
       [](ListBuilder& b) {
         b.add(2);
         b.matrix(0, 8, 8, 3, false);
         b.gamma(11, 11);
       },
       "K2 M0:8>11/s3 G:11>11"},
      {"the absolute-intent item revives its connection matrix",
       [](ListBuilder& b) {
         b.add(2);
         b.matrix(0, 8, 8, 0, true, false);
         b.add(42).data.abs.inPrecision = 11;
       },
       TW_LEGACY ? "K2 K42" : "K2 M0:8>11/s2 K42"},
  };
  for (const PassRow& row : rows) {
    // The trace names the row in any failure. ASSERT_EQ returns from the whole test, so a wrong
    // return code stops the table at that row.
    SCOPED_TRACE(row.why);
    ListBuilder b = builder();
    row.build(b);
    ASSERT_EQ(MV(optimizeXformList)(words(), b.list.get(), 0), row.result);
    if (row.result == zylOK) {
      EXPECT_EQ(dump(*b.list), row.after);
    }
  }
}

// Same table as the fold row above, but with kFloat passed. Outside TW_LEGACY the table survives,
// and the matrix, built 8>8, reads the table's 11-bit output.
TEST_F(ListPassTest, FloatingPointKeepsCurvesApartFromMatrices) {
  ListBuilder b = builder();
  b.table1d(4, 8, 11, 3, [](uint32_t, uint32_t k) { return k * 8; }).xyzOutput = 1;
  b.matrix(0, 8, 8, 3, false);
  ASSERT_EQ(MV(optimizeXformList)(words(), b.list.get(), kFloat), zylOK);
  EXPECT_EQ(dump(*b.list), TW_LEGACY ? "M0:8>8/s2" : "T4:8>11 M0:11>8/s2");
}

// The later matrix is applied after the earlier one, so the merged matrix must be N·M. Each entry
// is the sum over k of n[r][k]·m[k][c], computed here in double precision.
TEST_F(ListPassTest, MergedMatrixIsTheDoubleProduct) {
  ListBuilder b = builder();
  mtrxDataType& m = b.matrix(0, 8, 11, 0, false);
  mtrxDataType& n = b.matrix(0, 11, 8, 0, false);
  const float mm[3][3] = {{0.4361f, 0.3851f, 0.1431f}, {0.2225f, 0.7169f, 0.0606f},
                          {0.0139f, 0.0971f, 0.7141f}};
  const float nm[3][3] = {{3.1339f, -1.6169f, -0.4906f}, {-0.9788f, 1.9161f, 0.0335f},
                          {0.0719f, -0.2290f, 1.4052f}};
  // Nine floats overwrite the builder's default coefficients. The checks below read the merged
  // field as [row][column], matching the 3x3 initializers.
  std::memcpy(m.matrix, mm, sizeof mm);
  std::memcpy(n.matrix, nm, sizeof nm);
  ASSERT_EQ(MV(optimizeXformList)(words(), b.list.get(), 0), zylOK);
  // The earlier item must be dead after the merge; the merged coefficients live in item 1.
  ASSERT_EQ(b.list->alive[0], 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double want = 0;
      // For example, entry (0,0) = 3.1339·0.4361 − 1.6169·0.2225 − 0.4906·0.0139.
      for (int k = 0; k < 3; ++k) want += double(nm[r][k]) * double(mm[k][c]);
      EXPECT_NEAR(b.list->items[1].data.mtrx.matrix[r][c], want, 1e-6) << r << "," << c;
    }
}

TEST_F(ListPassTest, ComposedTableIsDirectEvaluation) {
  // Clamps to 255. For c = 2 and k = 255, 255·255/255 + 2 = 257, so the result is 255.
  auto t = [](uint32_t c, uint32_t k) { return (k * k / 255 + c) > 255 ? 255 : k * k / 255 + c; };
  // Divides by c + 1, so channel 0 inverts while channels 1 and 2 keep more of the top of the
  // range.
  auto u = [](uint32_t c, uint32_t k) { return 255 - k / (c + 1); };
  ListBuilder b = builder();
  b.table1d(4, 8, 8, 3, t);
  b.table1d(4, 8, 8, 3, u);
  ASSERT_EQ(MV(optimizeXformList)(words(), b.list.get(), 0), zylOK);
  ASSERT_EQ(dump(*b.list), "T4:8>8");
  // Composed entries are uint16_t, stored channel after channel with 256 entries each, so entry k
  // of channel c is at c*256 + k. For c = 0 and k = 128: t = 16384/255 = 64, and u(0, 64) = 191.
  const auto* e = static_cast<const uint16_t*>(b.list->items[1].data.updt.table);
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t k = 0; k < 256; ++k) ASSERT_EQ(e[c * 256 + k], u(c, t(c, k))) << c << " " << k;
}

TEST_F(ListPassTest, ComposedTableTakesTheFirstTablesLength) {
  ListBuilder b = builder();
  // The first table reads 10 bits (1024 entries) and writes 8. The second reads 8 and writes 10,
  // so the composition maps 10 bits to 10 bits.
  b.table1d(4, 10, 8, 3, [](uint32_t, uint32_t k) { return k >> 2; });
  b.table1d(4, 8, 10, 3, [](uint32_t, uint32_t k) { return (k << 2) | (k >> 6); });
  ASSERT_EQ(MV(optimizeXformList)(words(), b.list.get(), 0), zylOK);
  ASSERT_EQ(dump(*b.list), "T4:10>10");
  const updtDataType& u = b.list->items[1].data.updt;
  EXPECT_EQ(u.entries, 1024u) << "the record describes the composed table";
  const auto* e = static_cast<const uint16_t*>(u.table);
  // 1023 >> 2 = 255, and then (255 << 2) | (255 >> 6) = 1020 | 3 = 1023.
  EXPECT_EQ(e[1023], 1023);
  // Channel 2, entry 512: 512 >> 2 = 128, then (128 << 2) | (128 >> 6) = 512 | 2 = 514.
  EXPECT_EQ(e[2 * 1024 + 512], (128 << 2) | 2);
}

TEST_F(ListPassTest, CompositionFailureLeavesTablesOwned) {
  ListBuilder b = builder();
  b.table1d(4, 8, 8, 3, [](uint32_t, uint32_t k) { return 255 - k; });
  b.table1d(4, 8, 8, 3, [](uint32_t, uint32_t k) { return k / 2; });
  // Makes allocation fail during the pass. The composition must then report zylErrNoMemory, and
  // both tables must remain listed as before.
  fail_allocation_after(1);
  EXPECT_EQ(MV(optimizeXformList)(words(), b.list.get(), 0), zylErrNoMemory);
  EXPECT_EQ(dump(*b.list), "T4:8>8 T4:8>8");
}

// Runs adjustPrecXformList on each row. Unlike the optimiser table, the dump is compared whatever
// the return code.
TEST_F(ListPassTest, PrecisionRoundingTable) {
  const PassRow rows[] = {
      {"an 11-bit XYZ table before a matrix is rounded to 8 bits (checked below)",
       [](ListBuilder& b) {
         b.table1d(4, 8, 11, 3, [](uint32_t, uint32_t k) { return k == 1 ? 1024 : 2047; })
             .xyzOutput = 1;
         b.matrix(0, 8, 8);
       },
       "T4:8>11 M0:8>8/s0"},
      {"XYZ to gray reads 11-bit values from its matrix",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8, 3, false);
         // The gray item's fields are filled positionally. After the pass the matrix in front of
         // it writes 11 bits, and its /s changes from 3 to 1.
         b.add(18).data.gray = {8, 8, 3, 1, 0, 0, {0, 0, 0}, 2};
       },
       "M0:8>11/s1 Y2:8>8"},
      {"Lab to XYZ hands 11-bit values to the next matrix",
       [](ListBuilder& b) {
         b.add(5);
         // Only the matrix's input changes, to the 11 bits the Lab to XYZ item writes. Its /s goes
         // from 1 to 3.
         b.matrix(0, 8, 8, 1, false);
       },
       "K5 M0:11>8/s3"},
      {"a 16-bit table sets its neighbours' depths; writing XYZ, it has the matrix double",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8, 0, false);
         // The table's 11-bit input sets the previous matrix's output to 11. Its 10-bit output
         // sets the next matrix's input to 10, and that matrix's /s moves from 3 to 2.
         b.table1d(12, 11, 10, 3, [](uint32_t, uint32_t k) { return k / 2; }).xyzOutput = 1;
         b.matrix(0, 8, 8, 3, false);
       },
       "M0:8>11/s0 T12:11>10 M0:10>8/s2"},
      {"the last curves of a lutAtoB side leave the doubling to the side's own scaling",
       [](ListBuilder& b) {
         b.table1d(12, 11, 11, 3, [](uint32_t, uint32_t k) { return k / 2; });
         b.matrix(0, 8, 8, 3, false);
       },
       TW_LEGACY ? "T12:11>11 M0:11>8/s2" : "T12:11>11 M0:11>8/s3"},
      {"a private sequence's matrix reads its lookup table's output depth",
       [](ListBuilder& b) {
         b.lut(1, 8, 10);
         // privateMark makes this matrix read the 10-bit output of the lookup table before it. The
         // trailing 11>8 matrix keeps its depths and /s3.
         b.matrix(0, 8, 8, 3, false).privateMark = 1;
         b.lut(1, 8, 8);
         b.matrix(0, 11, 8, 3, false);
       },
       "L1:8>10 M0:10>8/s2 L1:8>8 M0:11>8/s3"},
      {"an identity 16-bit table of equal depths goes",
       [](ListBuilder& b) {
         b.lut(13, 11, 11);
         // After an 11>11 lookup table, an 11>11 identity table with the same depths on both ends
         // is dropped.
         b.identity1d(12, 11, 11);
         b.add(2);
       },
       "L13:11>11 K2"},
      {"a 16-bit table before a curve of another depth takes that depth",
       [](ListBuilder& b) {
         // The identity table is not dropped. Its output is lowered to the 8 bits the curve reads.
         b.identity1d(12, 11, 11);
         b.gamma(8, 8);
       },
       "T12:11>8 G:8>8"},
      {"consecutive matrices agree; a float matrix widens its neighbour",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8, 0, false);
         // Its 10-bit input sets the previous matrix's output to 10.
         b.matrix(22, 10, 8, 0, false);
         // This item's output becomes 11, and the matrix after it reads 11.
         b.matrix(40, 8, 8, 0, false);
         b.matrix(0, 8, 8, 0, false);
       },
       "M0:8>10/s0 M22:10>8/s0 M40:8>11/s0 M0:11>8/s0"},
      {"the adaptation between matrices works on 11-bit XYZ",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8, 0, false);
         // The adaptation item's depths are raised to 11. Only the matrix after it has its input
         // changed to 11.
         b.add(23).data.cat.inPrecision = 8;
         b.matrix(0, 8, 8, 0, false);
       },
       "M0:8>8/s0 A:11>11 M0:11>8/s0"},
  };
  for (const PassRow& row : rows) {
    SCOPED_TRACE(row.why);
    ListBuilder b = builder();
    row.build(b);
    // All rows here expect zylOK through the PassRow default.
    ASSERT_EQ(MV(adjustPrecXformList)(words(), b.list.get()), row.result);
    EXPECT_EQ(dump(*b.list), row.after);
  }
}

// The scaling curve y = a x of a lutAtoB/lutBtoA side's XYZ end.
void xyz_scaling(ListBuilder& b, float factor) {
  // Gives all three channels the same curve type, a gamma of 1 and the factor as the first
  // parameter. Later checks read only params[c][0].
  gammaDataType& g = b.gamma(11, 11);
  for (int c = 0; c < 3; ++c) {
    g.gamma[c] = 1.0f;
    g.curveType[c] = 1;
    g.params[c][0] = factor;
  }
}

// The scaling curve next to an item of the half-range XYZ form takes the
// range step a matrix there would take.
TEST_F(ListPassTest, XYZScalingCurveMeetsHalfRangeXYZ) {
  // `curve_at` is the index of the scaling curve in the list. `after` is the factor expected there
  // once the pass has run outside TW_LEGACY.
  struct Row {
    const char* why;
    void (*build)(ListBuilder&, float factor);
    int curve_at;
    float factor, after;
  };
  const Row rows[] = {
      {"a lutAtoB side's doubling before XYZ to gray becomes the identity",
       [](ListBuilder& b, float f) {
         xyz_scaling(b, f);
         // The curve is item 0, before the gray item, so curve_at is 0. The 2.0 factor is expected
         // to become 1.0.
         b.add(18).data.gray = {11, 8, 3, 1, 0, 0, {96.42f, 100, 82.49f}, 2};
       },
       0, 2.0f, 1.0f},
      {"a lutBtoA side's halving after gray to XYZ becomes the identity",
       [](ListBuilder& b, float f) {
         b.add(18).data.gray = {8, 11, 1, 3, 0, 0, {96.42f, 100, 82.49f}, 0};
         xyz_scaling(b, f);
       },
       1, 0.5f, 1.0f},
      {"and after a lut16 output table that writes XYZ",
       [](ListBuilder& b, float f) {
         b.identity1d(12, 11, 11).xyzOutput = 1;
         xyz_scaling(b, f);
       },
       1, 0.5f, 1.0f},
      {"and after a lut8 output table that writes XYZ",
       [](ListBuilder& b, float f) {
         b.identity1d(4, 8, 11).xyzOutput = 1;
         xyz_scaling(b, f);
       },
       1, 0.5f, 1.0f},
      {"a lutAtoB side's own doubling after its XYZ table stays",
       [](ListBuilder& b, float f) {
         // Same list as the lut8 row above, but a factor of 2.0 is left unchanged.
         b.identity1d(4, 8, 11).xyzOutput = 1;
         xyz_scaling(b, f);
       },
       1, 2.0f, 2.0f},
      {"a 16-bit table that writes no XYZ leaves it",
       [](ListBuilder& b, float f) {
         b.identity1d(12, 11, 11);
         xyz_scaling(b, f);
       },
       1, 0.5f, 0.5f},
      {"next to a matrix it stays (the matrix takes the step)",
       [](ListBuilder& b, float f) {
         // Next to a matrix, the 0.5 factor survives; only items of the half-range XYZ form above
         // reset it to 1.0.
         b.matrix(0, 8, 11, 3, false);
         xyz_scaling(b, f);
       },
       1, 0.5f, 0.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ListBuilder b = builder();
    row.build(b, row.factor);
    ASSERT_EQ(MV(adjustPrecXformList)(words(), b.list.get()), zylOK);
    const gammaDataType& g = b.list->items[row.curve_at].data.gamma;
    // In TW_LEGACY builds the curve keeps the factor it was built with.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(g.params[c][0], TW_LEGACY ? row.factor : row.after);
  }
}

TEST_F(ListPassTest, XYZTableRoundsToEightBits) {
  ListBuilder b = builder();
  // Entry 0 holds 2047, entry 1 holds 1024, and every other entry holds 2047.
  b.table1d(4, 8, 11, 3, [](uint32_t, uint32_t k) { return k == 1 ? 1024 : 2047; }).xyzOutput = 1;
  b.matrix(0, 8, 8);
  ASSERT_EQ(MV(adjustPrecXformList)(words(), b.list.get()), zylOK);
  const auto* e = static_cast<const uint16_t*>(b.list->items[0].data.updt.table);
  // 2047 at 11 bits becomes 255 at 8 bits, and 1024 becomes 128, because the matrix after the
  // table reads 8 bits.
  EXPECT_EQ(e[0], 255);
  EXPECT_EQ(e[1], 128);
}

TEST_F(ListPassTest, XYZTableBeforeAnElevenBitReaderKeepsItsValues) {
  // Runs once with an 11>8 matrix after the table and once with an 11-bit curve. In both cases the
  // reader takes 11 bits, so the table's entries must be left unscaled.
  for (bool matrix : {true, false}) {
    SCOPED_TRACE(matrix ? "a matrix that took in the doubling" : "the doubling curve");
    ListBuilder b = builder();
    b.table1d(4, 8, 11, 3, [](uint32_t, uint32_t k) { return k == 1 ? 1024 : 2047; })
        .xyzOutput = 1;
    if (matrix)
      b.matrix(0, 11, 8);
    else
      b.gamma(11, 11);
    ASSERT_EQ(MV(adjustPrecXformList)(words(), b.list.get()), zylOK);
    const auto* e = static_cast<const uint16_t*>(b.list->items[0].data.updt.table);
    EXPECT_EQ(e[0], 2047);
    EXPECT_EQ(e[1], 1024);
  }
}

TEST_F(ListPassTest, XYZEndsAreElevenBit) {
  ListBuilder b = builder();
  b.matrix(0, 8, 8, 0, false);
  b.add(2);
  b.matrix(0, 8, 8, 3, false);
  // Marks both ends of the list as XYZ. The first matrix's input and the last matrix's output
  // become 11, while the K2 neighbours keep 8.
  b.list->firstSrcSpace = tw::four_cc("XYZ ");
  b.list->curSpace = tw::four_cc("XYZ ");
  ASSERT_EQ(MV(adjustPrecXformList)(words(), b.list.get()), zylOK);
  EXPECT_EQ(dump(*b.list), "M0:11>8/s0 K2 M0:8>11/s1");
  // A null context is refused with zylErrNoContext.
  EXPECT_EQ(MV(adjustPrecXformList)(nullptr, b.list.get()), zylErrNoContext);
}

// One bypass case: a list, the expected return code and dump, and an expected table entry.
struct BypassRow {
  const char* why;
  std::function<void(ListBuilder&)> build;
  const char* after;
  int result;
  // Expected entry 128 of channel 0 of the first alive 1-D item, or -1.
  int entry128;
};

TEST_F(ListPassTest, BypassTable) {
  // Gamma 2.0: 8-bit code 128 -> 64, 11-bit out 512.
  const BypassRow rows[] = {
      {"an identity curve after the matrix becomes the gamma",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8, 0, false);
         b.identity1d(4, 8, 8);
       },
       "T4:8>8", zylOK, 64},
      {"an 8->11 identity curve becomes an 8->11 gamma",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8, 0, false);
         b.identity1d(4, 8, 11);
       },
       "T4:8>11", zylOK, 512},
      {"any other curve goes with the matrix",
       [](ListBuilder& b) {
         // The dump is empty: both the matrix and the curve are removed.
         b.matrix(0, 8, 8, 0, false);
         b.table1d(4, 8, 8, 3, [](uint32_t, uint32_t k) { return 255 - k; });
       },
       "", zylOK, -1},
      {"a linear 16-bit table gets the gamma at 8->11",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8, 0, false);
         b.identity1d(12, 11, 11);
       },
       "T12:8>11", zylOK, 512},
      {"a curved 16-bit table becomes linear",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8, 0, false);
         b.table1d(12, 11, 11, 3, [](uint32_t, uint32_t k) { return 2047 - k; });
       },
       "T12:8>11", zylOK, 1024},
      {"a lookup table gets a live gamma item before it",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8, 0, false);
         b.lut(1, 8, 8);
       },
       "T4:8>8 L1:8>8", zylOK, 64},
      {"a 16-bit lookup table gets a live 8->11 gamma item",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8, 0, false);
         b.lut(13, 8, 11);
       },
       "T12:8>11 L13:8>11", zylOK, 512},
      {"no matrix first", [](ListBuilder& b) { b.identity1d(4, 8, 8); }, "T4:8>8",
       zylErrCancelled, -1},
      {"nothing after the matrix", [](ListBuilder& b) { b.matrix(0, 8, 8, 0, false); },
       "M0:8>8/s0", zylErrCancelled, -1},
      {"a kind that cannot take the gamma",
       [](ListBuilder& b) {
         b.matrix(0, 8, 8, 0, false);
         b.add(2);
       },
       "M0:8>8/s0 K2", zylErrCancelled, -1},
  };
  for (const BypassRow& row : rows) {
    SCOPED_TRACE(row.why);
    ListBuilder b = builder();
    row.build(b);
    // Zero-initialised apart from the bypass flag and the gamma value. Every row uses this single
    // mapping.
    zylProfileMapping mapping{};
    mapping.bypassFlag = 1;
    mapping.bypassGamma = 0x20000;
    zylProfileMapping* mappings[] = {&mapping};
    ASSERT_EQ(MV(bypassElimination)(words(), b.list.get(), mappings, 1, 0), row.result);
    EXPECT_EQ(dump(*b.list), row.after);
    // Rows with no surviving table, or with an error, stop after the dump check.
    if (row.entry128 < 0) continue;
    for (int i = 0; i < b.list->count; ++i) {
      // Checks only the first alive 1-D table, which is where the gamma is written.
      if (b.list->alive[i] == 0 || !tw::xform::is_table_1d(b.list->items[i].kind)) continue;
      const updtDataType& t = b.list->items[i].data.updt;
      // Bypass tables have 256 entries per channel, so channel c starts at c*256.
      ASSERT_EQ(t.entries, 256u);
      EXPECT_EQ(static_cast<const uint16_t*>(t.table)[128], row.entry128);
      // Every channel is built: the last one matches the first.
      EXPECT_EQ(static_cast<const uint16_t*>(t.table)[(t.channels - 1) * 256 + 128], row.entry128);
      break;
    }
  }
}

TEST_F(ListPassTest, BypassLeavesOtherChainsAlone) {
  ListBuilder b = builder();
  b.matrix(0, 8, 8, 0, false);
  b.identity1d(4, 8, 8);
  zylProfileMapping mapping{};
  mapping.bypassFlag = 1;
  zylProfileMapping* mappings[] = {&mapping};
  // With 2 as the fourth argument, or 0x10 as the fifth, the call returns zylOK. Clearing
  // bypassFlag does the same, and in none of the three cases does the list change.
  EXPECT_EQ(MV(bypassElimination)(words(), b.list.get(), mappings, 2, 0), zylOK);
  EXPECT_EQ(MV(bypassElimination)(words(), b.list.get(), mappings, 1, 0x10), zylOK);
  mapping.bypassFlag = 0;
  EXPECT_EQ(MV(bypassElimination)(words(), b.list.get(), mappings, 1, 0), zylOK);
  EXPECT_EQ(dump(*b.list), "M0:8>8/s0 T4:8>8");
  zylProfileMapping* none[] = {nullptr};
  // A null entry in the mapping array gives zylErrMissing, and a null context gives
  // zylErrNoContext.
  EXPECT_EQ(MV(bypassElimination)(words(), b.list.get(), none, 1, 0), zylErrMissing);
  EXPECT_EQ(MV(bypassElimination)(nullptr, b.list.get(), mappings, 1, 0), zylErrNoContext);
}

TEST_F(ListPassTest, BypassAllocationFailureKeepsTheTable) {
  ListBuilder b = builder();
  b.matrix(0, 8, 8, 0, false);
  b.identity1d(4, 8, 8);
  zylProfileMapping mapping{};
  mapping.bypassFlag = 1;
  mapping.bypassGamma = 0x20000;
  zylProfileMapping* mappings[] = {&mapping};
  // When allocation fails, the pass reports zylErrNoMemory and item 1 must still hold a table.
  fail_allocation_after(1);
  EXPECT_EQ(MV(bypassElimination)(words(), b.list.get(), mappings, 1, 0), zylErrNoMemory);
  EXPECT_NE(b.list->items[1].data.updt.table, nullptr);
}

}  // namespace
