// Chromatic adaptation between the two sides of a connection: whether the
// sides need it (and the completion of unset viewing conditions), and the
// adaptation step itself on 'CRGB' values: a von Kries or Bradford matrix,
// or a CIE 1994 / CIECAM97s / CIECAM02 item whose kernel does the work.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "frame/matrix.h"
#include "xform/connection.h"

namespace {

using tw::xform::kKindCam02;
using tw::xform::kKindCam97;
using tw::xform::kKindCat94;
using tw::xform::kMaxItems;

// The two sides may name different models; every decision below uses the larger code of the two.
constexpr uint32_t kModelNone = 0, kModelVonKries = 1, kModelBradford = 2, kModelCat94 = 3,
                   kModelCam97 = 4, kModelCam02 = 5;

// Whites count as the same when the sum of absolute component differences is below 3. For example,
// (1,2,3) against (2,2,5) sums to 3, so the whites are different.
constexpr float kWhiteThreshold = 3.0f;
constexpr float kLuminanceTolerance = 0.001f;
// Tolerances for the viewing values: luminance and background within 0.001, whiteMix within
// 0.0001.
constexpr float kWhiteMixTolerance = 0.0001f;
constexpr float kCat94Luminance = 63.661976f;  // 200 / pi
constexpr float kCat94Background = 100.0f;
// The default adapting luminance of a table-based side; a matrix side gets 16.
constexpr float kTableLuminance = 47.746483f;  // 150 / pi
constexpr float kMatrixLuminance = 16.0f;
constexpr float kDefaultBackground = 20.0f;

// Cone matrices and their stored inverses (rows).
constexpr float kVonKries[9] = {0.40024f, 0.7076f, -0.08081f, -0.2263f, 1.16532f,
                                0.0457f,  0.0f,    0.0f,      0.91822f};
constexpr float kVonKriesInv[9] = {1.85995f, -1.12939f, 0.2199f, 0.36119f, 0.63881f,
                                   0.0f,     0.0f,      0.0f,    1.08906f};
constexpr float kBradford[9] = {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f,
                                0.0367f, 0.0389f, -0.0685f, 1.0296f};
constexpr float kBradfordInv[9] = {0.987f,   -0.1471f, 0.16f, 0.4323f, 0.5184f,
                                   0.0493f, -0.0085f, 0.04f, 0.9685f};

// A NaN component makes the sum NaN, and every comparison with the threshold then fails.
float white_difference(const float* a, const float* b) {
  return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

// The !(w > 0) form rejects NaN as well as zero and negative components; infinity is caught by
// isfinite.
bool usable_white(const float* w) {
  if (w == nullptr) return false;
  for (int i = 0; i < 3; ++i)
    if (!(w[i] > 0.0f) || !std::isfinite(w[i])) return false;
  return true;
}

// Surrounds 1 to 3 are the only ones passed to the appearance kernels.
bool valid_surround(uint32_t s) { return s >= 1 && s <= 3; }

// CIE 1994 with the sides' own values: an unset side takes the default of
// its kind and the background of the other side (or 20 when that one is
// unset too).
void complete_cat94(bool src_table, bool dst_table, zylCAMInfo* s, zylCAMInfo* d) {
  // A side is unset when its adapting luminance is 0. The source is completed first, so when both
  // sides are unset they both end with background 20.
  if (s->adaptingLuminance == 0.0f) {
    s->adaptingLuminance = src_table ? kTableLuminance : kMatrixLuminance;
    s->background = d->adaptingLuminance == 0.0f ? kDefaultBackground : d->background;
  }
  if (d->adaptingLuminance == 0.0f) {
    d->adaptingLuminance = dst_table ? kTableLuminance : kMatrixLuminance;
    d->background = s->adaptingLuminance == 0.0f ? kDefaultBackground : s->background;
  }
  // Differing backgrounds are both replaced by their mean; for example, 20 and 40 each become 30.
  if (s->background != d->background) {
    const float mean = (s->background + d->background) / 2.0f;
    s->background = d->background = mean;
  }
}

void complete_cam(bool table, zylCAMInfo* c) {
  // Only an unset record is filled, and then all five fields are overwritten. A table side gets
  // surround 1 and a matrix side gets surround 2.
  if (c->adaptingLuminance != 0.0f) return;
  c->options = 0;
  c->whiteMix = 1.0f;
  c->background = kDefaultBackground;
  c->adaptingLuminance = table ? kTableLuminance : kMatrixLuminance;
  c->surround = table ? 1 : 2;
}

// Common checks of the three appearance appenders.
int check_appender(zylXfromItemType* items, int* index, const float* sw, const float* dw,
                   const zylCAMInfo* s, const zylCAMInfo* d) {
  if (items == nullptr || index == nullptr || s == nullptr || d == nullptr) return zylErrBadArgument;
  // The index check comes before the white check, so a full list is reported even when the whites
  // are also bad.
  if (*index < 0 || *index >= kMaxItems) return zylErrListFull;
  if (!usable_white(sw) || !usable_white(dw)) return zylErrBadArgument;
  return zylOK;
}

int add_cam(zylXfromItemType* items, int* index, float* sw, float* dw, float (*in)[3],
            float (*out)[3], zylCAMInfo* s, zylCAMInfo* d, uint32_t kind) {
  int result = check_appender(items, index, sw, dw, s, d);
  if (result != zylOK) return result;
  if (in == nullptr || out == nullptr) return zylErrBadArgument;
  // The surround selects a row of the kernels' tables; it arrives from the
  // private information tag and is checked here, where it is last handled.
  if (!valid_surround(s->surround) || !valid_surround(d->surround)) return zylErrUnsupported;
  // The item is written in place at items[*index], and the index advances only after every field
  // is set.
  zylXfromItemType& item = items[*index];
  std::memset(&item, 0, sizeof item);
  item.kind = kind;
  camDataType& c = item.data.cam;
  // The mode, like neutralFlag below, takes the larger value of the two sides.
  c.mode = s->options > d->options ? s->options : d->options;
  auto side = [](camSideDataType& to, const float* w, const zylCAMInfo* from) {
    std::memcpy(to.white, w, sizeof to.white);
    to.whiteMix = from->whiteMix;
    to.adaptingLuminance = from->adaptingLuminance;
    to.background = from->background;
    to.surround = from->surround;
  };
  side(c.source, sw, s);
  side(c.destination, dw, d);
  // Appearance items use precision 11 at both ends; the CIE 1994 and matrix items use 8.
  c.inPrecision = 11;
  c.outPrecision = 11;
  std::memcpy(c.inMatrix, in, sizeof c.inMatrix);
  std::memcpy(c.outMatrix, out, sizeof c.outMatrix);
  c.neutralFlag = s->modelFlag > d->modelFlag ? s->modelFlag : d->modelFlag;
  ++*index;
  return zylOK;
}

}  // namespace

// Returns -1 when the sides need no adaptation, 0 when a step is needed, and otherwise an error
// code. It may write completed viewing values into both records, which the appenders read later.
ZYL_INTERNAL int MV(IsIdenticalCAMInfo)(unsigned long sourceTable, unsigned long destinationTable,
                                        float* sourceWhite, float* destinationWhite,
                                        zylCAMInfo* sourceCAM, zylCAMInfo* destinationCAM,
                                        unsigned long flags) {
  if (sourceWhite == nullptr || destinationWhite == nullptr || sourceCAM == nullptr ||
      destinationCAM == nullptr)
    return zylErrBadArgument;
  zylCAMInfo* s = sourceCAM;
  zylCAMInfo* d = destinationCAM;
  uint32_t m = s->model > d->model ? s->model : d->model;
  // A white that is not finite makes every comparison false: it counts as
  // different, and the adaptation step refuses it.
  const float delta = white_difference(sourceWhite, destinationWhite);
  const bool same_white = delta < kWhiteThreshold;
  if (m == kModelNone) {
    if (same_white) return -1;
    // With no model on either side and differing whites, only bit 0x8 of flags allows going on. In
    // that case both sides are forced to CIE 1994 with options 0, and they reach the fixed-value
    // branch below.
    if ((flags & 0x8) == 0) return zylErrUnsupported;
    for (zylCAMInfo* c : {s, d}) {
      c->model = kModelCat94;
      c->options = 0;
      c->adaptingLuminance = 0.0f;
      c->modelFlag = 1;
    }
    m = kModelCat94;
  }
  if (m > kModelCam02) return zylErrUnsupported;
  // The matrix models need a step only when the whites differ; their viewing values are never
  // compared.
  if (m == kModelVonKries || m == kModelBradford) return same_white ? -1 : 0;
  if (m == kModelCat94) {
    const uint32_t o = s->options > d->options ? s->options : d->options;
    // With options 0, both sides receive the fixed luminance and background, overwriting whatever
    // they held.
    if (o == 0) {
      if (same_white) return -1;
      s->adaptingLuminance = d->adaptingLuminance = kCat94Luminance;
      s->background = d->background = kCat94Background;
      return 0;
    }
    complete_cat94(sourceTable != 0, destinationTable != 0, s, d);
    // complete_cat94 has already made both backgrounds equal, so only the whites and the
    // luminances remain to be compared.
    return same_white && std::fabs(s->adaptingLuminance - d->adaptingLuminance) < kLuminanceTolerance
               ? -1
               : 0;
  }
  // Each side of an appearance model is completed on its own, from its own table flag.
  complete_cam(sourceTable != 0, s);
  complete_cam(destinationTable != 0, d);
  // The surround of a completed record comes from the private information
  // tag unchecked; the appearance kernels index by it.
  if (!valid_surround(s->surround) || !valid_surround(d->surround)) return zylErrUnsupported;
  // Every viewing value must match, along with the whites, for the step to be skipped.
  const bool same = same_white && std::fabs(s->whiteMix - d->whiteMix) < kWhiteMixTolerance &&
                    std::fabs(s->adaptingLuminance - d->adaptingLuminance) < kLuminanceTolerance &&
                    std::fabs(s->background - d->background) < kLuminanceTolerance &&
                    s->surround == d->surround;
  return same ? -1 : 0;
}

ZYL_INTERNAL int MV(addMtrxMapping)(zylXfromItemType* item, const float* matrix, int* index) {
  if (item == nullptr || matrix == nullptr || index == nullptr) return zylErrBadArgument;
  if (*index < 0 || *index >= kMaxItems) return zylErrListFull;
  // Zeroing first leaves every field not set below at 0. The caller passes &items[*index], since
  // only the index is range-checked here.
  std::memset(item, 0, sizeof *item);
  item->kind = tw::xform::kKindMatrix;
  mtrxDataType& x = item->data.mtrx;
  std::memcpy(x.matrix, matrix, sizeof x.matrix);
  x.gamma[0] = x.gamma[1] = x.gamma[2] = -1.0f;
  x.inputCurve = nullptr;
  x.inPrecision = x.outPrecision = x.curvePrecision = 8;
  x.scaleType = 0;
  x.xyzMark = 0;
  x.compat = tw::xform::kEngineCompat;
  x.privateMark = 0;
  ++*index;
  return zylOK;
}

ZYL_INTERNAL int MV(addCATMapping)(zylXfromItemType* items, int* index, float* sourceWhite,
                                   float* destinationWhite, float (*inMatrix)[3],
                                   float (*outMatrix)[3], zylCAMInfo* sourceCAM,
                                   zylCAMInfo* destinationCAM) {
  // Only the source background is stored. IsIdenticalCAMInfo leaves both backgrounds equal on each
  // of its CIE 1994 paths.
  int result = check_appender(items, index, sourceWhite, destinationWhite, sourceCAM, destinationCAM);
  if (result != zylOK) return result;
  if (inMatrix == nullptr || outMatrix == nullptr) return zylErrBadArgument;
  zylXfromItemType& item = items[*index];
  std::memset(&item, 0, sizeof item);
  item.kind = kKindCat94;
  catDataType& c = item.data.cat;
  std::memcpy(c.srcWhite, sourceWhite, sizeof c.srcWhite);
  c.srcAdaptingLuminance = sourceCAM->adaptingLuminance;
  std::memcpy(c.dstWhite, destinationWhite, sizeof c.dstWhite);
  c.dstAdaptingLuminance = destinationCAM->adaptingLuminance;
  c.srcBackground = sourceCAM->background;
  c.inPrecision = 8;
  c.outPrecision = 8;
  std::memcpy(c.inMatrix, inMatrix, sizeof c.inMatrix);
  std::memcpy(c.outMatrix, outMatrix, sizeof c.outMatrix);
  c.neutralFlag = sourceCAM->modelFlag > destinationCAM->modelFlag ? sourceCAM->modelFlag
                                                                    : destinationCAM->modelFlag;
  ++*index;
  return zylOK;
}

ZYL_INTERNAL int MV(addCAMMapping)(zylXfromItemType* items, int* index, float* sourceWhite,
                                   float* destinationWhite, float (*inMatrix)[3],
                                   float (*outMatrix)[3], zylCAMInfo* sourceCAM,
                                   zylCAMInfo* destinationCAM) {
  return add_cam(items, index, sourceWhite, destinationWhite, inMatrix, outMatrix, sourceCAM,
                 destinationCAM, kKindCam97);
}

ZYL_INTERNAL int MV(addCAM02Mapping)(zylXfromItemType* items, int* index, float* sourceWhite,
                                     float* destinationWhite, float (*inMatrix)[3],
                                     float (*outMatrix)[3], zylCAMInfo* sourceCAM,
                                     zylCAMInfo* destinationCAM) {
  return add_cam(items, index, sourceWhite, destinationWhite, inMatrix, outMatrix, sourceCAM,
                 destinationCAM, kKindCam02);
}

// S is built from the source white and T from the destination white, both with the 'CRGB'
// primaries. The appearance models receive S and T as their in and out matrices. Von Kries and
// Bradford instead fold everything into one matrix item.
ZYL_INTERNAL int MV(mappingCRGB)(zylXfromItemType* items, int* index, float* sourceWhite,
                                 float* destinationWhite, zylCAMInfo* sourceCAM,
                                 zylCAMInfo* destinationCAM) {
  if (items == nullptr || index == nullptr || sourceCAM == nullptr || destinationCAM == nullptr)
    return zylErrBadArgument;
  const uint32_t m = sourceCAM->model > destinationCAM->model ? sourceCAM->model : destinationCAM->model;
  // With no model on either side, nothing is appended and zylOK is returned.
  if (m == kModelNone) return zylOK;
  if (m > kModelCam02) return zylErrUnsupported;
  // The list is checked before any matrix is built, so a full list costs no work.
  if (*index < 0 || *index >= kMaxItems) return zylErrListFull;
  // Both whites are divisors below (white Y, cone responses).
  if (!usable_white(sourceWhite) || !usable_white(destinationWhite)) return zylErrBadArgument;
  float S[3][3], T[3][3];
  int result = MV(chroma2mtrx)(tw::xform::kCrgbPrimaries, sourceWhite, S, -1);
  if (result != zylOK) return result;
  result = MV(chroma2mtrx)(tw::xform::kCrgbPrimaries, destinationWhite, T, 0);
  if (result != zylOK) return result;
  if (m == kModelCat94) return MV(addCATMapping)(items, index, sourceWhite, destinationWhite, S, T, sourceCAM, destinationCAM);
  if (m == kModelCam97) return MV(addCAMMapping)(items, index, sourceWhite, destinationWhite, S, T, sourceCAM, destinationCAM);
  if (m == kModelCam02) return MV(addCAM02Mapping)(items, index, sourceWhite, destinationWhite, S, T, sourceCAM, destinationCAM);

  // Only models 1 and 2 reach this point.
  const float* K = m == kModelVonKries ? kVonKries : kBradford;
  const float* Kinv = m == kModelVonKries ? kVonKriesInv : kBradfordInv;
  float rho_s[3], rho_d[3];
  std::memcpy(rho_s, sourceWhite, sizeof rho_s);
  std::memcpy(rho_d, destinationWhite, sizeof rho_d);
  // rho_s and rho_d are read afterwards as the cone responses of the two whites.
  MV(compute3x3M3x1)(K, rho_s);
  MV(compute3x3M3x1)(K, rho_d);
  // A positive white can still have a cone response of 0 (or one so small
  // that the ratio overflows): refused rather than written as inf.
  float D[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  // D is diagonal (entries 0, 4 and 8), with each entry the ratio of destination to source cone
  // response. For example, rho_s = (2, 1, 0.5) and rho_d = (1, 1, 1) give diag(0.5, 1, 2).
  for (int i = 0; i < 3; ++i) {
    const double ratio = double(rho_d[i]) / double(rho_s[i]);
    if (rho_s[i] == 0.0f || !std::isfinite(ratio) || std::fabs(ratio) > 1e6) return zylErrBadArgument;
    D[4 * i] = static_cast<float>(ratio);
  }
  // M = T x K' x D x K x S, built right to left: compute3x3M3x3(A, B) sets
  // A = A x B.
  float M[9];
  // Starting from T and multiplying on the right by K', D, K and S means S acts first on a value.
  std::memcpy(M, T, sizeof M);
  MV(compute3x3M3x3)(M, Kinv);
  MV(compute3x3M3x3)(M, D);
  MV(compute3x3M3x3)(M, K);
  MV(compute3x3M3x3)(M, &S[0][0]);
  // addMtrxMapping writes the item at items[*index] and advances the index.
  return MV(addMtrxMapping)(&items[*index], M, index);
}
