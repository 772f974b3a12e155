// The per-kind creators called by their own names, as code outside the
// binder calls them: the order of their refusals, and who releases a matrix
// item's folded curve (the creator for the kinds that own it, nobody for the
// kinds that borrow it).
#include <gtest/gtest.h>

#include <cstring>

#include "bind_test_support.h"
#include "zyl_xform.h"

namespace tw::xform::test {
namespace {

using ItemFn = int (*)(unsigned long*, zylItemType*, int*, zylXformOperType*, unsigned long);
using KindFn = int (*)(unsigned long*, zylItemType*, int*, zylXformOperType*, unsigned long,
                       unsigned long);

struct CreatorRow {
  const char* name;
  ItemFn item = nullptr;
  KindFn kind = nullptr;
  bool wants_record = false;   // refuses a missing record before the slot
  bool refuses_float = false;  // no float kernel: 1180 under the float flag
};

CreatorRow item(const char* name, ItemFn f, bool wants_record, bool refuses_float) {
  return {name, f, nullptr, wants_record, refuses_float};
}
CreatorRow with_kind(const char* name, KindFn f) { return {name, nullptr, f, false, true}; }

const std::vector<CreatorRow>& creators() {
  static const std::vector<CreatorRow> rows = {
      item("matrix", MV(createMtrx16Model), false, true),
      item("matrix with gamut check", MV(createMtrx16GamutModel), false, true),
      item("XYZ to Lab", MV(createXYZ2LabModel), false, false),
      item("XYZ to Lab HQ", MV(createXYZ2LabHQModel), true, true),
      item("Lab to XYZ", MV(createLab2XYZModel), false, false),
      item("Lab to XYZ HQ", MV(createLab2XYZHQModel), true, true),
      item("tone curves", MV(createGammaModel), false, false),
      item("1-D tables", MV(createUpdtModel), false, false),
      item("1-D tables of 16-bit precision", MV(createUpdt16PrecModel), false, true),
      item("fudge curve", MV(createFUDGEModel), false, true),
      item("RGB to HLS", MV(createRGB2HLSModel), false, true),
      item("HLS to CMY", MV(createHLS2CMYModel), false, true),
      item("CMY to HLS", MV(createCMY2HLSModel), false, true),
      item("HLS to RGB", MV(createHLS2RGBModel), false, true),
      item("masking", MV(createMaskModel), false, true),
      with_kind("K generation", MV(createKGenModel)),
      with_kind("black generation and UCR", MV(createBgUcrModel)),
      item("gray", MV(createGrayModel), false, true),
      with_kind("colour warp", MV(createColorWarpModel)),
      item("CIE 1994 adaptation", MV(createCATModel), false, true),
      item("CIECAM97s forward", MV(createFCAMModel), false, true),
      item("CIECAM97s inverse", MV(createICAMModel), false, true),
      item("CIECAM97s chain", MV(createCAMModel), false, true),
      item("black", MV(createBlackModel), false, true),
      item("CIECAM02 chain", MV(createCAM02Model), false, true),
      item("normalised XYZ to Lab", MV(createXnYnZn2LabModel), false, true),
      item("normalised XYZ to Lab HQ", MV(createXnYnZn2LabHQModel), true, true),
      item("Lab to normalised XYZ", MV(createLab2XnYnZnModel), false, true),
      // Its kernel would be handed a record it cannot write to: refused
      // like the other high-precision colour-space creators.
      item("Lab to normalised XYZ HQ", MV(createLab2XnYnZnHQModel), true, true),
#if !TW_LEGACY
      item("absolute intent", MV(createSrcXYZ2DstLabForAbsModel), false, true),
      item("absolute intent HQ", MV(createSrcXYZ2DstLabForAbsHQModel), true, true),
#endif
  };
  return rows;
}

class Creators : public ListBindTest {
 protected:
  int call(const CreatorRow& row, unsigned long* context, zylItemType* data, int* counter,
           zylXformOperType* xform, unsigned long flags) {
    return row.item != nullptr ? row.item(context, data, counter, xform, flags)
                               : row.kind(context, data, counter, xform, flags, 15);
  }
};

// Context first, then the record (where asked), then the slot, then the
// float flag; a refusal stores nothing.
TEST_F(Creators, RefusalsComeInOneOrder) {
  for (const CreatorRow& row : creators()) {
    SCOPED_TRACE(row.name);
    zylItemType data{};
    zylXformOperType xform{};
    int full = kMaxItems;
    EXPECT_EQ(call(row, nullptr, &data, &full, nullptr, ZYL_XFORM_FLOAT), zylErrNoContext);
    EXPECT_EQ(call(row, words(), &data, &full, nullptr, ZYL_XFORM_FLOAT),
              row.wants_record ? zylErrMissing : zylErrListFull);
    EXPECT_EQ(call(row, words(), &data, &full, &xform, ZYL_XFORM_FLOAT), zylErrListFull);
    EXPECT_EQ(full, kMaxItems);
    if (row.refuses_float) {
      int counter = 0;
      EXPECT_EQ(call(row, words(), &data, &counter, &xform, ZYL_XFORM_FLOAT), zylErrUnsupported);
      EXPECT_EQ(counter, 0);
    }
    EXPECT_EQ(xform.opCount, 0);
    EXPECT_EQ(xform.kill[0], nullptr);
  }
}

// An identity matrix item with a folded curve from the test context.
mtrxDataType matrix_item(uint16_t* curve) {
  mtrxDataType m{};
  for (int r = 0; r < 3; ++r) m.matrix[r][r] = 1.0f;
  for (float& g : m.gamma) g = -1.0f;
  m.inPrecision = 8;
  m.outPrecision = 8;
  m.curvePrecision = 16;
  m.inputCurve = curve;
  for (int i = 0; i < 3 * 256; ++i) curve[i] = uint16_t((i % 256) * 257);
  return m;
}

// The matrix creators release the folded curve they are given, bound or
// refused by the kernel, and clear the item's pointer to it.
TEST_F(Creators, MatrixCreatorsReleaseTheFoldedCurve) {
  const struct {
    ItemFn creator;
    bool init_refuses;
    const char* why;
  } rows[] = {
      {MV(createMtrx16Model), false, "matrix, bound"},
      {MV(createMtrx16Model), true, "matrix, refused by the Init"},
      {MV(createMtrx16GamutModel), false, "matrix with gamut check, bound"},
      {MV(createMtrx16GamutModel), true, "matrix with gamut check, refused by the Init"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    const long before = counting_.live;
    zylItemType data{};
    data.mtrx = matrix_item(table<uint16_t>(3 * 256));
    if (row.init_refuses) data.mtrx.inPrecision = 0;
    zylXformOperType xform{};
    int counter = 0;
    const int rc = row.creator(words(), &data, &counter, &xform, 0);
    EXPECT_EQ(rc == zylOK, !row.init_refuses);
    EXPECT_EQ(data.mtrx.inputCurve, nullptr);
    MV(disposeXformOper)(words(), &xform);
    EXPECT_EQ(counting_.live, before);
  }
}

// Kinds 38 and 39 borrow their curve: binding leaves it with whoever lent
// it, while kinds 0 and 22 hand theirs over.
TEST_F(Creators, BorrowedCurvesOutliveBinding) {
  const struct {
    uint32_t kind;
    bool owned;
  } rows[] = {{0, true}, {22, true}, {38, false}, {39, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    const long before = counting_.live;
    std::memset(list_.get(), 0, sizeof *list_);
    list_->firstSrcSpace = list_->curSpace = sig4("RGB ");
    uint16_t* curve = table<uint16_t>(3 * 256);
    add(row.kind).data.mtrx = matrix_item(curve);
    zylXformOperType* xform = nullptr;
    int bound = -1;
    ASSERT_EQ(bind(0, &xform, &bound), zylOK);
    EXPECT_EQ(list_->items[0].data.mtrx.inputCurve, row.owned ? nullptr : curve);
    release(xform, bound);
    if (!row.owned) {
      EXPECT_EQ(counting_.live, before + 1) << "the lender's curve is still there";
      context_->freeHandle(context_->memoryRefcon, curve);
    }
    EXPECT_EQ(counting_.live, before);
  }
}

}  // namespace
}  // namespace tw::xform::test
