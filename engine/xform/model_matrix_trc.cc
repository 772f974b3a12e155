// Mapping models of profiles evaluated without a lookup table: RGB
// matrix/TRC (with its gamut-check and PostScript forms), gray TRC, and the
// black channel of the black-preservation chain; and the explicit-matrix
// modes through which the colour-space connections write their matrices.
//
// Every model writes from *index, refuses an item past the last slot with
// 1240 before writing anything, and advances *index only on success. The
// table a model reads (sampled curves) passes to the item holding it; on
// failure it is released here.
#include <cmath>
#include <cstring>

#include "frame/matrix.h"
#include "profile/profile_internal.h"
#include "profile/readers_internal.h"
#include "profile/vocabulary.h"
#include "xform/items.h"

namespace {

using tw::four_cc;
using tw::xform::kMaxItems;

using namespace tw::profile::words;

// The 'CRGB' primaries: columns are the (x, y, z) chromaticities of red,
// green and blue.
using tw::xform::kCrgbPrimaries;
constexpr float kD50[3] = {96.42f, 100.0f, 82.49f};

bool curve_first(uint32_t direction) {
  return direction == kNaturalDirection || direction == kDeviceToPcs;
}

// Room for `needed` items from index.
bool has_room(int index, int needed) { return index >= 0 && index + needed <= kMaxItems; }

// The curves of a profile side as the tag reader delivers them.
struct Curves {
  tw::Owned<uint16_t> table;
  float gamma[3] = {0, 0, 0};
  unsigned short entries = 0, entry_bytes = 0;
  unsigned short type[3] = {0, 0, 0};
  float params[3][6] = {};
  explicit Curves(zylContext* context) : table(nullptr, tw::ContextDeleter{context}) {}

