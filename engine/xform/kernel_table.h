// The kernel table: every Init/apply/Kill binding the transform builder can
// store in an operation slot, one row each, with the operation code it
// stores and what the slot's pixels look like.
//
// Why a table and thunks: an operation slot holds
//   int (*)(unsigned long*, uint16_t*, void*, uint16_t)
// but the compact kernels take uint8_t* pixels and the float kernels float*.
// Storing such a kernel in the slot through a cast pointer makes every call
// a call through a pointer of the wrong function type, which is undefined
// and which clang's -fsanitize=function reports. Each row therefore stores
// slot_apply<F>: F itself when F already has the slot's type, else a thunk of
// the slot's exact type that converts the pixel pointer back to F's own.
// Inits take records of many types; their rows hold an init thunk taking
// void*, and init_kernel<Record>() checks the record type against the row
// before calling it.
//
// The pixel form and the record type of a row are read off the kernel's
// own signature, so a row cannot state them wrongly.
//
// The builder fills slots only through this table, the tests that exercise
// every kernel iterate it, and the static checks at the end make sure every
// operation code the binder emits has a row. A creator binds like this:
//   const chain::ChainShape shape = chain::shape_of(header);  // as the drivers will see it
//   const KernelRow* row = find_kernel(Family::kUniform, inputs, shape.form());
//   if (row == nullptr) return zylErrUnsupported;
//   void* state = nullptr;
//   if (int r = init_kernel(*row, context, &record, &state)) return r;
//   return store_operation(*row, state, &slot_counter, xform);
#ifndef TW_ENGINE_XFORM_KERNEL_TABLE_H
#define TW_ENGINE_XFORM_KERNEL_TABLE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "convert/appearance.h"
#include "convert/convert.h"
#include "frame/chain_shape.h"
#include "frame/engine_config.h"
#include "interp/float_trilinear.h"
#include "interp/pyramid.h"
#include "interp/states.h"
#include "zyl_convert.h"
#include "zyl_interp.h"
#include "zyl_kernel.h"
#include "zyl_result.h"
#include "zyl_xform.h"

