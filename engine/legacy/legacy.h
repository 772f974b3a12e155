// Engine-internal entries of the legacy build's own kernels, exported under
// their plain names by libTintwerk only.
#ifndef TW_ENGINE_LEGACY_LEGACY_H
#define TW_ENGINE_LEGACY_LEGACY_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_legacy.h"

// Coefficient tables of the 8-bit matrix stage: count signed 16-bit entries
// of the coefficient times the input, gain x outMax full scale, with
// rounding folded in (compat 1..0x0104FFFF) or added after truncation.
ZYL_INTERNAL void MV(computeMtrxLUT)(int16_t* table, float coefficient, int rounding, int gain,
                                     int in_max, int out_max, int count, uint32_t scale_type,
                                     uint32_t compat);
ZYL_INTERNAL void MV(computeUMtrxLUT)(int16_t* table, float coefficient, int rounding, int gain,
                                      int in_max, int out_max, int count, const uint16_t* curve,
                                      uint32_t scale_type, uint32_t compat);
ZYL_INTERNAL void MV(computeGammaMtrxLUT)(int16_t* table, float coefficient, int rounding,
                                          int gain, int in_max, int out_max, int count,
                                          const float* curve, uint32_t scale_type,
                                          uint32_t compat);
ZYL_INTERNAL void MV(copyMtrx3x5)(float* destination, const float* source, uint16_t rows,
                                  uint16_t columns);

#endif
