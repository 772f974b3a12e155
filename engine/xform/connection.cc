// Colour-space connection between two mappings: the encodings 'Lab ',
// 'XYZ ', the fixed linear 'RGB ' and the adaptation space 'CRGB' (and the
// floating-point 'XYZf' end of a single-profile transform), with the
// adaptation step between them when the two sides are viewed differently
// and the media-white scaling of the absolute intent.
//
// Each pair of spaces maps to one recipe of steps, kept in tables below so
// that what a connection emits can be read (and tested) row by row. Matrices
// go through the explicit-matrix modes of the matrix model; the list
// optimisation merges neighbours later, so recipes may hold pairs that
// cancel. A connection works on a private index and stores it only when
// every step succeeded.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "xform/connection.h"

namespace tw::xform {

const float kFixedRgbToXyz[3][3] = {
    {0.4908f, 0.3494f, 0.1240f}, {0.2538f, 0.6886f, 0.05756f}, {0.02235f, 0.09695f, 0.7056f}};
// Stored as given rather than computed as the inverse, so both builds and
// every reader of the constant agree to the bit.
const float kFixedXyzToRgb[3][3] = {
    {2.749f, -1.342f, -0.3735f}, {-1.018f, 1.966f, 0.01846f}, {0.0527f, -0.2276f, 1.427f}};
// 100 x the row sums of the fixed RGB-to-XYZ matrix, in single precision.
const float kW50[3] = {(0.4908f + 0.3494f + 0.1240f) * 100.0f,
                       (0.2538f + 0.6886f + 0.05756f) * 100.0f,
                       (0.02235f + 0.09695f + 0.7056f) * 100.0f};

}  // namespace tw::xform