  int read(unsigned long* context, void* profile) {
    void* t = nullptr;
    const int result =
        MV(GetTRCs)(context, profile, &t, gamma, &entries, &entry_bytes, type, &params[0][0]);
    table.reset(static_cast<uint16_t*>(t));
    return result;
  }
  // Whether a curve item comes of these curves.
  bool makes_item() const { return table != nullptr || gamma[0] > 0.0f; }
};

// The curve item of a side with `channels` channels. A gamma curve inverted
// for a PCS-to-device side needs every gamma positive: 1/0 is no curve.
int write_curve_item(Curves& curves, zylXfromItemType* item, unsigned channels,
                     uint16_t in_precision, uint16_t out_precision, bool first,
                     uint32_t direction) {
  if (curves.table != nullptr) {
    item->kind = tw::xform::kKindTable;
    updtDataType& u = item->data.updt;
    u.table = curves.table.release();
    u.inPrecision = in_precision;
    u.outPrecision = out_precision;
    u.channels = static_cast<uint16_t>(channels);
    u.xyzOutput = 0;
    u.entries = curves.entries;
    u.entryBytes = curves.entry_bytes;
    u.invert = first ? 0 : -1;
    u.gamutFlag = 0;
    return zylOK;
  }
  item->kind = tw::xform::kKindGamma;
  gammaDataType& g = item->data.gamma;
  g.channels = static_cast<uint16_t>(channels);
  g.inPrecision = in_precision;
  g.outPrecision = out_precision;
  for (int c = 0; c < 3; ++c) {
    float gamma = curves.gamma[c];
    uint16_t type = curves.type[c];
    if (direction == kPcsToDevice) {
      if (!(gamma > 0.0f) || !std::isfinite(gamma)) return zylErrMalformed;
      gamma = 1.0f / gamma;
      type = static_cast<uint16_t>(type | 0x8000u);
    }
    g.gamma[c] = gamma;
    g.curveType[c] = type;
    std::memcpy(g.params[c], curves.params[c], sizeof g.params[c]);
  }
  return zylOK;
}

struct MatrixPrecision {
  uint16_t in, out, curve;
};

// What every matrix item of this model holds: the matrix alone (no curves,
// no gamma), scale type 3.
mtrxDataType& write_matrix_fields(zylXfromItemType* item, uint32_t kind, const float* m,
                                  MatrixPrecision p, uint32_t compat) {
  item->kind = kind;
  mtrxDataType& x = item->data.mtrx;
  std::memcpy(x.matrix, m, sizeof x.matrix);
  x.gamma[0] = x.gamma[1] = x.gamma[2] = -1.0f;
  x.inputCurve = nullptr;
  x.inPrecision = p.in;
  x.outPrecision = p.out;
  x.curvePrecision = p.curve;
  x.scaleType = 3;
  x.xyzMark = 0;
  x.compat = compat;
  x.privateMark = 0;
  return x;
}

void write_matrix_item(zylXfromItemType* item, uint32_t kind, const float* m, const float* offset,
                       MatrixPrecision p, uint32_t compat) {
  mtrxDataType& x = write_matrix_fields(item, kind, m, p, compat);
  std::memcpy(x.offset, offset, sizeof x.offset);
  x.matrixMode = 0;
}

uint32_t format_version(unsigned long* context, void* profile) {
  unsigned long version = 0;
  MV(GetProfileFormatVersion)(context, profile, &version);
  return static_cast<uint32_t>(version);
}

// Curve-input precision word of a PCS-to-device side from its first curve
// tag: finer tables for longer sampled curves. A parametric curve is a
// smooth function of any steepness (an sRGB-type curve rises 12.92 times as
// fast as linear near black), so it gets the finest table, as a curve of
// more than 1024 entries does; the word at the place of a sampled curve's
// count holds its function type, not a length.
int curve_in_word(zylContext* context, zylProfile* profile, uint16_t* word) {
  icHeader header;
  int result = tw::profile::readers::read_header(context, profile, &header);
  if (result != zylOK) return result;
  const uint32_t first = header.colorSpace == four_cc("GRAY") ? four_cc("kTRC") : four_cc("rTRC");
  tw::Owned<uint8_t> data(nullptr, tw::ContextDeleter{context});
  uint32_t size = 0;
  result = tw::profile::readers::read_whole_tag(context, profile, first, &data, &size);
  if (result != zylOK) return result;
  const tw::profile::Bytes tag(data.get(), size);
  uint32_t type = 0, count = 0;  // a tag too short for its words is refused by the curve reader
  tag.raw32(0, &type);
  tag.raw32(8, &count);
  if (type == four_cc("para"))
    *word = 120;
  else
    *word = count >= 2 && count <= 256 ? 80 : count >= 257 && count <= 1024 ? 100 : 120;
  return zylOK;
}

// The three curve tags must exist before anything else is read.
int check_curve_tags(unsigned long* context, void* profile) {
  void* tags[3] = {nullptr, nullptr, nullptr};
  const int result = MV(GetTRCsFromICProfile)(context, profile, tags);
  zylContext* ctx = tw::as_context(context);
  for (int i = 0; i < 3; ++i) {
    bool shared = false;
    for (int j = 0; j < i; ++j) shared = shared || tags[j] == tags[i];
    if (!shared) tw::ctx_free(ctx, tags[i]);
  }
  if (result != zylOK) return result;
  return tags[0] != nullptr ? zylOK : zylErrMissing;
}

// Curve and matrix items of an RGB side in the order of its direction.
int write_curve_and_matrix(zylContext* ctx, zylXfromItemType* items, int* index, void* profile,
                           const zylMappingDescriptor& d, unsigned long flags, uint32_t matrix_kind,
                           uint16_t curve_in, uint16_t curve_out, MatrixPrecision mp) {
  unsigned long* context = tw::as_words(ctx);
  const uint32_t compat = format_version(context, profile);
  Curves curves(ctx);
  int result = curves.read(context, profile);
  if (result != zylOK) return result;
  float m[9], offset[3];
  result = MV(GetMatrix)(context, profile, d, m, offset, flags);
  if (result != zylOK) return result;
  const bool curve = curves.makes_item();
  if (!has_room(*index, curve ? 2 : 1)) return zylErrListFull;
  const bool first = curve_first(d.direction);
  int at = *index;
  if (curve && first) {
    result = write_curve_item(curves, &items[at++], 3, curve_in, curve_out, true, d.direction);
    if (result != zylOK) return result;
  }
  write_matrix_item(&items[at++], matrix_kind, m, offset, mp, compat);
  if (curve && !first) {
    result = write_curve_item(curves, &items[at++], 3, curve_in, curve_out, false, d.direction);
    if (result != zylOK) return result;
  }
  *index = at;
  return zylOK;
}

// A white usable as a divisor.
bool usable_white(const float* w) {
  for (int i = 0; i < 3; ++i)
    if (!(w[i] > 0.0f) || !std::isfinite(w[i])) return false;
  return true;
}

// Explicit-matrix mode: one matrix item chosen by the mode.
int explicit_matrix(zylXfromItemType* items, int* index, unsigned mode, const float* whiteA,
                    const float* whiteB, int selector, const float (*given)[3]) {
  if (*index < 0 || *index >= kMaxItems) return zylErrListFull;
  const unsigned last_mode = tw::config::kLastExplicitMatrixMode;
  if (mode > last_mode) return zylOK;
  float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  uint32_t kind = tw::xform::kKindMatrix;
  MatrixPrecision p{11, 11, 11};
  auto crgb = [&](const float* white, long invert) -> int {
    if (white == nullptr) return zylErrBadArgument;
    // The whites are divisors (through the white Y and the white's cone
    // responses): a zero, negative or non-finite white is refused.
    if (!usable_white(white)) return zylErrBadArgument;
    return MV(chroma2mtrx)(kCrgbPrimaries, white, m, invert);
  };
  auto copy_given = [&]() -> int {
    if (given == nullptr) return zylErrBadArgument;
    std::memcpy(m, given, sizeof m);
    return zylOK;
  };
  int result = zylOK;
  switch (mode) {
    case 1:
    case 7:
      result = selector == -1 ? crgb(whiteA, -1) : crgb(whiteB, 0);
      if (mode == 7) kind = tw::xform::kKindMatrixFloat;
      break;
    case 2:
      result = crgb(whiteB, -1);
      for (int i = 0; result == zylOK && i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          m[i][j] = static_cast<float>(100.0 * double(m[i][j]) / double(whiteB[i]));
      break;
    case 3:
      result = crgb(whiteA, 0);
      for (int i = 0; result == zylOK && i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          m[i][j] = static_cast<float>(double(whiteA[j]) / 100.0 * double(m[i][j]));
      break;
    case 4:
      result = copy_given();
      p.in = p.out = 8;
      break;
    case 5:
      result = copy_given();
      p.in = 8;
      break;
    case 6:
      result = copy_given();
      p.out = 8;
      break;
    case 8:
      result = copy_given();
      p.in = 8;
      kind = tw::xform::kKindMatrixFloat;
      break;
    case 9:
      result = copy_given();
      p.out = 8;
      kind = tw::xform::kKindMatrixFloat;
      break;
    case 10: {
      const bool usable =
          whiteA != nullptr && whiteB != nullptr && usable_white(whiteA) && usable_white(whiteB);
      for (int k = 0; usable && k < 3; ++k)
        m[k][k] = static_cast<float>(double(whiteA[k]) / double(whiteB[k]));
      break;
    }
    default: return zylErrBadArgument;
  }
  if (result != zylOK) return result;
  static_assert(sizeof m == sizeof(mtrxDataType::matrix));
  mtrxDataType& x = write_matrix_fields(&items[*index], kind, &m[0][0], p, tw::xform::kEngineCompat);
  if (mode == 2) std::memcpy(x.white, whiteB, sizeof x.white);
  if (mode == 3) std::memcpy(x.white, whiteA, sizeof x.white);
  x.matrixMode = static_cast<uint16_t>(mode);
  ++*index;
  return zylOK;
}

}  // namespace

ZYL_INTERNAL int MV(mappingMtrxModel)(unsigned long* context, zylXfromItemType* items, int* index,
                                      void* profile, zylMappingDescriptor descriptor,
                                      unsigned long flags, float* whiteA, float* whiteB,
                                      int selector, const float (*matrix)[3],
                                      unsigned short matrixMode) {
  if (items == nullptr || index == nullptr) return zylErrBadArgument;
  if (matrixMode != 0)
    return explicit_matrix(items, index, matrixMode, whiteA, whiteB, selector, matrix);

  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  const uint32_t direction = descriptor.direction;
  if (direction == kPcsToPcs) return zylErrUnsupported;
  int result = check_curve_tags(context, profile);
  if (result != zylOK) return result;
  uint16_t curve_in = 80, curve_out = 80;
  MatrixPrecision mp{80, 80, 80};
  if (curve_first(direction)) {
    curve_in = 8;
    curve_out = 120;
    mp = {120, 8, curve_out};
  } else if (direction == kPcsToDevice) {
    result = curve_in_word(ctx, static_cast<zylProfile*>(profile), &curve_in);
    if (result != zylOK) return result;
    curve_out = 8;
    mp = {8, curve_in, curve_out};
  }
  return write_curve_and_matrix(ctx, items, index, profile, descriptor, flags,
                                tw::xform::kKindMatrix, curve_in, curve_out, mp);
}

namespace {

int gamut_or_postscript(unsigned long* context, zylXfromItemType* items, int* index, void* profile,
                        const zylMappingDescriptor& descriptor, unsigned long flags,
                        uint32_t matrix_kind) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (items == nullptr || index == nullptr) return zylErrBadArgument;
  if (descriptor.direction == kPcsToPcs) return zylErrUnsupported;
  return write_curve_and_matrix(ctx, items, index, profile, descriptor, flags, matrix_kind, 8, 8,
                                MatrixPrecision{8, 8, 8});
}

}  // namespace

ZYL_INTERNAL int MV(mappingMtrxGamutModel)(unsigned long* context, zylXfromItemType* items,
                                           int* index, void* profile,
                                           zylMappingDescriptor descriptor, unsigned long flags) {
  return gamut_or_postscript(context, items, index, profile, descriptor, flags,
                             tw::xform::kKindMatrixGamut);
}

ZYL_INTERNAL int MV(mappingPS2MtrxModel)(unsigned long* context, zylXfromItemType* items,
                                         int* index, void* profile, zylMappingDescriptor descriptor,
                                         unsigned long flags) {
  return gamut_or_postscript(context, items, index, profile, descriptor, flags,
                             tw::xform::kKindMatrix);
}

ZYL_INTERNAL int MV(mappingGrayModel)(unsigned long* context, zylXfromItemType* items, int* index,
                                      void* profile, zylMappingDescriptor descriptor,
                                      unsigned long flags, unsigned long sourceSpace,
                                      unsigned long destinationSpace) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (items == nullptr || index == nullptr) return zylErrBadArgument;
  if (descriptor.direction == kPcsToPcs) return zylErrUnsupported;
  Curves curves(ctx);
  int result = curves.read(context, profile);
  if (result != zylOK) return result;

