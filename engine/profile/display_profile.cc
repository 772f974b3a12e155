// The display location: a read-write profile built from a monitor's
// primaries and gammas, or the profile file the monitor record names.
#include <cmath>
#include <cstring>

#include "frame/matrix.h"
#include "profile/profile_internal.h"
#include "profile/readers_internal.h"
#include "profile/template_profiles.h"

namespace rd = tw::profile::readers;
using tw::four_cc;
using tw::profile::Bytes;

namespace {

// Scales the monitor record's primaries, fixed point with 30 fraction bits, to real numbers: 2^29
// becomes 0.5.
constexpr double kPrimaryScale = 1.0 / 1073741824.0;  // 2^-30
// White handed to chroma2mtrx when the primaries are chromaticities, on a scale where Y is 100.
constexpr float kDisplayWhite[3] = {96.42f, 100.0f, 82.49f};

// XYZ of each primary as s15.16, column j holding primary j.
int colorants_from_primaries(const zylMonitorRecord& record, int32_t xyz[3][3]) {
  float p[9];
  bool chromaticities = true;
  // A primary's three values count as chromaticities only if they sum to 1 within 0.01, and all
  // three primaries must pass; for example 0.64, 0.33 and 0.03 sum to exactly 1.
  for (int i = 0; i < 9; ++i) p[i] = static_cast<float>(record.primaries[i] * kPrimaryScale);
  for (int j = 0; j < 3; ++j)
    chromaticities = chromaticities &&
                     std::fabs(double(p[3 * j]) + double(p[3 * j + 1]) + double(p[3 * j + 2]) - 1.0) < 0.01;
  // Otherwise the values are taken as XYZ already; the shift by 14 drops 30 fraction bits to 16,
  // so 1.0 (2^30) becomes 65536.
  if (!chromaticities) {
    for (int j = 0; j < 3; ++j)
      for (int r = 0; r < 3; ++r) xyz[r][j] = record.primaries[3 * j + r] >> 14;
    return zylOK;
  }
  float rows[9];  // rows x, y, z; columns red, green, blue
  // p holds each primary's three values in turn; this transposes them so each primary becomes one
  // column.
  for (int j = 0; j < 3; ++j)
    for (int r = 0; r < 3; ++r) rows[3 * r + j] = p[3 * j + r];
  float m[3][3];
  int result = MV(chroma2mtrx)(rows, kDisplayWhite, m, 1);
  if (result != zylOK) return result;
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < 3; ++j) {
      // Converts to s15.16 by truncation, e.g. 0.4361 gives 28580; the range test also fails for
      // NaN, since every comparison with NaN is false.
      const double v = std::trunc(double(m[r][j]) * 65536.0);
      if (!(v > -2147483648.0 && v < 2147483647.0)) return zylErrBadArgument;
      xyz[r][j] = static_cast<int32_t>(v);
    }
  return zylOK;
}

// Writes a 20-byte XYZ tag: type at offset 0, bytes 4 to 7 left zero by the memset, then X, Y and
// Z at 8, 12 and 16.
void put_xyz(uint8_t* tag, int32_t x, int32_t y, int32_t z) {
  std::memset(tag, 0, 20);
  Bytes b(tag, 20);
  b.put32(0, four_cc("XYZ "));
  b.put32(8, static_cast<uint32_t>(x));
  b.put32(12, static_cast<uint32_t>(y));
  b.put32(16, static_cast<uint32_t>(z));
}

}  // namespace

namespace tw::profile {

// Resets both outputs first, so every error return leaves no profile and no redirect.
int open_display_profile(zylContext* context, const zylProfileDescriptor& where,
                         zylProfile** profile, zylProfileDescriptor* redirected, bool* redirect) {
  *profile = nullptr;
  *redirect = false;
  const zylMonitorRecord* record = static_cast<const zylMonitorRecord*>(where.location.monitor);
  if (record == nullptr) return zylErrLocation;
  if (record->name[0] != '\0') {
    // The name must end within the record's name field and fit a path.
    const size_t length = strnlen(record->name, sizeof record->name);
    // The length must stay below the path field so that the zero fill before the copy leaves a
    // terminator.
    if (length >= sizeof redirected->location.path) return zylErrLocation;
    *redirected = where;
    redirected->locationType = zylLocationFile;
    std::memset(redirected->location.path, 0, sizeof redirected->location.path);
    std::memcpy(redirected->location.path, record->name, length);
    *redirect = true;
    return zylOK;
  }
  int32_t xyz[3][3];
  int result = colorants_from_primaries(*record, xyz);
  if (result != zylOK) return result;
  zylProfile* made = nullptr;
  result =
      MV(makeTemplateProfile)(tw::as_words(context), four_cc("mntr"), four_cc("RGB "), &made, 1);
  if (result != zylOK) return result;
  // Closes the new profile on every error return below; clearing p at the end hands the profile to
  // the caller instead.
  struct Closer {
    zylContext* context;
    zylProfile* p;
    ~Closer() {
      if (p) ZYL_CloseProfile(context, p);
    }
  } closer{context, made};
  uint8_t tag[20];
  const uint32_t sigs[3] = {four_cc("rXYZ"), four_cc("gXYZ"), four_cc("bXYZ")};
  for (int j = 0; j < 3; ++j) {
    put_xyz(tag, xyz[0][j], xyz[1][j], xyz[2][j]);
    result = ZYL_SetProfileTag(context, made, tag, sigs[j], sizeof tag);
    if (result != zylOK) return result;
  }
  // Sums in 64 bits: three s15.16 values from the caller can exceed 32.
  int32_t white[3];
  // Each white component is its row summed across the three colorants; three values of 2^30 reach
  // 3 * 2^30 and are refused.
  for (int r = 0; r < 3; ++r) {
    const int64_t sum = int64_t(xyz[r][0]) + xyz[r][1] + xyz[r][2];
    if (sum > INT32_MAX || sum < INT32_MIN) return zylErrBadArgument;
    white[r] = static_cast<int32_t>(sum);
  }
  put_xyz(tag, white[0], white[1], white[2]);
  result = ZYL_SetProfileTag(context, made, tag, four_cc("wtpt"), sizeof tag);
  if (result != zylOK) return result;
  const uint32_t trcs[3] = {four_cc("rTRC"), four_cc("gTRC"), four_cc("bTRC")};
  for (int j = 0; j < 3; ++j) {
    uint8_t curve[16] = {};
    Bytes b(curve, sizeof curve);
    b.put32(0, four_cc("curv"));
    // A curv tag with one entry holds a single gamma, an unsigned 8.8 value at offset 12.
    b.put32(8, 1);
    // Drops 8 fraction bits with rounding and caps at 0xFFFF: 2.2 stored as 144179 gives (144179 +
    // 128) >> 8 = 563, about 2.199 in 8.8.
    const uint64_t gamma = (uint64_t(record->gammas[j]) + 128) >> 8;
    const uint16_t u8f8 = static_cast<uint16_t>(gamma > 0xFFFF ? 0xFFFF : gamma);
    std::memcpy(curve + 12, &u8f8, 2);
    result = ZYL_SetProfileTag(context, made, curve, trcs[j], sizeof curve);
    if (result != zylOK) return result;
  }
  closer.p = nullptr;
  *profile = made;
  return zylOK;
}

}  // namespace tw::profile
