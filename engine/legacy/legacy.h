// Engine-internal entries of the legacy build's own kernels, exported under
// their plain names by libTintwerk only.
#ifndef TW_ENGINE_LEGACY_LEGACY_H
#define TW_ENGINE_LEGACY_LEGACY_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_legacy.h"
#include "zyl_profile.h"

// Coefficient tables of the 8-bit matrix stage: count signed 16-bit entries
// of the coefficient times the input, gain x outMax full scale, with
// rounding folded in (compat 1..0x0104FFFF) or added after truncation.
ZYL_INTERNAL void MV(computeMtrxLUT)(int16_t* table, float coefficient, int rounding, int gain,
                                     int in_max, int out_max, int count, uint32_t scale_type,
                                     uint32_t compat);
ZYL_INTERNAL void MV(computeUMtrxLUT)(int16_t* table, float coefficient, int rounding, int gain,
                                      int in_max, int out_max, int count, const uint16_t* curve,
                                      uint32_t scale_type, uint32_t compat);
ZYL_INTERNAL void MV(computeGammaMtrxLUT)(int16_t* table, float coefficient, int rounding,
                                          int gain, int in_max, int out_max, int count,
                                          const float* curve, uint32_t scale_type,
                                          uint32_t compat);
ZYL_INTERNAL void MV(copyMtrx3x5)(float* destination, const float* source, uint16_t rows,
                                  uint16_t columns);

// Byte order: NewBytesTo* read the first byte as the most significant,
// BytesToLong and Get16bitsValue as the least; LongToBytes is the inverse of
// BytesToLong.
ZYL_INTERNAL uint32_t MV(NewBytesToLong)(const uint8_t* bytes);
ZYL_INTERNAL uint16_t MV(NewBytesToShort)(const uint8_t* bytes);
ZYL_INTERNAL uint32_t MV(BytesToLong)(const uint8_t* bytes);
ZYL_INTERNAL void MV(LongToBytes)(uint8_t* bytes, uint32_t value);
ZYL_INTERNAL uint16_t MV(Get16bitsValue)(const uint8_t* bytes);

// Block helpers: signed-byte compare (first difference a[i] - b[i]), and
// compare and overlap-safe move in chunks of at most 32767 bytes.
ZYL_INTERNAL int MV(pmemcmp)(const void* a, const void* b, uint32_t count);
ZYL_INTERNAL int MV(BlockCompare)(const void* a, const void* b, uint32_t count);
ZYL_INTERNAL void MV(BlockMove)(const void* source, void* destination, uint32_t count);

// A textDescriptionType of size bytes, file order to host order or back
// (the signature tells which); counts pointing past size stop it there.
ZYL_INTERNAL void MV(SwapDescTextDataICC32)(void* data, uint32_t size);
// The system folder's base, NUL-terminated, into a buffer of the system
// folder's path length limit (255 bytes) or longer; 1100 for no buffer.
ZYL_INTERNAL int MV(findSystemDirectory)(char* buffer);

// Profile access. GetICProfileHeader fills 148 bytes: header and tag count
// in host order, then 16 tag-table bytes as stored. The white point is XYZ
// x 100 from 'wtpt', or the header illuminant without one.
ZYL_INTERNAL int MV(GetICProfileHeader)(unsigned long* context, zylProfileDescriptor* where,
                                        void* header);
ZYL_INTERNAL int MV(GetWhitePointFromICProfile)(unsigned long* context, zylProfile* profile,
                                                float* xyz);
ZYL_INTERNAL int MV(getASCIIDescription)(unsigned long* context, zylProfile* profile,
                                         uint32_t signature, uint32_t tag_size, uint32_t* count);
ZYL_INTERNAL int MV(InvertGammaTable)(unsigned long* context, uint8_t* tables);
// The cell-centre table ((g - 1)^3 x channels bytes) of the mapping of a
// kind (3 'A2B0', 4 'pre0', 5 'gamt', else 'B2A0') when the private
// information announces one; null and 0 when it does not. The caller frees
// *table through the context. The six words and the one word between are
// not read.
ZYL_INTERNAL int MV(GetInterpolationSubTable)(unsigned long* context, zylProfile* profile,
                                              uint32_t kind, uint32_t, uint32_t, uint32_t,
                                              uint32_t, uint32_t, uint32_t, uint16_t grid_points,
                                              uint32_t, uint16_t channels, uint8_t** table);
