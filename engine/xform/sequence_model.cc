// Private operation sequences: a profile's own list of operations (matrix,
// per-channel tables, a lookup table kept in a PI table, tone curves, HLS
// conversions, colour warp, black generation, a nested colour-space
// connection) standing in for one of its mappings. Each operation becomes
// one or more items.
//
// Parameter blocks and PI tables are outside bytes: every field is read
// through a bounds-checked view, every count is checked against the item
// records (at most ten channels) and every table size is formed in 64 bits
// and capped before it is allocated. A creator owns the tables it makes
// until its item is complete; only then are they handed to the item and
// recorded in the sequence's table list, which serves the failure path of
// the whole sequence alone. So no table is ever released twice.
#include <cmath>
#include <cstring>

#include "profile/profile_internal.h"
#include "profile/readers_internal.h"
#include "profile/vocabulary.h"
#include "xform/connection.h"

namespace {

using tw::four_cc;
using tw::Owned;
using tw::profile::Bytes;
using tw::xform::kMaxItems;

using namespace tw::profile::words;
// Builds the transform items that stand in for one mapping from a profile's private operation
// sequence. mappingSequenceModel fetches the sequence entry, reads each operation's tag and passes
// it by kind to one creator. Each creator checks its arguments, reads the operation's parameter
// block through read_parameters, fills the next item slot and advances a local index. Creators
// that allocate tables push each finished table into one shared array with its count. On the first
// failure the dispatcher frees every table in that array and zeroes the slots written so far. Only
// on success does the caller's index move.
constexpr unsigned kMaxChannels = 10;
// Largest table a sequence may make: far above any real grid (a 10-input
// table of 5 points with 10 two-byte outputs is 195 MB; 33^4 x 10 x 2 is
// 24 MB), far below what would exhaust a printer host.
constexpr uint64_t kMaxTableBytes = uint64_t(64) << 20;
constexpr unsigned kMaxIndexBits = 16;  // 65536 entries per 1-D table
// Caps the entries per channel of a sampled curve, so its largest table is 10 x 65536 x 2 bytes,
// about 1.3 MB, well under kMaxTableBytes.
constexpr uint32_t kMaxCurveEntries = 65536;
// privCreateColorWarp needs a private format version strictly above this value; an equal version
// is refused.
constexpr uint32_t kWarpMinVersion = 0x01060000;

// A negative index counts as full too, so it is never used to subscript the item array.
bool list_full(const int* index) { return *index < 0 || *index >= kMaxItems; }

// The checks a creator starts with, in their order: the context, the item
// array and count, room for one more item.
int start_checks(const zylContext* ctx, const zylXfromItemType* items, const int* index) {
  if (ctx == nullptr) return zylErrNoContext;
  if (items == nullptr || index == nullptr) return zylErrBadArgument;
  // Callers test the result as a truth value, so any code other than zylOK ends the creator at
  // once.
  return list_full(index) ? zylErrListFull : zylOK;
}

zylProfile* as_profile(void* p) { return static_cast<zylProfile*>(p); }

// The parameter block of one operation, read whole into a zeroed block of
// the length the store announces (referenced tables come already converted
// to the 1-D layout). Released when the creator returns.
struct Parameters {
  // Released through the context's deleter when the Parameters object goes out of scope.
  Owned<uint8_t> block;
  uint32_t length = 0;
  explicit Parameters(zylContext* c) : block(nullptr, tw::ContextDeleter{c}) {}
  // The view spans the announced length only, not the one spare byte allocated for an empty block,
  // so every read of an empty block fails its bounds check.
  Bytes view() const { return Bytes(block.get(), length); }
};

// Uses the store's two-call protocol: the first call, with no buffer, asks for the length; the
// second fills a zeroed block of that length. Any error from either call is passed back unchanged.
int read_parameters(zylContext* ctx, void* profile, unsigned long id, unsigned long op,
                    Parameters* p) {
  uint32_t length = 0;
  int result = ZYL_GetOperationParms(ctx, as_profile(profile), uint32_t(id), uint32_t(op), nullptr,
                                     &length);
  if (result != zylOK) return result;
  // At least one byte is allocated, so an empty block still has a live, non-null buffer.
  p->block = tw::ctx_new_array<uint8_t>(ctx, length == 0 ? 1 : length);
  if (!p->block) return zylErrNoMemory;
  std::memset(p->block.get(), 0, length == 0 ? 1 : length);
  p->length = length;
  if (length == 0) return zylOK;
  // Passed in and out; the result of this second call becomes the function's result.
  uint32_t got = length;
  return ZYL_GetOperationParms(ctx, as_profile(profile), uint32_t(id), uint32_t(op),
                               p->block.get(), &got);
}

// Records tables of a complete item in the sequence's list.
int record_tables(void** tables, int* count, void* const* add, int n) {
  if (tables == nullptr || count == nullptr) return zylOK;
  // The whole batch is refused if it would not fit, so a table is never recorded on its own.
  if (*count < 0 || *count + n > tw::xform::kSequenceTables) return zylErrListFull;
  for (int i = 0; i < n; ++i)
    if (add[i] != nullptr) tables[(*count)++] = add[i];
  return zylOK;
}

// Runs the same test as record_tables before anything is allocated, so the later recording of the
// same number of tables cannot fail.
bool room_for_tables(const void* tables, const int* count, int n) {
  return tables == nullptr || count == nullptr ||
         (*count >= 0 && *count + n <= tw::xform::kSequenceTables);
}

uint32_t format_version(unsigned long* context, void* profile) {
  // Stays 0 if the call writes nothing.
  unsigned long version = 0;
  MV(GetProfileFormatVersion)(context, profile, &version);
  return static_cast<uint32_t>(version);
}

// Bytes per value of a table with `bits` bits per value, or 0 when out of
// range.
unsigned value_bytes(unsigned bits) { return bits >= 1 && bits <= 16 ? (bits + 7) / 8 : 0; }

// points^inputs in 64 bits; false when it passes the cap.
bool power(uint64_t base, unsigned exponent, uint64_t* out) {
  uint64_t r = 1;
  for (unsigned i = 0; i < exponent; ++i) {
    r *= base;
    if (r > kMaxTableBytes) return false;
  }
  *out = r;
  return true;
}

}  // namespace

