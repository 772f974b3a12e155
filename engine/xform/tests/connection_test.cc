// Colour-space connection between mappings and the adaptation step: the
// items every pair of spaces emits in each case, the matrices they multiply
// to, the decision whether two sides need adaptation, and the capacity and
// bad-white refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "builder_test_support.h"
#include "frame/matrix.h"
#include "xform/connection.h"

namespace tw::xform::test {
namespace {

// The source white of every connection below: D50 in percent, with Y = 100.
float kS[3] = {96.42f, 100.0f, 82.49f};   // D50
float kD65[3] = {95.05f, 100.0f, 108.91f};
// The distance is the sum of absolute differences: 0.42 + 0 + 0.51 = 0.93 from D50. That is under
// 3; the Decision test shows that a sum of exactly 3 already counts as different.
float kNear[3] = {96.0f, 100.0f, 83.0f};  // within 3 of D50: no adaptation
// Media whites for the absolute record; their per-channel ratio ms/md is what Labeller::scale
// looks for.
float kMs[3] = {95.0f, 100.0f, 80.0f};
float kMd[3] = {90.0f, 100.0f, 85.0f};

// Bytewise equality: a white is recognised only if it is the very same three floats, so a
// recomputed or rounded white labels as ?.
bool same3(const float* a, const float* b) { return std::memcmp(a, b, 3 * sizeof(float)) == 0; }

// Element-wise comparison with a tolerance of 1e-6 relative to b, plus 1e-6 absolute so entries
// near zero still compare.
bool same_matrix(const float (*a)[3], const float (*b)[3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(a[i][j] - b[i][j]) > 1e-6f * (1.0f + std::fabs(b[i][j]))) return false;
  return true;
}

// Names the items of a connection by what they do, telling the whites
// apart: s, d, W (the fixed RGB white), ms and md (media whites).
struct Labeller {
  // The source and destination whites of the connection under test. white() checks s before d, so
  // when both are equal an item is labelled s.
  const float* s;
  const float* d;
  std::string white(const float* w) const {
    if (same3(w, s)) return "s";
    if (same3(w, d)) return "d";
    // kW50 is the white the fixed RGB matrix produces, 99.996 in Y (see the RGB to XYZ case
    // below), distinct from the D50 in kS.
    if (same3(w, kW50)) return "W";
    if (same3(w, kMs)) return "ms";
    if (same3(w, kMd)) return "md";
    return "?";
  }
  std::string crgb(const mtrxDataType& m) const {
    // Rebuilds both CRGB matrices from each side's white and compares. An item built from the
    // wrong white therefore shows the other side's label, or CRGB?.
    for (const float* w : {s, d}) {
      float to[3][3], from[3][3];
      // chroma2mtrx with option 0 gives the matrix labelled XYZ>CRGB, and with -1 the one labelled
      // CRGB>XYZ.
      MV(chroma2mtrx)(kCrgbPrimaries, w, to, 0);
      MV(chroma2mtrx)(kCrgbPrimaries, w, from, -1);
      if (same_matrix(m.matrix, to)) return "XYZ>CRGB(" + white(w) + ")";
      if (same_matrix(m.matrix, from)) return "CRGB>XYZ(" + white(w) + ")";
    }
    return "CRGB?";
  }
  std::string scale(const mtrxDataType& m) const {
    // Only the diagonal is inspected. An all-ones diagonal is Scale(1); otherwise each entry must
    // exactly equal ms/md computed in double and rounded to float, e.g. 95/90 in the first
    // channel.
    if (m.matrix[0][0] == 1.0f && m.matrix[1][1] == 1.0f && m.matrix[2][2] == 1.0f) return "Scale(1)";
    for (int k = 0; k < 3; ++k)
      if (m.matrix[k][k] != float(double(kMs[k]) / double(kMd[k]))) return "Scale?";
    return "Scale(ms/md)";
  }
  // Precisions the kind or mode must carry; a mismatch shows in the label.
  static std::string precision(unsigned in, unsigned out, unsigned want_in, unsigned want_out) {
    // Empty when both precisions match, so a correct item's label carries no suffix.
    return in == want_in && out == want_out ? "" : " BAD-PRECISION";
  }
  std::string label(const zylXfromItemType& item) const {
    const zylItemType& x = item.data;
    std::string l;
    // Each item kind gets its own label and its expected input and output precisions. An unknown
    // kind prints its number, so a new kind fails every recipe visibly.
    switch (item.kind) {
      case 36: l = "Lab>N(" + white(x.xyz2lab.white) + ")" + precision(x.xyz2lab.inPrecision, x.xyz2lab.outPrecision, 8, 11); break;
      case 35: l = "N>Lab(" + white(x.xyz2lab.white) + ")" + precision(x.xyz2lab.inPrecision, x.xyz2lab.outPrecision, 11, 8); break;
      case 42:
        l = "abs(" + white(x.abs.white) + "," + white(x.abs.srcMediaWhite) + "," +
            white(x.abs.dstMediaWhite) + ")" + precision(x.abs.inPrecision, x.abs.outPrecision, 11, 8);
        break;
      case 23: l = "cat(" + white(x.cat.srcWhite) + "," + white(x.cat.dstWhite) + ")"; break;
      // Kinds 0 and 40 both carry a matrix; kind 40 prefixes the label with f:. matrixMode picks
      // both the label and the precisions the item must have, which are 11 in and out unless the
      // mode sets otherwise.
      case 0: case 40: {
        const mtrxDataType& m = x.mtrx;
        const std::string f = item.kind == 40 ? "f:" : "";
        unsigned in = 11, out = 11;
        switch (m.matrixMode) {
          case 0: l = "A"; in = out = 8; break;
          // Modes 1 and 7 are CRGB conversions; crgb() recovers their direction and white.
          case 1: case 7: l = f + crgb(m); break;
          case 2: l = "CRGB>N(" + white(m.white) + ")"; break;
          case 3: l = "N>CRGB(" + white(m.white) + ")"; break;
          case 4: l = "RGB>XYZ88"; in = out = 8; break;
          case 5: case 8: l = f + "RGB>XYZ"; in = 8; break;
          case 6: case 9: l = f + "XYZ>RGB"; out = 8; break;
          case 10: l = scale(m); break;
          default: l = "mode?";
        }
        // Modes 7 to 9 must arrive as kind 40 and every other mode as kind 0; either mismatch
        // appends BAD-KIND.
        if ((m.matrixMode >= 7 && m.matrixMode <= 9) != (item.kind == 40)) l += " BAD-KIND";
        l += precision(m.inPrecision, m.outPrecision, in, out);
        // An xyzInput of 0xFFFF is shown as a trailing *. The recipes expect it on the first item
        // of connections that start from XYZ.
        if (m.xyzInput == 0xFFFF) l += "*";
        break;
      }
      default: l = "kind" + std::to_string(item.kind);
    }
    return l;
  }
  std::string run(const zylXfromItemType* items, int from, int to) const {
    std::string out;
    // Labels items [from, to) separated by single spaces. An empty range gives an empty string,
    // which the recipes use for "no items".
    for (int i = from; i < to; ++i) out += (i > from ? " " : "") + label(items[i]);
    return out;
  }
};

uint32_t space(const char* name) { return tw_test::sig_of(name); }

// The two records differ only in the model field: 0 leaves the decision to the whites, and 3 makes
// the connection emit a cat item naming both whites.
zylCAMInfo no_model() { return zylCAMInfo{0, 0, 0.0f, 0.0f, 1, 1.0f, 0}; }
zylCAMInfo cat94() { return zylCAMInfo{3, 0, 0.0f, 0.0f, 1, 1.0f, 0}; }

// Every pair of connection spaces in the three cases: without adaptation
// (whites within 3 of each other, no model), the same with an absolute
// record, and with adaptation (D50 to D65 under CIE 1994, whose item names
// both whites).
TEST(Connection, MultiProfileRecipes) {
  struct Row {
    const char* from;
    const char* to;
    const char* plain;
    const char* absolute;
    const char* adapted;
  };
  // Each row gives the expected labels for the plain, absolute and adapted cases. An empty string
  // means nothing is appended, e.g. Lab to Lab without adaptation.
  const Row rows[] = {
      {"Lab ", "Lab ", "", "Lab>N(s) N>CRGB(s) CRGB>XYZ(s) abs(d,ms,md)",
       "Lab>N(s) N>CRGB(s) cat(s,d) CRGB>N(d) N>Lab(d)"},
      {"Lab ", "XYZ ", "Lab>N(s) N>CRGB(s) CRGB>XYZ(s)",
       "Lab>N(s) N>CRGB(s) CRGB>XYZ(s) Scale(ms/md)", "Lab>N(s) N>CRGB(s) cat(s,d) CRGB>XYZ(d)"},
      {"Lab ", "RGB ", "Lab>N(s) N>CRGB(s) CRGB>XYZ(s) XYZ>RGB",
       "Lab>N(s) N>CRGB(s) CRGB>XYZ(s) XYZ>RGB",
       "Lab>N(s) N>CRGB(s) cat(s,W) CRGB>XYZ(d) XYZ>RGB"},
      {"Lab ", "CRGB", "Lab>N(s) N>CRGB(s)", "Lab>N(s) N>CRGB(s)",
       "Lab>N(s) N>CRGB(s) cat(s,d) CRGB>XYZ(d) XYZ>CRGB(d)"},
      {"XYZ ", "Lab ", "XYZ>CRGB(s)* CRGB>N(d) N>Lab(d)", "Scale(1)* abs(d,ms,md)",
       "XYZ>CRGB(s)* cat(s,d) CRGB>N(d) N>Lab(d)"},
      {"XYZ ", "XYZ ", "", "Scale(ms/md)", "XYZ>CRGB(s)* cat(s,d) CRGB>XYZ(d)"},
      {"XYZ ", "RGB ", "XYZ>RGB*", "XYZ>RGB*", "XYZ>CRGB(s)* cat(s,W) CRGB>XYZ(d) XYZ>RGB"},
      {"XYZ ", "CRGB", "XYZ>CRGB(d)*", "XYZ>CRGB(d)*",
       "XYZ>CRGB(s)* cat(s,d) CRGB>XYZ(d) XYZ>CRGB(d)"},
      {"RGB ", "Lab ", "RGB>XYZ88 XYZ>CRGB(d) CRGB>N(d) N>Lab(d)",
       "RGB>XYZ88 XYZ>CRGB(d) CRGB>N(d) N>Lab(d)",
       "RGB>XYZ88 XYZ>CRGB(s) cat(W,d) CRGB>N(d) N>Lab(d)"},
      {"RGB ", "XYZ ", "RGB>XYZ", "RGB>XYZ", "RGB>XYZ XYZ>CRGB(s) cat(W,d) CRGB>XYZ(d)"},
      {"RGB ", "RGB ", "", "", "RGB>XYZ XYZ>CRGB(s) cat(W,W) CRGB>XYZ(d) XYZ>RGB"},
      {"RGB ", "CRGB", "RGB>XYZ XYZ>CRGB(d)", "RGB>XYZ XYZ>CRGB(d)",
       "RGB>XYZ XYZ>CRGB(s) cat(W,d) CRGB>XYZ(d) XYZ>CRGB(d)"},
      {"CRGB", "Lab ", "CRGB>N(d) N>Lab(d)", "CRGB>N(d) N>Lab(d)",
       "CRGB>XYZ(s) XYZ>CRGB(s) cat(s,d) CRGB>N(d) N>Lab(d)"},
      {"CRGB", "XYZ ", "CRGB>XYZ(s) XYZ>CRGB(s) CRGB>XYZ(s)", "CRGB>XYZ(s) XYZ>CRGB(s) CRGB>XYZ(s)",
       "CRGB>XYZ(s) XYZ>CRGB(s) cat(s,d) CRGB>XYZ(d)"},
      {"CRGB", "RGB ", "CRGB>XYZ(s) XYZ>RGB", "CRGB>XYZ(s) XYZ>RGB",
       "CRGB>XYZ(s) XYZ>CRGB(s) cat(s,W) CRGB>XYZ(d) XYZ>RGB"},
      {"CRGB", "CRGB", "", "", "CRGB>XYZ(s) XYZ>CRGB(s) cat(s,d) CRGB>XYZ(d) XYZ>CRGB(d)"},
  };
  for (const Row& row : rows) {
    for (int column = 0; column < 3; ++column) {
      if (TW_LEGACY && column == 1) continue;  // no absolute record in the legacy build
      SCOPED_TRACE(std::string(row.from) + " -> " + row.to + " column " + std::to_string(column));
      const bool adapt = column == 2;
      // Only the adapted column uses D65. The other two use kNear, whose distance from D50 stays
      // below 3, so no adaptation is chosen.
      float* d = adapt ? kD65 : kNear;
      zylCAMInfo cs = adapt ? cat94() : no_model(), cd = cs;
      zylAbsInfo abs{-1, {kMs[0], kMs[1], kMs[2]}, {kMd[0], kMd[1], kMd[2]}};
      ItemArray a;
      // Starting at slot 2 checks that the connection appends after existing items and advances
      // the count from there, not from zero. The labels are therefore read from slot 2 on.
      int index = 2;
      // Only column 1 passes the absolute record; every other argument is the same for all rows of
      // a column.
      ASSERT_EQ(MV(mappingColorSpace)(a.get(), &index, space(row.from), space(row.to), kS, d, &cs,
                                      &cd, 1, 1, 0, column == 1 ? &abs : nullptr),
                zylOK);
      const char* want = column == 0 ? row.plain : column == 1 ? row.absolute : row.adapted;
      // The labeller receives the destination white actually passed, so d in a recipe means kD65
      // in the adapted column and kNear otherwise.
      EXPECT_EQ((Labeller{kS, d}).run(a.get(), 2, index), want);
    }
  }
}

#if !TW_LEGACY
// Both sides always get cat94, and the whites are always D50 and D65. Only the last argument
// decides whether adaptation items appear.
TEST(Connection, SingleProfileRecipes) {
  struct Row {
    const char* from;
    const char* to;
    const char* plain;
    const char* adapted;
  };
  const Row rows[] = {
      {"Lab ", "XYZf", "Lab>N(s) N>CRGB(s) f:CRGB>XYZ(s)", "Lab>N(s) N>CRGB(s) cat(s,d) f:CRGB>XYZ(d)"},
      {"XYZ ", "XYZf", "XYZ>CRGB(s)* f:CRGB>XYZ(s)", "XYZ>CRGB(s)* cat(s,d) f:CRGB>XYZ(d)"},
      {"RGB ", "XYZf", "f:RGB>XYZ", "RGB>XYZ XYZ>CRGB(s) cat(s,d) f:CRGB>XYZ(d)"},
      {"CRGB", "XYZf", "CRGB>XYZ(s) XYZ>CRGB(s) f:CRGB>XYZ(s)",
       "CRGB>XYZ(s) XYZ>CRGB(s) cat(s,d) f:CRGB>XYZ(d)"},
      {"XYZf", "Lab ", "f:XYZ>CRGB(s) CRGB>N(d) N>Lab(d)", "f:XYZ>CRGB(s) cat(s,d) CRGB>N(d) N>Lab(d)"},
      {"XYZf", "XYZ ", "f:XYZ>CRGB(s) CRGB>XYZ(d)", "f:XYZ>CRGB(s) cat(s,d) CRGB>XYZ(d)"},
      {"XYZf", "XYZf", "", "f:XYZ>CRGB(s) cat(s,d) f:CRGB>XYZ(d)"},
      {"XYZf", "RGB ", "f:XYZ>RGB", "f:XYZ>CRGB(s) cat(s,d) CRGB>XYZ(d) XYZ>RGB"},
      {"XYZf", "CRGB", "f:XYZ>CRGB(s) CRGB>XYZ(s) XYZ>CRGB(s)",
       "f:XYZ>CRGB(s) cat(s,d) CRGB>XYZ(d) XYZ>CRGB(d)"},
  };
  for (const Row& row : rows) {
    // 0 selects the plain recipe and -1 the adapted one.
    for (long adapt : {0L, -1L}) {
      SCOPED_TRACE(std::string(row.from) + " -> " + row.to + (adapt ? " adapted" : ""));
      zylCAMInfo cs = cat94(), cd = cs;
      ItemArray a;
      int index = 0;
      ASSERT_EQ(MV(mappingSingleColorSpace)(a.get(), &index, space(row.from), space(row.to), kS,
                                            kD65, &cs, &cd, 0, 0, adapt),
                zylOK);
      EXPECT_EQ((Labeller{kS, kD65}).run(a.get(), 0, index), adapt ? row.adapted : row.plain);
    }
  }
}
#endif

// Spaces outside the connection, a full list and unusable whites.
TEST(Connection, Refusals) {
  // start is the count the connection is called with, and items is how many it must add; every
  // refusal expects 0.
  struct Row {
    const char* why;
    bool single;
    const char* from;
    const char* to;
    int start;
    float* s;
    int result;
    int items;
  };
  // A zero Y would be a divisor, and a NaN X must be refused before it reaches any division.
  float zero_y[3] = {96.42f, 0.0f, 82.49f};
  float nan_x[3] = {NAN, 100.0f, 82.49f};
  // With start kMaxItems - 2 only two slots are free, but XYZ to Lab needs three items (XYZ>CRGB,
  // CRGB>N, N>Lab). The whole connection is refused rather than written in part.
  const Row rows[] = {
      {"a device space is not a connection space", false, "CMYK", "Lab ", 0, kS, zylErrUnsupported, 0},
      {"XYZf only ends a single-profile transform", false, "XYZf", "Lab ", 0, kS, zylErrUnsupported, 0},
      {"three items from slot 33 do not fit", false, "XYZ ", "Lab ", kMaxItems - 2, kS, zylErrListFull, 0},
      {"a white Y of 0 is a divisor", false, "XYZ ", "Lab ", 0, zero_y, zylErrBadArgument, 0},
      {"a NaN white never reaches a division", false, "Lab ", "XYZ ", 0, nan_x, zylErrBadArgument, 0},
#if !TW_LEGACY
      {"an unknown source space connects nothing", true, "CMYK", "XYZf", 0, kS, zylOK, 0},
      {"Lab goes only to floating-point XYZ", true, "Lab ", "XYZ ", 0, kS, zylErrUnsupported, 0},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylCAMInfo cs = no_model(), cd = cs;
    ItemArray a;
    int index = row.start;
#if !TW_LEGACY
    // The same white is passed as source and destination, so no refusal here comes from the whites
    // being too far apart.
    const int result = row.single ? MV(mappingSingleColorSpace)(a.get(), &index, space(row.from), space(row.to), row.s, row.s, &cs, &cd, 0, 0, 0)
                                  : MV(mappingColorSpace)(a.get(), &index, space(row.from), space(row.to), row.s, row.s, &cs, &cd, 1, 1, 0, nullptr);
#else
    const int result = MV(mappingColorSpace)(a.get(), &index, space(row.from), space(row.to), row.s, row.s, &cs, &cd, 1, 1, 0, nullptr);
#endif
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(index, row.start + row.items) << "the count moves only on success";
  }
}

// Each appender is called with the count at the end of the list and one past it. Each must refuse
// with zylErrListFull and leave the count untouched.
TEST(Connection, AppendersRefuseAFullList) {
  ItemArray a;
  for (int start : {kMaxItems, kMaxItems + 1}) {
    int index = start;
    EXPECT_EQ(MV(mappingXnYnZn2LabModel)(a.get(), kS, &index), zylErrListFull);
    EXPECT_EQ(MV(mappingLab2XnYnZnModel)(a.get(), kS, &index), zylErrListFull);
    EXPECT_EQ(MV(mappingXYZ2LabModel)(a.get(), kS, &index), zylErrListFull);
    EXPECT_EQ(MV(addMtrxMapping)(&a.get()[kMaxItems - 1], &kW50[0], &index), zylErrListFull);
    zylCAMInfo c = cat94();
    float m[3][3] = {};
    // The zeroed matrices are not what is judged: the list-full result is expected regardless of
    // them.
    EXPECT_EQ(MV(addCATMapping)(a.get(), &index, kS, kD65, m, m, &c, &c), zylErrListFull);
    EXPECT_EQ(MV(addCAMMapping)(a.get(), &index, kS, kD65, m, m, &c, &c), zylErrListFull);
    EXPECT_EQ(MV(addCAM02Mapping)(a.get(), &index, kS, kD65, m, m, &c, &c), zylErrListFull);
#if !TW_LEGACY
    EXPECT_EQ(MV(mappingSrcXYZ2DstLabForAbsModel)(a.get(), kS, kMs, kMd, &index), zylErrListFull);
#endif
    EXPECT_EQ(index, start);
  }
  // With exactly one slot left, the XYZ to Lab appender fits. It writes kind 2 into the last slot
  // and moves the count to kMaxItems.
  int index = kMaxItems - 1;
  EXPECT_EQ(MV(mappingXYZ2LabModel)(a.get(), kS, &index), zylOK);
  EXPECT_EQ(a.get()[kMaxItems - 1].kind, 2u);
  EXPECT_EQ(index, kMaxItems);
}

#if !TW_LEGACY
// A media white with a component that is not positive turns the absolute
// scaling into the identity, in the matrix and in the kind-42 item alike.
TEST(Connection, MediaWhiteWithoutScale) {
  // The source media white has Y = 0, a component that is not positive.
  zylAbsInfo abs{-1, {95.0f, 0.0f, 80.0f}, {kMd[0], kMd[1], kMd[2]}};
  zylCAMInfo cs = no_model(), cd = cs;
  ItemArray a;
  int index = 0;
  // XYZ to XYZ between equal whites with the absolute record gives a single item. It is expected
  // as Scale(1) instead of Scale(ms/md).
  ASSERT_EQ(MV(mappingColorSpace)(a.get(), &index, space("XYZ "), space("XYZ "), kS, kS, &cs, &cd, 1, 1, 0, &abs), zylOK);
  ASSERT_EQ(index, 1);
  EXPECT_EQ((Labeller{kS, kS}).run(a.get(), 0, 1), "Scale(1)");
  index = 0;
  // Lab to Lab gives four items, the last being the absolute item. Its media whites must have been
  // replaced by 1 in every channel.
  ASSERT_EQ(MV(mappingColorSpace)(a.get(), &index, space("Lab "), space("Lab "), kS, kS, &cs, &cd, 1, 1, 0, &abs), zylOK);
  ASSERT_EQ(index, 4);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(a.get()[3].data.abs.srcMediaWhite[k], 1.0f);
    EXPECT_EQ(a.get()[3].data.abs.dstMediaWhite[k], 1.0f);
  }
}
#endif

// Product of matrix items [from, to) in double: the map applied first is
// the item written first.
void product(const zylXfromItemType* items, int from, int to, double out[3][3]) {
  // Starts from the identity; every item in the range must be a matrix, kind 0 or 40.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = i == j;
  for (int k = from; k < to; ++k) {
    ASSERT_TRUE(items[k].kind == 0 || items[k].kind == 40) << "item " << k;
    double next[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        next[i][j] = 0;
        // next = item × out, so each later item multiplies on the left, and the first item written
        // is the first map applied.
        for (int m = 0; m < 3; ++m) next[i][j] += double(items[k].data.mtrx.matrix[i][m]) * out[m][j];
      }
    std::memcpy(out, next, sizeof next);
  }
}

// The product of items [from, to) of the connection between two spaces,
// without an absolute record; *written receives the item count.
void connection_product(const char* src, const char* dst, float* src_white, float* dst_white,
                        zylCAMInfo cs, zylCAMInfo cd, int from, int to, double out[3][3],
                        int* written = nullptr) {
  ItemArray a;
  int index = 0;
  ASSERT_EQ(MV(mappingColorSpace)(a.get(), &index, space(src), space(dst), src_white, dst_white,
                                  &cs, &cd, 1, 1, 0, nullptr), zylOK);
  // The requested range must have been written. These ASSERTs abort only this helper, so callers
  // wrap it in ASSERT_NO_FATAL_FAILURE.
  ASSERT_GE(index, to);
  if (written != nullptr) *written = index;
  product(a.get(), from, to, out);
}

// Bradford adaptation between two whites in double precision, from the
// cone matrix and its exact inverse.
void bradford(const float* s, const float* d, double out[3][3]) {
  // The Bradford cone-response matrix, in double.
  const double K[3][3] = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
  // Determinant by cofactor expansion along the first row.
  const double det = K[0][0] * (K[1][1] * K[2][2] - K[1][2] * K[2][1]) -
                     K[0][1] * (K[1][0] * K[2][2] - K[1][2] * K[2][0]) +
                     K[0][2] * (K[1][0] * K[2][1] - K[1][1] * K[2][0]);
  double inv[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Cyclic indices give each signed cofactor without a sign term: inv[i][j] is the cofactor of
      // K[j][i] divided by det, i.e. the adjugate over the determinant.
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, e = (i + 2) % 3;
      inv[i][j] = (K[a][c] * K[b][e] - K[a][e] * K[b][c]) / det;
    }
  // Cone responses of the two whites. They need no scaling to Y = 1, because only the ratio rd/rs
  // enters, and percent whites give the same ratios as whites divided by 100.
  double rs[3], rd[3];
  for (int i = 0; i < 3; ++i) {
    rs[i] = K[i][0] * s[0] + K[i][1] * s[1] + K[i][2] * s[2];
    rd[i] = K[i][0] * d[0] + K[i][1] * d[1] + K[i][2] * d[2];
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      out[i][j] = 0;
      // out = K⁻¹ · diag(rd/rs) · K, a per-cone scaling carried out in Bradford cone space.
      for (int m = 0; m < 3; ++m) out[i][j] += inv[i][m] * rd[m] / rs[m] * K[m][j];
    }
}

TEST(Connection, MatricesMultiplyToTheOverallMap) {
  // Model 2, traced as Bradford below; both sides share the same record.
  zylCAMInfo bf{2, 0, 0.0f, 0.0f, 1, 1.0f, 0};
  {
    SCOPED_TRACE("XYZ to XYZ, D50 to D65 by Bradford: the adaptation matrix");
    double got[3][3], want[3][3];
    int written = 0;
    // XYZ to XYZ from D50 to D65 must emit exactly three matrix items. Their product must match
    // the double-precision Bradford matrix to within 1e-4.
    ASSERT_NO_FATAL_FAILURE(connection_product("XYZ ", "XYZ ", kS, kD65, bf, bf, 0, 3, got, &written));
    ASSERT_EQ(written, 3);
    bradford(kS, kD65, want);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-4) << i << "," << j;
  }
  for (uint32_t model : {1u, 2u}) {
    SCOPED_TRACE(model == 1 ? "von Kries there and back" : "Bradford there and back");
    zylCAMInfo cs{model, 0, 0.0f, 0.0f, 1, 1.0f, 0}, cd = cs;
    ItemArray a;
    int index = 0;
    // Two appends into the same array: the second starts at count 1, so items 0 and 1 are the
    // forward and the backward step.
    ASSERT_EQ(MV(mappingCRGB)(a.get(), &index, kS, kD65, &cs, &cd), zylOK);
    ASSERT_EQ(MV(mappingCRGB)(a.get(), &index, kD65, kS, &cs, &cd), zylOK);
    ASSERT_EQ(index, 2);
    // Two steps, each carrying the error of K' x K (see below).
    double got[3][3];
    product(a.get(), 0, 2, got);
    // Bradford's looser tolerance follows from its four-digit stored inverse, described below.
    const double round_trip = model == 1 ? 5e-5 : 3e-4;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], i == j, round_trip) << i << "," << j;
    // Between equal whites the step is K' x K: the identity within the
    // precision of the stored inverse (six digits for von Kries, four for
    // Bradford, whose product is off by up to 9e-5).
    index = 0;
    ASSERT_EQ(MV(mappingCRGB)(a.get(), &index, kS, kS, &cs, &cd), zylOK);
    const double tolerance = model == 1 ? 1e-5 : 1e-4;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.get()[0].data.mtrx.matrix[i][j], i == j, tolerance);
    // Besides the matrix, the emitted item must carry the engine's compat value, precisions that
    // sum to 24, and a first gamma of -1.
    const mtrxDataType& m = a.get()[0].data.mtrx;
    EXPECT_EQ(m.compat, kEngineCompat);
    EXPECT_EQ(m.inPrecision + m.outPrecision + m.curvePrecision, 24);
    EXPECT_EQ(m.gamma[0], -1.0f);
  }
  {
    SCOPED_TRACE("Lab to XYZ without adaptation: Lab>N, N>CRGB, CRGB>XYZ scale N by the white");
    double got[3][3];
    // Starts at item 1 because item 0 (Lab>N) is not a matrix and product() would reject it. The
    // remaining two items multiply to diag(white/100), i.e. 0.9642, 1, 0.8249 for D50.
    ASSERT_NO_FATAL_FAILURE(connection_product("Lab ", "XYZ ", kS, kS, no_model(), no_model(), 1, 3, got));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], i == j ? kS[i] / 100.0 : 0.0, 1e-5);
  }
  {
    SCOPED_TRACE("XYZ to Lab without adaptation: XYZ>CRGB, CRGB>N divide by the white");
    double got[3][3];
    // Items 0 and 1 are the matrices, and item 2 (N>Lab) is left out. Their product is
    // diag(100/white), e.g. 100/95.05 ≈ 1.0521 in X for D65.
    ASSERT_NO_FATAL_FAILURE(connection_product("XYZ ", "Lab ", kD65, kD65, no_model(), no_model(), 0, 2, got));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], i == j ? 100.0 / kD65[i] : 0.0, 1e-5);
  }
  {
    SCOPED_TRACE("RGB to XYZ: the fixed matrix maps RGB white to W50");
    double got[3][3];
    ASSERT_NO_FATAL_FAILURE(connection_product("RGB ", "XYZ ", kS, kS, no_model(), no_model(), 0, 1, got));
    // A row sum is the image of RGB (1,1,1), so each row sum times 100 must reproduce kW50.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((got[i][0] + got[i][1] + got[i][2]) * 100.0, kW50[i], 1e-3);
    // Pins kW50's Y at 99.996 rather than 100, so a rounded constant would be caught.
    EXPECT_NEAR(kW50[1], 99.996, 1e-4);
  }
}

