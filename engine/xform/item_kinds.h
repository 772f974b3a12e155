// The item kinds of a construction list: one row each, with everything the
// builder needs to know of a kind. The ItemKind enum, the binder's creator
// rows, the precision setter and the normal-mode scale-down, the release
// of an item's tables, the matrix and table tests of the passes, the chain
// weight and the kinds without a high-precision kernel are all generated
// from TW_ITEM_KINDS below, so a pass says kKindLut16, never 13, and two
// switches over kinds can never disagree.
//
// Columns of a row:
//   kind       the enumerator, and the u32 stored in zylXfromItemType::kind
//   number     the kind's number (fixed: lists, tests and dumps use it)
//   member     the member of zylItemType holding the kind data (bytes: none)
//   tables     the context tables the item owns until a kernel Init takes
//              them over or the list or the item is released (Tables)
//   precision  what its precision words hold and how the precision modes
//              treat them (PrecisionWords)
//   matrix     the part a matrix kind plays in the passes (MatrixRole)
//   weight     its share of the chain weight once bound
//   builds     whether the legacy build has it (Builds)
//   normal, hq its creators on the normal and the high-precision path
//              (bind.h; the borrowed-curve matrices bind through the
//              binder's own functions); null: the path refuses the kind
//              with 1180. Only the binder (bind.cc) expands these two.
//
// A kind number without a row (9, 28 to 31, 33, 34, 37, 41, above 42) is no
// kind: the binder refuses it, the precision setter refuses it, it owns no
// table.
#ifndef TW_ENGINE_XFORM_ITEM_KINDS_H
#define TW_ENGINE_XFORM_ITEM_KINDS_H

#include <cstddef>
#include <cstdint>

#include "frame/engine_config.h"

