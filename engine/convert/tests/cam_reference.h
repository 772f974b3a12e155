// Double-precision references of the three adaptation steps, written from
// the models' own formulas with no tables, caches or limits of the
// kernels: the CIE 1994 corresponding colours, CIECAM97s (forward and
// inverse, with the signed cone response of the model for negative
// responses) and CIECAM02 as CIE 159:2004 gives it. Each maps XYZ in
// percent under one side's conditions to XYZ in percent under the other's,
// in lightness and chroma (mode 0). Also the linear RGB the transform
// builder hands these steps ('CRGB': fixed primaries, normalised so that a
// white is (1, 1, 1)), so kernel tests feed what real chains feed.
#ifndef TW_ENGINE_CONVERT_TESTS_CAM_REFERENCE_H
#define TW_ENGINE_CONVERT_TESTS_CAM_REFERENCE_H

#include <algorithm>
#include <array>
#include <cmath>

#include "convert/appearance.h"

namespace cam_ref {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;

// Each matrix row is dotted with v; matrices are stored as arrays of rows throughout.
inline Vec mul(const Mat& m, const Vec& v) {
  Vec r{};
  for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  return r;
}

// Row-by-column product, so mul(mul(a, b), v) applies b to v first and then a, which is how the
// combined matrices below are read.
inline Mat mul(const Mat& a, const Mat& b) {
  Mat r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return r;
}

// Closed-form inverse: the transposed cofactors divided by the determinant, which is expanded
// along the first row.
inline Mat inverse(const Mat& m) {
  const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2],
               g = m[2][0], h = m[2][1], i = m[2][2];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  return Mat{Vec{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
             Vec{(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
             Vec{(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
}

// Odd-symmetric power: the magnitude is raised and the sign kept, e.g. signed_pow(-8, 1.0 / 3) =
// -2, where std::pow with a negative base and a fractional exponent would give NaN.
inline double signed_pow(double x, double e) { return x < 0 ? -std::pow(-x, e) : std::pow(x, e); }

// 'CRGB' to XYZ for a white: the primaries' chromaticities as columns,
// each scaled so that (1, 1, 1) gives the white at Y = 1.
inline Mat crgb_to_xyz(const Vec& white) {
  // Columns are the chromaticities (x, y, z) of the three primaries; each column sums to 1.
  const Mat p{Vec{0.7347, -0.0860, 0.0957}, Vec{0.2653, 1.0860, -0.0314}, Vec{0.0, 0.0, 0.9357}};
  // The white is put at Y = 1 so that only its chromaticity decides the scales.
  const Vec w{white[0] / white[1], 1.0, white[2] / white[1]};
  // s solves p s = w, giving the amount of each primary that mixes to the white.
  const Vec s = mul(inverse(p), w);
  Mat m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = p[i][j] * s[j];
  return m;
}

// Row-major flattening: out[5] is m[1][2].
inline void to_floats(const Mat& m, float out[9]) {
  for (int i = 0; i < 9; ++i) out[i] = static_cast<float>(m[i / 3][i % 3]);
}

// CIE Lab of XYZ relative to a white, both in the same units.
inline Vec lab(const Vec& xyz, const Vec& white) {
  // CIE f with epsilon 216/24389 and kappa 24389/27; the linear branch keeps very dark ratios off
  // the cube root's steep start.
  auto f = [](double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16) / 116;
  };
  const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
  return Vec{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Plain Euclidean distance in Lab.
inline double delta_e76(const Vec& a, const Vec& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// One side's viewing conditions: white XYZ in percent (Y 100), adapting
// luminance in cd/m2, background in percent, and the surround row.
struct Viewing {
  Vec white;
  // la is in cd/m2 and yb is read against white[1], so n = yb / Y of the white.
  double la, yb;
  double F, c, Nc, FLL;  // FLL is read by CIECAM97s alone
};

// ---- CIE 1994 -----------------------------------------------------------------

struct Cat94 {
  // Cone matrix shared by the whites and the colour; its inverse in apply takes the adapted
  // responses back to XYZ.
  static Mat cone() {
    return Mat{Vec{0.40024, 0.70760, -0.08081}, Vec{-0.22630, 1.16532, 0.04570},
               Vec{0.0, 0.0, 0.91822}};
  }
  // Corresponding colour under side 2 of XYZ under side 1 (noise 1, the
  // same background on both sides).
  static Vec apply(const Viewing& s1, const Viewing& s2, double y0, const Vec& xyz) {
    const Mat h = cone();
    // Whites enter at Y = 1, so only their chromaticity sets the cone ratios.
    auto norm = [&](const Vec& w) { return mul(h, Vec{w[0] / w[1], 1.0, w[2] / w[1]}); };
    const Vec w1 = norm(s1.white), w2 = norm(s2.white);
    // b1 is the exponent function for the R and G cones, b2 the one for B.
    auto b1 = [](double x) {
      return (6.469 + 6.362 * std::pow(x, 0.4495)) / (6.469 + std::pow(x, 0.4495));
    };
    auto b2 = [](double x) {
      return 0.7844 * (8.414 + 8.091 * std::pow(x, 0.5128)) / (8.414 + std::pow(x, 0.5128));
    };
    auto betas = [&](const Vec& w, double la) {
      // Callers pass la = E / (5 pi), so y0 * 5 * la / 100 is Y0 E / (100 pi), the background's
      // luminance, scaled per cone by the white's response.
      const double k = y0 * 5.0 * la / 100.0;
      return Vec{b1(w[0] * k), b1(w[1] * k), b2(w[2] * k)};
    };
    const Vec be1 = betas(w1, s1.la), be2 = betas(w2, s2.la);
    // K balances the exponent-weighted ratios of both sides; a value of 1 means the sides need no
    // brightness correction.
    auto k_term = [&](const Vec& w, const Vec& b) {
      return std::pow((y0 * w[0] + 1) / (20 * w[0] + 1), 2.0 / 3.0 * b[0]) *
             std::pow((y0 * w[1] + 1) / (20 * w[1] + 1), 1.0 / 3.0 * b[1]);
    };
    const double k = k_term(w1, be1) / k_term(w2, be2);
    const Vec r1 = mul(h, xyz);
    Vec r2{};
    for (int i = 0; i < 3; ++i)
      r2[i] = (y0 * w2[i] + 1) * std::pow(k, 1.0 / be2[i]) *
                  std::pow((r1[i] + 1) / (y0 * w1[i] + 1), be1[i] / be2[i]) -
              1;
    return mul(inverse(h), r2);
  }
};

// ---- CIECAM02 -------------------------------------------------------------------

struct Cam02 {
  static Mat cat02() {
    return Mat{Vec{0.7328, 0.4296, -0.1624}, Vec{-0.7036, 1.6975, 0.0061},
               Vec{0.0030, 0.0136, 0.9834}};
  }
  static Mat hpe() {
    return Mat{Vec{0.38971, 0.68898, -0.07868}, Vec{-0.22981, 1.18340, 0.04641},
               Vec{0.0, 0.0, 1.0}};
  }
  struct Side {
    Viewing v;
    double FL, n, z, Nbb, D, Aw;
    Vec gain;  // D Yw / RGBw + 1 - D
  };
  static double response(double x, double fl) {
    const double p = std::pow(fl * std::fabs(x) / 100.0, 0.42);
    return (x < 0 ? -1 : 1) * 400.0 * p / (p + 27.13) + 0.1;
  }
  static Side side(const Viewing& v) {
    Side s{v, 0, 0, 0, 0, 0, 0, {}};
    // Example: la 200 gives k = 1/1001 and k4 near 1e-12, so FL is about 0.1 cbrt(1000) = 1.0.
    const double k = 1.0 / (5.0 * v.la + 1.0), k4 = k * k * k * k;
    s.FL = 0.2 * k4 * 5.0 * v.la + 0.1 * (1 - k4) * (1 - k4) * std::cbrt(5.0 * v.la);
    // Example: yb 20 with white Y 100 gives n 0.2, z about 1.927 and Nbb about 1.000.
    s.n = v.yb / v.white[1];
    s.z = 1.48 + std::sqrt(s.n);
    s.Nbb = 0.725 * std::pow(1.0 / s.n, 0.2);
    // Example: la 200 and F 1 give exp(-242/92) = 0.072, so D = 1 - 0.072/3.6, about 0.980.
    s.D = v.F * (1.0 - std::exp((-v.la - 42.0) / 92.0) / 3.6);
    const Vec rgbw = mul(cat02(), v.white);
    // Each channel's gain scales the white's sharpened response to Yw when D is 1; with D = 0 the
    // gain is 1.
    for (int i = 0; i < 3; ++i) s.gain[i] = s.D * v.white[1] / rgbw[i] + 1.0 - s.D;
    Vec rc{};
    for (int i = 0; i < 3; ++i) rc[i] = s.gain[i] * rgbw[i];
    // CAT02 inverse returns the adapted responses to XYZ before the HPE cone matrix, the order the
    // forward path also keeps.
    const Vec p = mul(mul(hpe(), inverse(cat02())), rc);
    // Aw is the achromatic response of the adapted white; J is measured against it.
    s.Aw = (2 * response(p[0], s.FL) + response(p[1], s.FL) + response(p[2], s.FL) / 20 - 0.305) *
           s.Nbb;
    return s;
  }
  // J, C, h (radians) of XYZ.
  static Vec forward(const Side& s, const Vec& xyz) {
    Vec rc = mul(cat02(), xyz);
    for (int i = 0; i < 3; ++i) rc[i] *= s.gain[i];
    const Vec p = mul(mul(hpe(), inverse(cat02())), rc);
    const double ra = response(p[0], s.FL), ga = response(p[1], s.FL), ba = response(p[2], s.FL);
    const double a = ra - 12 * ga / 11 + ba / 11, b = (ra + ga - 2 * ba) / 9;
    // h is in radians in (-pi, pi]; the eccentricity therefore adds 2 radians instead of
    // converting degrees.
    const double h = std::atan2(b, a);
    const double et = (std::cos(h + 2.0) + 3.8) / 4;
    const double big_a = (2 * ra + ga + ba / 20 - 0.305) * s.Nbb;
    // fabs keeps J real if a very dark colour drives A below zero.
    const double j = 100 * std::pow(std::fabs(big_a) / s.Aw, s.v.c * s.z);
    const double t =
        50000.0 / 13 * s.v.Nc * s.Nbb * et * std::hypot(a, b) / (ra + ga + 21.0 / 20 * ba);
    const double c =
        std::pow(t, 0.9) * std::sqrt(j / 100) * std::pow(1.64 - std::pow(0.29, s.n), 0.73);
    return Vec{j, c, h};
  }
  static Vec inverse_model(const Side& s, const Vec& jch) {
    const double j = jch[0], c = jch[1], h = jch[2];
    const double t =
        std::pow(c / (std::sqrt(j / 100) * std::pow(1.64 - std::pow(0.29, s.n), 0.73)), 1 / 0.9);
    const double et = (std::cos(h + 2.0) + 3.8) / 4;
    const double big_a = s.Aw * std::pow(j / 100, 1 / (s.v.c * s.z));
    const double p2 = big_a / s.Nbb + 0.305, p3 = 21.0 / 20;
    double a = 0, b = 0;
    // An achromatic colour (t = 0) leaves a and b at 0, so only A is rebuilt.
    if (t > 0) {
      const double p1 = 50000.0 / 13 * s.v.Nc * s.Nbb * et / t;
      const double sn = std::sin(h), cs = std::cos(h);
      // Dividing by whichever of sin h and cos h is larger keeps the denominator away from zero at
      // any hue.
      if (std::fabs(sn) >= std::fabs(cs)) {
        b = p2 * (2 + p3) * (460.0 / 1403) /
            (p1 / sn + (2 + p3) * (220.0 / 1403) * (cs / sn) - 27.0 / 1403 + p3 * (6300.0 / 1403));
        a = b * cs / sn;
      } else {
        a = p2 * (2 + p3) * (460.0 / 1403) /
            (p1 / cs + (2 + p3) * (220.0 / 1403) -
             (27.0 / 1403 - p3 * (6300.0 / 1403)) * (sn / cs));
        b = a * sn / cs;
      }
    }
    // Post-adaptation responses recovered from A and the opponent pair a, b.
    const Vec pa{(460 * p2 + 451 * a + 288 * b) / 1403, (460 * p2 - 891 * a - 261 * b) / 1403,
                 (460 * p2 - 220 * a - 6300 * b) / 1403};
    Vec p{};
    for (int i = 0; i < 3; ++i) {
      // The 0.1 offset of response is removed before the nonlinearity is inverted; the sign
      // carries through.
      const double x = pa[i] - 0.1;
      p[i] = (x < 0 ? -1 : 1) * 100 / s.FL *
             std::pow(27.13 * std::fabs(x) / (400 - std::fabs(x)), 1 / 0.42);
    }
    Vec rc = mul(mul(cat02(), inverse(hpe())), p);
    // Undoing the gains after CAT02 mirrors the order of forward.
    for (int i = 0; i < 3; ++i) rc[i] /= s.gain[i];
    return mul(inverse(cat02()), rc);
  }
  static Vec apply(const Viewing& src, const Viewing& dst, const Vec& xyz) {
    // Both sides are rebuilt on every call; callers looping over many colours pay that each time.
    return inverse_model(side(dst), forward(side(src), xyz));
  }
};

// ---- CIECAM97s ------------------------------------------------------------------

struct Cam97 {
  static Mat bradford() {
    return Mat{Vec{0.8951, 0.2664, -0.1614}, Vec{-0.7502, 1.7135, 0.0367},
               Vec{0.0389, -0.0685, 1.0296}};
  }
  static Mat hpe() {
    return Mat{Vec{0.38971, 0.68898, -0.07868}, Vec{-0.22981, 1.18340, 0.04641},
               Vec{0.0, 0.0, 1.0}};
  }
  struct Side {
    Viewing v;
    double FL, n, z, Nbb, D, p, Aw;
    Vec gain;  // aR, aG, aB
  };
  // The model's response, negative cone responses included.
  static double response(double r, double fl) {
    const double v = std::pow(fl * std::fabs(r) / 100.0, 0.73);
    // The offset of 1 places a zero cone response at 1, which is where unresponse switches branch.
    return (r < 0 ? -1 : 1) * 40.0 * v / (v + 2.0) + 1.0;
  }
  static double unresponse(double ra, double fl) {
    // Inverts response on its positive branch: solving ra - 1 = 40 v / (v + 2) gives v = 2 (ra -
    // 1) / (41 - ra).
    if (ra >= 1) return 100 / fl * std::pow((2 * ra - 2) / (41 - ra), 1 / 0.73);
    // Negative branch: 1 - ra = 40 v / (v + 2) gives v = 2 (1 - ra) / (39 + ra), and the magnitude
    // is negated.
    return -100 / fl * std::pow((2 - 2 * ra) / (39 + ra), 1 / 0.73);
  }
  static Vec to_rgb(const Vec& xyz) {
    // A colour with Y 0 is black here, which avoids dividing by zero.
    if (xyz[1] == 0) return Vec{0, 0, 0};
    return mul(bradford(), Vec{xyz[0] / xyz[1], 1.0, xyz[2] / xyz[1]});
  }
  static Side side(const Viewing& v) {
    Side s{v, 0, 0, 0, 0, 0, 0, 0, {}};
    const Vec w = to_rgb(v.white);
    // D falls from F toward 0 as la falls; at la 0 it is exactly 0.
    s.D = v.F - v.F / (1 + 2 * std::pow(v.la, 0.25) + v.la * v.la / 300);
    // p is the blue exponent, taken from the white's Bradford B response.
    s.p = std::pow(w[2], 0.0834);
    s.gain = Vec{s.D / w[0] + 1 - s.D, s.D / w[1] + 1 - s.D, s.D / std::pow(w[2], s.p) + 1 - s.D};
    const double k = 1.0 / (5.0 * v.la + 1.0), k4 = k * k * k * k;
    s.FL = 0.2 * k4 * 5.0 * v.la + 0.1 * (1 - k4) * (1 - k4) * std::cbrt(5.0 * v.la);
    s.n = v.yb / v.white[1];
    s.Nbb = 0.725 * std::pow(1.0 / s.n, 0.2);
    // FLL scales how strongly the background sets the lightness exponent.
    s.z = 1 + v.FLL * std::sqrt(s.n);
    const double yw = v.white[1];
    const Vec c{s.gain[0] * w[0] * yw, s.gain[1] * w[1] * yw,
                s.gain[2] * signed_pow(w[2], s.p) * yw};
    const Vec pw = mul(mul(hpe(), inverse(bradford())), c);
    // 2.05 is this model's achromatic offset, matching the 1.0 offset of each response.
    s.Aw = (2 * response(pw[0], s.FL) + response(pw[1], s.FL) + response(pw[2], s.FL) / 20 - 2.05) *
           s.Nbb;
    return s;
  }
  // Piecewise linear in degrees between the anchors 20.14 (0.8), 90 (0.7), 164.25 (1.0), 237.53
  // (1.2) and 380.14 (0.8 again); hues below 20.14 are lifted by 360, e.g. 10 becomes 370, giving
  // about 0.828.
  static double eccentricity(double h) {
    if (h < 20.14) h += 360.0;
    if (h < 90.0) return 0.8 + (h - 20.14) / (90.0 - 20.14) * (0.7 - 0.8);
    if (h < 164.25) return 0.7 + (h - 90.0) / (164.25 - 90.0) * (1.0 - 0.7);
    if (h < 237.53) return 1.0 + (h - 164.25) / (237.53 - 164.25) * (1.2 - 1.0);
    return 1.2 + (h - 237.53) / (380.14 - 237.53) * (0.8 - 1.2);
  }
  // J, C, h (degrees) of XYZ.
  static Vec forward(const Side& s, const Vec& xyz) {
    const Vec rgb = to_rgb(xyz);
    const double y = xyz[1];
    // Only blue is raised to p, with signed_pow keeping negative responses defined.
    const Vec c{s.gain[0] * rgb[0] * y, s.gain[1] * rgb[1] * y,
                s.gain[2] * signed_pow(rgb[2], s.p) * y};
    const Vec pr = mul(mul(hpe(), inverse(bradford())), c);
    const double ra = response(pr[0], s.FL), ga = response(pr[1], s.FL), ba = response(pr[2], s.FL);
    const double a = ra - 12 * ga / 11 + ba / 11, b = (ra + ga - 2 * ba) / 9;
    double h = std::atan2(b, a) * 180 / 3.14159265358979323846;
    if (h < 0) h += 360;
    const double big_a = (2 * ra + ga + ba / 20 - 2.05) * s.Nbb;
    // A negative A is held at 0 so the power stays real and J is 0.
    const double j = 100 * std::pow(std::max(big_a, 0.0) / s.Aw, s.v.c * s.z);
    const double denominator = ra + ga + 1.05 * ba;
    // A zero denominator leaves the saturation at 0 instead of dividing.
    const double sat = denominator != 0 ? 50000.0 / 13 * s.v.Nc * s.Nbb * eccentricity(h) *
                                              std::hypot(a, b) / denominator
                                        : 0.0;
    const double chroma =
        2.44 * (1.64 - std::pow(0.29, s.n)) * std::pow(sat, 0.69) * std::pow(j / 100, 0.67 * s.n);
    return Vec{j, chroma, h};
  }
  static Vec inverse_model(const Side& s, const Vec& jch) {
    const double j = jch[0], chroma = jch[1], h = jch[2];
    // t is A / Nbb + 2.05, the sum 2 Ra + Ga + Ba / 20 that the responses must reproduce.
    const double t = s.Aw * std::pow(j / 100, 1 / (s.v.c * s.z)) / s.Nbb + 2.05;
    // At J 0 base is 0, so sat becomes 0 and the colour is rebuilt as achromatic.
    const double base = 2.44 * (1.64 - std::pow(0.29, s.n)) * std::pow(j / 100, 0.67 * s.n);
    const double sat = base > 0 ? std::pow(chroma / base, 1 / 0.69) : 0.0;
    const double e = eccentricity(h), k = 50000.0 / 13 * s.v.Nc * s.Nbb;
    const double hr = h * 3.14159265358979323846 / 180;
    // The tangent formulas for a and b written with cos h and sin h, so
    // that hues of 90 and 270 need no case of their own.
    const double cs = std::cos(hr), sn = std::sin(hr);
    // Solves the saturation equation for the opponent radius; a and b then follow as its cosine
    // and sine parts.
    const double r = sat * t / (k * e + sat * (11.0 / 23 * cs + 108.0 / 23 * sn));
    const double a = r * cs, b = r * sn;
    // 20/61 t is the common achromatic part of each response.
    const Vec pa{20.0 / 61 * t + 451.0 / 1403 * a + 288.0 / 1403 * b,
                 20.0 / 61 * t - 891.0 / 1403 * a - 261.0 / 1403 * b,
                 20.0 / 61 * t - 220.0 / 1403 * a - 6300.0 / 1403 * b};
    const Vec pr{unresponse(pa[0], s.FL), unresponse(pa[1], s.FL), unresponse(pa[2], s.FL)};
    const Mat back = mul(bradford(), inverse(hpe()));
    // cy holds the adapted responses multiplied by Y, as forward built them.
    const Vec cy = mul(back, pr);
    const Vec yrow = inverse(bradford())[1];
    // The Y row of the inverse Bradford matrix applied to cy gives yc, an estimate of Y used to
    // separate blue from the Y factor.
    const double yc = yrow[0] * cy[0] + yrow[1] * cy[1] + yrow[2] * cy[2];
    if (yc == 0) return Vec{0, 0, 0};
    const double bc = cy[2] / yc;
    const double rr = cy[0] / s.gain[0], gg = cy[1] / s.gain[1];
    // Blue is divided by its gain and raised to 1/p, undoing the forward power.
    const double bb = signed_pow(bc / s.gain[2], 1 / s.p);
    const double f = (yrow[0] * rr + yrow[1] * gg) / yc + yrow[2] * bb;
    if (f == 0) return Vec{0, 0, 0};
    // f compares the rebuilt channels with yc; y rescales yc by |f| to the power 1/p - 1, the
    // correction for blue's power.
    const double y = yc / std::pow(std::fabs(f), 1 / s.p - 1);
    // R and G already carry Y, so only blue is multiplied by y before the inverse Bradford matrix.
    return mul(inverse(bradford()), Vec{rr, gg, bb * y});
  }
  static Vec apply(const Viewing& src, const Viewing& dst, const Vec& xyz) {
    return inverse_model(side(dst), forward(side(src), xyz));
  }
};

}  // namespace cam_ref

#endif