  grayDataType gray{};
  gray.srcSpace = static_cast<uint32_t>(sourceSpace);
  gray.dstSpace = static_cast<uint32_t>(destinationSpace);
  uint32_t pcs;
  if (sourceSpace == four_cc("GRAY")) {
    gray.inChannels = 1;
    gray.outChannels = 3;
    pcs = gray.dstSpace;
    if (pcs == four_cc("XYZ "))
      gray = {8, 11, 1, 3, gray.srcSpace, gray.dstSpace, {}, 0};
    else if (pcs == four_cc("Lab "))
      gray = {8, 8, 1, 3, gray.srcSpace, gray.dstSpace, {}, 1};
    else
      return zylErrUnsupported;
  } else if (destinationSpace == four_cc("GRAY")) {
    pcs = gray.srcSpace;
    if (pcs == four_cc("XYZ "))
      gray = {11, 8, 3, 1, gray.srcSpace, gray.dstSpace, {}, 2};
    else if (pcs == four_cc("Lab "))
      gray = {8, 8, 3, 1, gray.srcSpace, gray.dstSpace, {}, 3};
    else
      return zylErrUnsupported;
  } else {
    return zylErrCancelled;
  }
  zylCAMInfo viewing;
  result = MV(GetCAMInfo)(context, 0, profile, pcs, gray.white, &viewing, flags);
  if (result != zylOK) return result;
  // The gray kernels divide by the white; a white no profile can mean
  // falls back to D50.
  if (!usable_white(gray.white)) std::memcpy(gray.white, kD50, sizeof gray.white);

