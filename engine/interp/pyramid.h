// Pyramid interpolation kernels: states and the engine-internal declarations
// of their entries. A 3-input grid comes with a cell-centre table; each cube
// cell is cut into six square pyramids (one per face, apex at the centre),
// each pyramid into two tetrahedra by the face diagonal from the face's
// lowest to its highest corner, and a point is interpolated from the four
// vertices of its tetrahedron.
//
// Ownership: after a successful Init the state owns grid_table,
// centre_table and the tables it allocated (pyramid and product tables of
// the 8-bit states, the cell/position table of the 16-bit state); the
// matching Kill releases them with the state. Every block comes from the
// context's allocator.
//
// The documented fields come first in their documented order; centre_cells,
// appended, records the cells per axis of the centre table the Init was
// given, so an apply refuses a state whose grid no longer matches it.
#ifndef TW_ENGINE_INTERP_PYRAMID_H
#define TW_ENGINE_INTERP_PYRAMID_H

#include <cstdint>

#include "zyl_interp.h"
#include "zyl_kernel.h"

namespace tw::interp {

// Per-axis offset tables: indexes 0..33, so at most 33 grid points per axis.
constexpr int kPyrAxisEntries = 34;
constexpr uint32_t kPyrMaxGridPoints = kPyrAxisEntries - 1;
constexpr uint32_t kPyrMaxGridBits = 5;  // 8-bit grids: 2^5 + 1 = 33 points
static_assert((1u << kPyrMaxGridBits) + 1 == kPyrMaxGridPoints, "per-axis tables fit the grid");

static_assert(sizeof(zylPyrCacheHQType) == 36, "nine 32-bit fields");

// 8-bit grids, word and compact layouts (one state for both).
struct PyrState {
  uint32_t out_channels;             // n: outputs per pixel, bytes per node
  uint32_t grid_bits;                // m: 2^m cells per axis
  uint32_t position_bits;            // inBits - m
  uint32_t full_weight;              // W = 2^position_bits: input levels per cell
  uint8_t* grid_table;               // (2^m + 1)^3 nodes of n bytes
  uint8_t* centre_table;             // (2^m)^3 cells of n bytes
  zylPyrCacheHQType* pyramid_table;  // W^3 records, positions (p1, p2, p3) at p1 + p2 W + p3 W^2
  uint16_t* product_table;           // W rows of 256, row w entry v = w v
  uint32_t grid_axis1[kPyrAxisEntries];    // i P^2 n
  uint32_t grid_axis2[kPyrAxisEntries];    // i P n
  uint32_t centre_axis1[kPyrAxisEntries];  // i (P - 1)^2 n
  uint32_t centre_axis2[kPyrAxisEntries];  // i (P - 1) n
  uint32_t axis3[kPyrAxisEntries];         // i n, grid and centres
  uint8_t cell_position[256][2];           // input value -> (cell, position)
  uint32_t centre_cells;                   // cells per axis of centre_table
};

// 16-bit grids, word layout, inputs of inBits bits.
struct PyrHQState {
  uint32_t top_value;  // L - 1, L = 2^inBits
  uint32_t in_bits;
  uint32_t out_channels;   // n
  uint32_t cell_bits;      // log2 (g - 1)
  uint32_t shift;          // k = log2 s
  uint32_t step;           // s = L / (g - 1), the full weight
  uint16_t* grid_table;    // g^3 nodes of n entries
  uint16_t* centre_table;  // (g - 1)^3 cells of n entries
  uint32_t grid_axis1[kPyrAxisEntries];
  uint32_t grid_axis2[kPyrAxisEntries];
  uint32_t centre_axis1[kPyrAxisEntries];
  uint32_t centre_axis2[kPyrAxisEntries];
  uint32_t axis3[kPyrAxisEntries];
  uint16_t* cell_position;  // L pairs (cell, position)
  uint32_t stride1;         // g^2 n
  uint32_t stride2;         // g n
  uint32_t stride3;         // n
  uint32_t centre_cells;    // cells per axis of centre_table
};

// The largest input of the 16-bit family's cell/position table: L - 1,
// L = s (g - 1) levels, g = stride2 / stride3 points per axis, held to the
// slot range. The workers read it off the grid they are handed, so no word
// of their own is needed for it.
inline uint32_t pyramid_top(uint32_t full_weight, uint32_t stride2, uint32_t stride3) {
  if (stride3 == 0 || stride2 / stride3 < 2) return 0;
  const uint64_t levels = uint64_t{full_weight} * (stride2 / stride3 - 1);
  if (levels == 0) return 0;
  return levels - 1 < 0xFFFF ? static_cast<uint32_t>(levels - 1) : 0xFFFF;
}

}  // namespace tw::interp