// Makes a 3 x 3 matrix item, or, where the configuration allows it, a 3 x 5 masking item. Rows and
// columns come from the first two 32-bit words of the block, and the s15 coefficients follow from
// byte 8.
ZYL_INTERNAL int MV(privCreateMtrx)(unsigned long* context, zylXfromItemType* items, int* index,
                                    void* profile, zylMappingDescriptor, unsigned long sequenceId,
                                    unsigned long operationIndex, zylOperationTag operation,
                                    unsigned long connectionSpace) {
  zylContext* ctx = tw::as_context(context);
  if (int rc = start_checks(ctx, items, index)) return rc;
  // Stored in the item's compat field.
  const uint32_t version = format_version(context, profile);
  Parameters p(ctx);
  int result = read_parameters(ctx, profile, sequenceId, operationIndex, &p);
  if (result != zylOK) return result;
  const Bytes b = p.view();
  const uint32_t rows = b.host32(0), columns = b.host32(4);
  zylXfromItemType& item = items[*index];
  if constexpr (tw::config::kSequenceMaskingMatrices) {
    // The older form also knows 3 x 5 masking.
    if (operation.subkind == 1 || operation.subkind == 2) {
      // Only the 3 x 5 shape has a masking item; any other shape is unsupported, not malformed.
      if (rows != 3 || columns != 5) return zylErrUnsupported;
      // Fifteen four-byte coefficients must follow the 8-byte header.
      if (!b.has(8, 15 * 4)) return zylErrMalformed;
      // Zeroing the whole item first leaves every field not set below at 0.
      std::memset(&item, 0, sizeof item);
      item.kind = operation.subkind == 1 ? tw::xform::kKindMasking1 : tw::xform::kKindMasking2;
      maskDataType& m = item.data.mask;
      m.inPrecision = m.outPrecision = 8;
      for (int i = 0; i < 15; ++i)
        m.coefficients[i / 5][i % 5] = tw::profile::readers::s15(int32_t(b.host32(8 + 4 * i)));
      m.compat = version;
      // The index moves only once the item is complete, so a refused operation leaves no
      // half-built item counted.
      ++*index;
      return zylOK;
    }
  }
  // Outside masking, only subkind 0 is a plain matrix.
  if (operation.subkind != 0) return zylErrMalformed;
  if (rows != 3 || columns != 3) return zylErrUnsupported;
  if (!b.has(8, 9 * 4)) return zylErrMalformed;
  std::memset(&item, 0, sizeof item);
  item.kind = tw::xform::kKindMatrix;
  mtrxDataType& x = item.data.mtrx;
  for (int i = 0; i < 9; ++i)
    x.matrix[i / 3][i % 3] = tw::profile::readers::s15(int32_t(b.host32(8 + 4 * i)));
  x.gamma[0] = x.gamma[1] = x.gamma[2] = -1.0f;
  x.inputCurve = nullptr;
  x.inPrecision = x.outPrecision = x.curvePrecision = 8;
  // Scale type 3 only when the sequence connects in XYZ; any other connection space gets 0.
  x.scaleType = connectionSpace == four_cc("XYZ ") ? 3 : 0;
  x.xyzMark = 0;
  x.compat = version;
  // Lets the list optimisation give the matrix the output precision of a
  // lookup table before it.
  x.privateMark = 1;
  ++*index;
  return zylOK;
}

