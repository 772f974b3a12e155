// Owners of what engine code makes for its own use on the way to a
// transform or a resource: a construction list, a bound transform and a
// profile mapping. Each is given back through its own release on every path
// out of the code that holds it, unless that code hands it on (release())
// first. The owners cannot be copied (see frame/owner.h).
#ifndef TW_ENGINE_XFORM_OWNERS_H
#define TW_ENGINE_XFORM_OWNERS_H

#include <cstring>

#include "frame/owner.h"
#include "xform/items.h"
#include "zyl_xform.h"

namespace tw::xform {

struct XformSlot {
  using Handle = zylXformOperType;
  zylXformOperType* xform = nullptr;
  Handle*& handle() { return xform; }
  void release_handle(zylContext* context) { ZYL_DisposeXform(context, xform); }
};
using XformOwner = Owner<XformSlot>;

struct MappingSlot {
  using Handle = void;
  void* mapping = nullptr;
  Handle*& handle() { return mapping; }
  void release_handle(zylContext* context) { ZYL_DisposeMapping(context, mapping); }
};
using MappingOwner = Owner<MappingSlot>;

// A construction list in the context's memory with the tables its items
// own. Binding hands the tables of the items before `from` to kernels (the
// binders count them in `from`); those stay with the transform.
struct ListSlot {
  using Handle = zylXformListType;
  zylXformListType* list = nullptr;
  int from = 0;
  Handle*& handle() { return list; }
  void release_handle(zylContext* context) {
    MV(disposeXformList)(as_words(context), list, from);
    ctx_free(context, list);
  }
};
using ListOwner = Owner<ListSlot>;

// A cleared list in the context's memory for `owner` (which must hold none);
// false when there is no memory.
inline bool allocate_list(ListOwner& owner) {
  owner.list = static_cast<zylXformListType*>(ctx_alloc(owner.context(), sizeof(zylXformListType)));
  if (owner.list != nullptr) std::memset(owner.list, 0, sizeof *owner.list);
  return owner.list != nullptr;
}

// After a successful binding every table belongs to the transform: only the
// list record is left to free.
inline void release_record(ListOwner& owner) { ctx_free(owner.context(), owner.release()); }

}  // namespace tw::xform

#endif
