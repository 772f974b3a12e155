/*
 * Checks the geometry of the per-axis and 16-bit grid kernels, then builds their lookup tables.
 * axis_geometry validates one axis and derives its step and shift, and entries_fit and
 * outputs_served bound the whole grid. fill_corners then produces the per-input strides, which
 * fill_axis takes as its stride argument, so the checks come first and fill_corners before
 * fill_axis. fill_hq_l_star_to_y stands apart and fills an 11-bit lightness table.
 */
#include "interp/axis_build.h"

#include <cmath>

#include "interp/core.h"
#include "interp/states.h"

namespace tw::interp {

bool input_bits_served(uint32_t bits) { return bits >= 1 && bits <= 16; }

bool axis_geometry(uint32_t levels, uint32_t points, uint32_t max_step, AxisGeometry* axis) {
  // Without points < 2, cells would be 0, would pass the power-of-two test and then divide by
  // zero.
  if (points < 2 || points - 1 > levels) return false;
  const uint32_t cells = points - 1;
  // Example: levels 256, points 17 gives cells 16, step 16 and shift 4; points 10 gives cells 9
  // and is refused.
  if ((cells & (cells - 1)) != 0 || levels % cells != 0) return false;
  const uint32_t step = levels / cells;
  if ((step & (step - 1)) != 0 || step > max_step) return false;
  uint32_t shift = 0;
  while ((1u << shift) < step) ++shift;
  *axis = {points, step, shift};
  return true;
}

bool entries_fit(uint32_t n, const AxisGeometry* axes, int inputs) {
  uint64_t entries = n;
  for (int a = 0; a < inputs; ++a) {
    entries *= axes[a].points;
    // Checking after each multiply keeps the 64-bit product exact, since it never exceeds 2^32
    // times a 32-bit factor.
    if (entries > UINT32_MAX) return false;
  }
  return true;
}

bool outputs_served(uint32_t n, int inputs) {
  if (n < 1 || n > static_cast<uint32_t>(kMaxOutputs)) return false;
  return !(n == 2 && inputs < 5);
}

void fill_corners(uint32_t n, const AxisGeometry* axes, int inputs, uint32_t* strides,
                  uint32_t* corners) {
  uint32_t along = n;
  // The last input varies fastest: n 3 with 17 points on each of three axes gives strides 867, 51,
  // 3.
  for (int a = inputs - 1; a >= 0; --a) {
    strides[a] = along;
    along *= axes[a].points;
  }
  for (uint32_t j = 0; j < (1u << inputs); ++j) {
    uint32_t offset = 0;
    for (int a = 0; a < inputs; ++a)
      if (j & (1u << (inputs - 1 - a))) offset += strides[a];
    corners[j] = offset;
  }
}

void fill_axis(const AxisGeometry& axis, uint32_t stride, uint32_t levels, uint32_t raised,
               uint32_t* offsets, uint32_t* fractions) {
  for (uint32_t v = 0; v <= levels; ++v) {
    offsets[v] = (v >> axis.shift) * stride;
    fractions[v] = v & (axis.step - 1);
  }
  // Step 16 at levels 256 with raised 8: values 248..255 gain one, so 255 gets fraction 16, the
  // full step.
  for (uint32_t j = 0; j < raised; ++j) fractions[levels - 1 - j] += 1;
}

void fill_hq_l_star_to_y(uint16_t* table) {
  // L* = i x 100 / 2047 with the factor in single precision; below L* 8
  // (codes 0..163) the linear segment of CIE lightness, above it the cube.
  const float l_per_code = static_cast<float>(100.0 / 2047.0);
  const double code_per_percent = 10.235;
  for (int i = 0; i < kHQLStarCodes; ++i) {
    const double l = static_cast<float>(static_cast<float>(i) * l_per_code);
    double code;
    if (i <= 163) {
      code = l * (code_per_percent * 100.0 / 903.3);
    } else {
      const double t = (l + 16.0) / 116.0;
      code = code_per_percent * 100.0 * t * t * t;
    }
    // Adding 0.5 before truncating rounds the nonnegative code half up.
    table[i] = static_cast<uint16_t>(std::trunc(code + 0.5));
  }
}

}  // namespace tw::interp
