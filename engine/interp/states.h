// Kernel states of the uniform-grid 8-bit interpolation kernels and the
// draft RGB/CMY kernel, and the engine-internal declarations of their
// entries. The transform builder calls the Inits and stores the applies and
// Kills; the PostScript generator reads grid_table (and, for one input,
// l_star_to_y) straight from the state of a composed transform's operation,
// so those fields keep exactly the pointer and values the Init stored.
//
// Ownership: after a successful Init the state owns grid_table,
// product_table and (5 to 10 inputs) offset_tables; the matching Kill
// releases them with the state. Every block comes from the context's
// allocator.
#ifndef TW_ENGINE_INTERP_STATES_H
#define TW_ENGINE_INTERP_STATES_H

#include <cstdint>

#include "zyl_interp.h"
#include "zyl_kernel.h"
#include "zyl_result.h"

namespace tw::interp {

// Rows of the product table: one per weight 0..s, s at most 256.
constexpr int kMaxProductRows = 257;

// 3 and 4 inputs: the per-input offset tables live in the state.
template <int N>
struct UniformState {
  uint16_t out_channels;  // n: entries per node
  uint16_t grid_points;   // g
  uint32_t step;          // s = 256 / (g - 1): input values per cell
  uint32_t shift;         // k = log2 s
  uint32_t corner_offsets[1u << N];
  uint32_t row_index[kMaxProductRows];  // entry offset 256 w of product row w
  uint32_t offset_tables[N][256];       // entry offset of the cell's lower plane
  uint32_t fraction[256];               // position inside the cell, 0..s
  uint8_t* grid_table;
  uint16_t* product_table;  // (s + 1) x 256, row w entry x = w x; null for the MMX Init
};
using Uniform3State = UniformState<3>;
using Uniform4State = UniformState<4>;

// ---- High-precision uniform grids (16-bit entries, inputs of `levels`
// levels). One layout for 1, 3, 4 and 5..10 inputs; the PostScript
// generator reads grid_table, and l_star_to_y of the one-input state.
template <int N>
struct HQUniformState {
  uint32_t out_channels;  // n
  uint32_t levels;        // L = 2^inBits
  uint32_t top;           // L - 1, the largest input value
  uint32_t grid_points;   // g
  uint32_t step;          // s = L / (g - 1)
  uint32_t shift;         // k = log2 s
  uint32_t corner_offsets[1u << N];
  uint32_t* offset_tables;  // N tables of L + 1 entries, first input first
  uint32_t* fraction;       // L + 1 entries, 0..s
  uint16_t* grid_table;
};

// The one-input state carries the L*-to-Y table (11-bit L* code to XYZ Y
// code) in the same block.
constexpr int kHQLStarCodes = 2048;
struct HQOneDimState : HQUniformState<1> {
  uint16_t l_star_to_y[kHQLStarCodes];
};

// ---- Per-axis grids: g_a points along input a. Fractions of axis a are on
// the scale 2^shifts[a] and are brought to the common scale 2^max_shift.
// 8-bit grids, 8-bit inputs: the tables cover v = 0..256.
constexpr int kPerAxisTableSize = 257;
template <int N>
struct PerAxisState {
  uint16_t out_channels;
  uint32_t shifts[N];
  uint32_t max_shift;
  uint32_t corner_offsets[1u << N];
  uint32_t offset_tables[N][kPerAxisTableSize];
  uint32_t fractions[N][kPerAxisTableSize];
  uint8_t* grid_table;
};

// 16-bit grids, inputs of `levels` levels: each block holds N tables of
// L + 1 entries, first input first.
template <int N>
struct PerAxisHQState {
  uint32_t out_channels;
  uint32_t levels;
  uint32_t shifts[N];
  uint32_t max_shift;
  uint32_t corner_offsets[1u << N];
  uint32_t* offset_tables;
  uint32_t* fractions;
  uint16_t* grid_table;
};

// One input; l_star_to_y is not used by the kernels but by the PostScript
// generator (8-bit L* code to XYZ Y code, 0..1023).
struct OneDimState {
  uint16_t out_channels;
  uint16_t grid_points;
  uint32_t step;
  uint32_t shift;
  uint32_t corner_offsets[2];
  uint32_t row_index[kMaxProductRows];
  uint32_t offset_tables[1][256];
  uint32_t fraction[256];
  uint8_t* grid_table;
  uint16_t* product_table;
  uint16_t l_star_to_y[256];
};

// 5 to 10 inputs: the N offset tables (256 entries each, first input first)
// are a block of their own.
template <int N>
struct SimplexState {
  uint16_t out_channels;
  uint16_t grid_points;
  uint32_t step;
  uint32_t shift;
  uint32_t corner_offsets[1u << N];
  uint32_t row_index[kMaxProductRows];
  uint32_t* offset_tables;
  uint32_t fraction[256];
  uint8_t* grid_table;
  uint16_t* product_table;
};

// Draft RGB/CMY kernel, for a 33-point grid of 3-byte nodes.
struct DraftState {
  uint8_t* grid_table;
  uint32_t offset_tables[3][256];
  uint16_t fraction[257];          // v mod 8, then the step 8 itself
  uint16_t product_table[9][256];  // row w entry x = w x + 2 (the + 2 pairs round the sum)
  uint16_t grid_points;
};

// The checks an apply runs before its worker, in their order: the context
// (zylErrNoContext), the state (zylErrNoXform), then each table member the
// state must hold (zylErrMissing).
template <class State, class... Tables>
int check_apply_state(unsigned long* context, const void* state, Tables... tables) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrNoXform;
  const State* st = static_cast<const State*>(state);
  return ((st->*tables == nullptr) || ...) ? zylErrMissing : zylOK;
}

}  // namespace tw::interp

