// XYZ <-> CIELAB across the profile connection space, at normal precision
// (8-bit Lab), high precision (11-bit Lab) and in floating point. All cube
// roots and powers are evaluated once per table entry in the Inits; the
// table applies only look up, add, shift and clamp.
#include <algorithm>
#include <cmath>

#include "convert/convert.h"
#include "convert/lab_tables.h"

using namespace tw::convert;

namespace {

// One 8-bit L* code step in L* units, held at single precision so the tables match float
// arithmetic; code 255 times this step gives L* 100.
constexpr double kLabStep = static_cast<double>(0.392156869f);  // 100/255
// The high-precision kernels take only 11-bit codes, so 1 << inBits in their Inits is always 2048
// and matches the kCodeLevels arrays of the HQ states.
constexpr int kHQBits = 11;

}  // namespace


namespace {

// A white is accepted only when all three components pass usable_white.
bool usable_whites(float x, float y, float z) { return usable_white(x) && usable_white(y) && usable_white(z); }

// The opening checks of the table Inits, in their order: the kernel
// prologue (with the family's out-state policy), 11-bit codes on both sides
// for the high-precision forms, a usable white.
template <OutState kPolicy, bool kHighPrecision, class Record>
int white_prologue(unsigned long* context, const Record* record, void** state, zylContext** ctx) {
  // A nonzero prologue result is returned as it stands, so the depth and white checks run only on
  // a record that passed it, and only then is ctx set.
  if (int r = init_prologue<kPolicy>(context, record, state, ctx)) return r;
  if constexpr (kHighPrecision) {
    // Both depths must be 11 bits; any other depth answers zylErrNotImplemented before a state is
    // allocated.
    if (record->inBits != kHQBits || record->outBits != kHQBits) return zylErrNotImplemented;
  }
  // The white is checked last; a failure here answers zylErrBadArgument.
  return usable_whites(record->whiteX, record->whiteY, record->whiteZ) ? zylOK : zylErrBadArgument;
}

}  // namespace

// entry(i) = a b f(2i / (20.47 w)) + b d + c over 2048 entries, the linear
// part of f for entries 0..n (accumulated) and the cube root after.
ZYL_INTERNAL void MV(computXYZTbl)(uint16_t* table, int n, int a, int b, int c, float w, int d) {
  // A null table is skipped without an error code, since the function returns nothing.
  if (table == nullptr) return;
  // n = -1 means no linear segment: every entry, from entry 0, then takes the cube-root branch.
  n = std::clamp(n, -1, kCodeMax);
  // Entry 0 of the linear segment: f(0) = 16/116 scaled by a and b, plus the b d + c offset.
  double g = single((a * kSixteenOver116 + d) * b + c);
  // 15.574 is 2 × 7.787: the linear slope of f times the 2/(20.47 w) factor that turns an index
  // into t. Entries are built by repeated single-precision addition, not by multiplying i.
  const double slope = single(static_cast<double>(a) * b * 15.574 / (20.47 * w));
  for (int i = 0; i <= n; ++i) {
    table[i] = to_u16(round_up(g));
    g = single(g + slope);
  }
  // u starts at the t of entry n + 1 and then grows by du per entry, again by accumulation.
  double u = single(2.0 * (n + 1) / (20.47 * w));
  const double du = single(2.0 / (20.47 * w));
  const double ab = single(static_cast<double>(a) * b);
  const double base = single(static_cast<double>(b) * d + c);
  for (int i = n + 1; i < kCodeLevels; ++i) {
    // Each entry is a·b·cbrt(t) + b·d + c, rounded by round_up and converted to 16 bits.
    table[i] = to_u16(round_up(single(single(std::cbrt(u)) * ab + base)));
    u = single(u + du);
  }
}