// A result of -1 means the sides need no adaptation, 0 that they do, and an error that they cannot
// be connected. The records may be completed or rewritten, so they are checked afterwards against
// want_s and want_d.
TEST(Adaptation, Decision) {
  struct Side {
    uint32_t model, options;
    float la, yb;
    uint32_t surround;
    float mix;
  };
  struct Row {
    const char* why;
    // In the CIECAM02 row, a side flagged as a table is completed with luminance 47.746483 and
    // surround 1, and the other side with 16 and 2.
    Side s, d;
    unsigned long s_table, d_table;
    float sw[3], dw[3];
    unsigned long flags;
    int result;
    Side want_s, want_d;
  };
  const Side none{0, 0, 0, 0, 1, 1};
  // The values both sides receive under private viewing (flag 0x8).
  const Side cat_fixed{3, 0, 63.661976f, 100, 1, 1};
  // Worked sums: {96,100,82} against {99,100,82} differ by exactly 3 and count as different, while
  // D50 against {96,100,83} differ by 0.93. Backgrounds of 30 and 10 both come out as 20.
  const Row rows[] = {
      {"no model, whites within 3: nothing to do, records untouched", none, none, 0, 0,
       {96.42f, 100, 82.49f}, {96, 100, 83}, 0, -1, none, none},
      {"no model, D50 and D65: not comparable", none, none, 0, 0, {96.42f, 100, 82.49f},
       {95.05f, 100, 108.91f}, 0, zylErrUnsupported, none, none},
      {"no model, D50 and D65, private viewing: CIE 1994 on fixed values", none, none, 0, 0,
       {96.42f, 100, 82.49f}, {95.05f, 100, 108.91f}, 0x8, 0, cat_fixed, cat_fixed},
      {"differences adding up to exactly 3 count as different", {1, 0, 0, 0, 1, 1}, none, 0, 0,
       {96, 100, 82}, {99, 100, 82}, 0, 0, {1, 0, 0, 0, 1, 1}, none},
      {"the same without a model", none, none, 0, 0, {96, 100, 82}, {99, 100, 82}, 0,
       zylErrUnsupported, none, none},
      {"Bradford between near whites", {2, 0, 0, 0, 1, 1}, none, 0, 0, {96, 100, 82},
       {97, 100, 82}, 0, -1, {2, 0, 0, 0, 1, 1}, none},
      {"a model above CIECAM02", {6, 0, 0, 0, 1, 1}, none, 0, 0, {96, 100, 82}, {96, 100, 82}, 0,
       zylErrUnsupported, {6, 0, 0, 0, 1, 1}, none},
      {"CIE 1994 own values, both unset: defaults by kind, background from the other side",
       {3, 1, 0, 30, 1, 1}, {0, 0, 0, 10, 1, 1}, 1, 0, {96, 100, 82}, {96, 100, 82}, 0, 0,
       {3, 1, 47.746483f, 20, 1, 1}, {0, 0, 16, 20, 1, 1}},
      {"CIE 1994 own values, both set: backgrounds meet at their mean", {3, 1, 20, 30, 1, 1},
       {3, 1, 20, 10, 1, 1}, 0, 0, {96, 100, 82}, {96, 100, 82}, 0, -1, {3, 1, 20, 20, 1, 1},
       {3, 1, 20, 20, 1, 1}},
      {"CIECAM97s on one side: the unset side completed by its kind, then equal", {4, 0, 0, 0, 1, 1},
       {0, 0, 0, 0, 1, 1}, 1, 1, {96, 100, 82}, {96, 100, 82}, 0, -1,
       {4, 0, 47.746483f, 20, 1, 1}, {0, 0, 47.746483f, 20, 1, 1}},
      {"CIECAM02, table and matrix sides differ in surround and luminance", {5, 0, 0, 0, 1, 1},
       {5, 0, 0, 0, 1, 1}, 1, 0, {96, 100, 82}, {96, 100, 82}, 0, 0,
       {5, 0, 47.746483f, 20, 1, 1}, {5, 0, 16, 20, 2, 1}},
      {"CIECAM02 with a surround of 7 from the private tag", {5, 0, 20, 20, 7, 1},
       {5, 0, 20, 20, 1, 1}, 1, 1, {96, 100, 82}, {96, 100, 82}, 0, zylErrUnsupported,
       {5, 0, 20, 20, 7, 1}, {5, 0, 20, 20, 1, 1}},
      {"CIECAM02 with a surround of 0 from the private tag", {5, 0, 20, 20, 0, 1},
       {5, 0, 20, 20, 0, 1}, 1, 1, {96, 100, 82}, {96, 100, 82}, 0, zylErrUnsupported,
       {5, 0, 20, 20, 0, 1}, {5, 0, 20, 20, 0, 1}},
  };
  auto record = [](const Side& s) {
    // modelFlag starts at 0 in every record, so the private-viewing check below can see it being
    // set.
    return zylCAMInfo{s.model, s.options, s.la, s.yb, s.surround, s.mix, 0};
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylCAMInfo s = record(row.s), d = record(row.d);
    float sw[3], dw[3];
    std::memcpy(sw, row.sw, sizeof sw);
    std::memcpy(dw, row.dw, sizeof dw);
    // The records are passed by pointer and compared field by field afterwards, because the
    // decision may fill in or change them.
    EXPECT_EQ(MV(IsIdenticalCAMInfo)(row.s_table, row.d_table, sw, dw, &s, &d, row.flags), row.result);
    for (auto [got, want] : {std::pair{s, row.want_s}, std::pair{d, row.want_d}}) {
      EXPECT_EQ(got.model, want.model);
      EXPECT_EQ(got.options, want.options);
      EXPECT_FLOAT_EQ(got.adaptingLuminance, want.la);
      EXPECT_FLOAT_EQ(got.background, want.yb);
      EXPECT_EQ(got.surround, want.surround);
      EXPECT_FLOAT_EQ(got.whiteMix, want.mix);
    }
    // Under private viewing, the two modelFlag fields must add up to 2.
    if (row.flags & 0x8) {
      EXPECT_EQ(s.modelFlag + d.modelFlag, 2u);
    }
  }
}

