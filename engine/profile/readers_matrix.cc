// Colorant matrices. A matrix/TRC profile's colorants are stored adapted
// to the PCS illuminant; the mapping wants them relative to the white the
// profile side adopts, which depends on the creation flags, on a 'chad'
// tag and on how far the colorants are from the illuminant.
#include <cmath>
#include <cstring>

#include "frame/matrix.h"
#include "profile/readers_internal.h"

namespace rd = tw::profile::readers;
using tw::four_cc;
using tw::profile::Bytes;

// Reads 'rXYZ', 'gXYZ' and 'bXYZ' in turn and stores the signed words at bytes 8, 12 and 16 of
// each in values[3c+i]. The result is X, Y, Z of red, then green, then blue, as raw fixed-point
// words that GetMatrix divides by 65536. colorants is written only after all three tags are read,
// so a failure leaves it untouched.
ZYL_INTERNAL int MV(GetColorantsFromICProfile)(unsigned long* context, void* profile,
                                               long* colorants) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (colorants == nullptr) return zylErrBadArgument;
  long values[9];
  const uint32_t sigs[3] = {four_cc("rXYZ"), four_cc("gXYZ"), four_cc("bXYZ")};
  for (int c = 0; c < 3; ++c) {
    tw::Owned<uint8_t> data(nullptr, tw::ContextDeleter{ctx});
    uint32_t size = 0;
    int result = rd::read_whole_tag(ctx, static_cast<zylProfile*>(profile), sigs[c], &data, &size);
    if (result != zylOK) return result;
    // Twenty bytes hold the 8-byte head and the three four-byte values.
    if (size < 20) return zylErrMalformed;
    Bytes b(data.get(), size);
    for (int i = 0; i < 3; ++i) values[3 * c + i] = rd::s32(b, 8 + 4 * i);
  }
  std::memcpy(colorants, values, sizeof values);
  return zylOK;
}

namespace {

constexpr uint32_t kPrivateViewing = 0x8;

// The matrix element of a lookup-table tag (identity when it has none).
int matrix_from_table(zylContext* context, void* profile, const zylMappingDescriptor& d,
                      float* m, float* offsets, bool* used) {
  void* tag = nullptr;
  unsigned long size = 0;
  *used = false;
  const int read = MV(GetLutFromICProfile)(tw::as_words(context), profile, d, &tag, &size);
  // No usable table: the colorants are read instead. Running out of memory
  // is no answer about the table, so it is passed on.
  if (read == zylErrNoMemory) return read;
  if (read != zylOK) return zylOK;
  tw::Owned<uint8_t> owner(static_cast<uint8_t*>(tag), tw::ContextDeleter{context});
  *used = true;
  Bytes b(owner.get(), size);
  rd::LutLayout l;
  // Checking again fills the layout that gives the matrix element's offset.
  int result = rd::check_lut(b, &l);
  if (result != zylOK) return result;
  if (l.type == rd::kMft1 || l.type == rd::kMft2) {
    for (int i = 0; i < 9; ++i) m[i] = rd::s15(rd::s32(b, 12 + 4 * i));
  } else if (l.offsets[1] != 0) {
    for (int i = 0; i < 9; ++i) m[i] = rd::s15(rd::s32(b, l.offsets[1] + 4 * i));
    for (int i = 0; i < 3; ++i) offsets[i] = rd::s15(rd::s32(b, l.offsets[1] + 36 + 4 * i));
  }
  return zylOK;
}

}  // namespace

// Fills a 3x3 matrix and three offsets. When a descriptor with a model has a lookup table, the
// matrix comes from that table. Otherwise it is built from the colorant tags: divided by 65536,
// scaled to the adopted white from GetCAMInfo, and sent down one of three routes by distance,
// flags and header. Directions 3 and 5 invert the colorant matrix.
ZYL_INTERNAL int MV(GetMatrix)(unsigned long* context, void* profile,
                               zylMappingDescriptor descriptor, float* matrix, float* offsets,
                               unsigned long flags) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (matrix == nullptr || offsets == nullptr) return zylErrBadArgument;
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float off[3] = {0, 0, 0};
  bool from_table = false;
  // A model of 0 skips the table and goes straight to the colorants.
  if (descriptor.model != 0) {
    int result = matrix_from_table(ctx, profile, descriptor, m, off, &from_table);
    if (result != zylOK) return result;
  }
  if (!from_table) {
    long colorants[9];
    int result = MV(GetColorantsFromICProfile)(context, profile, colorants);
    if (result != zylOK) return result;
    float q[3][3];
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) q[r][c] = static_cast<float>(colorants[3 * c + r] / 65536.0);
    float white[3];
    zylCAMInfo cam;
    result = MV(GetCAMInfo)(context, 0, profile, four_cc("XYZ "), white, &cam, flags);
    if (result != zylOK) return result;
    for (float& v : white) v = static_cast<float>(v / 100.0);
    icHeader h;
    result = rd::read_header(ctx, static_cast<zylProfile*>(profile), &h);
    if (result != zylOK) return result;
    double d = 0;
    for (int r = 0; r < 3; ++r)
      d += std::fabs(double(q[r][0]) + q[r][1] + q[r][2] - h.illuminant[r] / 65536.0);
    float out[3][3];
    float chad[3][3];
    if (d > 0.2) {
      result = MV(tristim2mtrx)(q, white, out);
    } else if ((flags & kPrivateViewing) &&
               MV(GetChromaticAdaptation)(context, profile, chad) == zylOK) {
      result = MV(UpdateWhite)(context, profile, chad, white);
      if (result != zylOK) return result;
      result = MV(getICCmtrxC)(q, chad, out);
    } else {
      bool bradford = false;
      if (flags & kPrivateViewing) {
        // The Bradford route needs the 0x8 flag together with either an 'IEC '/'sRGB' header or,
        // outside TW_LEGACY builds, requested and profile versions above these thresholds.
        bradford = h.manufacturer == four_cc("IEC ") && h.model == four_cc("sRGB");
#if !TW_LEGACY
        bradford = bradford || (ctx->requestedVersion > 0x02FFFFFFu && h.version > 0x020FFFFFu);
#endif
      }
      result = bradford ? MV(getICCmtrxB)(q, white, out) : MV(getICCmtrx)(q, white, out);
    }
    if (result != zylOK) return result;
    // Directions 3 and 5, the 'B2A0' and 'gamt' families in read_lut, need the inverse. Only a
    // matrix built from colorants is inverted; a table's matrix is used as stored.
    if (descriptor.direction == 3 || descriptor.direction == 5) {
      result = MV(computeInvMtrx)(out);
      if (result != zylOK) return result;
    }
    std::memcpy(m, out, sizeof m);
  }
  std::memcpy(matrix, m, sizeof m);
  std::memcpy(offsets, off, sizeof off);
  return zylOK;
}