namespace tw::xform {

// The tables an item of the kind owns.
enum class Tables : uint8_t {
  kNone,
  kFoldedCurve,   // mtrx.inputCurve: the curve the optimiser folded in (or null)
  kGrid,          // intrp.grid and intrp.centre
  kChannelTable,  // updt.table: one 1-D table per channel
  kBlackTables,   // bgucr.tables[4]: C, M, Y removal and K generation
};

// The precision words of the kind. The high-precision mode writes 11 into
// every word; the setter refuses a kind without words it knows.
enum class PrecisionWords : uint8_t {
  kRefused,  // no words the setter knows: refused with 1200
  kNone,     // no words: nothing to write
  kBits,     // each word a bit depth, replaced as asked
  kCapped,   // as kBits, but a word above 12 (ten times a table's depth)
             // becomes 12 in the high-precision mode
  kTenfold,  // as kCapped, and the normal mode divides a word above 12 by
             // ten: the matrix/TRC model writes 80, 100, 120 into these
};

// The part a matrix kind plays in the list passes.
enum class MatrixRole : uint8_t {
  kNone,       // not a matrix
  kChain,      // a matrix the passes merge, fold curves into and give the
               // depths of its neighbours
  kFloatMode,  // made by the explicit float modes; the passes only give it
               // and its neighbours their depths
  kBorrowed,   // borrows its folded curve; the passes leave it alone
};

enum class Builds : uint8_t {
  kBoth,
  kCurrentOnly,  // the legacy binder refuses the kind with 1180
};

// The absolute-intent creators are not declared in the legacy build.
#if TW_LEGACY
#define TW_CURRENT_BUILD_ONLY(creator) nullptr
#else
#define TW_CURRENT_BUILD_ONLY(creator) creator
#endif

// THE LIST, in number order.
// clang-format off
#define TW_ITEM_KINDS(X)                                                                           \
  /* kind, number, member, tables, precision, matrix, weight, builds,                              \
     then the creators: normal, high precision */                                                  \
  X(kKindMatrix,               0,  mtrx,    kFoldedCurve,  kTenfold, kChain,     2, kBoth,         \
    MV(createMtrx16Model), MV(createMtrx16Model))                                                  \
  X(kKindLut,                  1,  intrp,   kGrid,         kBits,    kNone,      3, kBoth,         \
    MV(createIntrpModel), MV(createIntrpHQModel))                                                  \
  X(kKindXYZ2Lab,              2,  xyz2lab, kNone,         kBits,    kNone,      2, kBoth,         \
    MV(createXYZ2LabModel), MV(createXYZ2LabHQModel))                                              \
  X(kKindGamma,                3,  gamma,   kNone,         kTenfold, kNone,      1, kBoth,         \
    MV(createGammaModel), MV(createGammaModel))                                                    \
  X(kKindTable,                4,  updt,    kChannelTable, kTenfold, kNone,      1, kBoth,         \
    MV(createUpdtModel), MV(createUpdtModel))                                                      \
  X(kKindLab2XYZ,              5,  xyz2lab, kNone,         kBits,    kNone,      2, kBoth,         \
    MV(createLab2XYZModel), MV(createLab2XYZHQModel))                                              \
  X(kKindRGB2HLS,              6,  bytes,   kNone,         kNone,    kNone,      2, kBoth,         \
    MV(createRGB2HLSModel), MV(createRGB2HLSHQModel))                                              \
  X(kKindHLS2CMY,              7,  bytes,   kNone,         kNone,    kNone,      2, kBoth,         \
    MV(createHLS2CMYModel), MV(createHLS2CMYHQModel))                                              \
  X(kKindFudge,                8,  updt,    kChannelTable, kBits,    kNone,      1, kBoth,         \
    MV(createFUDGEModel), MV(createFUDGEModel))                                                    \
  X(kKindMasking1,             10, mask,    kNone,         kBits,    kNone,      5, kBoth,         \
    MV(createMaskModel), MV(createMaskHQModel))                                                    \
  X(kKindMasking2,             11, mask,    kNone,         kBits,    kNone,      5, kBoth,         \
    MV(createMaskModel), MV(createMaskHQModel))                                                    \
  X(kKindTable16,              12, updt,    kChannelTable, kBits,    kNone,      1, kBoth,         \
    MV(createUpdt16PrecModel), MV(createUpdtModel))                                                \
  X(kKindLut16,                13, intrp,   kGrid,         kBits,    kNone,      3, kBoth,         \
    MV(createIntrp16PrecModel), MV(createIntrpHQModel))                                            \
  X(kKindKGen,                 14, kgen,    kNone,         kBits,    kNone,      1, kBoth,         \
    MV(createKGenModel), MV(createKGenModel))                                                      \
  X(kKindBgUcr,                15, bgucr,   kBlackTables,  kBits,    kNone,      1, kBoth,         \
    MV(createBgUcrModel), MV(createBgUcrHQModel))                                                  \
  X(kKindBgUcrKRemoval,        16, bgucr,   kBlackTables,  kBits,    kNone,      1, kBoth,         \
    MV(createBgUcrModel), MV(createBgUcrHQModel))                                                  \
  X(kKindBgUcrMin,             17, bgucr,   kBlackTables,  kBits,    kNone,      1, kBoth,         \
    MV(createBgUcrModel), MV(createBgUcrHQModel))                                                  \
  X(kKindGray,                 18, gray,    kNone,         kBits,    kNone,      2, kBoth,         \
    MV(createGrayModel), MV(createGrayModel))                                                      \
  X(kKindColorWarp,            19, warp,    kNone,         kNone,    kNone,      1, kBoth,         \
    MV(createColorWarpModel), MV(createColorWarpHQModel))                                          \
  X(kKindCMY2HLS,              20, bytes,   kNone,         kNone,    kNone,      2, kBoth,         \
    MV(createCMY2HLSModel), MV(createCMY2HLSHQModel))                                              \
  X(kKindHLS2RGB,              21, bytes,   kNone,         kNone,    kNone,      2, kBoth,         \
    MV(createHLS2RGBModel), MV(createHLS2RGBHQModel))                                              \
  X(kKindMatrixGamut,          22, mtrx,    kFoldedCurve,  kBits,    kChain,     2, kBoth,         \
    MV(createMtrx16GamutModel), MV(createMtrx16GamutModel))                                        \
  X(kKindCat94,                23, cat,     kNone,         kBits,    kNone,      2, kBoth,         \
    MV(createCATModel), MV(createCATModel))                                                        \
  X(kKindCam97Forward,         24, fcam,    kNone,         kNone,    kNone,      2, kBoth,         \
    MV(createFCAMModel), MV(createFCAMHQModel))                                                    \
  X(kKindCam97Inverse,         25, fcam,    kNone,         kNone,    kNone,      2, kBoth,         \
    MV(createICAMModel), MV(createICAMHQModel))                                                    \
  X(kKindCam97,                26, cam,     kNone,         kBits,    kNone,      2, kBoth,         \
    MV(createCAMModel), MV(createCAMModel))                                                        \
  X(kKindBlack,                27, black,   kNone,         kBits,    kNone,      2, kBoth,         \
    MV(createBlackModel), MV(createBlackModel))                                                    \
  X(kKindCam02,                32, cam,     kNone,         kBits,    kNone,      2, kBoth,         \
    MV(createCAM02Model), MV(createCAM02Model))                                                    \
  X(kKindXnYnZn2Lab,           35, xyz2lab, kNone,         kBits,    kNone,      2, kBoth,         \
    MV(createXnYnZn2LabModel), MV(createXnYnZn2LabHQModel))                                        \
  X(kKindLab2XnYnZn,           36, xyz2lab, kNone,         kBits,    kNone,      2, kBoth,         \
    MV(createLab2XnYnZnModel), MV(createLab2XnYnZnHQModel))                                        \
  X(kKindMatrixBorrowing,      38, mtrx,    kNone,         kRefused, kBorrowed,  2, kBoth,         \
    bind_borrowed_matrix, nullptr)                                                                 \
  X(kKindMatrixGamutBorrowing, 39, mtrx,    kNone,         kRefused, kBorrowed,  2, kBoth,         \
    bind_borrowed_matrix_gamut, nullptr)                                                           \
  X(kKindMatrixFloat,          40, mtrx,    kFoldedCurve,  kCapped,  kFloatMode, 2, kCurrentOnly,  \
    MV(createMtrx16Model), MV(createMtrx16Model))                                                  \
  X(kKindAbsXYZ2Lab,           42, abs,     kNone,         kBits,    kNone,      2, kCurrentOnly,  \
    TW_CURRENT_BUILD_ONLY(MV(createSrcXYZ2DstLabForAbsModel)),                                     \
    TW_CURRENT_BUILD_ONLY(MV(createSrcXYZ2DstLabForAbsHQModel)))
// clang-format on

enum ItemKind : uint32_t {
#define TW_ITEM_KIND_ENUM(kind, number, ...) kind = number,
  TW_ITEM_KINDS(TW_ITEM_KIND_ENUM)
#undef TW_ITEM_KIND_ENUM
};

// What a kind is, without its creators.
struct KindInfo {
  uint32_t kind;
  Tables tables;
  PrecisionWords precision;
  MatrixRole matrix;
  uint8_t weight;
  Builds builds;
};

inline constexpr KindInfo kKindInfos[] = {
#define TW_ITEM_KIND_INFO(kind, number, member, tables, precision, matrix, weight, builds, ...) \
  {kind, Tables::tables, PrecisionWords::precision, MatrixRole::matrix, weight, Builds::builds},
    TW_ITEM_KINDS(TW_ITEM_KIND_INFO)
#undef TW_ITEM_KIND_INFO
};

// The row of a kind, or null for a number no kind has.
constexpr const KindInfo* kind_info(uint32_t kind) {
  for (const KindInfo& info : kKindInfos)
    if (info.kind == kind) return &info;
  return nullptr;
}

// Whether this build binds items of the kind.
constexpr bool in_this_build(const KindInfo& info) {
  return info.builds == Builds::kBoth || config::kKindsAbove39;
}

constexpr Tables tables_of(uint32_t kind) {
  const KindInfo* info = kind_info(kind);
  return info == nullptr ? Tables::kNone : info->tables;
}
constexpr MatrixRole matrix_role(uint32_t kind) {
  const KindInfo* info = kind_info(kind);
  return info == nullptr ? MatrixRole::kNone : info->matrix;
}

// The matrices the passes merge, fold curves into and match to their
// neighbours (kinds 0 and 22).
constexpr bool is_matrix(uint32_t kind) { return matrix_role(kind) == MatrixRole::kChain; }
// Those and the float-mode matrix (kind 40), for the rules that give a
// matrix next to an adaptation or absolute-intent item its depth.
constexpr bool is_any_matrix(uint32_t kind) {
  return is_matrix(kind) || matrix_role(kind) == MatrixRole::kFloatMode;
}
// Items with one 1-D table per channel (kinds 4, 8, 12).
constexpr bool is_table_1d(uint32_t kind) { return tables_of(kind) == Tables::kChannelTable; }
// Items with a grid (kinds 1, 13).
constexpr bool is_grid(uint32_t kind) { return tables_of(kind) == Tables::kGrid; }

// Weight of one bound item of this kind in the chain weight (0 for kinds
// this build does not bind).
constexpr int kind_weight(uint32_t kind) {
  const KindInfo* info = kind_info(kind);
  return info == nullptr || !in_this_build(*info) ? 0 : info->weight;
}

// True for item kinds without a 16-bit kernel (their high-precision
// creator refuses them): one alive item of such a kind keeps the whole
// chain at normal precision. Read off the binder's creator rows (bind.cc).
bool lacks_hq_kernel(uint32_t kind);

namespace detail {
constexpr bool kinds_in_order() {
  for (size_t i = 1; i < sizeof kKindInfos / sizeof kKindInfos[0]; ++i)
    if (kKindInfos[i - 1].kind >= kKindInfos[i].kind) return false;
  return true;
}
// The legacy difference is named "kinds above 39" in the configuration.
constexpr bool current_only_kinds_above_39() {
  for (const KindInfo& info : kKindInfos)
    if (info.builds == Builds::kCurrentOnly && info.kind <= 39) return false;
  return true;
}
}  // namespace detail

static_assert(detail::kinds_in_order(), "item kinds are listed once each, in number order");
static_assert(detail::current_only_kinds_above_39(),
              "a kind only the current build has must lie above 39 (config::kKindsAbove39)");

}  // namespace tw::xform

#endif