// Makes one per-channel table item from a 3-byte header: channel count, index bits and value bits
// (or, for a referenced table, entry bytes). The channel tables follow the header.
ZYL_INTERNAL int MV(privCreate1DLUT)(unsigned long* context, zylXfromItemType* items, int* index,
                                     void* profile, zylMappingDescriptor descriptor,
                                     unsigned long sequenceId, unsigned long operationIndex,
                                     zylOperationTag operation, void** tables, int* tableCount) {
  zylContext* ctx = tw::as_context(context);
  if (int rc = start_checks(ctx, items, index)) return rc;
  // Room is checked before any allocation, so recording the table at the end cannot fail.
  if (!room_for_tables(tables, tableCount, 1)) return zylErrListFull;
  Parameters p(ctx);
  int result = read_parameters(ctx, profile, sequenceId, operationIndex, &p);
  if (result != zylOK) return result;
  const Bytes b = p.view();
  if (!b.has(0, 3)) return zylErrMalformed;
  const unsigned channels = b.u8(0), index_bits = b.u8(1), bits = b.u8(2);
  // A channel count outside 1..10 is reported as not implemented rather than malformed.
  if (channels < 1 || channels > kMaxChannels) return zylErrNotImplemented;
  // 2^0 would make a one-entry table the kernels read past; 2^32 and up is
  // not a shift at all.
  if (index_bits < 1 || index_bits > kMaxIndexBits) return zylErrMalformed;
  // Inline blocks give the bits of a value; a referenced table comes from
  // the store with its entry width in bytes in the same place.
  const unsigned width =
      operation.reference == 0 ? value_bytes(bits) : bits == 1 || bits == 2 ? bits : 0;
  if (width == 0) return zylErrMalformed;
  const uint32_t entries = 1u << index_bits;
  // For example, 3 channels, 8 index bits and width 1 give 3 x 256 x 1 = 768 bytes. The largest,
  // 10 x 65536 x 2, is about 1.3 MB, far under the table cap.
  const uint64_t bytes = uint64_t(channels) * entries * width;
  // The whole table must lie in the block after the 3-byte header; trailing bytes are allowed.
  if (!b.has(3, bytes)) return zylErrMalformed;
  Owned<uint8_t> table = tw::ctx_new_array<uint8_t>(ctx, size_t(bytes));
  if (!table) return zylErrNoMemory;
  std::memcpy(table.get(), p.block.get() + 3, size_t(bytes));
  zylXfromItemType& item = items[*index];
  std::memset(&item, 0, sizeof item);
  // The dispatcher sends kinds 2 and 6 here; kind 6 becomes a fudge item and kind 2 a plain table.
  item.kind = operation.kind == 6 ? tw::xform::kKindFudge : tw::xform::kKindTable;
  updtDataType& u = item.data.updt;
  u.inPrecision = u.outPrecision = 8;
  u.channels = uint16_t(channels);
  u.xyzOutput = 0;
  u.entries = entries;
  u.entryBytes = uint16_t(width);
  u.invert = 0;
  // Only a gamut-check mapping marks its table with -1.
  u.gamutFlag = descriptor.direction == kGamutCheck ? -1 : 0;
  // From here the item holds the table, and the sequence list takes over its release on a later
  // failure.
  u.table = table.release();
  record_tables(tables, tableCount, &u.table, 1);
  ++*index;
  return zylOK;
}

