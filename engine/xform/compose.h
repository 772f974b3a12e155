// Grid composition: a bound chain sampled on a regular grid of its inputs
// and replaced by one grid operation (or by the draft RGB/CMY operation),
// so that matching runs one interpolation per pixel. The grid writers also
// serve the device-link builder, which samples cell centres with them.
//
// Ownership: the composers take a record that holds a bound chain and leave
// it holding one operation that owns the sampled table; on failure the
// table is freed, the chain may be gone, and the caller releases the record.
// genComposeOper*/genDraftOper take over `table` only when they succeed.
#ifndef TW_ENGINE_XFORM_COMPOSE_H
#define TW_ENGINE_XFORM_COMPOSE_H

#include <cstdint>

#include "xform/items.h"
#include "zyl_interp.h"
#include "zyl_pixmap.h"

// centre is the binder's centre value: -1 for a three-input transform, else 0.
ZYL_INTERNAL int MV(createComposeOperation)(unsigned long* context,
                                            zylXformOperType** xformHandle, int centre,
                                            unsigned long flags);
ZYL_INTERNAL int MV(createComposeOperationHQ)(unsigned long* context,
                                              zylXformOperType** xformHandle, int centre,
                                              unsigned long flags);

// The 8-bit grid image: `nodes` nodes of `inputs` bytes each in `buffer`,
// last input fastest, axis values start, start + d, ... up to 256 (stored
// as 255) with d = 256 / (points - 1); the destination map converts the
// same buffer in place to `dstBytesPerPixel` bytes a node.
ZYL_INTERNAL int MV(genGridImage)(zylExPixmap* src, zylExPixmap* dst, int inputs, int outputs,
                                  uint8_t* buffer, int points, uint32_t nodes,
                                  int dstBytesPerPixel, int start);
// The 16-bit grid image at `bits` precision: `points` values 0, d, 2d, ...
// (d = 2^bits / (points - 1), each clamped to 2^bits - 1), or with
// `startFlag` the centres d/2 + k d of `points` cells (d = 2^bits / points).
ZYL_INTERNAL int MV(genGridImageHQ)(zylExPixmap* src, zylExPixmap* dst, int inputs, int outputs,
                                    uint16_t* buffer, int points, uint32_t nodes, int startFlag,
                                    int bits);

ZYL_INTERNAL int MV(genComposeOper)(unsigned long* context, zylXformOperType* xform,
                                    void* table, void* centreTable, int inputs, int outputs,
                                    unsigned long flags, int points);
ZYL_INTERNAL int MV(genComposeOperHQ)(unsigned long* context, zylXformOperType* xform,
                                      void* table, void* centreTable, int inputs, int outputs,
                                      unsigned long flags, int points, int inBits, int outBits);
ZYL_INTERNAL int MV(genDraftOper)(unsigned long* context, zylXformOperType* xform, void* table,
                                  int inputs, int outputs, unsigned long flags);
ZYL_INTERNAL int MV(genDraftOperHQ)(unsigned long* context, zylXformOperType* xform, void* table,
                                    int inputs, int outputs, unsigned long flags);

namespace tw::xform {

// Points per input axis of a composed or sampled grid: `centre_value` is -1
// for three-input transforms (17 points, 33 with 0x20, unless draft).
int compose_grid_points(int inputs, uint32_t flags, int centre_value);

// The draft operation's Init record over the 33-point `table`: direction
// +1 between equal spaces, -1 between RGB and CMY (the kernel itself does
// not read it); 1180 unless both spaces are RGB or CMY.
int draft_record(const zylXformOperType& xform, uint8_t* table, zylInitDraftRGB2CMYType* record);

// The grid writers lay out one input or three to ten.
constexpr bool grid_has_layout(int inputs) {
  return inputs == 1 || (inputs >= 3 && inputs <= 10);
}

}  // namespace tw::xform

#endif