namespace {

using tw::four_cc;
using tw::xform::kMaxItems;

constexpr uint32_t kLab = four_cc("Lab "), kXYZ = four_cc("XYZ "), kRGB = four_cc("RGB "),
                   kCRGB = four_cc("CRGB");

// One step of a connection. s and d are the source and destination whites,
// W the fixed RGB white, ms and md the media whites of the absolute record.
enum class Op : uint8_t {
  LabToN_s,        // kind 36, white s
  NToLab_d,        // kind 35, white d
  NToCrgb_s,       // mode 3, white A = s
  CrgbToN_d,       // mode 2, white B = d
  CrgbToXyz_s,     // mode 1, selector -1, white A = s
  CrgbToXyz_d,
  XyzToCrgb_s,     // mode 1, selector 0, white B = s
  XyzToCrgb_d,
  XyzToRgb,        // mode 6
  RgbToXyz88,      // mode 4
  RgbToXyz,        // mode 5
  Adapt_sd,        // the adaptation step between the two whites
  Adapt_sW,
  Adapt_Wd,
  Adapt_WW,
  ScaleMedia,      // mode 10, ms / md
  ScaleUnit,       // mode 10, (1,1,1) / (1,1,1): the identity
  Abs,             // kind 42, white d, ms, md
  CrgbToXyzf_s,    // mode 7, selector -1
  CrgbToXyzf_d,
  XyzfToCrgb_s,    // mode 7, selector 0
  RgbToXyzf,       // mode 8
  XyzfToRgb,       // mode 9
};

// A step and whether it carries the XYZ-input flag (the first matrix after
// an 'XYZ ' side, which may take 8-bit XYZ from a preceding table).
struct Step {
  Op op;
  bool xyz_input = false;
};
Step star(Op op) { return Step{op, true}; }

// At most five steps make a connection; a sixth slot to spare.
struct Recipe {
  static constexpr int kMaxSteps = 6;
  int count = 0;
  Step steps[kMaxSteps];
  Recipe() = default;
  Recipe(std::initializer_list<Step> list) {
    for (const Step& s : list)
      if (count < kMaxSteps) steps[count++] = s;
  }
};

int space_slot(uint32_t space) {
  switch (space) {
    case kLab: return 0;
    case kXYZ: return 1;
    case kRGB: return 2;
    case kCRGB: return 3;
    default: return -1;
  }
}

// Multi-profile recipes: [source][destination][column], the columns being
// no adaptation, no adaptation with an absolute record, adaptation.
using O = Op;
struct Row {
  Recipe plain, absolute, adapted;
};
const Row& multi_row(int from, int to) {
  static const Row rows[4][4] = {
      {// Lab ->
       {{}, {{O::LabToN_s}, {O::NToCrgb_s}, {O::CrgbToXyz_s}, {O::Abs}},
        {{O::LabToN_s}, {O::NToCrgb_s}, {O::Adapt_sd}, {O::CrgbToN_d}, {O::NToLab_d}}},
       {{{O::LabToN_s}, {O::NToCrgb_s}, {O::CrgbToXyz_s}},
        {{O::LabToN_s}, {O::NToCrgb_s}, {O::CrgbToXyz_s}, {O::ScaleMedia}},
        {{O::LabToN_s}, {O::NToCrgb_s}, {O::Adapt_sd}, {O::CrgbToXyz_d}}},
       {{{O::LabToN_s}, {O::NToCrgb_s}, {O::CrgbToXyz_s}, {O::XyzToRgb}},
        {{O::LabToN_s}, {O::NToCrgb_s}, {O::CrgbToXyz_s}, {O::XyzToRgb}},
        {{O::LabToN_s}, {O::NToCrgb_s}, {O::Adapt_sW}, {O::CrgbToXyz_d}, {O::XyzToRgb}}},
       {{{O::LabToN_s}, {O::NToCrgb_s}},
        {{O::LabToN_s}, {O::NToCrgb_s}},
        {{O::LabToN_s}, {O::NToCrgb_s}, {O::Adapt_sd}, {O::CrgbToXyz_d}, {O::XyzToCrgb_d}}}},
      {// XYZ ->
       {{star(O::XyzToCrgb_s), {O::CrgbToN_d}, {O::NToLab_d}},
        {star(O::ScaleUnit), {O::Abs}},
        {star(O::XyzToCrgb_s), {O::Adapt_sd}, {O::CrgbToN_d}, {O::NToLab_d}}},
       {{}, {{O::ScaleMedia}}, {star(O::XyzToCrgb_s), {O::Adapt_sd}, {O::CrgbToXyz_d}}},
       {{star(O::XyzToRgb)}, {star(O::XyzToRgb)},
        {star(O::XyzToCrgb_s), {O::Adapt_sW}, {O::CrgbToXyz_d}, {O::XyzToRgb}}},
       {{star(O::XyzToCrgb_d)}, {star(O::XyzToCrgb_d)},
        {star(O::XyzToCrgb_s), {O::Adapt_sd}, {O::CrgbToXyz_d}, {O::XyzToCrgb_d}}}},
      {// RGB ->
       {{{O::RgbToXyz88}, {O::XyzToCrgb_d}, {O::CrgbToN_d}, {O::NToLab_d}},
        {{O::RgbToXyz88}, {O::XyzToCrgb_d}, {O::CrgbToN_d}, {O::NToLab_d}},
        {{O::RgbToXyz88}, {O::XyzToCrgb_s}, {O::Adapt_Wd}, {O::CrgbToN_d}, {O::NToLab_d}}},
       {{{O::RgbToXyz}}, {{O::RgbToXyz}},
        {{O::RgbToXyz}, {O::XyzToCrgb_s}, {O::Adapt_Wd}, {O::CrgbToXyz_d}}},
       {{}, {},
        {{O::RgbToXyz}, {O::XyzToCrgb_s}, {O::Adapt_WW}, {O::CrgbToXyz_d}, {O::XyzToRgb}}},
       {{{O::RgbToXyz}, {O::XyzToCrgb_d}}, {{O::RgbToXyz}, {O::XyzToCrgb_d}},
        {{O::RgbToXyz}, {O::XyzToCrgb_s}, {O::Adapt_Wd}, {O::CrgbToXyz_d}, {O::XyzToCrgb_d}}}},
      {// CRGB ->
       {{{O::CrgbToN_d}, {O::NToLab_d}}, {{O::CrgbToN_d}, {O::NToLab_d}},
        {{O::CrgbToXyz_s}, {O::XyzToCrgb_s}, {O::Adapt_sd}, {O::CrgbToN_d}, {O::NToLab_d}}},
       {{{O::CrgbToXyz_s}, {O::XyzToCrgb_s}, {O::CrgbToXyz_s}},
        {{O::CrgbToXyz_s}, {O::XyzToCrgb_s}, {O::CrgbToXyz_s}},
        {{O::CrgbToXyz_s}, {O::XyzToCrgb_s}, {O::Adapt_sd}, {O::CrgbToXyz_d}}},
       {{{O::CrgbToXyz_s}, {O::XyzToRgb}}, {{O::CrgbToXyz_s}, {O::XyzToRgb}},
        {{O::CrgbToXyz_s}, {O::XyzToCrgb_s}, {O::Adapt_sW}, {O::CrgbToXyz_d}, {O::XyzToRgb}}},
       {{}, {},
        {{O::CrgbToXyz_s}, {O::XyzToCrgb_s}, {O::Adapt_sd}, {O::CrgbToXyz_d},
         {O::XyzToCrgb_d}}}}};
  return rows[from][to];
}

// The whites and records a connection's steps read.
struct Sides {
  float* s;
  float* d;
  zylCAMInfo* cam_s;
  zylCAMInfo* cam_d;
  float ms[3] = {1, 1, 1};
  float md[3] = {1, 1, 1};
};

int matrix(zylXfromItemType* items, int* at, unsigned short mode, float* a, float* b,
           int selector, const float (*given)[3], bool xyz_input) {
  const int slot = *at;
  const int result = MV(mappingMtrxModel)(nullptr, items, at, nullptr, zylMappingDescriptor{}, 0,
                                          a, b, selector, given, mode);
  if (result != zylOK) return result;
  items[slot].data.mtrx.xyzInput = xyz_input ? 0xFFFF : 0;
  return zylOK;
}

int run_step(zylXfromItemType* items, int* at, const Step& step, Sides& w) {
  float unit[3] = {1.0f, 1.0f, 1.0f};
  float w50[3] = {tw::xform::kW50[0], tw::xform::kW50[1], tw::xform::kW50[2]};
  const bool x = step.xyz_input;
  switch (step.op) {
    case O::LabToN_s: return MV(mappingLab2XnYnZnModel)(items, w.s, at);
    case O::NToLab_d: return MV(mappingXnYnZn2LabModel)(items, w.d, at);
    case O::NToCrgb_s: return matrix(items, at, 3, w.s, nullptr, 0, nullptr, x);
    case O::CrgbToN_d: return matrix(items, at, 2, nullptr, w.d, 0, nullptr, x);
    case O::CrgbToXyz_s: return matrix(items, at, 1, w.s, nullptr, -1, nullptr, x);
    case O::CrgbToXyz_d: return matrix(items, at, 1, w.d, nullptr, -1, nullptr, x);
    case O::XyzToCrgb_s: return matrix(items, at, 1, nullptr, w.s, 0, nullptr, x);
    case O::XyzToCrgb_d: return matrix(items, at, 1, nullptr, w.d, 0, nullptr, x);
    case O::XyzToRgb: return matrix(items, at, 6, nullptr, nullptr, 0, tw::xform::kFixedXyzToRgb, x);
    case O::RgbToXyz88: return matrix(items, at, 4, nullptr, nullptr, 0, tw::xform::kFixedRgbToXyz, x);
    case O::RgbToXyz: return matrix(items, at, 5, nullptr, nullptr, 0, tw::xform::kFixedRgbToXyz, x);
    case O::Adapt_sd: return MV(mappingCRGB)(items, at, w.s, w.d, w.cam_s, w.cam_d);
    case O::Adapt_sW: return MV(mappingCRGB)(items, at, w.s, w50, w.cam_s, w.cam_d);
    case O::Adapt_Wd: return MV(mappingCRGB)(items, at, w50, w.d, w.cam_s, w.cam_d);
    case O::Adapt_WW: return MV(mappingCRGB)(items, at, w50, w50, w.cam_s, w.cam_d);
    case O::ScaleMedia: return matrix(items, at, 10, w.ms, w.md, 0, nullptr, x);
    case O::ScaleUnit: return matrix(items, at, 10, unit, unit, 0, nullptr, x);
#if TW_LEGACY
    case O::Abs: return zylErrUnsupported;  // never chosen: no absolute record here
#else
    case O::Abs: return MV(mappingSrcXYZ2DstLabForAbsModel)(items, w.d, w.ms, w.md, at);
#endif
    case O::CrgbToXyzf_s: return matrix(items, at, 7, w.s, nullptr, -1, nullptr, x);
    case O::CrgbToXyzf_d: return matrix(items, at, 7, w.d, nullptr, -1, nullptr, x);
    case O::XyzfToCrgb_s: return matrix(items, at, 7, nullptr, w.s, 0, nullptr, x);
    case O::RgbToXyzf: return matrix(items, at, 8, nullptr, nullptr, 0, tw::xform::kFixedRgbToXyz, x);
    case O::XyzfToRgb: return matrix(items, at, 9, nullptr, nullptr, 0, tw::xform::kFixedXyzToRgb, x);
  }
  return zylErrUnsupported;
}

int run_recipe(zylXfromItemType* items, int* index, const Recipe& recipe, Sides& w) {
  int at = *index;
  for (int i = 0; i < recipe.count; ++i) {
    const int result = run_step(items, &at, recipe.steps[i], w);
    if (result != zylOK) return result;
  }
  *index = at;
  return zylOK;
}

bool table_based(unsigned long model) {
  return model != tw::xform::kModelMatrixTrc && model != tw::xform::kModelGray &&
         model != tw::xform::kModelMatrixGamut;
}

bool usable_white(const float* w) {
  if (w == nullptr) return false;
  for (int i = 0; i < 3; ++i)
    if (!(w[i] > 0.0f) || !std::isfinite(w[i])) return false;
  return true;
}

// Writes one Lab-encoder item: kinds 2, 35, 36. The white is a divisor of
// the kernels, so a zero, negative or non-finite one is refused.
int write_lab_item(zylXfromItemType* items, float* white, int* index, uint32_t kind,
                   int16_t in_precision, int16_t out_precision) {
  if (items == nullptr || index == nullptr) return zylErrBadArgument;
  if (*index < 0 || *index >= kMaxItems) return zylErrListFull;
  if (!usable_white(white)) return zylErrBadArgument;
  zylXfromItemType& item = items[*index];
  std::memset(&item, 0, sizeof item);
  item.kind = kind;
  std::memcpy(item.data.xyz2lab.white, white, sizeof item.data.xyz2lab.white);
  item.data.xyz2lab.inPrecision = in_precision;
  item.data.xyz2lab.outPrecision = out_precision;
  ++*index;
  return zylOK;
}

}  // namespace

