// The binder: one kernel operation per alive item of a construction list,
// from the list of item kinds (item_kinds.h: creator per path, chain
// weight) and the kernel table (the row each creator binds).
#include "xform/bind.h"
#include "xform/compose.h"

#include <cstddef>
#include <cstring>

#include "xform/bind_slot.h"

namespace {

using tw::xform::bind_row;
using tw::xform::Family;
using tw::xform::find_kernel;
using tw::xform::KernelRow;
using tw::xform::PixelForm;

constexpr int kMaxChannels = 10;
constexpr int kMaxFloatGammaChannels = 4;

bool floats(unsigned long flags) { return (flags & ZYL_XFORM_FLOAT) != 0; }
PixelForm form(const zylXformOperType* xform, unsigned long flags) {
  return tw::xform::form_of(xform, static_cast<uint32_t>(flags));
}

// The flags every item is bound with: the caller's less the composition
// request (honoured once the whole chain is bound), with private viewing
// when the list's profiles ask for it.
uint32_t item_flags(uint32_t flags, const zylXformListType& list) {
  const uint32_t items = flags & ~(ZYL_XFORM_DRAFT | ZYL_XFORM_COMPOSE);
  return list.privMode == 2 ? items | ZYL_XFORM_PRIVATE_VIEWING : items;
}

// Per-channel tables serve 1 and 3 to 10 channels.
bool table_channels(int channels) {
  return channels == 1 || (channels >= 3 && channels <= kMaxChannels);
}

// The creators' shapes: the context, the item data, the slot counter, the
// record and the bound flags; some also the item kind; the refused ones
// nothing.
using ItemCreator = int(unsigned long* context, zylItemType* data, int* counter,
                        zylXformOperType* xform, unsigned long flags);
using KindCreator = int(unsigned long* context, zylItemType* data, int* counter,
                        zylXformOperType* xform, unsigned long flags, unsigned long kind);
using RefusedCreator = int();

// What every creator asks first: a context, then a free slot. The
// high-precision colour-space creators also want the record in between.
int opening(unsigned long* context, const int* counter) {
  if (context == nullptr) return zylErrNoContext;
  if (tw::xform::slots_full(counter)) return zylErrListFull;
  return zylOK;
}
int opening_hq(unsigned long* context, const int* counter, const zylXformOperType* xform) {
  if (context == nullptr) return zylErrNoContext;
  if (xform == nullptr) return zylErrMissing;
  if (tw::xform::slots_full(counter)) return zylErrListFull;
  return zylOK;
}
// The same for creators whose kernels take words only: the float flag is
// refused after the slot.
template <bool kHQ>
int opening_words(unsigned long* context, const int* counter, const zylXformOperType* xform,
                  unsigned long flags) {
  const int opened = kHQ ? opening_hq(context, counter, xform) : opening(context, counter);
  if (opened != zylOK) return opened;
  return floats(flags) ? zylErrUnsupported : zylOK;
}
int opening_words(unsigned long* context, const int* counter, unsigned long flags) {
  return opening_words<false>(context, counter, nullptr, flags);
}

// -- The binding of each kind, behind the creators below. Each fills its
// Init record from the item data and binds one row into slot *counter of
// xform; checks that can refuse come before the record is filled.

// The matrix kinds share one binding; kinds 0, 22 and 40 own their folded
// curve, kinds 38 and 39 only borrow it.
template <Family kFamily, bool kOwnsCurve>
int bind_matrix(unsigned long* context, zylItemType* data, int* counter, zylXformOperType* xform,
                unsigned long flags) {
  if (const int result = opening_words(context, counter, flags); result != zylOK) return result;
  mtrxDataType& m = data->mtrx;
  zylInitMtrxType record{};
  record.inBits = static_cast<int16_t>(m.inPrecision);
  record.outBits = static_cast<int16_t>(m.outPrecision);
  std::memcpy(record.matrix, m.matrix, sizeof record.matrix);
  record.curveTable = m.inputCurve;
  record.curveBits = static_cast<int16_t>(m.curvePrecision);
  std::memcpy(record.gamma, m.gamma, sizeof record.gamma);
  record.scaleType = m.scaleType;
  record.compat = m.compat;
  std::memcpy(record.offset, m.offset, sizeof record.offset);
  std::memcpy(record.curveType, m.curveType, sizeof record.curveType);
  std::memcpy(record.params, m.params, sizeof record.params);
  std::memcpy(record.white, m.white, sizeof record.white);
  record.matrixMode = static_cast<int16_t>(m.matrixMode);
  // The float colorimetric modes take float XYZ in the first operation.
  const bool float_mode = tw::config::kFloatMatrixModes && kFamily == Family::kMatrix &&
                          m.matrixMode >= 7 && m.matrixMode <= 9;
  const int result =
      bind_row(context, find_kernel(kFamily, 3, float_mode ? PixelForm::kFloat : PixelForm::kWord),
               &record, counter, xform);
  // The kernels keep no pointer to the folded curve: an owned one goes now,
  // bound or not.
  if constexpr (kOwnsCurve) {
    tw::ctx_free(tw::as_context(context), m.inputCurve);
    m.inputCurve = nullptr;
  }
  return result;
}

template <class Record>
Record white_record(const xyz2labDataType& d) {
  Record record{};
  record.whiteX = d.white[0];
  record.whiteY = d.white[1];
  record.whiteZ = d.white[2];
  return record;
}

template <class Record>
Record white_bits_record(const xyz2labDataType& d) {
  Record record = white_record<Record>(d);
  record.inBits = d.inPrecision;
  record.outBits = d.outPrecision;
  return record;
}

// The normal record has no precision fields.
template <class Record, Family kFamily>
int bind_pcs(unsigned long* context, zylItemType* data, int* counter, zylXformOperType* xform,
             unsigned long flags) {
  const xyz2labDataType& d = data->xyz2lab;
  if (const int result = opening(context, counter); result != zylOK) return result;
  Record record = white_record<Record>(d);
  return bind_row(context, find_kernel(kFamily, 3, form(xform, flags)), &record, counter, xform);
}

template <class Record>
Record abs_record(const srcxyz2dstlabForAbsDataType& d) {
  Record record{};
  record.inBits = static_cast<uint16_t>(d.inPrecision);
  record.outBits = static_cast<uint16_t>(d.outPrecision);
  std::memcpy(record.referenceWhite, d.white, sizeof record.referenceWhite);
  std::memcpy(record.srcMediaWhite, d.srcMediaWhite, sizeof record.srcMediaWhite);
  std::memcpy(record.dstMediaWhite, d.dstMediaWhite, sizeof record.dstMediaWhite);
  return record;
}

// The colour-space records with bit depths: the high-precision XYZ and Lab
// ones, the normalised XYZ ones and the absolute-intent ones. None has a
// float kernel.
template <class Record, Family kFamily, bool kHQ>
int bind_depth_white(unsigned long* context, zylItemType* data, int* counter,
                     zylXformOperType* xform, unsigned long flags) {
  if (const int result = opening_words<kHQ>(context, counter, xform, flags); result != zylOK)
    return result;
  Record record{};
  if constexpr (kFamily == Family::kAbsXYZ2Lab || kFamily == Family::kAbsXYZ2LabHQ)
    record = abs_record<Record>(data->abs);
  else
    record = white_bits_record<Record>(data->xyz2lab);
  return bind_row(context, find_kernel(kFamily, 3, PixelForm::kWord), &record, counter, xform);
}

// Tone curves. The channel count is checked before the 10-entry record is
// filled: the word kernels serve 1 and 3 to 10 channels, the float kernel
// keeps four.
int bind_gamma(unsigned long* context, zylItemType* data, int* counter,
               zylXformOperType* xform, unsigned long flags) {
  if (const int result = opening(context, counter); result != zylOK) return result;
  const gammaDataType& g = data->gamma;
  const int channels = g.channels;
  if (floats(flags) ? (channels < 1 || channels > kMaxFloatGammaChannels)
                    : !table_channels(channels))
    return zylErrUnsupported;
  zylInitGammaType record{};
  for (int c = 0; c < channels; ++c) {
    record.gamma[c] = g.gamma[c];
    record.curveType[c] = g.curveType[c];
    std::memcpy(record.params[c], g.params[c], sizeof record.params[c]);
  }
  record.inBits = static_cast<int16_t>(g.inPrecision);
  record.outBits = static_cast<int16_t>(g.outPrecision);
  record.channels = static_cast<uint16_t>(channels);
  return bind_row(
      context, find_kernel(Family::kGammaTable, floats(flags) ? 0 : channels, form(xform, flags)),
      &record, counter, xform);
}

int bind_updt(unsigned long* context, const updtDataType& u, int bits, int* counter,
              zylXformOperType* xform, unsigned long flags) {
  if (!table_channels(u.channels)) return zylErrUnsupported;
  zylInitUpdtType record{};
  record.table = static_cast<uint16_t*>(u.table);
  record.channels = static_cast<int16_t>(u.channels);
  record.bits = static_cast<int16_t>(bits);
  return bind_row(context, find_kernel(Family::kTable, u.channels, form(xform, flags)), &record,
                  counter, xform);
}
int bind_table_item(unsigned long* context, zylItemType* data, int* counter,
                    zylXformOperType* xform, unsigned long flags) {
  if (const int result = opening(context, counter); result != zylOK) return result;
  return bind_updt(context, data->updt, data->updt.inPrecision, counter, xform, flags);
}

// 16-bit-precision tables on the normal path; the high-precision path binds
// them as plain tables.
int bind_table16_prec(unsigned long* context, zylItemType* data, int* counter,
                      zylXformOperType* xform, unsigned long flags) {
  if (const int result = opening_words(context, counter, flags); result != zylOK) return result;
  const updtDataType& u = data->updt;
  if (u.inPrecision == u.outPrecision)
    return bind_updt(context, u, u.inPrecision, counter, xform, flags);
  if (!table_channels(u.channels)) return zylErrUnsupported;
  zylInitUpdt16PrecType record{};
  record.table = static_cast<uint16_t*>(u.table);
  record.channels = static_cast<int16_t>(u.channels);
  record.inBits = static_cast<int16_t>(u.inPrecision);
  record.outBits = static_cast<int16_t>(u.outPrecision);
  return bind_row(context, find_kernel(Family::kTable16Prec, u.channels, PixelForm::kWord), &record,
                  counter, xform);
}

// The fudge kernel is three channels only; asking before the Init keeps the
// table with the item when the count is wrong.
int bind_fudge(unsigned long* context, zylItemType* data, int* counter,
               zylXformOperType* xform, unsigned long flags) {
  if (const int result = opening_words(context, counter, flags); result != zylOK) return result;
  const updtDataType& u = data->updt;
  if (u.channels != 3) return zylErrUnsupported;
  zylInitUpdtType record{};
  record.table = static_cast<uint16_t*>(u.table);
  record.channels = 3;
  record.bits = static_cast<int16_t>(u.inPrecision);
  return bind_row(context, find_kernel(Family::kFudge, 3, PixelForm::kWord), &record, counter,
                  xform);
}

template <Family kFamily, class Record>
int bind_hls(unsigned long* context, zylItemType* /*data*/, int* counter, zylXformOperType* xform,
             unsigned long flags) {
  if (const int result = opening_words(context, counter, flags); result != zylOK) return result;
  Record* no_record = nullptr;
  return bind_row(context, find_kernel(kFamily, 3, PixelForm::kWord), no_record, counter, xform);
}

int bind_mask(unsigned long* context, zylItemType* data, int* counter,
              zylXformOperType* xform, unsigned long flags) {
  if (const int result = opening_words(context, counter, flags); result != zylOK) return result;
  const maskDataType& m = data->mask;
  zylInitMaskType record{};
  record.inBits = static_cast<int16_t>(m.inPrecision);
  record.outBits = static_cast<int16_t>(m.outPrecision);
  record.mode = m.mode;
  std::memcpy(record.coef, m.coefficients, sizeof record.coef);
  record.compat = m.compat;
  return bind_row(context, find_kernel(Family::kMasking, 3, form(xform, flags)), &record, counter,
                  xform);
}

int bind_kgen(unsigned long* context, zylItemType* data, int* counter,
              zylXformOperType* xform, unsigned long flags, unsigned long /*kind*/) {
  if (const int result = opening_words(context, counter, flags); result != zylOK) return result;
  const kgenDataType& k = data->kgen;
  if (k.reserved != 0) return zylErrNotImplemented;
  zylInitKGenType record{};
  record.value[0] = static_cast<int16_t>(k.first);
  record.value[1] = static_cast<int16_t>(k.second);
  return bind_row(context, find_kernel(Family::kKGen, 3, form(xform, flags)), &record, counter,
                  xform);
}

int bind_bgucr(unsigned long* context, zylItemType* data, int* counter,
               zylXformOperType* xform, unsigned long flags, unsigned long kind) {
  if (const int result = opening_words(context, counter, flags); result != zylOK) return result;
  const bgucrDataType& d = data->bgucr;
  zylInitBgucrType record{};
  record.cyanRemoval = static_cast<uint8_t*>(d.tables[0]);
  record.magentaRemoval = static_cast<uint8_t*>(d.tables[1]);
  record.yellowRemoval = static_cast<uint8_t*>(d.tables[2]);
  record.kGeneration = static_cast<uint8_t*>(d.tables[3]);
  const Family family = kind == tw::xform::kKindBgUcr           ? Family::kBgucrLut
                        : kind == tw::xform::kKindBgUcrKRemoval ? Family::kBgucrKRemoval
                                                                : Family::kBgucrMin;
  return bind_row(context, find_kernel(family, 4, form(xform, flags)), &record, counter, xform);
}

int bind_gray(unsigned long* context, zylItemType* data, int* counter,
              zylXformOperType* xform, unsigned long flags) {
  if (const int result = opening_words(context, counter, flags); result != zylOK) return result;
  const grayDataType& g = data->gray;
  zylInitGrayType record{};
  record.inBits = static_cast<int16_t>(g.inPrecision);
  record.outBits = static_cast<int16_t>(g.outPrecision);
  record.reserved16[0] = static_cast<int16_t>(g.inChannels);
  record.reserved16[1] = static_cast<int16_t>(g.outChannels);
  record.reserved32[0] = g.srcSpace;
  record.reserved32[1] = g.dstSpace;
  record.whiteX = g.white[0];
  record.whiteY = g.white[1];
  record.whiteZ = g.white[2];
  record.mode = g.mode;
  Family family = Family::kXYZ2Gray;
  int inputs = 3;
  if (g.mode == 0) family = Family::kGray2XYZ, inputs = 1;
  else if (g.mode == 1) family = Family::kGray2Lab, inputs = 1;
  else if (g.mode == 3) family = Family::kLab2Gray;
  return bind_row(context, find_kernel(family, inputs, form(xform, flags)), &record, counter,
                  xform);
}

int bind_black(unsigned long* context, zylItemType* data, int* counter,
               zylXformOperType* xform, unsigned long flags) {
  if (const int result = opening_words(context, counter, flags); result != zylOK) return result;
  const blackDataType& g = data->black;
  zylInitBlackType record{};
  record.reserved16[0] = static_cast<int16_t>(g.inPrecision);
  record.reserved16[1] = static_cast<int16_t>(g.outPrecision);
  record.reserved16[2] = static_cast<int16_t>(g.inChannels);
  record.reserved16[3] = static_cast<int16_t>(g.outChannels);
  record.reserved32 = g.srcSpace;
  record.dstSpace = g.dstSpace;
  record.finalWord = g.mode;
  return bind_row(context, find_kernel(Family::kBlack, 3, form(xform, flags)), &record, counter,
                  xform);
}

int bind_color_warp(unsigned long* context, zylItemType* data, int* counter,
                    zylXformOperType* xform, unsigned long flags, unsigned long /*kind*/) {
  if (const int result = opening_words(context, counter, flags); result != zylOK) return result;
  const colorWarpDataType& w = data->warp;
  zylInitColorWarpType record{w.low, w.high, w.target, w.source};
  return bind_row(context, find_kernel(Family::kColorWarp, 3, form(xform, flags)), &record, counter,
                  xform);
}

int bind_cat(unsigned long* context, zylItemType* data, int* counter,
             zylXformOperType* xform, unsigned long flags) {
  if (const int result = opening_words(context, counter, flags); result != zylOK) return result;
  const catDataType& c = data->cat;
  zylInitCATType record{};
  std::memcpy(record.white1, c.srcWhite, sizeof record.white1);
  record.adaptingLuminance1 = c.srcAdaptingLuminance;
  std::memcpy(record.white2, c.dstWhite, sizeof record.white2);
  record.adaptingLuminance2 = c.dstAdaptingLuminance;
  record.background = c.srcBackground;
  record.inBits = c.inPrecision;
  record.outBits = c.outPrecision;
  std::memcpy(record.inMatrix, c.inMatrix, sizeof record.inMatrix);
  std::memcpy(record.outMatrix, c.outMatrix, sizeof record.outMatrix);
  record.neutralFlag = static_cast<int32_t>(c.neutralFlag);
  return bind_row(context, find_kernel(Family::kCAT, 3, PixelForm::kWord), &record, counter, xform);
}

template <class Record, Family kFamily>
int bind_side_cam(unsigned long* context, zylItemType* data, int* counter, zylXformOperType* xform,
                  unsigned long flags) {
  if (const int result = opening_words(context, counter, flags); result != zylOK) return result;
  const fcamDataType& c = data->fcam;
  Record record{};
  record.mode = static_cast<int32_t>(c.mode);
  std::memcpy(record.white1, c.white1, sizeof record.white1);
  std::memcpy(record.white2, c.white2, sizeof record.white2);
  std::memcpy(record.matrix, c.matrix, sizeof record.matrix);
  record.partialAdaptation = c.partialAdaptation;
  record.adaptingLuminance = c.adaptingLuminance;
  record.background = c.background;
  record.surround = static_cast<int32_t>(c.surround);
  return bind_row(context, find_kernel(kFamily, 3, PixelForm::kWord), &record, counter, xform);
}

void copy_side(const camSideDataType& from, zylCAMSideType* to) {
  std::memcpy(to->white, from.white, sizeof to->white);
  to->partialAdaptation = from.whiteMix;
  to->adaptingLuminance = from.adaptingLuminance;
  to->background = from.background;
  to->surround = static_cast<int32_t>(from.surround);
}

template <Family kFamily>
int bind_cam(unsigned long* context, zylItemType* data, int* counter, zylXformOperType* xform,
             unsigned long flags) {
  if (const int result = opening_words(context, counter, flags); result != zylOK) return result;
  const camDataType& c = data->cam;
  zylInitCAMType record{};
  record.mode = static_cast<int32_t>(c.mode);
  copy_side(c.source, &record.source);
  copy_side(c.destination, &record.destination);
  record.inBits = c.inPrecision;
  record.outBits = c.outPrecision;
  std::memcpy(record.inMatrix, c.inMatrix, sizeof record.inMatrix);
  std::memcpy(record.outMatrix, c.outMatrix, sizeof record.outMatrix);
  record.neutralFlag = static_cast<int32_t>(c.neutralFlag);
  return bind_row(context, find_kernel(kFamily, 3, PixelForm::kWord), &record, counter, xform);
}

}  // namespace

