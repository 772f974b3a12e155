// Model builders of the legacy build: bind a matrix item into the next
// operation slot of a transform record, with the table-driven 8-bit matrix
// stage (or, for floating-point kernels, the float matrix). The engine's
// binder never stores these kernels, so their rows live here rather than in
// the kernel table, whose checks tie every row to a code the binder emits;
// they are built by the same row maker and bound by the same slot filler.
#include <cstring>

#include "legacy/legacy.h"
#include "frame/matrix.h"
#include "xform/bind_slot.h"
#include "zyl_xform.h"

namespace {

using tw::xform::Family;
using tw::xform::KernelRow;
using tw::xform::kernel_row;

constexpr KernelRow kTableMatrixRow =
    kernel_row<ZYL_InitMtrx, ZYL_Mtrx, ZYL_KillMtrx>("ZYL_Mtrx", 30, Family::kMatrix, 3);
constexpr KernelRow kTableMatrixGamutRow = kernel_row<ZYL_InitMtrx, ZYL_MtrxGamut, ZYL_KillMtrx>(
    "ZYL_MtrxGamut", 53, Family::kMatrixGamut, 3);
constexpr KernelRow kFloatMatrixRow = kernel_row<ZYL_InitFloatMtrx, ZYL_FloatMtrx, ZYL_KillFloatMtrx>(
    "ZYL_FloatMtrx", 8, Family::kMatrix, 3);

zylInitMtrxType record_of(const mtrxDataType& m) {
  zylInitMtrxType r{};
  r.inBits = static_cast<int16_t>(m.inPrecision);
  r.outBits = static_cast<int16_t>(m.outPrecision);
  MV(copyMtrx)(&r.matrix[0][0], &m.matrix[0][0]);
  std::memcpy(r.gamma, m.gamma, sizeof r.gamma);
  r.curveTable = m.inputCurve;
  r.curveBits = static_cast<int16_t>(m.curvePrecision);
  r.scaleType = m.scaleType;
  r.compat = m.compat;
  std::memcpy(r.offset, m.offset, sizeof r.offset);
  std::memcpy(r.curveType, m.curveType, sizeof r.curveType);
  std::memcpy(r.params, m.params, sizeof r.params);
  return r;
}

// The kernels keep no pointer to the item's input curve: it is released
// here, bound or not, also when the list was full.
int bind_matrix(unsigned long* context, mtrxDataType* item, int* counter, zylXformOperType* xform,
                const KernelRow& row) {
  zylInitMtrxType record = record_of(*item);
  const int result = tw::xform::bind_row(context, &row, &record, counter, xform);
  tw::ctx_free(tw::as_context(context), item->inputCurve);
  item->inputCurve = nullptr;
  return result;
}

int check_arguments(unsigned long* context, mtrxDataType* item, int* counter,
                    zylXformOperType* xform) {
  if (context == nullptr) return zylErrNoContext;
  if (item == nullptr || counter == nullptr || xform == nullptr) return zylErrBadArgument;
  return zylOK;
}

}  // namespace

ZYL_INTERNAL int MV(createMtrxModel)(unsigned long* context, mtrxDataType* item, int* counter,
                                     zylXformOperType* xform, unsigned long flags) {
  if (int result = check_arguments(context, item, counter, xform); result != zylOK) return result;
  const bool floats = (flags & ZYL_XFORM_FLOAT) != 0;
  return bind_matrix(context, item, counter, xform, floats ? kFloatMatrixRow : kTableMatrixRow);
}

ZYL_INTERNAL int MV(createMtrxGamutModel)(unsigned long* context, mtrxDataType* item, int* counter,
                                          zylXformOperType* xform, unsigned long flags) {
  if (int result = check_arguments(context, item, counter, xform); result != zylOK) return result;
  if ((flags & ZYL_XFORM_FLOAT) != 0) {
    // Refused like a full list: the item's curve is released all the same.
    tw::ctx_free(tw::as_context(context), item->inputCurve);
    item->inputCurve = nullptr;
    return zylErrUnsupported;
  }
  return bind_matrix(context, item, counter, xform, kTableMatrixGamutRow);
}
