// lutAtoB ('mAB ') and lutBtoA ('mBA ') mapping models. Up to five
// elements (A curves, grid, M curves, matrix, B curves), each optional,
// become one item each in processing order:
//   'mAB ': A, grid, M, matrix, B     'mBA ': B, matrix, M, grid, A
// The element that meets PCS XYZ carries the 11-bit precision of that side;
// on the XYZ side the values are scaled (x2 out of a lutAtoB, x0.5 into a
// lutBtoA), by the matrix when no real B curves stand between it and the
// XYZ side, else by an extra curve item beyond the B curves.
//
// Items are staged locally and copied into the list only when all of them
// fit, so a full list or a failure leaves the list and the index untouched;
// until then every table read for the mapping is owned here.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "profile/readers_internal.h"
#include "profile/vocabulary.h"
#include "xform/items.h"
#include "xform/model_lut_common.h"

using namespace tw::profile::words;

namespace {

using namespace tw::xform;
using tw::four_cc;
namespace config = tw::config;
namespace rd = tw::profile::readers;

enum Element { kA, kGrid, kM, kMatrix, kB, kElements };

// Offsets of the elements in the tag's own order (B, matrix, M, grid, A).
constexpr int kLayoutSlot[kElements] = {4, 3, 2, 1, 0};

bool identity_curves(const zylCurveType& c) { return MV(isLinearGamma)(c) == -1; }

// The legacy build only knows the plain form of an identity: type 0 and a
// gamma of exactly 1 on every channel (on the first when `first_only`).
bool legacy_identity(const zylCurveType& c, bool first_only) {
  const unsigned n = first_only ? (c.count > 0 ? 1u : 0u) : c.count;
  for (unsigned i = 0; i < n && i < 10; ++i)
    if (c.curveType[i] != 0 || c.gamma[i] != 1.0f) return false;
  return true;
}

struct Mapping {
  zylContext* ctx;
  tw::Owned<uint8_t> tag;
  uint32_t size = 0;
  rd::LutLayout layout;
  bool a_to_b = false;
  zylCurveType curves[kElements] = {};  // A, M and B used
  tw::Owned<uint8_t> curve_tables[kElements];
  tw::Owned<uint8_t> grid, centre;
  unsigned short grid_points[10] = {}, grid_in = 0, grid_out = 0, grid_bytes = 0;
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, offset[3] = {0, 0, 0};
  bool present[kElements] = {};

  explicit Mapping(zylContext* c)
      : ctx(c),
        tag(nullptr, tw::ContextDeleter{c}),
        curve_tables{tw::Owned<uint8_t>(nullptr, tw::ContextDeleter{c}),
                     tw::Owned<uint8_t>(nullptr, tw::ContextDeleter{c}),
                     tw::Owned<uint8_t>(nullptr, tw::ContextDeleter{c}),
                     tw::Owned<uint8_t>(nullptr, tw::ContextDeleter{c}),
                     tw::Owned<uint8_t>(nullptr, tw::ContextDeleter{c})},
        grid(nullptr, tw::ContextDeleter{c}),
        centre(nullptr, tw::ContextDeleter{c}) {}

  uint64_t offset_of(Element e) const { return layout.offsets[kLayoutSlot[e]]; }

  // Reads the tag and checks its shape.
  int open(unsigned long* context, void* profile, const zylMappingDescriptor& d) {
    void* t = nullptr;
    unsigned long length = 0;
    int result = MV(GetLutFromICProfile)(context, profile, d, &t, &length);
    tag.reset(static_cast<uint8_t*>(t));
    if (result != zylOK) return result;
    if (tag == nullptr) return zylErrMissing;
    size = static_cast<uint32_t>(length);
    result = rd::check_lut(tw::profile::Bytes(tag.get(), size), &layout);
    if (result != zylOK) return result;
    if (layout.type != rd::kMAB && layout.type != rd::kMBA) return zylErrMalformed;
    a_to_b = layout.type == rd::kMAB;
    return zylOK;
  }

  bool wide_grid() const { return layout.offsets[3] != 0 && layout.precision == 2; }

  // Bytes available to the curve set at `at`: up to the tag's end or the
  // next element, whichever comes first. 0 when the set starts at or past
  // the end of the tag.
  uint64_t available(uint64_t at) const {
    if (at >= size) return 0;
    uint64_t room = size - at;
    for (uint64_t other : layout.offsets)
      if (other > at && other - at < room) room = other - at;
    return room;
  }

