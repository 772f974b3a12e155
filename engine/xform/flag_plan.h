// The creation flags of a transform, resolved once and then only read.
// Creation checks the caller's word and completes it with what the
// profiles' private information asks (create_xform.cc); the list builders
// get that word. Once the lists exist, plan_flags() decides the precision
// they run at, and the plan goes down read-only to the passes and the
// binders, and through the binders to the creators: nothing past this
// point changes a flag.
#ifndef TW_ENGINE_XFORM_FLAG_PLAN_H
#define TW_ENGINE_XFORM_FLAG_PLAN_H

#include <initializer_list>

#include "xform/items.h"
#include "xform/list_passes.h"

namespace tw::xform {

struct FlagPlan {
  // The passes' and the binders' flags: the builders' with the
  // high-precision bit as decided.
  unsigned long flags = 0;
  Precision precision = Precision::kNormal;
};

// The plan for `lists`, built from `mappings` with the resolved flags. Lists
// that run together share one plan: a black-preservation transform runs on
// its main transform's internal pixels, so both take one precision. Null
// lists are skipped.
FlagPlan plan_flags(unsigned long resolved, zylProfileMapping* const* mappings, int count,
                    std::initializer_list<const zylXformListType*> lists);

// Adjustment, bypass, optimisation and rounding of one list, as planned.
int run_passes(unsigned long* context, zylXformListType* list, zylProfileMapping** mappings,
               int count, const FlagPlan& plan);

}  // namespace tw::xform

#endif