// ---- Pyramid choice for one position triple (also used by the legacy
// one-output worker): positions 0..fullWeight - 1, fullWeight below 2^29,
// the entry strides of the three grid axes.
ZYL_INTERNAL void MV(selectPyramid)(zylPyrCacheHQType* record, uint32_t p1, uint32_t p2,
                                    uint32_t p3, uint32_t stride1, uint32_t stride2,
                                    uint32_t stride3, uint32_t fullWeight);

// ---- 8-bit families.
ZYL_KERNEL int ZYL_Init3DtoNDPyrIntrp(unsigned long* context, zylInitPyrIntrpType* record,
                                      void** state);
ZYL_KERNEL int ZYL_3DtoNDPyrInterp(unsigned long* context, uint16_t* pixels, void* state,
                                   uint16_t count);
ZYL_KERNEL int ZYL_Kill3DtoNDPyrIntrp(unsigned long* context, void* state);
ZYL_KERNEL int ZYL_Init3DtoNDPyrIntrpComp(unsigned long* context, zylInitPyrIntrpType* record,
                                          void** state);
ZYL_KERNEL int ZYL_3DtoNDPyrInterpComp(unsigned long* context, uint8_t* pixels, void* state,
                                       uint16_t count);
ZYL_KERNEL int ZYL_Kill3DtoNDPyrIntrpComp(unsigned long* context, void* state);

// Workers of the 8-bit families, one per output form: 3, 4, 5..10 outputs
// and any other count (1 or 2, right-aligned in a 4-slot pixel).
#define TW_PYR_WORKER_8(name, PixelType)                                                           \
  ZYL_INTERNAL void MV(name)(                                                                      \
      PixelType * pixels, uint16_t count, const uint8_t* cellPosition, const uint8_t* grid,        \
      const uint8_t* centres, const zylPyrCacheHQType* pyramids, const uint16_t* products,         \
      const uint32_t* gridAxis1, const uint32_t* gridAxis2, const uint32_t* axis3,                 \
      const uint32_t* centreAxis1, const uint32_t* centreAxis2, uint32_t n, uint32_t positionBits, \
      uint32_t fullWeight)
TW_PYR_WORKER_8(pyrIntrp3x3, uint16_t);
TW_PYR_WORKER_8(pyrIntrp3x4, uint16_t);
TW_PYR_WORKER_8(pyrIntrp3xMulti, uint16_t);
TW_PYR_WORKER_8(pyrIntrp, uint16_t);
TW_PYR_WORKER_8(pyrIntrp3x3Comp, uint8_t);
TW_PYR_WORKER_8(pyrIntrp3x4Comp, uint8_t);
TW_PYR_WORKER_8(pyrIntrp3xMultiComp, uint8_t);
TW_PYR_WORKER_8(pyrIntrpComp, uint8_t);
#undef TW_PYR_WORKER_8

// ---- 16-bit family.
ZYL_KERNEL int ZYL_Init3DtoNDPyrIntrpHQ(unsigned long* context, zylInitIntrpHQType* record,
                                        void** state);
ZYL_KERNEL int ZYL_3DtoNDPyrInterpHQ(unsigned long* context, uint16_t* pixels, void* state,
                                     uint16_t count);
ZYL_KERNEL int ZYL_Kill3DtoNDPyrIntrpHQ(unsigned long* context, void* state);

// Workers of the 16-bit family. `record` is not read (each worker keeps the
// current pixel's choice in its own call); inputs above topValue are clamped
// to it; cellBits is not read; the three strides go to selectPyramid, and
// stride3 is the output count n.
#define TW_PYR_WORKER_HQ(name)                                                               \
  ZYL_INTERNAL void MV(name)(                                                                \
      uint16_t * pixels, uint16_t count, const uint16_t* cellPosition, const uint16_t* grid, \
      const uint16_t* centres, const uint32_t* gridAxis1, const uint32_t* gridAxis2,         \
      const uint32_t* axis3, const uint32_t* centreAxis1, const uint32_t* centreAxis2,       \
      zylPyrCacheHQType* record, uint32_t topValue, uint32_t cellBits, uint32_t shift,       \
      uint32_t fullWeight, uint32_t stride1, uint32_t stride2, uint32_t stride3)
TW_PYR_WORKER_HQ(pyrIntrp3x3DHQ);
TW_PYR_WORKER_HQ(pyrIntrp3x4DHQ);
TW_PYR_WORKER_HQ(pyrIntrp3xMultiHQ);
TW_PYR_WORKER_HQ(pyrIntrpHQ);
#undef TW_PYR_WORKER_HQ

#endif