  int read(unsigned long* context, void* profile, const zylMappingDescriptor& d) {
    const unsigned a_count = a_to_b ? layout.in : layout.out;
    const unsigned bm_count = a_to_b ? layout.out : layout.in;
    if (layout.offsets[3] == 0 && layout.in != layout.out) return zylErrMalformed;
    for (Element e : {kA, kM, kB}) {
      const uint64_t at = offset_of(e);
      if (at == 0) continue;
      const uint64_t room = available(at);
      if (room == 0) return zylErrMalformed;
      const unsigned count = e == kA ? a_count : bm_count;
      int result = MV(GetTRCsFromLut)(context, tag.get(), static_cast<unsigned long>(at),
                                      static_cast<unsigned long>(room),
                                      static_cast<unsigned char>(count), &curves[e]);
      curve_tables[e].reset(static_cast<uint8_t*>(curves[e].table));
      curves[e].table = nullptr;  // owned by curve_tables until staged
      if (result != zylOK) return result;
      present[e] = true;
    }
    void* g = nullptr;
    void* c = nullptr;
    int result = MV(GetCLUTTables)(context, profile, d, &g, &c, grid_points, &grid_in, &grid_out,
                                   &grid_bytes);
    grid.reset(static_cast<uint8_t*>(g));
    centre.reset(static_cast<uint8_t*>(c));
    if (result != zylOK) return result;
    present[kGrid] = layout.offsets[3] != 0 && grid != nullptr;
    if (present[kGrid]) {
      result = check_grid_points(grid_points, grid_in);
      if (result != zylOK) return result;
    }
    present[kMatrix] = layout.offsets[1] != 0;
    zylMappingDescriptor table = d;
    if (table.model == 0) table.model = 1;  // the matrix element, not the colorants
    result = MV(GetMatrix)(context, profile, table, matrix, offset, 0);
    return result;
  }

  // Elements in processing order.
  void order(Element out[kElements]) const {
    static constexpr Element kAB[kElements] = {kA, kGrid, kM, kMatrix, kB};
    static constexpr Element kBA[kElements] = {kB, kMatrix, kM, kGrid, kA};
    std::memcpy(out, a_to_b ? kAB : kBA, sizeof kAB);
  }
};

struct Marks {
  bool in = false, out = false;  // XYZ-in / XYZ-out (8-bit) or first / last (16-bit)
};

struct Staged {
  zylXfromItemType items[kElements + 1];
  int count = 0;
};

int stage_curves(Mapping& m, Element e, bool wide, const Marks& mark, uint16_t in_p, uint16_t out_p,
                 bool only_element, bool last_stage, uint32_t direction, Staged* s) {
  zylCurveType& c = m.curves[e];
  if (m.curve_tables[e] != nullptr) {
    zylXfromItemType& it = s->items[s->count++];
    it.kind = wide ? kKindTable16 : kKindTable;
    updtDataType& u = it.data.updt;
    u.table = m.curve_tables[e].get();
    u.inPrecision = in_p;
    u.outPrecision = out_p;
    u.channels = c.count;
    // The 16-bit model keeps 11-bit values between its stages; none of its
    // tables hands over PCS XYZ in the half-range form a 1-D table's mark
    // stands for (its XYZ end is scaled apart), so only the legacy build
    // marks the inner ones.
    u.xyzOutput =
        wide ? (config::kWideInnerTablesMarkXyz && !last_stage ? 1 : 0) : (mark.out ? 1 : 0);
    u.entries = c.entries;
    u.entryBytes = c.bytesPerEntry;
    u.invert = 0;
    u.gamutFlag = wide && e == kB && m.a_to_b && direction == kGamutCheck ? -1 : 0;
    return zylOK;
  }
  // Every gamma of a curve set must be positive: a later stage raises
  // values to it or divides by it.
  for (unsigned i = 0; i < c.count && i < 10; ++i)
    if (!(c.gamma[i] > 0.0f) || !std::isfinite(c.gamma[i])) return zylErrNotImplemented;
  const bool marked = mark.in || mark.out;
  if (!marked) {
    const bool identity =
        config::kPlainIdentityCurvesOnly && !wide ? legacy_identity(c, false) : identity_curves(c);
    const bool kept = !wide && e == kB && only_element;
    if (identity && !kept) return zylOK;
  }
  zylXfromItemType& it = s->items[s->count++];
  it.kind = kKindGamma;
  gammaDataType& g = it.data.gamma;
  g.inPrecision = in_p;
  g.outPrecision = out_p;
  g.channels = c.count;
  for (unsigned i = 0; i < c.count && i < 10; ++i) {
    g.gamma[i] = c.gamma[i];
    g.curveType[i] = c.curveType[i];
    std::memcpy(g.params[i], c.params[i], sizeof g.params[i]);
  }
  return zylOK;
}

void stage_scaling(float a, Staged* s) {
  zylXfromItemType& it = s->items[s->count++];
  it.kind = kKindGamma;
  gammaDataType& g = it.data.gamma;
  g.channels = 3;
  g.inPrecision = 11;
  g.outPrecision = 11;
  for (int c = 0; c < 3; ++c) {
    g.gamma[c] = 1.0f;
    g.curveType[c] = 1;
    g.params[c][0] = a;
    g.params[c][1] = 0.0f;
  }
}

int curve_model(unsigned long* context, zylXfromItemType* items, int* index, void* profile,
                const zylMappingDescriptor& d, int destinationXYZ, int sourceXYZ, bool wide) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (items == nullptr || index == nullptr) return zylErrBadArgument;
  const uint32_t compat = format_version(context, profile);
  Mapping m(ctx);
  int result = m.open(context, profile, d);
  if (result != zylOK) return result;
  if (!wide && m.wide_grid() && (sourceXYZ != 0 || destinationXYZ != 0)) {
    m.tag.reset();
    return MV(mappingIntrpCurvePrecModel)(context, items, index, profile, d, profile,
                                          destinationXYZ, sourceXYZ);
  }
  result = m.read(context, profile, d);
  if (result != zylOK) return result;
  m.tag.reset();