// ---- 3 and 4 inputs, word layout (the 3-input state also serves the compact
// apply; the 4-input Kill also releases the compact 4-input state).
ZYL_KERNEL int ZYL_Init3DtoNDTetraIntrp(unsigned long* context, zylInitTetraIntrpType* record,
                                        void** state);
ZYL_KERNEL int ZYL_3DtoNDTetraInterp(unsigned long* context, uint16_t* pixels, void* state,
                                     uint16_t count);
ZYL_KERNEL int ZYL_Kill3DtoNDTetraIntrp(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_Init4DtoNDTetraIntrp(unsigned long* context, zylInitTetraIntrpType* record,
                                        void** state);
ZYL_KERNEL int ZYL_4DtoNDTetraInterp(unsigned long* context, uint16_t* pixels, void* state,
                                     uint16_t count);
ZYL_KERNEL int ZYL_Kill4DtoNDTetraIntrp(unsigned long* context, void* state);

// Entries no builder binds: a state without product table, and two applies
// that convert nothing and answer zylErrUnsupported once the state is sound.
ZYL_KERNEL int ZYL_Init3DtoNDTetraIntrpMMX(unsigned long* context, zylInitTetraIntrpType* record,
                                           void** state);
ZYL_KERNEL int ZYL_3DtoNDTetraInterpAsm(unsigned long* context, uint16_t* pixels, void* state,
                                        uint16_t count);
ZYL_KERNEL int ZYL_3DtoNDTetraInterpMMX(unsigned long* context, uint16_t* pixels, void* state,
                                        uint16_t count);

ZYL_INTERNAL void MV(tetraIntrp3xND)(uint8_t* pixels, uint16_t count, uint16_t gridPoints,
                                     uint32_t n, uint32_t s, uint32_t k, const uint32_t* t1,
                                     const uint32_t* t2, const uint32_t* t3,
                                     const uint32_t* corners, const uint32_t* rowIndex,
                                     const uint32_t* fraction, const uint8_t* grid,
                                     const uint16_t* products);
ZYL_INTERNAL void MV(tetraIntrp4xND)(uint8_t* pixels, uint16_t count, uint16_t gridPoints,
                                     uint32_t n, uint32_t s, uint32_t k, const uint32_t* t1,
                                     const uint32_t* t2, const uint32_t* t3, const uint32_t* t4,
                                     const uint32_t* corners, const uint32_t* rowIndex,
                                     const uint32_t* fraction, const uint8_t* grid,
                                     const uint16_t* products, uint32_t n2);

// ---- 3 and 4 inputs, compact layout.
ZYL_KERNEL int ZYL_3DtoNDTetraInterpComp(unsigned long* context, uint8_t* pixels, void* state,
                                         uint16_t count);
ZYL_KERNEL int ZYL_Init4DtoNDTetraIntrpComp(unsigned long* context,
                                            zylInitTetraIntrpType* record, void** state);
ZYL_KERNEL int ZYL_4DtoNDTetraInterpComp(unsigned long* context, uint8_t* pixels, void* state,
                                         uint16_t count);
ZYL_KERNEL int ZYL_3DtoNDTetraInterpCompAsm(unsigned long* context, uint8_t* pixels,
                                            void* state, uint16_t count);
ZYL_KERNEL int ZYL_3DtoNDTetraInterpCompMMX(unsigned long* context, uint8_t* pixels,
                                            void* state, uint16_t count);
ZYL_INTERNAL void MV(tetraIntrpComp3xND)(uint8_t* pixels, uint16_t count, uint16_t gridPoints,
                                         uint32_t n, uint32_t s, uint32_t k, const uint32_t* t1,
                                         const uint32_t* t2, const uint32_t* t3,
                                         const uint32_t* corners, const uint32_t* rowIndex,
                                         const uint32_t* fraction, const uint8_t* grid,
                                         const uint16_t* products);
ZYL_INTERNAL void MV(tetraIntrpComp4xND)(uint8_t* pixels, uint16_t count, uint16_t gridPoints,
                                         uint32_t n, uint32_t s, uint32_t k, const uint32_t* t1,
                                         const uint32_t* t2, const uint32_t* t3,
                                         const uint32_t* t4, const uint32_t* corners,
                                         const uint32_t* rowIndex, const uint32_t* fraction,
                                         const uint8_t* grid, const uint16_t* products);

// ---- 5 to 10 inputs, word and compact layouts. The names carry N, so the
// boundary declares them per input count.
#define TW_INTERP_DECLARE_SIMPLEX(N)                                                            \
  ZYL_KERNEL int ZYL_Init##N##DtoNDTetraIntrp(unsigned long* context,                          \
                                              zylInitTetraIntrpType* record, void** state);    \
  ZYL_KERNEL int ZYL_##N##DtoNDTetraInterp(unsigned long* context, uint16_t* pixels,           \
                                           void* state, uint16_t count);                       \
  ZYL_KERNEL int ZYL_Kill##N##DtoNDTetraIntrp(unsigned long* context, void* state);            \
  ZYL_KERNEL int ZYL_Init##N##DtoNDTetraIntrpComp(unsigned long* context,                      \
                                                  zylInitTetraIntrpType* record, void** state); \
  ZYL_KERNEL int ZYL_##N##DtoNDTetraInterpComp(unsigned long* context, uint8_t* pixels,        \
                                               void* state, uint16_t count);                   \
  ZYL_KERNEL int ZYL_Kill##N##DtoNDTetraIntrpComp(unsigned long* context, void* state);        \
  ZYL_INTERNAL void MV(tetraIntrp##N##xND)(                                                     \
      uint8_t* pixels, uint16_t count, uint16_t gridPoints, uint32_t n, uint32_t s, uint32_t k, \
      const uint32_t* offsets, const uint32_t* corners, const uint32_t* rowIndex,               \
      const uint32_t* fraction, const uint8_t* grid, const uint16_t* products);                 \
  ZYL_INTERNAL void MV(tetraIntrp##N##xNDComp)(                                                 \
      uint8_t* pixels, uint16_t count, uint16_t gridPoints, uint32_t n, uint32_t s, uint32_t k, \
      const uint32_t* offsets, const uint32_t* corners, const uint32_t* rowIndex,               \
      const uint32_t* fraction, const uint8_t* grid, const uint16_t* products);
