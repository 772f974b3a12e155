// CIELAB <-> normalised XYZ (each component divided by the white) and the
// absolute-intent step that rescales source XYZ by the media whites into
// destination Lab. Writers of normalised XYZ put 1.0 at half the 11-bit
// range (1023.5); readers take the full range (2047) as 1.0.
#include <algorithm>
#include <cmath>

#include "convert/convert.h"
#include "convert/lab_tables.h"

using namespace tw::convert;

namespace {

// The HQ tables hold 2048 entries, so both the input and output depths must be 11 bits; other
// depths return zylErrNotImplemented.
constexpr int kHQBits = 11;
// This is the float nearest 100/255, widened, so the L steps keep float rounding; code 255 gives
// about 100.
constexpr double kLabStep = static_cast<double>(0.392156869f);  // 100/255
// This is the float nearest 1/2047, added per entry to the cube-root argument in computC2LXYZTbl.
constexpr double kInv2047 = static_cast<double>(0.000488519785f);

// The legacy engine ends the linear segment of the normalised-to-Lab
// tables after entry 9; the current one after entry 18 (0.008856 x 2047).
constexpr int kNormalisedLinearEnd = tw::config::kNormalisedLinearEnd;

bool hq_bits_ok(int in_bits, int out_bits) { return in_bits == kHQBits && out_bits == kHQBits; }

}  // namespace

// entry(i) = a b f(i / 2047) + b d + c over 2048 entries; w is not used.
ZYL_INTERNAL void MV(computC2LXYZTbl)(uint16_t* table, int n, int a, int b, int c, float w, int d) {
  if (table == nullptr) return;
  // n is the last linear entry; -1 leaves no linear segment, and the clamp keeps n inside the
  // table.
  n = std::clamp(n, -1, kCodeMax);
  // For XA (a 500, b 32, c 16, d 128) the linear part starts at (500 × 16/116 + 128) × 32 + 16 ≈
  // 6319 and rises by 500 × 32 × 0.0038041 ≈ 60.9 per entry.
  double g = single((a * kSixteenOver116 + d) * b + c);
  const double slope = single(static_cast<double>(a) * b * 0.003804103566194431);
  // Linear entries are built by adding the slope, with the running value rounded to float after
  // each step.
  for (int i = 0; i <= n; ++i) {
    table[i] = to_u16(round_up(g));
    g = single(g + slope);
  }
  // The cube-root argument also advances by repeated float addition from (n + 1)/2047 rather than
  // being computed as i/2047 directly.
  double u = single((n + 1) / 2047.0);
  const double ab = static_cast<double>(a) * b;
  const double base = static_cast<double>(b) * d + c;
  for (int i = n + 1; i < kCodeLevels; ++i) {
    // Adding 0.5 before the saturating truncation rounds half up; for YA (a 500, b 32, no offsets)
    // entry 2047 comes to about 16000.
    table[i] = to_u16(trunc_sat(single(std::cbrt(u) * ab + base) + 0.5));
    u = single(u + kInv2047);
  }
}

// entry(i) = a b c f(i / s) + g b + e over count entries, in double
// precision; w is not used.
ZYL_INTERNAL void MV(computC2LXYZHQTbl)(uint32_t* table, int count, int n, long a, long b, long c, float s,
                                        long e, float w, long g) {
  // A null table or a count of zero or less leaves the table as it is.
  if (table == nullptr || count <= 0) return;
  count = std::min(count, kCodeLevels);
  // count is capped at kCodeLevels and n kept within [-1, count - 1], so both loops stay inside
  // the table.
  n = std::clamp(n, -1, count - 1);
  const double base_linear = static_cast<double>(b) * (a * c * kSixteenOver116 + g) + e + 0.5;
  const double slope = static_cast<double>(a) * b * c * 7.787 / s;
  for (int i = 0; i <= n; ++i) table[i] = to_hq_entry(base_linear + i * slope);
  const double abc = static_cast<double>(a) * b * c;
  const double base = static_cast<double>(g) * b + e + 0.5;
  // Unlike computC2LXYZTbl, each entry is computed from i directly in double, so no error
  // accumulates across entries.
  for (int i = n + 1; i < count; ++i) table[i] = to_hq_entry(std::cbrt(i / static_cast<double>(s)) * abc + base);
}

