// CIECAM02 chain: XYZ seen under the source viewing conditions to the XYZ
// that looks the same under the destination conditions (input matrix,
// forward model, inverse model, output matrix). The linear chromatic
// adaptation of each side is one precomputed matrix, and the cone response
// is evaluated directly, so the state is read-only after the Init.
//
// Per pixel the forward and inverse halves meet in J and C, and both
// halves' powers of those correlates fold into one constant each: the
// destination's A is a single power of the source's A, and the
// destination's chroma term t is the source's t times a constant. Hue
// enters only through its sine and cosine, taken from a and b directly.
#include <algorithm>
#include <cmath>

#include "convert/appearance.h"
#include "convert/cam_common.h"
#include "convert/convert.h"
#include "frame/matrix.h"

using namespace tw::convert;

namespace {

// CAT02 and its inverse in the published six-decimal form, and their
// products with the Hunt-Pointer-Estevez matrix.
constexpr float kCat02[9] = {0.7328f, 0.4296f, -0.1624f, -0.7036f, 1.6975f,
                             0.0061f, 0.0030f, 0.0136f,  0.9834f};
constexpr float kCat02Inverse[9] = {1.096124f, -0.278869f, 0.182745f,  0.454369f, 0.473533f,
                                    0.072098f, -0.009628f, -0.005698f, 1.015326f};
constexpr float kHpeCat02Inverse[9] = {0.740979f, 0.218025f,  0.041005f,  0.285353f, 0.624201f,
                                       0.090445f, -0.009628f, -0.005698f, 1.01533f};
constexpr float kCat02HpeInverse[9] = {1.55915f,   -0.544723f, -0.014445f, -0.714327f, 1.85031f,
                                       -0.135976f, 0.010775f,  0.005218f,  0.984006f};

// The dim row keeps Nc 0.95 rather than the published 0.9; profiles made
// for this engine's dim surround expect it.
constexpr SurroundRow kSurround02[kSurroundRows] = {
    {1.0f, 0.69f, 0.0f, 1.0f},  {1.0f, 0.69f, 0.0f, 1.0f},  {0.9f, 0.59f, 0.0f, 0.95f},
    {0.8f, 0.525f, 0.0f, 0.8f}, {0.8f, 0.525f, 0.0f, 0.8f},
};

struct ForwardSide {
  float FL, Nbb, cz, T, chroma, Q, FL25, invAw;
};
struct InverseSide {
  float invFL, invNbb, invCz, P, chroma, J, invFL25, Aw;
};

struct CAM02State {
  int32_t mode;
  ForwardSide src;
  InverseSide dst;
  uint16_t inMax;
  uint16_t outMax;
  float inMatrix[9];
  float outMatrix[9];
  float forward[9];  // source: HPE CAT02^-1 diag(aR, aG, aB) CAT02
  float inverse[9];  // destination: CAT02^-1 diag(1/aR, 1/aG, 1/aB) CAT02 HPE^-1
  int32_t neutral;
  // Derived once from the two sides: A_dst = aScale |A_src|^aExp and
  // t_dst = tScale t_src (see the file comment).
  double aScale, aExp, tScale;
  double invFLdst;
};

double response(double x, double fl) {
  const double v = std::pow(fl * std::fabs(x) / 100.0, 0.42);
  const double r = 400.0 * v / (v + 27.13);
  return x >= 0 ? r + 0.1 : 0.1 - r;
}

// The inverse response of one channel. Responses are limited to
// -399.8..400 so that the base of the power stays positive and finite:
// strongly chromatic colours carried into dimmer conditions reach beyond.
double inverse_response(double ra, double inv_fl) {
  const double x = std::clamp(ra, -399.8, 400.0) - 0.1;
  const double ax = std::fabs(x);
  const double r = 100.0 * inv_fl * std::pow(27.13 * ax / (400.0 - ax), 1.0 / 0.42);
  return x >= 0 ? r : -r;
}

struct SideSetup {
  double F, c, Nc, FL, n, z, D, Nbb, Aw, a[3];
};

// Viewing constants of one side; false when they are not finite numbers
// (a white with Y 0 or a luminance that makes a term divide by zero).
bool setup_side(const zylCAMSideType& own, const zylCAMSideType& other, const SurroundRow& row,
                SideSetup* s, float matrix[9], bool forward) {
  s->F = row.F;
  s->c = row.c;
  s->Nc = row.Nc;
  const double la = own.adaptingLuminance;
  const float k = static_cast<float>(1.0 / (5.0 * la + 1.0));
  const float k4 = static_cast<float>(std::pow(k, 4.0));
  s->FL = 0.2 * k4 * (5.0 * la) + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * la);
  const double yw = own.white[1];
  s->n = own.background / yw;
  s->z = 1.48 + std::sqrt(s->n);
  s->D = s->F * (1.0 - std::exp((-la - 42.0) / 92.0) / 3.6);
  s->Nbb = 0.725 * std::pow(1.0 / s->n, 0.2);
  float rgb_own[3] = {own.white[0], own.white[1], own.white[2]};
  float rgb_other[3] = {other.white[0], other.white[1], other.white[2]};
  MV(compute3x3M3x1)(kCat02, rgb_own);
  MV(compute3x3M3x1)(kCat02, rgb_other);
  const double pa = own.partialAdaptation;
  float adapted[3];
  for (int i = 0; i < 3; ++i) {
    const double w = pa * rgb_own[i] + (1.0 - pa) * rgb_other[i];
    s->a[i] = s->D * yw / w + 1.0 - s->D;
    adapted[i] = static_cast<float>(s->a[i] * w);
  }
  MV(compute3x3M3x1)(kHpeCat02Inverse, adapted);
  s->Aw = (2.0 * response(adapted[0], s->FL) + response(adapted[1], s->FL) +
           response(adapted[2], s->FL) / 20.0 - 0.305) *
          s->Nbb;
  float diag[9] = {};
  if (forward) {
    for (int i = 0; i < 3; ++i) diag[4 * i] = static_cast<float>(s->a[i]);
    MV(copyMtrx)(matrix, kHpeCat02Inverse);
    MV(compute3x3M3x3)(matrix, diag);
    MV(compute3x3M3x3)(matrix, kCat02);
  } else {
    for (int i = 0; i < 3; ++i) diag[4 * i] = static_cast<float>(1.0 / s->a[i]);
    MV(copyMtrx)(matrix, kCat02Inverse);
    MV(compute3x3M3x3)(matrix, diag);
    MV(compute3x3M3x3)(matrix, kCat02HpeInverse);
  }
  const double values[] = {s->FL, s->n, s->z, s->D, s->Nbb, s->Aw, s->a[0], s->a[1], s->a[2]};
  for (double v : values)
    if (!std::isfinite(v)) return false;
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(matrix[i])) return false;
  return s->Aw > 0.0 && s->FL > 0.0 && s->n > 0.0;
}