  const bool curve = curves.makes_item();
  if (!has_room(*index, curve ? 2 : 1)) return zylErrListFull;
  const bool first = curve_first(descriptor.direction);
  int at = *index;
  if (curve && first) {
    result = write_curve_item(curves, &items[at++], 1, 8, 8, true, descriptor.direction);
    if (result != zylOK) return result;
  }
  items[at].kind = tw::xform::kKindGray;
  items[at++].data.gray = gray;
  if (curve && !first) {
    result = write_curve_item(curves, &items[at++], 1, 8, 8, false, descriptor.direction);
    if (result != zylOK) return result;
  }
  *index = at;
  return zylOK;
}

ZYL_INTERNAL int MV(mappingBlackModel)(unsigned long* context, zylXfromItemType* items, int* index,
                                       void* /*profile*/, zylMappingDescriptor descriptor,
                                       unsigned long /*flags*/, unsigned long sourceSpace,
                                       unsigned long destinationSpace, unsigned short* curve,
                                       unsigned short entries, unsigned short entryBytes) {
  zylContext* ctx = tw::as_context(context);
  // Without a context nothing can release the curve: it stays the caller's.
  if (ctx == nullptr) return zylErrNoContext;
  tw::Owned<uint16_t> owned(curve, tw::ContextDeleter{ctx});
  if (items == nullptr || index == nullptr) return zylErrBadArgument;
  if (descriptor.direction == kDeviceToPcs || descriptor.direction == kPcsToPcs) return zylErrUnsupported;
  if (!has_room(*index, 2)) return zylErrListFull;
  zylXfromItemType& black = items[*index];
  black.kind = tw::xform::kKindBlack;
  blackDataType& b = black.data.black;
  b.inPrecision = 8;
  b.outPrecision = 8;
  b.inChannels = 3;
  b.outChannels = 1;
  b.srcSpace = static_cast<uint32_t>(sourceSpace);
  b.dstSpace = static_cast<uint32_t>(destinationSpace);
  b.mode = 0;
  const uint16_t channels = tw::config::kBlackToRgb && destinationSpace == four_cc("RGB ") ? 3 : 1;
  zylXfromItemType& after = items[*index + 1];
  if (owned != nullptr) {
    after.kind = tw::xform::kKindTable;
    updtDataType& u = after.data.updt;
    u.table = owned.release();
    u.inPrecision = 8;
    u.outPrecision = 8;
    u.channels = channels;
    u.xyzOutput = 0;
    u.entries = entries;
    u.entryBytes = entryBytes;
    u.invert = -1;
    u.gamutFlag = 0;
  } else {
    after.kind = tw::xform::kKindGamma;
    gammaDataType& g = after.data.gamma;
    g.channels = channels;
    g.inPrecision = 8;
    g.outPrecision = 8;
    for (int c = 0; c < 3; ++c) {
      g.gamma[c] = 1.0f;
      g.curveType[c] = 0;
      std::memset(g.params[c], 0, sizeof g.params[c]);
    }
  }
  *index += 2;
  return zylOK;
}
