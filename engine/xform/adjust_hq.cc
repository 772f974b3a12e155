// Precision mode, item precision words and the form of every table of a
// construction list: 1-D tables become 2^(input precision) u16 entries per
// channel, grids get 2^k + 1 points per axis and entries of the width their
// output precision needs, black-generation tables 2^(input precision)
// entries. Grid resampling and re-encoding live in resample.cc.
#include <cstring>

#include "profile/vocabulary.h"
#include "xform/list_passes.h"
#include "xform/table_inversion.h"

namespace {

using tw::xform::lacks_hq_kernel;
using tw::xform::list_count;

constexpr uint32_t kMft1 = tw::four_cc("mft1");
constexpr uint32_t kMft2 = tw::four_cc("mft2");
using namespace tw::profile::words;

using tw::xform::Precision;
using tw::xform::PrecisionWords;

// One precision word. Kinds whose producers write ten times a table's
// internal depth keep that depth capped at 12 instead of taking `bits`.
template <class Word>
void put(Word& word, unsigned short bits, bool capped) {
  word = static_cast<Word>(capped && word > 12 ? 12 : bits);
}

template <class Word>
void scale_down(Word& word) {
  if (word > 12) word = static_cast<Word>(word / 10);
}

// The precision words of each record on the chosen sides: a matrix's
// output side includes its folded curve's depth.
template <class Visit>
void each_word(mtrxDataType& m, bool in, bool out, Visit visit) {
  if (in) visit(m.inPrecision);
  if (out) {
    visit(m.outPrecision);
    visit(m.curvePrecision);
  }
}
template <class Visit>
void each_word(intrpDataType& g, bool in, bool out, Visit visit) {
  if (in) visit(g.inBits);
  if (out) visit(g.outBits);
}
template <class Visit>
void each_word(kgenDataType& k, bool in, bool out, Visit visit) {
  if (in) visit(k.first);
  if (out) visit(k.second);
}
template <class Record, class Visit>
void each_word(Record& r, bool in, bool out, Visit visit) {
  if (in) visit(r.inPrecision);
  if (out) visit(r.outPrecision);
}

template <PrecisionWords kPrecision, class Record, class Visit>
bool visit_words(Record& record, bool in, bool out, Visit visit) {
  if constexpr (kPrecision == PrecisionWords::kRefused) {
    return false;
  } else {
    if constexpr (kPrecision != PrecisionWords::kNone)
      each_word(record, in, out, [&](auto& word) { visit(word, kPrecision); });
    return true;
  }
}

// Calls visit(word, precision) for every precision word of an item on the
// chosen sides; false for a kind whose words the precision setter refuses.
template <class Visit>
bool visit_precision_words(uint32_t kind, zylItemType& data, bool in, bool out, Visit visit) {
  switch (kind) {
#define TW_PRECISION_CASE(kind, number, member, tables, precision, ...) \
  case tw::xform::kind: return visit_words<PrecisionWords::precision>(data.member, in, out, visit);
    TW_ITEM_KINDS(TW_PRECISION_CASE)
#undef TW_PRECISION_CASE
    default: return false;
  }
}

bool valid_bits(unsigned bits) { return bits >= 1 && bits <= 16; }

}  // namespace

ZYL_INTERNAL int MV(setItemPrecision)(unsigned long kind, zylItemType* data, unsigned short bits,
                                      int sides) {
  if (data == nullptr) return zylErrCancelled;
  const bool in = (sides & 1) != 0;
  const bool out = (sides & 2) != 0;
  const bool known = visit_precision_words(kind, *data, in, out, [&](auto& word, PrecisionWords p) {
    put(word, bits, p != PrecisionWords::kBits);
  });
  return known ? zylOK : zylErrCancelled;
}