// -- The creators under their exported names, one line a creator as a table
// reads. The matrix creators release the folded curve they are given: the
// kinds that only borrow theirs (38, 39) bind through the kind table alone.
#define TW_CREATOR(name, ...)                                                              \
  int MV(name)(unsigned long* context, zylItemType* data, int* counter,                    \
               zylXformOperType* xform, unsigned long flags) {                             \
    return __VA_ARGS__(context, data, counter, xform, flags);                              \
  }
#define TW_KIND_CREATOR(name, ...)                                                         \
  int MV(name)(unsigned long* context, zylItemType* data, int* counter,                    \
               zylXformOperType* xform, unsigned long flags, unsigned long kind) {         \
    return __VA_ARGS__(context, data, counter, xform, flags, kind);                        \
  }
// clang-format off
TW_CREATOR(createMtrx16Model, bind_matrix<Family::kMatrix, true>)
TW_CREATOR(createMtrx16GamutModel, bind_matrix<Family::kMatrixGamut, true>)
TW_CREATOR(createXYZ2LabModel, bind_pcs<zylInitXYZ2LabType, Family::kXYZ2Lab>)
TW_CREATOR(createXYZ2LabHQModel, bind_depth_white<zylInitXYZ2LabHQType, Family::kXYZ2LabHQ, true>)
TW_CREATOR(createLab2XYZModel, bind_pcs<zylInitLab2XYZType, Family::kLab2XYZ>)
TW_CREATOR(createLab2XYZHQModel, bind_depth_white<zylInitLab2XYZHQType, Family::kLab2XYZHQ, true>)
TW_CREATOR(createGammaModel, bind_gamma)
TW_CREATOR(createUpdtModel, bind_table_item)
TW_CREATOR(createUpdt16PrecModel, bind_table16_prec)
TW_CREATOR(createFUDGEModel, bind_fudge)
TW_CREATOR(createRGB2HLSModel, bind_hls<Family::kRGB2HLS, zylInitRGB2HLSType>)
TW_CREATOR(createHLS2CMYModel, bind_hls<Family::kHLS2CMY, zylInitHLS2CMYType>)
TW_CREATOR(createCMY2HLSModel, bind_hls<Family::kCMY2HLS, zylInitRGB2HLSType>)
TW_CREATOR(createHLS2RGBModel, bind_hls<Family::kHLS2RGB, zylInitHLS2CMYType>)
TW_CREATOR(createMaskModel, bind_mask)
TW_KIND_CREATOR(createKGenModel, bind_kgen)
TW_KIND_CREATOR(createBgUcrModel, bind_bgucr)
TW_CREATOR(createGrayModel, bind_gray)
TW_KIND_CREATOR(createColorWarpModel, bind_color_warp)
TW_CREATOR(createCATModel, bind_cat)
TW_CREATOR(createFCAMModel, bind_side_cam<zylInitFCAMType, Family::kFCAM>)
TW_CREATOR(createICAMModel, bind_side_cam<zylInitICAMType, Family::kICAM>)
TW_CREATOR(createCAMModel, bind_cam<Family::kCAM>)
TW_CREATOR(createBlackModel, bind_black)
TW_CREATOR(createCAM02Model, bind_cam<Family::kCAM02>)
TW_CREATOR(createXnYnZn2LabModel, bind_depth_white<zylInitXnYnZn2LabType, Family::kXnYnZn2Lab, false>)
TW_CREATOR(createXnYnZn2LabHQModel, bind_depth_white<zylInitXnYnZn2LabHQType, Family::kXnYnZn2LabHQ, true>)
TW_CREATOR(createLab2XnYnZnModel, bind_depth_white<zylInitLab2XnYnZnType, Family::kLab2XnYnZn, false>)
TW_CREATOR(createLab2XnYnZnHQModel, bind_depth_white<zylInitLab2XnYnZnHQType, Family::kLab2XnYnZnHQ, true>)
#if !TW_LEGACY
TW_CREATOR(createSrcXYZ2DstLabForAbsModel, bind_depth_white<zylInitSrcXYZ2DstLabForAbsType, Family::kAbsXYZ2Lab, false>)
TW_CREATOR(createSrcXYZ2DstLabForAbsHQModel, bind_depth_white<zylInitSrcXYZ2DstLabForAbsHQType, Family::kAbsXYZ2LabHQ, true>)
#endif
// clang-format on
#undef TW_CREATOR
#undef TW_KIND_CREATOR

