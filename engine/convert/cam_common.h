// What the two colour appearance chains share: the surround rows, the
// record check and the encoding of the resulting XYZ into output codes.
#ifndef TW_ENGINE_CONVERT_CAM_COMMON_H
#define TW_ENGINE_CONVERT_CAM_COMMON_H

#include <cmath>
#include <cstdint>

#include "convert/convert.h"
#include "frame/matrix.h"
#include "zyl_convert.h"

namespace tw::convert {

// One row of surround parameters: degree-of-adaptation factor F, impact c,
// lightness contrast factor FLL (CIECAM97s only) and chromatic induction Nc.
struct SurroundRow {
  float F, c, FLL, Nc;
};

constexpr int kSurroundRows = 5;

inline const SurroundRow* surround_row(const SurroundRow (&table)[kSurroundRows],
                                       int32_t surround) {
  return surround >= 0 && surround < kSurroundRows ? &table[surround] : nullptr;
}

inline bool finite_side(const zylCAMSideType& s) {
  return std::isfinite(s.white[0]) && std::isfinite(s.white[1]) && std::isfinite(s.white[2]) &&
         std::isfinite(s.partialAdaptation) && std::isfinite(s.adaptingLuminance) &&
         std::isfinite(s.background);
}

inline bool finite_matrix(const float m[9]) {
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(m[i])) return false;
  return true;
}

// The opening checks of both appearance-model Inits: the kernel prologue,
// then code depths of 1 to 16 bits on both sides.
inline int cam_init_prologue(unsigned long* context, const zylInitCAMType* record, void** state,
                             zylContext** ctx) {
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, ctx)) return r;
  if (record->inBits < 1 || record->inBits > 16 || record->outBits < 1 || record->outBits > 16)
    return zylErrNotImplemented;
  return zylOK;
}

// What both appearance-model states keep of the record as it stands: the
// code maxima, the two matrices around the model and the neutral flag.
template <class State>
void keep_record_ends(const zylInitCAMType& r, State* s) {
  s->inMax = static_cast<uint16_t>((1u << r.inBits) - 1);
  s->outMax = static_cast<uint16_t>((1u << r.outBits) - 1);
  MV(copyMtrx)(s->inMatrix, r.inMatrix);
  MV(copyMtrx)(s->outMatrix, r.outMatrix);
  s->neutral = r.neutralFlag;
}

inline bool finite_cam_record(const zylInitCAMType& r) {
  return finite_side(r.source) && finite_side(r.destination) && finite_matrix(r.inMatrix) &&
         finite_matrix(r.outMatrix);
}

// XYZ (percent) to output codes: negative values become 0, as does anything
// not finite, so no value reaches an undefined float-to-integer conversion.
// A near-neutral pixel gets the mean of the three on all three channels.
inline void encode_xyz(const float xyz[3], uint16_t out_max, bool neutral, uint16_t out[3]) {
  double v[3];
  for (int i = 0; i < 3; ++i) v[i] = std::isfinite(xyz[i]) && xyz[i] > 0 ? xyz[i] : 0.0;
  if (neutral) {
    const int32_t n = trunc_sat((v[0] + v[1] + v[2]) * out_max / 300.0 + 0.5);
    out[0] = out[1] = out[2] = static_cast<uint16_t>(n < out_max ? n : out_max);
    return;
  }
  const double scale = single(out_max / 100.0);
  for (int i = 0; i < 3; ++i) {
    const int32_t n = trunc_sat(v[i] * scale + 0.5);
    out[i] = static_cast<uint16_t>(n < out_max ? n : out_max);
  }
}

}  // namespace tw::convert

#endif
