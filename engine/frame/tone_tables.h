// One-dimensional tone tables: inversion, resampling to a power-of-two
// length at a chosen bit depth, and the identity test. Tables are plain
// arrays of 8-bit or host-order 16-bit samples, one channel after another.
// They sit in frame/ because both the profile readers (identity test) and
// the transform builder (inversion, resampling) use them, and profile/ and
// xform/ must not include each other.
#ifndef TW_ENGINE_FRAME_TONE_TABLES_H
#define TW_ENGINE_FRAME_TONE_TABLES_H

#include <cstdint>

#include "frame/frame.h"

// Shape of a resampled table: 2^indexBits entries of valueBits-bit codes,
// stored in entryBytes (1 or 2) bytes each.
typedef struct zylTableFormat {
  uint16_t indexBits;
  int16_t valueBits;
  uint16_t entryBytes;
} zylTableFormat;

// Inverts a monotone table of `entries` samples of `entryBytes` (1, 2, or 4
// for a 0..100 float curve giving 101 floats) into `destination`, which may
// be the source. Integer results have `entries` samples of the source's
// size holding codes of `outputBits` bits.
ZYL_INTERNAL int MV(GammaInvert)(unsigned long* context, const void* source, void* destination,
                                 uint32_t entries, uint16_t entryBytes, uint16_t outputBits);
// Resamples `source` (sourceEntries samples, 8-bit when sourceFormat is
// 'mft1', else 16-bit; 0 entries: the identity ramp) to `format`.
ZYL_INTERNAL int MV(TerPolateTable)(const void* source, uint32_t sourceEntries,
                                    uint32_t sourceFormat, void* destination,
                                    zylTableFormat format);
// -1 when `channels` 8-bit tables of `entries` samples are all identities.
ZYL_INTERNAL int MV(isLinear)(const void* tables, uint32_t entries, uint32_t format,
                              uint16_t channels);

#endif
