// Precision rounding: neighbouring items agree on the bit depth of the
// values that pass between them, and matrices pick the scale step (halve,
// double, leave) that matches. Fourteen passes in a fixed order, each over
// the alive items in index order; later passes see what earlier ones set.
#include "xform/list_passes.h"

namespace {

using tw::xform::is_matrix;
using tw::xform::item_data;
using tw::xform::item_kind;
using tw::xform::list_count;
using tw::xform::next_item;
using tw::xform::previous_item;

constexpr uint32_t kGrayFromXYZ = 2;
constexpr uint32_t kGrayToXYZ = 0;

bool is_any_matrix(uint32_t k) { return is_matrix(k) || k == 40; }

// Scale-type moves, written as (from, to) pairs.
void move_scale(mtrxDataType& m, uint32_t from1, uint32_t to1, uint32_t from2, uint32_t to2) {
  if (m.scaleType == from1)
    m.scaleType = to1;
  else if (m.scaleType == from2)
    m.scaleType = to2;
}

template <class Step>
void each_alive(zylXformListType* list, Step step) {
  for (int i = 0; i < list_count(*list); ++i)
    if (list->alive[i] != 0) step(i);
}

// A table that writes PCS XYZ at p bits feeds an 8-bit reader: its entries
// are rounded to 8 bits in place; its precision words keep describing the
// table's addressing.
void round_xyz_table(updtDataType& t) {
  if (t.table == nullptr || t.inPrecision < 1 || t.inPrecision > 16) return;
  const size_t count = (size_t(1) << t.inPrecision) * t.channels;
  auto* e = static_cast<uint16_t*>(t.table);
  const unsigned p = t.outPrecision;
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = e[i];
    if (p > 8) v = (v + (uint32_t(1) << (p - 9))) >> (p - 8);
    e[i] = static_cast<uint16_t>(v > 255 ? 255 : v);
  }
}

// PCS XYZ crosses the chain in two forms: full range (1.0 at the top code)
// between matrices, and the half-range form of table grids, gray to XYZ and
// XYZ to gray (1.0 at half the code range). The scaling curve y = a x that
// a lutAtoB side (a = 2) or a lutBtoA side (a = 0.5) puts on its XYZ end
// converts between the two; right next to an item of the half-range form
// it has nothing to convert and becomes the identity, as a matrix there
// takes the opposite range step.
bool is_xyz_scaling(const gammaDataType& g, float factor) {
  if (!tw::config::kScaleXyzSide || g.channels != 3 || g.inPrecision != 11 || g.outPrecision != 11)
    return false;
  for (int c = 0; c < 3; ++c)
    if (g.gamma[c] != 1.0f || g.curveType[c] != 1 || g.params[c][0] != factor ||
        g.params[c][1] != 0.0f)
      return false;
  return true;
}

void cancel_xyz_scaling(gammaDataType& g, float factor) {
  if (!is_xyz_scaling(g, factor)) return;
  for (int c = 0; c < 3; ++c) g.params[c][0] = 1.0f;
}

}  // namespace

