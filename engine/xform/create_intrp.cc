// Interpolation operations: a lookup-table item (or a composed grid) bound
// to one interpolation kernel, chosen by the number of inputs, whether every
// axis has the same grid points, the cell-centre table, the path (8-bit or
// 16-bit entries) and the pixel form the record's shape gives the flags
// (the compact layout of composed grids, floats).
//
// Input counts the kernels have no layout for (0, 2, more than 10) are
// refused here with 1430, before any Init can allocate; so is a float grid
// whose outputs do not fit the 4-float pixel.
#include "xform/bind.h"
#include "xform/bind_slot.h"

namespace {

using tw::xform::bind_row;
using tw::xform::Family;
using tw::xform::find_kernel;
using tw::xform::PixelForm;
using tw::xform::slots_full;

constexpr int kMaxGridInputs = 10;
// A float pixel holds four values.
constexpr int kFloatPixelValues = 4;

bool has_layout(int inputs) { return inputs == 1 || (inputs >= 3 && inputs <= kMaxGridInputs); }

// 3 to 10 inputs whose grid-point counts differ go to the per-axis kernels.
bool per_axis(const intrpDataType& d) {
  if (d.inChannels < 3 || d.inChannels > kMaxGridInputs) return false;
  for (int a = 1; a < d.inChannels; ++a)
    if (d.gridPoints[a] != d.gridPoints[0]) return true;
  return false;
}

// Values of 9 to 12 bits crossing the item: the 8-bit kernels index their
// tables with the value itself and would run past them.
bool wider_than_8(uint16_t bits) { return bits > 8 && bits <= 12; }

// How often (gridPoints - 1) halves before it reaches 1: 4 for 17 points.
uint32_t grid_bits(uint16_t points) {
  uint32_t bits = 0;
  for (uint32_t cells = points > 1 ? points - 1u : 1u; cells > 1; cells >>= 1) ++bits;
  return bits;
}

uint32_t compact_or_float(unsigned long flags) {
  return static_cast<uint32_t>(flags) & (ZYL_XFORM_COMPOSE | ZYL_XFORM_FLOAT);
}

int bind_pyramid8(unsigned long* context, intrpDataType* d, int* counter, zylXformOperType* xform,
                  unsigned long flags) {
  if (d->inChannels != 3)
    return d->inChannels == 1 || d->inChannels > 3 ? zylErrUnsupported : zylErrNotImplemented;
  const PixelForm form = tw::xform::form_of(xform, static_cast<uint32_t>(flags));
  if (form == PixelForm::kFloat) return zylErrUnsupported;
  zylInitPyrIntrpType record{};
  record.inChannels = d->inChannels;
  record.inBits = 8;
  record.outChannels = d->outChannels;
  record.outBits = 8;
  record.gridBits = grid_bits(d->gridPoints[0]);
  record.weightBits = record.gridBits;
  record.gridTable = static_cast<uint8_t*>(d->grid);
  record.centreTable = static_cast<uint8_t*>(d->centre);
  return bind_row(context, find_kernel(Family::kPyramid, 3, form), &record, counter, xform);
}

int bind_float8(unsigned long* context, intrpDataType* d, int* counter, zylXformOperType* xform) {
  if ((d->inChannels != 3 && d->inChannels != 4) || d->outChannels > kFloatPixelValues)
    return zylErrUnsupported;
  zylInitTriIntrpType record{};
  record.gridTable = static_cast<uint8_t*>(d->grid);
  record.gridPoints = d->gridPoints[0];
  record.outChannels = d->outChannels;
  return bind_row(context, find_kernel(Family::kUniform, d->inChannels, PixelForm::kFloat),
                  &record, counter, xform);
}

// The Init record of a 16-bit uniform grid, without a centre table.
zylInitIntrpHQType uniform16_record(const intrpDataType& d) {
  zylInitIntrpHQType record{};
  record.inChannels = d.inChannels;
  record.inBits = d.inBits;
  record.outChannels = d.outChannels;
  record.outBits = d.outBits;
  record.gridPoints = d.gridPoints[0];
  record.gridTable = static_cast<uint16_t*>(d.grid);
  return record;
}

// The 16-bit uniform kernels, for both 16-bit creators; the centre table
// goes in only on the high-precision path.
int bind_uniform16(unsigned long* context, intrpDataType* d, int* counter, zylXformOperType* xform,
                   bool with_centre) {
  zylInitIntrpHQType record = uniform16_record(*d);
  if (with_centre && d->centre != nullptr) {
    if (d->inChannels != 3) return zylErrUnsupported;
    record.centreTable = static_cast<uint16_t*>(d->centre);
    return bind_row(context, find_kernel(Family::kPyramidHQ, 3, PixelForm::kWord), &record,
                    counter, xform);
  }
  if (!has_layout(d->inChannels)) return zylErrNotImplemented;
  return bind_row(context, find_kernel(Family::kUniformHQ, d->inChannels, PixelForm::kWord),
                  &record, counter, xform);
}

}  // namespace