double chroma_term(double n) { return std::pow(1.64 - std::pow(0.29, n), 0.73); }

void store_forward(const SideSetup& s, ForwardSide* f) {
  const double fl25 = std::pow(s.FL, 0.25);
  *f = ForwardSide{static_cast<float>(s.FL),
                   static_cast<float>(s.Nbb),
                   static_cast<float>(s.c * s.z),
                   static_cast<float>(961.53845 * s.Nc * s.Nbb),
                   static_cast<float>(chroma_term(s.n)),
                   static_cast<float>(4.0 / s.c * (s.Aw + 4.0) * fl25),
                   static_cast<float>(fl25),
                   static_cast<float>(1.0 / s.Aw)};
}

void store_inverse(const SideSetup& s, InverseSide* v) {
  const double fl25 = std::pow(s.FL, 0.25);
  *v = InverseSide{
      static_cast<float>(1.0 / s.FL),        static_cast<float>(1.0 / s.Nbb),
      static_cast<float>(1.0 / (s.c * s.z)), static_cast<float>(50000.0 / 13.0 * s.Nc * s.Nbb),
      static_cast<float>(chroma_term(s.n)),  static_cast<float>(s.c / ((s.Aw + 4.0) * fl25)),
      static_cast<float>(1.0 / fl25),        static_cast<float>(s.Aw)};
}

// Folds J = 100 (|A| / Aw)^cz of the source, the optional brightness and
// colourfulness match, and A = Aw (J / 100)^(1 / cz) of the destination
// into A_dst = aScale |A|^aExp; likewise the chroma powers into tScale.
void fold_sides(CAM02State* s) {
  const ForwardSide& f = s->src;
  const InverseSide& v = s->dst;
  double j_scale = 1.0, c_scale = 1.0;  // J_dst = j_scale J, C_dst = c_scale C
  if (s->mode == 1) {
    const double qj = static_cast<double>(f.Q) * v.J;
    j_scale = 0.0625 * qj * qj;
    c_scale = static_cast<double>(f.FL25) * v.invFL25;
  }
  s->aExp = static_cast<double>(f.cz) * v.invCz;
  s->aScale = v.Aw * std::pow(j_scale, static_cast<double>(v.invCz)) * std::pow(f.invAw, s->aExp);
  s->tScale = std::pow(c_scale * f.chroma / (std::sqrt(j_scale) * v.chroma), 1.0 / 0.9);
  s->invFLdst = v.invFL;
}

}  // namespace

