// The passes that fix up a construction list after the mapping models have
// written it and before the binder turns it into kernel operations: item
// precision and table adjustment (adjust_hq.cc, resample.cc), the
// direct-RGB bypass (bypass.cc), the optimiser (optimize.cc) and the
// precision rounding between neighbours (precision_round.cc). Each works in
// place on the list; an item is removed by clearing its alive word, and a
// removed item has already released (or handed on) every table it owned.
#ifndef TW_ENGINE_XFORM_LIST_PASSES_H
#define TW_ENGINE_XFORM_LIST_PASSES_H

#include <cstdint>
#include <initializer_list>

#include "xform/items.h"

// Precision and table adjustment for callers that hold a flags word: the
// precision rule (tw::xform::precision_of) decided for this list alone, then
// tw::xform::adjust_list. `flags` is required and written back on success
// (only 0x10 can change); on failure every table of the list is released
// and the list record stays the caller's.
ZYL_INTERNAL int MV(adjustHQXformList)(unsigned long* context, zylXformListType* list,
                                       unsigned long* flags);
ZYL_INTERNAL int MV(setPrecisionHQMode)(unsigned long* context, zylXformListType* list);
ZYL_INTERNAL int MV(setPrecisionNormalMode)(unsigned long* context, zylXformListType* list);
// sides: bit 0 the input words, bit 1 the output words.
ZYL_INTERNAL int MV(setItemPrecision)(unsigned long kind, zylItemType* data, unsigned short bits,
                                      int sides);
ZYL_INTERNAL int MV(adjustUpdtTable)(unsigned long* context, zylXformListType* list);
ZYL_INTERNAL int MV(adjustIntrpTable)(unsigned long* context, zylXformListType* list);
ZYL_INTERNAL int MV(adjustBgUcrTable)(unsigned long* context, zylXformListType* list);
ZYL_INTERNAL int MV(TerPolateBgUcrTable)(unsigned long* context, unsigned char** table,
                                         unsigned short inBits, unsigned short outBits,
                                         unsigned long entries, unsigned short entryBytes);

// Grid resampling to new point counts; *result (the caller's) is null on
// every failure.
ZYL_INTERNAL int MV(nBstretchnDTbl)(unsigned long* context, unsigned short* oldGridPoints,
                                    unsigned short* newGridPoints, void* grid,
                                    unsigned long inChannels, unsigned long outChannels,
                                    unsigned long entryBytes, void** result);
// Grid re-encoding to outBits-bit entries; *result is a new grid (the
// caller's) or null when the grid was changed in place or left alone.
ZYL_INTERNAL int MV(readjustIntrpTbl)(unsigned long* context, void* grid,
                                      unsigned short* gridPoints, unsigned short inChannels,
                                      unsigned short outChannels, unsigned short outBits,
                                      unsigned short entryBytes, short encoding, void** result);

// Direct-RGB bypass of a single-mapping chain. `mappings` is the chain's
// array of mapping pointers (one element for a single-profile chain).
ZYL_INTERNAL int MV(bypassElimination)(unsigned long* context, zylXformListType* list,
                                       zylProfileMapping** mappings, unsigned short count,
                                       unsigned long flags);
ZYL_INTERNAL int MV(optimizeXformList)(unsigned long* context, zylXformListType* list,
                                       unsigned long flags);
ZYL_INTERNAL int MV(adjustPrecXformList)(unsigned long* context, zylXformListType* list);

namespace tw::xform {

// The precision a list's items are adjusted to and its kernels bound at.
enum class Precision : uint8_t { kNormal, kHigh, kFloat };

// The precision rule, decided once for everything that will run together:
// the float flag wins; the high-precision flag holds unless an alive item of
// one of `lists` (null ones are skipped) has no 16-bit kernel.
Precision precision_of(unsigned long flags, std::initializer_list<const zylXformListType*> lists);
// `flags` with the high-precision bit cleared where `precision` is normal;
// under the float flag the word stays as the caller gave it.
inline unsigned long flags_at(unsigned long flags, Precision precision) {
  return precision == Precision::kNormal
             ? flags & ~static_cast<unsigned long>(ZYL_XFORM_HIGH_QUALITY)
             : flags;
}
// Precision words and table forms of the list for a decided precision. On
// failure every table of the list is released and the list record stays the
// caller's.
int adjust_list(unsigned long* context, zylXformListType* list, Precision precision);

// Resampled grids are capped: a profile of a few kilobytes with odd point
// counts on many axes would otherwise ask for gigabytes (9^10 nodes) or
// hours of work. The entry cap bounds the memory (32 MiB of 2-byte
// entries), the corner cap bounds the work (every entry reads 2^d corners).
constexpr uint64_t kMaxResampledEntries = uint64_t(1) << 24;
constexpr uint64_t kMaxResampleCornerReads = uint64_t(1) << 28;

// Walking the list. "Next" and "previous" skip removed items; "the item
// after" is the following slot whatever its alive word. Each answers -1
// when there is no such item.
inline int list_count(const zylXformListType& list) {
  return list.count < kMaxItems ? list.count : kMaxItems;
}
inline int next_item(const zylXformListType& list, int index) {
  for (int j = index + 1; j < list_count(list); ++j)
    if (list.alive[j] != 0) return j;
  return -1;
}
inline int previous_item(const zylXformListType& list, int index) {
  for (int j = index - 1; j >= 0; --j)
    if (list.alive[j] != 0) return j;
  return -1;
}
// The kind of item `index`, or a kind no item has when there is no such
// item (index -1); and the kind data of an item.
inline uint32_t item_kind(const zylXformListType* list, int index) {
  return index < 0 ? 0xFFFFFFFFu : list->items[index].kind;
}
inline zylItemType& item_data(zylXformListType* list, int index) {
  return list->items[index].data;
}
inline int item_after(const zylXformListType& list, int index) {
  return index + 1 < list_count(list) ? index + 1 : -1;
}

// Entry k of a b-bit identity table widened or narrowed to o bits.
inline uint32_t identity_code(uint32_t k, unsigned b, unsigned o) {
  if (o == b) return k;
  if (o < b) return k >> (b - o);
  uint32_t c = k << (o - b);
  int back = 2 * int(b) - int(o);
  return back >= 0 ? c | (k >> back) : c;
}
// True when every channel of a 1-D item's table (2^inPrecision u16 entries
// each, the form the precision pass leaves) holds the identity at the
// item's own precisions.
bool is_identity_table(const updtDataType& t);

// Removes item `index`, releasing every table it still owns.
void remove_item(zylContext* context, zylXformListType* list, int index);

}  // namespace tw::xform

#endif