ZYL_INTERNAL int MV(mappingXnYnZn2LabModel)(zylXfromItemType* items, float* white, int* index) {
  return write_lab_item(items, white, index, tw::xform::kKindXnYnZn2Lab, 11, 8);
}

ZYL_INTERNAL int MV(mappingLab2XnYnZnModel)(zylXfromItemType* items, float* white, int* index) {
  return write_lab_item(items, white, index, tw::xform::kKindLab2XnYnZn, 8, 11);
}

ZYL_INTERNAL int MV(mappingXYZ2LabModel)(zylXfromItemType* items, float* white, int* index) {
  return write_lab_item(items, white, index, tw::xform::kKindXYZ2Lab, 11, 8);
}

#if !TW_LEGACY
ZYL_INTERNAL int MV(mappingSrcXYZ2DstLabForAbsModel)(zylXfromItemType* items, float* white,
                                                     float* sourceMediaWhite,
                                                     float* destinationMediaWhite, int* index) {
  if (items == nullptr || index == nullptr) return zylErrBadArgument;
  if (*index < 0 || *index >= kMaxItems) return zylErrListFull;
  if (!usable_white(white)) return zylErrBadArgument;
  zylXfromItemType& item = items[*index];
  std::memset(&item, 0, sizeof item);
  item.kind = tw::xform::kKindAbsXYZ2Lab;
  srcxyz2dstlabForAbsDataType& a = item.data.abs;
  std::memcpy(a.white, white, sizeof a.white);
  // The media whites are divisors of the kernel: a white with a component
  // that is not positive (or not finite) turns the scaling off.
  const bool usable = usable_white(sourceMediaWhite) && usable_white(destinationMediaWhite);
  for (int i = 0; i < 3; ++i) {
    a.srcMediaWhite[i] = usable ? sourceMediaWhite[i] : 1.0f;
    a.dstMediaWhite[i] = usable ? destinationMediaWhite[i] : 1.0f;
  }
  a.inPrecision = 11;
  a.outPrecision = 8;
  ++*index;
  return zylOK;
}
#endif

