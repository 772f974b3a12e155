// The pass plan of a transform's lists and the passes run by it.
#include "xform/flag_plan.h"

tw::xform::FlagPlan tw::xform::plan_flags(unsigned long resolved,
                                          zylProfileMapping* const* mappings, int count,
                                          std::initializer_list<const zylXformListType*> lists) {
  unsigned long flags = resolved;
  // The direct-RGB bypass is carried out only on the normal-precision path;
  // a mapping marked for it would otherwise feed RGB into the tables of its
  // XYZ side while the call reports success.
  if (count == 1 && mappings[0]->bypassFlag != 0)
    flags &= ~static_cast<unsigned long>(ZYL_XFORM_HIGH_QUALITY);
  const Precision precision = precision_of(flags, lists);
  return FlagPlan{flags_at(flags, precision), precision};
}

int tw::xform::run_passes(unsigned long* context, zylXformListType* list,
                          zylProfileMapping** mappings, int count, const FlagPlan& plan) {
  int result = adjust_list(context, list, plan.precision);
  if (result == zylOK)
    result = MV(bypassElimination)(context, list, mappings, static_cast<unsigned short>(count),
                                   plan.flags);
  if (result == zylOK) result = MV(optimizeXformList)(context, list, plan.flags);
  if (result == zylOK) result = MV(adjustPrecXformList)(context, list);
  return result;
}