ZYL_INTERNAL int MV(setPrecisionHQMode)(unsigned long* context, zylXformListType* list) {
  if (context == nullptr) return zylErrNoContext;
  if (list == nullptr) return zylErrMissing;
  for (int i = 0; i < list_count(*list); ++i) {
    if (list->alive[i] == 0) continue;
    int result = MV(setItemPrecision)(list->items[i].kind, &list->items[i].data, 11, 3);
    if (result != zylOK) return result;
  }
  return zylOK;
}

ZYL_INTERNAL int MV(setPrecisionNormalMode)(unsigned long* context, zylXformListType* list) {
  if (context == nullptr) return zylErrNoContext;
  if (list == nullptr) return zylErrMissing;
  for (int i = 0; i < list_count(*list); ++i) {
    if (list->alive[i] == 0) continue;
    visit_precision_words(list->items[i].kind, list->items[i].data, true, true,
                          [](auto& word, PrecisionWords p) {
                            if (p == PrecisionWords::kTenfold) scale_down(word);
                          });
  }
  return zylOK;
}

namespace {

// One 1-D item to 2^inPrecision u16 entries per channel of outPrecision-bit
// values, inverted first (long curves) or last (short ones) when asked.
int adjust_one_table(zylContext* ctx, updtDataType& t) {
  if (t.table == nullptr) return zylErrMissing;
  // A one-entry curve cannot be resampled (nothing would be written) and
  // precisions beyond 16 bits have no table form.
  if (t.entries < 2 || t.channels == 0 || (t.entryBytes != 1 && t.entryBytes != 2) ||
      !valid_bits(t.inPrecision) || !valid_bits(t.outPrecision))
    return zylErrMalformed;
  const uint32_t n = t.entries;
  const uint32_t m = uint32_t(1) << t.inPrecision;
  const uint32_t source_format = t.entryBytes == 1 ? kMft1 : kMft2;
  const auto in_bits = static_cast<uint16_t>(t.inPrecision);
  const auto out_bits = static_cast<int16_t>(t.outPrecision);
  tw::Owned<uint16_t> fresh = tw::ctx_new_array<uint16_t>(ctx, size_t(m) * t.channels);
  if (!fresh) return zylErrNoMemory;
  for (uint32_t c = 0; c < t.channels; ++c) {
    auto* source = static_cast<uint8_t*>(t.table) + size_t(c) * n * t.entryBytes;
    uint16_t* destination = fresh.get() + size_t(c) * m;
    int result = zylOK;
    if (t.invert == -1 && n >= m) {
      result = MV(GammaInvert)(tw::as_words(ctx), source, source, n, t.entryBytes, 16);
      if (result == zylOK)
        result = MV(TerPolateTable)(source, n, source_format, destination, {in_bits, out_bits, 2});
    } else if (t.invert == -1) {
      result = MV(TerPolateTable)(source, n, source_format, destination, {in_bits, 16, 2});
      if (result == zylOK)
        result = MV(GammaInvert)(tw::as_words(ctx), destination, destination, m, 2, t.outPrecision);
    } else {
      result = MV(TerPolateTable)(source, n, source_format, destination, {in_bits, out_bits, 2});
    }
    if (result != zylOK) return result;
  }
  tw::ctx_free(ctx, t.table);
  t.table = fresh.release();
  // The record describes the table it holds now: later passes size their
  // reads by it, and a second adjustment must find nothing left to do.
  t.entries = m;
  t.entryBytes = 2;
  t.invert = 0;
  return zylOK;
}

}  // namespace

ZYL_INTERNAL int MV(adjustUpdtTable)(unsigned long* context, zylXformListType* list) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (list == nullptr) return zylErrMissing;
  for (int i = 0; i < list_count(*list); ++i) {
    if (list->alive[i] == 0 || !tw::xform::is_table_1d(list->items[i].kind)) continue;
    int result = adjust_one_table(ctx, list->items[i].data.updt);
    if (result != zylOK) return result;
  }
  return zylOK;
}

