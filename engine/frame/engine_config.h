// The two engine builds in one place. libTintwerkC and libTintwerk compile
// the same sources; TW_LEGACY (set by the build and by the library's
// zyl_config.h) picks the legacy one. Every behaviour that differs between
// them is named here, and code uses these names with `if constexpr` so that
// both builds type-check both branches. `#if TW_LEGACY` stays only where a
// declaration differs: a record field, an exported entry that one library
// does not have, a table exported by one library only.
#ifndef TW_ENGINE_FRAME_ENGINE_CONFIG_H
#define TW_ENGINE_FRAME_ENGINE_CONFIG_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_frame.h"
#include "zyl_kernel.h"
#include "zyl_result.h"

namespace tw::config {

inline constexpr bool kLegacy = TW_LEGACY != 0;

// ---- Capacities and identity -------------------------------------------------
// Operation slots of a transform and items of a construction list.
inline constexpr int kMaxOperations = ZYL_MAX_OPERATIONS;
static_assert(kMaxOperations == (kLegacy ? 20 : 35), "operation capacity of the build");
// The engine version word: reported, the ceiling of ZYL_Initialize, the
// version assumed for profiles without private information, the client
// version of descriptors the engine fills in, the compat word of matrices.
inline constexpr uint32_t kEngineVersion = ZYL_ENGINE_VERSION;
// CMM type written into created profiles and looked for among the monitor
// profiles of the system folder.
inline constexpr uint32_t kOwnCmm = kLegacy ? 0x4F545652u /* 'OTVR' */ : 0x51565241u /* 'QVRA' */;

// ---- Matching runtime --------------------------------------------------------
// Pixel maps with 32-bit float samples, and the float colour types "1CHf",
// "3CHf", "4CHf", "XYZf" of colour records.
inline constexpr bool kFloatSamples = !kLegacy;
// Work buffers sized for a stage wider than both sides; the legacy build
// sizes them by the sides and refuses a chain with a wider middle stage.
inline constexpr bool kWideMiddleStages = !kLegacy;
// The black-preservation split also serves RGB destinations (and the black
// kernel writes R = G = B for an 'RGB ' destination).
inline constexpr bool kBlackToRgb = !kLegacy;
// 10:10:10 packed pixels: a host-order word, or (legacy) four bytes most
// significant first.
inline constexpr bool kPacked1010BigEndian = kLegacy;
// The default stream callbacks read and write in pieces of at most 32767
// bytes (legacy) or in one platform call.
inline constexpr bool kStreamInPieces = kLegacy;

// ---- Profile store -----------------------------------------------------------
// Result for a null profile given to the named-colour queries and to
// ZYL_ValidateProfile, and to ZYL_CloseProfile.
inline constexpr int kNullProfileResult = kLegacy ? zylErrMissing : zylErrBadArgument;
inline constexpr int kCloseNullProfileResult = kLegacy ? zylErrMissing : zylOK;
// Mode bits ZYL_OpenProfile keeps, and how many bytes of a file it reads to
// recognise a profile.
inline constexpr uint32_t kOpenModeMask = kLegacy ? 0xFFFFFFFFu : 0x7FFFFFFFu;
inline constexpr uint32_t kMagicProbeBytes = kLegacy ? 148 : 144;
// A lookup-table tag found by the class readers is checked for a usable
// interpolation model before it is reported.
inline constexpr bool kCheckInterpModel = !kLegacy;
// Default viewing conditions derive the adapting luminance from the
// profile's luminance tag; the legacy build takes 16 cd/m2 and a display of
// 80 without reading it.
inline constexpr bool kLuminanceFromProfile = !kLegacy;
// Saving a profile that was opened for reading on demand loads it whole
// first; the legacy build saves only profiles held in memory.
inline constexpr bool kSaveOnDemandProfiles = !kLegacy;
// Byte order: multi-localised descriptions and the private-words tag are
// converted; a PI table needs this many bytes before it is converted.
inline constexpr bool kSwapLocalisedDescriptions = !kLegacy;
inline constexpr uint32_t kPITableMinBytes = kLegacy ? 8 : 16;
// Private operations of kind 10 (their parameters are converted on a byte
// order change); the legacy build leaves such parameters as stored.
inline constexpr bool kOperationKind10 = !kLegacy;
// Private operation sequences with a 3 x 5 masking matrix (operation
// subkinds 1 and 2): the legacy build reads them as masking items, the
// current one refuses them with 1020 and reads only the 3 x 3 matrix. Kept
// so the legacy library goes on reading the profiles it always read.
inline constexpr bool kSequenceMaskingMatrices = kLegacy;

// ---- Creation requests and mappings ------------------------------------------
// Each difference below is kept so that the legacy library answers its
// callers as it always has.
//
// The creation entries keep only the flag bits a build defines
// (ZYL_XFORM_FLAG_MASK); the legacy build hands the caller's word on whole,
// so undefined bits stay in the flags its transforms report.
inline constexpr bool kMaskCreationFlags = !kLegacy;
// A draft gamut check (a check has no draft form) is refused with 1180; the
// legacy build makes it an ordinary check.
inline constexpr bool kRefuseDraftGamutCheck = !kLegacy;
// The large-grid flag counts only with composition: creation drops it when
// the caller did not ask to compose (before the profiles' private
// information may set it). The legacy build keeps it in the flags.
inline constexpr bool kLargeGridNeedsCompose = !kLegacy;
// ZYL_CreateColorMatchingXform and ZYL_GetMappingFromProfile refuse a
// rendering intent outside 1..4 with 1100 at once; the legacy build hands
// it on and lets the mapping's later steps answer.
inline constexpr bool kCheckIntentRange = !kLegacy;
// ZYL_GetMappingFromProfile with a null profile: 1020 in the legacy build,
// 1100 in the current one.
inline constexpr int kNullMappingProfileResult = kLegacy ? zylErrMalformed : zylErrBadArgument;
// The absolute intent (4) as a request of its own: a mapping keeps the
// intent it was asked for, and two tag-based mappings joined under it
// connect through the absolute recipes (both media whites, the kind-42
// item). The legacy build has no absolute-intent item: its mappings take
// intent 4 as relative colorimetric and do not record that 4 was asked, so
// its chains stay the ones it always built.
inline constexpr bool kAbsoluteIntentConnection = !kLegacy;
// The list builder records the widest stage between the two sides, by
// which the drivers size their work buffers (see kWideMiddleStages); the
// legacy builder leaves that word 0, as it always did.
inline constexpr bool kListRecordsWidestStage = !kLegacy;
// Components of the floating-point XYZ end ('XYZf') of a single-profile
// chain: 3, or 0xFFFF (not a space) in the legacy build, which has no
// single-profile transforms to reach it.
inline constexpr uint16_t kFloatXyzChannels = kLegacy ? 0xFFFF : 3;

// ---- PostScript queries ------------------------------------------------------
// The argument checks of the rendering and colour-space queries: the legacy
// build tests the context before the pointers and answers 1115 for a null
// profile, as its intent query does and as its callers expect; the current
// build tests the pointers first and answers 1100.
inline constexpr bool kPsQueriesCheckContextFirst = kLegacy;
// The 8-bit binary-token writer of 1-D tables takes one byte of every four
// (legacy) or of every three (current) from its source, and only the current
// build opens the token with its header; the PostScript each build writes
// has always been read that way.
inline constexpr uint32_t kBin1DStride = kLegacy ? 4 : 3;
inline constexpr bool kBin1DHeader = !kLegacy;

// ---- Kernels and builder -----------------------------------------------------
// Item kinds above 39 (the 16-bit matrix items and the absolute intent's
// source-XYZ-to-destination-Lab item); the legacy binder refuses them.
inline constexpr bool kKindsAbove39 = !kLegacy;
// The float colorimetric matrix modes 7..9 take float XYZ in their first
// operation; the legacy build binds them as 16-bit words.
inline constexpr bool kFloatMatrixModes = !kLegacy;
// A transform record given through the binder's handle is reused; the
// legacy binder always makes a new one.
inline constexpr bool kReuseGivenXform = !kLegacy;

// ---- Multi-stage lookup tables ('mAB ', 'mBA ') ------------------------------
// An identity curve set is recognised only in its plain form (type 0 and a
// gamma of exactly 1); the current build asks the curve reader.
inline constexpr bool kPlainIdentityCurvesOnly = kLegacy;
// The 16-bit model drops plain identity B curves of an 'mAB ' tag, so that
// the matrix ends the chain.
inline constexpr bool kWideIdentityBCurvesDropped = kLegacy;
// The 16-bit model marks its inner 1-D tables as handing over XYZ.
inline constexpr bool kWideInnerTablesMarkXyz = kLegacy;
// The 16-bit model marks its ends on an XYZ side too, identity B curves on
// that side giving way to the matrix; the legacy build marks only a side
// that is not XYZ.
inline constexpr bool kWideXyzEndsMarked = !kLegacy;
// The tag's XYZ side is scaled to and from the half-range form, by the
// matrix or by a scaling item beyond the B curves.
inline constexpr bool kScaleXyzSide = !kLegacy;
// Last entry of the linear segment of the normalised-XYZ-to-Lab tables:
// the legacy build ends it after entry 9 in both precisions; the current
// one after entry 18 (0.008856 x 2047) in the 8-bit table and at 0.008856 x
// the input maximum in the 11-bit one.
inline constexpr int kNormalisedLinearEnd = kLegacy ? 9 : 18;
inline constexpr bool kFixedNormalisedLinearEnd = kLegacy;
// Last mode of an explicit matrix/TRC matrix; higher modes add no item.
inline constexpr unsigned kLastExplicitMatrixMode = kLegacy ? 6 : 10;
// The curve-folding pass keeps curves when the float flag is given.
inline constexpr bool kFloatKeepsCurves = !kLegacy;
// The optimiser's pass over the absolute intent's items.
inline constexpr bool kAbsoluteIntentPass = !kLegacy;
// A 'mft1'/'mft2' table fed XYZ at full range by the mapping before it
// scales that input into its own half-range form.
inline constexpr bool kScaleLutXyzInput = !kLegacy;
// One-dimensional table inversion of float curves (4-byte entries).
inline constexpr bool kFloatCurveInversion = !kLegacy;

}  // namespace tw::config

#endif
