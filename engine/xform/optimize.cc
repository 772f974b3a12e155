// The optimiser: merges adjacent matrices, drops identity matrices and
// identity 1-D tables, composes consecutive 1-D tables and folds a curve
// that precedes a matrix into the matrix. Five passes over the list in
// index order; "next" and "previous" skip removed items, "the item after"
// is the following slot whatever its alive word.
#include <cmath>
#include <cstring>

#include "frame/matrix.h"
#include "profile/vocabulary.h"
#include "xform/list_passes.h"

namespace {

using tw::xform::is_matrix;
using tw::xform::item_after;
using tw::xform::item_data;
using tw::xform::item_kind;
using tw::xform::list_count;
using tw::xform::next_item;
using tw::xform::previous_item;

using namespace tw::profile::words;

bool zero_offsets(const mtrxDataType& m) {
  return m.offset[0] == 0.0f && m.offset[1] == 0.0f && m.offset[2] == 0.0f;
}
// A curve already folded in (a table or gamma values): such a matrix is
// neither an identity nor free to be merged or to take another curve.
bool has_curve(const mtrxDataType& m) {
  return m.inputCurve != nullptr || m.gamma[0] > 0.0f || m.gamma[1] > 0.0f || m.gamma[2] > 0.0f;
}
bool is_identity(const mtrxDataType& m) {
  if (has_curve(m)) return false;
  constexpr double kTolerance = 1e-6;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c)
      if (std::fabs(double(m.matrix[r][c]) - (r == c ? 1.0 : 0.0)) > kTolerance) return false;
    if (std::fabs(double(m.offset[r])) > kTolerance) return false;
  }
  return true;
}

// N becomes N x M and takes over what M stood for.
void merge_into(const mtrxDataType& m, mtrxDataType& n) {
  float product[9];
  std::memcpy(product, &n.matrix[0][0], sizeof product);
  MV(compute3x3M3x3)(product, &m.matrix[0][0]);
  std::memcpy(&n.matrix[0][0], product, sizeof product);
  if (m.scaleType == 3) n.scaleType = 3;
  if (n.matrixMode == 0) n.matrixMode = m.matrixMode;
  if (m.xyzInput == 0xFFFF) n.xyzInput = 0xFFFF;
  if (m.xyzMark == 1) n.xyzMark = n.xyzMark == 2 ? 0 : 1;
  if (m.xyzMark == 2) n.xyzMark = n.xyzMark == 1 ? 0 : 2;
  if (m.compat > n.compat) n.compat = m.compat;
  n.inPrecision = m.inPrecision;
}

bool is_curve_of_3(const zylXformListType* list, int index, bool input, uint16_t* bits) {
  if (index < 0) return false;
  const zylItemType& d = list->items[index].data;
  switch (list->items[index].kind) {
    case 3:
      if (d.gamma.channels != 3) return false;
      *bits = input ? d.gamma.inPrecision : d.gamma.outPrecision;
      return true;
    case 4:
    case 8:
    case 12:
      if (d.updt.channels != 3) return false;
      *bits = input ? d.updt.inPrecision : d.updt.outPrecision;
      return true;
    default: return false;
  }
}

// Whether an identity matrix at `i` (no mergeable neighbour) stays; it may
// take a neighbouring lookup table's precision when it does.
//
// After a three-channel curve the matrix stays when it must carry the
// curve's values to another depth. A following lookup table counts with
// its input depth, like a following curve: a curve whose depth the table
// already takes needs no matrix between them, and the table rule below
// then drops it. (Comparing against no depth at all would keep a matrix
// that converts nothing: a wasted operation, and on the floating-point
// path, where the binder refuses these matrices, a chain that cannot be
// made.)
bool keep_identity(zylXformListType* list, int i) {
  mtrxDataType& m = item_data(list, i).mtrx;
  const int previous = previous_item(*list, i);
  if (previous < 0) return false;
  if (item_kind(list, previous) == 5) return true;
  uint16_t p = 0, n = 0;
  if (is_curve_of_3(list, previous, false, &p)) {
    const int next = next_item(*list, i);
    if (item_kind(list, next) == 1)
      n = item_data(list, next).intrp.inBits;
    else if (!is_curve_of_3(list, next, true, &n))
      n = 0;
    if (p != n) return true;
  }
  const int after = item_after(*list, i);
  if (item_kind(list, after) == 1) {
    const uint16_t in_bits = item_data(list, after).intrp.inBits;
    if (m.outPrecision == in_bits) return false;
    m.outPrecision = in_bits;
    return true;
  }
  if (item_kind(list, previous) == 1) {
    const uint16_t out_bits = item_data(list, previous).intrp.outBits;
    if (out_bits == m.inPrecision) return false;
    m.inPrecision = out_bits;
    if (out_bits == 8 && m.xyzInput == 0xFFFF) m.scaleType = 2;
    return true;
  }
  return false;
}

