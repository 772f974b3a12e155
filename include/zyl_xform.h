/* The transform record that the matching drivers run, its creation flags,
 * the colour cache, and the matching operations on colour lists and pixel
 * maps.
 *
 * A transform is a list of kernel operations run in slot order on runs of
 * internal pixels; the transform builder fills it, the drivers only call the
 * apply function of each slot. The caller owns every transform and cache and
 * releases each with its own call: ZYL_DisposeXform does not release an
 * attached cache, so ZYL_DisableCache comes first.
 *
 * Matching writes inside a transform (the cache's counters, the response
 * caches of CIECAM97s kernels), so a transform is used by one thread at a
 * time; separate transforms may run on separate threads.
 */
#ifndef ZYL_XFORM_H
#define ZYL_XFORM_H

#include <stdint.h>

#include "zyl_export.h"
#include "zyl_frame.h"
#include "zyl_kernel.h"
#include "zyl_pixmap.h"
#include "zyl_profile.h"
#include "zyl_readers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creation flags. The drivers read the draft and compose bits (compact
 * pixels), floating-point kernels, high precision and the two black
 * preservation bits. */
#define ZYL_XFORM_DRAFT 0x1u
#define ZYL_XFORM_COMPOSE 0x2u
#define ZYL_XFORM_FLOAT 0x4u
#define ZYL_XFORM_PRIVATE_VIEWING 0x8u
#define ZYL_XFORM_HIGH_QUALITY 0x10u
#define ZYL_XFORM_LARGE_GRID 0x20u
#define ZYL_XFORM_BLACK_COLORS 0x1000u
#define ZYL_XFORM_BLACK_PIXMAPS 0x2000u
/* The bits ZYL_CreateXformExt keeps. */
#define ZYL_XFORM_FLAG_MASK 0x303Fu

/* Transform kinds. */
#define ZYL_XFORM_GAMUT_CHECK 0u
#define ZYL_XFORM_MATCHING 1u
#define ZYL_XFORM_COLORIMETRIC_TO_DEVICE 3u

/* Creation parameters of a colour cache. */
typedef struct zylCacheDescriptor {
  uint32_t mode;
  uint16_t inChannels;
  uint16_t outChannels;
} zylCacheDescriptor;

/* The colour cache: it squeezes runs of repeated input pixels out of each
 * chunk before the operations run and copies the results back afterwards.
 * mode 1 or 2 lets it switch itself off for a few chunks after a chunk with
 * few repeats; any other mode squeezes every chunk. skipCount and bypassed
 * change during every matching call, so a transform with a cache is used by
 * one thread at a time. */
typedef struct zylCache {
  uint32_t mode;
  uint16_t inChannels;
  uint16_t outChannels;
  uint16_t skipCount; /* chunks still to pass unsqueezed */
  uint16_t bypassed;  /* 1 while the current chunk was not squeezed */
} zylCache;

/* The operation record of a transform. Slots 0 .. opCount - 1 are filled;
 * a null state means the slot has nothing to release. blackXform, when set,
 * is owned by this record. */
typedef struct zylXformOperType {
  int16_t opCode[ZYL_MAX_OPERATIONS];
  zylKernelApply apply[ZYL_MAX_OPERATIONS];
  zylKernelKill kill[ZYL_MAX_OPERATIONS];
  void* state[ZYL_MAX_OPERATIONS];
  zylCache* cache;
  uint32_t cacheMode;
  uint16_t opCount;
  uint16_t inChannels;
  uint16_t outChannels;
  uint32_t srcSpace;
  uint32_t dstSpace;
  uint32_t flags;
  uint32_t kind;
  uint32_t centreFlag;
  uint32_t weight;
  uint32_t composing;
  struct zylXformOperType* blackXform;
  uint16_t maxChannels;
} zylXformOperType;

/* What ZYL_GetXformInfo reports of a transform. */
typedef struct zylXformInfo {
  uint32_t kind;
  uint16_t inChannels;
  uint16_t outChannels;
  uint32_t srcSpace;
  uint32_t dstSpace;
  uint32_t flags;
  int32_t cacheState;   /* -1 when a cache is attached, 0 when not */
  int32_t reserved[10]; /* all -1 */
} zylXformInfo;

/* Profile mappings: one use of one open profile (direction 2 device to PCS,
 * 3 PCS to device, 4 PCS to PCS, 5 gamut check; intent 1..4). The mapping
 * is an opaque block owned by the caller and released with
 * ZYL_DisposeMapping; it refers to the profile, which must stay open while
 * the mapping is used. *mapping is cleared first and stays null on failure. */
