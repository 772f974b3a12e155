// Floating-point trilinear (3 inputs) and quadrilinear (4 inputs) kernels:
// states and the engine-internal declarations of their entries. The grid
// holds 8-bit entries; pixels are four floats with inputs and outputs on the
// 0..255 scale of the grid.
//
// Ownership: after a successful Init the state owns grid_table; the Kill
// releases it with the state, both through the context's allocator.
#ifndef TW_ENGINE_INTERP_FLOAT_TRILINEAR_H
#define TW_ENGINE_INTERP_FLOAT_TRILINEAR_H

#include <cstdint>

#include "zyl_interp.h"
#include "zyl_kernel.h"

namespace tw::interp {

// corner_steps[j] = C(j + 1) - C(j) for j < 2^N - 1, and the last is
// -C(2^N - 1): adding one step after each read visits the corners 0, 1, ...,
// 2^N - 1 of a cell and comes back to corner 0. Corner j is one step up
// along input a when bit N - a of j is set (the first input is the most
// significant bit).
template <int N>
struct FloatMultilinearState {
  uint8_t* grid_table;  // g^N nodes of n bytes, first input slowest
  int32_t corner_steps[1u << N];
  uint32_t out_channels;  // n, 1..4
  uint32_t grid_points;   // g
  uint32_t step;          // s = 256 / (g - 1)
};
using FloatTriState = FloatMultilinearState<3>;
using FloatQuadState = FloatMultilinearState<4>;

}  // namespace tw::interp

ZYL_KERNEL int ZYL_InitFloat3DtoNDTriIntrp(unsigned long* context, zylInitTriIntrpType* record,
                                           void** state);
ZYL_KERNEL int ZYL_Float3DtoNDTriInterp(unsigned long* context, float* pixels, void* state,
                                        uint16_t count);
ZYL_KERNEL int ZYL_KillFloat3DtoNDTriIntrp(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitFloat4DtoNDTriIntrp(unsigned long* context, zylInitTriIntrpType* record,
                                           void** state);
ZYL_KERNEL int ZYL_Float4DtoNDTriInterp(unsigned long* context, float* pixels, void* state,
                                        uint16_t count);
ZYL_KERNEL int ZYL_KillFloat4DtoNDTriIntrp(unsigned long* context, void* state);

#endif