namespace {

bool is_grid_count(unsigned points) {
  switch (points) {
    case 2: case 3: case 5: case 9: case 17: case 33: case 65: case 129: case 257: return true;
    default: return false;
  }
}

// Replaces *table by `fresh` when the step produced a new table.
void replace(zylContext* ctx, void** table, void* fresh) {
  if (fresh == nullptr) return;
  tw::ctx_free(ctx, *table);
  *table = fresh;
}

int adjust_one_grid(zylContext* ctx, intrpDataType& g) {
  unsigned long* words = tw::as_words(ctx);
  if (g.grid == nullptr) return zylErrCancelled;
  if (g.inChannels < 1 || g.inChannels > 10 || g.outChannels < 1 ||
      (g.entryBytes != 1 && g.entryBytes != 2))
    return zylErrMalformed;
  uint16_t points[10] = {};
  bool resample = false;
  for (int a = 0; a < g.inChannels; ++a) {
    // An axis of 0 or 1 points has no cell to interpolate in.
    if (g.gridPoints[a] < 2) return zylErrMalformed;
    points[a] = g.gridPoints[a];
    if (is_grid_count(points[a])) continue;
    points[a] = (g.inChannels > 3 || points[a] <= 8) ? 9 : 17;
    resample = true;
  }
  if (resample) {
    void* fresh = nullptr;
    int result = MV(nBstretchnDTbl)(words, g.gridPoints, points, g.grid, g.inChannels,
                                    g.outChannels, g.entryBytes, &fresh);
    if (result != zylOK) return result;
    replace(ctx, &g.grid, fresh);
    std::memcpy(g.gridPoints, points, sizeof points);
    // The cell-centre table still has the old cells; kernels with centres
    // would read past it. Without it the binder picks a kernel that needs
    // none.
    tw::ctx_free(ctx, g.centre);
    g.centre = nullptr;
  }
  void* fresh = nullptr;
  int result = MV(readjustIntrpTbl)(words, g.grid, g.gridPoints, g.inChannels, g.outChannels,
                                    g.outBits, g.entryBytes, g.pcsEncoding, &fresh);
  if (result != zylOK) return result;
  replace(ctx, &g.grid, fresh);
  if (g.centre != nullptr && g.inChannels == 3) {
    uint16_t cells[3] = {uint16_t(g.gridPoints[0] - 1), uint16_t(g.gridPoints[1] - 1),
                         uint16_t(g.gridPoints[2] - 1)};
    result = MV(readjustIntrpTbl)(words, g.centre, cells, 3, g.outChannels, g.outBits,
                                  g.entryBytes, g.pcsEncoding, &fresh);
    if (result != zylOK) return result;
    replace(ctx, &g.centre, fresh);
  }
  return zylOK;
}

}  // namespace

ZYL_INTERNAL int MV(adjustIntrpTable)(unsigned long* context, zylXformListType* list) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (list == nullptr) return zylErrMissing;
  for (int i = 0; i < list_count(*list); ++i) {
    if (list->alive[i] == 0 || !tw::xform::is_grid(list->items[i].kind)) continue;
    int result = adjust_one_grid(ctx, list->items[i].data.intrp);
    if (result != zylOK) return result;
  }
  return zylOK;
}

ZYL_INTERNAL int MV(TerPolateBgUcrTable)(unsigned long* context, unsigned char** table,
                                         unsigned short inBits, unsigned short outBits,
                                         unsigned long entries, unsigned short entryBytes) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (table == nullptr) return zylErrMissing;
  if (!valid_bits(inBits) || !valid_bits(outBits)) return zylErrMalformed;
  const uint32_t e = uint32_t(1) << inBits;
  const uint16_t b = static_cast<uint16_t>((outBits + 7) / 8);
  if (entries == e && entryBytes == b) return zylOK;
  // A one-entry table would leave the new one unwritten.
  if (entries == 1 || (entries >> 16 >> 16) != 0) return zylErrMalformed;
  tw::Owned<uint8_t> fresh = tw::ctx_new_array<uint8_t>(ctx, size_t(e) * b);
  if (!fresh) return zylErrNoMemory;
  if (*table == nullptr) return zylErrMissing;
  const uint32_t format = entryBytes == 1 ? kMft1 : kMft2;
  int result = MV(TerPolateTable)(*table, static_cast<uint32_t>(entries), format, fresh.get(),
                                  {inBits, static_cast<int16_t>(outBits), b});
  if (result != zylOK) return result;
  tw::ctx_free(ctx, *table);
  *table = fresh.release();
  return zylOK;
}