// High-precision twin: entry(i) = a b c f(2i / (s w)) + g b + e over count
// entries, the half of the final rounding folded into the offsets.
ZYL_INTERNAL void MV(computXYZHQTbl)(uint32_t* table, int count, int n, long a, long b, long c, float s,
                                     long e, float w, long g) {
  // A null table or a count of zero or less writes nothing.
  if (table == nullptr || count <= 0) return;
  // count is capped at 2048 so the writes stay inside an HQ state table; n is then kept inside
  // 0..count-1, or is -1.
  count = std::min(count, kCodeLevels);
  n = std::clamp(n, -1, count - 1);
  // The + 0.5 in both offsets turns the truncation in to_hq_entry into rounding. Linear entries
  // here are computed directly as base + i × slope.
  const double base_linear = single(b * (a * c * kSixteenOver116 + g) + e + 0.5);
  const double slope = single(static_cast<double>(a) * b * c * 15.574 / (static_cast<double>(w) * s));
  for (int i = 0; i <= n; ++i) table[i] = to_hq_entry(base_linear + i * slope);
  const double abc = single(static_cast<double>(a) * b * c);
  const double step = single(2.0 / (static_cast<double>(w) * s));
  const double base = single(static_cast<double>(g) * b + e + 0.5);
  // to_hq_entry sends negative values to 0 and caps values at 2^30.
  for (int i = n + 1; i < count; ++i) table[i] = to_hq_entry(abc * std::cbrt(i * step) + base);
}

// ---- XYZ to normal Lab --------------------------------------------------------

ZYL_KERNEL int ZYL_InitXYZ2Lab(unsigned long* context, const zylInitXYZ2LabType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = white_prologue<OutState::kUntouched, false>(context, record, state, &ctx)) return r;
  const float xn = record->whiteX, yn = record->whiteY, zn = record->whiteZ;
  auto s = new_state<XYZ2LabState>(ctx);
  if (!s) return zylErrNoMemory;
  // t = 2i/(20.47 xn) stays at or below 0.008856 up to i = 0.008856 × xn × 20.47 / 2. For a white
  // of 100: 9.06, so entries 0..9 are linear.
  const int nx = linear_limit(0.008856 * xn * 20.47 * 0.5);
  const int ny = linear_limit(0.008856 * yn * 20.47 * 0.5);
  const int nz = linear_limit(0.008856 * zn * 20.47 * 0.5);
  // The linear L* slope per code: 903.3 × t × 2.55 with t = 2i/(yn × 20.47). For yn = 100 that is
  // about 2.25, so code 9 gives about 20.3 before rounding.
  const double h = single(2.0 / yn / 20.47 * 903.3 * 2.55);
  const double sy = single(2.0 / (yn * 20.47));
  for (int i = 0; i < kCodeLevels; ++i) {
    // L codes are L* × 2.55, so L* 100 maps to 255; the result is clamped to 0..255.
    double v = i <= ny ? h * i : (std::cbrt(i * sy) * 116.0 - 16.0) * 2.55;
    s->L[i] = static_cast<uint8_t>(std::clamp(round_up(v), 0, 255));
  }
  // With 32 = 2^5 fraction bits, XA - YA holds 500 × 32 × (fx - fy) + 32 × 128 + 16. Shifted right
  // by 5, that is a* + 128 rounded to nearest, and the same holds for b* with scale 200.
  MV(computXYZTbl)(s->XA, nx, 500, 32, 16, xn, 128);
  MV(computXYZTbl)(s->YA, ny, 500, 32, 0, yn, 0);
  MV(computXYZTbl)(s->YB, ny, 200, 32, 16, yn, 128);
  MV(computXYZTbl)(s->ZB, nz, 200, 32, 0, zn, 0);
  *state = s.release();
  return zylOK;
}

// Each pixel takes four 16-bit slots. Slot 0 is left as it is, and slots 1..3 go from X, Y, Z
// codes to L, a, b codes in place. A count of 0 changes nothing.
ZYL_KERNEL int ZYL_XYZ2Lab(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const XYZ2LabState*>(state);
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    uint16_t out[3];
    xyz_to_lab_normal(s, p[1], p[2], p[3], out);
    p[1] = out[0];
    p[2] = out[1];
    p[3] = out[2];
  }
  return zylOK;
}

// Answers 0 without a context: the only Kill of this family that does.
ZYL_KERNEL int ZYL_KillXYZ2Lab(unsigned long* context, void* state) {
  tw::ctx_free(tw::as_context(context), state);
  return zylOK;
}

// ---- XYZ to Lab, float --------------------------------------------------------

namespace {

struct FloatWhiteState {
  float Xn, Yn, Zn;
};

// On an allocation failure *state is left unwritten.
int init_float_white(zylContext* ctx, float xn, float yn, float zn, void** state) {
  auto s = new_state<FloatWhiteState>(ctx);
  if (!s) return zylErrNoMemory;
  *s = FloatWhiteState{xn, yn, zn};
  *state = s.release();
  return zylOK;
}

}  // namespace

