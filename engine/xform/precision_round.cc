// Precision rounding: neighbouring items agree on the bit depth of the
// values that pass between them, and matrices pick the scale step (halve,
// double, leave) that matches. Fourteen passes in a fixed order (the list
// at the end), each over the alive items in index order; later passes see
// what earlier ones set.
#include "xform/list_passes.h"

namespace tw::xform {
namespace {

constexpr uint32_t kGrayFromXYZ = 2;
constexpr uint32_t kGrayToXYZ = 0;

// Scale-type moves, written as (from, to) pairs.
void move_scale(mtrxDataType& m, uint32_t from1, uint32_t to1, uint32_t from2, uint32_t to2) {
  if (m.scaleType == from1)
    m.scaleType = to1;
  else if (m.scaleType == from2)
    m.scaleType = to2;
}
// One step towards halving (undecided becomes halving, doubling becomes
// leaving), or towards doubling.
void step_towards_halving(mtrxDataType& m) { move_scale(m, 3, 1, 2, 3); }
void step_towards_doubling(mtrxDataType& m) { move_scale(m, 3, 2, 1, 3); }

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

// -- The passes, in the order they run.

// A 1-D table that writes PCS XYZ and feeds an 8-bit reader has its entries
// rounded to 8 bits. An XYZ-to-Lab or XYZ-to-gray item takes the table's
// values as they are; so does a matrix or curve that reads more than 8 bits
// (the scaling curve of a lutAtoB side, or a matrix that took it in).
void round_xyz_tables_for_8_bit_readers(zylContext*, zylXformListType* list, int i) {
  if (item_kind(list, i) != kKindTable || item_data(list, i).updt.xyzOutput == 0) return;
  const int next = next_item(*list, i);
  const uint32_t k = item_kind(list, next);
  if (next < 0 || k == kKindXYZ2Lab ||
      (k == kKindGray && item_data(list, next).gray.mode == kGrayFromXYZ))
    return;
  if (is_matrix(k) && item_data(list, next).mtrx.inPrecision > 8) return;
  if (k == kKindGamma && item_data(list, next).gamma.inPrecision > 8) return;
  round_xyz_table(item_data(list, i).updt);
}

// The neighbour `at` of an item that reads (the neighbour before it) or
// writes (the one after it) 11-bit XYZ meets it at 11 bits: a matrix with
// its scale step moved one towards halving before the item or doubling
// after it; a scaling curve, having nothing left to scale, as the identity.
void meets_11_bit_xyz(zylXformListType* list, int at, bool after) {
  if (is_matrix(item_kind(list, at))) {
    mtrxDataType& m = item_data(list, at).mtrx;
    (after ? m.inPrecision : m.outPrecision) = 11;
    if (after)
      step_towards_doubling(m);
    else
      step_towards_halving(m);
  } else if (item_kind(list, at) == kKindGamma) {
    gammaDataType& g = item_data(list, at).gamma;
    cancel_xyz_scaling(g, after ? 0.5f : 2.0f);
    (after ? g.inPrecision : g.outPrecision) = 11;
  }
}

// XYZ to gray reads 11-bit XYZ.
void xyz_to_gray_reads_11_bits(zylContext*, zylXformListType* list, int i) {
  if (item_kind(list, i) != kKindGray || item_data(list, i).gray.mode != kGrayFromXYZ) return;
  meets_11_bit_xyz(list, previous_item(*list, i), false);
}

// Lab to XYZ, Lab to normalised XYZ and gray to XYZ write 11-bit XYZ.
void xyz_writers_hand_over_11_bits(zylContext*, zylXformListType* list, int i) {
  const uint32_t k = item_kind(list, i);
  if (k != kKindLab2XYZ && k != kKindLab2XnYnZn &&
      !(k == kKindGray && item_data(list, i).gray.mode == kGrayToXYZ))
    return;
  meets_11_bit_xyz(list, next_item(*list, i), true);
}

// A matrix before a 16-bit-precision table writes at the table's input
// depth.
void matrix_writes_wide_table_depth(zylContext*, zylXformListType* list, int i) {
  if (item_kind(list, i) != kKindTable16) return;
  const int previous = previous_item(*list, i);
  if (is_matrix(item_kind(list, previous)))
    item_data(list, previous).mtrx.outPrecision = item_data(list, i).updt.inPrecision;
}

// A private-sequence matrix after a lookup table reads the table's output
// depth, and an undecided scale step becomes doubling.
void private_matrix_reads_grid_depth(zylContext*, zylXformListType* list, int i) {
  if (!is_grid(item_kind(list, i))) return;
  const int next = next_item(*list, i);
  if (!is_matrix(item_kind(list, next)) || item_data(list, next).mtrx.privateMark == 0) return;
  mtrxDataType& m = item_data(list, next).mtrx;
  m.inPrecision = item_data(list, i).intrp.outBits;
  if (m.scaleType == 3) m.scaleType = 2;
}

// What follows a 1-D table: a scaling curve after a table that writes XYZ
// has nothing left to scale, and a matrix after a 16-bit-precision table
// reads the table's output depth.
void items_after_tables(zylContext*, zylXformListType* list, int i) {
  const uint32_t k = item_kind(list, i);
  if (k != kKindTable16 && k != kKindTable) return;
  const int next = next_item(*list, i);
  // A lut8/lut16 output table hands a lutBtoA side half-range XYZ.
  if (item_kind(list, next) == kKindGamma && item_data(list, i).updt.xyzOutput != 0)
    cancel_xyz_scaling(item_data(list, next).gamma, 0.5f);
  if (k != kKindTable16 || !is_matrix(item_kind(list, next))) return;
  mtrxDataType& m = item_data(list, next).mtrx;
  m.inPrecision = item_data(list, i).updt.outPrecision;
  // Only a table that hands over XYZ in the half-range form makes the
  // matrix double; the last curves of a lutAtoB side are followed by
  // its own doubling, which the matrix may already have taken in. (The
  // legacy build has no such doubling and doubles here.)
  if (!tw::config::kScaleXyzSide || item_data(list, i).updt.xyzOutput != 0)
    step_towards_doubling(m);
}

// A 16-bit-precision table that keeps its depth either takes the input
// depth of a following curve that reads another, or, being the identity,
// goes.
void settle_wide_tables(zylContext* ctx, zylXformListType* list, int i) {
  if (item_kind(list, i) != kKindTable16) return;
  updtDataType& t = item_data(list, i).updt;
  const int next = next_item(*list, i);
  if (t.inPrecision != t.outPrecision || next < 0) return;
  const uint32_t k = item_kind(list, next);
  const uint16_t next_in = k == kKindTable   ? item_data(list, next).updt.inPrecision
                           : k == kKindGamma ? item_data(list, next).gamma.inPrecision
                                             : 0;
  if ((k == kKindTable || k == kKindGamma) && next_in != t.inPrecision)
    t.outPrecision = next_in;
  else if (is_identity_table(t))
    remove_item(ctx, list, i);
}

// A matrix that reads (mark 1) or writes (mark 2) PCS XYZ moves its scale
// step one towards halving or doubling.
void xyz_side_scale_steps(zylContext*, zylXformListType* list, int i) {
  if (!is_matrix(item_kind(list, i))) return;
  mtrxDataType& m = item_data(list, i).mtrx;
  if (m.xyzMark == 1) step_towards_halving(m);
  if (m.xyzMark == 2) step_towards_doubling(m);
}

// A matrix right before matrix item i writes what item i reads.
void previous_matrix_writes_input_depth(zylXformListType* list, int i) {
  const int previous = previous_item(*list, i);
  if (is_matrix(item_kind(list, previous)))
    item_data(list, previous).mtrx.outPrecision = item_data(list, i).mtrx.inPrecision;
}

// Of two matrices in a row, the first writes what the second reads.
void matrix_writes_matrix_depth(zylContext*, zylXformListType* list, int i) {
  if (is_matrix(item_kind(list, i))) previous_matrix_writes_input_depth(list, i);
}

// The same before a float-mode matrix, once the matrices among themselves
// agree.
void matrix_writes_float_matrix_depth(zylContext*, zylXformListType* list, int i) {
  if (item_kind(list, i) == kKindMatrixFloat) previous_matrix_writes_input_depth(list, i);
}

// A float-mode matrix and a matrix after it exchange 11-bit values.
void float_matrix_hands_over_11_bits(zylContext*, zylXformListType* list, int i) {
  if (item_kind(list, i) != kKindMatrixFloat) return;
  const int next = next_item(*list, i);
  if (!is_matrix(item_kind(list, next))) return;
  item_data(list, next).mtrx.inPrecision = 11;
  item_data(list, i).mtrx.outPrecision = 11;
}

// The adaptation works on 11-bit XYZ next to a matrix: after a matrix that
// writes 8 or 11 bits it reads 11, and before a matrix that reads 8 or 11
// bits both sides use 11. A gamma neighbour has no comparable precision
// word and is left alone.
void adaptation_reads_11_bits(zylContext*, zylXformListType* list, int i) {
  if (item_kind(list, i) != kKindCat94) return;
  const int previous = previous_item(*list, i);
  if (!is_any_matrix(item_kind(list, previous))) return;
  const uint16_t out = item_data(list, previous).mtrx.outPrecision;
  if (out == 8 || out == 11) item_data(list, i).cat.inPrecision = 11;
}
void adaptation_writes_11_bits(zylContext*, zylXformListType* list, int i) {
  if (item_kind(list, i) != kKindCat94) return;
  const int next = next_item(*list, i);
  if (!is_any_matrix(item_kind(list, next))) return;
  mtrxDataType& m = item_data(list, next).mtrx;
  if (m.inPrecision != 8 && m.inPrecision != 11) return;
  item_data(list, i).cat.outPrecision = 11;
  m.inPrecision = 11;
}

using ItemPass = void (*)(zylContext* ctx, zylXformListType* list, int index);

constexpr ItemPass kItemPasses[] = {
    round_xyz_tables_for_8_bit_readers,
    xyz_to_gray_reads_11_bits,
    xyz_writers_hand_over_11_bits,
    matrix_writes_wide_table_depth,
    private_matrix_reads_grid_depth,
    items_after_tables,
    settle_wide_tables,
    xyz_side_scale_steps,
    matrix_writes_matrix_depth,
    matrix_writes_float_matrix_depth,
    float_matrix_hands_over_11_bits,
    adaptation_reads_11_bits,
    adaptation_writes_11_bits,
};

// Last, the chain's XYZ ends are 11-bit: a matrix that ends the chain in
// XYZ writes 11 bits and halves, one that starts it from XYZ reads 11.
void xyz_chain_ends_11_bits(zylXformListType* list) {
  const int last = previous_item(*list, list_count(*list));
  if (list->curSpace == tw::four_cc("XYZ ") && is_matrix(item_kind(list, last))) {
    item_data(list, last).mtrx.outPrecision = 11;
    item_data(list, last).mtrx.scaleType = 1;
  }
  const int first = next_item(*list, -1);
  if (list->firstSrcSpace == tw::four_cc("XYZ ") && is_matrix(item_kind(list, first)))
    item_data(list, first).mtrx.inPrecision = 11;
}

void round_precisions(zylContext* ctx, zylXformListType* list) {
  for (ItemPass pass : kItemPasses) each_alive(list, [&](int i) { pass(ctx, list, i); });
  xyz_chain_ends_11_bits(list);
}

}  // namespace
}  // namespace tw::xform

ZYL_INTERNAL int MV(adjustPrecXformList)(unsigned long* context, zylXformListType* list) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (list == nullptr) return zylOK;
  tw::xform::round_precisions(ctx, list);
  return zylOK;
}