// Without a model, mappingCRGB appends nothing and succeeds. It refuses model 6 and a white with
// negative Y, and the count stays at 0 through all three calls.
TEST(Adaptation, StepItems) {
  ItemArray a;
  int index = 0;
  zylCAMInfo none = no_model();
  EXPECT_EQ(MV(mappingCRGB)(a.get(), &index, kS, kD65, &none, &none), zylOK);
  EXPECT_EQ(index, 0) << "no model, nothing appended";
  zylCAMInfo six{6, 0, 0, 0, 1, 1, 0};
  EXPECT_EQ(MV(mappingCRGB)(a.get(), &index, kS, kD65, &six, &none), zylErrUnsupported);
  float bad[3] = {96.42f, -1.0f, 82.49f};
  zylCAMInfo bf{2, 0, 0, 0, 1, 1, 0};
  EXPECT_EQ(MV(mappingCRGB)(a.get(), &index, bad, kD65, &bf, &bf), zylErrBadArgument);
  EXPECT_EQ(index, 0);

  // A model-5 pair with differing surround, luminance and white mix must produce a single kind-32
  // item that copies each side's values.
  zylCAMInfo s{5, 1, 40.0f, 20.0f, 1, 0.9f, 1}, d{5, 0, 16.0f, 20.0f, 2, 1.0f, 0};
  ASSERT_EQ(MV(mappingCRGB)(a.get(), &index, kS, kD65, &s, &d), zylOK);
  ASSERT_EQ(index, 1);
  const zylXfromItemType& item = a.get()[0];
  EXPECT_EQ(item.kind, 32u);
  const camDataType& c = item.data.cam;
  EXPECT_EQ(c.mode, 1u);
  EXPECT_EQ(c.neutralFlag, 1u);
  EXPECT_EQ(c.source.surround, 1u);
  EXPECT_EQ(c.destination.surround, 2u);
  EXPECT_FLOAT_EQ(c.source.whiteMix, 0.9f);
  EXPECT_FLOAT_EQ(c.destination.white[2], kD65[2]);
  EXPECT_EQ(c.inPrecision, 11);
  EXPECT_EQ(c.outPrecision, 11);
  // The input matrix takes the source white's CRGB (1,1,1) to that white
  // with Y = 1; the output matrix takes the destination white back to (1,1,1).
  for (int r = 0; r < 3; ++r) {
    // A row sum of the input matrix is its image of (1,1,1). It must equal the source white at Y =
    // 1, e.g. 0.9642 in X.
    EXPECT_NEAR(c.inMatrix[3 * r] + c.inMatrix[3 * r + 1] + c.inMatrix[3 * r + 2], kS[r] / 100.0, 1e-5);
    double v = 0;
    // The output matrix applied to the destination white at Y = 1 must give 1 in every row.
    for (int k = 0; k < 3; ++k) v += c.outMatrix[3 * r + k] * kD65[k] / 100.0;
    EXPECT_NEAR(v, 1.0, 1e-5);
  }
  // A surround that no decision checked is refused by the appender too.
  zylCAMInfo dark{4, 0, 20.0f, 20.0f, 9, 1.0f, 0};
  // Model 4 with surround 9 fails without appending, so the count stays at 1.
  EXPECT_EQ(MV(mappingCRGB)(a.get(), &index, kS, kD65, &dark, &d), zylErrUnsupported);
  EXPECT_EQ(index, 1);
}

}  // namespace
}  // namespace tw::xform::test
