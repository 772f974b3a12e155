// Mapping models of lookup-table profile sides: lut8 ('mft1') and lut16
// ('mft2') tables become up to four items (matrix, input curves, grid,
// output curves); a lut16 with PCS XYZ on one side becomes 16-bit-precision
// items; lutAtoB and lutBtoA tags go to their own models.
#include <cstring>

#include "profile/profile_internal.h"
#include "profile/readers_internal.h"
#include "profile/vocabulary.h"
#include "xform/items.h"
#include "xform/model_lut_common.h"

using namespace tw::profile::words;

namespace tw::xform {

int check_grid_points(const uint16_t* points, unsigned inputs) {
  uint64_t nodes = 1;
  for (unsigned i = 0; i < inputs; ++i) {
    // A grid of fewer than two points per axis has no cells to interpolate.
    if (points[i] < 2) return zylErrMalformed;
    nodes *= points[i];  // below 2^24 x 2^16 before every check: no overflow
    if (nodes > kMaxGridNodes) return zylErrMalformed;
  }
  return zylOK;
}

uint32_t format_version(unsigned long* context, void* profile) {
  unsigned long version = 0;
  MV(GetProfileFormatVersion)(context, profile, &version);
  return static_cast<uint32_t>(version);
}

int header_pcs(zylContext* context, void* profile, uint32_t* pcs) {
  icHeader header;
  const int result =
      tw::profile::readers::read_header(context, static_cast<zylProfile*>(profile), &header);
  if (result == zylOK) *pcs = header.pcs;
  return result;
}

void write_table_matrix(zylXfromItemType* item, const float* m, const float* offset, uint16_t in,
                        uint16_t out, uint16_t curve, uint32_t scale, uint32_t xyz_mark,
                        uint32_t compat) {
  item->kind = kKindMatrix;
  mtrxDataType& x = item->data.mtrx;
  std::memcpy(x.matrix, m, sizeof x.matrix);
  x.gamma[0] = x.gamma[1] = x.gamma[2] = -1.0f;
  x.inputCurve = nullptr;
  x.inPrecision = in;
  x.outPrecision = out;
  x.curvePrecision = curve;
  x.scaleType = scale;
  x.xyzMark = xyz_mark;
  x.compat = compat;
  x.privateMark = 0;
  std::memcpy(x.offset, offset, sizeof x.offset);
  x.matrixMode = 0;
}

}  // namespace tw::xform

namespace {

using namespace tw::xform;
using tw::four_cc;

// The tables of one lut8/lut16 mapping, released unless handed to items.
struct LutTables {
  tw::Owned<uint8_t> input, output, grid, centre;
  unsigned short in_channels = 0, out_channels = 0, in_bytes = 0, out_bytes = 0;
  unsigned long in_entries = 0, out_entries = 0;
  unsigned short grid_points[10] = {};
  unsigned short grid_in = 0, grid_out = 0, grid_bytes = 0;
  float matrix[9] = {}, offset[3] = {};
  explicit LutTables(zylContext* c)
      : input(nullptr, tw::ContextDeleter{c}),
        output(nullptr, tw::ContextDeleter{c}),
        grid(nullptr, tw::ContextDeleter{c}),
        centre(nullptr, tw::ContextDeleter{c}) {}

  int read(unsigned long* context, void* profile, const zylMappingDescriptor& d) {
    int result = MV(GetMatrix)(context, profile, d, matrix, offset, 0);
    if (result != zylOK) return result;
    void* t = nullptr;
    result = MV(GetInputTables)(context, profile, d, &t, &in_channels, &in_entries, &in_bytes);
    input.reset(static_cast<uint8_t*>(t));
    if (result != zylOK) return result;
    t = nullptr;
    result = MV(GetOutputTables)(context, profile, d, &t, &out_channels, &out_entries, &out_bytes);
    output.reset(static_cast<uint8_t*>(t));
    if (result != zylOK) return result;
    void* g = nullptr;
    void* c = nullptr;
    result = MV(GetCLUTTables)(context, profile, d, &g, &c, grid_points, &grid_in, &grid_out,
                               &grid_bytes);
    grid.reset(static_cast<uint8_t*>(g));
    centre.reset(static_cast<uint8_t*>(c));
    if (result != zylOK) return result;
    if (grid != nullptr) {
      // lut8 and lut16 have one grid-point count for every input.
      for (unsigned i = 1; i < grid_in && i < 10; ++i) grid_points[i] = grid_points[0];
      return check_grid_points(grid_points, grid_in);
    }
    return zylOK;
  }
};

struct LutPrecision {
  uint16_t in_curve_in, in_curve_out, grid_in, grid_out, out_curve_in, out_curve_out;
};

void write_curve_table(zylXfromItemType* item, uint32_t kind, tw::Owned<uint8_t>* table,
                       unsigned short channels, unsigned long entries, unsigned short bytes,
                       uint16_t in, uint16_t out, uint16_t xyz_output, int16_t gamut) {
  item->kind = kind;
  updtDataType& u = item->data.updt;
  u.table = table->release();
  u.inPrecision = in;
  u.outPrecision = out;
  u.channels = channels;
  u.xyzOutput = xyz_output;
  u.entries = static_cast<uint32_t>(entries);
  u.entryBytes = bytes;
  u.invert = 0;
  u.gamutFlag = gamut;
}

// The items of a lut8/lut16 table, wide (16-bit precision) or not.
int lut_items(unsigned long* context, zylXfromItemType* items, int* index, void* profile,
              const zylMappingDescriptor& d, int destinationXYZ, int sourceXYZ, bool wide) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (items == nullptr || index == nullptr) return zylErrBadArgument;
  const uint32_t compat = wide ? 0 : format_version(context, profile);
  LutTables t(ctx);
  int result = t.read(context, profile, d);
  if (result != zylOK) return result;

