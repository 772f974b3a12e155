// CIECAM97s: a forward kernel (XYZ to appearance correlates), an inverse
// kernel (correlates to XYZ) and a chain kernel (XYZ under the source
// conditions to XYZ under the destination conditions).
//
// The cone response and its inverse are power functions; each side keeps a
// cache of 16384 responses that the applies fill as they meet new values,
// so a value costs the power function once. Filling a cache is the only
// change an apply makes to its state: one state serves one thread at a
// time. The forward and inverse kernels use the exact response on a cache
// miss and the cached (rounded) one on a hit, so their first and later
// results for a value can differ in the last code; the chain always uses
// the cached value and so repeats itself exactly.
//
// Codes: XYZ in 11-bit codes (2047 = 200 %); J or Q x 655.35, C or M x
// 255.99609375, hue x 65536/360.
#include <algorithm>
#include <cmath>

#include "convert/appearance.h"
#include "convert/cam_common.h"
#include "convert/convert.h"
#include "frame/matrix.h"

using namespace tw::convert;

namespace {

// Bradford matrix and its four-decimal inverse, the Hunt-Pointer-Estevez
// matrix times that inverse, and the Bradford matrix times HPE's inverse.
constexpr float kBradford[9] = {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f,
                                0.0367f, 0.0389f, -0.0685f, 1.0296f};
constexpr float kBradfordInverse[9] = {0.9870f, -0.1471f, 0.1600f, 0.4323f, 0.5184f,
                                       0.0493f, -0.0085f, 0.0400f, 0.9685f};
constexpr float kHpeBradfordInverse[9] = {0.6831586f,  0.29669368f, 0.020118734f,
                                          0.28436688f, 0.649136f,   0.0665201f,
                                          -0.0085f,    0.04f,       0.9685f};
constexpr float kBradfordHpeInverse[9] = {1.8086544f,  -0.82784826f, 0.01932069f,
                                          -0.7973235f, 1.9122603f,   -0.11476538f,
                                          0.04889328f, -0.08635404f, 1.0374539f};

// The dim row keeps F 0.9 rather than the published 0.99.
constexpr SurroundRow kSurround97[kSurroundRows] = {
    {1.0f, 0.69f, 0.0f, 1.0f},  {1.0f, 0.69f, 1.0f, 1.0f}, {0.9f, 0.59f, 1.0f, 1.1f},
    {0.9f, 0.525f, 1.0f, 0.8f}, {0.9f, 0.41f, 1.0f, 0.8f},
};

constexpr int kCacheEntries = 16384;
constexpr double kForwardIndex = 8191.0;    // cache index per unit of R'/100 (0..2)
constexpr double kForwardCode = 3120.7144;  // 65535/21 per unit of R'a
constexpr double kForwardValue = 0.00032043946;
constexpr double kInverseIndex = 744.6818;   // 16383/22 per unit of R'a
constexpr double kInverseCode = 109.223335;  // 32767/300 per unit of R'
constexpr double kInverseValue = 0.009155553;
constexpr double kMaxResponse = 300.0;

constexpr double kDegrees = 57.29578;

// The viewing constants of one side. The inverse form keeps reciprocals
// where it divides (FL, p, Nbb, c z, the Q factor, FL^0.15, the three
// adaptation factors) and Aw itself where the forward form keeps 1/Aw.
struct Side97 {
  float FL;
  float p;
  float Nbb;
  float cz;
  float sFactor;  // (50000/13) Nc Nbb
  float cFactor;  // 2.44 (1.64 - 0.29^n)
  float cExp;     // 0.67 n
  float qFactor;  // (1.24/c) (Aw + 3)^0.9
  float FL15;
  float a[3];
  float Aw;
  void* cache;
};

struct FCAMState {
  int32_t mode;
  Side97 side;
};
using ICAMState = FCAMState;

struct CAMState {
  int32_t mode;
  Side97 src;
  Side97 dst;
  uint16_t inMax;
  uint16_t outMax;
  float inMatrix[9];
  float outMatrix[9];
  int32_t neutral;
};

double signed_pow(double x, double e) { return x < 0 ? -std::pow(-x, e) : std::pow(x, e); }

// Post-adaptation response of R' through a forward cache. With exact set,
// a miss answers the exact response; otherwise the cached value, which is
// what a later hit answers too. The index is limited to the cache on both
// sides whatever R' is (NaN included).
int forward_index(double r_prime) {
  double x = r_prime / 100.0;
  x = x > 0 ? std::min(x, 2.0) : 0.0;
  return static_cast<int>(x * kForwardIndex + 0.5);
}

double forward_response(uint16_t* cache, double fl, double r_prime, bool exact) {
  double x = r_prime / 100.0;
  x = x > 0 ? std::min(x, 2.0) : 0.0;
  const int k = forward_index(r_prime);
  if (cache[k] != 0) return cache[k] * kForwardValue;
  const double v = std::pow(fl * x, 0.73);
  const double ra = std::min(40.0 * v / (v + 2.0) + 1.0, 21.0);
  cache[k] = static_cast<uint16_t>(ra * kForwardCode + 0.5);
  return exact ? ra : cache[k] * kForwardValue;
}

// R' of a response R'a through an inverse cache; R' is limited to
// -300..300 so that an entry always fits 16 bits, however small FL is.
int inverse_index(double ra) {
  ra = ra > 0 ? std::min(ra, 22.0) : 0.0;
  return static_cast<int>(ra * kInverseIndex + 0.5);
}

double inverse_response(int16_t* cache, double inv_fl, double ra, bool exact) {
  const int k = inverse_index(ra);
  ra = ra > 0 ? std::min(ra, 22.0) : 0.0;
  if (cache[k] != 0) return cache[k] * kInverseValue;
  double r;
  if (ra >= 1.0)
    r = 100.0 * inv_fl * std::pow((2.0 * ra - 2.0) / (41.0 - ra), 1.0 / 0.73);
  else
    r = -100.0 * inv_fl * std::pow((2.0 - 2.0 * ra) / (39.0 + ra), 1.0 / 0.73);
  r = std::clamp(r, -kMaxResponse, kMaxResponse);
  cache[k] = static_cast<int16_t>(r >= 0 ? r * kInverseCode + 0.5 : r * kInverseCode - 0.5);
  return exact ? r : cache[k] * kInverseValue;
}

// The three responses of one pixel. Channels that fall on one cache entry
// take the value of the first of them: a miss answers the exact response
// but fills the entry with the rounded one that the next channel would
// read, and equal channels (black, or any colour whose post-adaptation
// responses agree) must stay equal, or a and b move off 0 and the colour
// gains a chroma and a hue.
template <class Value, class Index, class Response>
void pixel_responses(const Value in[3], double out[3], Index index, Response response) {
  int k[3];
  for (int i = 0; i < 3; ++i) {
    k[i] = index(in[i]);
    int same = -1;
    for (int j = 0; j < i && same < 0; ++j)
      if (k[j] == k[i]) same = j;
    out[i] = same >= 0 ? out[same] : response(in[i]);
  }
}

// Bradford response of a white normalised to Y = 1; a white with Y 0
// contributes nothing rather than a division by zero.
void white_rgb(const float white[3], float rgb[3]) {
  if (white[1] == 0.0f) {
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    return;
  }
  rgb[0] = white[0] / white[1];
  rgb[1] = 1.0f;
  rgb[2] = white[2] / white[1];
  MV(compute3x3M3x1)(kBradford, rgb);
}

struct SideInput {
  const float* own;
  const float* other;
  float partialAdaptation, adaptingLuminance, background;
};

// Viewing constants of one side, forward form (the white's responses go
// through the forward cache) or inverse form. False when a constant is not
// a finite number (a white with Y 0, a negative blue response of the
// adopted white, a zero background, NaN in the record).
bool setup_side(const SideInput& in, const SurroundRow& row, bool forward, Side97* s) {
  float own[3], other[3];
  white_rgb(in.own, own);
  white_rgb(in.other, other);
  const double pa = in.partialAdaptation, la = in.adaptingLuminance;
  double w[3];
  for (int i = 0; i < 3; ++i) w[i] = pa * own[i] + (1.0 - pa) * other[i];
  const double d = row.F - row.F / (1.0 + 2.0 * std::pow(la, 0.25) + la * la / 300.0);
  const double p = std::pow(w[2], 0.0834);
  const double a[3] = {d / w[0] + 1.0 - d, d / w[1] + 1.0 - d, d / std::pow(w[2], p) + 1.0 - d};
  const float k = static_cast<float>(1.0 / (5.0 * la + 1.0));
  const float k4 = static_cast<float>(std::pow(k, 4.0));
  const double fl = 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * la) + k4 * la;
  const double yw = in.own[1];
  const double n = in.background / yw;
  const double nbb = 0.725 * std::pow(1.0 / n, 0.2);
  const double z = 1.0 + row.FLL * std::sqrt(n);
  float adapted[3] = {static_cast<float>(a[0] * w[0] * yw), static_cast<float>(a[1] * w[1] * yw),
                      static_cast<float>(a[2] * signed_pow(w[2], p) * yw)};
  MV(compute3x3M3x1)(kHpeBradfordInverse, adapted);
  double raw[3];
  for (int i = 0; i < 3; ++i) {
    if (forward) {
      raw[i] = forward_response(static_cast<uint16_t*>(s->cache), fl, adapted[i], false);
    } else {
      const double v = std::pow(fl * adapted[i] / 100.0, 0.73);
      raw[i] = 40.0 * v / (v + 2.0) + 1.0;
    }
  }
  const double aw = (2.0 * raw[0] + raw[1] + raw[2] / 20.0 - 2.05) * nbb;
  const double q = 1.24 / row.c * std::pow(aw + 3.0, 0.9);
  const double fl15 = std::pow(fl, 0.15);
  const double values[] = {fl,
                           p,
                           nbb,
                           row.c * z,
                           50000.0 / 13.0 * row.Nc * nbb,
                           2.44 * (1.64 - std::pow(0.29, n)),
                           0.67 * n,
                           q,
                           fl15,
                           a[0],
                           a[1],
                           a[2],
                           aw};
  for (double v : values)
    if (!std::isfinite(v) || v == 0.0) return false;
  if (forward) {
    *s = Side97{static_cast<float>(fl),
                static_cast<float>(p),
                static_cast<float>(nbb),
                static_cast<float>(row.c * z),
                static_cast<float>(values[4]),
                static_cast<float>(values[5]),
                static_cast<float>(values[6]),
                static_cast<float>(q),
                static_cast<float>(fl15),
                {static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2])},
                static_cast<float>(1.0 / aw),
                s->cache};
  } else {
    *s = Side97{static_cast<float>(1.0 / fl),
                static_cast<float>(1.0 / p),
                static_cast<float>(1.0 / nbb),
                static_cast<float>(1.0 / (row.c * z)),
                static_cast<float>(values[4]),
                static_cast<float>(values[5]),
                static_cast<float>(values[6]),
                static_cast<float>(1.0 / q),
                static_cast<float>(1.0 / fl15),
                {static_cast<float>(1.0 / a[0]), static_cast<float>(1.0 / a[1]),
                 static_cast<float>(1.0 / a[2])},
                static_cast<float>(aw),
                s->cache};
  }
  return true;
}