namespace tw::xform {

using chain::PixelForm;

// The Init record types, one enumerator each. A kernel whose record type is
// new adds a line here.
#define TW_KERNEL_RECORDS(X)                                    \
  X(kTetraIntrp, zylInitTetraIntrpType)                         \
  X(kTetraIntrpCrv, zylInitTetraIntrpCrvType)                   \
  X(kIntrpHQ, zylInitIntrpHQType)                               \
  X(kIntrpCrvHQ, zylInitIntrpCrvHQType)                         \
  X(kPyrIntrp, zylInitPyrIntrpType)                             \
  X(kTriIntrp, zylInitTriIntrpType)                             \
  X(kDraftRGB2CMY, zylInitDraftRGB2CMYType)                     \
  X(kGray, zylInitGrayType)                                     \
  X(kBlack, zylInitBlackType)                                   \
  X(kMask, zylInitMaskType)                                     \
  X(kGamma, zylInitGammaType)                                   \
  X(kUpdt, zylInitUpdtType)                                     \
  X(kUpdt16Prec, zylInitUpdt16PrecType)                         \
  X(kKGen, zylInitKGenType)                                     \
  X(kBgucr, zylInitBgucrType)                                   \
  X(kXYZ2Lab, zylInitXYZ2LabType)                               \
  X(kLab2XYZ, zylInitLab2XYZType)                               \
  X(kXYZ2LabHQ, zylInitXYZ2LabHQType)                           \
  X(kLab2XYZHQ, zylInitLab2XYZHQType)                           \
  X(kXnYnZn2Lab, zylInitXnYnZn2LabType)                         \
  X(kLab2XnYnZn, zylInitLab2XnYnZnType)                         \
  X(kXnYnZn2LabHQ, zylInitXnYnZn2LabHQType)                     \
  X(kLab2XnYnZnHQ, zylInitLab2XnYnZnHQType)                     \
  X(kSrcXYZ2DstLabForAbs, zylInitSrcXYZ2DstLabForAbsType)       \
  X(kSrcXYZ2DstLabForAbsHQ, zylInitSrcXYZ2DstLabForAbsHQType)   \
  X(kColorWarp, zylInitColorWarpType)                           \
  X(kRGB2HLS, zylInitRGB2HLSType)                               \
  X(kHLS2CMY, zylInitHLS2CMYType)                               \
  X(kMtrx, zylInitMtrxType)                                     \
  X(kCAT, zylInitCATType)                                       \
  X(kFCAM, zylInitFCAMType)                                     \
  X(kICAM, zylInitICAMType)                                     \
  X(kCAM, zylInitCAMType)

enum class RecordType : uint8_t {
#define TW_KERNEL_RECORD_ENUM(name, type) name,
  TW_KERNEL_RECORDS(TW_KERNEL_RECORD_ENUM)
#undef TW_KERNEL_RECORD_ENUM
};

template <class Record>
struct RecordTypeOf;
#define TW_KERNEL_RECORD_TRAIT(name, type)                                                    \
  template <>                                                                                 \
  struct RecordTypeOf<type> : std::integral_constant<RecordType, RecordType::name> {};
TW_KERNEL_RECORDS(TW_KERNEL_RECORD_TRAIT)
#undef TW_KERNEL_RECORD_TRAIT

// The binding families: what an item asks for, before the pixel form and
// the input count pick one row. The builder looks rows up by these.
enum class Family : uint8_t {
  kUniform,        // 8-bit uniform grid; float form: trilinear / quadrilinear
  kUniformHQ,      // 16-bit uniform grid (high precision and 16-bit precision tables)
  kPerAxis,        // 8-bit grid with per-axis grid points
  kPerAxisHQ,      // 16-bit grid with per-axis grid points
  kPyramid,        // 8-bit grid with cell centres
  kPyramidHQ,      // 16-bit grid with cell centres
  kDraft,          // draft RGB/CMY grid
  kMatrix,         // matrix; float form for the float colorimetric modes
  kMatrixGamut,    // matrix with out-of-gamut flag
  kXYZ2Lab,
  kXYZ2LabHQ,
  kLab2XYZ,
  kLab2XYZHQ,
  kGammaTable,     // parametric curves built into per-channel tables
  kTable,          // per-channel tables
  kTable16Prec,    // per-channel tables with differing input and output bits
  kFudge,          // three-channel table that leaves grays alone
  kRGB2HLS,
  kCMY2HLS,
  kHLS2CMY,
  kHLS2RGB,
  kMasking,
  kKGen,
  kBgucrLut,
  kBgucrKRemoval,
  kBgucrMin,
  kGray2XYZ,
  kGray2Lab,
  kLab2Gray,
  kXYZ2Gray,
  kColorWarp,
  kBlack,
  kXnYnZn2Lab,
  kXnYnZn2LabHQ,
  kLab2XnYnZn,
  kLab2XnYnZnHQ,
  kAbsXYZ2Lab,     // source XYZ to destination Lab, absolute intent
  kAbsXYZ2LabHQ,
  kCAT,            // CIE 1994 chromatic adaptation
  kFCAM,           // CIECAM97s forward
  kICAM,           // CIECAM97s inverse
  kCAM,            // CIECAM97s chain
  kCAM02,          // CIECAM02 chain
  kUniform16Prec,  // 16-bit uniform grid of 5 to 10 inputs bound for a 16-bit-precision
                   // table on the normal path: the high-precision kernel under its own code
};

using InitSlot = int (*)(unsigned long* context, void* record, void** state);

struct KernelRow {
  const char* name;  // the apply's name, for diagnosis
  int16_t op_code;   // stored in the slot; names the kernel, never read back
  Family family;
  uint8_t inputs;    // channels the apply reads; 0: as the Init record says
  PixelForm form;    // from the apply's pixel type
  RecordType record; // from the Init's record type
  InitSlot init;
  zylKernelApply apply;  // the slot's exact type
  zylKernelKill kill;
};

namespace detail {

template <class F>
struct InitTraits;
template <class R>
struct InitTraits<int (*)(unsigned long*, R*, void**)> {
  using Record = std::remove_const_t<R>;
};

template <class F>
struct ApplyTraits;
template <class P>
struct ApplyTraits<int (*)(unsigned long*, P*, void*, uint16_t)> {
  using Pixel = P;
};

template <class P>
constexpr PixelForm form_of() {
  static_assert(std::is_same_v<P, uint16_t> || std::is_same_v<P, uint8_t> ||
                    std::is_same_v<P, float>,
                "an apply takes 16-bit slots, bytes or floats");
  if constexpr (std::is_same_v<P, uint16_t>) return PixelForm::kWord;
  else if constexpr (std::is_same_v<P, uint8_t>) return PixelForm::kCompact;
  else return PixelForm::kFloat;
}

template <auto F>
int init_slot(unsigned long* context, void* record, void** state) {
  using Record = typename InitTraits<decltype(F)>::Record;
  return F(context, static_cast<Record*>(record), state);
}

// The slot passes the run as uint16_t*; the buffer behind it holds the
// kernel's own pixel type, so converting the pointer back is exact.
template <auto F>
int apply_slot(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  using Pixel = typename ApplyTraits<decltype(F)>::Pixel;
  return F(context, reinterpret_cast<Pixel*>(pixels), state, count);
}

}  // namespace detail

template <auto F>
constexpr zylKernelApply slot_apply() {
  if constexpr (std::is_same_v<decltype(F), zylKernelApply>)
    return F;
  else
    return &detail::apply_slot<F>;
}

template <auto Init, auto Apply, auto Kill>
constexpr KernelRow kernel_row(const char* name, int16_t op_code, Family family, int inputs) {
  using Record = typename detail::InitTraits<decltype(Init)>::Record;
  using Pixel = typename detail::ApplyTraits<decltype(Apply)>::Pixel;
  static_assert(std::is_same_v<decltype(Kill), zylKernelKill>, "a Kill has the slot's type");
  return KernelRow{name,
                   op_code,
                   family,
                   static_cast<uint8_t>(inputs),
                   detail::form_of<Pixel>(),
                   RecordTypeOf<Record>::value,
                   &detail::init_slot<Init>,
                   slot_apply<Apply>(),
                   Kill};
}

// One row: operation code, family, inputs (0: the record says), Init,
// apply, Kill.
#define TW_KERNEL(code, family, inputs, init, apply, kill) \
  kernel_row<init, apply, kill>(#apply, code, Family::family, inputs)

// Per-channel table applies for 1 and 3 to 10 channels, from one Init and
// Kill, with the operation codes of the word, float or 16-bit-precision
// applies.
#define TW_TABLE_ROWS(family, init, kill, prefix, suffix, c1, c3, c4, c5, c6, c7, c8, c9, c10) \
  TW_KERNEL(c1, family, 1, init, prefix##1D##suffix, kill),                                    \
  TW_KERNEL(c3, family, 3, init, prefix##3D##suffix, kill),                                    \
  TW_KERNEL(c4, family, 4, init, prefix##4D##suffix, kill),                                    \
  TW_KERNEL(c5, family, 5, init, prefix##5D##suffix, kill),                                    \
  TW_KERNEL(c6, family, 6, init, prefix##6D##suffix, kill),                                    \
  TW_KERNEL(c7, family, 7, init, prefix##7D##suffix, kill),                                    \
  TW_KERNEL(c8, family, 8, init, prefix##8D##suffix, kill),                                    \
  TW_KERNEL(c9, family, 9, init, prefix##9D##suffix, kill),                                    \
  TW_KERNEL(c10, family, 10, init, prefix##10D##suffix, kill)

// The 8-bit uniform-grid kernels for N = 5..10 inputs, word and compact.
#define TW_SIMPLEX_ROWS(N, word_code, compact_code)                                  \
  TW_KERNEL(word_code, kUniform, N, ZYL_Init##N##DtoNDTetraIntrp,                    \
            ZYL_##N##DtoNDTetraInterp, ZYL_Kill##N##DtoNDTetraIntrp),                \
  TW_KERNEL(compact_code, kUniform, N, ZYL_Init##N##DtoNDTetraIntrpComp,             \
            ZYL_##N##DtoNDTetraInterpComp, ZYL_Kill##N##DtoNDTetraIntrpComp)

// The 16-bit uniform-grid, 8-bit per-axis and 16-bit per-axis kernels for
// N = 3..10 inputs, word layout.
#define TW_AXIS_ROWS(N, uniform_hq_code, per_axis_code, per_axis_hq_code)                   \
  TW_KERNEL(uniform_hq_code, kUniformHQ, N, ZYL_Init##N##DtoNDTetraIntrpHQ,                 \
            ZYL_##N##DtoNDTetraInterpHQ, ZYL_Kill##N##DtoNDTetraIntrpHQ),                   \
  TW_KERNEL(per_axis_code, kPerAxis, N, ZYL_Init##N##DtoNDTetraIntrpCrv,                    \
            ZYL_##N##DtoNDTetraInterpCrv, ZYL_Kill##N##DtoNDTetraIntrpCrv),                 \
  TW_KERNEL(per_axis_hq_code, kPerAxisHQ, N, ZYL_Init##N##DtoNDTetraIntrpCrvHQ,             \
            ZYL_##N##DtoNDTetraInterpCrvHQ, ZYL_Kill##N##DtoNDTetraIntrpCrvHQ)

// THE LIST. Adding a kernel is one row here (its header included above):
//   TW_KERNEL(code, family, inputs, Init, apply, Kill),
// then take its operation code out of kPendingOpCodes below (the build
// fails while a code is both pending and served). A new record type also
// gets a line in TW_KERNEL_RECORDS; rows for one build only go in the
// kLegacy-dependent list at the end. The kernel-table test then runs the
// new row through Init, apply and Kill; give its record type a fixture there.
inline constexpr KernelRow kKernelRows[] = {
    // Interpolation, 8-bit uniform grids.
    TW_KERNEL(110, kUniform, 1, ZYL_Init1DtoNDIntrp, ZYL_1DtoNDInterp, ZYL_Kill1DtoNDIntrp),
    TW_KERNEL(111, kUniform, 1, ZYL_Init1DtoNDIntrpComp, ZYL_1DtoNDInterpComp,
              ZYL_Kill1DtoNDIntrp),
    TW_KERNEL(48, kUniform, 3, ZYL_Init3DtoNDTetraIntrp, ZYL_3DtoNDTetraInterp,
              ZYL_Kill3DtoNDTetraIntrp),
    TW_KERNEL(43, kUniform, 3, ZYL_Init3DtoNDTetraIntrp, ZYL_3DtoNDTetraInterpComp,
              ZYL_Kill3DtoNDTetraIntrp),
    TW_KERNEL(107, kUniform, 4, ZYL_Init4DtoNDTetraIntrp, ZYL_4DtoNDTetraInterp,
              ZYL_Kill4DtoNDTetraIntrp),
    TW_KERNEL(108, kUniform, 4, ZYL_Init4DtoNDTetraIntrpComp, ZYL_4DtoNDTetraInterpComp,
              ZYL_Kill4DtoNDTetraIntrp),
    TW_SIMPLEX_ROWS(5, 113, 115),
    TW_SIMPLEX_ROWS(6, 116, 118),
    TW_SIMPLEX_ROWS(7, 119, 121),
    TW_SIMPLEX_ROWS(8, 122, 124),
    TW_SIMPLEX_ROWS(9, 125, 127),
    TW_SIMPLEX_ROWS(10, 128, 130),

    // Interpolation, 16-bit uniform grids and per-axis grids. The 16-bit
    // precision binder stores 149..154 for the uniform 5..10-input kernels
    // as well; the per-axis rows carry those codes here.
    TW_KERNEL(112, kUniformHQ, 1, ZYL_Init1DtoNDIntrpHQ, ZYL_1DtoNDInterpHQ,
              ZYL_Kill1DtoNDIntrpHQ),
    TW_AXIS_ROWS(3, 104, 48, 104),
    TW_AXIS_ROWS(4, 109, 107, 109),
    TW_AXIS_ROWS(5, 114, 113, 149),
    TW_AXIS_ROWS(6, 117, 116, 150),
    TW_AXIS_ROWS(7, 120, 119, 151),
    TW_AXIS_ROWS(8, 123, 122, 152),
    TW_AXIS_ROWS(9, 126, 125, 153),
    TW_AXIS_ROWS(10, 129, 128, 154),
    // The uniform 16-bit kernels of 5..10 inputs under the codes the
    // 16-bit-precision binder stores for them.
    TW_KERNEL(149, kUniform16Prec, 5, ZYL_Init5DtoNDTetraIntrpHQ, ZYL_5DtoNDTetraInterpHQ,
              ZYL_Kill5DtoNDTetraIntrpHQ),
    TW_KERNEL(150, kUniform16Prec, 6, ZYL_Init6DtoNDTetraIntrpHQ, ZYL_6DtoNDTetraInterpHQ,
              ZYL_Kill6DtoNDTetraIntrpHQ),
    TW_KERNEL(151, kUniform16Prec, 7, ZYL_Init7DtoNDTetraIntrpHQ, ZYL_7DtoNDTetraInterpHQ,
              ZYL_Kill7DtoNDTetraIntrpHQ),
    TW_KERNEL(152, kUniform16Prec, 8, ZYL_Init8DtoNDTetraIntrpHQ, ZYL_8DtoNDTetraInterpHQ,
              ZYL_Kill8DtoNDTetraIntrpHQ),
    TW_KERNEL(153, kUniform16Prec, 9, ZYL_Init9DtoNDTetraIntrpHQ, ZYL_9DtoNDTetraInterpHQ,
              ZYL_Kill9DtoNDTetraIntrpHQ),
    TW_KERNEL(154, kUniform16Prec, 10, ZYL_Init10DtoNDTetraIntrpHQ, ZYL_10DtoNDTetraInterpHQ,
              ZYL_Kill10DtoNDTetraIntrpHQ),

    TW_KERNEL(21, kDraft, 3, ZYL_InitDraftRGB2CMY, ZYL_DraftRGB2CMY, ZYL_KillDraftRGB2CMY),
    TW_KERNEL(7, kUniform, 3, ZYL_InitFloat3DtoNDTriIntrp, ZYL_Float3DtoNDTriInterp,
              ZYL_KillFloat3DtoNDTriIntrp),
    TW_KERNEL(6, kUniform, 4, ZYL_InitFloat4DtoNDTriIntrp, ZYL_Float4DtoNDTriInterp,
              ZYL_KillFloat4DtoNDTriIntrp),

    // Interpolation, grids with cell centres.
    TW_KERNEL(31, kPyramid, 3, ZYL_Init3DtoNDPyrIntrp, ZYL_3DtoNDPyrInterp,
              ZYL_Kill3DtoNDPyrIntrp),
    TW_KERNEL(32, kPyramid, 3, ZYL_Init3DtoNDPyrIntrpComp, ZYL_3DtoNDPyrInterpComp,
              ZYL_Kill3DtoNDPyrIntrpComp),
    TW_KERNEL(103, kPyramidHQ, 3, ZYL_Init3DtoNDPyrIntrpHQ, ZYL_3DtoNDPyrInterpHQ,
              ZYL_Kill3DtoNDPyrIntrpHQ),

    // Matrices.
    TW_KERNEL(161, kMatrix, 3, ZYL_InitMtrx16, ZYL_Mtrx16, ZYL_KillMtrx16),
    TW_KERNEL(8, kMatrix, 3, ZYL_InitFloatMtrx, ZYL_FloatMtrx, ZYL_KillFloatMtrx),
    TW_KERNEL(162, kMatrixGamut, 3, ZYL_InitMtrx16, ZYL_Mtrx16Gamut, ZYL_KillMtrx16),

    // PCS conversions.
    TW_KERNEL(39, kXYZ2Lab, 3, ZYL_InitXYZ2Lab, ZYL_XYZ2Lab, ZYL_KillXYZ2Lab),
    TW_KERNEL(12, kXYZ2Lab, 3, ZYL_InitFloatXYZ2Lab, ZYL_FloatXYZ2Lab, ZYL_KillFloatXYZ2Lab),
    TW_KERNEL(105, kXYZ2LabHQ, 3, ZYL_InitXYZ2LabHQ, ZYL_XYZ2LabHQ, ZYL_KillXYZ2LabHQ),
    TW_KERNEL(13, kLab2XYZ, 3, ZYL_InitLab2XYZ, ZYL_Lab2XYZ, ZYL_KillLab2XYZ),
    TW_KERNEL(5, kLab2XYZ, 3, ZYL_InitFloatLab2XYZ, ZYL_FloatLab2XYZ, ZYL_KillFloatLab2XYZ),
    TW_KERNEL(106, kLab2XYZHQ, 3, ZYL_InitLab2XYZHQ, ZYL_Lab2XYZHQ, ZYL_KillLab2XYZHQ),
    TW_KERNEL(158, kXnYnZn2Lab, 3, ZYL_InitXnYnZn2Lab, ZYL_XnYnZn2Lab, ZYL_KillXnYnZn2Lab),
    TW_KERNEL(159, kXnYnZn2LabHQ, 3, ZYL_InitXnYnZn2LabHQ, ZYL_XnYnZn2LabHQ,
              ZYL_KillXnYnZn2LabHQ),
    TW_KERNEL(157, kLab2XnYnZn, 3, ZYL_InitLab2XnYnZn, ZYL_Lab2XnYnZn, ZYL_KillLab2XnYnZn),
    TW_KERNEL(160, kLab2XnYnZnHQ, 3, ZYL_InitLab2XnYnZnHQ, ZYL_Lab2XnYnZnHQ,
              ZYL_KillLab2XnYnZnHQ),

    // Chromatic adaptation and appearance models.
    TW_KERNEL(54, kCAT, 3, ZYL_InitCAT, ZYL_CAT, ZYL_KillCAT),
    TW_KERNEL(55, kFCAM, 3, ZYL_InitFCAM, ZYL_FCAM, ZYL_KillFCAM),
    TW_KERNEL(56, kICAM, 3, ZYL_InitICAM, ZYL_ICAM, ZYL_KillICAM),
    TW_KERNEL(57, kCAM, 3, ZYL_InitCAM, ZYL_CAM, ZYL_KillCAM),
    TW_KERNEL(59, kCAM02, 3, ZYL_InitCAM02, ZYL_CAM02, ZYL_KillCAM02),

    // Tone curves and per-channel tables.
    TW_KERNEL(4, kGammaTable, 0, ZYL_InitFloatGamma, ZYL_FloatGamma, ZYL_KillFloatGamma),
    TW_TABLE_ROWS(kGammaTable, ZYL_InitGamma, ZYL_KillUpdt, ZYL_2B, Updt,
                  33, 34, 35, 131, 132, 133, 134, 135, 136),
    TW_TABLE_ROWS(kTable, ZYL_InitUpdt, ZYL_KillUpdt, ZYL_2B, Updt,
                  33, 34, 35, 131, 132, 133, 134, 135, 136),
    TW_TABLE_ROWS(kTable, ZYL_InitFloatUpdt, ZYL_KillFloatUpdt, ZYL_Float2B, Updt,
                  9, 10, 11, 137, 138, 139, 140, 141, 142),
    TW_TABLE_ROWS(kTable16Prec, ZYL_InitUpdt16Prec, ZYL_KillUpdt16Prec, ZYL_2B, Updt16Prec,
                  36, 37, 38, 143, 144, 145, 146, 147, 148),
    TW_KERNEL(3, kFudge, 3, ZYL_InitUpdt, ZYL_busFudge, ZYL_KillUpdt),

    // Device colours.
    TW_KERNEL(0, kRGB2HLS, 3, ZYL_InitRGB2HLS, ZYL_RGB2HLS, ZYL_KillRGB2HLS),
    TW_KERNEL(40, kCMY2HLS, 3, ZYL_InitRGB2HLS, ZYL_CMY2HLS, ZYL_KillRGB2HLS),
    TW_KERNEL(2, kHLS2CMY, 3, ZYL_InitHLS2CMY, ZYL_HLS2CMY, ZYL_KillHLS2CMY),
    TW_KERNEL(41, kHLS2RGB, 3, ZYL_InitHLS2CMY, ZYL_HLS2RGB, ZYL_KillHLS2CMY),
    TW_KERNEL(42, kColorWarp, 3, ZYL_InitColorWarp, ZYL_ColorWarp, ZYL_KillColorWarp),
    TW_KERNEL(29, kMasking, 3, ZYL_InitMasking, ZYL_Masking, ZYL_KillMasking),
    TW_KERNEL(28, kKGen, 3, ZYL_InitKGen_minCMY, ZYL_kgenMinCMY, ZYL_KillKGen),
    TW_KERNEL(16, kBgucrLut, 4, ZYL_InitBgucr, ZYL_bgucrLut, ZYL_KillBgucr),
    TW_KERNEL(17, kBgucrKRemoval, 4, ZYL_InitBgucr, ZYL_bgucrKRemoval, ZYL_KillBgucr),
    TW_KERNEL(18, kBgucrMin, 4, ZYL_InitBgucr, ZYL_bgucrMin, ZYL_KillBgucr),
    TW_KERNEL(22, kGray2XYZ, 1, ZYL_InitGray, ZYL_gray2xyz, ZYL_KillGray),
    TW_KERNEL(23, kGray2Lab, 1, ZYL_InitGray, ZYL_gray2lab, ZYL_KillGray),
    TW_KERNEL(25, kLab2Gray, 3, ZYL_InitGray, ZYL_lab2gray, ZYL_KillGray),
    TW_KERNEL(24, kXYZ2Gray, 3, ZYL_InitGray, ZYL_xyz2gray, ZYL_KillGray),
    TW_KERNEL(58, kBlack, 3, ZYL_InitBlack, ZYL_lab2black, ZYL_KillBlack),
};

// Rows of the current build only: the legacy build has no absolute-intent
// item.
#if !TW_LEGACY
inline constexpr KernelRow kCurrentOnlyRows[] = {
    TW_KERNEL(158, kAbsXYZ2Lab, 3, ZYL_InitSrcXYZ2DstLabForAbs, ZYL_XnYnZn2Lab,
              ZYL_KillXnYnZn2Lab),
    TW_KERNEL(159, kAbsXYZ2LabHQ, 3, ZYL_InitSrcXYZ2DstLabForAbsHQ, ZYL_XnYnZn2LabHQ,
              ZYL_KillXnYnZn2LabHQ),
};
#endif

#undef TW_AXIS_ROWS
#undef TW_SIMPLEX_ROWS
#undef TW_TABLE_ROWS
#undef TW_KERNEL

// Every operation code the binder stores, and the ones whose kernels are not
// built yet. A code leaves the pending list in the same change that adds
// its row.
inline constexpr int16_t kBinderOpCodes[] = {
    0,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  16,  17,  18,  21,
    22,  23,  24,  25,  28,  29,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,
    42,  43,  48,  54,  55,  56,  57,  58,  59,  103, 104, 105, 106, 107, 108, 109, 110,
    111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
    128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144,
    145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 157, 158, 159, 160, 161, 162,
};
// Every binder code has its kernel now; a code whose kernel is not built yet
// goes here until its row is added.
inline constexpr std::array<int16_t, 0> kPendingOpCodes{};

// The rows of this build, in order.
class KernelRows {
 public:
  constexpr size_t size() const {
    return std::size(kKernelRows) + current_only_count();
  }
  constexpr const KernelRow& operator[](size_t i) const {
#if !TW_LEGACY
    if (i >= std::size(kKernelRows)) return kCurrentOnlyRows[i - std::size(kKernelRows)];
#endif
    return kKernelRows[i];
  }
  struct Iterator {
    const KernelRows* rows;
    size_t i;
    constexpr const KernelRow& operator*() const { return (*rows)[i]; }
    constexpr Iterator& operator++() { ++i; return *this; }
    constexpr bool operator!=(const Iterator& other) const { return i != other.i; }
  };
  constexpr Iterator begin() const { return {this, 0}; }
  constexpr Iterator end() const { return {this, size()}; }

 private:
  static constexpr size_t current_only_count() {
#if !TW_LEGACY
    return std::size(kCurrentOnlyRows);
#else
    return 0;
#endif
  }
};
inline constexpr KernelRows kKernels{};

// The row for a family, input count (0 for families whose rows say 0) and
// pixel form, or null when the build has none.
constexpr const KernelRow* find_kernel(Family family, int inputs, PixelForm form) {
  for (const KernelRow& row : kKernels)
    if (row.family == family && row.inputs == inputs && row.form == form) return &row;
  return nullptr;
}

// Calls the row's Init with a record of the type the row was made for;
// another record type is the caller's fault and is refused.
template <class Record>
int init_kernel(const KernelRow& row, unsigned long* context, Record* record, void** state) {
  if (row.record != RecordTypeOf<std::remove_const_t<Record>>::value) return zylErrBadArgument;
  return row.init(context, const_cast<std::remove_const_t<Record>*>(record), state);
}

// Stores a kernel that init_kernel() has set up in the next operation slot
// (the binder's slot counter) and raises the counter and the record's
// opCount. A full record answers zylErrListFull (1240) and stores nothing; the
// binder checks the counter before the Init too, so the state is never
// orphaned there.
inline int store_operation(const KernelRow& row, void* state, int* slot_counter,
                           zylXformOperType* xform) {
  if (*slot_counter < 0 || *slot_counter >= config::kMaxOperations) return zylErrListFull;
  const int slot = *slot_counter;
  xform->opCode[slot] = row.op_code;
  xform->apply[slot] = row.apply;
  xform->kill[slot] = row.kill;
  xform->state[slot] = state;
  *slot_counter = slot + 1;
  xform->opCount = static_cast<uint16_t>(slot + 1);
  return zylOK;
}

namespace detail {
constexpr bool has_row(int16_t code) {
  for (const KernelRow& row : kKernels)
    if (row.op_code == code) return true;
  return false;
}
constexpr bool is_pending(int16_t code) {
  for (int16_t pending : kPendingOpCodes)
    if (pending == code) return true;
  return false;
}
constexpr bool every_code_served() {
  for (int16_t code : kBinderOpCodes)
    if (!has_row(code) && !is_pending(code)) return false;
  return true;
}
constexpr bool no_pending_code_served() {
  for (int16_t code : kPendingOpCodes)
    if (has_row(code)) return false;
  return true;
}
constexpr bool every_row_a_binder_code() {
  for (const KernelRow& row : kKernels) {
    bool known = false;
    for (int16_t code : kBinderOpCodes) known = known || code == row.op_code;
    if (!known) return false;
  }
  return true;
}
// The builder finds a row by family, inputs and form; two rows with the
// same key would make the second unreachable.
constexpr bool keys_unique() {
  for (size_t i = 0; i < kKernels.size(); ++i)
    for (size_t j = i + 1; j < kKernels.size(); ++j)
      if (kKernels[i].family == kKernels[j].family && kKernels[i].inputs == kKernels[j].inputs &&
          kKernels[i].form == kKernels[j].form)
        return false;
  return true;
}
}  // namespace detail

static_assert(detail::every_code_served(), "an operation code the binder emits has no row");
static_assert(detail::no_pending_code_served(), "a served code is still listed as pending");
static_assert(detail::every_row_a_binder_code(), "a row's operation code is not a binder code");
static_assert(detail::keys_unique(), "two rows share family, inputs and pixel form");

}  // namespace tw::xform

#endif
