// Matrix/TRC, gray and black mapping models, and the explicit-matrix modes:
// the items they write for each kind of curve and direction, the capacity
// limit at the end of the list, and every failure path balanced.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "builder_test_support.h"
#include "engine_fixture.h"
#include "frame/matrix.h"

namespace tw::xform::test {
namespace {

using Items = std::vector<std::string>;

// Checks the matrix/TRC, gamut, PostScript, gray and black mapping models, and the explicit-matrix
// modes of mappingMtrxModel. Profiles come from matrix_trc_shape or gray_profile and are opened
// per case, and descriptor sets only the direction and intent. The Models fixture's run calls a
// model from a chosen index. On success it dumps and releases what was written; on failure it
// checks the index did not move. failure_walk repeats a model with each allocation failed in turn.
// Explicit matrices are compared with crgb_double, which builds the same matrix in double
// precision from fixed primaries and a white.
zylMappingDescriptor descriptor(uint32_t direction, uint32_t intent = 1) {
  zylMappingDescriptor d{};
  d.direction = direction;
  d.intent = intent;
  return d;
}

// Takes each model as a callable over the item array and index, so any model's argument list fits
// run and failure_walk.
class Models : public EngineTest {
 protected:
  // Runs a model at `start`; on success returns the dump of what it wrote
  // and releases the tables of those items.
  int run(const std::function<int(zylXfromItemType*, int*)>& model, Items* out, int start = 0) {
    ItemArray a;
    int index = start;
    // The model writes from index upward and moves index past its items.
    const int result = model(a.get(), &index);
    if (result == zylOK) {
      *out = describe(a.get(), start, index);
      release_items(context_, a.get(), start, index);
    } else {
      EXPECT_EQ(index, start) << "the index moves only on success";
    }
    return result;
  }
  // Every allocation failed in turn: 1105 (or a tolerated failure of an
  // optional read) and nothing left allocated each time.
  void failure_walk(const std::function<int(zylXfromItemType*, int*)>& model) {
    // run_and_release runs the model and frees what it wrote, so the walk can compare live counts
    // after each step.
    walk_allocation_failures([&] { return run_and_release(context_, model); });
  }
};

// One curve tag and direction with the expected result. The items stay empty when the result is a
// failure.
struct MatrixRow {
  const char* why;
  std::vector<uint8_t> curve;
  uint32_t direction;
  int result;
  Items items;
};

TEST_F(Models, MatrixTrcItemsByCurveAndDirection) {
  // Signature, a reserved 0, function type 3, another reserved 0, then five s15Fixed16 parameters.
  std::vector<uint8_t> para3 = Be().u32(tw::four_cc("para"))
                                   .u32(0)
                                   .u16(3)
                                   .u16(0)
                                   .u32(0x26666)
                                   .u32(0xF2A7)
                                   .u32(0x0D59)
                                   .u32(0x13D0)
                                   .u32(0x0A3D)
                                   .bytes;
  // The middle precision follows the curve. Device to PCS uses 120. PCS to device uses 80, 100 and
  // 120 for 256, 1024 and 4096 entries, and 120 for gamma forms. Gamma 0x0233 is 2 + 51/256 =
  // 2.199, which inverts to 0.4547.
  const MatrixRow rows[] = {
      {"sampled curve, device to PCS",
       curv_tag(ramp(256)),
       2,
       zylOK,
       {"table 3 ch 8/120 entries 256 x2 inv 0 xyz 0 gamut 0",
        "matrix 120/8/120 scale 3 xyz 0 mode 0"}},
      {"1024 entries, PCS to device: inverse matrix first, finer table",
       curv_tag(ramp(1024)),
       3,
       zylOK,
       {"matrix 8/100/8 scale 3 xyz 0 mode 0",
        "table 3 ch 100/8 entries 1024 x2 inv -1 xyz 0 gamut 0"}},
      {"256 entries, PCS to device",
       curv_tag(ramp(256)),
       3,
       zylOK,
       {"matrix 8/80/8 scale 3 xyz 0 mode 0",
        "table 3 ch 80/8 entries 256 x2 inv -1 xyz 0 gamut 0"}},
      {"4096 entries, PCS to device: the finest words",
       curv_tag(ramp(4096)),
       3,
       zylOK,
       {"matrix 8/120/8 scale 3 xyz 0 mode 0",
        "table 3 ch 120/8 entries 4096 x2 inv -1 xyz 0 gamut 0"}},
      {"single gamma, PCS to device: inverted gamma",
       curv_tag({0x0233}),
       3,
       zylOK,
       {"matrix 8/120/8 scale 3 xyz 0 mode 0",
        "gamma 3 ch 120/8 t8000:g0.4547 t8000:g0.4547 t8000:g0.4547"}},
      {"zero entries: gamma 1 kept",
       curv_tag({}),
       2,
       zylOK,
       {"gamma 3 ch 8/120 t0:g1 t0:g1 t0:g1", "matrix 120/8/120 scale 3 xyz 0 mode 0"}},
      {"one entry of 0: no curve item",
       curv_tag({0}),
       2,
       zylOK,
       {"matrix 120/8/120 scale 3 xyz 0 mode 0"}},
      {"parametric type 3 (sRGB-type), PCS to device: the finest words, whatever the type",
       para3,
       3,
       zylOK,
       {"matrix 8/120/8 scale 3 xyz 0 mode 0",
        "gamma 3 ch 120/8 t8003:g0.4167 t8003:g0.4167 t8003:g0.4167"}},
      {"other directions: 80 everywhere",
       curv_tag({0x0100}),
       5,
       zylOK,
       {"matrix 80/80/80 scale 3 xyz 0 mode 0", "gamma 3 ch 80/80 t0:g1 t0:g1 t0:g1"}},
      {"PCS to PCS is refused", curv_tag({0x0100}), 4, zylErrUnsupported, {}},
  };
  for (const MatrixRow& row : rows) {
    SCOPED_TRACE(row.why);
    // Each row builds a full matrix/TRC profile around the row's curve.
    OpenProfile p(context_, matrix_trc_shape(row.curve).build());
    ASSERT_EQ(p.result, zylOK);
    Items got;
    const int result = run(
        [&](zylXfromItemType* items, int* index) {
          // Zero and null trailing arguments select the profile path, not an explicit matrix mode.
          return MV(mappingMtrxModel)(words(), items, index, p.profile, descriptor(row.direction),
                                      0, nullptr, nullptr, 0, nullptr, 0);
        },
        &got);
    EXPECT_EQ(result, row.result);
    if (result == zylOK) {
      EXPECT_EQ(got, row.items);
    }
  }
}

TEST_F(Models, MatrixTrcMatrixIsTheInverseForPcsToDevice) {
  OpenProfile p(context_, matrix_trc_shape(curv_tag({0x0100})).build());
  ASSERT_EQ(p.result, zylOK);
  ItemArray fwd, inv;
  int i = 0, j = 0;
  ASSERT_EQ(MV(mappingMtrxModel)(words(), fwd.get(), &i, p.profile, descriptor(2), 0, nullptr,
                                 nullptr, 0, nullptr, 0),
            zylOK);
  ASSERT_EQ(MV(mappingMtrxModel)(words(), inv.get(), &j, p.profile, descriptor(3), 0, nullptr,
                                 nullptr, 0, nullptr, 0),
            zylOK);
  float product[9];
  // compute3x3M3x3 leaves its result in its first argument, so the forward matrix is copied first.
  std::memcpy(product, fwd.get()[1].data.mtrx.matrix, sizeof product);
  // Multiplies the device-to-PCS matrix (item 1, after its curve) by the PCS-to-device matrix
  // (item 0, ahead of its curve).
  MV(compute3x3M3x3)(product, &inv.get()[0].data.mtrx.matrix[0][0]);
  // k = 0, 4 and 8 are the diagonal of a row-major 3x3.
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(product[k], k % 4 == 0 ? 1.0 : 0.0, 1e-5) << k;
  // Columns of the device-to-PCS matrix are the stored colorants.
  EXPECT_NEAR(fwd.get()[1].data.mtrx.matrix[0][0], 0.4361, 1e-3);
  EXPECT_NEAR(fwd.get()[1].data.mtrx.matrix[1][1], 0.7169, 1e-3);
  EXPECT_EQ(fwd.get()[1].data.mtrx.gamma[0], -1.0f);
  EXPECT_EQ(fwd.get()[1].data.mtrx.inputCurve, nullptr);
}

TEST_F(Models, SingularColorantsAndMissingCurves) {
  tw_test::ProfileShape flat;
  // The red and green colorants are equal, so the colorant matrix cannot be inverted, and
  // directions 3 and 5 fail with zylErrSingular.
  flat.tag(tw::four_cc("rXYZ"), xyz_tag(0.5, 0.5, 0.5))
      .tag(tw::four_cc("gXYZ"), xyz_tag(0.5, 0.5, 0.5))
      .tag(tw::four_cc("bXYZ"), xyz_tag(0.25, 0.25, 0.25))
      .tag(tw::four_cc("rTRC"), curv_tag(ramp(256)))
      .tag(tw::four_cc("gTRC"), curv_tag(ramp(256)))
      .tag(tw::four_cc("bTRC"), curv_tag(ramp(256)));
  OpenProfile p(context_, flat.build());
  ASSERT_EQ(p.result, zylOK);
  Items got;
  auto model = [&](uint32_t direction) {
    return [&, direction](zylXfromItemType* items, int* index) {
      return MV(mappingMtrxModel)(words(), items, index, p.profile, descriptor(direction), 0,
                                  nullptr, nullptr, 0, nullptr, 0);
    };
  };
  EXPECT_EQ(run(model(3), &got), zylErrSingular);
  EXPECT_EQ(run(model(5), &got), zylErrSingular);

  // A gamma of 0 on one channel cannot be inverted for a PCS-to-device
  // side; 1/0 would reach the curve kernel as infinity.
  tw_test::ProfileShape zero_green = matrix_trc_shape(curv_tag({0x0233}));
  // Replaces the tag at index 5, which this test treats as green, with a one-entry curve of 0,
  // meaning gamma 0.
  zero_green.tags[5].second = curv_tag({0});
  OpenProfile z(context_, zero_green.build());
  ASSERT_EQ(z.result, zylOK);
  EXPECT_EQ(run(
                [&](zylXfromItemType* items, int* index) {
                  return MV(mappingMtrxModel)(words(), items, index, z.profile, descriptor(3), 0,
                                              nullptr, nullptr, 0, nullptr, 0);
                },
                &got),
            zylErrMalformed);

  tw_test::ProfileShape no_green = matrix_trc_shape(curv_tag(ramp(16)));
  // Removes the same tag, so one TRC is missing.
  no_green.tags.erase(no_green.tags.begin() + 5);
  OpenProfile q(context_, no_green.build());
  ASSERT_EQ(q.result, zylOK);
  EXPECT_EQ(run(
                [&](zylXfromItemType* items, int* index) {
                  return MV(mappingMtrxModel)(words(), items, index, q.profile, descriptor(2), 0,
                                              nullptr, nullptr, 0, nullptr, 0);
                },
                &got),
            zylErrTagNotFound);
  // A null word list is refused with zylErrNoContext.
  int zero = 0;
  ItemArray unused;
  EXPECT_EQ(MV(mappingMtrxModel)(nullptr, unused.get(), &zero, p.profile, descriptor(2), 0, nullptr,
                                 nullptr, 0, nullptr, 0),
            zylErrNoContext);
}

TEST_F(Models, GamutAndPostScriptForms) {
  // The same profile goes through the gamut and PostScript forms. Only the leading item and the
  // item order differ from the plain model's dumps.
  OpenProfile p(context_, matrix_trc_shape(curv_tag(ramp(256))).build());
  ASSERT_EQ(p.result, zylOK);
  Items got;
  ASSERT_EQ(run(
                [&](zylXfromItemType* items, int* index) {
                  return MV(mappingMtrxGamutModel)(words(), items, index, p.profile, descriptor(5),
                                                   0);
                },
                &got),
            zylOK);
  EXPECT_EQ(got, (Items{"matrix-gamut 8/8/8 scale 3 xyz 0 mode 0",
                        "table 3 ch 8/8 entries 256 x2 inv -1 xyz 0 gamut 0"}));
  ASSERT_EQ(run(
                [&](zylXfromItemType* items, int* index) {
                  return MV(mappingPS2MtrxModel)(words(), items, index, p.profile, descriptor(2),
                                                 0);
                },
                &got),
            zylOK);
  EXPECT_EQ(got, (Items{"table 3 ch 8/8 entries 256 x2 inv 0 xyz 0 gamut 0",
                        "matrix 8/8/8 scale 3 xyz 0 mode 0"}));
  EXPECT_EQ(run(
                [&](zylXfromItemType* items, int* index) {
                  return MV(mappingMtrxGamutModel)(words(), items, index, p.profile, descriptor(4),
                                                   0);
                },
                &got),
            zylErrUnsupported);
}

// Only a white point and a kTRC curve, with the PCS chosen by the caller.
std::vector<uint8_t> gray_profile(uint32_t pcs, const std::vector<uint8_t>& curve) {
  tw_test::ProfileShape s;
  s.color_space = tw::four_cc("GRAY");
  s.pcs = pcs;
  s.tag(tw::four_cc("wtpt"), xyz_tag(0.9642, 1.0, 0.8249)).tag(tw::four_cc("kTRC"), curve);
  return s.build();
}

// src and dst are the colour spaces of the two sides. The model takes mode and precision from
// them, and gives zylErrCancelled when neither side is gray.
TEST_F(Models, GrayItemsBySide) {
  struct Row {
    const char* why;
    uint32_t pcs;
    std::vector<uint8_t> curve;
    uint32_t direction;
    uint32_t src, dst;
    int result;
    Items items;
  } rows[] = {
      {"device to Lab",
       tw::four_cc("Lab "),
       curv_tag({0x0233}),
       2,
       tw::four_cc("GRAY"),
       tw::four_cc("Lab "),
       zylOK,
       {"gamma 1 ch 8/8 t0:g2.199", "gray 1->3 8/8 mode 1"}},
      {"device to XYZ",
       tw::four_cc("XYZ "),
       curv_tag({0x0233}),
       2,
       tw::four_cc("GRAY"),
       tw::four_cc("XYZ "),
       zylOK,
       {"gamma 1 ch 8/8 t0:g2.199", "gray 1->3 8/11 mode 0"}},
      {"Lab to device, sampled curve",
       tw::four_cc("Lab "),
       curv_tag(ramp(256)),
       3,
       tw::four_cc("Lab "),
       tw::four_cc("GRAY"),
       zylOK,
       {"gray 3->1 8/8 mode 3", "table 1 ch 8/8 entries 256 x2 inv -1 xyz 0 gamut 0"}},
      {"XYZ to device",
       tw::four_cc("XYZ "),
       curv_tag(ramp(256)),
       3,
       tw::four_cc("XYZ "),
       tw::four_cc("GRAY"),
       zylOK,
       {"gray 3->1 11/8 mode 2", "table 1 ch 8/8 entries 256 x2 inv -1 xyz 0 gamut 0"}},
      {"a PCS other than XYZ or Lab",
       tw::four_cc("Lab "),
       curv_tag({0x100}),
       2,
       tw::four_cc("GRAY"),
       tw::four_cc("RGB "),
       zylErrUnsupported,
       {}},
      {"neither side gray",
       tw::four_cc("Lab "),
       curv_tag({0x100}),
       2,
       tw::four_cc("RGB "),
       tw::four_cc("Lab "),
       zylErrCancelled,
       {}},
      {"PCS to PCS",
       tw::four_cc("Lab "),
       curv_tag({0x100}),
       4,
       tw::four_cc("Lab "),
       tw::four_cc("Lab "),
       zylErrUnsupported,
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    OpenProfile p(context_, gray_profile(row.pcs, row.curve));
    ASSERT_EQ(p.result, zylOK);
    Items got;
    ItemArray a;
    int index = 0;
    const int result = MV(mappingGrayModel)(words(), a.get(), &index, p.profile,
                                            descriptor(row.direction), 0, row.src, row.dst);
    EXPECT_EQ(result, row.result);
    if (result != zylOK) {
      EXPECT_EQ(index, 0);
      continue;
    }
    EXPECT_EQ(describe(a.get(), 0, index), row.items);
    // For direction 2 the gray item follows the curve; for direction 3 it leads.
    const zylXfromItemType& gray = a.get()[row.direction == 2 ? 1 : 0];
    // The white is wtpt scaled by 100: 1.0 becomes 100 and 0.9642 becomes 96.42.
    EXPECT_NEAR(gray.data.gray.white[1], 100.0, 1e-3);
    EXPECT_NEAR(gray.data.gray.white[0], 96.42, 1e-2);
    release_items(context_, a.get(), 0, index);
  }
}

// mappingBlackModel takes the curve it is handed. On success the items hold it, and on each
// refusal it must be freed, which the fixture's leak check watches.
TEST_F(Models, BlackModelOwnsItsCurveOnEveryPath) {
  // Each copy is 256 16-bit entries from the context allocator, so the model can free it. Entry i
  // holds (i % 256) * 257, for example 255 * 257 = 65535.
  auto curve = [&](unsigned copies) {
    auto* t =
        static_cast<unsigned short*>(context_->allocHandle(context_->memoryRefcon, 512 * copies));
    for (unsigned i = 0; i < 256 * copies; ++i) t[i] = uint16_t((i % 256) * 257);
    return t;
  };
  struct Row {
    const char* why;
    uint32_t direction, dst;
    bool with_curve;
    int start;
    int result;
    Items items;
  } rows[] = {
      {"CMYK with a curve",
       3,
       tw::four_cc("CMYK"),
       true,
       0,
       zylOK,
       {"black 3->1 8/8 mode 0", "table 1 ch 8/8 entries 256 x2 inv -1 xyz 0 gamut 0"}},
      {"RGB destination: three copies",
       3,
       tw::four_cc("RGB "),
       true,
       0,
       zylOK,
       {"black 3->1 8/8 mode 0", TW_LEGACY ? "table 1 ch 8/8 entries 256 x2 inv -1 xyz 0 gamut 0"
                                           : "table 3 ch 8/8 entries 256 x2 inv -1 xyz 0 gamut 0"}},
      {"no curve: identity gamma",
       3,
       tw::four_cc("CMYK"),
       false,
       0,
       zylOK,
       {"black 3->1 8/8 mode 0", "gamma 1 ch 8/8 t0:g1"}},
      {"device to PCS is refused", 2, tw::four_cc("CMYK"), true, 0, zylErrUnsupported, {}},
      {"PCS to PCS is refused", 4, tw::four_cc("CMYK"), true, 0, zylErrUnsupported, {}},
      {"the curve item would be past the end",
       3,
       tw::four_cc("CMYK"),
       true,
       kMaxItems - 1,
       zylErrListFull,
       {}},
      {"both past the end", 3, tw::four_cc("CMYK"), true, kMaxItems, zylErrListFull, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    Items got;
    const int result = run(
        [&](zylXfromItemType* items, int* index) {
          // The curve is allocated inside the callable, so every run hands over a fresh one. An
          // RGB destination gets three copies.
          unsigned short* c =
              row.with_curve ? curve(row.dst == tw::four_cc("RGB ") ? 3 : 1) : nullptr;
          // No profile is needed. The curve is passed directly, with 256 entries of 2 bytes, as
          // the dumps show.
          return MV(mappingBlackModel)(words(), items, index, nullptr, descriptor(row.direction), 0,
                                       tw::four_cc("Lab "), row.dst, c, 256, 2);
        },
        &got, row.start);
    EXPECT_EQ(result, row.result);
    if (result == zylOK) {
      EXPECT_EQ(got, row.items);
    }
  }
  // The fixture's leak check shows the refused curves were released.
}

// Explicit matrices against the same construction done in double precision
// from the primaries.
void crgb_double(const double* w, bool to_xyz, double out[3][3]) {
  // Inverts the primaries and solves v = pinv * wn. Dividing row r by v[r] makes fwd * wn equal
  // (1, 1, 1), so the white maps to equal channels. With to_xyz the function returns the inverse
  // of fwd.
  const double p[3][3] = {{0.7347, -0.0860, 0.0957}, {0.2653, 1.0860, -0.0314}, {0, 0, 0.9357}};
  auto invert = [](const double a[3][3], double r[3][3]) {
    // Cofactor inverse. r[i][j] is the minor of a[j][i] over det, and the cyclic row and column
    // order supplies the sign without (-1)^(i+j).
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
        r[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
      }
  };
  double pinv[3][3];
  invert(p, pinv);
  // Normalises the white to Y = 1. For 96.42, 100, 82.49 this gives 0.9642, 1, 0.8249.
  const double wn[3] = {w[0] / w[1], 1.0, w[2] / w[1]};
  double v[3];
  for (int r = 0; r < 3; ++r) v[r] = pinv[r][0] * wn[0] + pinv[r][1] * wn[1] + pinv[r][2] * wn[2];
  double fwd[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) fwd[r][c] = pinv[r][c] / v[r];
  if (!to_xyz) {
    std::memcpy(out, fwd, sizeof fwd);
    return;
  }
  invert(fwd, out);
}

TEST_F(Models, ExplicitMatrixModes) {
  const float d50[3] = {96.42f, 100.0f, 82.49f}, d65[3] = {95.05f, 100.0f, 108.91f};
  const double a[3] = {96.42, 100.0, 82.49}, b[3] = {95.05, 100.0, 108.91};
  // The 10 in the corner keeps given invertible: det = 2 + 4 - 9 = -3, whereas 1..9 would give 0.
  const float given[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
  struct Row {
    unsigned mode;
    int selector;
    uint32_t kind;
    uint16_t in, out;
    std::function<void(double[3][3])> expected;
    const char* why;
  };
  const std::vector<Row> rows = {
      {1, -1, 0, 11, 11, [&](double m[3][3]) { crgb_double(a, true, m); },
       "CRGB to XYZ for white A"},
      {1, 0, 0, 11, 11, [&](double m[3][3]) { crgb_double(b, false, m); },
       "XYZ to CRGB for white B"},
      {2, 0, 0, 11, 11,
       [&](double m[3][3]) {
         crgb_double(b, true, m);
         for (int i = 0; i < 3; ++i)
           for (int j = 0; j < 3; ++j) m[i][j] = 100.0 * m[i][j] / b[i];
       },
       "CRGB to normalised XYZ"},
      {3, 0, 0, 11, 11,
       [&](double m[3][3]) {
         crgb_double(a, false, m);
         for (int i = 0; i < 3; ++i)
           for (int j = 0; j < 3; ++j) m[i][j] = a[j] / 100.0 * m[i][j];
       },
       "normalised XYZ to CRGB"},
      {4, 0, 0, 8, 8,
       [&](double m[3][3]) {
         for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = given[i / 3][i % 3];
       },
       "given, 8/8"},
      {5, 0, 0, 8, 11,
       [&](double m[3][3]) {
         for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = given[i / 3][i % 3];
       },
       "given, 8 in"},
      {6, 0, 0, 11, 8,
       [&](double m[3][3]) {
         for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = given[i / 3][i % 3];
       },
       "given, 8 out"},
      {7, -1, 40, 11, 11, [&](double m[3][3]) { crgb_double(a, true, m); }, "float form of mode 1"},
      {8, 0, 40, 8, 11,
       [&](double m[3][3]) {
         for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = given[i / 3][i % 3];
       },
       "float, 8 in"},
      {9, 0, 40, 11, 8,
       [&](double m[3][3]) {
         for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = given[i / 3][i % 3];
       },
       "float, 8 out"},
      {10, 0, 0, 11, 11,
       [&](double m[3][3]) {
         std::memset(m, 0, sizeof(double) * 9);
         for (int k = 0; k < 3; ++k) m[k][k] = a[k] / b[k];
       },
       "media-white ratio"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ItemArray items;
    // Null context and profile: explicit modes need neither and write one item, at slot 3.
    int index = 3;
    // The mode and selector together choose which white is used and in which direction, as each
    // row's expected function shows.
    const int result = MV(mappingMtrxModel)(
        nullptr, items.get(), &index, nullptr, zylMappingDescriptor{}, 0, const_cast<float*>(d50),
        const_cast<float*>(d65), row.selector, given, uint16_t(row.mode));
    if (TW_LEGACY && row.mode > 6) {
      EXPECT_EQ(result, zylOK);
      EXPECT_EQ(index, 3) << "modes beyond 6 add nothing in the legacy build";
      continue;
    }
    ASSERT_EQ(result, zylOK);
    ASSERT_EQ(index, 4);
    const mtrxDataType& m = items.get()[3].data.mtrx;
    EXPECT_EQ(items.get()[3].kind, row.kind);
    EXPECT_EQ(m.inPrecision, row.in);
    EXPECT_EQ(m.outPrecision, row.out);
    EXPECT_EQ(m.curvePrecision, 11);
    EXPECT_EQ(m.scaleType, 3u);
    EXPECT_EQ(m.compat, kEngineCompat);
    EXPECT_EQ(m.matrixMode, row.mode);
    double expected[3][3];
    row.expected(expected);
    // The tolerance is relative, 2e-6 * (1 + |expected|), for float storage of the double values.
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR(m.matrix[i / 3][i % 3], expected[i / 3][i % 3],
                  2e-6 * (1 + std::fabs(expected[i / 3][i % 3])))
          << i;
  }
  // Mode 10's documented values, and its identity for an unusable white.
  ItemArray items;
  int index = 0;
  if (!TW_LEGACY) {
    ASSERT_EQ(
        MV(mappingMtrxModel)(nullptr, items.get(), &index, nullptr, zylMappingDescriptor{}, 0,
                             const_cast<float*>(d50), const_cast<float*>(d65), 0, nullptr, 10),
        zylOK);
    // Mode 10 is the diagonal of white ratios: 96.42 / 95.05 = 1.01441 and 82.49 / 108.91 =
    // 0.75741.
    EXPECT_NEAR(items.get()[0].data.mtrx.matrix[0][0], 1.01441, 1e-5);
    EXPECT_NEAR(items.get()[0].data.mtrx.matrix[2][2], 0.75741, 1e-5);
    // With Y = 0 in the second white, mode 10 writes the identity instead of ratios.
    float zero[3] = {95.05f, 0.0f, 108.91f};
    ASSERT_EQ(MV(mappingMtrxModel)(nullptr, items.get(), &index, nullptr, zylMappingDescriptor{}, 0,
                                   const_cast<float*>(d50), zero, 0, nullptr, 10),
              zylOK);
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(items.get()[1].data.mtrx.matrix[i / 3][i % 3], i % 4 == 0 ? 1.0f : 0.0f);
  }
  // Neither refusal below may move the index from here.
  const int placed = index;
  // A white that would be a divisor is refused instead of giving inf.
  float bad[3] = {95.05f, 100.0f, 0.0f};
  EXPECT_EQ(MV(mappingMtrxModel)(nullptr, items.get(), &index, nullptr, zylMappingDescriptor{}, 0,
                                 const_cast<float*>(d50), bad, 0, nullptr, 2),
            zylErrBadArgument);
  // A NaN in the white is refused like a zero divisor.
  float nan_white[3] = {NAN, 100.0f, 80.0f};
  EXPECT_EQ(MV(mappingMtrxModel)(nullptr, items.get(), &index, nullptr, zylMappingDescriptor{}, 0,
                                 nan_white, const_cast<float*>(d65), -1, nullptr, 1),
            zylErrBadArgument);
  EXPECT_EQ(index, placed);
  // A mode above the last adds nothing and succeeds.
  ASSERT_EQ(MV(mappingMtrxModel)(nullptr, items.get(), &index, nullptr, zylMappingDescriptor{}, 0,
                                 nullptr, nullptr, 0, nullptr, 11),
            zylOK);
  EXPECT_EQ(index, placed);
}

// Device to PCS with a sampled curve needs two slots, so kMaxItems - 2 fits and kMaxItems - 1 does
// not. The explicit mode needs one slot, so only kMaxItems fails.
TEST_F(Models, CapacityIsCheckedBeforeAnySlotIsTouched) {
  OpenProfile p(context_, matrix_trc_shape(curv_tag(ramp(256))).build());
  ASSERT_EQ(p.result, zylOK);
  struct Row {
    int start, result;
  } rows[] = {{kMaxItems - 2, zylOK}, {kMaxItems - 1, zylErrListFull}, {kMaxItems, zylErrListFull}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    ItemArray a;
    int index = row.start;
    EXPECT_EQ(MV(mappingMtrxModel)(words(), a.get(), &index, p.profile, descriptor(2), 0, nullptr,
                                   nullptr, 0, nullptr, 0),
              row.result);
    if (row.result == zylOK) {
      release_items(context_, a.get(), row.start, index);
    } else {
      EXPECT_EQ(index, row.start);
    }
    // Explicit mode at the same places needs one slot.
    int at = row.start;
    const float id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_EQ(MV(mappingMtrxModel)(nullptr, a.get(), &at, nullptr, zylMappingDescriptor{}, 0,
                                   nullptr, nullptr, 0, id, 4),
              row.start < kMaxItems ? zylOK : zylErrListFull);
  }
}

TEST_F(Models, EveryAllocationFailure) {
  OpenProfile rgb(context_, matrix_trc_shape(curv_tag(ramp(256))).build());
  OpenProfile gray(context_, gray_profile(tw::four_cc("Lab "), curv_tag(ramp(256))));
  ASSERT_EQ(rgb.result, zylOK);
  ASSERT_EQ(gray.result, zylOK);
  // The gray sides swap GRAY and Lab with the direction, so both directions go through the
  // allocation walk.
  for (uint32_t direction : {2u, 3u}) {
    SCOPED_TRACE(direction);
    failure_walk([&](zylXfromItemType* items, int* index) {
      return MV(mappingMtrxModel)(words(), items, index, rgb.profile, descriptor(direction), 0,
                                  nullptr, nullptr, 0, nullptr, 0);
    });
    failure_walk([&](zylXfromItemType* items, int* index) {
      return MV(mappingGrayModel)(words(), items, index, gray.profile, descriptor(direction), 0,
                                  direction == 2 ? tw::four_cc("GRAY") : tw::four_cc("Lab "),
                                  direction == 2 ? tw::four_cc("Lab ") : tw::four_cc("GRAY"));
    });
  }
}

}  // namespace
}  // namespace tw::xform::test