TW_INTERP_DECLARE_SIMPLEX(5)
TW_INTERP_DECLARE_SIMPLEX(6)
TW_INTERP_DECLARE_SIMPLEX(7)
TW_INTERP_DECLARE_SIMPLEX(8)
TW_INTERP_DECLARE_SIMPLEX(9)
TW_INTERP_DECLARE_SIMPLEX(10)
#undef TW_INTERP_DECLARE_SIMPLEX

// ---- 1 input: the triplets are public (zyl_interp.h); the workers here.
ZYL_INTERNAL void MV(_1DtoNDIntrp)(uint8_t* pixels, uint16_t count, uint16_t gridPoints,
                                   uint32_t n, uint32_t s, uint32_t k, const uint32_t* t1,
                                   const uint32_t* corners, const uint32_t* rowIndex,
                                   const uint32_t* fraction, const uint8_t* grid,
                                   const uint16_t* products);
ZYL_INTERNAL void MV(_1DtoNDInterpComp)(uint8_t* pixels, uint16_t count, uint16_t gridPoints,
                                        uint32_t n, uint32_t s, uint32_t k, const uint32_t* t1,
                                        const uint32_t* corners, const uint32_t* rowIndex,
                                        const uint32_t* fraction, const uint8_t* grid,
                                        const uint16_t* products);