// Eccentricity by linear interpolation between the unique hues.
double eccentricity(double h) {
  if (h < 20.14) h += 360.0;
  if (h < 90.0) return 0.8 + (h - 20.14) / (90.0 - 20.14) * (0.7 - 0.8);
  if (h < 164.25) return 0.7 + (h - 90.0) / (164.25 - 90.0) * (1.0 - 0.7);
  if (h < 237.53) return 1.0 + (h - 164.25) / (237.53 - 164.25) * (1.2 - 1.0);
  return 1.2 + (h - 237.53) / (380.14 - 237.53) * (0.8 - 1.2);
}

double hue_degrees(double a, double b) {
  if (a > 0) {
    float h = static_cast<float>(std::atan(b / a) * kDegrees);
    return h < 0 ? h + 360.0f : h;
  }
  if (a < 0) return static_cast<float>(180.0 - std::atan(b / -a) * kDegrees);
  return b > 0 ? 90.0 : b < 0 ? 270.0 : 0.0;
}

struct Correlates {
  double first, second, h;  // J, C (mode 0) or Q, M (mode 1); hue in degrees
};

// XYZ in percent to the correlates of the side's mode.
Correlates forward_model(const Side97& s, int32_t mode, const double xyz[3], bool exact) {
  float rgb[3] = {0, 0, 0};
  const double y = xyz[1];
  if (y != 0) {
    rgb[0] = static_cast<float>(xyz[0] / y);
    rgb[1] = 1.0f;
    rgb[2] = static_cast<float>(xyz[2] / y);
    MV(compute3x3M3x1)(kBradford, rgb);
  }
  float c[3] = {static_cast<float>(s.a[0] * rgb[0] * y), static_cast<float>(s.a[1] * rgb[1] * y),
                static_cast<float>(s.a[2] * signed_pow(rgb[2], s.p) * y)};
  MV(compute3x3M3x1)(kHpeBradfordInverse, c);
  auto* cache = static_cast<uint16_t*>(s.cache);
  double response[3];
  pixel_responses(c, response, forward_index,
                  [&](double r) { return forward_response(cache, s.FL, r, exact); });
  const double ra = response[0], ga = response[1], ba = response[2];
  // Written so that equal responses give exactly a = b = 0 (hue 0).
  const double a = (11.0 * ra - 12.0 * ga + ba) / 11.0;
  const double b = (ra + ga - 2.0 * ba) / 9.0;
  const double h = hue_degrees(a, b);
  const double big_a = (2.0 * ra + ga + ba / 20.0 - 2.05) * s.Nbb;
  const double j = 100.0 * std::pow(std::max(big_a, 0.0) * s.Aw, s.cz);
  const double denominator = ra + ga + 1.05 * ba;
  const double sat =
      denominator != 0 ? s.sFactor * eccentricity(h) * std::sqrt(a * a + b * b) / denominator : 0.0;
  const double chroma = s.cFactor * std::pow(sat, 0.69) * std::pow(j / 100.0, s.cExp);
  if (mode == 1) return {s.qFactor * std::pow(j / 100.0, 0.67), chroma * s.FL15, h};
  return {j, chroma, h};
}