// ---- Normal Lab to XnYnZn --------------------------------------------------------

ZYL_KERNEL int ZYL_InitLab2XnYnZn(unsigned long* context, const zylInitLab2XnYnZnType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  auto s = new_state<Lab2XYZState>(ctx);
  if (!s) return zylErrNoMemory;
  // There is one entry per 8-bit code: L = i × 100/255, with a* and b* centred on code 128.
  for (int i = 0; i < 256; ++i) {
    const double l = single(i * kLabStep);
    // FY is f(Y) = (L + 16)/116 in units of 1/2048; code 255 gives 2048.
    s->FY[i] = to_i16(round_up(2048.0 * single((l + 16.0) / 116.0)));
    // Y is recovered from the rounded FY so that YT matches the values the X and Z lookups index
    // with.
    const double u = s->FY[i] / 2048.0;
    // Above L ≈ 8, Y is the cube of f; below it, Y comes from the linear inverse.
    const double y = l > 7.9996 ? u * u * u : single((u - 0.137931034) / 7.787);
    // Truncating 1023.5 × Y puts white (Y = 1) at 1023.
    s->YT[i] = to_u16(trunc_sat(1023.5 * y));
    s->A[i] = to_i16(round_away((i - 128) * static_cast<double>(4.096f)));
    s->B[i] = to_i16(round_away((i - 128) * static_cast<double>(10.24f)));
  }
  // XT and ZT share one inverse of f, indexed in 1/2048 units, and the linear part is held at 0 or
  // above.
  for (int k = 0; k < kFxLevels; ++k) {
    const double u = single(k / 2048.0);
    const double g = u > 0.206893 ? u * u * u : std::max(0.0, single(u / 7.787 - 0.017712988));
    s->XT[k] = s->ZT[k] = to_u16(trunc_sat(1023.5 * g));
  }
  *state = s.release();
  return zylOK;
}

ZYL_KERNEL int ZYL_Lab2XnYnZn(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const Lab2XYZState*>(state);
  // As the tests show, a pixel equal to the one before it in the same call reuses those results,
  // and slot 0 is left as it is.
  apply_with_reuse(pixels, count, [&s](unsigned l, unsigned a, unsigned b, uint16_t out[3]) {
    // Codes are limited to 255 so that every lookup stays inside the 256-entry tables.
    l = limit(l, 255);
    a = limit(a, 255);
    b = limit(b, 255);
    // X reads the inverse at FY + A and Z at FY − B. For white (255, 128, 128), A and B are 0, so
    // both read entry 2048 and give 1023, like Y.
    out[0] = static_cast<uint16_t>(limit(s.XT[fx_index(s.FY[l] + s.A[a], 0, 0)], kCodeMax));
    out[1] = static_cast<uint16_t>(limit(s.YT[l], kCodeMax));
    out[2] = static_cast<uint16_t>(limit(s.ZT[fx_index(s.FY[l] - s.B[b], 0, 0)], kCodeMax));
  });
  return zylOK;
}

ZYL_KERNEL int ZYL_KillLab2XnYnZn(unsigned long* context, void* state) {
  return kill_state(context, state);
}

// ---- HQ Lab to XnYnZn ----------------------------------------------------------------

