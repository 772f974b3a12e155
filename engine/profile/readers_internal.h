// Tag readers of the profile store: what the transform builder reads of a
// profile (lookup tables, curves, colorant matrices, spaces, classes,
// whites and viewing conditions), and the small tag builders of created
// profiles. Every block a reader hands out comes from the context's
// allocHandle and belongs to the caller.
#ifndef TW_ENGINE_PROFILE_READERS_INTERNAL_H
#define TW_ENGINE_PROFILE_READERS_INTERNAL_H

#include <cstdint>

#include "frame/frame.h"
#include "frame/four_cc.h"
#include "profile/byte_reader.h"
#include "profile/vocabulary.h"
#include "zyl_private.h"
#include "zyl_profile.h"
#include "zyl_readers.h"

// Lookup-table tags.
ZYL_INTERNAL int MV(GetLutFromICProfile)(unsigned long* context, void* profile,
                                         zylMappingDescriptor descriptor, void** tag,
                                         unsigned long* size);
ZYL_INTERNAL int MV(GetLutPrecision)(unsigned long* context, void* profile,
                                     zylMappingDescriptor descriptor, long* type);
ZYL_INTERNAL int MV(GetInputTables)(unsigned long* context, void* profile,
                                    zylMappingDescriptor descriptor, void** tables,
                                    unsigned short* channels, unsigned long* entries,
                                    unsigned short* bytesPerEntry);
ZYL_INTERNAL int MV(GetOutputTables)(unsigned long* context, void* profile,
                                     zylMappingDescriptor descriptor, void** tables,
                                     unsigned short* channels, unsigned long* entries,
                                     unsigned short* bytesPerEntry);
ZYL_INTERNAL int MV(GetCLUTTables)(unsigned long* context, void* profile,
                                   zylMappingDescriptor descriptor, void** grid,
                                   void** centreTable, unsigned short* gridPoints,
                                   unsigned short* inChannels, unsigned short* outChannels,
                                   unsigned short* precision);
ZYL_INTERNAL int MV(GetCLUTParentTag)(unsigned long* context, void* profile,
                                      unsigned long signature, void* destination,
                                      unsigned long* size, unsigned short* precision);

// Matrices.
ZYL_INTERNAL int MV(GetColorantsFromICProfile)(unsigned long* context, void* profile,
                                               long* colorants);
ZYL_INTERNAL int MV(GetMatrix)(unsigned long* context, void* profile,
                               zylMappingDescriptor descriptor, float* matrix, float* offsets,
                               unsigned long flags);

// Tone curves. The element forms (GetCurves, GetParams) read 12 + 2n
// ('curv') or 12 + 4n ('para') bytes of each element: their callers pass
// elements already checked against the tag holding them.
ZYL_INTERNAL int MV(GetTRCsFromICProfile)(unsigned long* context, void* profile, void** curves);
ZYL_INTERNAL int MV(GetCurves)(unsigned long* context, unsigned char** curves,
                               unsigned char count, void** table, float* gammas,
                               unsigned short* entries, unsigned short* bytesPerEntry);
ZYL_INTERNAL int MV(GetParams)(unsigned char** curves, unsigned char count, float* gammas,
                               unsigned short* reserved, unsigned short* curveTypes,
                               float* params);
ZYL_INTERNAL int MV(GetTRCs)(unsigned long* context, void* profile, void** table,
                             float* gammas, unsigned short* entries,
                             unsigned short* bytesPerEntry, unsigned short* curveTypes,
                             float* params);
ZYL_INTERNAL int MV(GetTRCsFromLut)(unsigned long* context, unsigned char* tag,
                                    unsigned long offset, unsigned long available,
                                    unsigned char count, zylCurveType* curves);
ZYL_INTERNAL int MV(gen1DLUTGamma)(unsigned long* context, unsigned long inBits,
                                   unsigned long outBits, unsigned long count,
                                   unsigned long gamma, void** tables);
ZYL_INTERNAL unsigned long MV(ipow)(unsigned char base, unsigned char exponent);

// Tag builders of created profiles.
ZYL_INTERNAL void* MV(MakeAnXYZ)(unsigned long* context, const float* values,
                                 unsigned long count, unsigned long* size);
ZYL_INTERNAL void* MV(MakeACurve)(unsigned long* context, const unsigned short* entries,
                                  unsigned long count, unsigned long* size);

// Spaces, classes and the tag of a mapping.
ZYL_INTERNAL int MV(getProfileSpace)(unsigned long* context, void* profile, unsigned long kind,
                                     unsigned long* inSpace, unsigned long* outSpace);
ZYL_INTERNAL int MV(getSubClass)(const zylProfileInfo* header, unsigned long* subclass);
ZYL_INTERNAL int MV(getSignature)(unsigned long* context, void* profile,
                                  const zylPrivInfoFlagType* privateInfo, unsigned long kind,
                                  unsigned long intentIndex, unsigned long* signature,
                                  long* isOverride);