// J and C (mode 0, or already converted from Q and M) with hue in degrees
// to XYZ in percent, negative components set to 0.
void inverse_model(const Side97& s, double j, double chroma, double h, bool exact, double xyz[3]) {
  const double big_a = s.Aw * std::pow(j / 100.0, s.cz);
  const double t = big_a * s.Nbb + 2.05;
  const double chroma_base = s.cFactor * std::pow(j / 100.0, s.cExp);
  double sat = chroma_base != 0 ? std::pow(chroma / chroma_base, 1.0 / 0.69) : 0.0;
  if (!std::isfinite(sat)) sat = 0.0;
  const double e = eccentricity(h);
  const double k = s.sFactor;
  double a = 0, b = 0;
  if (h == 90.0) {
    b = sat * t / (k * e + 108.0 / 23.0 * sat);
  } else if (h == 270.0) {
    b = sat * t / (108.0 / 23.0 * sat - k * e);
  } else {
    const double tan_h = std::tan(h / kDegrees);
    const double root = k * e * std::sqrt(1.0 + tan_h * tan_h);
    const double denominator =
        (h < 90.0 || h > 270.0 ? root : -root) + sat * (11.0 / 23.0 + 108.0 / 23.0 * tan_h);
    a = denominator != 0 ? sat * t / denominator : 0.0;
    b = a * tan_h;
  }
  const double rgb_a[3] = {20.0 / 61.0 * t + 0.32145402 * a + 0.20527442 * b,
                           20.0 / 61.0 * t - 0.6350677 * a - 0.18602994 * b,
                           20.0 / 61.0 * t - 0.15680684 * a - 4.490378 * b};
  auto* cache = static_cast<int16_t*>(s.cache);
  double response[3];
  pixel_responses(rgb_a, response, inverse_index,
                  [&](double ra) { return inverse_response(cache, s.FL, ra, exact); });
  float rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<float>(response[i]);
  MV(compute3x3M3x1)(kBradfordHpeInverse, rgb);
  const double yc = 0.43231 * rgb[0] + 0.51836 * rgb[1] + 0.04929 * rgb[2];
  xyz[0] = xyz[1] = xyz[2] = 0.0;
  if (yc == 0 || !std::isfinite(yc)) return;
  const double bc = rgb[2] / yc;
  const double r = rgb[0] * s.a[0];
  const double g = rgb[1] * s.a[1];
  const double bl = signed_pow(bc * s.a[2], s.p);
  const double f = (0.43231 * r + 0.51836 * g) / yc + 0.04929 * bl;
  if (f == 0 || !std::isfinite(f)) return;
  const double y = yc / std::pow(std::fabs(f), s.p - 1.0);  // s.p holds 1/p
  float out[3] = {static_cast<float>(r), static_cast<float>(g), static_cast<float>(bl * y)};
  MV(compute3x3M3x1)(kBradfordInverse, out);
  for (int i = 0; i < 3; ++i) xyz[i] = std::isfinite(out[i]) && out[i] > 0 ? out[i] : 0.0;
}

