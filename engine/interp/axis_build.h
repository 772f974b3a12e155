// Init helpers of the kernels whose tables are indexed by inputs of any
// precision: the high-precision uniform-grid kernels (16-bit grids) and the
// per-axis-grid kernels (8-bit and 16-bit grids). Everything the workers
// rely on to stay inside their tables and grid is checked here, once:
//   - every axis has g points with g - 1 a power of two that divides the
//     input levels L, so the step s = L / (g - 1) is a power of two and the
//     cell of every input below L lies inside the grid;
//   - the grid's entry count n x g1 x ... x gN fits in 32 bits, so every
//     offset the tables hold is exact;
//   - the steps of 16-bit grids stay at or below 2^15, so a weighted sum of
//     16-bit entries stays below 2^31;
//   - the output count is one the family's pixel forms can write.
#ifndef TW_ENGINE_INTERP_AXIS_BUILD_H
#define TW_ENGINE_INTERP_AXIS_BUILD_H

#include <cstdint>

namespace tw::interp {

struct AxisGeometry {
  uint32_t points;  // g
  uint32_t step;    // s = L / (g - 1), input levels per cell
  uint32_t shift;   // log2 s
};

// Largest step of a 16-bit grid: weights up to 2^15 times entries up to
// 65535 keep every sum below 2^31.
constexpr uint32_t kMaxWideStep = 1u << 15;

// Input precisions a 16-bit kernel serves: 1 to 16 bits.
bool input_bits_served(uint32_t bits);

// The geometry of one axis, or false when g - 1 is not a power of two
// dividing `levels` or the step exceeds max_step.
bool axis_geometry(uint32_t levels, uint32_t points, uint32_t max_step, AxisGeometry* axis);

// Whether n x g1 x ... x gN fits in 32 bits.
bool entries_fit(uint32_t n, const AxisGeometry* axes, int inputs);

// Output counts served: 1..10, without 2 below five inputs (the 4-slot
// forms of 1, 3 and 4 inputs have no place for two outputs).
bool outputs_served(uint32_t n, int inputs);

// Entry distance between neighbouring nodes along each input (n for the
// last input, which varies fastest) and the 2^N corner offsets: corner j is
// one step up along input a when bit N - 1 - a of j is set (the first input
// is the most significant bit).
void fill_corners(uint32_t n, const AxisGeometry* axes, int inputs, uint32_t* strides,
                  uint32_t* corners);

// For v = 0..levels: offsets[v] = (v >> k) x stride, fractions[v] = v mod s;
// then the `raised` values just below `levels` each gain one level, so the
// top input reaches (or nears) the last node and the upper half of the last
// cell is stretched.
void fill_axis(const AxisGeometry& axis, uint32_t stride, uint32_t levels, uint32_t raised,
               uint32_t* offsets, uint32_t* fractions);

// 11-bit L* code to XYZ Y code (percent x 10.235), kHQLStarCodes entries.
void fill_hq_l_star_to_y(uint16_t* table);

}  // namespace tw::interp

#endif
