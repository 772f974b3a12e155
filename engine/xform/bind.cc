// The binder: one kernel operation per alive item of a construction list,
// from one table of item kinds (creator per path, chain weight) and the
// kernel table (the row each creator binds).
#include "xform/bind.h"
#include "xform/compose.h"

#include <cstring>

#include "xform/bind_slot.h"

namespace {

using tw::xform::bind_row;
using tw::xform::Family;
using tw::xform::find_kernel;
using tw::xform::form_of_flags;
using tw::xform::KernelRow;
using tw::xform::PixelForm;

constexpr bool kLegacy = TW_LEGACY != 0;
constexpr int kMaxChannels = 10;
constexpr int kMaxFloatGammaChannels = 4;

// What every creator gets: the item, the slot counter, the record and the
// bound flags.
struct Bind {
  unsigned long* context;
  zylXfromItemType* item;
  int* counter;
  zylXformOperType* xform;
  uint32_t flags;
  bool hq;

  bool floats() const { return (flags & ZYL_XFORM_FLOAT) != 0; }
  PixelForm form() const { return form_of_flags(flags, false); }
  zylItemType& data() const { return item->data; }
};

using Creator = int (*)(const Bind& b);

// Per-channel tables serve 1 and 3 to 10 channels.
bool table_channels(int channels) {
  return channels == 1 || (channels >= 3 && channels <= kMaxChannels);
}

// -- Per-kind creators. Each fills its Init record from the item and binds
// one row; checks that can refuse come before the record is filled.

int create_matrix(const Bind& b, Family family) {
  if (b.floats()) return zylErrUnsupported;
  mtrxDataType& m = b.data().mtrx;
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
  const bool float_mode = !kLegacy && family == Family::kMatrix && m.matrixMode >= 7 &&
                          m.matrixMode <= 9;
  const int result = bind_row(b.context,
                              find_kernel(family, 3, float_mode ? PixelForm::kFloat : PixelForm::kWord),
                              &record, b.counter, b.xform);
  // The kernels keep no pointer to the folded curve: it goes now, bound or
  // not. Kinds 38 and 39 do not own theirs.
  const uint32_t kind = b.item->kind;
  if (kind == 0 || kind == 22 || kind == 40) {
    tw::ctx_free(tw::as_context(b.context), m.inputCurve);
    m.inputCurve = nullptr;
  }
  return result;
}
int create_mtrx16(const Bind& b) { return create_matrix(b, Family::kMatrix); }
int create_mtrx16_gamut(const Bind& b) { return create_matrix(b, Family::kMatrixGamut); }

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

template <class Record, Family kNormal, Family kHQ>
int create_pcs(const Bind& b) {
  if (b.hq) {
    if (b.floats()) return zylErrUnsupported;  // no float twin of the 11-bit tables
    Record record = white_bits_record<Record>(b.data().xyz2lab);
    return bind_row(b.context, find_kernel(kHQ, 3, b.form()), &record, b.counter, b.xform);
  }
  // The normal record has no precision fields.
  using Normal = std::conditional_t<kNormal == Family::kXYZ2Lab, zylInitXYZ2LabType,
                                    zylInitLab2XYZType>;
  Normal record = white_record<Normal>(b.data().xyz2lab);
  return bind_row(b.context, find_kernel(kNormal, 3, b.form()), &record, b.counter, b.xform);
}
int create_xyz2lab(const Bind& b) {
  return create_pcs<zylInitXYZ2LabHQType, Family::kXYZ2Lab, Family::kXYZ2LabHQ>(b);
}
int create_lab2xyz(const Bind& b) {
  return create_pcs<zylInitLab2XYZHQType, Family::kLab2XYZ, Family::kLab2XYZHQ>(b);
}

template <class Normal, class HQ, Family kNormal, Family kHQ>
int create_normalised(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;
  const xyz2labDataType& d = b.data().xyz2lab;
  auto fill = [&d](auto& record) {
    record.inBits = static_cast<uint16_t>(d.inPrecision);
    record.outBits = static_cast<uint16_t>(d.outPrecision);
    record.whiteX = d.white[0];
    record.whiteY = d.white[1];
    record.whiteZ = d.white[2];
  };
  if (b.hq) {
    HQ record{};
    fill(record);
    return bind_row(b.context, find_kernel(kHQ, 3, PixelForm::kWord), &record, b.counter, b.xform);
  }
  Normal record{};
  fill(record);
  return bind_row(b.context, find_kernel(kNormal, 3, PixelForm::kWord), &record, b.counter,
                  b.xform);
}
int create_xnynzn2lab(const Bind& b) {
  return create_normalised<zylInitXnYnZn2LabType, zylInitXnYnZn2LabHQType, Family::kXnYnZn2Lab,
                           Family::kXnYnZn2LabHQ>(b);
}
int create_lab2xnynzn(const Bind& b) {
  return create_normalised<zylInitLab2XnYnZnType, zylInitLab2XnYnZnHQType, Family::kLab2XnYnZn,
                           Family::kLab2XnYnZnHQ>(b);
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
int create_abs(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;
  if (b.hq) {
    auto record = abs_record<zylInitSrcXYZ2DstLabForAbsHQType>(b.data().abs);
    return bind_row(b.context, find_kernel(Family::kAbsXYZ2LabHQ, 3, PixelForm::kWord), &record,
                    b.counter, b.xform);
  }
  auto record = abs_record<zylInitSrcXYZ2DstLabForAbsType>(b.data().abs);
  return bind_row(b.context, find_kernel(Family::kAbsXYZ2Lab, 3, PixelForm::kWord), &record,
                  b.counter, b.xform);
}

// Tone curves. The channel count is checked before the 10-entry record is
// filled: the word kernels serve 1 and 3 to 10 channels, the float kernel
// keeps four.
int create_gamma(const Bind& b) {
  const gammaDataType& g = b.data().gamma;
  const int channels = g.channels;
  if (b.floats() ? (channels < 1 || channels > kMaxFloatGammaChannels) : !table_channels(channels))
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
  return bind_row(b.context, find_kernel(Family::kGammaTable, b.floats() ? 0 : channels, b.form()),
                  &record, b.counter, b.xform);
}

int bind_updt(const Bind& b, int bits) {
  const updtDataType& u = b.data().updt;
  if (!table_channels(u.channels)) return zylErrUnsupported;
  zylInitUpdtType record{};
  record.table = static_cast<uint16_t*>(u.table);
  record.channels = static_cast<int16_t>(u.channels);
  record.bits = static_cast<int16_t>(bits);
  return bind_row(b.context, find_kernel(Family::kTable, u.channels, b.form()), &record, b.counter,
                  b.xform);
}
int create_updt(const Bind& b) { return bind_updt(b, b.data().updt.inPrecision); }

// 16-bit-precision tables on the normal path; the high-precision path binds
// them as plain tables.
int create_updt16prec(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;
  const updtDataType& u = b.data().updt;
  if (u.inPrecision == u.outPrecision) return bind_updt(b, u.inPrecision);
  if (!table_channels(u.channels)) return zylErrUnsupported;
  zylInitUpdt16PrecType record{};
  record.table = static_cast<uint16_t*>(u.table);
  record.channels = static_cast<int16_t>(u.channels);
  record.inBits = static_cast<int16_t>(u.inPrecision);
  record.outBits = static_cast<int16_t>(u.outPrecision);
  return bind_row(b.context, find_kernel(Family::kTable16Prec, u.channels, PixelForm::kWord),
                  &record, b.counter, b.xform);
}

// The fudge kernel is three channels only; asking before the Init keeps the
// table with the item when the count is wrong.
int create_fudge(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;
  const updtDataType& u = b.data().updt;
  if (u.channels != 3) return zylErrUnsupported;
  zylInitUpdtType record{};
  record.table = static_cast<uint16_t*>(u.table);
  record.channels = 3;
  record.bits = static_cast<int16_t>(u.inPrecision);
  return bind_row(b.context, find_kernel(Family::kFudge, 3, PixelForm::kWord), &record, b.counter,
                  b.xform);
}

template <Family kFamily, class Record>
int create_hls(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;
  Record* no_record = nullptr;
  return bind_row(b.context, find_kernel(kFamily, 3, PixelForm::kWord), no_record, b.counter,
                  b.xform);
}

int create_mask(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;  // word kernels only
  const maskDataType& m = b.data().mask;
  zylInitMaskType record{};
  record.inBits = static_cast<int16_t>(m.inPrecision);
  record.outBits = static_cast<int16_t>(m.outPrecision);
  record.mode = m.mode;
  std::memcpy(record.coef, m.coefficients, sizeof record.coef);
  record.compat = m.compat;
  return bind_row(b.context, find_kernel(Family::kMasking, 3, b.form()), &record, b.counter,
                  b.xform);
}

int create_kgen(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;  // word kernels only
  const kgenDataType& k = b.data().kgen;
  if (k.reserved != 0) return zylErrNotImplemented;
  zylInitKGenType record{};
  record.value[0] = static_cast<int16_t>(k.first);
  record.value[1] = static_cast<int16_t>(k.second);
  return bind_row(b.context, find_kernel(Family::kKGen, 3, b.form()), &record, b.counter, b.xform);
}

int create_bgucr(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;  // word kernels only
  const bgucrDataType& d = b.data().bgucr;
  zylInitBgucrType record{};
  record.cyanRemoval = static_cast<uint8_t*>(d.tables[0]);
  record.magentaRemoval = static_cast<uint8_t*>(d.tables[1]);
  record.yellowRemoval = static_cast<uint8_t*>(d.tables[2]);
  record.kGeneration = static_cast<uint8_t*>(d.tables[3]);
  const Family family = b.item->kind == 15   ? Family::kBgucrLut
                        : b.item->kind == 16 ? Family::kBgucrKRemoval
                                             : Family::kBgucrMin;
  return bind_row(b.context, find_kernel(family, 4, b.form()), &record, b.counter, b.xform);
}

int create_gray(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;  // word kernels only
  const grayDataType& g = b.data().gray;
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
  return bind_row(b.context, find_kernel(family, inputs, b.form()), &record, b.counter, b.xform);
}

int create_black(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;  // word kernels only
  const blackDataType& g = b.data().black;
  zylInitBlackType record{};
  record.reserved16[0] = static_cast<int16_t>(g.inPrecision);
  record.reserved16[1] = static_cast<int16_t>(g.outPrecision);
  record.reserved16[2] = static_cast<int16_t>(g.inChannels);
  record.reserved16[3] = static_cast<int16_t>(g.outChannels);
  record.reserved32 = g.srcSpace;
  record.dstSpace = g.dstSpace;
  record.finalWord = g.mode;
  return bind_row(b.context, find_kernel(Family::kBlack, 3, b.form()), &record, b.counter,
                  b.xform);
}

int create_warp(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;  // word kernels only
  const colorWarpDataType& w = b.data().warp;
  zylInitColorWarpType record{w.low, w.high, w.target, w.source};
  return bind_row(b.context, find_kernel(Family::kColorWarp, 3, b.form()), &record, b.counter,
                  b.xform);
}

int create_cat(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;
  const catDataType& c = b.data().cat;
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
  return bind_row(b.context, find_kernel(Family::kCAT, 3, PixelForm::kWord), &record, b.counter,
                  b.xform);
}

template <class Record, Family kFamily>
int create_side_cam(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;
  const fcamDataType& c = b.data().fcam;
  Record record{};
  record.mode = static_cast<int32_t>(c.mode);
  std::memcpy(record.white1, c.white1, sizeof record.white1);
  std::memcpy(record.white2, c.white2, sizeof record.white2);
  std::memcpy(record.matrix, c.matrix, sizeof record.matrix);
  record.partialAdaptation = c.partialAdaptation;
  record.adaptingLuminance = c.adaptingLuminance;
  record.background = c.background;
  record.surround = static_cast<int32_t>(c.surround);
  return bind_row(b.context, find_kernel(kFamily, 3, PixelForm::kWord), &record, b.counter,
                  b.xform);
}

void copy_side(const camSideDataType& from, zylCAMSideType* to) {
  std::memcpy(to->white, from.white, sizeof to->white);
  to->partialAdaptation = from.whiteMix;
  to->adaptingLuminance = from.adaptingLuminance;
  to->background = from.background;
  to->surround = static_cast<int32_t>(from.surround);
}

template <Family kFamily>
int create_cam(const Bind& b) {
  if (b.floats()) return zylErrUnsupported;
  const camDataType& c = b.data().cam;
  zylInitCAMType record{};
  record.mode = static_cast<int32_t>(c.mode);
  copy_side(c.source, &record.source);
  copy_side(c.destination, &record.destination);
  record.inBits = c.inPrecision;
  record.outBits = c.outPrecision;
  std::memcpy(record.inMatrix, c.inMatrix, sizeof record.inMatrix);
  std::memcpy(record.outMatrix, c.outMatrix, sizeof record.outMatrix);
  record.neutralFlag = static_cast<int32_t>(c.neutralFlag);
  return bind_row(b.context, find_kernel(kFamily, 3, PixelForm::kWord), &record, b.counter,
                  b.xform);
}

int create_lut(const Bind& b) {
  return MV(createIntrpModel)(b.context, &b.data().intrp, b.counter, b.xform, b.flags);
}
int create_lut16prec(const Bind& b) {
  return MV(createIntrp16PrecModel)(b.context, &b.data().intrp, b.counter, b.xform, b.flags);
}
int create_lut_hq(const Bind& b) {
  return MV(createIntrpHQModel)(b.context, &b.data().intrp, b.counter, b.xform, b.flags);
}

// -- The kind table: the creator of each path (null: refused with 1180) and
// the kind's share of the chain weight.
struct KindRow {
  Creator normal;
  Creator hq;
  uint8_t weight;
};

constexpr int kKindCount = 43;

constexpr KindRow kNone{nullptr, nullptr, 0};

constexpr KindRow kKinds[kKindCount] = {
    /* 0 */ {create_mtrx16, create_mtrx16, 2},
    /* 1 */ {create_lut, create_lut_hq, 3},
    /* 2 */ {create_xyz2lab, create_xyz2lab, 2},
    /* 3 */ {create_gamma, create_gamma, 1},
    /* 4 */ {create_updt, create_updt, 1},
    /* 5 */ {create_lab2xyz, create_lab2xyz, 2},
    /* 6 */ {create_hls<Family::kRGB2HLS, zylInitRGB2HLSType>, nullptr, 2},
    /* 7 */ {create_hls<Family::kHLS2CMY, zylInitHLS2CMYType>, nullptr, 2},
    /* 8 */ {create_fudge, create_fudge, 1},
    /* 9 */ kNone,
    /* 10 */ {create_mask, nullptr, 5},
    /* 11 */ {create_mask, nullptr, 5},
    /* 12 */ {create_updt16prec, create_updt, 1},
    /* 13 */ {create_lut16prec, create_lut_hq, 3},
    /* 14 */ {create_kgen, create_kgen, 1},
    /* 15 */ {create_bgucr, nullptr, 1},
    /* 16 */ {create_bgucr, nullptr, 1},
    /* 17 */ {create_bgucr, nullptr, 1},
    /* 18 */ {create_gray, create_gray, 2},
    /* 19 */ {create_warp, nullptr, 1},
    /* 20 */ {create_hls<Family::kCMY2HLS, zylInitRGB2HLSType>, nullptr, 2},
    /* 21 */ {create_hls<Family::kHLS2RGB, zylInitHLS2CMYType>, nullptr, 2},
    /* 22 */ {create_mtrx16_gamut, create_mtrx16_gamut, 2},
    /* 23 */ {create_cat, create_cat, 2},
    /* 24 */ {create_side_cam<zylInitFCAMType, Family::kFCAM>, nullptr, 2},
    /* 25 */ {create_side_cam<zylInitICAMType, Family::kICAM>, nullptr, 2},
    /* 26 */ {create_cam<Family::kCAM>, create_cam<Family::kCAM>, 2},
    /* 27 */ {create_black, create_black, 2},
    /* 28 */ kNone,
    /* 29 */ kNone,
    /* 30 */ kNone,
    /* 31 */ kNone,
    /* 32 */ {create_cam<Family::kCAM02>, create_cam<Family::kCAM02>, 2},
    /* 33 */ kNone,
    /* 34 */ kNone,
    /* 35 */ {create_xnynzn2lab, create_xnynzn2lab, 2},
    /* 36 */ {create_lab2xnynzn, create_lab2xnynzn, 2},
    /* 37 */ kNone,
    /* 38 */ {create_mtrx16, nullptr, 2},
    /* 39 */ {create_mtrx16_gamut, nullptr, 2},
    /* 40 */ {create_mtrx16, create_mtrx16, 2},
    /* 41 */ kNone,
    /* 42 */ {create_abs, create_abs, 2},
};

// The legacy build knows no kind above 39.
constexpr uint32_t kLastKind = kLegacy ? 39 : kKindCount - 1;

const KindRow* kind_row(uint32_t kind) { return kind <= kLastKind ? &kKinds[kind] : nullptr; }

int create_item(const Bind& b) {
  const KindRow* row = kind_row(b.item->kind);
  const Creator creator = row == nullptr ? nullptr : b.hq ? row->hq : row->normal;
  if (creator == nullptr) return zylErrUnsupported;
  if (tw::xform::slots_full(b.counter)) return zylErrListFull;
  return creator(b);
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
  zylXformOperType* xform = kLegacy ? nullptr : *handle;
  *handle = nullptr;
  if (xform == nullptr) {
    xform = static_cast<zylXformOperType*>(tw::ctx_alloc(ctx, sizeof(zylXformOperType)));
    if (xform == nullptr) {
      report();
      return zylErrNoMemory;
    }
  }
  std::memset(xform, 0, sizeof *xform);

  uint32_t bound_flags = flags & ~(ZYL_XFORM_DRAFT | ZYL_XFORM_COMPOSE);
  if ((bound_flags & ZYL_XFORM_PRIVATE_VIEWING) == 0 && list->privMode == 2)
    bound_flags |= ZYL_XFORM_PRIVATE_VIEWING;
  tw::chain::write_header(tw::chain::ChainHeader{bound_flags, list->firstSrcSpace, list->curSpace,
                                                 in_channels, out_channels, list->maxChannels},
                          xform);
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
      const int result = create_item(Bind{context, item, &counter, xform, bound_flags, hq});
      if (result != zylOK) return fail(result);
      weight += tw::xform::kind_weight(item->kind);
    }
    bound = i + 1;
  }
  xform->weight = weight;
  xform->centreFlag = in_channels == 3 ? 1 : 0;
  // A chain heavy enough to be worth it is sampled into one grid operation
  // when the caller asked for draft or composition; the record then carries
  // the caller's flags. An XYZ side needs the 16-bit grid values. A gamut
  // check chain stays as bound: the matching run that samples a grid
  // refuses it, and the check drivers run it chain and all.
  if ((flags & (ZYL_XFORM_DRAFT | ZYL_XFORM_COMPOSE)) != 0 && weight > 2 && in_channels != 0 &&
      xform->kind == ZYL_XFORM_MATCHING) {
    const int centre = in_channels == 3 ? -1 : 0;
    const bool xyz_side = xform->srcSpace == tw::px::kSpaceXyz || xform->dstSpace == tw::px::kSpaceXyz;
    const int result = hq || xyz_side
                           ? MV(createComposeOperationHQ)(context, &xform, centre, flags)
                           : MV(createComposeOperation)(context, &xform, centre, flags);
    if (result != zylOK) return fail(result);
  }
  *handle = xform;
  report();
  return zylOK;
}

}  // namespace

int tw::xform::kind_weight(uint32_t kind) {
  const KindRow* row = kind_row(kind);
  return row == nullptr ? 0 : row->weight;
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