ZYL_INTERNAL int MV(mappingColorSpace)(zylXfromItemType* items, int* index,
                                       unsigned long sourceSpace, unsigned long destinationSpace,
                                       float* sourceWhite, float* destinationWhite,
                                       zylCAMInfo* sourceCAM, zylCAMInfo* destinationCAM,
                                       unsigned long sourceModel, unsigned long destinationModel,
                                       unsigned long flags, zylAbsInfo* absInfo) {
  if (items == nullptr || index == nullptr || sourceWhite == nullptr ||
      destinationWhite == nullptr || sourceCAM == nullptr || destinationCAM == nullptr)
    return zylErrBadArgument;
  const int from = space_slot(static_cast<uint32_t>(sourceSpace));
  const int to = space_slot(static_cast<uint32_t>(destinationSpace));
  if (from < 0 || to < 0) return zylErrUnsupported;
  const bool adapt = MV(IsIdenticalCAMInfo)(table_based(sourceModel), table_based(destinationModel),
                                            sourceWhite, destinationWhite, sourceCAM,
                                            destinationCAM, flags) == 0;
  const Row& row = multi_row(from, to);
  Sides w{sourceWhite, destinationWhite, sourceCAM, destinationCAM};
  const bool absolute = tw::config::kAbsoluteIntentConnection && absInfo != nullptr;
  if (absolute) {
    std::memcpy(w.ms, absInfo->srcMediaWhite, sizeof w.ms);
    std::memcpy(w.md, absInfo->dstMediaWhite, sizeof w.md);
  }
  const Recipe& recipe = adapt ? row.adapted : absolute ? row.absolute : row.plain;
  return run_recipe(items, index, recipe, w);
}

