// Colour cache (squeeze, expansion, self-switching) and the special-colour
// split, tested on internal pixels directly.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "frame/match_cache.h"

namespace {

using Pixel4 = std::array<uint16_t, 4>;
using Pixel10 = std::array<uint16_t, 10>;

// The helper builds a cache with only mode and channel counts set; all other fields start at zero.
class CacheTest : public EngineTest {
 protected:
  zylCache make(uint32_t mode, uint16_t in, uint16_t out) {
    zylCache cache{};
    cache.mode = mode;
    cache.inChannels = in;
    cache.outChannels = out;
    return cache;
  }
};

TEST_F(CacheTest, EnableAndDisable) {
  zylXformOperType xform{};
  xform.inChannels = 3;
  xform.outChannels = 4;
  // The context is checked before the transform.
  EXPECT_EQ(ZYL_EnableCache(nullptr, &xform, 1), zylErrNoContext);
  EXPECT_EQ(ZYL_EnableCache(context_, nullptr, 1), zylErrNoXform);
  EXPECT_EQ(ZYL_DisableCache(nullptr, &xform), zylErrNoContext);
  EXPECT_EQ(ZYL_DisableCache(context_, nullptr), zylErrNoXform);

  // The mode goes to xform.cacheMode, and the new cache copies the transform's channel counts.
  ASSERT_EQ(ZYL_EnableCache(context_, &xform, 2), zylOK);
  ASSERT_NE(xform.cache, nullptr);
  EXPECT_EQ(xform.cacheMode, 2u);
  EXPECT_EQ(xform.cache->inChannels, 3);
  EXPECT_EQ(xform.cache->outChannels, 4);
  EXPECT_EQ(xform.cache->skipCount, 0);
  // The live count is recorded so the replacement below can be shown to free the old cache.
  const long live_with_one = counting_.live;
  // A second cache replaces the first, which is released, not dropped.
  ASSERT_EQ(ZYL_EnableCache(context_, &xform, 1), zylOK);
  EXPECT_EQ(counting_.live, live_with_one);
  EXPECT_EQ(xform.cacheMode, 1u);

  // Compact transforms get no cache, and lose the one they had.
  xform.flags = ZYL_XFORM_COMPOSE;
  // With the compose flag set, enabling succeeds but leaves no cache attached.
  EXPECT_EQ(ZYL_EnableCache(context_, &xform, 1), zylOK);
  EXPECT_EQ(xform.cache, nullptr);
  EXPECT_EQ(ZYL_DisableCache(context_, &xform), zylOK);

  // No memory: 1105 and no cache attached.
  xform.flags = 0;
  fail_allocation_after(1);
  EXPECT_EQ(ZYL_EnableCache(context_, &xform, 1), zylErrNoMemory);
  EXPECT_EQ(xform.cache, nullptr);
}

TEST_F(CacheTest, SqueezeAndExpandRuns) {
  // Mode 3 with three input and four output channels. In a three-channel pixel, slot 0 is ignored
  // when pixels are compared.
  zylCache cache = make(3, 3, 4);
  // Runs of 3, 1, 2 pixels; slot 0 of an RGB pixel is not an input channel.
  std::vector<Pixel4> pixels = {{0, 1, 2, 3}, {9, 1, 2, 3}, {0, 1, 2, 3}, {0, 4, 5, 6},
                                {0, 7, 8, 9}, {0, 7, 8, 9}};
  std::vector<Pixel4> squeezed(pixels.size());
  std::vector<uint8_t> flags(pixels.size());
  uint16_t count = static_cast<uint16_t>(pixels.size());
  // The squeeze keeps pixels 0, 3 and 4 and marks repeats with flag 0. Pixel 1 differs only in
  // slot 0, so it merges with pixel 0.
  uint16_t* run = MV(DoCacheLookUps)(words(), &cache, pixels[0].data(), 0, flags.data(),
                                     squeezed[0].data(), &count);
  ASSERT_EQ(run, squeezed[0].data());
  EXPECT_EQ(count, 3);
  EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0, 0, 1, 1, 0}));
  EXPECT_EQ(squeezed[1], (Pixel4{0, 4, 5, 6}));
  // The "operations": four output channels per kept pixel.
  for (int i = 0; i < count; ++i) squeezed[i] = {uint16_t(100 + i), 1, 1, 1};
  // The merge writes in place: each flag-1 pixel takes the next squeezed result and each flag-0
  // pixel copies the one before it, giving 100, 100, 100, 101, 102, 102. All four output slots are
  // written, slot 0 included.
  MV(UpdateCache)(words(), &cache, pixels[0].data(), 6, flags.data(), squeezed[0].data());
  const uint16_t expected[] = {100, 100, 100, 101, 102, 102};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pixels[i], (Pixel4{expected[i], 1, 1, 1})) << i;
  EXPECT_EQ(cache.skipCount, 0) << "mode 3 never skips";
}