ZYL_INTERNAL int MV(createIntrpModel)(unsigned long* context, intrpDataType* item, int* counter,
                                      zylXformOperType* xform, unsigned long flags) {
  if (context == nullptr) return zylErrNoContext;
  if (item == nullptr || counter == nullptr || xform == nullptr) return zylErrMissing;
  if (per_axis(*item)) return MV(createIntrpCrvModel)(context, item, counter, xform, flags);
  if (slots_full(counter)) return zylErrListFull;
  if (wider_than_8(item->inBits) || wider_than_8(item->outBits)) return zylErrUnsupported;
  if (item->centre != nullptr) return bind_pyramid8(context, item, counter, xform, flags);

  const PixelForm form = tw::xform::form_of(xform, static_cast<uint32_t>(flags));
  if (form == PixelForm::kFloat) {
    // A composed grid never runs on floats.
    if ((flags & ZYL_XFORM_COMPOSE) != 0) return zylErrUnsupported;
    return bind_float8(context, item, counter, xform);
  }
  if (!has_layout(item->inChannels)) return zylErrNotImplemented;
  const bool compact = form == PixelForm::kCompact;
  zylInitTetraIntrpType record{};
  record.inChannels = item->inChannels;
  record.inBits = 8;
  record.outChannels = item->outChannels;
  record.reserved = compact ? 4 : 0;
  record.outBits = 8;
  record.gridPoints = item->gridPoints[0];
  record.gridTable = static_cast<uint8_t*>(item->grid);
  return bind_row(context, find_kernel(Family::kUniform, item->inChannels, form), &record, counter,
                  xform);
}

ZYL_INTERNAL int MV(createIntrpCrvModel)(unsigned long* context, intrpDataType* item, int* counter,
                                         zylXformOperType* xform, unsigned long flags) {
  if (context == nullptr) return zylErrNoContext;
  if (item == nullptr || counter == nullptr) return zylErrMissing;
  if (item->centre != nullptr || compact_or_float(flags) != 0) return zylErrUnsupported;
  if (slots_full(counter)) return zylErrListFull;
  if (xform == nullptr) return zylErrMissing;
  if (item->inChannels < 3 || item->inChannels > kMaxGridInputs) return zylErrUnsupported;
  if (wider_than_8(item->inBits) || wider_than_8(item->outBits)) return zylErrUnsupported;
  zylInitTetraIntrpCrvType record{};
  record.inChannels = item->inChannels;
  record.inBits = 8;
  record.outChannels = item->outChannels;
  record.outBits = 8;
  for (int a = 0; a < item->inChannels; ++a) record.gridPoints[a] = item->gridPoints[a];
  record.gridTable = static_cast<uint8_t*>(item->grid);
  return bind_row(context, find_kernel(Family::kPerAxis, item->inChannels, PixelForm::kWord),
                  &record, counter, xform);
}

ZYL_INTERNAL int MV(createIntrp16PrecModel)(unsigned long* context, intrpDataType* item,
                                            int* counter, zylXformOperType* xform,
                                            unsigned long flags) {
  if (context == nullptr) return zylErrNoContext;
  if (item == nullptr || counter == nullptr || xform == nullptr) return zylErrMissing;
  if (per_axis(*item)) return MV(createIntrpCrvHQModel)(context, item, counter, xform, flags);
  if (slots_full(counter)) return zylErrListFull;
  if (item->centre != nullptr || compact_or_float(flags) != 0) return zylErrUnsupported;
  // The 16-bit-precision tables of the normal path have kernels of their
  // own for 5 to 10 inputs; 1, 3 and 4 inputs share the high-precision ones.
  if (item->inChannels >= 5 && item->inChannels <= kMaxGridInputs) {
    zylInitIntrpHQType record = uniform16_record(*item);
    return bind_row(context, find_kernel(Family::kUniform16Prec, item->inChannels, PixelForm::kWord),
                    &record, counter, xform);
  }
  return bind_uniform16(context, item, counter, xform, false);
}

ZYL_INTERNAL int MV(createIntrpHQModel)(unsigned long* context, intrpDataType* item, int* counter,
                                        zylXformOperType* xform, unsigned long flags) {
  if (context == nullptr) return zylErrNoContext;
  if (item == nullptr || counter == nullptr) return zylErrMissing;
  if (per_axis(*item)) return MV(createIntrpCrvHQModel)(context, item, counter, xform, flags);
  if ((flags & ZYL_XFORM_FLOAT) != 0) return zylErrUnsupported;
  if (slots_full(counter)) return zylErrListFull;
  if (xform == nullptr) return zylErrMissing;
  return bind_uniform16(context, item, counter, xform, true);
}

ZYL_INTERNAL int MV(createIntrpCrvHQModel)(unsigned long* context, intrpDataType* item,
                                           int* counter, zylXformOperType* xform,
                                           unsigned long flags) {
  if (context == nullptr) return zylErrNoContext;
  if (item == nullptr || counter == nullptr) return zylErrMissing;
  if (item->centre != nullptr || (flags & ZYL_XFORM_FLOAT) != 0) return zylErrUnsupported;
  if (slots_full(counter)) return zylErrListFull;
  if (xform == nullptr) return zylErrMissing;
  if (item->inChannels < 3 || item->inChannels > kMaxGridInputs) return zylErrUnsupported;
  zylInitIntrpCrvHQType record{};
  record.inChannels = item->inChannels;
  record.inBits = item->inBits;
  record.outChannels = item->outChannels;
  record.outBits = item->outBits;
  for (int a = 0; a < item->inChannels; ++a) record.gridPoints[a] = item->gridPoints[a];
  record.gridTable = static_cast<uint16_t*>(item->grid);
  return bind_row(context, find_kernel(Family::kPerAxisHQ, item->inChannels, PixelForm::kWord),
                  &record, counter, xform);
}