#if !TW_LEGACY
ZYL_INTERNAL int MV(mappingSingleColorSpace)(zylXfromItemType* items, int* index,
                                             unsigned long sourceSpace,
                                             unsigned long destinationSpace, float* sourceWhite,
                                             float* destinationWhite, zylCAMInfo* sourceCAM,
                                             zylCAMInfo* destinationCAM, unsigned long,
                                             unsigned long, long adapt) {
  if (items == nullptr || index == nullptr || sourceWhite == nullptr ||
      destinationWhite == nullptr || sourceCAM == nullptr || destinationCAM == nullptr)
    return zylErrBadArgument;
  // The floating-point XYZ end is a space of single-profile chains only.
  constexpr uint32_t kXYZf = four_cc("XYZf");
  struct SingleRow {
    uint32_t from, to;
    Recipe plain, adapted;
  };
  static const SingleRow rows[] = {
      {kLab, kXYZf, {{O::LabToN_s}, {O::NToCrgb_s}, {O::CrgbToXyzf_s}},
       {{O::LabToN_s}, {O::NToCrgb_s}, {O::Adapt_sd}, {O::CrgbToXyzf_d}}},
      {kXYZ, kXYZf, {star(O::XyzToCrgb_s), {O::CrgbToXyzf_s}},
       {star(O::XyzToCrgb_s), {O::Adapt_sd}, {O::CrgbToXyzf_d}}},
      {kRGB, kXYZf, {{O::RgbToXyzf}},
       {{O::RgbToXyz}, {O::XyzToCrgb_s}, {O::Adapt_sd}, {O::CrgbToXyzf_d}}},
      {kCRGB, kXYZf, {{O::CrgbToXyz_s}, {O::XyzToCrgb_s}, {O::CrgbToXyzf_s}},
       {{O::CrgbToXyz_s}, {O::XyzToCrgb_s}, {O::Adapt_sd}, {O::CrgbToXyzf_d}}},
      {kXYZf, kLab, {{O::XyzfToCrgb_s}, {O::CrgbToN_d}, {O::NToLab_d}},
       {{O::XyzfToCrgb_s}, {O::Adapt_sd}, {O::CrgbToN_d}, {O::NToLab_d}}},
      {kXYZf, kXYZ, {{O::XyzfToCrgb_s}, {O::CrgbToXyz_d}},
       {{O::XyzfToCrgb_s}, {O::Adapt_sd}, {O::CrgbToXyz_d}}},
      {kXYZf, kXYZf, {}, {{O::XyzfToCrgb_s}, {O::Adapt_sd}, {O::CrgbToXyzf_d}}},
      {kXYZf, kRGB, {{O::XyzfToRgb}},
       {{O::XyzfToCrgb_s}, {O::Adapt_sd}, {O::CrgbToXyz_d}, {O::XyzToRgb}}},
      {kXYZf, kCRGB, {{O::XyzfToCrgb_s}, {O::CrgbToXyz_s}, {O::XyzToCrgb_s}},
       {{O::XyzfToCrgb_s}, {O::Adapt_sd}, {O::CrgbToXyz_d}, {O::XyzToCrgb_d}}},
  };
  const uint32_t from = static_cast<uint32_t>(sourceSpace), to = static_cast<uint32_t>(destinationSpace);
  for (const SingleRow& row : rows) {
    if (row.from != from || row.to != to) continue;
    Sides w{sourceWhite, destinationWhite, sourceCAM, destinationCAM};
    return run_recipe(items, index, adapt == -1 ? row.adapted : row.plain, w);
  }
  const bool known = from == kLab || from == kXYZ || from == kRGB || from == kCRGB || from == kXYZf;
  return known ? zylErrUnsupported : zylOK;
}
#endif
