// Owners of what the PostScript generator makes on its way to a resource:
// a construction list, a bound transform and a profile mapping, each given
// back to the context on every path out of the writer that holds it. They
// are the transform builder's own owners.
#ifndef TW_POSTSCRIPT_PS_OWNERS_H
#define TW_POSTSCRIPT_PS_OWNERS_H

#include "xform/owners.h"

namespace tw::postscript {

using tw::xform::ListOwner;
using tw::xform::MappingOwner;
using tw::xform::XformOwner;

}  // namespace tw::postscript

#endif