// The high-precision path has no kernels for these kinds.
int MV(createRGB2HLSHQModel)() { return zylErrUnsupported; }
int MV(createHLS2CMYHQModel)() { return zylErrUnsupported; }
int MV(createCMY2HLSHQModel)() { return zylErrUnsupported; }
int MV(createHLS2RGBHQModel)() { return zylErrUnsupported; }
int MV(createMaskHQModel)() { return zylErrUnsupported; }
int MV(createBgUcrHQModel)() { return zylErrUnsupported; }
int MV(createColorWarpHQModel)() { return zylErrUnsupported; }
int MV(createFCAMHQModel)() { return zylErrUnsupported; }
int MV(createICAMHQModel)() { return zylErrUnsupported; }

namespace {

// A creator as the kind table holds it. The creators differ in what they
// take: most the item data, some also the item kind, the lookup-table ones
// their own part of the data, the refused ones nothing. Null: no creator,
// refused like the refused ones.
class Creator {
 public:
  using Plain = ItemCreator*;
  using WithKind = KindCreator*;
  using Lut = int (*)(unsigned long*, intrpDataType*, int*, zylXformOperType*, unsigned long);
  using Refused = RefusedCreator*;

  constexpr Creator(std::nullptr_t) {}
  constexpr Creator(Plain f) : plain_(f) {}
  constexpr Creator(WithKind f) : with_kind_(f) {}
  constexpr Creator(Lut f) : lut_(f) {}
  constexpr Creator(Refused f) : refused_(f) {}

