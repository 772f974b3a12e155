// Owners of what the PostScript generator makes on its way to a resource:
// a construction list, a bound transform and a profile mapping, each given
// back to the context on every path out of the writer that holds it.
#ifndef TW_POSTSCRIPT_PS_OWNERS_H
#define TW_POSTSCRIPT_PS_OWNERS_H

#include "frame/frame.h"
#include "xform/items.h"
#include "xform/owners.h"

namespace tw::postscript {

// A construction list with its tables. After binding, the items before
// `from` belong to the transform.
struct ListOwner {
  unsigned long* context;
  zylXformListType* list = nullptr;
  int from = 0;
  ~ListOwner() {
    if (list != nullptr) {
      MV(disposeXformList)(context, list, from);
      ctx_free(as_context(context), list);
    }
  }
};

using tw::xform::MappingOwner;
using tw::xform::XformOwner;

}  // namespace tw::postscript

#endif