// The system folder's display profile for the source's model code.
ZYL_INTERNAL int MV(GetDefaultProfileDesc)(unsigned long* context, zylProfileDescriptor* source,
                                           zylProfileDescriptor* out);

// One-dimensional CRD writers: append at output, add the bytes written to
// *count. byte2Bin1DCRD: the low byte of slot 3 of n pixels.
// byte2HexStr1DCRDHQ: (slot 3 >> 3) & 0xFF as two hex digits each, a blank
// after each when spaced, a CR at the end when line_end. genIdenLut1DHQ:
// the interpolating lookup procedure over such a row (2n + 302 bytes).
ZYL_INTERNAL void MV(byte2Bin1DCRD)(const uint8_t* pixels, uint8_t* output, uint32_t n,
                                    uint32_t* count);
ZYL_INTERNAL void MV(byte2HexStr1DCRDHQ)(const uint16_t* pixels, uint8_t* output, uint32_t n,
                                         int spaced, int line_end, uint32_t* count);
ZYL_INTERNAL void MV(genIdenLut1DHQ)(uint8_t* output, uint32_t* count, const uint16_t* pixels,
                                     uint32_t n);

// One-output high-precision pyramid worker: the arguments of
// pyrIntrp3x3DHQ; slots 0..2 are cleared and the result goes to slot 3.
ZYL_INTERNAL void MV(pyrIntrp3x1DHQ)(uint16_t* pixels, uint16_t count,
                                     const uint16_t* cellPosition, const uint16_t* grid,
                                     const uint16_t* centres, const uint32_t* gridAxis1,
                                     const uint32_t* gridAxis2, const uint32_t* axis3,
                                     const uint32_t* centreAxis1, const uint32_t* centreAxis2,
                                     zylPyrCacheHQType* record, uint32_t topValue,
                                     uint32_t cellBits, uint32_t shift, uint32_t fullWeight,
                                     uint32_t stride1, uint32_t stride2, uint32_t stride3);

// Appends a Lab-to-XYZ item (white copied, precision 8 in, 11 out) at
// items[*index] and raises *index; 1240 when the list is full.
struct zylXfromItemType;
ZYL_INTERNAL int MV(mappingLab2XYZModel)(zylXfromItemType* items, float* white, int* index);

// Bind a matrix item into slot *counter of xform: the table-driven stage
// (code 30; gamut form code 53), or with flag 0x4 the float matrix (code 8;
// the gamut form then answers 1180). The item's input curve is released
// and its pointer cleared in every case but a missing context or argument.
struct mtrxDataType;
struct zylXformOperType;
ZYL_INTERNAL int MV(createMtrxModel)(unsigned long* context, mtrxDataType* item, int* counter,
                                     zylXformOperType* xform, unsigned long flags);
ZYL_INTERNAL int MV(createMtrxGamutModel)(unsigned long* context, mtrxDataType* item, int* counter,
                                          zylXformOperType* xform, unsigned long flags);

// The device-link writers: the link profile made from the sampled tables
// (8-bit or 16-bit), validated, saved to destination and closed; 1115 for
// a null destination or grid table.
ZYL_INTERNAL int MV(saveLinkProfile)(unsigned long* context, zylProfile** profiles,
                                     uint16_t count, const zylProfileDescriptor* destination,
                                     const uint8_t* gridTable, const uint8_t* centreTable,
                                     int gridPoints, uint32_t srcSpace, uint32_t dstSpace,
                                     unsigned long flags);
ZYL_INTERNAL int MV(saveLinkProfileHQ)(unsigned long* context, zylProfile** profiles,
                                       uint16_t count, const zylProfileDescriptor* destination,
                                       const uint16_t* gridTable, const uint16_t* centreTable,
                                       int gridPoints, uint32_t srcSpace, uint32_t dstSpace,
                                       unsigned long flags);

#endif