ZYL_KERNEL int ZYL_InitLab2XnYnZnHQ(unsigned long* context, const zylInitLab2XnYnZnHQType* record,
                                    void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  // The tables hold 2048 entries: only 11-bit codes fit them.
  if (!hq_bits_ok(record->inBits, record->outBits)) return zylErrNotImplemented;
  auto s = new_state<Lab2XnYnZnHQState>(ctx);
  if (!s) return zylErrNoMemory;
  // Only 11 bits get this far, so levels is 2048 and in_max = out_max = 2047.
  const int levels = 1 << record->inBits;
  const int in_max = levels - 1, out_max = (1 << record->outBits) - 1;
  const double step = single(100.0 / in_max);
  // nl = trunc(2047 × 7.9996248/100) = 163, so codes up to 163 use the linear inverse.
  const int nl = trunc_sat(in_max * 7.9996248 / 100.0);
  // ky = 1023.5, so 1.0 is written at half the range, as in the normal kernel.
  const double ky = out_max * 0.5;
  for (int i = 0; i < levels; ++i) {
    const double fy = single((step * i + 16.0) / 116.0);
    s->FY[i] = to_i16(round_up(2048.0 * fy));
    const double u = s->FY[i] / 2048.0;
    const double g = i <= nl ? single((u - 0.137931034) / 7.787) : single(u * u * u);
    // Because this rounds up instead of truncating, white (FY 2048) gives 1024 here, against 1023
    // in the normal kernel.
    s->YN[i] = to_u16(round_up(g * ky));
  }
  const int h = levels / 2;
  const double ka = single(4.096 * 128.0 / h), kb = single(10.24 * 128.0 / h);
  for (int k = 0; k < levels; ++k) {
    s->A[k] = to_i16(round_away((k - h) * ka));
    s->B[k] = to_i16(round_away((k - h) * kb));
  }
  for (int k = 0; k < kFxLevels; ++k) {
    const double u = k / 2048.0;
    // The split at 423 falls where the normal kernel's u > 0.206893 test falls, since 0.206893 ×
    // 2048 ≈ 423.7.
    const double g = k <= 423 ? single(k / (2048.0 * 7.787) - 0.017712988) : single(u * u * u);
    // Negative linear values are held at 0 before scaling.
    s->XN[k] = s->ZN[k] = to_u16(round_up(std::max(0.0, g) * ky));
  }
  // The apply uses inMax to limit input codes and outMax to limit results.
  s->inMax = static_cast<uint16_t>(in_max);
  s->outMax = static_cast<uint16_t>(out_max);
  *state = s.release();
  return zylOK;
}

ZYL_KERNEL int ZYL_Lab2XnYnZnHQ(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const Lab2XnYnZnHQState*>(state);
  apply_with_reuse(pixels, count, [&s](unsigned l, unsigned a, unsigned b, uint16_t out[3]) {
    // Inputs are limited to inMax so lookups stay inside the 2048-entry tables, and outputs are
    // limited to outMax.
    l = limit(l, s.inMax);
    a = limit(a, s.inMax);
    b = limit(b, s.inMax);
    out[0] = static_cast<uint16_t>(limit(s.XN[fx_index(s.FY[l] + s.A[a], 0, 0)], s.outMax));
    out[1] = static_cast<uint16_t>(limit(s.YN[l], s.outMax));
    out[2] = static_cast<uint16_t>(limit(s.ZN[fx_index(s.FY[l] - s.B[b], 0, 0)], s.outMax));
  });
  return zylOK;
}

ZYL_KERNEL int ZYL_KillLab2XnYnZnHQ(unsigned long* context, void* state) {
  return kill_state(context, state);
}

// ---- XnYnZn to normal Lab, and the absolute intent ----------------------------------

ZYL_KERNEL int ZYL_InitXnYnZn2Lab(unsigned long* context, const zylInitXnYnZn2LabType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  auto s = new_state<XYZ2LabState>(ctx);
  if (!s) return zylErrNoMemory;
  // With n at 18, code 10 is linear, and 1.12526381 × 10 rounds to 11; with n at 9, code 10 takes
  // the cube root and gives 9.
  const int n = kNormalisedLinearEnd;
  for (int i = 0; i < kCodeLevels; ++i) {
    // White (2047) has a cube root of about 1, giving (116 − 16) × 2.55 = 255; code 1023 gives
    // about 193.9, which rounds to 194.
    double v = i <= n ? 1.12526381 * i : (std::cbrt(i * 0.000488519785) * 116.0 - 16.0) * 2.55;
    // The value is clamped to 0..255 so it fits the 8-bit L.
    s->L[i] = static_cast<uint8_t>(std::clamp(round_up(v), 0, 255));
  }
  // The a* tables use 500 and the b* tables 200; XA and YB carry the 128 neutral offset (times b
  // 32, plus 16), while YA and ZB carry none.
  MV(computC2LXYZTbl)(s->XA, n, 500, 32, 16, 0.0f, 128);
  MV(computC2LXYZTbl)(s->YA, n, 500, 32, 0, 0.0f, 0);
  MV(computC2LXYZTbl)(s->YB, n, 200, 32, 16, 0.0f, 128);
  MV(computC2LXYZTbl)(s->ZB, n, 200, 32, 0, 0.0f, 0);
  *state = s.release();
  return zylOK;
}

