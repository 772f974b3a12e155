/* Entry points that exist only to answer zylErrNotImplemented (1430).
 * They check nothing, not even the context, and read nothing. The legacy
 * build does not have them. */
#ifndef ZYL_UNSUPPORTED_H
#define ZYL_UNSUPPORTED_H

#include "zyl_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

/* X(name, (parameters after the context), (argument names)) */
#define ZYL_NOT_IMPLEMENTED_ENTRIES(X) \
  X(CreateVirtualRGBBasedICCProfile, (unsigned long w1, unsigned long w2, unsigned long w3, unsigned long w4, unsigned long w5, unsigned long w6, unsigned long w7), (w1, w2, w3, w4, w5, w6, w7)) \
  X(OpenWCSProfilesExt, (unsigned long w1, unsigned long w2, unsigned long w3, unsigned short w4, unsigned long w5, unsigned long w6), (w1, w2, w3, w4, w5, w6)) \
  X(ActivateDeviceCache, (unsigned long w1), (w1)) \
  X(SetPrivateDeviceInfo, (unsigned long w1, unsigned long w2, unsigned long w3), (w1, w2, w3)) \
  X(SetPrivateCAMInfo, (unsigned long w1, unsigned long w2, unsigned long w3), (w1, w2, w3)) \
  X(SetPrivateGMAInfo, (unsigned long w1, unsigned short w2, unsigned long w3, unsigned long w4), (w1, w2, w3, w4)) \
  X(GetPrivateDeviceInfo, (unsigned long w1, unsigned long w2, unsigned long w3), (w1, w2, w3)) \
  X(GetPrivateCAMInfo, (unsigned long w1, unsigned long w2, unsigned long w3), (w1, w2, w3)) \
  X(GetPrivateGMAInfo, (unsigned long w1, unsigned short w2, unsigned long w3, unsigned long w4), (w1, w2, w3, w4)) \
  X(GetMS00DeviceInfo, (unsigned long w1, unsigned long w2, unsigned long w3), (w1, w2, w3)) \
  X(GetMS00CAMInfo, (unsigned long w1, unsigned long w2, unsigned long w3), (w1, w2, w3)) \
  X(GetMS00GMAInfo, (unsigned long w1, unsigned long w2, unsigned long w3), (w1, w2, w3)) \
  X(SetMS00DeviceInfo, (unsigned long w1, unsigned long w2, unsigned long w3), (w1, w2, w3)) \
  X(SetMS00CAMInfo, (unsigned long w1, unsigned long w2, unsigned long w3), (w1, w2, w3)) \
  X(SetMS00GMAInfo, (unsigned long w1, unsigned long w2, unsigned long w3), (w1, w2, w3)) \
  X(SetPrivateIlluminantInfoWithColorTemp, (unsigned long w1, unsigned long w2, unsigned long w3, unsigned long w4, unsigned long w5), (w1, w2, w3, w4, w5)) \
  X(SetPrivateIlluminantInfo, (unsigned long w1, unsigned long w2, unsigned long w3, unsigned long w4, unsigned long w5, unsigned long w6), (w1, w2, w3, w4, w5, w6)) \
  X(ActivatePredictedMeasurements, (unsigned long w1), (w1)) \
  X(EncryptPrivateData, (unsigned long w1, unsigned long w2, unsigned long w3), (w1, w2, w3)) \
  X(DecryptPrivateData, (unsigned long w1, unsigned long w2, unsigned long w3), (w1, w2, w3)) \
  X(OverridePlugIns, (unsigned long w1, unsigned long w2, unsigned long w3, unsigned long w4, unsigned long w5, unsigned long w6), (w1, w2, w3, w4, w5, w6)) \
  X(OverridePlugInsExt, (unsigned long w1, unsigned long w2, unsigned long w3, unsigned short w4), (w1, w2, w3, w4)) \
  X(SetBlackPoint, (unsigned long w1, unsigned long w2, unsigned long w3, unsigned long w4), (w1, w2, w3, w4)) \
  X(AdjustBlackPoint, (unsigned long w1, unsigned long w2), (w1, w2)) \
  X(GetGamutBoundaryDescription, (unsigned long w1, unsigned long w2, unsigned long w3), (w1, w2, w3)) \
  X(DisposeGamutBoundaryDescription, (unsigned long w1), (w1)) \
  X(ActivatePartialAdaptedViewingConditions, (unsigned long w1, unsigned long w2, unsigned long w3, unsigned long w4, unsigned long w5), (w1, w2, w3, w4, w5))