// Makes a grid item from a PI table named by the first 32-bit word of the parameter block. The
// grid values sit either inline after the table's 16-byte header or in a parent tag. When the
// table id is 1, a table of centre cells goes with the grid.
ZYL_INTERNAL int MV(privCreate3DLUT)(unsigned long* context, zylXfromItemType* items, int* index,
                                     void* profile, zylMappingDescriptor, unsigned long sequenceId,
                                     unsigned long operationIndex, zylOperationTag,
                                     void** tables, int* tableCount) {
  zylContext* ctx = tw::as_context(context);
  if (int rc = start_checks(ctx, items, index)) return rc;
  if (!room_for_tables(tables, tableCount, 2)) return zylErrListFull;
  Parameters p(ctx);
  int result = read_parameters(ctx, profile, sequenceId, operationIndex, &p);
  if (result != zylOK) return result;
  if (!p.view().has(0, 4)) return zylErrMalformed;
  const uint32_t key = p.view().host32(0);

  uint32_t length = 0;
  // Two calls again: the length first, then the bytes. A second answer of a different length is
  // refused.
  result = ZYL_GetPITable(ctx, as_profile(profile), key, nullptr, &length);
  if (result != zylOK) return result;
  Owned<uint8_t> pi = tw::ctx_new_array<uint8_t>(ctx, length == 0 ? 1 : length);
  if (!pi) return zylErrNoMemory;
  if (length != 0) {
    uint32_t got = length;
    result = ZYL_GetPITable(ctx, as_profile(profile), key, pi.get(), &got);
    if (result != zylOK) return result;
    if (got != length) return zylErrMalformed;
  }
  const Bytes t(pi.get(), length);
  if (!t.has(0, 16)) return zylErrMalformed;
  // Header layout: id at 0, parent at 4, inputs at byte 8, outputs at 10, output bits at 11, and
  // the point count at 12 for three inputs or at 13 otherwise.
  const uint32_t id = t.host32(0), parent = t.host32(4);
  const unsigned inputs = t.u8(8), outputs = t.u8(10);
  const unsigned points = inputs == 3 ? t.u8(12) : t.u8(13);
  // The item holds ten grid sizes; two inputs have no kernel.
  if (inputs < 1 || inputs > kMaxChannels || inputs == 2) return zylErrNotImplemented;
  if (outputs < 1 || outputs > kMaxChannels) return zylErrNotImplemented;
  // One point per axis would leave no interval to interpolate in.
  if (points < 2) return zylErrMalformed;
  // A parent grid brings its own entry size; inline values have the PI
  // table's output bits.
  unsigned width = value_bytes(t.u8(11));
  if (parent == 0 && width == 0) return zylErrMalformed;
  uint64_t nodes = 0, cells = 0;
  // Nodes are points^inputs. For example, 33 points and 3 inputs give 35937 nodes.
  if (!power(points, inputs, &nodes)) return zylErrMalformed;
  // Only id 1 has centre cells, (points - 1)^inputs of them. For example, 33 points and 3 inputs
  // give 32768 cells.
  if (id == 1 && !power(points - 1, inputs, &cells)) return zylErrMalformed;

  Owned<uint8_t> grid(nullptr, tw::ContextDeleter{ctx});
  Owned<uint8_t> centre(nullptr, tw::ContextDeleter{ctx});
  // With a parent grid, the centre values follow the PI table's header directly.
  const uint64_t centre_offset = 16;
  uint64_t centre_at = 0;
  if (parent == 0) {
    // For example, 35937 nodes x 3 outputs x 2 bytes give 215622 grid bytes. Both factors after
    // nodes are at most 10 and 2, so the 64-bit product cannot overflow.
    const uint64_t grid_bytes = nodes * outputs * width, centre_bytes = cells * outputs * width;
    if (grid_bytes + centre_bytes > kMaxTableBytes) return zylErrMalformed;
    // The PI table must be exactly header, grid and centre. Without id 1, centre_bytes is 0.
    if (uint64_t(length) != 16 + grid_bytes + centre_bytes) return zylErrMalformed;
    grid = tw::ctx_new_array<uint8_t>(ctx, size_t(grid_bytes));
    if (!grid) return zylErrNoMemory;
    std::memcpy(grid.get(), pi.get() + 16, size_t(grid_bytes));
    centre_at = 16 + grid_bytes;
  } else {
    // The first call asks only the parent's size and entry precision; the second fills the grid.
    unsigned long size = 0;
    unsigned short precision = 0;
    result = MV(GetCLUTParentTag)(context, profile, parent, nullptr, &size, &precision);
    if (result != zylOK) return result;
    // The parent's precision, 1 or 2 bytes, replaces the width from the PI header.
    if (precision != 1 && precision != 2) return zylErrMalformed;
    width = precision;
    const uint64_t grid_bytes = nodes * outputs * width;
    if (grid_bytes > kMaxTableBytes || grid_bytes != uint64_t(size)) return zylErrMalformed;
    grid = tw::ctx_new_array<uint8_t>(ctx, size_t(grid_bytes));
    if (!grid) return zylErrNoMemory;
    result = MV(GetCLUTParentTag)(context, profile, parent, grid.get(), &size, &precision);
    if (result != zylOK) return result;
    // A second answer that disagrees with the first in precision or size is refused.
    if (precision != width || uint64_t(size) != grid_bytes) return zylErrMalformed;
    centre_at = centre_offset;
  }
  if (id == 1) {
    const uint64_t centre_bytes = cells * outputs * width;
    // The centre values must lie inside the PI table at the offset chosen above.
    if (!t.has(centre_at, centre_bytes) || centre_bytes > kMaxTableBytes) return zylErrMalformed;
    centre = tw::ctx_new_array<uint8_t>(ctx, size_t(centre_bytes == 0 ? 1 : centre_bytes));
    if (!centre) return zylErrNoMemory;
    std::memcpy(centre.get(), pi.get() + centre_at, size_t(centre_bytes));
    // PI-table data lies as in the file, 16-bit entries most significant
    // byte first, in memory and on disk alike; the kernels read host order.
    if (width == 2) {
      uint8_t* b = centre.get();
      for (uint64_t i = 0; i + 1 < centre_bytes; i += 2) {
        // For example, bytes 0x12, 0x34 become the value 0x1234, stored back in host order.
        const uint16_t v = uint16_t(b[i] << 8 | b[i + 1]);
        std::memcpy(b + i, &v, 2);
      }
    }
  }
  zylXfromItemType& item = items[*index];
  std::memset(&item, 0, sizeof item);
  item.kind = tw::xform::kKindLut;
  intrpDataType& l = item.data.intrp;
  // Every axis gets the same point count; axes beyond the input count stay 0 from the memset.
  for (unsigned i = 0; i < inputs; ++i) l.gridPoints[i] = uint16_t(points);
  l.inChannels = uint16_t(inputs);
  l.outChannels = uint16_t(outputs);
  l.inBits = l.outBits = 8;
  l.entryBytes = uint16_t(width);
  l.pcsEncoding = 0;
  l.grid = grid.release();
  l.centre = centre.release();
  // Without id 1 the centre is null. record_tables skips it, so only the grid is recorded.
  void* const made[2] = {l.grid, l.centre};
  record_tables(tables, tableCount, made, 2);
  ++*index;
  return zylOK;
}