// ---- High-precision uniform grids, 1, 3 and 4 inputs: 4-slot pixels of
// whole 16-bit values. The workers, one per input count and output form,
// take the g of the state: inputs above s (g - 1) - 1 are read as that.
#define TW_INTERP_DECLARE_HQ(INIT, APPLY, KILL)                                                \
  ZYL_KERNEL int INIT(unsigned long* context, zylInitIntrpHQType* record, void** state);        \
  ZYL_KERNEL int APPLY(unsigned long* context, uint16_t* pixels, void* state, uint16_t count);  \
  ZYL_KERNEL int KILL(unsigned long* context, void* state);
TW_INTERP_DECLARE_HQ(ZYL_Init1DtoNDIntrpHQ, ZYL_1DtoNDInterpHQ, ZYL_Kill1DtoNDIntrpHQ)
TW_INTERP_DECLARE_HQ(ZYL_Init3DtoNDTetraIntrpHQ, ZYL_3DtoNDTetraInterpHQ,
                     ZYL_Kill3DtoNDTetraIntrpHQ)
TW_INTERP_DECLARE_HQ(ZYL_Init4DtoNDTetraIntrpHQ, ZYL_4DtoNDTetraInterpHQ,
                     ZYL_Kill4DtoNDTetraIntrpHQ)
#undef TW_INTERP_DECLARE_HQ

// Parameter lists of one offset or fraction table per input, t1 .. tN.
#define TW_AXES_1(X) X(1)
#define TW_AXES_3(X) X(1) X(2) X(3)
#define TW_AXES_4(X) TW_AXES_3(X) X(4)
#define TW_AXES_5(X) TW_AXES_4(X) X(5)
#define TW_AXES_6(X) TW_AXES_5(X) X(6)
#define TW_AXES_7(X) TW_AXES_6(X) X(7)
#define TW_AXES_8(X) TW_AXES_7(X) X(8)
#define TW_AXES_9(X) TW_AXES_8(X) X(9)
#define TW_AXES_10(X) TW_AXES_9(X) X(10)
#define TW_OFFSET_PARAM(a) , const uint32_t* t##a
#define TW_FRACTION_PARAM(a) , const uint32_t* f##a
#define TW_COUNT_PARAM , uint32_t n

#define TW_INTERP_DECLARE_HQ_WORKER(N, FORM, TAIL)                                               \
  ZYL_INTERNAL void MV(tetraIntrp##N##x##FORM##DHQ_RunTime)(                                     \
      uint16_t* pixels, uint16_t count, uint16_t gridPoints, uint32_t s,                         \
      uint32_t k TW_AXES_##N(TW_OFFSET_PARAM), const uint32_t* corners,                          \
      const uint32_t* fraction, const uint16_t* grid TAIL);
#define TW_INTERP_DECLARE_HQ_WORKERS(IN)   \
  TW_INTERP_DECLARE_HQ_WORKER(IN, 1, )     \
  TW_INTERP_DECLARE_HQ_WORKER(IN, 3, )     \
  TW_INTERP_DECLARE_HQ_WORKER(IN, 4, )     \
  TW_INTERP_DECLARE_HQ_WORKER(IN, N, TW_COUNT_PARAM)
TW_INTERP_DECLARE_HQ_WORKERS(1)
TW_INTERP_DECLARE_HQ_WORKERS(3)
TW_INTERP_DECLARE_HQ_WORKERS(4)
#undef TW_INTERP_DECLARE_HQ_WORKERS
#undef TW_INTERP_DECLARE_HQ_WORKER