ZYL_API int ZYL_GetMappingFromProfile(zylContext* context, zylProfile* profile,
                                      uint32_t direction, uint16_t intent, void** mapping);
ZYL_API int ZYL_DisposeMapping(zylContext* context, void* mapping);
ZYL_API int ZYLGetMappingFromProfile(zylProfile* profile, uint32_t direction, uint16_t intent,
                                     void** mapping);
ZYL_API int ZYLDisposeMapping(void* mapping);

/* Transform information and release. ZYL_DisposeXform kills every
 * operation of the transform and of its black-preservation sub-transform
 * and frees both records; it does not release an attached cache. */
ZYL_API int ZYL_GetXformInfo(zylContext* context, zylXformOperType* xform, zylXformInfo* info);
ZYL_API int ZYL_DisposeXform(zylContext* context, zylXformOperType* xform);
ZYL_API int ZYLGetXformInfo(zylXformOperType* xform, zylXformInfo* info);
ZYL_API int ZYLDisposeXform(zylXformOperType* xform);

/* Transform creation from 1..10 mappings in chain order (the caller keeps
 * the mappings and their profiles). *out is cleared first and holds the new
 * transform only on success; a progress callback answering non-zero at 95 or
 * 50 cancels: the call returns 0 and *out stays null. The reserved words are
 * not read. */
#if !TW_LEGACY
ZYL_API int ZYL_CreateXformExt(zylContext* context, void** mappings, uint16_t count,
                               uint32_t flags, zylXformOperType** out,
                               zylProgressCallback progress, unsigned long refcon,
                               uint32_t reserved1, uint32_t reserved2);
ZYL_API int ZYLCreateXformExt(void** mappings, uint16_t count, uint32_t flags,
                              zylXformOperType** out, zylProgressCallback progress,
                              unsigned long refcon, uint32_t reserved1, uint32_t reserved2);
#endif
ZYL_API int ZYL_CreateXform(zylContext* context, void** mappings, uint16_t count,
                            zylXformOperType** out, zylProgressCallback progress,
                            unsigned long refcon, uint32_t flags);
ZYL_API int ZYLCreateXform(void** mappings, uint16_t count, zylXformOperType** out,
                           zylProgressCallback progress, unsigned long refcon, uint32_t flags);

/* Transforms straight from profiles (intent 1 perceptual, 2 relative, 3
 * saturation, 4 absolute). Profiles described by descriptors are opened
 * read-only and closed again; handles stay the caller's. *out is cleared
 * first and holds the transform only on success. A non-zero result of the
 * progress callback cancels: the call returns 0 and *out stays null, so a
 * caller that can cancel tests *out. */
ZYL_API int ZYL_CreateColorMatchingXform(zylContext* context, zylProfileDescriptor* source,
                                         zylProfileDescriptor* destination,
                                         zylProfileDescriptor* proof, zylXformOperType** out,
                                         zylProgressCallback progress, unsigned long refcon,
                                         uint32_t flags, uint16_t intent);
ZYL_API int ZYL_CreateGamutCheckingXform(zylContext* context, zylProfileDescriptor* source,
                                         zylProfileDescriptor* destination,
                                         zylXformOperType** out, zylProgressCallback progress,
                                         unsigned long refcon, uint32_t flags, uint16_t intent);
ZYL_API int ZYLCreateColorMatchingXform(zylProfileDescriptor* source,
                                        zylProfileDescriptor* destination,
                                        zylProfileDescriptor* proof, zylXformOperType** out,
                                        zylProgressCallback progress, unsigned long refcon,
                                        uint32_t flags, uint16_t intent);
ZYL_API int ZYLCreateGamutCheckingXform(zylProfileDescriptor* source,
                                        zylProfileDescriptor* destination,
                                        zylXformOperType** out, zylProgressCallback progress,
                                        unsigned long refcon, uint32_t flags, uint16_t intent);
#if !TW_LEGACY
ZYL_API int ZYL_CreateColorMatchingXformFromProfileHandles(
    zylContext* context, zylProfile* source, zylProfile* destination, zylProfile* proof,
    zylXformOperType** out, zylProgressCallback progress, unsigned long refcon, uint32_t flags,
    uint16_t intent);
ZYL_API int ZYL_CreateGamutCheckingXformFromProfileHandles(zylContext* context,
                                                           zylProfile* source,
                                                           zylProfile* destination,
                                                           zylXformOperType** out,
                                                           zylProgressCallback progress,
                                                           unsigned long refcon, uint32_t flags,
                                                           uint16_t intent);
