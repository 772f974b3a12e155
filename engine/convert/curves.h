// The parametric tone-curve family shared by the tone-curve kernels and the
// matrix kernel's input curves: the five curve types with their inverses.
#ifndef TW_ENGINE_CONVERT_CURVES_H
#define TW_ENGINE_CONVERT_CURVES_H

#include <cmath>
#include <cstdint>

namespace tw::convert {

constexpr uint16_t kInverseCurve = 0x8000;

inline bool forward_curve_type(uint16_t type) { return type <= 4; }
inline bool curve_type_known(uint16_t type) {
  return type <= 4 || (type >= kInverseCurve && type <= kInverseCurve + 4);
}

// Y(X) of a forward curve on the normalised input, with the linear
// segments as the types define them.
inline double forward_curve(uint16_t type, double x, double gamma, const float p[6]) {
  const double a = p[0], b = p[1], c = p[2], d = p[3], e = p[4], f = p[5];
  switch (type) {
    case 0: return std::pow(x, gamma);
    case 1: return x >= -b / a ? std::pow(a * x + b, gamma) : 0.0;
    case 2: return x >= -b / a ? std::pow(a * x + b, gamma) + c : c;
    case 3: return x >= d ? std::pow(a * x + b, gamma) : c * x;
    default: return x >= d ? std::pow(a * x + b, gamma) + e : c * x + f;
  }
}

// X(Y) of an inverse curve 0x8000 + t; gamma holds the reciprocal of the
// forward exponent. The inverse of type 4 switches where the forward curve's
// linear segment ends, at Y = c d + f: switching at d would break the curve
// into two pieces wherever c d + f differs from d.
inline double inverse_curve(uint16_t type, double x, double gamma, const float p[6]) {
  const double a = p[0], b = p[1], c = p[2], d = p[3], e = p[4], f = p[5];
  switch (type - kInverseCurve) {
    case 0: return std::pow(x, gamma);
    case 1: return (std::pow(x, gamma) - b) / a;
    case 2: return x >= c ? (std::pow(x - c, gamma) - b) / a : 0.0;
    case 3: return x >= c * d ? (std::pow(x, gamma) - b) / a : x / c;
    default: return x >= c * d + f ? (std::pow(x - e, gamma) - b) / a : (x - f) / c;
  }
}

// Normalised curve value of a known type.
inline double curve_value(uint16_t type, double x, double gamma, const float p[6]) {
  return type >= kInverseCurve ? inverse_curve(type, x, gamma, p) : forward_curve(type, x, gamma, p);
}

// Limits v to 0..max; NaN (a degenerate parameter set) gives 0.
inline double clamp_curve(double v, double max) { return v >= 0.0 ? (v <= max ? v : max) : 0.0; }

}  // namespace tw::convert

#endif
