// Entry points kept for interface compatibility only.
#include "frame/frame.h"
#include "zyl_unsupported.h"

#if !TW_LEGACY
// For each listed entry, defines a context form that always returns zylErrNotImplemented and a
// form without a context that passes MV(zyl_GlobalContext) and its arguments on to it; params and
// args are the parenthesised parameter and argument lists.
#define ZYL_DEFINE_NOT_IMPLEMENTED(name, params, args)                                       \
  ZYL_API int ZYL_##name(zylContext*, ZYL_UNPAREN params) { return zylErrNotImplemented; } \
  ZYL_API int ZYL##name params { return ZYL_##name(MV(zyl_GlobalContext), ZYL_UNPAREN args); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// The generated bodies ignore their parameters, hence the warning suppression around this
// expansion.
ZYL_NOT_IMPLEMENTED_ENTRIES(ZYL_DEFINE_NOT_IMPLEMENTED)
#pragma GCC diagnostic pop

ZYL_API int ZYL_OpenWCSProfiles(zylContext* context, unsigned long w1, unsigned long w2,
                                unsigned long w3, unsigned long w4, unsigned long w5) {
  // Forwards the five words in order, with the constant 4 inserted as the fourth argument between
  // w3 and w4.
  return ZYL_OpenWCSProfilesExt(context, w1, w2, w3, 4, w4, w5);
}
ZYL_GLOBAL_FORM(OpenWCSProfiles,
                (unsigned long w1, unsigned long w2, unsigned long w3, unsigned long w4,
                 unsigned long w5),
                (w1, w2, w3, w4, w5))
#endif

ZYL_API int ZYL_XformToProfile(zylContext*, zylXformOperType*, void*) { return zylErrUnsupported; }
// These descriptor and xform entries return zylErrUnsupported whether or not TW_LEGACY is set,
// unlike the block above, which returns zylErrNotImplemented.
ZYL_GLOBAL_FORM(XformToProfile, (zylXformOperType * xform, void* out), (xform, out))
ZYL_API int ZYL_GetSystemProfileDescriptor(zylContext*, const void*) { return zylErrUnsupported; }
ZYL_GLOBAL_FORM(GetSystemProfileDescriptor, (const void* descriptor), (descriptor))
ZYL_API int ZYL_SetSystemProfileDescriptor(zylContext*, const void*) { return zylErrUnsupported; }
ZYL_GLOBAL_FORM(SetSystemProfileDescriptor, (const void* descriptor), (descriptor))
ZYL_API int ZYL_DisposeSystemProfileDescriptor(zylContext*, const void*) {
  return zylErrUnsupported;
}
ZYL_GLOBAL_FORM(DisposeSystemProfileDescriptor, (const void* descriptor), (descriptor))