#if !TW_LEGACY
/* For each list entry, declares two prototypes: the ZYL_ form with the context first and the
   entry's parameters after it, and the ZYL form with the parameters alone; ActivateDeviceCache,
   for example, gives ZYL_ActivateDeviceCache(zylContext* context, unsigned long w1) and
   ZYLActivateDeviceCache(unsigned long w1). The third column, the argument names, is not used
   here. */
#define ZYL_DECLARE_NOT_IMPLEMENTED(name, params, args) \
  ZYL_API int ZYL_##name(zylContext* context, ZYL_UNPAREN params); \
  ZYL_API int ZYL##name params;
/* Written as ZYL_UNPAREN params, the parenthesised list becomes the macro call's own parentheses,
   so (unsigned long w1) expands to unsigned long w1 and can follow the context parameter. It only
   has to be defined before the expansion on the next line, not before the macro that uses it. */
#define ZYL_UNPAREN(...) __VA_ARGS__
/* Expands all 27 list entries, giving 54 prototypes; adding a row to ZYL_NOT_IMPLEMENTED_ENTRIES
   declares both forms of the new entry with no other change here. */
ZYL_NOT_IMPLEMENTED_ENTRIES(ZYL_DECLARE_NOT_IMPLEMENTED)
#undef ZYL_DECLARE_NOT_IMPLEMENTED
/* Forwards to ZYL_OpenWCSProfilesExt with 4 as the fourth word. */
ZYL_API int ZYL_OpenWCSProfiles(zylContext* context, unsigned long w1, unsigned long w2,
                                unsigned long w3, unsigned long w4, unsigned long w5);
/* The context-free twin of ZYL_OpenWCSProfiles, with the same five words. It is declared by hand
   rather than through the list. */
ZYL_API int ZYLOpenWCSProfiles(unsigned long w1, unsigned long w2, unsigned long w3,
                               unsigned long w4, unsigned long w5);
#endif

/* Entries that always answer zylErrUnsupported (1180) and do nothing. */
struct zylXformOperType;
/* The struct is forward-declared just above, so this header needs nothing from zyl_xform.h, and
   the zylXformOperType pointers that header's typedef names pass here unchanged. */
ZYL_API int ZYL_XformToProfile(zylContext* context, struct zylXformOperType* xform, void* out);
/* Context-free form. Like ZYL_XformToProfile, it answers zylErrUnsupported whatever transform is
   given, null included, and leaves out untouched. */
ZYL_API int ZYLXformToProfile(struct zylXformOperType* xform, void* out);
/* The descriptor is typed const void*, so any descriptor pointer converts to it without a cast.
   Since these entries do nothing, a null pointer gets the same 1180 as a real descriptor. */
ZYL_API int ZYL_GetSystemProfileDescriptor(zylContext* context, const void* descriptor);
ZYL_API int ZYLGetSystemProfileDescriptor(const void* descriptor);
/* Set takes a const pointer as well: nothing is stored from the descriptor. */
ZYL_API int ZYL_SetSystemProfileDescriptor(zylContext* context, const void* descriptor);
ZYL_API int ZYLSetSystemProfileDescriptor(const void* descriptor);
ZYL_API int ZYL_DisposeSystemProfileDescriptor(zylContext* context, const void* descriptor);
ZYL_API int ZYLDisposeSystemProfileDescriptor(const void* descriptor);

#ifdef __cplusplus
}
#endif

#endif
