// The tables an item owns: their release (list disposal, item removal),
// the identity test of a 1-D item's table, and the removal of an item.
#include "xform/list_passes.h"

namespace {

using tw::xform::Tables;

template <class Table>
void release(zylContext* context, Table*& table) {
  tw::ctx_free(context, table);
  table = nullptr;
}

// The tables of one kind's record; a kind row naming tables its record
// does not have fails to compile here.
template <Tables kTables, class Record>
void release_tables(zylContext* context, Record& record) {
  if constexpr (kTables == Tables::kFoldedCurve) {
    release(context, record.inputCurve);
  } else if constexpr (kTables == Tables::kGrid) {
    release(context, record.grid);
    release(context, record.centre);
  } else if constexpr (kTables == Tables::kChannelTable) {
    release(context, record.table);
  } else if constexpr (kTables == Tables::kBlackTables) {
    for (void*& table : record.tables) release(context, table);
  }
}

}  // namespace

namespace tw::xform {

void release_item_tables(zylContext* context, zylXfromItemType& item) {
  switch (item.kind) {
#define TW_RELEASE_CASE(kind, number, member, tables, ...) \
  case kind: release_tables<Tables::tables>(context, item.data.member); return;
    TW_ITEM_KINDS(TW_RELEASE_CASE)
#undef TW_RELEASE_CASE
    default: return;
  }
}

bool is_identity_table(const updtDataType& t) {
  if (t.table == nullptr || t.inPrecision < 1 || t.inPrecision > 16 || t.outPrecision < 1 ||
      t.outPrecision > 16)
    return false;
  const uint32_t n = uint32_t(1) << t.inPrecision;
  const auto* entries = static_cast<const uint16_t*>(t.table);
  for (uint32_t c = 0; c < t.channels; ++c)
    for (uint32_t k = 0; k < n; ++k)
      if (entries[size_t(c) * n + k] != identity_code(k, t.inPrecision, t.outPrecision))
        return false;
  return true;
}

void remove_item(zylContext* context, zylXformListType* list, int index) {
  list->alive[index] = 0;
  release_item_tables(context, list->items[index]);
}

}  // namespace tw::xform