TEST_F(CacheTest, SqueezeEdgeCases) {
  struct Row {
    uint16_t in;
    Pixel4 a, b;
    uint16_t kept;
    const char* why;
  } rows[] = {
      {2, {0, 0, 5, 6}, {0, 0, 7, 6}, 2, "two channels differing in their first are kept apart"},
      {2, {3, 4, 5, 6}, {9, 9, 5, 6}, 1, "slots in front of two channels are not compared"},
      {1, {0, 0, 0, 0xFFFF}, {0, 0, 0, 0xFFFF}, 1, "a pixel equal to the start value is kept"},
      {4, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 1,
       "the first pixel is always kept"},
  };
  // Two input channels are compared in slots 2 and 3 only, and one channel in slot 3 only.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylCache cache = make(3, row.in, row.in);
    Pixel4 pixels[2] = {row.a, row.b};
    Pixel4 squeezed[2] = {};
    // The flags are preset to 9 so that every flag the lookup writes, 0 included, is visible.
    uint8_t flags[2] = {9, 9};
    uint16_t count = 2;
    MV(DoCacheLookUps)(words(), &cache, pixels[0].data(), 2, flags, squeezed[0].data(), &count);
    EXPECT_EQ(count, row.kept);
    EXPECT_EQ(flags[0], 1);
    squeezed[0] = {11, 12, 13, 14};
    squeezed[1] = {21, 22, 23, 24};
    MV(UpdateCache)(words(), &cache, pixels[0].data(), 2, flags, squeezed[0].data());
    // Slot 3 of pixel 1 shows which result it received: 14 when it merged with pixel 0, 24 when it
    // was kept.
    EXPECT_EQ(pixels[1][3], row.kept == 1 ? 14 : 24);
  }
}