ZYL_KERNEL int ZYL_InitFloatXYZ2Lab(unsigned long* context, const zylInitXYZ2LabType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = white_prologue<OutState::kUntouched, false>(context, record, state, &ctx)) return r;
  return init_float_white(ctx, record->whiteX, record->whiteY, record->whiteZ, state);
}

// Floats in and out on the code scales of the 16-bit kernels: XYZ codes
// (2047 = 200 %), L* x 2.55 (not limited), a*/b* + 128 (limited to 0..255).
ZYL_KERNEL int ZYL_FloatXYZ2Lab(unsigned long* context, float* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const FloatWhiteState*>(state);
  for (float* p = pixels; count != 0; --count, p += 4) {
    // Codes become percent: code 2047 is 200.
    const double x = single(2.0 * p[1] / 20.47), y = single(2.0 * p[2] / 20.47), z = single(2.0 * p[3] / 20.47);
    const double tx = x / s.Xn, ty = y / s.Yn, tz = z / s.Zn;
    const double fx = single(cie_f(tx)), fy = single(cie_f(ty)), fz = single(cie_f(tz));
    // Below t = 0.008856 the linear CIE branch 903.3 t gives L*.
    const double l = ty > 0.008856 ? 116.0 * fy - 16.0 : 903.3 * ty;
    // a* and b* are clamped to -128..127 before the +128 offset, so their codes stay in 0..255.
    const double a = std::clamp(single(500.0 * (fx - fy)), -128.0, 127.0);
    const double b = std::clamp(single(200.0 * (fy - fz)), -128.0, 127.0);
    // L* is scaled by 2.55 but not clamped.
    p[1] = static_cast<float>(single(l) * static_cast<double>(2.55f));
    p[2] = static_cast<float>(a + 128.0);
    p[3] = static_cast<float>(b + 128.0);
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillFloatXYZ2Lab(unsigned long* context, void* state) {
  return kill_state(context, state);
}

// ---- XYZ to HQ Lab --------------------------------------------------------------

ZYL_KERNEL int ZYL_InitXYZ2LabHQ(unsigned long* context, const zylInitXYZ2LabHQType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = white_prologue<OutState::kClearedFirst, true>(context, record, state, &ctx)) return r;
  const float xn = record->whiteX, yn = record->whiteY, zn = record->whiteZ;
  auto s = new_state<XYZ2LabHQState>(ctx);
  if (!s) return zylErrNoMemory;
  // levels is 2048 here; for 11-bit codes s_in and s_out below are both 20.47.
  const int levels = 1 << record->inBits;
  const int in_max = levels - 1, out_max = (1 << record->outBits) - 1;
  const double s_in = single(in_max / 100.0), s_out = single(out_max / 100.0);
  const int nx = linear_limit(0.008856 * xn * s_in * 0.5);
  const int ny = linear_limit(0.008856 * yn * s_in * 0.5);
  const int nz = linear_limit(0.008856 * zn * s_in * 0.5);
  // 1806.6 is 2 × 903.3. k × i is 903.3 t for t = 2i/(yn s_in), and s_out then scales it so L* 100
  // maps to 2047.
  const double k = single(1806.6 / (yn * s_in));
  const double sy = single(2.0 / (yn * s_in));
  for (int i = 0; i < levels; ++i) {
    double v = i <= ny ? single(single(k * i) * s_out) : single(s_out * single(std::cbrt(i * sy) * 116.0 - 16.0));
    s->L[i] = static_cast<uint16_t>(std::clamp(round_up(v), 0, out_max));
  }
  // With c = levels/256 = 8 and g = levels/2 = 1024, an HQ a* code works out to 8 × 500(fx - fy) +
  // 1024, rounded. That puts a* ±128 on the 11-bit range around its middle.
  fill_hq_tables(s.get(), MV(computXYZHQTbl), levels, static_cast<float>(s_in), {nx, ny, nz},
                 {xn, yn, zn});
  // This sets shift 5 to drop the fraction bits and a mask that flags any a/b result outside
  // 0..2047.
  finish_hq_state(s.get(), in_max, out_max, record->outBits);
  *state = s.release();
  return zylOK;
}

ZYL_KERNEL int ZYL_XYZ2LabHQ(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const XYZ2LabHQState*>(state);
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    uint16_t out[3];
    xyz_to_lab_hq(s, p[1], p[2], p[3], out);
    p[1] = out[0];
    p[2] = out[1];
    p[3] = out[2];
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillXYZ2LabHQ(unsigned long* context, void* state) {
  return kill_state(context, state);
}

// ---- Normal Lab to XYZ ------------------------------------------------------------

ZYL_KERNEL int ZYL_InitLab2XYZ(unsigned long* context, const zylInitLab2XYZType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = white_prologue<OutState::kClearedAfterContext, false>(context, record, state, &ctx)) return r;
  const float xn = record->whiteX, yn = record->whiteY, zn = record->whiteZ;
  auto s = new_state<Lab2XYZState>(ctx);
  if (!s) return zylErrNoMemory;
  for (int i = 0; i < 256; ++i) {
    const double l = single(i * kLabStep);
    const double y = l > 7.9996 ? single(yn * std::pow((l + 16.0) / 116.0, 3.0))
                                : single(l / static_cast<double>(903.3f) * yn);
    // 10.235 = 2047/200, so Y = 200 % gives code 2047.
    s->YT[i] = to_u16(round_up(y * static_cast<double>(10.235f)));
    const double t = y / yn;
    const double fy = t > 0.008856 ? std::cbrt(t) : 7.787 * y / yn + kSixteenOver116;
    // FY holds f × 8191.5, so f up to just under 4 fits a signed 16-bit value.
    s->FY[i] = to_i16(round_away(single(8191.5 * single(fy))));
    s->A[i] = to_i16(round_away((i - 128) * static_cast<double>(16.383f)));
    s->B[i] = to_i16(round_away((i - 128) * static_cast<double>(40.9575f)));
  }
  for (int k = 0; k < kFxLevels; ++k) {
    // fx_index turns (sum + 2) >> 2 into about 2048 × f, so entry k stands for f = k/2048, with f
    // from 0 to just under 2.
    const double u = single(k / 2048.0);
    // 0.017712988 is (16/116)/7.787, so the linear branch is (u - 16/116)/7.787, floored at 0.
    const double g = u > 0.204562 ? u * u * u : std::max(0.0, single(u / 7.787 - 0.017712988));
    s->XT[k] = to_u16(round_up(g * xn * 10.235));
    s->ZT[k] = to_u16(round_up(g * zn * 10.235));
  }
  *state = s.release();
  return zylOK;
}

// Lab codes index 256-entry tables; codes above 255 are taken as 255.
ZYL_KERNEL int ZYL_Lab2XYZ(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const Lab2XYZState*>(state);
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    const unsigned l = limit(p[1], 255), a = limit(p[2], 255), b = limit(p[3], 255);
    // Sums below 0 index entry 0, and indices above 4095 take entry 4095.
    const unsigned fx = fx_index(s.FY[l] + s.A[a], 2, 2);
    const unsigned fz = fx_index(s.FY[l] - s.B[b], 2, 2);
    // l, a and b are read before any slot is written, so the writes can go in any order.
    p[2] = s.YT[l];
    p[1] = s.XT[fx];
    // Z codes are capped at 2047.
    p[3] = static_cast<uint16_t>(limit(s.ZT[fz], kCodeMax));
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillLab2XYZ(unsigned long* context, void* state) {
  return kill_state(context, state);
}

// ---- Lab to XYZ, float --------------------------------------------------------------

ZYL_KERNEL int ZYL_InitFloatLab2XYZ(unsigned long* context, const zylInitLab2XYZType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = white_prologue<OutState::kUntouched, false>(context, record, state, &ctx)) return r;
  return init_float_white(ctx, record->whiteX, record->whiteY, record->whiteZ, state);
}

ZYL_KERNEL int ZYL_FloatLab2XYZ(unsigned long* context, float* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const FloatWhiteState*>(state);
  // At f above 6/29 (0.206893) the inverse is the cube; below it, the linear inverse is used.
  // Negative results become 0.
  auto inverse = [](double f, double white) {
    double v = f > 0.206893 ? single(white * f * f * f) : single((f - kSixteenOver116) / 7.787 * white);
    return v < 0.0 ? 0.0 : v;
  };
  for (float* p = pixels; count != 0; --count, p += 4) {
    // The code returns to L* by dividing by 2.55.
    const double l = single(p[1] * 100.0 / 255.0);
    const double a = p[2] - 128.0, b = p[3] - 128.0;
    const double y = l > 7.9996 ? single(s.Yn * std::pow((l + 16.0) / 116.0, 3.0)) : single(l / 903.3 * s.Yn);
    const double t = y / s.Yn;
    const double fy = t > 0.008856 ? std::cbrt(t) : 7.787 * t + kSixteenOver116;
    const double x = inverse(single(fy + a / 500.0), s.Xn);
    const double z = inverse(single(fy - b / 200.0), s.Zn);
    // Percent goes back to codes by × 10.235, so 200 % is 2047.
    p[1] = static_cast<float>(x * 0.5 * 20.47);
    p[2] = static_cast<float>(y * 0.5 * 20.47);
    p[3] = static_cast<float>(z * 0.5 * 20.47);
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillFloatLab2XYZ(unsigned long* context, void* state) {
  return kill_state(context, state);
}

// ---- HQ Lab to XYZ ------------------------------------------------------------------

ZYL_KERNEL int ZYL_InitLab2XYZHQ(unsigned long* context, const zylInitLab2XYZHQType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = white_prologue<OutState::kClearedFirst, true>(context, record, state, &ctx)) return r;
  const float xn = record->whiteX, yn = record->whiteY, zn = record->whiteZ;
  auto s = new_state<Lab2XYZHQState>(ctx);
  if (!s) return zylErrNoMemory;
  const int levels = 1 << record->inBits;
  const int in_max = levels - 1, out_max = (1 << record->outBits) - 1;
  // L* per 11-bit code: 100/2047.
  const double step = single(100.0 / in_max);
  // This is the last code whose L* lies at or below 7.9996 (= 903.3 × 0.008856). For 2047 it is
  // trunc(163.75) = 163.
  const int nl = trunc_sat(in_max * 7.9996248 / 100.0);
  const double y_linear = single(out_max * static_cast<double>(yn) / 200.0 / 903.3);
  const double y_cube = single(out_max * static_cast<double>(yn) / 200.0);
  for (int i = 0; i < levels; ++i) {
    if (i <= nl) {
      const double l = single(step * i);
      s->YT[i] = to_u16(round_up(l * y_linear));
      // 70.61638 = 8191.5/116, so both branches store FY = 8191.5 × (L* + 16)/116.
      s->FY[i] = to_i16(round_up((l + 16.0) * static_cast<double>(70.61638f)));
    } else {
      const double fy = single((step * i + 16.0) / 116.0);
      s->YT[i] = to_u16(round_up(y_cube * single(fy * fy * fy)));
      s->FY[i] = to_i16(round_up(8191.5 * fy));
    }
  }
  const int h = levels / 2;
  const double ka = single(8191.5 * 128.0 / (500.0 * h)), kb = single(8191.5 * 128.0 / (200.0 * h));
  for (int k = 0; k < levels; ++k) {
    s->A[k] = to_i16(round_away((k - h) * ka));
    s->B[k] = to_i16(round_away((k - h) * kb));
  }
  // These factors scale X and Z to codes, where 200 % of the white is out_max.
  const double xs = single(static_cast<double>(xn) * out_max / 200.0);
  const double zs = single(static_cast<double>(zn) * out_max / 200.0);
  for (int m = 0; m < kFxLevels; ++m) {
    const double u = m / 2048.0;
    // 6/29 × 2048 ≈ 423.7, so indices 0..423 take the linear inverse (u - 16/116)/7.787, floored
    // at 0, and the rest take u³.
    const double g = m <= 423 ? std::max(0.0, single(m / (2048.0 * 7.787) - 0.017712988)) : single(u * u * u);
    s->XT[m] = to_u16(round_up(g * xs));
    s->ZT[m] = to_u16(round_up(g * zs));
  }
  s->inMax = static_cast<uint16_t>(in_max);
  s->outMax = static_cast<uint16_t>(out_max);
  // fx_index turns (sum + 2) >> 2 into the same index of about 2048 × f as in the 8-bit kernel.
  s->offset = 2;
  s->shift = 2;
  *state = s.release();
  return zylOK;
}

ZYL_KERNEL int ZYL_Lab2XYZHQ(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const Lab2XYZHQState*>(state);
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    // Codes above inMax are taken as inMax.
    const unsigned l = limit(p[1], s.inMax), a = limit(p[2], s.inMax), b = limit(p[3], s.inMax);
    const unsigned fx = fx_index(s.FY[l] + s.A[a], s.offset, s.shift);
    const unsigned fz = fx_index(s.FY[l] - s.B[b], s.offset, s.shift);
    p[2] = s.YT[l];
    p[1] = s.XT[fx];
    // Only Z is capped at outMax.
    p[3] = static_cast<uint16_t>(limit(s.ZT[fz], s.outMax));
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillLab2XYZHQ(unsigned long* context, void* state) {
  return kill_state(context, state);
}
