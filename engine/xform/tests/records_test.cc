// Transform record, profile mappings and the construction list: argument
// order and results of the small public operations, release of transforms
// with a black-preservation sub-transform, release of the tables a list
// still owns, and mapping creation under allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builder_test_support.h"
#include "engine_fixture.h"
#include "xform/list_passes.h"
#include "zyl_unsupported.h"

namespace tw::xform::test {
namespace {

class Records : public EngineTest {};

TEST_F(Records, ChannelCountsOfSpaces) {
  struct Row {
    uint32_t space;
    unsigned short channels;
    const char* why;
  } rows[] = {
      {tw::four_cc("GRAY"), 1, "gray"},
      {kGamutResult, 1, "the gamut-check result"},
      {tw::four_cc("RGB "), 3, "three-channel space"},
      {tw::four_cc("CRGB"), 3, "the adaptation space"},
      {tw::four_cc("3CLR"), 3, "generic three colours"},
      {tw::four_cc("CMYK"), 4, "four channels"},
      {tw::four_cc("7CLR"), 7, "generic seven colours"},
      {tw::four_cc("ACLR"), 10, "generic ten colours"},
      {tw::four_cc("2CLR"), 0xFFFF, "two channels are not a chain space"},
      {tw::four_cc("BCLR"), 0xFFFF, "more than ten channels"},
      {tw::four_cc("XYZf"), TW_LEGACY ? 0xFFFF : 3,
       "float XYZ end exists only in the current build"},
      {0, 0xFFFF, "no space"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // computNumComps returns the channel count of a space, or 0xFFFF for spaces it does not chain.
    // The generic rows probe both ends: 3CLR and ACLR are accepted, while 2CLR and BCLR are
    // refused.
    EXPECT_EQ(MV(computNumComps)(row.space), row.channels);
  }
}

// The capacity and the version word come from the build configuration: the
// legacy build has 20 slots and its own version.
TEST_F(Records, CapacityAndVersionOfTheBuild) {
  EXPECT_EQ(kMaxItems, TW_LEGACY ? 20 : 35);
  // The sizeof divisions tie the alive array of a list and the opCode array of a transform to
  // kMaxItems, so a list can never hold more items than a transform has operation slots.
  EXPECT_EQ(kMaxItems, int(sizeof(zylXformListType::alive) / sizeof(int32_t)));
  EXPECT_EQ(kMaxItems, int(sizeof(zylXformOperType::opCode) / sizeof(int16_t))) << "one item per operation";
  EXPECT_EQ(kEngineCompat, TW_LEGACY ? 0x02020000u : 0x03010000u);
  // The compatibility word must match the literal expected for each build and also the configured
  // engine version.
  EXPECT_EQ(kEngineCompat, tw::config::kEngineVersion);
}

// A list with one item of every owning family; each table is a counted
// block, so the fixture's leak check proves what was released.
struct OwningList {
  std::unique_ptr<zylXformListType> list = std::make_unique<zylXformListType>();
  // Every table is a 16-byte block from the context's allocator, so counting_.live counts it.
  void* alloc(zylContext* c) { return c->allocHandle(c->memoryRefcon, 16); }
  void fill(zylContext* c) {
    // The owned blocks are 1 for kind 0, 2 for kind 1, 1 each for kinds 4 and 12, 4 for kind 15
    // and none for kind 2, 9 in all.
    const uint32_t kinds[] = {0, 1, 4, 15, 2, 12};
    for (int i = 0; i < 6; ++i) {
      zylXfromItemType& it = list->items[i];
      it.kind = kinds[i];
      list->alive[i] = -1;
      if (kinds[i] == 0) it.data.mtrx.inputCurve = static_cast<uint16_t*>(alloc(c));
      if (kinds[i] == 1) {
        it.data.intrp.grid = alloc(c);
        it.data.intrp.centre = alloc(c);
      }
      if (kinds[i] == 4 || kinds[i] == 12) it.data.updt.table = alloc(c);
      if (kinds[i] == 15)
        for (void*& t : it.data.bgucr.tables) t = alloc(c);
    }
    list->count = 6;
  }
};

TEST_F(Records, ListReleaseFreesOwnedTablesFromIndexAndClearsThem) {
  OwningList owning;
  owning.fill(context_);
  const long live = counting_.live;
  // With from equal to count, the release loop covers no item.
  MV(disposeXformList)(words(), owning.list.get(), owning.list->count);
  EXPECT_EQ(counting_.live, live) << "from == count releases nothing";

  // Releasing from index 2 covers items 2 to 5: one table of kind 4, four black tables of kind 15,
  // nothing for kind 2 and one table of kind 12, 6 blocks in all. Items 0 and 1 keep their 3
  // blocks.
  MV(disposeXformList)(words(), owning.list.get(), 2);
  EXPECT_EQ(counting_.live, live - 6) << "table item, four black tables and the 16-bit table";
  EXPECT_EQ(owning.list->items[2].data.updt.table, nullptr);
  EXPECT_NE(owning.list->items[1].data.intrp.grid, nullptr) << "items before `from` keep theirs";

  // A removed item is not touched: whoever removed it released its table.
  void* kept = owning.list->items[0].data.mtrx.inputCurve;
  owning.list->alive[0] = 0;
  // With item 0 marked removed, releasing from 0 frees only item 1's grid and centre. The curve of
  // item 0 stays, and the test frees it by hand below.
  MV(disposeXformList)(words(), owning.list.get(), 0);
  EXPECT_EQ(owning.list->items[0].data.mtrx.inputCurve, kept);
  EXPECT_EQ(owning.list->items[1].data.intrp.centre, nullptr);
  // The first release cleared the pointers it freed, so a second pass finds nothing to free.
  MV(disposeXformList)(words(), owning.list.get(), 0);  // second call: nothing left, no double free
  context_->freeHandle(context_->memoryRefcon, kept);
  // A null words pointer and a null list are passed only to show that the calls return; by then
  // nothing is left to free.
  MV(disposeXformList)(nullptr, owning.list.get(), 0);
  MV(disposeXformList)(words(), nullptr, 0);
}

// Every kind number, through both ways an item gives up its tables (the
// list release and the removal of one item): the owning kinds free exactly
// their tables and clear the pointers; every other kind, the matrices that
// borrow their curve among them, leaves blocks where an owning record keeps
// its tables alone.
TEST_F(Records, EveryKindReleasesTheTablesItOwnsAndNoOthers) {
  // Owned names which pointers of an item's data an owning kind must free and clear. kNothing rows
  // place three blocks and expect all of them to stay.
  enum Owned { kNothing, kCurve, kGridAndCentre, kTable, kFourTables };
  struct Row {
    const char* why;
    std::vector<uint32_t> kinds;
    Owned owned;
  };
  const Row rows[] = {
      {"matrices own their folded curve", {0, 22, 40}, kCurve},
      {"grids own the grid and the cell centres", {1, 13}, kGridAndCentre},
      {"1-D items own their table", {4, 8, 12}, kTable},
      {"black generation owns four tables in every form", {15, 16, 17}, kFourTables},
      {"matrices that borrow their curve", {38, 39}, kNothing},
      {"kinds without tables",
       {2, 3, 5, 6, 7, 10, 11, 14, 18, 19, 20, 21, 23, 24, 25, 26, 27, 32, 35, 36, 42},
       kNothing},
      {"numbers no kind has", {9, 28, 29, 30, 31, 33, 34, 37, 41, 43, 255}, kNothing},
  };
  auto block = [&] { return context_->allocHandle(context_->memoryRefcon, 16); };
  for (const Row& row : rows) {
    for (const uint32_t kind : row.kinds) {
      // Each kind goes through both ways of giving up tables: disposeXformList from index 0, and
      // remove_item on index 0.
      for (const bool removal : {false, true}) {
        SCOPED_TRACE(std::string(row.why) + ", kind " + std::to_string(kind) +
                     (removal ? ", removed" : ", list released"));
        auto list = std::make_unique<zylXformListType>();
        list->count = 1;
        list->alive[0] = -1;
        zylXfromItemType& item = list->items[0];
        item.kind = kind;
        std::vector<void**> owned;
        switch (row.owned) {
          case kNothing:
            // Where the curve, the grid, the centres, a 1-D table and the
            // black tables would be.
            item.data.mtrx.inputCurve = static_cast<uint16_t*>(block());
            item.data.intrp.grid = block();
            item.data.intrp.centre = block();
            break;
          case kCurve:
            owned.push_back(reinterpret_cast<void**>(&item.data.mtrx.inputCurve));
            break;
          case kGridAndCentre:
            owned.push_back(&item.data.intrp.grid);
            owned.push_back(&item.data.intrp.centre);
            break;
          case kTable: owned.push_back(&item.data.updt.table); break;
          case kFourTables:
            for (void*& table : item.data.bgucr.tables) owned.push_back(&table);
            break;
        }
        for (void** table : owned) *table = block();
        // A bytewise copy taken before the release lets the kNothing rows prove that no field
        // changed, not even a pointer that was cleared.
        const zylXfromItemType before = item;
        const long live = counting_.live;
        if (removal)
          remove_item(context_, list.get(), 0);
        else
          MV(disposeXformList)(words(), list.get(), 0);
        // live must fall by exactly the number of owned pointers: 1 for kCurve, 2 for
        // kGridAndCentre, 1 for kTable, 4 for kFourTables and 0 for kNothing.
        EXPECT_EQ(counting_.live, live - long(owned.size()));
        for (void** table : owned) EXPECT_EQ(*table, nullptr);
        if (row.owned == kNothing) {
          EXPECT_EQ(std::memcmp(&item, &before, sizeof item), 0) << "the item is left as it was";
          // The untouched blocks are freed here so that the fixture's leak check balances.
          context_->freeHandle(context_->memoryRefcon, item.data.mtrx.inputCurve);
          context_->freeHandle(context_->memoryRefcon, item.data.intrp.grid);
          context_->freeHandle(context_->memoryRefcon, item.data.intrp.centre);
        }
      }
    }
  }
}

// Kernel states of hand-built records: every Kill frees its state through
// the context and counts itself.
int g_kills = 0;
// Has the signature of a kill slot. It receives the context as the words pointer, frees the state
// through it and counts the call.
int counting_kill(unsigned long* context, void* state) {
  ++g_kills;
  zylContext* c = reinterpret_cast<zylContext*>(context);
  c->freeHandle(c->memoryRefcon, state);
  return 0;
}

// Returns a zeroed record whose first `operations` slots all have counting_kill. Slot 1 keeps a
// null state, so a record of n operations holds n - 1 states to kill.
zylXformOperType* hand_built(zylContext* c, int operations) {
  auto* x =
      static_cast<zylXformOperType*>(c->allocHandle(c->memoryRefcon, sizeof(zylXformOperType)));
  std::memset(x, 0, sizeof *x);
  for (int i = 0; i < operations; ++i) {
    x->kill[i] = counting_kill;
    // A slot with a null state has nothing to release.
    x->state[i] = i == 1 ? nullptr : c->allocHandle(c->memoryRefcon, 8);
  }
  x->opCount = uint16_t(operations);
  return x;
}

TEST_F(Records, DisposeXformKillsEveryStateOnceWithItsBlackSubTransform) {
  g_kills = 0;
  zylXformOperType* x = hand_built(context_, 4);
  x->blackXform = hand_built(context_, 3);
  EXPECT_EQ(ZYL_DisposeXform(context_, x), zylOK);
  // The 4 operations give 3 kills and the 3-operation sub-transform gives 2. ZYL_DisposeXform
  // therefore also disposes blackXform and skips null states.
  EXPECT_EQ(g_kills, 3 + 2);
  EXPECT_EQ(ZYL_DisposeXform(context_, nullptr), zylOK);
  // A null transform with a context is accepted. Without a context, the call fails with
  // zylErrNoContext.
  EXPECT_EQ(ZYL_DisposeXform(nullptr, nullptr), zylErrNoContext);
}

TEST_F(Records, DisposeOperationsClearsTheSubTransformOfARecordThatLivesOn) {
  g_kills = 0;
  zylXformOperType* x = hand_built(context_, ZYL_MAX_OPERATIONS);
  x->blackXform = hand_built(context_, 2);
  // disposeXformOper empties the record without freeing it: opCount drops to 0 and blackXform is
  // cleared, so the record can still be passed to ZYL_DisposeXform later.
  EXPECT_EQ(MV(disposeXformOper)(words(), x), zylOK);
  EXPECT_EQ(x->blackXform, nullptr);
  EXPECT_EQ(x->opCount, 0);
  // ZYL_MAX_OPERATIONS slots with slot 1 empty give ZYL_MAX_OPERATIONS - 1 kills, and the
  // two-operation sub-record adds 1.
  EXPECT_EQ(g_kills, ZYL_MAX_OPERATIONS - 1 + 1);
  // Again on the emptied record: nothing is killed twice.
  EXPECT_EQ(MV(disposeXformOper)(words(), x), zylOK);
  // The total is unchanged, because the emptied record has nothing left to kill.
  EXPECT_EQ(g_kills, ZYL_MAX_OPERATIONS);
  EXPECT_EQ(MV(disposeXformOper)(nullptr, x), zylOK);
  // ZYL_DisposeXform frees the record block itself; no states are left by now.
  EXPECT_EQ(ZYL_DisposeXform(context_, x), zylOK);
}

TEST_F(Records, XformInfoChecksInOrderAndReportsTheCache) {
  zylXformOperType x{};
  zylXformInfo info;
  // The checks come in order: a null info is refused before a missing context, and a missing
  // context before a missing transform.
  EXPECT_EQ(ZYL_GetXformInfo(nullptr, nullptr, nullptr), zylErrBadArgument);
  EXPECT_EQ(ZYL_GetXformInfo(nullptr, nullptr, &info), zylErrNoContext);
  EXPECT_EQ(ZYL_GetXformInfo(context_, nullptr, &info), zylErrNoXform);

  x.kind = 1;
  x.inChannels = 3;
  x.outChannels = 4;
  x.srcSpace = tw::four_cc("RGB ");
  x.dstSpace = tw::four_cc("CMYK");
  // With flag word 0x2, ZYL_EnableCache still returns zylOK but attaches no cache, and cacheState
  // reads 0.
  x.flags = 0x2;
  x.opCount = 0;
  ASSERT_EQ(ZYL_EnableCache(context_, &x, 0), zylOK);
  std::memset(&info, 0, sizeof info);
  ASSERT_EQ(ZYL_GetXformInfo(context_, &x, &info), zylOK);
  EXPECT_EQ(x.cache, nullptr) << "a compact transform gets no cache";
  EXPECT_EQ(info.cacheState, 0);
  EXPECT_EQ(info.kind, 1u);
  EXPECT_EQ(info.inChannels, 3);
  EXPECT_EQ(info.outChannels, 4);
  EXPECT_EQ(info.srcSpace, tw::four_cc("RGB "));
  EXPECT_EQ(info.dstSpace, tw::four_cc("CMYK"));
  // Every reserved word is written as -1, over the zeros left by the memset.
  for (int32_t word : info.reserved) EXPECT_EQ(word, -1);
  ASSERT_EQ(ZYL_DisableCache(context_, &x), zylOK);
  ASSERT_EQ(ZYL_GetXformInfo(context_, &x, &info), zylOK);
  EXPECT_EQ(info.cacheState, 0);
  EXPECT_EQ(ZYL_XformToProfile(context_, &x, nullptr), zylErrUnsupported);
}

TEST_F(Records, XformInfoWithAnAttachedCache) {
  zylXformOperType x{};
  x.inChannels = 3;
  x.outChannels = 3;
  x.flags = 0;  // not compact: the cache is attached
  ASSERT_EQ(ZYL_EnableCache(context_, &x, 1), zylOK);
  ASSERT_NE(x.cache, nullptr);
  zylXformInfo info{};
  ASSERT_EQ(ZYL_GetXformInfo(context_, &x, &info), zylOK);
  // An attached cache is reported as cacheState -1.
  EXPECT_EQ(info.cacheState, -1);
  ASSERT_EQ(ZYL_DisableCache(context_, &x), zylOK);
}

// Builds a small matrix profile with a single curv tag in memory, so these tests need no outside
// files.
std::vector<uint8_t> srgb_like() { return matrix_trc_shape(curv_tag({0x0233})).build(); }

TEST_F(Records, MappingArgumentsAndIntents) {
  OpenProfile p(context_, srgb_like());
  ASSERT_EQ(p.result, zylOK);
  // out starts non-null so the tests can see a failing call clear it. A null out pointer is
  // refused with zylErrBadArgument, even with a valid context.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(ZYL_GetMappingFromProfile(context_, p.profile, 2, 1, nullptr), zylErrBadArgument);
  EXPECT_EQ(ZYL_GetMappingFromProfile(nullptr, p.profile, 2, 1, &out), zylErrNoContext);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(ZYL_GetMappingFromProfile(context_, nullptr, 2, 1, &out),
            TW_LEGACY ? zylErrMalformed : zylErrBadArgument);
  EXPECT_EQ(out, nullptr);
  if (!TW_LEGACY) {
    // The current build refuses intents 0 and 5; the calls below and in the private-mode rows show
    // that 1 to 4 are accepted.
    EXPECT_EQ(ZYL_GetMappingFromProfile(context_, p.profile, 2, 5, &out), zylErrBadArgument);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ZYL_GetMappingFromProfile(context_, p.profile, 2, 0, &out), zylErrBadArgument);
  }
  // Requesting intent 4 in direction 3 yields a mapping whose intent is 2, while requestedIntent
  // keeps the 4 (0 in the legacy build). The mapping has model 0 and runs from XYZ to RGB.
  ASSERT_EQ(ZYL_GetMappingFromProfile(context_, p.profile, 3, 4, &out), zylOK);
  const auto* m = static_cast<const zylProfileMapping*>(out);
  EXPECT_EQ(m->intent, 2u);
  EXPECT_EQ(m->requestedIntent, TW_LEGACY ? 0 : 4);
  EXPECT_EQ(m->direction, 3u);
  EXPECT_EQ(m->model, 0u);
  EXPECT_EQ(m->srcSpace, tw::four_cc("XYZ "));
  EXPECT_EQ(m->dstSpace, tw::four_cc("RGB "));
  EXPECT_EQ(m->profile, p.profile);
  EXPECT_EQ(ZYL_DisposeMapping(context_, out), zylOK);
  EXPECT_EQ(ZYL_DisposeMapping(context_, nullptr), zylOK);
  EXPECT_EQ(ZYL_DisposeMapping(nullptr, nullptr), zylErrNoContext);
}

// Private information with per-intent private modes, as a newer writer
// stores it.
std::vector<uint8_t> with_private_info(uint32_t version, uint32_t mode_base) {
  // The payload holds the compatibility word and the version, then 55 zero words for w from 2 to
  // 56, then four mode words from mode_base to mode_base + 3, 61 words in all. The tag adds its
  // code, a zero word and the payload length before the payload.
  tw_test::ProfileShape s = matrix_trc_shape(curv_tag({0x0233}));
  Be payload;
  payload.u32(kEngineCompat).u32(version);
  for (int w = 2; w < 57; ++w) payload.u32(0);
  for (uint32_t i = 0; i < 4; ++i) payload.u32(mode_base + i);
  Be tag;
  tag.u32(tw::four_cc("zymI")).u32(0).u32(uint32_t(payload.bytes.size())).raw(payload.bytes);
  s.tag(tw::four_cc("zymI"), tag.bytes);
  return s.build();
}

TEST_F(Records, PrivateModeFollowsThePrivateFormatVersion) {
  struct Row {
    uint32_t version;
    uint16_t intent;
    uint32_t mode;
    const char* why;
  } rows[] = {
      {0x01050000, 3, 12, "one mode per intent"},
      {0x01050000, 4, 11, "absolute stored as relative"},
      {0x01040000, 3, 10, "older: the first word for every intent"},
      {0x01010000, 1, 10, "oldest version with a private mode"},
      {0x01000000, 2, 0, "too old for a private mode"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // With mode_base 10 the mode words are 10, 11, 12 and 13. Each row states which of them its
    // version and intent select; the oldest version selects none and leaves privMode at 0.
    OpenProfile p(context_, with_private_info(row.version, 10));
    ASSERT_EQ(p.result, zylOK);
    void* out = nullptr;
    ASSERT_EQ(ZYL_GetMappingFromProfile(context_, p.profile, 2, row.intent, &out), zylOK);
    const auto* m = static_cast<const zylProfileMapping*>(out);
    EXPECT_EQ(m->privMode, row.mode);
    EXPECT_EQ(m->privVersion, row.version);
    ZYL_DisposeMapping(context_, out);
  }
}

TEST_F(Records, MappingUnderEveryAllocationFailure) {
  OpenProfile p(context_, with_private_info(0x01050000, 1));
  ASSERT_EQ(p.result, zylOK);
  // Each round fails a later allocation. Every failed round must return zylErrNoMemory, clear out
  // and leave live unchanged, and the loop ends at the first round whose injected failure no
  // longer stops the call.
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n);
    const long live = counting_.live;
    fail_allocation_after(n + 1);
    void* out = reinterpret_cast<void*>(1);
    const int result = ZYL_GetMappingFromProfile(context_, p.profile, 2, 1, &out);
    // The injection is switched off before dispose, so freeing a successful mapping cannot be hit
    // by it.
    counting_.failAt = 0;
    if (result == zylOK) {
      ZYL_DisposeMapping(context_, out);
      EXPECT_GT(n, 0);
      break;
    }
    EXPECT_EQ(result, zylErrNoMemory);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(counting_.live, live);
  }
}

}  // namespace
}  // namespace tw::xform::test