// Correlates of the inverse kernel's mode to J and C.
void to_lightness_chroma(const Side97& s, int32_t mode, double* first, double* second) {
  if (mode != 1) return;
  *first = 100.0 * std::pow(*first * s.qFactor, 1.0 / 0.67);
  *second = *second * s.FL15;
}

uint16_t code(double v, double max, double scale) {
  v = std::isfinite(v) ? std::clamp(v, 0.0, max) : 0.0;
  return static_cast<uint16_t>(v * scale + 0.5);
}

// Allocates an empty cache of T entries.
template <class T>
tw::Owned<T> new_cache(zylContext* ctx) {
  return new_state<T>(ctx, kCacheEntries);
}

template <class Record>
SideInput side_input(const Record& r) {
  return SideInput{r.white1, r.white2, r.partialAdaptation, r.adaptingLuminance, r.background};
}

template <class Record>
bool finite_side_record(const Record& r) {
  const float v[] = {r.white1[0],         r.white1[1],         r.white1[2],
                     r.white2[0],         r.white2[1],         r.white2[2],
                     r.partialAdaptation, r.adaptingLuminance, r.background};
  for (float x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// Init of the forward (uint16_t cache) or inverse (int16_t cache) kernel.
template <class Entry, class Record>
int init_one_side(unsigned long* context, const Record* record, void** state, bool forward) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  auto s = new_state<FCAMState>(ctx);
  if (!s) return zylErrNoMemory;
  const SurroundRow* row = surround_row(kSurround97, record->surround);
  if (row == nullptr) return zylErrUnsupported;
  auto cache = new_cache<Entry>(ctx);
  if (!cache) return zylErrNoMemory;
  if (!finite_side_record(*record)) return zylErrBadArgument;
  s->side.cache = cache.get();
  if (!setup_side(side_input(*record), *row, forward, &s->side)) return zylErrBadArgument;
  s->mode = record->mode;
  cache.release();
  *state = s.release();
  return zylOK;
}

int kill_one_side(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  zylContext* ctx = tw::as_context(context);
  auto* s = static_cast<FCAMState*>(state);
  tw::ctx_free(ctx, s->side.cache);
  tw::ctx_free(ctx, s);
  return zylOK;
}

}  // namespace