  // Legacy 16-bit model: identity B curves of an 'mAB ' tag whose first
  // curve is a plain gamma of 1.0 give way to the matrix, which then ends
  // the chain (with the destination's mark and precision). A set that is
  // not the identity on every channel stays, as dropping it would lose its
  // curves.
  if (config::kWideIdentityBCurvesDropped && wide && m.a_to_b && m.present[kB] &&
      m.present[kMatrix] && m.curve_tables[kB] == nullptr && legacy_identity(m.curves[kB], true) &&
      identity_curves(m.curves[kB]))
    m.present[kB] = false;

  Element order[kElements];
  m.order(order);
  int first = -1, last = -1, present_count = 0;
  for (int i = 0; i < kElements; ++i) {
    if (!m.present[order[i]]) continue;
    if (first < 0) first = i;
    last = i;
    ++present_count;
  }
  if (present_count == 0) return zylErrMalformed;

  Marks marks[kElements];
  const bool b_alone = m.present[kB] && present_count == 1;
  // The B curves give way to the matrix for the XYZ mark on their side
  // when they do nothing.
  auto b_gives_way = [&]() {
    if (!m.present[kB] || !m.present[kMatrix] || m.curve_tables[kB] != nullptr) return false;
    return config::kPlainIdentityCurvesOnly ? legacy_identity(m.curves[kB], true)
                                            : identity_curves(m.curves[kB]);
  };
  if (!wide) {
    if (sourceXYZ == 1) {
      Element e = order[first];
      if (!m.a_to_b && e == kB && b_gives_way()) e = kMatrix;
      marks[e].in = true;
    }
    if (destinationXYZ == 1) {
      Element e = order[last];
      if (m.a_to_b && e == kB && b_gives_way()) e = kMatrix;
      marks[e].out = true;
    }
  } else {
    // In the legacy build the ends are marked only on a side that is not XYZ.
    // Identity B curves on the XYZ side give way to the matrix here too, so
    // that the matrix, which takes the XYZ scaling, meets the neighbouring
    // mapping directly.
    const bool b_drops = config::kWideXyzEndsMarked && b_gives_way();
    if ((config::kWideXyzEndsMarked || sourceXYZ == 0) && !(b_drops && !m.a_to_b && sourceXYZ != 0))
      marks[order[first]].in = true;
    if ((config::kWideXyzEndsMarked || destinationXYZ == 0) &&
        !(b_drops && m.a_to_b && destinationXYZ != 0))
      marks[order[last]].out = true;
  }
  auto precision_in = [&](Element e) -> uint16_t {
    if (!wide) return marks[e].in ? 11 : 8;
    return e == order[first] && sourceXYZ == 0 ? 8 : 11;
  };
  auto precision_out = [&](Element e) -> uint16_t {
    if (!wide) return marks[e].out ? 11 : 8;
    return e == order[last] && destinationXYZ == 0 ? 8 : 11;
  };

  int16_t pcs_code = 0;
  if (!wide && m.present[kGrid]) {
    uint32_t pcs = 0;
    result = header_pcs(ctx, profile, &pcs);
    if (result != zylOK) return result;
    if (pcs == four_cc("Lab "))
      pcs_code = static_cast<int16_t>(m.a_to_b ? (m.grid_bytes == 2 ? 3 : -1)
                                               : (m.grid_bytes == 2 ? 4 : 0));
  }