ZYL_INTERNAL int MV(adjustPrecXformList)(unsigned long* context, zylXformListType* list) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (list == nullptr) return zylOK;

  each_alive(list, [&](int i) {  // 1: XYZ tables into 8-bit readers
    if (item_kind(list, i) != 4 || item_data(list, i).updt.xyzOutput == 0) return;
    const int next = next_item(*list, i);
    if (next < 0 || item_kind(list, next) == 2 ||
        (item_kind(list, next) == 18 && item_data(list, next).gray.mode == kGrayFromXYZ))
      return;
    // A matrix or curve that reads 11-bit values (the scaling curve of a
    // lutAtoB side, or a matrix that took it in) is no 8-bit reader.
    if (is_matrix(item_kind(list, next)) && item_data(list, next).mtrx.inPrecision > 8) return;
    if (item_kind(list, next) == 3 && item_data(list, next).gamma.inPrecision > 8) return;
    round_xyz_table(item_data(list, i).updt);
  });
  each_alive(list, [&](int i) {  // 2: XYZ to gray reads 11-bit XYZ
    if (item_kind(list, i) != 18 || item_data(list, i).gray.mode != kGrayFromXYZ) return;
    const int previous = previous_item(*list, i);
    if (is_matrix(item_kind(list, previous))) {
      mtrxDataType& m = item_data(list, previous).mtrx;
      m.outPrecision = 11;
      move_scale(m, 3, 1, 2, 3);
    } else if (item_kind(list, previous) == 3) {
      cancel_xyz_scaling(item_data(list, previous).gamma, 2.0f);
      item_data(list, previous).gamma.outPrecision = 11;
    }
  });
  each_alive(list, [&](int i) {  // 3: Lab to XYZ and gray to XYZ write 11-bit XYZ
    const uint32_t k = item_kind(list, i);
    if (k != 5 && k != 36 && !(k == 18 && item_data(list, i).gray.mode == kGrayToXYZ)) return;
    const int next = next_item(*list, i);
    if (is_matrix(item_kind(list, next))) {
      mtrxDataType& m = item_data(list, next).mtrx;
      m.inPrecision = 11;
      move_scale(m, 3, 2, 1, 3);
    } else if (item_kind(list, next) == 3) {
      cancel_xyz_scaling(item_data(list, next).gamma, 0.5f);
      item_data(list, next).gamma.inPrecision = 11;
    }
  });
  each_alive(list, [&](int i) {  // 4
    if (item_kind(list, i) != 12) return;
    const int previous = previous_item(*list, i);
    if (is_matrix(item_kind(list, previous)))
      item_data(list, previous).mtrx.outPrecision = item_data(list, i).updt.inPrecision;
  });
  each_alive(list, [&](int i) {  // 5
    const uint32_t k = item_kind(list, i);
    if (k != 1 && k != 13) return;
    const int next = next_item(*list, i);
    if (!is_matrix(item_kind(list, next)) || item_data(list, next).mtrx.privateMark == 0) return;
    mtrxDataType& m = item_data(list, next).mtrx;
    m.inPrecision = item_data(list, i).intrp.outBits;
    if (m.scaleType == 3) m.scaleType = 2;
  });
  each_alive(list, [&](int i) {  // 6
    const uint32_t k = item_kind(list, i);
    if (k != 12 && k != 4) return;
    const int next = next_item(*list, i);
    // A lut8/lut16 output table hands a lutBtoA side half-range XYZ.
    if (item_kind(list, next) == 3 && item_data(list, i).updt.xyzOutput != 0)
      cancel_xyz_scaling(item_data(list, next).gamma, 0.5f);
    if (k != 12 || !is_matrix(item_kind(list, next))) return;
    mtrxDataType& m = item_data(list, next).mtrx;
    m.inPrecision = item_data(list, i).updt.outPrecision;
    // Only a table that hands over XYZ in the half-range form makes the
    // matrix double; the last curves of a lutAtoB side are followed by
    // its own doubling, which the matrix may already have taken in. (The
    // legacy build has no such doubling and doubles here.)
    if (!tw::config::kScaleXyzSide || item_data(list, i).updt.xyzOutput != 0)
      move_scale(m, 3, 2, 1, 3);
  });
  each_alive(list, [&](int i) {  // 7
    if (item_kind(list, i) != 12) return;
    updtDataType& t = item_data(list, i).updt;
    const int next = next_item(*list, i);
    if (t.inPrecision != t.outPrecision || next < 0) return;
    const uint32_t k = item_kind(list, next);
    const uint16_t next_in = k == 4   ? item_data(list, next).updt.inPrecision
                             : k == 3 ? item_data(list, next).gamma.inPrecision
                                      : 0;
    if ((k == 4 || k == 3) && next_in != t.inPrecision)
      t.outPrecision = next_in;
    else if (tw::xform::is_identity_table(t))
      tw::xform::remove_item(ctx, list, i);
  });
  each_alive(list, [&](int i) {  // 8
    if (!is_matrix(item_kind(list, i))) return;
    mtrxDataType& m = item_data(list, i).mtrx;
    if (m.xyzMark == 1) move_scale(m, 3, 1, 2, 3);
    if (m.xyzMark == 2) move_scale(m, 3, 2, 1, 3);
  });
  each_alive(list, [&](int i) {  // 9
    if (!is_matrix(item_kind(list, i))) return;
    const int previous = previous_item(*list, i);
    if (is_matrix(item_kind(list, previous)))
      item_data(list, previous).mtrx.outPrecision = item_data(list, i).mtrx.inPrecision;
  });
  each_alive(list, [&](int i) {  // 10
    if (item_kind(list, i) != 40) return;
    const int previous = previous_item(*list, i);
    if (is_matrix(item_kind(list, previous)))
      item_data(list, previous).mtrx.outPrecision = item_data(list, i).mtrx.inPrecision;
  });
  each_alive(list, [&](int i) {  // 11
    if (item_kind(list, i) != 40) return;
    const int next = next_item(*list, i);
    if (!is_matrix(item_kind(list, next))) return;
    item_data(list, next).mtrx.inPrecision = 11;
    item_data(list, i).mtrx.outPrecision = 11;
  });
  // 12, 13: the adaptation works on 11-bit XYZ next to a matrix. A gamma
  // neighbour has no comparable precision word and is left alone.
  each_alive(list, [&](int i) {
    if (item_kind(list, i) != 23) return;
    const int previous = previous_item(*list, i);
    if (!is_any_matrix(item_kind(list, previous))) return;
    const uint16_t out = item_data(list, previous).mtrx.outPrecision;
    if (out == 8 || out == 11) item_data(list, i).cat.inPrecision = 11;
  });
  each_alive(list, [&](int i) {
    if (item_kind(list, i) != 23) return;
    const int next = next_item(*list, i);
    if (!is_any_matrix(item_kind(list, next))) return;
    mtrxDataType& m = item_data(list, next).mtrx;
    if (m.inPrecision != 8 && m.inPrecision != 11) return;
    item_data(list, i).cat.outPrecision = 11;
    m.inPrecision = 11;
  });
  // 14: the chain's XYZ ends are 11-bit.
  const int last = previous_item(*list, list_count(*list));
  if (list->curSpace == tw::four_cc("XYZ ") && is_matrix(item_kind(list, last))) {
    item_data(list, last).mtrx.outPrecision = 11;
    item_data(list, last).mtrx.scaleType = 1;
  }
  const int first = next_item(*list, -1);
  if (list->firstSrcSpace == tw::four_cc("XYZ ") && is_matrix(item_kind(list, first)))
    item_data(list, first).mtrx.inPrecision = 11;
  return zylOK;
}
