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

// ---- Draft RGB/CMY kernel (compact 4-byte pixels, bytes 1..3).
ZYL_KERNEL int ZYL_InitDraftRGB2CMY(unsigned long* context, zylInitDraftRGB2CMYType* record,
                                    void** state);
ZYL_KERNEL int ZYL_DraftRGB2CMY(unsigned long* context, uint8_t* pixels, void* state,
                                uint16_t count);
ZYL_KERNEL int ZYL_KillDraftRGB2CMY(unsigned long* context, void* state);

#endif