// Subkinds 0 to 3 are parameterless HLS conversions from a fixed table. Subkinds 4 and 5 build a
// nested colour-space connection from the previous profile to this one. Subkinds above 5 are
// unsupported.
ZYL_INTERNAL int MV(privCreateXform)(unsigned long* context, zylXfromItemType* items, int* index,
                                     void* profile, zylMappingDescriptor, unsigned long,
                                     void* previousProfile, unsigned long subkind) {
  if (int rc = start_checks(tw::as_context(context), items, index)) return rc;
  static const uint32_t kHls[4] = {tw::xform::kKindRGB2HLS, tw::xform::kKindHLS2RGB,
                                   tw::xform::kKindCMY2HLS, tw::xform::kKindHLS2CMY};
  if (subkind < 4) {
    std::memset(&items[*index], 0, sizeof items[*index]);
    items[*index].kind = kHls[subkind];
    ++*index;
    return zylOK;
  }
  if (subkind > 5) return zylErrUnsupported;
  // The nested connection needs the profile that comes before this one in the chain.
  if (previousProfile == nullptr) return zylErrBadArgument;
  const uint32_t xyz = four_cc("XYZ "), lab = four_cc("Lab ");
  float source_white[3], destination_white[3];
  zylCAMInfo source{}, destination{};
  // Subkind 4 asks for the previous profile's data in XYZ and this profile's in Lab; subkind 5
  // asks the other way round. Each call also fills a white point.
  int result = MV(GetCAMInfo)(context, 1, previousProfile, subkind == 4 ? xyz : lab, source_white,
                              &source, 0);
  if (result != zylOK) return result;
  result = MV(GetCAMInfo)(context, 1, profile, subkind == 4 ? lab : xyz, destination_white,
                          &destination, 0);
  if (result != zylOK) return result;
  // The items and the index go to mappingColorSpace as they are, and its result is this creator's
  // result.
  return MV(mappingColorSpace)(items, index, xyz, lab, source_white, destination_white, &source,
                               &destination, tw::xform::kModelTableBased,
                               tw::xform::kModelTableBased, 0, nullptr);
}

// Makes one colour-warp item from four 16-bit values. Its checks run in their own order: context,
// arguments, format version, then room in the list.
ZYL_INTERNAL int MV(privCreateColorWarp)(unsigned long* context, zylXfromItemType* items,
                                         int* index, void* profile,
                                         zylMappingDescriptor descriptor,
                                         unsigned long sequenceId, unsigned long operationIndex,
                                         zylOperationTag operation) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (items == nullptr || index == nullptr) return zylErrBadArgument;
  // An equal version is refused as well.
  if (descriptor.privateFormatVersion <= kWarpMinVersion) return zylErrNotImplemented;
  if (list_full(index)) return zylErrListFull;
  // Only inline parameters of subkind 0 are accepted.
  if (operation.subkind != 0 || operation.reference != 0) return zylErrMalformed;
  Parameters p(ctx);
  int result = read_parameters(ctx, profile, sequenceId, operationIndex, &p);
  if (result != zylOK) return result;
  const Bytes b = p.view();
  uint16_t v[4];
  for (int i = 0; i < 4; ++i)
    if (!b.raw16(2 * i, &v[i])) return zylErrMalformed;
  zylXfromItemType& item = items[*index];
  std::memset(&item, 0, sizeof item);
  item.kind = tw::xform::kKindColorWarp;
  // Read as 8.8 fixed point. For example, 384 gives 1.5.
  item.data.warp.low = v[0] / 256.0f;
  item.data.warp.high = v[1] / 256.0f;
  item.data.warp.target = v[2] / 256.0f;
  item.data.warp.source = v[3] / 256.0f;
  ++*index;
  return zylOK;
}