void pass_matrices(zylContext* ctx, zylXformListType* list) {
  for (int i = 0; i < list_count(*list); ++i) {
    if (list->alive[i] == 0 || item_kind(list, i) != 0) continue;
    mtrxDataType& m = item_data(list, i).mtrx;
    const int next = next_item(*list, i);
    if (next >= 0 && is_matrix(item_kind(list, next))) {
      mtrxDataType& n = item_data(list, next).mtrx;
      // A folded curve acts before its own matrix; merging across it would
      // move it, so such pairs stay apart.
      if (zero_offsets(m) && zero_offsets(n) && !has_curve(m) && !has_curve(n)) {
        merge_into(m, n);
        tw::xform::remove_item(ctx, list, i);
      }
      continue;
    }
    const int after = item_after(*list, i);
    const int previous = previous_item(*list, i);
    if (m.xyzMark == 1) {
      if (item_kind(list, after) == 1) m.outPrecision = item_data(list, after).intrp.inBits;
      if (item_kind(list, previous) == 1) m.inPrecision = item_data(list, previous).intrp.outBits;
    } else if (is_identity(m)) {
      if (!keep_identity(list, i)) tw::xform::remove_item(ctx, list, i);
    } else {
      if (item_kind(list, after) == 1) m.outPrecision = item_data(list, after).intrp.inBits;
      if (item_kind(list, previous) == 1) {
        m.inPrecision = item_data(list, previous).intrp.outBits;
        if (m.inPrecision == 8 && m.xyzInput == 0xFFFF) m.scaleType = 2;
      }
    }
  }
}

void pass_absolute(zylXformListType* list) {
  for (int i = 1; i < list_count(*list); ++i) {
    if (list->alive[i] == 0 || item_kind(list, i) != 42) continue;
    const uint32_t before = item_kind(list, i - 1);
    if (!is_matrix(before) && before != 40) continue;
    mtrxDataType& m = item_data(list, i - 1).mtrx;
    if (list->alive[i - 1] == 0) {
      list->alive[i - 1] = -1;
      m.scaleType = 2;
    }
    m.outPrecision = static_cast<uint16_t>(item_data(list, i).abs.inPrecision);
  }
}

int compose(zylContext* ctx, zylXformListType* list, int t_index, int u_index) {
  updtDataType& t = item_data(list, t_index).updt;
  updtDataType& u = item_data(list, u_index).updt;
  const uint32_t n = uint32_t(1) << t.inPrecision;
  const uint32_t u_entries = uint32_t(1) << u.inPrecision;
  tw::Owned<uint16_t> table = tw::ctx_new_array<uint16_t>(ctx, size_t(n) * u.channels);
  if (!table) return zylErrNoMemory;
  const auto* first = static_cast<const uint16_t*>(t.table);
  const auto* second = static_cast<const uint16_t*>(u.table);
  for (uint32_t c = 0; c < u.channels; ++c) {
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t v = first[size_t(c) * n + k];
      if (v >= u_entries) v = u_entries - 1;
      table.get()[size_t(c) * n + k] = second[size_t(c) * u_entries + v];
    }
  }
  tw::ctx_free(ctx, u.table);
  u.table = table.release();
  u.inPrecision = t.inPrecision;
  u.entries = n;
  tw::xform::remove_item(ctx, list, t_index);
  return zylOK;
}

bool composable(const updtDataType& t, const updtDataType& u) {
  auto sane = [](const updtDataType& x) {
    return x.table != nullptr && x.inPrecision >= 1 && x.inPrecision <= 16;
  };
  return sane(t) && sane(u) && t.channels == u.channels;
}

