// The direct-RGB bypass. Before a chain is built, the profile-level entry
// points let an RGB source feed a device table directly when the device
// profile's private information names the source's model and maker; then,
// in a single-mapping chain so marked, the mapping's XYZ-side matrix goes,
// and the curve that follows it becomes a plain gamma of the caller's bypass
// gamma (16.16) on the device values.
#include <cstring>

#include "profile/readers_internal.h"
#include "profile/vocabulary.h"
#include "xform/list_build.h"
#include "xform/list_passes.h"
#include "zyl_private.h"

namespace {

using tw::four_cc;
using tw::xform::next_item;
using tw::xform::previous_item;

using namespace tw::profile::words;
constexpr uint32_t kBypassVersion = 0x01060000u;  // above: the direct-RGB bypass words

// The direct-RGB bypass words of a profile's private information, when
// present and non-zero.
struct BypassWords {
  uint32_t model, gamma, manufacturer;
};
bool read_bypass_words(zylContext* context, zylProfile* profile, BypassWords* words) {
  tw::Owned<zylPrivInfoFlagType> info = tw::ctx_new_array<zylPrivInfoFlagType>(context, 1);
  if (!info) return false;
  std::memset(info.get(), 0, sizeof *info);
  uint32_t length = sizeof *info;
  if (ZYL_GetPrivateInfo(context, profile, info.get(), &length) != zylOK) return false;
  if (info->privateVersion <= kBypassVersion) return false;
  if (info->bypassModel == 0 || info->bypassGamma == 0 || info->bypassManufacturer == 0)
    return false;
  *words = {info->bypassModel, info->bypassGamma, info->bypassManufacturer};
  return true;
}

// Writes a fresh gamma table into a 1-D item of the given kind and
// precisions at slot `index`, and makes it take part in the chain.
void put_gamma_item(zylXformListType* list, int index, uint32_t kind, void* table,
                    uint16_t in_bits, uint16_t out_bits, uint16_t channels) {
  zylXfromItemType& item = list->items[index];
  item.kind = kind;
  std::memset(&item.data, 0, sizeof item.data);
  updtDataType& t = item.data.updt;
  t.table = table;
  t.inPrecision = in_bits;
  t.outPrecision = out_bits;
  t.channels = channels;
  t.entries = uint32_t(1) << in_bits;
  t.entryBytes = 2;
  list->alive[index] = -1;
}

}  // namespace

