// lutAtoB and lutBtoA mapping models.
#include "xform/items.h"

ZYL_INTERNAL int MV(mappingIntrpCurveModel)(unsigned long* context, zylXfromItemType*, int*, void*,
                                            zylMappingDescriptor, void*, int, int) {
  return context == nullptr ? zylErrNoContext : zylErrNotImplemented;
}