static_assert(sizeof(zylInitFCAMType) == sizeof(zylInitICAMType),
              "the two one-side records share one layout");

ZYL_KERNEL int ZYL_InitFCAM(unsigned long* context, const zylInitFCAMType* record, void** state) {
  return init_one_side<uint16_t>(context, record, state, true);
}

ZYL_KERNEL int ZYL_FCAM(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  auto* s = static_cast<FCAMState*>(state);
  if (s == nullptr || s->side.cache == nullptr) return zylErrMissing;
  for (uint16_t* px = pixels; count != 0; --count, px += 4) {
    const double xyz[3] = {2.0 * px[1] / 20.47, 2.0 * px[2] / 20.47, 2.0 * px[3] / 20.47};
    const Correlates c = forward_model(s->side, s->mode, xyz, true);
    px[1] = code(c.first, 100.0, 655.35);
    px[2] = code(c.second, 256.0, 255.99609);
    px[3] = code(c.h, 359.9945, 182.04445);
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillFCAM(unsigned long* context, void* state) {
  return kill_one_side(context, state);
}

ZYL_KERNEL int ZYL_InitICAM(unsigned long* context, const zylInitICAMType* record, void** state) {
  return init_one_side<int16_t>(context, record, state, false);
}

ZYL_KERNEL int ZYL_ICAM(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  auto* s = static_cast<ICAMState*>(state);
  if (s == nullptr || s->side.cache == nullptr) return zylErrMissing;
  for (uint16_t* px = pixels; count != 0; --count, px += 4) {
    double first = px[1] * 0.0015259022, second = px[2] * 0.0039063096;
    const double h = px[3] * 0.005493164;
    to_lightness_chroma(s->side, s->mode, &first, &second);
    double xyz[3];
    inverse_model(s->side, first, second, h, true, xyz);
    for (int i = 0; i < 3; ++i) px[i + 1] = code(xyz[i], 2047.0 / 10.235, 20.47 * 0.5);
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillICAM(unsigned long* context, void* state) {
  return kill_one_side(context, state);
}

// ---- Chain --------------------------------------------------------------------

namespace {

void free_chain(zylContext* ctx, CAMState* s) {
  tw::ctx_free(ctx, s->src.cache);
  tw::ctx_free(ctx, s->dst.cache);
  tw::ctx_free(ctx, s);
}
struct ChainDeleter {
  zylContext* ctx;
  void operator()(CAMState* s) const { free_chain(ctx, s); }
};

SideInput chain_side(const zylCAMSideType& own, const zylCAMSideType& other) {
  return SideInput{own.white, other.white, own.partialAdaptation, own.adaptingLuminance,
                   own.background};
}

void convert97(CAMState& s, unsigned x_code, unsigned y_code, unsigned z_code, bool neutral,
               uint16_t out[3]) {
  const float in_scale = static_cast<float>(100.0 / s.inMax);
  float v[3] = {x_code * in_scale, y_code * in_scale, z_code * in_scale};
  MV(compute3x3M3x1)(s.inMatrix, v);
  const double xyz[3] = {v[0], v[1], v[2]};
  Correlates c = forward_model(s.src, s.mode, xyz, false);
  double j, chroma;
  if (s.mode == 1) {
    j = std::max(c.first, 0.0);
    chroma = std::max(c.second, 0.0);
    to_lightness_chroma(s.dst, 1, &j, &chroma);
  } else {
    j = std::clamp(c.first, 0.0, 100.0);
    chroma = std::max(c.second, 0.0);
  }
  double back[3];
  inverse_model(s.dst, j, chroma, std::max(c.h, 0.0), false, back);
  float res[3] = {static_cast<float>(back[0]), static_cast<float>(back[1]),
                  static_cast<float>(back[2])};
  MV(compute3x3M3x1)(s.outMatrix, res);
  encode_xyz(res, s.outMax, neutral, out);
}

}  // namespace

ZYL_KERNEL int ZYL_InitCAM(unsigned long* context, const zylInitCAMType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = cam_init_prologue(context, record, state, &ctx)) return r;
  auto* block = new_state<CAMState>(ctx).release();
  if (block == nullptr) return zylErrNoMemory;
  std::unique_ptr<CAMState, ChainDeleter> s(block, ChainDeleter{ctx});
  const SurroundRow* src_row = surround_row(kSurround97, record->source.surround);
  if (src_row == nullptr) return zylErrUnsupported;
  s->src.cache = new_cache<uint16_t>(ctx).release();
  if (s->src.cache == nullptr) return zylErrNoMemory;
  const SurroundRow* dst_row = surround_row(kSurround97, record->destination.surround);
  if (dst_row == nullptr) return zylErrUnsupported;
  s->dst.cache = new_cache<int16_t>(ctx).release();
  if (s->dst.cache == nullptr) return zylErrNoMemory;
  if (!finite_cam_record(*record) ||
      !setup_side(chain_side(record->source, record->destination), *src_row, true, &s->src) ||
      !setup_side(chain_side(record->destination, record->source), *dst_row, false, &s->dst))
    return zylErrBadArgument;
  s->mode = record->mode;
  keep_record_ends(*record, s.get());
  *state = s.release();
  return zylOK;
}

ZYL_KERNEL int ZYL_CAM(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  auto* s = static_cast<CAMState*>(state);
  if (s == nullptr || s->src.cache == nullptr || s->dst.cache == nullptr) return zylErrMissing;
  const int levels = s->inMax + 1;
  const bool neutral_flag = s->neutral != 0;
  apply_with_reuse(pixels, count, [&](unsigned x, unsigned y, unsigned z, uint16_t out[3]) {
    convert97(*s, x, y, z, neutral_flag && near_neutral(x, y, z, levels), out);
  });
  return zylOK;
}

ZYL_KERNEL int ZYL_KillCAM(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  free_chain(tw::as_context(context), static_cast<CAMState*>(state));
  return zylOK;
}
