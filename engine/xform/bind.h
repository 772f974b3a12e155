// Binding: a finished construction list becomes the operation record the
// matching drivers run, one kernel operation per alive item.
//
// Ownership at this boundary: a creator that succeeds has handed the tables
// its Init record names (grids, cell centres, 1-D tables, black-generation
// tables) to the kernel state in the slot it filled; a creator that fails
// has taken nothing, except that a matrix creator always releases the
// item's folded input curve (the matrix kernels copy what they need of it).
// The binders report in boundCount from which item on the list still owns
// its tables; on failure the record (made here or given) has been released
// with ZYL_DisposeXform and the handle is null.
#ifndef TW_ENGINE_XFORM_BIND_H
#define TW_ENGINE_XFORM_BIND_H

#include <cstdint>

#include "xform/items.h"

// The two binders. Every caller calls both in turn with the same arguments;
// the normal one works without the high-precision flag 0x10, the other with
// it, and the one not concerned returns 0 at once. progress and refcon are
// accepted and not used.
ZYL_INTERNAL int MV(createXformList)(unsigned long* context, zylXformListType* list,
                                     zylXformOperType** xformHandle, void* progress, void* refcon,
                                     unsigned long flags, int* boundCount);
ZYL_INTERNAL int MV(createXformListHQ)(unsigned long* context, zylXformListType* list,
                                       zylXformOperType** xformHandle, void* progress,
                                       void* refcon, unsigned long flags, int* boundCount);

// The interpolation creators, also used by grid composition: bind one
// lookup-table item (or a composed grid) into slot *counter of xform.
ZYL_INTERNAL int MV(createIntrpModel)(unsigned long* context, intrpDataType* item, int* counter,
                                      zylXformOperType* xform, unsigned long flags);
ZYL_INTERNAL int MV(createIntrpCrvModel)(unsigned long* context, intrpDataType* item, int* counter,
                                         zylXformOperType* xform, unsigned long flags);
ZYL_INTERNAL int MV(createIntrp16PrecModel)(unsigned long* context, intrpDataType* item,
                                            int* counter, zylXformOperType* xform,
                                            unsigned long flags);
ZYL_INTERNAL int MV(createIntrpHQModel)(unsigned long* context, intrpDataType* item, int* counter,
                                        zylXformOperType* xform, unsigned long flags);
ZYL_INTERNAL int MV(createIntrpCrvHQModel)(unsigned long* context, intrpDataType* item,
                                           int* counter, zylXformOperType* xform,
                                           unsigned long flags);

namespace tw::xform {

// Weight of one bound item of this kind in the chain weight (0 for kinds
// that never bind).
int kind_weight(uint32_t kind);

}  // namespace tw::xform

#endif