ZYL_INTERNAL int MV(bypassElimination)(unsigned long* context, zylXformListType* list,
                                       zylProfileMapping** mappings, unsigned short count,
                                       unsigned long flags) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (count > 1 || (flags & kFlagHighQuality) != 0) return zylOK;
  if (mappings == nullptr || mappings[0] == nullptr) return zylErrMissing;
  const zylProfileMapping& mapping = *mappings[0];
  if (mapping.bypassFlag == 0) return zylOK;
  if (list == nullptr) return zylErrMissing;

  const int first = next_item(*list, -1);
  if (first < 0 || list->items[first].kind != tw::xform::kKindMatrix) return zylErrCancelled;
  const int after = next_item(*list, first);
  if (after < 0) return zylErrCancelled;
  const uint32_t kind = list->items[after].kind;
  // A lookup table, or a 1-D table other than the fudge curve.
  if (!tw::xform::is_grid(kind) && kind != tw::xform::kKindTable &&
      kind != tw::xform::kKindTable16)
    return zylErrCancelled;
  tw::xform::remove_item(ctx, list, first);

  const unsigned long gamma = mapping.bypassGamma;
  void* table = nullptr;
  switch (kind) {
    case tw::xform::kKindTable: {
      // A linear curve becomes the bypass gamma; any other curve goes with
      // the matrix it served.
      updtDataType& t = list->items[after].data.updt;
      if (!tw::xform::is_identity_table(t)) {
        tw::xform::remove_item(ctx, list, after);
        return zylOK;
      }
      int result = MV(gen1DLUTGamma)(context, t.inPrecision, t.outPrecision, t.channels, gamma,
                                     &table);
      if (result != zylOK) return result;
      tw::ctx_free(ctx, t.table);
      t.table = table;
      return zylOK;
    }
    case tw::xform::kKindTable16: {
      updtDataType& t = list->items[after].data.updt;
      const unsigned long g = tw::xform::is_identity_table(t) ? gamma : 0x10000;
      // The table is built at the precisions the item declares from here
      // on: 8-bit device values in, 11-bit values out.
      int result = MV(gen1DLUTGamma)(context, 8, 11, t.channels, g, &table);
      if (result != zylOK) return result;
      tw::ctx_free(ctx, t.table);
      t.table = table;
      t.inPrecision = 8;
      t.outPrecision = 11;
      t.entries = 256;
      t.entryBytes = 2;
      return zylOK;
    }
    default: {
      // A lookup table right after the matrix gets the gamma as a 1-D item
      // of its own, in the nearest removed slot before it (the matrix's
      // slot at the latest), alive so that it runs.
      const intrpDataType& g = list->items[after].data.intrp;
      int slot = after - 1;
      while (slot >= 0 && list->alive[slot] != 0) --slot;
      const bool wide = kind == tw::xform::kKindLut16;
      int result = MV(gen1DLUTGamma)(context, 8, wide ? 11 : 8, g.inChannels, gamma, &table);
      if (result != zylOK) return result;
      put_gamma_item(list, slot, wide ? tw::xform::kKindTable16 : tw::xform::kKindTable, table, 8,
                     wide ? 11 : 8, g.inChannels);
      return zylOK;
    }
  }
}

ZYL_INTERNAL int MV(bypassAdjustment)(unsigned long* context, zylProfileMapping** mappings,
                                      unsigned long* count) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr || mappings == nullptr || count == nullptr || *count != 2 ||
      mappings[0] == nullptr)
    return 0;
  zylProfileInfo header{};
  if (ZYL_GetProfileInfo(ctx, mappings[0]->profile, &header) != zylOK) return 0;
  if (mappings[0]->srcSpace != four_cc("RGB ") || mappings[0]->dstSpace != four_cc("XYZ ")) {
    mappings[0]->bypassFlag = 0;
    return 0;
  }
  zylProfileMapping* second = mappings[1];
  if (second == nullptr) return 0;
  if (second->srcSpace != four_cc("XYZ ")) {
    second->bypassFlag = 0;
    return 0;
  }
  // Only a table on the XYZ side can take RGB directly: the bypass
  // elimination refuses any other chain, which would fail the whole call
  // for a profile that merely names a device.
  const bool table = second->model == kModelLut || second->model == kModelSequence;
  BypassWords words{};
  const bool taken = table && read_bypass_words(ctx, second->profile, &words) &&
                     words.model == header.model && words.manufacturer == header.manufacturer;
  if (taken) {
    second->bypassGamma = words.gamma;
    second->srcSpace = four_cc("RGB ");
    ZYL_DisposeMapping(ctx, mappings[0]);
    mappings[0] = second;
    mappings[1] = nullptr;
    *count = 1;
  }
  second->bypassFlag = taken ? 1 : 0;
  return taken ? 1 : 0;
}

ZYL_INTERNAL int MV(bypassAdjustmentForNULLSrc)(unsigned long* context,
                                                zylProfileMapping* mapping) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr || mapping == nullptr) return 0;
  int answer = 0;
  BypassWords words{};
  if (mapping->privVersion > kBypassVersion && mapping->srcSpace == four_cc("XYZ ") &&
      (mapping->model == kModelLut || mapping->model == kModelSequence) &&
      read_bypass_words(ctx, mapping->profile, &words)) {
    mapping->bypassGamma = words.gamma;
    mapping->srcSpace = four_cc("RGB ");
    answer = 1;
  }
  mapping->bypassFlag = static_cast<uint32_t>(answer);
  return answer;
}
