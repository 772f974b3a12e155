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

// The per-kind creators: each binds one item of its kind (item data of
// that kind) into slot *counter of xform with the bound flags. The checks
// come in one order: the context (1680), the record for the high-precision
// colour-space creators (1115), the slot (1240), then the float flag where
// the kind has no float kernel (1180). The matrix creators release the
// item's folded input curve, bound or not. The black-generation, K
// generation and colour warp creators are also told the item kind; the
// creators of kinds the high-precision path has no kernel for take nothing
// and answer 1180.
#define TW_ITEM_CREATOR(name)                                                            \
  ZYL_INTERNAL int MV(name)(unsigned long* context, zylItemType* data, int* counter,     \
                            zylXformOperType* xform, unsigned long flags)
#define TW_KIND_CREATOR(name)                                                            \
  ZYL_INTERNAL int MV(name)(unsigned long* context, zylItemType* data, int* counter,     \
                            zylXformOperType* xform, unsigned long flags, unsigned long kind)
#define TW_REFUSED_CREATOR(name) ZYL_INTERNAL int MV(name)()
TW_ITEM_CREATOR(createMtrx16Model);
TW_ITEM_CREATOR(createMtrx16GamutModel);
TW_ITEM_CREATOR(createXYZ2LabModel);
TW_ITEM_CREATOR(createXYZ2LabHQModel);
TW_ITEM_CREATOR(createLab2XYZModel);
TW_ITEM_CREATOR(createLab2XYZHQModel);
TW_ITEM_CREATOR(createGammaModel);
TW_ITEM_CREATOR(createUpdtModel);
TW_ITEM_CREATOR(createUpdt16PrecModel);
TW_ITEM_CREATOR(createFUDGEModel);
TW_ITEM_CREATOR(createRGB2HLSModel);
TW_ITEM_CREATOR(createHLS2CMYModel);
TW_ITEM_CREATOR(createCMY2HLSModel);
TW_ITEM_CREATOR(createHLS2RGBModel);
TW_ITEM_CREATOR(createMaskModel);
TW_KIND_CREATOR(createKGenModel);
TW_KIND_CREATOR(createBgUcrModel);
TW_ITEM_CREATOR(createGrayModel);
TW_KIND_CREATOR(createColorWarpModel);
TW_ITEM_CREATOR(createCATModel);
TW_ITEM_CREATOR(createFCAMModel);
TW_ITEM_CREATOR(createICAMModel);
TW_ITEM_CREATOR(createCAMModel);
TW_ITEM_CREATOR(createBlackModel);
TW_ITEM_CREATOR(createCAM02Model);
TW_ITEM_CREATOR(createXnYnZn2LabModel);
TW_ITEM_CREATOR(createXnYnZn2LabHQModel);
TW_ITEM_CREATOR(createLab2XnYnZnModel);
TW_ITEM_CREATOR(createLab2XnYnZnHQModel);
#if !TW_LEGACY
// The legacy build has no absolute-intent item (kind 42).
TW_ITEM_CREATOR(createSrcXYZ2DstLabForAbsModel);
TW_ITEM_CREATOR(createSrcXYZ2DstLabForAbsHQModel);
#endif
TW_REFUSED_CREATOR(createRGB2HLSHQModel);
TW_REFUSED_CREATOR(createHLS2CMYHQModel);
TW_REFUSED_CREATOR(createCMY2HLSHQModel);
TW_REFUSED_CREATOR(createHLS2RGBHQModel);
TW_REFUSED_CREATOR(createMaskHQModel);
TW_REFUSED_CREATOR(createBgUcrHQModel);
TW_REFUSED_CREATOR(createColorWarpHQModel);
TW_REFUSED_CREATOR(createFCAMHQModel);
TW_REFUSED_CREATOR(createICAMHQModel);
#undef TW_ITEM_CREATOR
#undef TW_KIND_CREATOR
#undef TW_REFUSED_CREATOR

#endif
