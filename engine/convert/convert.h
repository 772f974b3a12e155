// Colour conversion kernels: the exported Init/apply/Kill triplets and table
// builders, and the small numeric helpers they share.
//
// Every Init takes (context words, record, out state), every apply
// (context words, pixels, state, count) and every Kill (context words,
// state). A state is one block from the context's allocator (plus the tables
// it owns) and is read-only after its Init, so one state may serve several
// apply calls at once.
#ifndef TW_ENGINE_CONVERT_CONVERT_H
#define TW_ENGINE_CONVERT_CONVERT_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "frame/frame.h"
#include "frame/kernel_init.h"
#include "zyl_convert.h"
#include "zyl_kernel.h"

// ---- Lab and XYZ ----------------------------------------------------------
ZYL_KERNEL int ZYL_InitXYZ2Lab(unsigned long* context, const zylInitXYZ2LabType* record, void** state);
// The integer apply reads and writes uint16_t pixels, while the Float triplets below take float
// pixels but are set up from the same zylInitXYZ2LabType record.
ZYL_KERNEL int ZYL_XYZ2Lab(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillXYZ2Lab(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitFloatXYZ2Lab(unsigned long* context, const zylInitXYZ2LabType* record, void** state);
ZYL_KERNEL int ZYL_FloatXYZ2Lab(unsigned long* context, float* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillFloatXYZ2Lab(unsigned long* context, void* state);
// The HQ triplets have their own record types, zylInitXYZ2LabHQType here and zylInitLab2XYZHQType
// below, so their Init cannot be handed a plain record.
ZYL_KERNEL int ZYL_InitXYZ2LabHQ(unsigned long* context, const zylInitXYZ2LabHQType* record, void** state);
ZYL_KERNEL int ZYL_XYZ2LabHQ(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillXYZ2LabHQ(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitLab2XYZ(unsigned long* context, const zylInitLab2XYZType* record, void** state);
ZYL_KERNEL int ZYL_Lab2XYZ(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillLab2XYZ(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitFloatLab2XYZ(unsigned long* context, const zylInitLab2XYZType* record, void** state);
ZYL_KERNEL int ZYL_FloatLab2XYZ(unsigned long* context, float* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillFloatLab2XYZ(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitLab2XYZHQ(unsigned long* context, const zylInitLab2XYZHQType* record, void** state);
ZYL_KERNEL int ZYL_Lab2XYZHQ(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillLab2XYZHQ(unsigned long* context, void* state);
// The plain builder fills a uint16_t table from int parameters. The HQ builder on the next line
// fills a uint32_t table, takes long parameters and an entry count apart from n.
ZYL_INTERNAL void MV(computXYZTbl)(uint16_t* table, int n, int a, int b, int c, float w, int d);
ZYL_INTERNAL void MV(computXYZHQTbl)(uint32_t* table, int count, int n, long a, long b, long c,
                                     float s, long e, float w, long g);

// ---- Normalised XYZ and the absolute intent --------------------------------
ZYL_KERNEL int ZYL_InitLab2XnYnZn(unsigned long* context, const zylInitLab2XnYnZnType* record, void** state);
// The normalised-XYZ triplets follow the same pattern as the Lab and XYZ ones. Each direction has
// a plain form and an HQ form, and each form has its own record type.
ZYL_KERNEL int ZYL_Lab2XnYnZn(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillLab2XnYnZn(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitLab2XnYnZnHQ(unsigned long* context, const zylInitLab2XnYnZnHQType* record, void** state);
ZYL_KERNEL int ZYL_Lab2XnYnZnHQ(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillLab2XnYnZnHQ(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitXnYnZn2Lab(unsigned long* context, const zylInitXnYnZn2LabType* record, void** state);
ZYL_KERNEL int ZYL_XnYnZn2Lab(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillXnYnZn2Lab(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitXnYnZn2LabHQ(unsigned long* context, const zylInitXnYnZn2LabHQType* record, void** state);
ZYL_KERNEL int ZYL_XnYnZn2LabHQ(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillXnYnZn2LabHQ(unsigned long* context, void* state);
#if !TW_LEGACY
// These two are declared only when TW_LEGACY is zero or undefined. This group declares only their
// Init functions.
ZYL_KERNEL int ZYL_InitSrcXYZ2DstLabForAbs(unsigned long* context,
                                           const zylInitSrcXYZ2DstLabForAbsType* record, void** state);
ZYL_KERNEL int ZYL_InitSrcXYZ2DstLabForAbsHQ(unsigned long* context,
                                             const zylInitSrcXYZ2DstLabForAbsHQType* record, void** state);
#endif
// These builders take exactly the parameter lists of computXYZTbl and computXYZHQTbl above, with a
// uint16_t table for the plain one and a uint32_t table for the HQ one.
ZYL_INTERNAL void MV(computC2LXYZTbl)(uint16_t* table, int n, int a, int b, int c, float w, int d);
ZYL_INTERNAL void MV(computC2LXYZHQTbl)(uint32_t* table, int count, int n, long a, long b, long c,
                                        float s, long e, float w, long g);

// ---- Per-channel tables ------------------------------------------------------
ZYL_KERNEL int ZYL_InitUpdt(unsigned long* context, const zylInitUpdtType* record, void** state);
// InitUpdt and InitFloatUpdt share zylInitUpdtType. The 16Prec form has its own record and its own
// Kill, so a state is released by the Kill matching the Init that made it.
ZYL_KERNEL int ZYL_InitFloatUpdt(unsigned long* context, const zylInitUpdtType* record, void** state);
ZYL_KERNEL int ZYL_InitUpdt16Prec(unsigned long* context, const zylInitUpdt16PrecType* record, void** state);
ZYL_KERNEL int ZYL_KillUpdt(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_KillFloatUpdt(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_KillUpdt16Prec(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_busFudge(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
// Declares three applies for one n: ZYL_2B<n>DUpdt, ZYL_2B<n>DUpdt16Prec and ZYL_Float2B<n>DUpdt.
// For example, n = 3 gives ZYL_2B3DUpdt, ZYL_2B3DUpdt16Prec and ZYL_Float2B3DUpdt.
#define TW_UPDT_APPLIES(n)                                                                       \
  ZYL_KERNEL int ZYL_2B##n##DUpdt(unsigned long* context, uint16_t* pixels, void* state, uint16_t count); \
  ZYL_KERNEL int ZYL_2B##n##DUpdt16Prec(unsigned long* context, uint16_t* pixels, void* state,          \
                                        uint16_t count);                                          \
  ZYL_KERNEL int ZYL_Float2B##n##DUpdt(unsigned long* context, float* pixels, void* state, uint16_t count);
// Expanded for n = 1 and for 3 through 10, which is nine values and 27 declarations; no n = 2 form
// is declared. The macro is undefined right after, so its name does not reach files that include
// this header.
TW_UPDT_APPLIES(1)
TW_UPDT_APPLIES(3)
TW_UPDT_APPLIES(4)
TW_UPDT_APPLIES(5)
TW_UPDT_APPLIES(6)
TW_UPDT_APPLIES(7)
TW_UPDT_APPLIES(8)
TW_UPDT_APPLIES(9)
TW_UPDT_APPLIES(10)
#undef TW_UPDT_APPLIES

// ---- Tone curves -------------------------------------------------------------
ZYL_KERNEL int ZYL_InitGamma(unsigned long* context, const zylInitGammaType* record, void** state);
// InitGamma and InitFloatGamma share zylInitGammaType. The only apply declared in this group is
// the float one.
ZYL_KERNEL int ZYL_InitFloatGamma(unsigned long* context, const zylInitGammaType* record, void** state);
ZYL_KERNEL int ZYL_FloatGamma(unsigned long* context, float* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillFloatGamma(unsigned long* context, void* state);
// Both curve builders take the same gamma, range, count, type selector and six-parameter block.
// They differ only in filling uint16_t codes here and float values in createFloatGamma.
ZYL_INTERNAL int MV(createGammaLut)(uint16_t* table, float gamma, float inMax, float outMax, int count,
                                    uint16_t type, const float params[6]);
ZYL_INTERNAL int MV(createFloatGamma)(float* values, float gamma, float inMax, float outMax, int count,
                                      uint16_t type, const float params[6]);

// ---- Matrices ----------------------------------------------------------------
ZYL_KERNEL int ZYL_InitMtrx16(unsigned long* context, const zylInitMtrxType* record, void** state);
// Mtrx16 and Mtrx16Gamut are two applies over a state made by InitMtrx16 and released by
// KillMtrx16.
ZYL_KERNEL int ZYL_Mtrx16(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_Mtrx16Gamut(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillMtrx16(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitFloatMtrx(unsigned long* context, const zylInitMtrxType* record, void** state);
ZYL_KERNEL int ZYL_FloatMtrx(unsigned long* context, float* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillFloatMtrx(unsigned long* context, void* state);
// The matrix LUT builders write int32_t entries (computeGammaLut writes floats). The U form adds a
// uint16_t curve, and the Gamma form adds a float curve and takes first where the others take
// rounding.
ZYL_INTERNAL int MV(computeGammaLut)(float* out, float gamma, int gain, int inMax, int outMax, int count,
                                     uint16_t type, const float params[6]);
ZYL_INTERNAL int MV(computeMtrx16LUT)(int32_t* out, float coef, int rounding, int gain, int inMax, int outMax,
                                      int count, uint32_t scaleType, uint32_t compat, float rowValue,
                                      int matrixMode);
ZYL_INTERNAL int MV(computeUMtrx16LUT)(int32_t* out, float coef, int rounding, int gain, int inMax, int outMax,
                                       int count, const uint16_t* curve, uint32_t scaleType, uint32_t compat,
                                       float rowValue, int matrixMode);
ZYL_INTERNAL int MV(computeGammaMtrx16LUT)(int32_t* out, float coef, int first, int gain, int inMax, int outMax,
                                           int count, const float* curve, uint32_t scaleType, uint32_t compat,
                                           float rowValue, int matrixMode);
// Takes only the matrix record and no context or state, so it can be called before any Init.
ZYL_INTERNAL int MV(checkEquivalenceProperty)(const zylInitMtrxType* record);

// ---- Device colours ----------------------------------------------------------
ZYL_KERNEL int ZYL_InitBgucr(unsigned long* context, const zylInitBgucrType* record, void** state);
// Three applies, bgucrLut, bgucrKRemoval and bgucrMin, share one Bgucr state.
ZYL_KERNEL int ZYL_bgucrLut(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_bgucrKRemoval(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_bgucrMin(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillBgucr(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitKGen_minCMY(unsigned long* context, const zylInitKGenType* record, void** state);
ZYL_KERNEL int ZYL_kgenMinCMY(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillKGen(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitBlack(unsigned long* context, const zylInitBlackType* record, void** state);
ZYL_KERNEL int ZYL_lab2black(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillBlack(unsigned long* context, void* state);
// The four gray applies (gray2xyz, gray2lab, xyz2gray, lab2gray) all work from one InitGray state
// and are released by KillGray.
ZYL_KERNEL int ZYL_InitGray(unsigned long* context, const zylInitGrayType* record, void** state);
ZYL_KERNEL int ZYL_gray2xyz(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_gray2lab(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_xyz2gray(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_lab2gray(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillGray(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitMasking(unsigned long* context, const zylInitMaskType* record, void** state);
ZYL_KERNEL int ZYL_Masking(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillMasking(unsigned long* context, void* state);
// The masking LUT holds signed 16-bit entries, unlike the uint16_t tables of the other builders.
ZYL_INTERNAL void MV(computeMaskMtrxLUT)(int16_t* out, float coef, uint16_t count, uint16_t scale,
                                         uint16_t base, uint16_t square, uint32_t compat);

// ---- HLS and hue warp --------------------------------------------------------
ZYL_KERNEL int ZYL_InitRGB2HLS(unsigned long* context, const zylInitRGB2HLSType* record, void** state);
// RGB2HLS and CMY2HLS share one state, and HLS2CMY and HLS2RGB below share another.
ZYL_KERNEL int ZYL_RGB2HLS(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_CMY2HLS(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillRGB2HLS(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitHLS2CMY(unsigned long* context, const zylInitHLS2CMYType* record, void** state);
ZYL_KERNEL int ZYL_HLS2CMY(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_HLS2RGB(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillHLS2CMY(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_InitColorWarp(unsigned long* context, const zylInitColorWarpType* record, void** state);
ZYL_KERNEL int ZYL_ColorWarp(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);
ZYL_KERNEL int ZYL_KillColorWarp(unsigned long* context, void* state);

namespace tw::convert {

// The kernels' arithmetic: double precision throughout, with a value
// stored as a 32-bit float only where the tables were defined that way
// (single()). Conversions to integers saturate, so a degenerate record can
// never turn into an out-of-range float-to-integer conversion.
inline double single(double x) { return static_cast<double>(static_cast<float>(x)); }

// Every double maps to an int32_t: NaN gives 0, out-of-range values give the nearest limit, and
// everything else truncates toward zero. For example, -2.7 gives -2 and 3.9 gives 3.
inline int32_t trunc_sat(double x) {
  // Only NaN compares unequal to itself. Casting NaN to an integer is undefined behaviour, so it
  // is caught first.
  if (!(x == x)) return 0;
  // 2147483647.0 and -2147483648.0 are exact in a double, so any value that passes both tests
  // truncates into range. For example, 2147483647.5 is caught here, not cast.
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}
// x + 0.5 truncated toward zero: rounding of non-negative values.
inline int32_t round_up(double x) { return trunc_sat(x + 0.5); }
// Rounding away from zero at the half.
inline int32_t round_away(double x) { return x > 0 ? trunc_sat(x + 0.5) : trunc_sat(x - 0.5); }

// Clamps a signed result into 16-bit codes. For example, 70000 gives 65535 and -5 gives 0.
inline uint16_t to_u16(int32_t v) { return v < 0 ? 0 : v > 65535 ? 65535 : static_cast<uint16_t>(v); }
inline int16_t to_i16(int32_t v) {
  return v < -32768 ? int16_t{-32768} : v > 32767 ? int16_t{32767} : static_cast<int16_t>(v);
}

// Only an upper bound is needed for an unsigned value. For example, limit(2100, 2047) gives 2047
// and limit(12, 2047) gives 12.
inline unsigned limit(unsigned v, unsigned max) { return v > max ? max : v; }

// The intercept of cie_f's linear branch. With it, the two branches meet at the threshold: at t =
// 0.008856 the cube root is about 0.2069, and 7.787 t + 16/116 is also about 0.2069.
constexpr double kSixteenOver116 = 0.13793103448275862;

// The CIE lightness function: cube root above 0.008856, linear below.
inline double cie_f(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + kSixteenOver116; }

// A white-point or scale component the tables can be built from: the
// tables divide by it and take cube roots of ratios to it.
inline bool usable_white(float v) { return std::isfinite(v) && v > 0.0f; }

using kernel::OutState;
using kernel::Takes;
using kernel::init_prologue;
using kernel::keep_record;
using kernel::kill_state;
using kernel::new_state;

// Runs of equal colours are common in images (flat areas, backgrounds), so
// several kernels keep the last pixel's three inputs (slots 1..3) and
// results and copy the results when the next pixel repeats the inputs. The
// memory lives for one call only; the first pixel of a call is always
// converted.
template <class Convert>
inline void apply_with_reuse(uint16_t* pixel, uint16_t count, Convert&& convert) {
  // These hold the inputs of the last converted pixel. Their starting zeros are never compared
  // while have is false.
  uint16_t in0 = 0, in1 = 0, in2 = 0;
  uint16_t out[3] = {0, 0, 0};
  // Without this flag, a first pixel of 0, 0, 0 would match the starting inputs and receive the
  // zero outputs unconverted.
  bool have = false;
  // Pixels are four uint16_t wide. Only slots 1..3 are read and written, and slot 0 passes through
  // unchanged. A count of 0 touches nothing.
  for (; count != 0; --count, pixel += 4) {
    // A copy equals a fresh conversion only when convert depends on the three inputs alone.
    // ZYL_CAM keeps this by deriving its neutral test from x, y and z inside the callback.
    if (!have || pixel[1] != in0 || pixel[2] != in1 || pixel[3] != in2) {
      in0 = pixel[1];
      in1 = pixel[2];
      in2 = pixel[3];
      // The callback fills out. Here the CIECAM97s chain passes convert97, which always reads its
      // caches' rounded values, so a reconverted repeat matches the copy.
      convert(in0, in1, in2, out);
      have = true;
    }
    // Written for every pixel, converted or copied, so the results replace the inputs in place.
    pixel[1] = out[0];
    pixel[2] = out[1];
    pixel[3] = out[2];
  }
}

}  // namespace tw::convert

#endif