ZYL_API int ZYLCreateColorMatchingXformFromProfileHandles(zylProfile* source,
                                                          zylProfile* destination,
                                                          zylProfile* proof,
                                                          zylXformOperType** out,
                                                          zylProgressCallback progress,
                                                          unsigned long refcon, uint32_t flags,
                                                          uint16_t intent);
ZYL_API int ZYLCreateGamutCheckingXformFromProfileHandles(zylProfile* source,
                                                          zylProfile* destination,
                                                          zylXformOperType** out,
                                                          zylProgressCallback progress,
                                                          unsigned long refcon, uint32_t flags,
                                                          uint16_t intent);
/* Colorimetric ('XYZf') to the device colours of one profile with the
 * caller's viewing conditions; with record->adaptation 0 the record is
 * filled with the profile side's conditions. out receives a
 * zylXformOperType. */
ZYL_API int ZYL_CreateColorimetricToDeviceColorsHdl(unsigned long* context, void* profile,
                                                    unsigned char** out,
                                                    zylProgressCallback progress,
                                                    unsigned long refcon, unsigned long flags,
                                                    unsigned short intent,
                                                    viewingCondition* record);
/* Not supported: each answers 1430 whatever it is given. */
ZYL_API int ZYL_CreateColorimetricToDeviceGamutCheckingXform(void);
ZYL_API int ZYL_CreateDeviceToColorimetricColorsXform(void);
ZYL_API int ZYL_CreateColorimetricToDeviceColorsXform(void);
ZYL_API int ZYLCreateColorimetricToDeviceGamutCheckingXform(void);
ZYL_API int ZYLCreateDeviceToColorimetricColorsXform(void);
ZYL_API int ZYLCreateColorimetricToDeviceColorsXform(void);
#endif

/* Colour data types of ZYL_MatchExColors and ZYL_CheckExColors. */
typedef uint32_t zylColorDataType;
#define ZYL_COLOR_DATA_FLOAT 1u
#define ZYL_COLOR_DATA_16BIT 2u

#if defined(__i386__)
#ifdef __cplusplus
#define ZYL_XFORM_ASSERT static_assert
#else
#define ZYL_XFORM_ASSERT _Static_assert
#endif
ZYL_XFORM_ASSERT(sizeof(zylCacheDescriptor) == 8, "cache descriptor is two words");
ZYL_XFORM_ASSERT(sizeof(zylCache) == 12, "cache record is three words");
ZYL_XFORM_ASSERT(sizeof(zylXformInfo) == 64, "information record");
#if TW_LEGACY
ZYL_XFORM_ASSERT(sizeof(zylXformOperType) == 332, "20-slot transform record");
#else
ZYL_XFORM_ASSERT(sizeof(zylXformOperType) == 544, "35-slot transform record");
#endif
#undef ZYL_XFORM_ASSERT
#endif

/* Colour cache. Enabling on a transform that already has a cache releases
 * the old one first; a draft or composed transform (compact pixels) gets no
 * cache and the call still succeeds. */
ZYL_API int ZYL_EnableCache(zylContext* context, zylXformOperType* xform, uint32_t mode);
ZYL_API int ZYL_DisableCache(zylContext* context, zylXformOperType* xform);
ZYL_API int ZYLEnableCache(zylXformOperType* xform, uint32_t mode);
ZYL_API int ZYLDisableCache(zylXformOperType* xform);

/* Colour lists. Colours already written stay written when a later chunk
 * fails. */
ZYL_API int ZYL_MatchColors(zylContext* context, zylXformOperType* xform, const zylColor16* src,
                            zylColor16* dst, uint32_t count);
ZYL_API int ZYL_CheckColors(zylContext* context, zylXformOperType* xform, const zylColor16* src,
                            uint8_t* result, uint32_t count);
ZYL_API int ZYL_MatchColorsExt(zylContext* context, zylXformOperType* xform,
                               const zylExColor16* src, zylExColor16* dst, uint32_t count);
ZYL_API int ZYL_CheckColorsExt(zylContext* context, zylXformOperType* xform,
                               const zylExColor16* src, uint8_t* result, uint32_t count);
ZYL_API int ZYLMatchColors(zylXformOperType* xform, const zylColor16* src, zylColor16* dst,
                           uint32_t count);
ZYL_API int ZYLCheckColors(zylXformOperType* xform, const zylColor16* src, uint8_t* result,
                           uint32_t count);