ZYL_INTERNAL int MV(checkRGBMatrixModel)(unsigned long* context, void* profile);
ZYL_INTERNAL int MV(checkInterpModel)(unsigned long* context, void* profile);
ZYL_INTERNAL int MV(getProfileSubClass)(unsigned long* context, void* profile,
                                        unsigned long* subclass, unsigned long kind,
                                        unsigned long intent, unsigned long* signature,
                                        long* isOverride, unsigned long* reverseSignature,
                                        long* reversePrivate, unsigned long* tableModel);

// White point, adaptation, viewing conditions.
ZYL_INTERNAL int MV(GetMediaWhitePoint)(unsigned long* context, void* profile, float* white,
                                        long source);
ZYL_INTERNAL int MV(GetChromaticAdaptation)(unsigned long* context, void* profile,
                                            float (*matrix)[3]);
ZYL_INTERNAL int MV(UpdateWhite)(unsigned long* context, void* profile,
                                 const float (*matrix)[3], float* white);
ZYL_INTERNAL int MV(GetViewingCondition)(unsigned long* context, void* profile,
                                         float* illuminant, float* surround);
ZYL_INTERNAL int MV(GetLuminance)(unsigned long* context, void* profile, float* luminance);
ZYL_INTERNAL int MV(GetCAMInfo)(unsigned long* context, unsigned long tableModel, void* profile,
                                unsigned long space, float* white, zylCAMInfo* cam,
                                unsigned long flags);
// Fills the appearance-model words and the adopted white of a caller's
// viewing-condition record from a profile side (the sixth word is unused).
ZYL_INTERNAL int MV(GetProfileCAMInfo)(unsigned long* context, viewingCondition* record,
                                       void* profile, unsigned long space,
                                       unsigned long tableModel, unsigned long reserved,
                                       unsigned long flags);
ZYL_INTERNAL int MV(GetBgUcrTable)(unsigned long* context, void* profile,
                                   unsigned long expectedId, unsigned long key,
                                   unsigned char** table, unsigned long* entries,
                                   unsigned short* bytesPerEntry);

namespace tw::profile::readers {

constexpr uint32_t kMft1 = four_cc("mft1");
constexpr uint32_t kMft2 = four_cc("mft2");
constexpr uint32_t kMAB = four_cc("mAB ");
constexpr uint32_t kMBA = four_cc("mBA ");
constexpr uint32_t kCurv = four_cc("curv");
constexpr uint32_t kPara = four_cc("para");
constexpr uint32_t kXYZType = four_cc("XYZ ");
constexpr unsigned kMaxChannels = 10;
constexpr uint32_t kMaxCurveEntries = 65535;

// Reads a whole tag into a new block (size query, allocation, read).
int read_whole_tag(zylContext* context, zylProfile* profile, uint32_t signature,
                   tw::Owned<uint8_t>* data, uint32_t* size);
// Size query only: 0 when present, the store's answer otherwise.
int tag_present(zylContext* context, zylProfile* profile, uint32_t signature);
// The full 128-byte header (zero where the caller's form is shorter).
int read_header(zylContext* context, zylProfile* profile, icHeader* header);

inline float s15(int32_t v) { return static_cast<float>(v * (1.0 / 65536.0)); }
inline int32_t s32(const Bytes& b, uint64_t at) { return static_cast<int32_t>(b.host32(at)); }

// Layout of a checked lookup-table tag (host order). Positions and sizes
// are 64-bit so that no count in the tag can wrap them.
struct LutLayout {
  uint32_t type = 0;
  unsigned in = 0, out = 0;
  uint8_t grid_points[kMaxChannels] = {};
  unsigned precision = 0;      // bytes per grid sample
  uint32_t in_entries = 0, out_entries = 0;
  uint64_t in_tables = 0;      // lut8/lut16: input tables
  uint64_t grid = 0;           // grid samples (0: no grid)
  uint64_t grid_bytes = 0;
  uint64_t out_tables = 0;
  uint64_t offsets[5] = {};    // mAB/mBA: B, matrix, M, CLUT, A
};

// Structure check of a lookup-table tag: zylOK and its layout, or 1430
// (channel counts), 1020 (malformed), 1650 (shorter than its counts).
int check_lut(const Bytes& tag, LutLayout* layout);

// One curve element ('curv' or 'para') at `at`: its signature and size;
// false when it does not lie within the tag or is of another type.
bool curve_element(const Bytes& tag, uint64_t at, uint32_t* type, uint64_t* size);
// A curve set of `count` elements from `at`: every element of the same
// type, alignment padding allowed between them; sum of element sizes.
int check_curve_set(const Bytes& tag, uint64_t at, unsigned count, uint64_t* total);

}  // namespace tw::profile::readers

#endif
