// Per-channel table kernels: which slots each member converts, the float
// rounding, the neutral-preserving member and the guards on table indexes.
#include <cstring>

#include "convert_test_util.h"

namespace {

class UpdtTest : public EngineTest {
 protected:
  // channels blocks of 2^bits entries: T[k][i] = 1000 (k + 1) + i, so a
  // converted value tells which block served it.
  uint16_t* make_table(int channels, int bits = 8) {
    // Each block has 1 << bits entries; 8 bits gives 256, so 3 channels take 3 × 256 × 2 = 1536
    // bytes.
    const int entries = 1 << bits;
    // The table comes from the context's allocator because a successful Init hands it to the
    // state, and the Kill frees it through the context.
    auto* t = static_cast<uint16_t*>(context_->allocHandle(context_->memoryRefcon,
                                                           static_cast<unsigned>(channels * entries * 2)));
    for (int k = 0; k < channels; ++k)
      for (int i = 0; i < entries; ++i) t[k * entries + i] = static_cast<uint16_t>(1000 * (k + 1) + i);
    return t;
  }
};

TEST_F(UpdtTest, EachMemberConvertsItsSlots) {
  // stride is the slots per pixel, and first_word and first_float are the first slot each kind
  // converts; for example, 5 channels convert word slots 5..9 but float slots 0..4.
  struct Row {
    int channels;
    Apply word;
    FloatApply flt;
    int stride, first_word, first_float;
  } rows[] = {
      {1, ZYL_2B1DUpdt, ZYL_Float2B1DUpdt, 4, 3, 3},   {3, ZYL_2B3DUpdt, ZYL_Float2B3DUpdt, 4, 1, 1},
      {4, ZYL_2B4DUpdt, ZYL_Float2B4DUpdt, 4, 0, 0},   {5, ZYL_2B5DUpdt, ZYL_Float2B5DUpdt, 10, 5, 0},
      {6, ZYL_2B6DUpdt, ZYL_Float2B6DUpdt, 10, 4, 0},  {7, ZYL_2B7DUpdt, ZYL_Float2B7DUpdt, 10, 3, 0},
      {8, ZYL_2B8DUpdt, ZYL_Float2B8DUpdt, 10, 2, 0},  {9, ZYL_2B9DUpdt, ZYL_Float2B9DUpdt, 10, 1, 0},
      {10, ZYL_2B10DUpdt, ZYL_Float2B10DUpdt, 10, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.channels);
    State s(words(), ZYL_KillUpdt);
    const zylInitUpdtType rec{make_table(r.channels), static_cast<int16_t>(r.channels), 8};
    ASSERT_EQ(ZYL_InitUpdt(words(), &rec, s.out()), zylOK);
    uint16_t px[20];
    float fx[20];
    // Slot i holds i, which stays below 256, so no value is limited and an unconverted slot keeps
    // its own index.
    for (int i = 0; i < 20; ++i) {
      px[i] = static_cast<uint16_t>(i);
      fx[i] = static_cast<float>(i);
    }
    // Two pixels are used so the second shows that each kernel steps by its stride.
    ASSERT_EQ(r.word(words(), px, s.get(), 2), zylOK);
    ASSERT_EQ(r.flt(words(), fx, s.get(), 2), zylOK);
    for (int p = 0; p < 2; ++p) {
      for (int slot = 0; slot < r.stride; ++slot) {
        const int i = p * r.stride + slot;
        const int kw = slot - r.first_word, kf = slot - r.first_float;
        // For 3 channels, slot 5 (pixel 1, slot 1) has kw 0 and must read 1000 + 5 = 1005.
        EXPECT_EQ(px[i], kw >= 0 && kw < r.channels ? 1000 * (kw + 1) + i : i) << "word slot " << i;
        EXPECT_EQ(fx[i], kf >= 0 && kf < r.channels ? 1000 * (kf + 1) + i : i) << "float slot " << i;
      }
    }
  }
}

TEST_F(UpdtTest, SeparateDepthMembersMatchThePlainOnes) {
  State s(words(), ZYL_KillUpdt16Prec);
  // The input depth is 8 and the output depth 12; the 16Prec kernels index exactly as the plain
  // ones do.
  const zylInitUpdt16PrecType rec{make_table(3), 3, 8, 12};
  ASSERT_EQ(ZYL_InitUpdt16Prec(words(), &rec, s.out()), zylOK);
  EXPECT_EQ(run(words(), ZYL_2B3DUpdt16Prec, s.get(), {9, 1, 2, 3}), (Slots{9, 1001, 2002, 3003}));
  // The one-channel member converts only slot 3, through block 0: 1000 + 3.
  EXPECT_EQ(run(words(), ZYL_2B1DUpdt16Prec, s.get(), {9, 1, 2, 3}), (Slots{9, 1, 2, 1003}));
}

TEST_F(UpdtTest, FloatIndexRoundsHalfUp) {
  State s(words(), ZYL_KillFloatUpdt);
  const zylInitUpdtType rec{make_table(3), 3, 8};
  ASSERT_EQ(ZYL_InitFloatUpdt(words(), &rec, s.out()), zylOK);
  // The 0.5 is added in double: 9.5 gives 10.0 (entry 10) and 9.499 gives 9.999 (entry 9).
  // 0.49999997f gives a sum just under 1 that float addition would round to 1.0.
  float px[4] = {0, 9.5f, 9.499f, 0.49999997f};
  ASSERT_EQ(ZYL_Float2B3DUpdt(words(), px, s.get(), 1), zylOK);
  EXPECT_EQ(px[1], 1010.0f);
  EXPECT_EQ(px[2], 2009.0f);
  EXPECT_EQ(px[3], 3000.0f);
}

TEST_F(UpdtTest, BusFudgePassesNeutralsOnly) {
  State s(words(), ZYL_KillUpdt);
  const zylInitUpdtType rec{make_table(3), 3, 8};
  ASSERT_EQ(ZYL_InitUpdt(words(), &rec, s.out()), zylOK);
  EXPECT_EQ(run(words(), ZYL_busFudge, s.get(), {7, 100, 100, 100}), (Slots{7, 100, 100, 100}));
  // One unequal value makes the pixel non-neutral, so all three slots go through blocks 0..2 while
  // slot 0 stays 7.
  EXPECT_EQ(run(words(), ZYL_busFudge, s.get(), {7, 100, 100, 101}), (Slots{7, 1100, 2100, 3101}));
}

// Values past a block and members wider than the table would read outside
// it: values take the last entry, wider members are refused.
TEST_F(UpdtTest, IndexesStayInsideTheTable) {
  State s(words(), ZYL_KillUpdt);
  const zylInitUpdtType rec{make_table(3), 3, 8};
  ASSERT_EQ(ZYL_InitUpdt(words(), &rec, s.out()), zylOK);
  // 256 and 65535 are limited to entry 255 of their blocks.
  EXPECT_EQ(run(words(), ZYL_2B3DUpdt, s.get(), {0, 256, 65535, 255}), (Slots{0, 1255, 2255, 3255}));
  // 1e9 takes the last entry, while -5 and NaN fail the x >= 1 test and take entry 0.
  float fx[4] = {0, 1e9f, -5.0f, std::nanf("")};
  ASSERT_EQ(ZYL_Float2B3DUpdt(words(), fx, s.get(), 1), zylOK);
  EXPECT_EQ(fx[1], 1255.0f);
  EXPECT_EQ(fx[2], 2000.0f);
  EXPECT_EQ(fx[3], 3000.0f);
  Slots px{1, 2, 3, 4};
  // The table has three blocks, so the four-channel member is refused before any slot is touched.
  EXPECT_EQ(ZYL_2B4DUpdt(words(), px.data(), s.get(), 1), zylErrBadArgument);
  EXPECT_EQ(px, (Slots{1, 2, 3, 4}));
}

TEST_F(UpdtTest, InitRefusesRecordsItCannotServe) {
  // A failed Init never takes ownership, so a stack table is enough here.
  uint16_t table[256] = {};
  // Each row breaks one guard: 11 channels exceeds kMaxUpdtChannels (10), 17 bits exceeds 16, and
  // 0 bits is under 1.
  struct Row {
    const char* reason;
    zylInitUpdtType rec;
  } rows[] = {{"no table", {nullptr, 1, 8}},
              {"no channel", {table, 0, 8}},
              {"eleven channels", {table, 11, 8}},
              {"17 bits", {table, 1, 17}},
              {"0 bits", {table, 1, 0}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    // out is seeded with a known pointer to show that a refused Init leaves it unchanged.
    void* out = this;
    EXPECT_EQ(ZYL_InitUpdt(words(), &r.rec, &out), zylErrBadArgument);
    EXPECT_EQ(out, this);
  }
}

}  // namespace
