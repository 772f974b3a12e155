// The Bradford adaptation the connection emits against Little CMS: the
// matrices of an XYZ-to-XYZ connection from D50 to D65 multiply to the
// map Little CMS adapts XYZ values with.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <memory>

#include "xform/connection.h"

namespace tw::xform::test {
namespace {

TEST(ConnectionOracle, BradfordMatchesLittleCms) {
  struct Row {
    const char* why;
    float s[3], d[3];
  };
  const Row rows[] = {
      {"D50 to D65", {96.42f, 100.0f, 82.49f}, {95.05f, 100.0f, 108.91f}},
      {"D65 to D50", {95.05f, 100.0f, 108.91f}, {96.42f, 100.0f, 82.49f}},
      {"D50 to illuminant A", {96.42f, 100.0f, 82.49f}, {109.85f, 100.0f, 35.585f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    float s[3], d[3];
    std::memcpy(s, row.s, sizeof s);
    std::memcpy(d, row.d, sizeof d);
    zylCAMInfo cam{2, 0, 0.0f, 0.0f, 1, 1.0f, 0}, cam_d = cam;
    std::unique_ptr<zylXfromItemType[]> items(new zylXfromItemType[kMaxItems]());
    int index = 0;
    ASSERT_EQ(MV(mappingColorSpace)(items.get(), &index, tw::four_cc("XYZ "), tw::four_cc("XYZ "),
                                    s, d, &cam, &cam_d, 1, 1, 0, nullptr),
              zylOK);
    // An XYZ-to-XYZ adaptation under this model is expected to emit exactly three matrix items.
    // The product below assumes every one of them is a matrix.
    ASSERT_EQ(index, 3);
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Left-multiplies each item onto the running product, so the first item written is the first
    // map applied: after three items, m = M2·M1·M0.
    for (int k = 0; k < index; ++k) {
      double next[3][3] = {};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          for (int l = 0; l < 3; ++l) next[i][j] += double(items[k].data.mtrx.matrix[i][l]) * m[l][j];
      std::memcpy(m, next, sizeof m);
    }
    // Little CMS takes whites scaled to Y = 1, so the percentages are divided by 100; D50 becomes
    // (0.9642, 1, 0.8249).
    const cmsCIEXYZ from{s[0] / 100.0, s[1] / 100.0, s[2] / 100.0};
    const cmsCIEXYZ to{d[0] / 100.0, d[1] / 100.0, d[2] / 100.0};
    // The adaptation is linear, so adapting unit vector e_j gives column j of the map Little CMS
    // uses. Each entry must agree with m to within 1e-3.
    for (int j = 0; j < 3; ++j) {
      const cmsCIEXYZ unit{j == 0 ? 1.0 : 0.0, j == 1 ? 1.0 : 0.0, j == 2 ? 1.0 : 0.0};
      cmsCIEXYZ column;
      ASSERT_TRUE(cmsAdaptToIlluminant(&column, &from, &to, &unit));
      EXPECT_NEAR(m[0][j], column.X, 1e-3) << "column " << j;
      EXPECT_NEAR(m[1][j], column.Y, 1e-3) << "column " << j;
      EXPECT_NEAR(m[2][j], column.Z, 1e-3) << "column " << j;
    }
  }
}

}  // namespace
}  // namespace tw::xform::test