// Needs no context and reads no parameters; only the kind and one reserved word are written to the
// slot.
ZYL_INTERNAL int MV(privCreateKGen)(zylXfromItemType* items, int* index, void*,
                                    zylMappingDescriptor, unsigned long, unsigned long,
                                    zylOperationTag operation) {
  if (items == nullptr || index == nullptr) return zylErrBadArgument;
  if (list_full(index)) return zylErrListFull;
  if (operation.subkind != 0) return zylErrMalformed;
  // The two u16 fields keep the zeroed list's value; the binder refuses a
  // reserved word other than 0.
  items[*index].kind = tw::xform::kKindKGen;
  items[*index].data.kgen.reserved = 0;
  ++*index;
  return zylOK;
}

// Subkinds 1 and 2 make table-free items. Subkind 0 fetches four tables named by the four 32-bit
// words of the parameter block; all four must have the same entry count and width.
ZYL_INTERNAL int MV(privCreateBgUcr)(unsigned long* context, zylXfromItemType* items, int* index,
                                     void* profile, zylMappingDescriptor, unsigned long sequenceId,
                                     unsigned long operationIndex, zylOperationTag operation,
                                     void** tables, int* tableCount) {
  zylContext* ctx = tw::as_context(context);
  if (int rc = start_checks(ctx, items, index)) return rc;
  zylXfromItemType& item = items[*index];
  if (operation.subkind == 1 || operation.subkind == 2) {
    std::memset(&item, 0, sizeof item);
    item.kind = operation.subkind == 1 ? tw::xform::kKindBgUcrKRemoval : tw::xform::kKindBgUcrMin;
    item.data.bgucr.inPrecision = item.data.bgucr.outPrecision = 8;
    ++*index;
    return zylOK;
  }
  if (operation.subkind != 0) return zylErrMalformed;
  // Room for all four tables is needed only on this path, and it is checked before any fetch.
  if (!room_for_tables(tables, tableCount, 4)) return zylErrListFull;
  Parameters p(ctx);
  int result = read_parameters(ctx, profile, sequenceId, operationIndex, &p);
  if (result != zylOK) return result;
  const Bytes b = p.view();
  if (!b.has(0, 16)) return zylErrMalformed;
  // One owner per table, so a failure partway releases whatever was already fetched.
  Owned<uint8_t> got[4] = {Owned<uint8_t>(nullptr, tw::ContextDeleter{ctx}),
                           Owned<uint8_t>(nullptr, tw::ContextDeleter{ctx}),
                           Owned<uint8_t>(nullptr, tw::ContextDeleter{ctx}),
                           Owned<uint8_t>(nullptr, tw::ContextDeleter{ctx})};
  unsigned long entries[4] = {0, 0, 0, 0};
  unsigned short width[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    unsigned char* table = nullptr;
    // The selector passed is 3, 4, 5 or 6 for the four tables in turn. The call allocates the
    // table it hands back.
    result = MV(GetBgUcrTable)(context, profile, 3 + i, b.host32(4 * i), &table, &entries[i],
                               &width[i]);
    // Taken over before the result is checked, so a table handed back by a failing call is still
    // released.
    got[i].reset(table);
    if (result != zylOK) return result;
  }
  for (int i = 1; i < 4; ++i)
    if (entries[i] != entries[0] || width[i] != width[0]) return zylErrMalformed;
  std::memset(&item, 0, sizeof item);
  item.kind = tw::xform::kKindBgUcr;
  bgucrDataType& g = item.data.bgucr;
  g.inPrecision = g.outPrecision = 8;
  g.entries = uint32_t(entries[0]);
  g.entryBytes = width[0];
  for (int i = 0; i < 4; ++i) g.tables[i] = got[i].release();
  // All four tables are recorded; the room for them was checked above.
  record_tables(tables, tableCount, g.tables, 4);
  ++*index;
  return zylOK;
}

namespace {

// Gamma of a curve as the direction needs it: a PCS-to-device side runs the
// inverse, and 1/0 or a non-finite gamma is no curve at all.
bool directed_gamma(float gamma, uint32_t direction, float* out) {
  if (direction != kPcsToDevice) {
    *out = gamma;
    return std::isfinite(gamma);
  }
  // The negated comparison also catches NaN.
  if (!(gamma > 0.0f) || !std::isfinite(gamma)) return false;
  *out = 1.0f / gamma;
  return true;
}

}  // namespace

