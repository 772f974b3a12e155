// Owners of a transform and of a profile mapping that engine code makes for
// its own use: each is disposed of through its public call on every path
// out of the code that holds it, unless that code hands it on (and clears
// the owner) first.
#ifndef TW_ENGINE_XFORM_OWNERS_H
#define TW_ENGINE_XFORM_OWNERS_H

#include "zyl_xform.h"

namespace tw::xform {

struct XformOwner {
  zylContext* context;
  zylXformOperType* xform = nullptr;
  ~XformOwner() {
    if (xform != nullptr) ZYL_DisposeXform(context, xform);
  }
};

struct MappingOwner {
  zylContext* context;
  void* mapping = nullptr;
  ~MappingOwner() {
    if (mapping != nullptr) ZYL_DisposeMapping(context, mapping);
  }
};

}  // namespace tw::xform

#endif