  LutPrecision p;
  if (wide)
    p = {uint16_t(sourceXYZ ? 11 : 8), 11, 11, 11, 11, uint16_t(destinationXYZ ? 11 : 8)};
  else
    p = {8, 8, 8, 8, 8, uint16_t(destinationXYZ ? 11 : 8)};
  int16_t pcs_code = 0;
  if (!wide && t.grid != nullptr) {
    uint32_t pcs = 0;
    result = header_pcs(ctx, profile, &pcs);
    if (result != zylOK) return result;
    const bool lab_out = (d.tagSignature & 0xFFFFFF00u) == (four_cc("A2B0") & 0xFFFFFF00u);
    if (pcs == four_cc("Lab "))
      pcs_code = static_cast<int16_t>(lab_out ? (t.grid_bytes == 2 ? 1 : -1)
                                              : (t.grid_bytes == 2 ? 2 : 0));
  }
  const int needed = 1 + (t.input != nullptr) + (t.grid != nullptr) + (t.output != nullptr);
  if (*index < 0 || *index + needed > kMaxItems) return zylErrListFull;

  int at = *index;
  // A matrix that reads PCS XYZ from an earlier item keeps its scale open
  // (3), like the matrix of a lutBtoA table: the passes then halve XYZ that
  // arrives at full range (a lutAtoB table's doubled output, a matrix/TRC
  // side) and leave XYZ that arrives in the table's own half-range form. A
  // fixed 0 fed this grid doubled XYZ from a lutAtoB source. At the head of
  // the list the caller's XYZ comes in the half-range form: 0 stays.
  const uint32_t scale = tw::config::kScaleLutXyzInput && sourceXYZ && *index > 0 ? 3 : 0;
  write_table_matrix(&items[at++], t.matrix, t.offset, 8, 8, 8, scale, sourceXYZ ? 1 : 0, compat);
  const uint32_t table_kind = wide ? kKindTable16 : kKindTable;
  if (t.input != nullptr)
    write_curve_table(&items[at++], table_kind, &t.input, t.in_channels, t.in_entries, t.in_bytes,
                      p.in_curve_in, p.in_curve_out, 0, 0);
  if (t.grid != nullptr) {
    zylXfromItemType& g = items[at++];
    g.kind = wide ? kKindLut16 : kKindLut;
    intrpDataType& x = g.data.intrp;
    x.grid = t.grid.release();
    x.centre = t.centre.release();
    std::memset(x.gridPoints, 0, sizeof x.gridPoints);
    for (unsigned i = 0; i < t.grid_in && i < 10; ++i) x.gridPoints[i] = t.grid_points[i];
    x.inChannels = t.grid_in;
    x.outChannels = t.grid_out;
    x.inBits = p.grid_in;
    x.outBits = p.grid_out;
    x.entryBytes = t.grid_bytes;
    x.pcsEncoding = pcs_code;
  }
  if (t.output != nullptr)
    write_curve_table(&items[at++], table_kind, &t.output, t.out_channels, t.out_entries,
                      t.out_bytes, p.out_curve_in, p.out_curve_out,
                      uint16_t(destinationXYZ ? 1 : 0),
                      int16_t(d.direction == kGamutCheck ? -1 : 0));
  *index = at;
  return zylOK;
}

}  // namespace

ZYL_INTERNAL int MV(mappingIntrpModel)(unsigned long* context, zylXfromItemType* items, int* index,
                                       void* profile, zylMappingDescriptor descriptor,
                                       void* previousProfile, int destinationXYZ, int sourceXYZ) {
  if (context == nullptr) return zylErrNoContext;
  long type = 0;
  const int result = MV(GetLutPrecision)(context, profile, descriptor, &type);
  if (result != zylOK) return result;
  const uint32_t t = static_cast<uint32_t>(type);
  if (t == tw::profile::readers::kMft2 && (sourceXYZ == 1 || destinationXYZ == 1))
    return MV(mappingIntrpPrecModel)(context, items, index, profile, descriptor, previousProfile,
                                     destinationXYZ, sourceXYZ);
  if (t == tw::profile::readers::kMAB || t == tw::profile::readers::kMBA)
    return MV(mappingIntrpCurveModel)(context, items, index, profile, descriptor, previousProfile,
                                      destinationXYZ, sourceXYZ);
  return lut_items(context, items, index, profile, descriptor, destinationXYZ, sourceXYZ, false);
}

ZYL_INTERNAL int MV(mappingIntrpPrecModel)(unsigned long* context, zylXfromItemType* items,
                                           int* index, void* profile,
                                           zylMappingDescriptor descriptor,
                                           void* /*previousProfile*/, int destinationXYZ,
                                           int sourceXYZ) {
  return lut_items(context, items, index, profile, descriptor, destinationXYZ, sourceXYZ, true);
}