ZYL_API int ZYLMatchColorsExt(zylXformOperType* xform, const zylExColor16* src,
                              zylExColor16* dst, uint32_t count);
ZYL_API int ZYLCheckColorsExt(zylXformOperType* xform, const zylExColor16* src,
                              uint8_t* result, uint32_t count);
#if !TW_LEGACY
ZYL_API int ZYL_MatchExColors(zylContext* context, zylXformOperType* xform,
                              zylColorDataType srcType, const zylExColor16* src,
                              zylColorDataType dstType, zylExColor16* dst, uint32_t count);
ZYL_API int ZYL_CheckExColors(zylContext* context, zylXformOperType* xform,
                              zylColorDataType srcType, const zylExColor16* src,
                              uint8_t* result, uint32_t count);
ZYL_API int ZYLMatchExColors(zylXformOperType* xform, zylColorDataType srcType,
                             const zylExColor16* src, zylColorDataType dstType,
                             zylExColor16* dst, uint32_t count);
ZYL_API int ZYLCheckExColors(zylXformOperType* xform, zylColorDataType srcType,
                             const zylExColor16* src, uint8_t* result, uint32_t count);
#endif

/* Pixel maps. A non-zero result of the progress callback cancels: the call
 * returns 0 and the destination holds the chunks finished so far. */
ZYL_API int ZYL_MatchPixmap(zylContext* context, zylXformOperType* xform, const zylPixmap* src,
                            zylPixmap* dst, zylProgressCallback progress, unsigned long refcon);
ZYL_API int ZYL_MatchPixmapExt(zylContext* context, zylXformOperType* xform,
                               const zylExPixmap* src, zylExPixmap* dst,
                               zylProgressCallback progress, unsigned long refcon);
ZYL_API int ZYL_CheckPixmap(zylContext* context, zylXformOperType* xform, const zylPixmap* src,
                            zylBitmap* result, zylProgressCallback progress,
                            unsigned long refcon);
ZYL_API int ZYL_CheckPixmapExt(zylContext* context, zylXformOperType* xform,
                               const zylExPixmap* src, zylBitmap* result,
                               zylProgressCallback progress, unsigned long refcon);
ZYL_API int ZYLMatchPixmap(zylXformOperType* xform, const zylPixmap* src, zylPixmap* dst,
                           zylProgressCallback progress, unsigned long refcon);
ZYL_API int ZYLMatchPixmapExt(zylXformOperType* xform, const zylExPixmap* src, zylExPixmap* dst,
                              zylProgressCallback progress, unsigned long refcon);
ZYL_API int ZYLCheckPixmap(zylXformOperType* xform, const zylPixmap* src, zylBitmap* result,
                           zylProgressCallback progress, unsigned long refcon);
ZYL_API int ZYLCheckPixmapExt(zylXformOperType* xform, const zylExPixmap* src,
                              zylBitmap* result, zylProgressCallback progress,
                              unsigned long refcon);

/* Device links from 2 to 5 profiles (intents 1..4, one per profile). The
 * handle form leaves a new open, unsaved 'link' profile in *profile, which
 * the caller closes with ZYL_CloseProfile; *profile is cleared first and
 * stays null on failure and when the progress callback cancels with -1
 * (the call then returns 0). The other form validates the link, saves it to
 * the destination and closes it. In the legacy library only that form
 * exists: it takes two or more profiles (as many as the transform's ten
 * mappings allow, else 1230), a file destination only (else 1430), and
 * reports no progress. */
#if !TW_LEGACY
ZYL_API int ZYL_CreateLinkProfileHandle(zylContext* context, zylProfile** profiles,
                                        const uint32_t* intents, uint32_t count, uint32_t flags,
                                        int32_t reserved, zylProfile** profile,
                                        zylProgressCallback progress, unsigned long refcon);
ZYL_API int ZYLCreateLinkProfileHandle(zylProfile** profiles, const uint32_t* intents,
                                       uint32_t count, uint32_t flags, int32_t reserved,
                                       zylProfile** profile, zylProgressCallback progress,
                                       unsigned long refcon);
#endif
ZYL_API int ZYL_CreateLinkProfile(zylContext* context, zylProfile** profiles, uint32_t count,
                                  uint32_t intent, uint32_t flags,
                                  const zylProfileDescriptor* destination);
ZYL_API int ZYLCreateLinkProfile(zylProfile** profiles, uint32_t count, uint32_t intent,
                                 uint32_t flags, const zylProfileDescriptor* destination);

#ifdef __cplusplus
}
#endif

#endif