// Subkind 0 gives a sampled table (two entries or more) or one gamma per channel (zero or one
// entries). Subkind 1 gives parametric functions. In both cases the channel count comes first, as
// a raw 16-bit value.
ZYL_INTERNAL int MV(privCreateCurveType)(unsigned long* context, zylXfromItemType* items,
                                         int* index, void* profile,
                                         zylMappingDescriptor descriptor,
                                         unsigned long sequenceId, unsigned long operationIndex,
                                         zylOperationTag operation, void** tables,
                                         int* tableCount) {
  zylContext* ctx = tw::as_context(context);
  if (int rc = start_checks(ctx, items, index)) return rc;
  if (operation.subkind > 1) return zylErrMalformed;
  Parameters p(ctx);
  int result = read_parameters(ctx, profile, sequenceId, operationIndex, &p);
  if (result != zylOK) return result;
  const Bytes b = p.view();
  uint16_t channels = 0;
  if (!b.raw16(0, &channels)) return zylErrMalformed;
  if (channels < 1 || channels > kMaxChannels) return zylErrNotImplemented;
  const uint32_t direction = descriptor.direction;
  zylXfromItemType& item = items[*index];

  if (operation.subkind == 0) {
    uint32_t entries = 0;
    if (!b.raw32(4, &entries)) return zylErrMalformed;
    // An entry count of 0 means identity, a gamma of 1, for each channel; 1 means one 8.8 gamma
    // per channel.
    if (entries >= 2) {
      if (entries > kMaxCurveEntries) return zylErrMalformed;
      if (!room_for_tables(tables, tableCount, 1)) return zylErrListFull;
      // Two-byte entries, all channels together. For example, 3 channels of 256 entries give 1536
      // bytes from offset 8.
      const uint64_t bytes = uint64_t(channels) * entries * 2;
      if (!b.has(8, bytes)) return zylErrMalformed;
      Owned<uint8_t> table = tw::ctx_new_array<uint8_t>(ctx, size_t(bytes));
      if (!table) return zylErrNoMemory;
      std::memcpy(table.get(), p.block.get() + 8, size_t(bytes));
      std::memset(&item, 0, sizeof item);
      item.kind = tw::xform::kKindTable;
      updtDataType& u = item.data.updt;
      u.inPrecision = u.outPrecision = 8;
      u.channels = channels;
      u.xyzOutput = 0;
      u.entries = entries;
      u.entryBytes = 2;
      // Any direction other than the natural one or device-to-PCS runs the table inverted.
      u.invert = direction == kNaturalDirection || direction == kDeviceToPcs ? 0 : -1;
      u.gamutFlag = 0;
      u.table = table.release();
      record_tables(tables, tableCount, &u.table, 1);
      ++*index;
      return zylOK;
    }
    float gamma[kMaxChannels];
    for (unsigned c = 0; c < channels; ++c) {
      float g = 1.0f;
      if (entries == 1) {
        uint16_t u8f8 = 0;
        // One four-byte record per channel, 8.8 fixed point in its first two bytes. For example,
        // channel 2 is read at offset 16, and 563 gives about 2.2.
        if (!b.raw16(8 + 4 * uint64_t(c), &u8f8)) return zylErrMalformed;
        g = u8f8 / 256.0f;
      }
      if (!directed_gamma(g, direction, &gamma[c])) return zylErrMalformed;
    }
    std::memset(&item, 0, sizeof item);
    item.kind = tw::xform::kKindGamma;
    gammaDataType& g = item.data.gamma;
    // Only the announced channels are copied; the rest stay 0 from the memset.
    std::memcpy(g.gamma, gamma, sizeof(float) * channels);
    g.inPrecision = g.outPrecision = 8;
    g.channels = channels;
    ++*index;
    return zylOK;
  }

  // Parametric functions: type, gamma, then 0, 2, 3, 4 or 6 parameters.
  static const unsigned kParams[5] = {0, 2, 3, 4, 6};
  float gamma[kMaxChannels] = {};
  uint16_t type[kMaxChannels] = {};
  float params[kMaxChannels][6] = {};
  // Each channel's record follows the last: a 4-byte function number, a 4-byte s15 gamma, then
  // that function's parameters. For example, function 3 takes 8 + 16 = 24 bytes.
  uint64_t at = 4;
  for (unsigned c = 0; c < channels; ++c) {
    uint32_t function = 0, gamma_s15 = 0;
    if (!b.raw32(at, &function)) return zylErrMalformed;
    if (function > 4) return zylErrNotImplemented;
    if (!b.raw32(at + 4, &gamma_s15)) return zylErrMalformed;
    at += 8;
    // The whole parameter run is bounds-checked before host32 reads it.
    if (!b.has(at, 4 * uint64_t(kParams[function]))) return zylErrMalformed;
    for (unsigned k = 0; k < kParams[function]; ++k)
      params[c][k] = tw::profile::readers::s15(int32_t(b.host32(at + 4 * k)));
    at += 4 * uint64_t(kParams[function]);
    if (!directed_gamma(tw::profile::readers::s15(int32_t(gamma_s15)), direction, &gamma[c]))
      return zylErrMalformed;
    // The high bit marks a function for the PCS-to-device side.
    type[c] = uint16_t(function | (direction == kPcsToDevice ? 0x8000u : 0u));
  }
  std::memset(&item, 0, sizeof item);
  item.kind = tw::xform::kKindGamma;
  gammaDataType& g = item.data.gamma;
  // Whole arrays are copied; unused channels carry their zero initialisation.
  std::memcpy(g.gamma, gamma, sizeof g.gamma);
  std::memcpy(g.curveType, type, sizeof g.curveType);
  std::memcpy(g.params, params, sizeof g.params);
  g.inPrecision = g.outPrecision = 8;
  g.channels = channels;
  ++*index;
  return zylOK;
}