// ---- High-precision uniform grids, 5 to 10 inputs (10-slot input pixels),
// and per-axis grids, 3 to 10 inputs, 8-bit and 16-bit.
#define TW_INTERP_DECLARE_WIDE(N)                                                               \
  ZYL_KERNEL int ZYL_Init##N##DtoNDTetraIntrpHQ(unsigned long* context,                        \
                                                zylInitIntrpHQType* record, void** state);     \
  ZYL_KERNEL int ZYL_##N##DtoNDTetraInterpHQ(unsigned long* context, uint16_t* pixels,         \
                                             void* state, uint16_t count);                     \
  ZYL_KERNEL int ZYL_Kill##N##DtoNDTetraIntrpHQ(unsigned long* context, void* state);          \
  ZYL_INTERNAL void MV(tetraIntrp##N##xNDHQ)(                                                   \
      uint16_t* pixels, uint16_t count, uint16_t gridPoints, uint32_t s, uint32_t k,            \
      const uint32_t* offsets, uint32_t levels, const uint32_t* corners,                        \
      const uint32_t* fraction, const uint16_t* grid, uint32_t n);
#define TW_INTERP_DECLARE_CRV(N)                                                                \
  ZYL_KERNEL int ZYL_Init##N##DtoNDTetraIntrpCrv(unsigned long* context,                       \
                                                 zylInitTetraIntrpCrvType* record,             \
                                                 void** state);                                \
  ZYL_KERNEL int ZYL_##N##DtoNDTetraInterpCrv(unsigned long* context, uint16_t* pixels,        \
                                              void* state, uint16_t count);                    \
  ZYL_KERNEL int ZYL_Kill##N##DtoNDTetraIntrpCrv(unsigned long* context, void* state);         \
  ZYL_INTERNAL void MV(tetraIntrp##N##xNDCrv)(                                                  \
      uint8_t* pixels, uint16_t count, uint32_t n, const uint32_t* shifts,                      \
      uint32_t maxShift TW_AXES_##N(TW_OFFSET_PARAM), const uint32_t* corners                   \
      TW_AXES_##N(TW_FRACTION_PARAM), const uint8_t* grid);                                     \
  ZYL_KERNEL int ZYL_Init##N##DtoNDTetraIntrpCrvHQ(unsigned long* context,                     \
                                                   zylInitIntrpCrvHQType* record,              \
                                                   void** state);                              \
  ZYL_KERNEL int ZYL_##N##DtoNDTetraInterpCrvHQ(unsigned long* context, uint16_t* pixels,      \
                                                void* state, uint16_t count);                  \
  ZYL_KERNEL int ZYL_Kill##N##DtoNDTetraIntrpCrvHQ(unsigned long* context, void* state);       \
  ZYL_INTERNAL void MV(tetraIntrp##N##xNDCrvHQ)(                                                \
      uint16_t* pixels, uint16_t count, uint32_t n, const uint32_t* shifts, uint32_t maxShift,  \
      const uint32_t* corners, uint32_t levels, const uint32_t* offsets,                        \
      const uint32_t* fractions, const uint16_t* grid);
TW_INTERP_DECLARE_CRV(3)
TW_INTERP_DECLARE_CRV(4)
TW_INTERP_DECLARE_WIDE(5) TW_INTERP_DECLARE_CRV(5)
TW_INTERP_DECLARE_WIDE(6) TW_INTERP_DECLARE_CRV(6)
TW_INTERP_DECLARE_WIDE(7) TW_INTERP_DECLARE_CRV(7)
TW_INTERP_DECLARE_WIDE(8) TW_INTERP_DECLARE_CRV(8)
TW_INTERP_DECLARE_WIDE(9) TW_INTERP_DECLARE_CRV(9)
TW_INTERP_DECLARE_WIDE(10) TW_INTERP_DECLARE_CRV(10)
#undef TW_INTERP_DECLARE_CRV
#undef TW_INTERP_DECLARE_WIDE

// ---- Draft RGB/CMY kernel (compact 4-byte pixels, bytes 1..3).
ZYL_KERNEL int ZYL_InitDraftRGB2CMY(unsigned long* context, zylInitDraftRGB2CMYType* record,
                                    void** state);
ZYL_KERNEL int ZYL_DraftRGB2CMY(unsigned long* context, uint8_t* pixels, void* state,
                                uint16_t count);
ZYL_KERNEL int ZYL_KillDraftRGB2CMY(unsigned long* context, void* state);

#endif