  int operator()(unsigned long* context, zylXfromItemType* item, int* counter,
                 zylXformOperType* xform, uint32_t flags) const {
    if (plain_ != nullptr) return plain_(context, &item->data, counter, xform, flags);
    if (with_kind_ != nullptr)
      return with_kind_(context, &item->data, counter, xform, flags, item->kind);
    if (lut_ != nullptr) return lut_(context, &item->data.intrp, counter, xform, flags);
    if (refused_ != nullptr) return refused_();
    return zylErrUnsupported;
  }

  // One of the creators that take nothing and refuse: the path has no
  // kernel for the kind.
  constexpr bool refuses() const { return refused_ != nullptr; }

 private:
  Plain plain_ = nullptr;
  WithKind with_kind_ = nullptr;
  Lut lut_ = nullptr;
  Refused refused_ = nullptr;
};

// Kinds 38 and 39 borrow their folded curve: bound like 0 and 22, the
// curve left to its owner.
constexpr Creator::Plain bind_borrowed_matrix = bind_matrix<Family::kMatrix, false>;
constexpr Creator::Plain bind_borrowed_matrix_gamut = bind_matrix<Family::kMatrixGamut, false>;

// -- The binder's rows: the creator of each path, from the list of item
// kinds.
struct KindRow {
  uint32_t kind;
  Creator normal;
  Creator hq;
};

constexpr KindRow kKindRows[] = {
#define TW_BINDER_ROW(kind, number, member, tables, precision, matrix, weight, builds, normal, hq) \
  {tw::xform::kind, normal, hq},
    TW_ITEM_KINDS(TW_BINDER_ROW)
#undef TW_BINDER_ROW
};

// The row of a kind this build binds, or null.
const KindRow* kind_row(uint32_t kind) {
  const tw::xform::KindInfo* info = tw::xform::kind_info(kind);
  if (info == nullptr || !tw::xform::in_this_build(*info)) return nullptr;
  for (const KindRow& row : kKindRows)
    if (row.kind == kind) return &row;
  return nullptr;
}

int create_item(unsigned long* context, zylXfromItemType* item, int* counter,
                zylXformOperType* xform, uint32_t flags, bool hq) {
  const KindRow* row = kind_row(item->kind);
  if (row == nullptr) return zylErrUnsupported;
  return (hq ? row->hq : row->normal)(context, item, counter, xform, flags);
}

// The binding both binders share; hq picks the creators' column.
int bind_list(unsigned long* context, zylXformListType* list, zylXformOperType** handle,
              uint32_t flags, int* bound_count, bool hq) {
  zylContext* ctx = tw::as_context(context);
  int bound = 0;
  auto report = [&] {
    if (bound_count != nullptr) *bound_count = bound;
  };
  if (list == nullptr || handle == nullptr) {
    report();
    return zylErrMissing;
  }
  const uint16_t in_channels = MV(computNumComps)(list->firstSrcSpace);
  const uint16_t out_channels = MV(computNumComps)(list->curSpace);

  // A record given through the handle is reused (its operations disposed of
  // by the caller); the legacy build always makes a new one.
  zylXformOperType* xform = tw::config::kReuseGivenXform ? *handle : nullptr;
  *handle = nullptr;
  if (xform == nullptr) {
    xform = static_cast<zylXformOperType*>(tw::ctx_alloc(ctx, sizeof(zylXformOperType)));
    if (xform == nullptr) {
      report();
      return zylErrNoMemory;
    }
  }
  std::memset(xform, 0, sizeof *xform);

  const tw::chain::ChainHeader header{
      item_flags(flags, *list), list->firstSrcSpace, list->curSpace, in_channels, out_channels,
      list->maxChannels};
  tw::chain::write_header(header, xform);
  xform->kind = list->lastDirection == 5 ? ZYL_XFORM_GAMUT_CHECK : ZYL_XFORM_MATCHING;

  auto fail = [&](int code) {
    ZYL_DisposeXform(ctx, xform);
    report();
    return code;
  };
  if (in_channels == 0xFFFF || out_channels == 0xFFFF) return fail(zylErrChannelCount);

  int counter = 0;
  uint32_t weight = 0;
  for (int i = 0; i < list->count; ++i) {
    // A list never holds more items than the record has slots; a count
    // beyond them is refused where the next slot would be.
    if (i >= tw::xform::kMaxItems) return fail(zylErrListFull);
    if (list->alive[i] != 0) {
      zylXfromItemType* item = &list->items[i];
      const int result = create_item(context, item, &counter, xform, header.flags, hq);
      if (result != zylOK) return fail(result);
      weight += tw::xform::kind_weight(item->kind);
    }
    bound = i + 1;
  }
  xform->weight = weight;
  xform->centreFlag = in_channels == 3 ? 1 : 0;
  // A chain heavy enough to be worth it is sampled into one grid operation
  // when the caller asked for draft or composition; the record then carries
  // the caller's flags, and the shape the drivers will infer from them
  // picks the grid: compact 8-bit values, or 16-bit ones where high
  // precision or an XYZ side keeps the word layout. A gamut check chain
  // stays as bound: the matching run that samples a grid refuses it, and
  // the check drivers run it chain and all.
  tw::chain::ChainHeader composed_header = header;
  composed_header.flags = flags;
  const tw::chain::ChainShape composed = tw::chain::shape_of(composed_header);
  if (composed.compact_request && weight > 2 && in_channels != 0 &&
      xform->kind == ZYL_XFORM_MATCHING) {
    const int centre = in_channels == 3 ? -1 : 0;
    const int result = composed.compact
                           ? MV(createComposeOperation)(context, &xform, centre, flags)
                           : MV(createComposeOperationHQ)(context, &xform, centre, flags);
    if (result != zylOK) return fail(result);
  }
  *handle = xform;
  report();
  return zylOK;
}

}  // namespace

bool tw::xform::lacks_hq_kernel(uint32_t kind) {
  for (const KindRow& row : kKindRows)
    if (row.kind == kind) return row.hq.refuses();
  return false;
}

ZYL_INTERNAL int MV(createXformList)(unsigned long* context, zylXformListType* list,
                                     zylXformOperType** xformHandle, void* /*progress*/,
                                     void* /*refcon*/, unsigned long flags, int* boundCount) {
  if (context == nullptr) return zylErrNoContext;
  if ((flags & ZYL_XFORM_HIGH_QUALITY) != 0) return zylOK;
  return bind_list(context, list, xformHandle, static_cast<uint32_t>(flags), boundCount, false);
}

ZYL_INTERNAL int MV(createXformListHQ)(unsigned long* context, zylXformListType* list,
                                       zylXformOperType** xformHandle, void* /*progress*/,
                                       void* /*refcon*/, unsigned long flags, int* boundCount) {
  if ((flags & ZYL_XFORM_HIGH_QUALITY) == 0) return zylOK;
  if (context == nullptr) return zylErrNoContext;
  return bind_list(context, list, xformHandle, static_cast<uint32_t>(flags), boundCount, true);
}