ZYL_INTERNAL int MV(adjustBgUcrTable)(unsigned long* context, zylXformListType* list) {
  if (context == nullptr) return zylErrNoContext;
  if (list == nullptr) return zylErrMissing;
  for (int i = 0; i < list_count(*list); ++i) {
    // Only the table form reads its tables; the K-removal and minimum
    // forms are passed over.
    if (list->alive[i] == 0 || list->items[i].kind != tw::xform::kKindBgUcr) continue;
    bgucrDataType& t = list->items[i].data.bgucr;
    for (void*& table : t.tables) {
      int result = MV(TerPolateBgUcrTable)(context, reinterpret_cast<unsigned char**>(&table),
                                           t.inPrecision, t.outPrecision, t.entries, t.entryBytes);
      if (result != zylOK) return result;
    }
    // All four tables now have the shape the precisions ask for.
    t.entries = uint32_t(1) << t.inPrecision;
    t.entryBytes = static_cast<uint16_t>((t.outPrecision + 7) / 8);
  }
  return zylOK;
}

namespace {

bool any_lacks_hq(const zylXformListType* list) {
  if (list == nullptr) return false;
  for (int i = 0; i < list_count(*list); ++i)
    if (list->alive[i] != 0 && lacks_hq_kernel(list->items[i].kind)) return true;
  return false;
}

// High precision gives every item 11-bit words; normal and float precision
// keep the producers' words, scaled down where they were written ten times
// too deep.
int adjust_tables(unsigned long* context, zylXformListType* list, tw::xform::Precision precision) {
  int result = precision == tw::xform::Precision::kHigh ? MV(setPrecisionHQMode)(context, list)
                                                        : MV(setPrecisionNormalMode)(context, list);
  if (result == zylOK) result = MV(adjustUpdtTable)(context, list);
  if (result == zylOK) result = MV(adjustIntrpTable)(context, list);
  if (result == zylOK) result = MV(adjustBgUcrTable)(context, list);
  return result;
}

}  // namespace

ZYL_INTERNAL int MV(adjustHQXformList)(unsigned long* context, zylXformListType* list,
                                       unsigned long* flags) {
  if (context == nullptr) return zylErrNoContext;
  if (flags == nullptr) {
    MV(disposeXformList)(context, list, 0);
    return zylErrBadArgument;
  }
  const tw::xform::Precision precision = tw::xform::precision_of(*flags, {list});
  const int result = tw::xform::adjust_list(context, list, precision);
  if (result == zylOK) *flags = tw::xform::flags_at(*flags, precision);
  return result;
}

tw::xform::Precision tw::xform::precision_of(unsigned long flags,
                                             std::initializer_list<const zylXformListType*> lists) {
  if ((flags & kFlagFloat) != 0) return Precision::kFloat;
  if ((flags & kFlagHighQuality) == 0) return Precision::kNormal;
  for (const zylXformListType* list : lists)
    if (any_lacks_hq(list)) return Precision::kNormal;
  return Precision::kHigh;
}

int tw::xform::adjust_list(unsigned long* context, zylXformListType* list, Precision precision) {
  const int result = adjust_tables(context, list, precision);
  if (result != zylOK) MV(disposeXformList)(context, list, 0);
  return result;
}