ZYL_KERNEL int ZYL_XnYnZn2Lab(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const XYZ2LabState*>(state);
  apply_with_reuse(pixels, count, [&s](unsigned x, unsigned y, unsigned z, uint16_t out[3]) {
    xyz_to_lab_normal(s, x, y, z, out);
  });
  return zylOK;
}

ZYL_KERNEL int ZYL_KillXnYnZn2Lab(unsigned long* context, void* state) {
  return kill_state(context, state);
}

#if !TW_LEGACY
namespace {

// Each of the three components must pass usable_white; the tests show that 0 and −1 are refused.
bool usable_whites(const float (&w)[3]) { return usable_white(w[0]) && usable_white(w[1]) && usable_white(w[2]); }

// The three whites of the absolute-intent kernels: the reference white W1
// of Lab, the source media white W2 and the destination media white W3.
struct AbsWhites {
  // These are references into the record's arrays, so an AbsWhites must not outlive the record it
  // was built from.
  const float (&w1)[3];
  const float (&w2)[3];
  const float (&w3)[3];
  template <class Record>
  explicit AbsWhites(const Record& r)
      : w1(r.referenceWhite), w2(r.srcMediaWhite), w3(r.dstMediaWhite) {}
  // All nine components must be usable.
  bool usable() const { return usable_whites(w1) && usable_whites(w2) && usable_whites(w3); }
  // Last entry of each component's linear segment, with s_in codes per
  // percent of the reference white.
  int linear_end(int k, double s_in) const { return linear_limit(w1[k] * 0.008856 * s_in); }
  // The tables' scale of component k: 2 W1 W3 / W2.
  float scale(int k) const { return static_cast<float>(2.0 * w1[k] * w3[k] / w2[k]); }
};

}  // namespace

// A component code c stands for c W2 / (W1 W3 20.47): source media white
// W2 mapped onto the destination media white W3, relative to the Lab
// reference white W1.
ZYL_KERNEL int ZYL_InitSrcXYZ2DstLabForAbs(unsigned long* context, const zylInitSrcXYZ2DstLabForAbsType* record,
                                           void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  const AbsWhites w(*record);
  // Whites are checked before allocation, so a refusal leaves *state unchanged and has nothing to
  // free.
  if (!w.usable()) return zylErrBadArgument;
  auto s = new_state<XYZ2LabState>(ctx);
  if (!s) return zylErrNoMemory;
  // 20.47 is the number of codes per percent of the reference white (2047/100).
  const int nx = w.linear_end(0, 20.47), ny = w.linear_end(1, 20.47), nz = w.linear_end(2, 20.47);
  const double y1 = w.w1[1], y2 = w.w2[1], y3 = w.w3[1];
  for (int i = 0; i < kCodeLevels; ++i) {
    // Only Y drives L, scaled by y2/(y1 y3); with y1 at 100 and y2 = y3, the cube argument is
    // i/2047, as in the normalised table.
    double v = i <= ny ? i / y1 * y2 / y3 * (903.3 / 20.47) * 2.55
                       : (std::cbrt(i * y2 / (y1 * y3 * 20.47)) * 116.0 - 16.0) * 2.55;
    s->L[i] = static_cast<uint8_t>(std::clamp(round_up(v), 0, 255));
  }
  // The coefficients match the normalised tables, with scale 2 W1 W3 / W2; equal media whites and
  // a W1 of 100 give 200 for every component.
  MV(computXYZTbl)(s->XA, nx, 500, 32, 16, w.scale(0), 128);
  MV(computXYZTbl)(s->YA, ny, 500, 32, 0, w.scale(1), 0);
  MV(computXYZTbl)(s->YB, ny, 200, 32, 16, w.scale(1), 128);
  MV(computXYZTbl)(s->ZB, nz, 200, 32, 0, w.scale(2), 0);
  *state = s.release();
  return zylOK;
}
#endif