TEST_F(CacheTest, SkipScheduleFollowsRepeats) {
  struct Row {
    uint32_t mode;
    int repeats;
    uint16_t skip;
    const char* why;
  } rows[] = {
      {1, 0, 10, "no repeats"},        {1, 64, 10, "exactly n/16"}, {2, 64, 20, "mode 2, n/16"},
      {1, 65, 7, "just above n/16"},   {2, 65, 14, "mode 2 above n/16"},
      {1, 128, 7, "exactly n/8"},      {1, 129, 3, "above n/8"},    {2, 512, 6, "exactly n/2"},
      {1, 513, 0, "more than half"},   {3, 0, 0, "mode 3 never skips"},
      {0, 0, 0, "mode 0 never skips"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylCache cache = make(row.mode, 4, 4);
    std::vector<Pixel4> pixels(1024);
    for (int i = 0; i < 1024; ++i) {
      // The first `repeats` pixels after pixel 0 repeat it; the rest differ.
      const uint16_t v = i <= row.repeats ? 0 : static_cast<uint16_t>(i);
      pixels[i] = {v, 0, 0, 0};
    }
    std::vector<Pixel4> squeezed(1024);
    std::vector<uint8_t> flags(1024);
    uint16_t count = 1024;
    MV(DoCacheLookUps)(words(), &cache, pixels[0].data(), 1024, flags.data(), squeezed[0].data(),
                       &count);
    EXPECT_EQ(count, 1024 - row.repeats);
    EXPECT_EQ(cache.skipCount, row.skip);
    // The next `skip` chunks pass through whole, the one after is squeezed.
    for (int k = 0; k <= row.skip; ++k) {
      uint16_t again = 1024;
      uint16_t* run = MV(DoCacheLookUps)(words(), &cache, pixels[0].data(), 1024, flags.data(),
                                         squeezed[0].data(), &again);
      const bool passes = k < row.skip;
      // A passing chunk is returned as the caller's own pixel pointer, not the squeezed buffer.
      EXPECT_EQ(run == pixels[0].data(), passes) << k;
      EXPECT_EQ(cache.bypassed, passes ? 1 : 0) << k;
      if (passes) {
        EXPECT_EQ(again, 1024);
        // Expansion leaves a chunk that passed unsqueezed alone.
        const Pixel4 before = pixels[5];
        MV(UpdateCache)(words(), &cache, pixels[0].data(), 1024, flags.data(),
                        squeezed[0].data());
        // An unchanged pixel 5 shows the merge does not rewrite a bypassed chunk.
        EXPECT_EQ(pixels[5], before);
      }
    }
  }
}

TEST_F(CacheTest, TenSlotSqueeze) {
  struct Row {
    uint16_t in;
    uint16_t skip_after_no_repeats;
    const char* why;
  } rows[] = {
      {5, 0, "odd counts ignore slot 0 and do not adapt"},
      {6, 0, "counts 5 to 9 do not adapt"},
      {10, 10, "ten channels adapt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Mode 1 with no repeats would give a skip of 10, as the ten-channel row shows; counts 5 and 6
    // keep 0.
    zylCache cache = make(1, row.in, row.in);
    std::vector<Pixel10> pixels(3);
    // Each pixel is filled with 7 + i so no two match; pixel 0 gets 5 in slot 0.
    for (int i = 0; i < 3; ++i) pixels[i].fill(uint16_t(7 + i));
    pixels[0][0] = 5;
    std::vector<Pixel10> squeezed(3);
    uint8_t flags[3];
    uint16_t count = 3;
    MV(DoCacheLookUps_ex)(&cache, pixels[0].data(), 3, flags, squeezed[0].data(), &count);
    EXPECT_EQ(count, 3);
    // With five channels, slot 0 is not copied into the squeezed buffer, so it stays 0.
    EXPECT_EQ(squeezed[0][0], row.in == 5 ? 0 : 5);
    // The last slot of the third pixel is copied for every channel count.
    EXPECT_EQ(squeezed[2][9], 9);
    EXPECT_EQ(cache.skipCount, row.skip_after_no_repeats);
  }
  // A repeat that differs only in slot 0 merges for odd counts only.
  for (uint16_t in : {5, 10}) {
    zylCache cache = make(3, in, in);
    Pixel10 pixels[2];
    pixels[0].fill(3);
    pixels[1].fill(3);
    pixels[1][0] = 4;
    Pixel10 squeezed[2] = {};
    uint8_t flags[2];
    uint16_t count = 2;
    MV(DoCacheLookUps_ex)(&cache, pixels[0].data(), 2, flags, squeezed[0].data(), &count);
    // The pair differs only in slot 0, so five channels merge it into one pixel while ten channels
    // keep two.
    EXPECT_EQ(count, in == 5 ? 1 : 2) << in;
    squeezed[0].fill(40);
    squeezed[1].fill(50);
    MV(UpdateCache_ex)(&cache, pixels[0].data(), 2, flags, squeezed[0].data());
    // Slot 4 of pixel 1 shows which result it received: 40 from the merged pixel, 50 when it was
    // kept.
    EXPECT_EQ(pixels[1][4], in == 5 ? 40 : 50) << in;
  }
}

// --- special-colour split ---------------------------------------------------

using LookUp = uint16_t* (*)(uint16_t*, uint16_t, uint8_t*, uint16_t*, uint16_t*, uint16_t*,
                             uint16_t*, uint32_t);
using Merge = int (*)(uint16_t*, uint16_t, uint8_t*, uint16_t*, uint16_t*, uint16_t*, uint16_t*,
                      uint32_t);

// Each lookup splits pixels into normal results (flag 1) and special results (flag 2), and each
// merge puts results back in input order. Every row runs in word layout and in compact layout,
// where each of the four slots is a byte.
TEST(BlackSplitTest, SplitsAndMergesInInputOrder) {
  struct Row {
    LookUp lookup;
    Merge merge;
    std::vector<Pixel4> in;
    std::vector<uint8_t> flags;
    std::vector<Pixel4> special;
    const char* why;
  } rows[] = {
      {MV(DoCMYKLookUps), MV(UpdateCMYKK),
       {{0, 0, 0, 200}, {0, 0, 1, 200}, {5, 0, 0, 0}, {0, 0, 0, 0}},
       {2, 1, 1, 2},
       {{0, 0, 0, 200}, {0, 0, 0, 0}},
       "CMYK: only pure K is special"},
      {MV(DoRGBLookUps), MV(UpdateRGBK),
       {{7, 9, 9, 9}, {7, 1, 2, 3}, {0, 0, 0, 0}},
       {2, 1, 2},
       {{0, 9, 9, 9}, {0, 0, 0, 0}},
       "RGB: neutral greys are special, slot 0 is cleared"},
      {MV(DoGRAYLookUps), MV(UpdateGRAYK),
       {{1, 2, 3, 4}, {0, 0, 0, 5}},
       {2, 2},
       {{0, 0, 0, 4}, {0, 0, 0, 5}},
       "GRAY: every pixel is special"},
  };
  for (const Row& row : rows) {
    for (uint32_t xform_flags : {0u, unsigned(ZYL_XFORM_COMPOSE)}) {
      SCOPED_TRACE(row.why);
      SCOPED_TRACE(xform_flags ? "compact bytes" : "word slots");
      const bool compact = xform_flags != 0;
      const size_t n = row.in.size();
      // Pixels in the layout under test.
      std::vector<uint16_t> pixels(n * 4, 0xEEEE);
      for (size_t i = 0; i < n; ++i) {
        for (int s = 0; s < 4; ++s) {
          if (compact) {
            reinterpret_cast<uint8_t*>(pixels.data())[i * 4 + s] = uint8_t(row.in[i][s]);
          } else {
            pixels[i * 4 + s] = row.in[i][s];
          }
        }
      }
      std::vector<uint16_t> normal(n * 4, 0xEEEE), special(n * 4, 0xEEEE);
      std::vector<uint8_t> flags(n);
      // normal_count enters as the pixel count and leaves as the normal count. special_count is
      // preset to show that the lookup overwrites it.
      uint16_t normal_count = uint16_t(n), special_count = 0xEEEE;
      uint16_t* run = row.lookup(pixels.data(), 0, flags.data(), normal.data(), special.data(),
                                 &normal_count, &special_count, xform_flags);
      EXPECT_EQ(run, normal.data());
      EXPECT_EQ(flags, row.flags);
      EXPECT_EQ(special_count, row.special.size());
      EXPECT_EQ(normal_count + special_count, n);
      auto slot = [&](const std::vector<uint16_t>& buffer, size_t i, int s) -> uint16_t {
        return compact ? reinterpret_cast<const uint8_t*>(buffer.data())[i * 4 + s]
                       : buffer[i * 4 + s];
      };
      for (size_t k = 0; k < row.special.size(); ++k)
        for (int s = 0; s < 4; ++s) EXPECT_EQ(slot(special, k, s), row.special[k][s]) << k;
      // Mark results by source and position, then merge them back.
      for (size_t k = 0; k < n; ++k)
        for (int s = 0; s < 4; ++s) {
          // Normal results carry 10 + k and special ones 50 + k, so each merged pixel shows which
          // buffer and position it came from.
          const uint16_t nv = uint16_t(10 + k), sv = uint16_t(50 + k);
          if (compact) {
            reinterpret_cast<uint8_t*>(normal.data())[k * 4 + s] = uint8_t(nv);
            reinterpret_cast<uint8_t*>(special.data())[k * 4 + s] = uint8_t(sv);
          } else {
            normal[k * 4 + s] = nv;
            special[k * 4 + s] = sv;
          }
        }
      row.merge(pixels.data(), 0, flags.data(), normal.data(), special.data(), &normal_count,
                &special_count, xform_flags);
      size_t next_normal = 0, next_special = 0;
      // The merge takes normal results in order for flag 1 and special results in order for flag
      // 2, writing all four slots.
      for (size_t i = 0; i < n; ++i) {
        const uint16_t want =
            row.flags[i] == 1 ? uint16_t(10 + next_normal++) : uint16_t(50 + next_special++);
        for (int s = 0; s < 4; ++s) EXPECT_EQ(slot(pixels, i, s), want) << i;
      }
    }
  }
}

TEST(BlackSplitTest, HighPrecisionKeepsWordLayout) {
  // Compose and high precision together: the slots are 11-bit words.
  uint16_t pixels[8] = {0, 0, 0, 0x300, 0x100, 0, 0, 0x300};
  uint16_t normal[8], special[8];
  uint8_t flags[2];
  uint16_t normal_count = 2, special_count = 0;
  MV(DoCMYKLookUps)(pixels, 2, flags, normal, special, &normal_count, &special_count,
                    ZYL_XFORM_COMPOSE | ZYL_XFORM_HIGH_QUALITY);
  EXPECT_EQ(flags[0], 2);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(special[3], 0x300);
}

TEST(BlackSplitTest, FloatEntries) {
  float values[] = {0.5f, 0.5f, 0.5f, 0.1f, 0.2f, 0.3f};
  float results[] = {1, 2, 3, 4, 5, 6};
  float special[6] = {};
  uint8_t flags[2];
  uint32_t special_count = 9;
  // Pixel 0, whose three values are equal, is flagged 2, and its three entries from results are
  // copied into special; pixel 1 is flagged 1.
  EXPECT_EQ(MV(DoXYZLookUps)(values, 3, results, 2, flags, special, &special_count), special);
  EXPECT_EQ(special_count, 1u);
  EXPECT_EQ(flags[0], 2);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(special[2], 3.0f);
  float dst[6] = {9, 9, 9, 9, 9, 9};
  float back[3] = {255.0f, 0, 0};
  // The flag-2 pixel's three slots come out as 1.0, while the flag-1 pixel's slots starting at
  // dst[3] keep their 9.
  MV(UpdateXYZ)(dst, 2, flags, back, nullptr, 3);
  EXPECT_EQ(dst[0], 1.0f);
  EXPECT_EQ(dst[2], 1.0f);
  EXPECT_EQ(dst[3], 9.0f);
  // With 5 in place of 3, no pixel is special and the count drops to 0.
  EXPECT_EQ(MV(DoXYZLookUps)(values, 5, results, 2, flags, special, &special_count), special);
  EXPECT_EQ(special_count, 0u);
}

}  // namespace