// Entry point for one private sequence. It walks every operation and leaves the caller's index
// untouched unless every one succeeds.
ZYL_INTERNAL int MV(mappingSequenceModel)(unsigned long* context, zylXfromItemType* items,
                                          int* index, void* profile,
                                          zylMappingDescriptor descriptor,
                                          void* previousProfile, unsigned long sequenceId) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (items == nullptr || index == nullptr) return zylErrBadArgument;
  zylPrivateSequenceEntry entry{};
  int result = ZYL_GetPrivateSequenceInfo(ctx, as_profile(profile), uint32_t(sequenceId), &entry);
  if (result != zylOK) return result;
  // A sequence without operations is malformed, not an empty mapping.
  if (entry.operationCount == 0) return zylErrMalformed;

  // Holds only tables of completed items; creators release their own unfinished tables.
  void* tables[tw::xform::kSequenceTables] = {};
  int table_count = 0;
  const int start = *index;
  int at = start;
  // Every operation adds at least one item, so the loop ends with the list
  // full at the latest, whatever count the entry announces.
  for (uint32_t op = 0; op < entry.operationCount && result == zylOK; ++op) {
    zylOperationTag head{};
    uint32_t position = 0;
    // Only the tag is used; the position is read and left aside.
    result = ZYL_GetOperationInfo(ctx, as_profile(profile), uint32_t(sequenceId), op, &head,
                                  &position);
    if (result != zylOK) break;
    switch (head.kind) {
      case 1:
        result = MV(privCreateMtrx)(context, items, &at, profile, descriptor, sequenceId, op, head,
                                    entry.connectionSpace);
        break;
      case 2: case 6:
        result = MV(privCreate1DLUT)(context, items, &at, profile, descriptor, sequenceId, op, head,
                                     tables, &table_count);
        break;
      case 3: case 7:
        result = MV(privCreate3DLUT)(context, items, &at, profile, descriptor, sequenceId, op, head,
                                     tables, &table_count);
        break;
      case 4:
        result = MV(privCreateXform)(context, items, &at, profile, descriptor, sequenceId,
                                     previousProfile, head.subkind);
        break;
      case 5:
        result = MV(privCreateColorWarp)(context, items, &at, profile, descriptor, sequenceId, op,
                                         head);
        break;
      case 8:
        result = MV(privCreateKGen)(items, &at, profile, descriptor, sequenceId, op, head);
        break;
      case 9:
        result = MV(privCreateBgUcr)(context, items, &at, profile, descriptor, sequenceId, op, head,
                                     tables, &table_count);
        break;
      case 10:
        // Kind 10 reaches its creator only when the configuration enables it.
        result = !tw::config::kOperationKind10
                     ? int(zylErrUnsupported)
                     : MV(privCreateCurveType)(context, items, &at, profile, descriptor, sequenceId,
                                               op, head, tables, &table_count);
        break;
      default:
        result = zylErrUnsupported;
        break;
    }
  }
  if (result != zylOK) {
    // Only tables of completed items are here, each once, so nothing is freed twice.
    for (int i = 0; i < table_count; ++i) tw::ctx_free(ctx, tables[i]);
    // The slots written keep no pointer to a released table.
    for (int i = start; i < at && i < kMaxItems; ++i) std::memset(&items[i], 0, sizeof items[i]);
    return result;
  }
  *index = at;
  return zylOK;
}