  Staged s;
  std::memset(s.items, 0, sizeof s.items);
  // The tag's XYZ side is scaled next to the B curves, which work on the
  // half-range form: by the matrix when nothing stands between it and that
  // side (no B curves, or identities), else by a scaling item beyond the B
  // curves. Scaling the matrix under real B curves would run them on values
  // of twice their range.
  const bool b_curves_act =
      m.present[kB] && (m.curve_tables[kB] != nullptr || !identity_curves(m.curves[kB]));
  const bool matrix_scales = m.present[kMatrix] && !b_curves_act;
  const bool scaling =
      config::kScaleXyzSide && !matrix_scales && (m.a_to_b ? destinationXYZ != 0 : sourceXYZ != 0);
  if (scaling && !m.a_to_b) stage_scaling(0.5f, &s);
  for (int i = 0; i < kElements; ++i) {
    const Element e = order[i];
    if (!m.present[e]) continue;
    if (e == kGrid) {
      zylXfromItemType& it = s.items[s.count++];
      it.kind = wide ? kKindLut16 : kKindLut;
      intrpDataType& x = it.data.intrp;
      x.grid = m.grid.get();
      x.centre = m.centre.get();
      for (unsigned k = 0; k < m.grid_in && k < 10; ++k) x.gridPoints[k] = m.grid_points[k];
      x.inChannels = m.grid_in;
      x.outChannels = m.grid_out;
      x.inBits = precision_in(e);
      x.outBits = precision_out(e);
      x.entryBytes = m.grid_bytes;
      x.pcsEncoding = pcs_code;
    } else if (e == kMatrix) {
      uint32_t scale = 0, mark = 0;
      if (matrix_scales && m.a_to_b && destinationXYZ == 1) scale = 3, mark = 2;
      if (matrix_scales && !m.a_to_b && sourceXYZ == 1) scale = 3, mark = 1;
      if (!config::kScaleXyzSide) scale = 0;
      write_table_matrix(&s.items[s.count++], m.matrix, m.offset, precision_in(e), precision_out(e),
                         wide ? 11 : 8, scale, mark, compat);
    } else {
      result = stage_curves(m, e, wide, marks[e], precision_in(e), precision_out(e), b_alone,
                            i == last, d.direction, &s);
      if (result != zylOK) return result;
    }
  }
  if (scaling && m.a_to_b) stage_scaling(2.0f, &s);

  if (*index < 0 || *index + s.count > kMaxItems) return zylErrListFull;
  std::memcpy(&items[*index], s.items, sizeof(zylXfromItemType) * size_t(s.count));
  *index += s.count;
  // The staged items hold the tables now. Curve tables of sets that made
  // no item (identities never come with a table) are released here.
  for (auto& t : m.curve_tables) (void)t.release();
  (void)m.grid.release();
  (void)m.centre.release();
  return zylOK;
}

}  // namespace

ZYL_INTERNAL int MV(isLinearGamma)(zylCurveType curves) {
  for (unsigned i = 0; i < curves.count && i < 10; ++i) {
    if (curves.gamma[i] != 1.0f) return 0;
    const float* p = curves.params[i];
    switch (curves.curveType[i]) {
      case 1:
        if (p[0] != 1.0f || p[1] != 0.0f) return 0;
        break;
      case 2:
        if (p[0] != 1.0f || p[1] != 0.0f || p[2] != 0.0f) return 0;
        break;
      case 3:
        if (p[0] != 1.0f || p[1] != 0.0f || p[3] != 0.0f) return 0;
        break;
      case 4:
        if (p[0] != 1.0f || p[1] != 0.0f || p[3] != 0.0f || p[4] != 0.0f) return 0;
        break;
      default: break;
    }
  }
  return -1;
}

ZYL_INTERNAL int MV(mappingIntrpCurveModel)(unsigned long* context, zylXfromItemType* items,
                                            int* index, void* profile,
                                            zylMappingDescriptor descriptor,
                                            void* /*previousProfile*/, int destinationXYZ,
                                            int sourceXYZ) {
  return curve_model(context, items, index, profile, descriptor, destinationXYZ, sourceXYZ, false);
}

ZYL_INTERNAL int MV(mappingIntrpCurvePrecModel)(unsigned long* context, zylXfromItemType* items,
                                                int* index, void* profile,
                                                zylMappingDescriptor descriptor,
                                                void* /*previousProfile*/, int destinationXYZ,
                                                int sourceXYZ) {
  return curve_model(context, items, index, profile, descriptor, destinationXYZ, sourceXYZ, true);
}