ZYL_KERNEL int ZYL_InitCAM02(unsigned long* context, const zylInitCAMType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = cam_init_prologue(context, record, state, &ctx)) return r;
  auto s = new_state<CAM02State>(ctx);
  if (!s) return zylErrNoMemory;
  const SurroundRow* src_row = surround_row(kSurround02, record->source.surround);
  const SurroundRow* dst_row = surround_row(kSurround02, record->destination.surround);
  if (src_row == nullptr || dst_row == nullptr) return zylErrUnsupported;
  if (!finite_cam_record(*record)) return zylErrBadArgument;
  SideSetup src{}, dst{};
  if (!setup_side(record->source, record->destination, *src_row, &src, s->forward, true) ||
      !setup_side(record->destination, record->source, *dst_row, &dst, s->inverse, false))
    return zylErrBadArgument;
  s->mode = record->mode;
  store_forward(src, &s->src);
  store_inverse(dst, &s->dst);
  fold_sides(s.get());
  if (!std::isfinite(s->aScale) || !std::isfinite(s->tScale)) return zylErrBadArgument;
  keep_record_ends(*record, s.get());
  *state = s.release();
  return zylOK;
}

namespace {

// One pixel through the chain, XYZ codes to XYZ codes.
void convert02(const CAM02State& s, unsigned x_code, unsigned y_code, unsigned z_code, bool neutral,
               uint16_t out[3]) {
  const float in_scale = static_cast<float>(100.0 / s.inMax);
  float xyz[3] = {x_code * in_scale, y_code * in_scale, z_code * in_scale};
  MV(compute3x3M3x1)(s.inMatrix, xyz);
  MV(compute3x3M3x1)(s.forward, xyz);
  const ForwardSide& f = s.src;
  const double ra = response(xyz[0], f.FL), ga = response(xyz[1], f.FL),
               ba = response(xyz[2], f.FL);
  const double a = (11.0 * ra - 12.0 * ga + ba) / 11.0;  // exactly 0 for equal responses
  const double b = (ra + ga - 2.0 * ba) / 9.0;
  const double chroma = std::sqrt(a * a + b * b);
  // cos h and sin h; a = b = 0 is hue 0.
  const double cos_h = chroma > 0 ? a / chroma : 1.0;
  const double sin_h = chroma > 0 ? b / chroma : 0.0;
  const double cos_h2 = cos_h * std::cos(2.0) - sin_h * std::sin(2.0);  // cos(h + 2 rad)
  const double big_a = (2.0 * ra + ga + ba / 20.0 - 0.305) * f.Nbb;
  const double denominator = ra + ga + 1.05 * ba;
  const double t_src = denominator != 0 ? (cos_h2 + 3.8) * f.T * chroma / denominator : 0.0;

  const InverseSide& v = s.dst;
  const double a_dst = s.aScale * std::pow(std::fabs(big_a), s.aExp);
  const double t = s.tScale * std::fabs(t_src);
  const double p2 = a_dst * v.invNbb + 0.305;
  double rgb[3];
  if (t == 0.0 || !std::isfinite(t)) {
    rgb[0] = rgb[1] = rgb[2] = p2 * 0.32786885;
  } else {
    const double et = 0.25 * cos_h2 + 0.95;
    const double p1 = v.P * et / t;
    double aa, bb;
    if (std::fabs(sin_h) >= std::fabs(cos_h)) {
      bb = p2 / (p1 / sin_h + 0.478260869565 * cos_h / sin_h + 4.69565217391);
      aa = bb * cos_h / sin_h;
    } else {
      aa = p2 / (p1 / cos_h + 0.478260869565 + 4.69565217391 * sin_h / cos_h);
      bb = aa * sin_h / cos_h;
    }
    rgb[0] = 0.32786885 * p2 + 0.32145402 * aa + 0.20527442 * bb;
    rgb[1] = 0.32786885 * p2 - 0.6350677 * aa - 0.18602994 * bb;
    rgb[2] = 0.32786885 * p2 - 0.15680684 * aa - 4.490378 * bb;
  }
  float res[3];
  for (int i = 0; i < 3; ++i) res[i] = static_cast<float>(inverse_response(rgb[i], s.invFLdst));
  MV(compute3x3M3x1)(s.inverse, res);
  MV(compute3x3M3x1)(s.outMatrix, res);
  encode_xyz(res, s.outMax, neutral, out);
}

}  // namespace

ZYL_KERNEL int ZYL_CAM02(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const CAM02State*>(state);
  const int levels = s.inMax + 1;
  const bool neutral_flag = s.neutral != 0;
  apply_with_reuse(pixels, count, [&](unsigned x, unsigned y, unsigned z, uint16_t out[3]) {
    convert02(s, x, y, z, neutral_flag && near_neutral(x, y, z, levels), out);
  });
  return zylOK;
}

ZYL_KERNEL int ZYL_KillCAM02(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  tw::ctx_free(tw::as_context(context), state);
  return zylOK;
}