int pass_tables(zylContext* ctx, zylXformListType* list) {
  for (int i = 0; i < list_count(*list); ++i) {
    if (list->alive[i] == 0 || item_kind(list, i) != 4) continue;
    updtDataType& t = item_data(list, i).updt;
    const int next = next_item(*list, i);
    if (item_kind(list, next) == 4) {
      const updtDataType& u = item_data(list, next).updt;
      if (t.outPrecision == u.inPrecision && t.inPrecision == u.outPrecision &&
          composable(t, u)) {
        int result = compose(ctx, list, i, next);
        if (result != zylOK) return result;
        continue;
      }
      if (t.outPrecision != u.inPrecision) {
        if (t.xyzOutput == 0 && u.xyzOutput == 0) return zylErrUnsupported;
        continue;
      }
    }
    // Only a table that leaves values and their depth as they are can go.
    if (t.inPrecision == t.outPrecision && tw::xform::is_identity_table(t))
      tw::xform::remove_item(ctx, list, i);
  }
  return zylOK;
}

void pass_matrix_before_table(zylXformListType* list) {
  for (int i = 0; i < list_count(*list); ++i) {
    if (list->alive[i] == 0 || !is_matrix(item_kind(list, i))) continue;
    const int next = next_item(*list, i);
    const uint32_t k = item_kind(list, next);
    mtrxDataType& m = item_data(list, i).mtrx;
    // A tone curve after the matrix reads the matrix's values at its own
    // depth: an XYZ-side matrix writing 8-bit values into the 11-bit scaling
    // curve in front of a lutBtoA table shrinks every colour eightfold.
    if (k == 3) {
      m.outPrecision = item_data(list, next).gamma.inPrecision;
      continue;
    }
    if (k != 4 && k != 12) continue;
    const updtDataType& t = item_data(list, next).updt;
    m.outPrecision = t.inPrecision;
    if (t.xyzOutput != 0 && m.scaleType == 3) m.scaleType = 1;
  }
}

void pass_fold_curves(zylContext* ctx, zylXformListType* list, unsigned long flags) {
  // The legacy build folds curves whatever the floating-point flag says.
  const bool keep_curves = tw::config::kFloatKeepsCurves && (flags & kFlagFloat) != 0;
  for (int i = 1; i < list_count(*list); ++i) {
    if (list->alive[i] == 0 || !is_matrix(item_kind(list, i))) continue;
    const int previous = previous_item(*list, i);
    if (previous < 0) continue;
    mtrxDataType& m = item_data(list, i).mtrx;
    const uint32_t k = item_kind(list, previous);
    if (k == 4) {
      updtDataType& p = item_data(list, previous).updt;
      if (keep_curves) {
        m.inPrecision = p.outPrecision;
        if (p.xyzOutput != 0 && m.scaleType == 3) m.scaleType = 2;
        continue;
      }
      // A matrix has one input curve of three channels.
      if (p.channels != 3 || has_curve(m)) continue;
      m.inputCurve = static_cast<uint16_t*>(p.table);
      p.table = nullptr;
      m.inPrecision = p.inPrecision;
      m.curvePrecision = p.outPrecision;
      if (p.xyzOutput != 0 && m.scaleType == 3) m.scaleType = 2;
      tw::xform::remove_item(ctx, list, previous);
    } else if (k == 3) {
      const gammaDataType& p = item_data(list, previous).gamma;
      if (keep_curves) {
        m.inPrecision = p.outPrecision;
        continue;
      }
      if (p.channels != 3 || has_curve(m)) continue;
      for (int c = 0; c < 3; ++c) {
        m.gamma[c] = p.gamma[c];
        m.curveType[c] = p.curveType[c];
        std::memcpy(m.params[c], p.params[c], sizeof m.params[c]);
      }
      m.inPrecision = p.inPrecision;
      tw::xform::remove_item(ctx, list, previous);
    }
  }
}

}  // namespace

ZYL_INTERNAL int MV(optimizeXformList)(unsigned long* context, zylXformListType* list,
                                       unsigned long flags) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (list == nullptr) return zylErrMissing;
  pass_matrices(ctx, list);
  // A plain `if`: under `if constexpr` the legacy build would compile a
  // pass nothing calls, which clang refuses.
  if (tw::config::kAbsoluteIntentPass) pass_absolute(list);
  int result = pass_tables(ctx, list);
  if (result != zylOK) return result;
  pass_matrix_before_table(list);
  pass_fold_curves(ctx, list, flags);
  return zylOK;
}