// ---- XnYnZn to HQ Lab, and the absolute intent ------------------------------------------

ZYL_KERNEL int ZYL_InitXnYnZn2LabHQ(unsigned long* context, const zylInitXnYnZn2LabHQType* record,
                                    void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  if (!hq_bits_ok(record->inBits, record->outBits)) return zylErrNotImplemented;
  auto s = new_state<XYZ2LabHQState>(ctx);
  if (!s) return zylErrNoMemory;
  const int levels = 1 << record->inBits;
  const int in_max = levels - 1, out_max = (1 << record->outBits) - 1;
  // n is either the configured end or trunc(2047 × 0.008856) = 18.
  const int n = tw::config::kFixedNormalisedLinearEnd ? kNormalisedLinearEnd
                                                      : trunc_sat(in_max * 0.008856);
  const double s_out = single(out_max / 100.0);
  // k = 903.3/2047 per input code.
  const double k = single(903.3 / in_max);
  const double inv = single(1.0 / in_max);
  for (int i = 0; i < levels; ++i) {
    // L is in output codes: white (2047) gives (116 − 16) × 20.47 = 2047.
    double v = i <= n ? single(single(k * i) * s_out) : single(s_out * single(std::cbrt(i * inv) * 116.0 - 16.0));
    s->L[i] = static_cast<uint16_t>(std::clamp(round_up(v), 0, out_max));
  }
  // All three components share the linear end n and take the record's whites as their scales.
  fill_hq_tables(s.get(), MV(computC2LXYZHQTbl), levels, static_cast<float>(in_max), {n, n, n},
                 {record->whiteX, record->whiteY, record->whiteZ});
  finish_hq_state(s.get(), in_max, out_max, record->outBits);
  *state = s.release();
  return zylOK;
}

#if !TW_LEGACY
ZYL_KERNEL int ZYL_InitSrcXYZ2DstLabForAbsHQ(unsigned long* context,
                                             const zylInitSrcXYZ2DstLabForAbsHQType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  // Depths are checked before whites, so a bad depth returns zylErrNotImplemented even when the
  // whites are also unusable.
  if (!hq_bits_ok(record->inBits, record->outBits)) return zylErrNotImplemented;
  const AbsWhites w(*record);
  if (!w.usable()) return zylErrBadArgument;
  auto s = new_state<XYZ2LabHQState>(ctx);
  if (!s) return zylErrNoMemory;
  const int levels = 1 << record->inBits;
  const int in_max = levels - 1, out_max = (1 << record->outBits) - 1;
  // With 11 bits, both are 20.47 codes per percent.
  const double s_in = in_max / 100.0, s_out = out_max / 100.0;
  // Each component gets its own linear end from its own reference white.
  const int nx = w.linear_end(0, s_in), ny = w.linear_end(1, s_in), nz = w.linear_end(2, s_in);
  const double y1 = w.w1[1], y2 = w.w2[1], y3 = w.w3[1];
  for (int i = 0; i < levels; ++i) {
    double v = i <= ny ? (903.3 / s_in * (i / y1 * y2 / y3)) * s_out
                       : s_out * (std::cbrt(i * y2 / (y1 * y3 * s_in)) * 116.0 - 16.0);
    s->L[i] = static_cast<uint16_t>(std::clamp(round_up(v), 0, out_max));
  }
  // Each table gets its component's linear end and the scale 2 W1 W3 / W2.
  fill_hq_tables(s.get(), MV(computXYZHQTbl), levels, static_cast<float>(s_in), {nx, ny, nz},
                 {w.scale(0), w.scale(1), w.scale(2)});
  finish_hq_state(s.get(), in_max, out_max, record->outBits);
  *state = s.release();
  return zylOK;
}
#endif

ZYL_KERNEL int ZYL_XnYnZn2LabHQ(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const XYZ2LabHQState*>(state);
  apply_with_reuse(pixels, count, [&s](unsigned x, unsigned y, unsigned z, uint16_t out[3]) {
    xyz_to_lab_hq(s, x, y, z, out);
  });
  return zylOK;
}

ZYL_KERNEL int ZYL_KillXnYnZn2LabHQ(unsigned long* context, void* state) {
  return kill_state(context, state);
}
