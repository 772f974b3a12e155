// Colour-list drivers against a naive per-colour reference, with transforms
// built by hand from stub kernels; argument checks; allocation failures.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "frame/match_colors.h"
#include "match_stubs.h"

namespace {

using namespace match_test;

// Checks the colour-list drivers by building transforms from stub chains with build and add_black,
// running lists through a driver and comparing every output colour with reference_slots applied to
// that colour alone; kGamut is the destination space given to gamut-check chains. make_colours
// produces runs of repeated colours with a share of neutral and pure-K ones, and expected_record
// maps each colour through the reference before the driver writes anything. Other tests read the
// per-stage counts that BuiltXform records to see chunk sizes and the cache's squeezing, feed bad
// arguments to check the order in which errors are reported, and inject allocation failures
// through the fixture's counting allocator to check that none are left live.
constexpr uint32_t kGamut = 0xFF000001u;

// Colours with runs of repeats (so the cache has something to squeeze) and a
// share of special colours for the black split.
template <class Record>
std::vector<Record> make_colours(size_t n, int channels, unsigned seed) {
  // The fixed seed makes the sequence repeat, so a failing colour index can be reproduced on the
  // next run.
  std::mt19937 rng(seed);
  std::vector<Record> colours(n);
  size_t i = 0;
  while (i < n) {
    Record c{};
    // sizeof(c.channel) / 2 counts the uint16_t slots, so a 4-slot record gets 4 random channels
    // and a 10-slot record gets 10.
    for (int j = 0; j < 10 && j < int(sizeof(c.channel) / 2); ++j) c.channel[j] = uint16_t(rng());
    // Cases 0 and 1 each take about a quarter of the colours and the other half stay random; other
    // channel counts skip both cases.
    switch (rng() % 4) {
      case 0:  // pure K / neutral grey
        // With four channels, zeroing channels 0 to 2 leaves only K; with three, copying channel 0
        // into 1 and 2 gives a grey.
        if (channels == 4) c.channel[0] = c.channel[1] = c.channel[2] = 0;
        if (channels == 3) c.channel[1] = c.channel[2] = c.channel[0];
        break;
      case 1:  // near-special: differs in the low bits only, or in one channel
        // Channel 2 is 0x0100 rather than 0, so the colour is one step away from pure K, and in
        // that channel only.
        if (channels == 4) c.channel[0] = c.channel[1] = 0, c.channel[2] = 0x0100;
        // The result is a grey except in channel 2, which differs from channel 0 only in bit 8.
        if (channels == 3) c.channel[1] = c.channel[0], c.channel[2] = uint16_t(c.channel[0] ^ 0x100);
        break;
      default: break;
    }
    // Each colour is repeated 1 to 6 times in a row; the check on i cuts the last run short, so n
    // = 1 always yields exactly one colour.
    size_t run = 1 + rng() % 6;
    for (size_t k = 0; k < run && i < n; ++k) colours[i++] = c;
  }
  return colours;
}

// Converts one record through the reference: each input channel becomes a slot, reference_slots
// runs the chain (with the black split when split is set), and the results are written over a copy
// of sentinel, so channels past the output count keep the sentinel's values.
template <class Record>
Record expected_record(const BuiltXform& b, const Record& in, const Record& sentinel, bool split) {
  // The same flag picks the scale for both directions, record to slot and slot to record.
  const bool hq = (b.xform.flags & ZYL_XFORM_HIGH_QUALITY) != 0;
  const int in_ch = b.xform.inChannels;
  std::vector<int> v(in_ch);
  for (int j = 0; j < in_ch; ++j) v[j] = record_to_slot(in.channel[j], hq);
  std::vector<int> out = reference_slots(b, v, split);
  Record r = sentinel;
  for (size_t j = 0; j < out.size(); ++j) r.channel[j] = slot_to_record(out[j], hq);
  // An RGB destination gets 0 in channel 3 whatever the sentinel held there, so the expected
  // record matches.
  if (b.xform.dstSpace == kRgb) r.channel[3] = 0;
  return r;
}

// Prints every channel, so a failure message shows the whole record and not only the first channel
// that differs.
template <class Record>
std::string show(const Record& r) {
  std::string s;
  for (uint16_t v : r.channel) s += std::to_string(v) + " ";
  return s;
}

// Fixture with one helper that runs a whole list through a driver and checks each colour against
// expected_record.
class MatchColorsTest : public EngineTest {
 protected:
  // Runs one list through the driver and compares every colour.
  template <class Record>
  void expect_matches_reference(BuiltXform& b, size_t count, bool in_place, bool split,
                                unsigned seed) {
    // The colours are generated for the transform's input channel count, so the grey and pure-K
    // cases land in the right channels.
    const auto src = make_colours<Record>(count, b.xform.inChannels, seed);
    Record sentinel;
    // 0xABCD in every channel marks the channels the driver leaves alone; out-of-place
    // expectations keep it in those channels too.
    for (auto& v : sentinel.channel) v = 0xABCD;
    std::vector<Record> dst(count, sentinel);
    std::vector<Record> expected(count);
    for (size_t i = 0; i < count; ++i)
      expected[i] = expected_record(b, src[i], in_place ? src[i] : sentinel, split);
    // The driver reads from work, a copy, so src stays intact; in place it also writes its results
    // into work.
    std::vector<Record> work = src;
    Record* out = in_place ? work.data() : dst.data();
    int result;
    // The record type picks the 4-slot driver or the 10-slot driver at compile time.
    if constexpr (std::is_same<Record, zylColor16>::value) {
      result = ZYL_MatchColors(context_, &b.xform, work.data(), out, uint32_t(count));
    } else {
      result = ZYL_MatchColorsExt(context_, &b.xform, work.data(), out, uint32_t(count));
    }
    ASSERT_EQ(result, zylOK);
    // In place, channels the output does not write keep the source's values.
    for (size_t i = 0; i < count; ++i)
      ASSERT_EQ(show(out[i]), show(expected[i])) << "colour " << i;
  }
};

// One chain to test; ex_records selects the 10-slot record driver, and why names the row in
// failure traces.
struct ListRow {
  Chain (*chain)();
  bool ex_records;
  const char* why;
};

// The rows cover one to six channels, widening and narrowing stages, wide middle stages and chains
// of up to ten operations.
const ListRow kListRows[] = {
    {chain_rgb_identity, false, "identity"},
    {chain_cmyk_four_ops, false, "4-slot chain of four operations"},
    {chain_rgb_to_cmyk, false, "3 to 4 channels"},
    {chain_cmyk_to_rgb, false, "4 to 3 channels"},
    {chain_rgb_via_six, false, "3 to 3 through a 6-channel middle stage (wide work pixels)"},
    {chain_gray_invert, false, "one channel"},
    {chain_six_ten_ops, true, "10-slot chain of ten operations"},
    {chain_rgb_to_six, true, "widening to 10-slot pixels, run backwards"},
    {chain_six_to_rgb, true, "narrowing from 10-slot pixels"},
    {chain_cmyk_to_rgb, true, "4-slot records through the record movers"},
};

TEST_F(MatchColorsTest, ListsMatchReference) {
  struct Precision {
    uint32_t flags;
    const char* why;
  } precisions[] = {{0, "normal"},
                    {ZYL_XFORM_HIGH_QUALITY, "high precision"},
                    {ZYL_XFORM_COMPOSE, "compact"},
                    {ZYL_XFORM_DRAFT, "draft compact"},
                    {ZYL_XFORM_FLOAT, "float operations"}};
  // 1023, 1024 and 1025 sit around the 1024-colour chunk of 4-slot pixels, and 2500 needs three
  // chunks: 1024 + 1024 + 452.
  const size_t counts[] = {1, 1023, 1024, 1025, 2500};
  // The seed goes up by one for each run, so every run sees different colours while the whole test
  // stays repeatable.
  unsigned seed = 1;
  for (const ListRow& row : kListRows) {
    SCOPED_TRACE(row.why);
    for (const Precision& p : precisions) {
      SCOPED_TRACE(p.why);
      for (uint32_t cache_mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE("cache mode " + std::to_string(cache_mode));
        BuiltXform b;
        build(b, row.chain(), p.flags);
        if (cache_mode != 0) {
          ASSERT_EQ(ZYL_EnableCache(context_, &b.xform, cache_mode), zylOK);
        }
        // A middle stage wider than four channels between ends of four or fewer; under TW_LEGACY
        // the driver must answer zylErrNotImplemented instead of converting.
        const bool wide_middle = b.xform.maxChannels > 4 && b.xform.inChannels <= 4 &&
                                 b.xform.outChannels <= 4;
        for (size_t count : counts) {
          SCOPED_TRACE("count " + std::to_string(count));
          // Every count with cache modes 0 and 1; the other modes see the
          // counts that span chunks.
          if (cache_mode >= 2 && count < 1025) continue;
          for (bool in_place : {false, true}) {
            // In-place runs happen only at count 1025, once for each combination of row, precision
            // and cache mode.
            if (in_place && count != 1025) continue;
            if (TW_LEGACY && wide_middle) {
              std::vector<zylColor16> c(count);
              EXPECT_EQ(ZYL_MatchColors(context_, &b.xform, c.data(), c.data(), uint32_t(count)),
                        zylErrNotImplemented)
                  << "the legacy work buffers cannot hold a wider middle stage";
              continue;
            }
            if (row.ex_records) {
              expect_matches_reference<zylExColor16>(b, count, in_place, false, seed++);
            } else {
              expect_matches_reference<zylColor16>(b, count, in_place, false, seed++);
            }
            // Stops at the first fatal assertion, so one broken case does not print a failure for
            // every colour that follows.
            if (HasFatalFailure()) return;
          }
        }
        // Disabling must also succeed in cache mode 0, where no cache was enabled.
        EXPECT_EQ(ZYL_DisableCache(context_, &b.xform), zylOK);
      }
    }
  }
}

// The first stage's count for each chunk shows how many colours the chunk held: 1024 for 4-slot
// pixels, 408 with a 6-channel middle stage, 256 with float operations, and the whole list when it
// is shorter than a chunk; for example, 900 = 408 + 408 + 84.
TEST_F(MatchColorsTest, ChunksFollowPixelWidth) {
  struct Row {
    Chain (*chain)();
    uint32_t flags;
    size_t count;
    std::vector<int> chunks;
    const char* why;
  } rows[] = {
      {chain_rgb_identity, 0, 2500, {1024, 1024, 452}, "4-slot chunks of 1024"},
      {chain_rgb_via_six, 0, 900, {408, 408, 84}, "a wide middle stage makes 408-pixel chunks"},
      {chain_rgb_identity, ZYL_XFORM_FLOAT, 600, {256, 256, 88}, "float operations: 256"},
      {chain_rgb_identity, 0, 5, {5}, "never more than the count"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    BuiltXform b;
    build(b, row.chain(), row.flags);
    // Legacy builds refuse wide chains, so those rows have no chunks to check.
    if (TW_LEGACY && b.xform.maxChannels > 4) continue;
    std::vector<zylColor16> colours(row.count);
    ASSERT_EQ(ZYL_MatchColors(context_, &b.xform, colours.data(), colours.data(),
                              uint32_t(row.count)),
              zylOK);
    std::vector<int> first_stage;
    // Each chunk appends one count per operation, so stepping by opCount picks the first stage's
    // count in each chunk.
    for (size_t i = 0; i < b.counts.size(); i += b.xform.opCount) first_stage.push_back(b.counts[i]);
    EXPECT_EQ(first_stage, row.chunks);
  }
}

TEST_F(MatchColorsTest, CacheSqueezesRepeats) {
  BuiltXform b;
  build(b, chain_rgb_identity(), 0);
  ASSERT_EQ(ZYL_EnableCache(context_, &b.xform, 1), zylOK);
  // 1024 equal colours fill exactly one 4-slot chunk.
  std::vector<zylColor16> same(1024, zylColor16{{0, 1000, 2000, 3000}});
  ASSERT_EQ(ZYL_MatchColors(context_, &b.xform, same.data(), same.data(), 1024), zylOK);
  // The only stage call converts a single colour, so the cache copied the result to the other
  // 1023.
  EXPECT_EQ(b.counts, std::vector<int>{1}) << "1024 equal colours are converted once";
  // With no repeats at all the cache switches off for ten chunks.
  std::vector<zylColor16> distinct(1024 * 12);
  // Channels 1 and 2 carry the low and high bytes of i, so all 12288 colours differ and fill
  // twelve chunks.
  for (size_t i = 0; i < distinct.size(); ++i)
    distinct[i] = zylColor16{{0, uint16_t((i & 0xFF) << 8), uint16_t(i & 0xFF00), 0x700}};
  b.counts.clear();
  ASSERT_EQ(ZYL_MatchColors(context_, &b.xform, distinct.data(), distinct.data(),
                            uint32_t(distinct.size())),
            zylOK);
  // Every chunk converts all its colours (they are distinct either way);
  // chunks 2 to 11 went through unsqueezed.
  EXPECT_EQ(b.counts.size(), 12u);
  // 1 squeezed chunk, 10 skipped, then the twelfth squeezed again gives skipCount 10.
  EXPECT_EQ(b.xform.cache->skipCount, 10) << "the twelfth chunk was squeezed again";
  EXPECT_EQ(ZYL_DisableCache(context_, &b.xform), zylOK);
}

// For each main chain and black sub-transform, every precision is run with and without
// ZYL_XFORM_BLACK_COLORS, and each list is compared with a reference that splits only when the
// flag applies.
TEST_F(MatchColorsTest, BlackSplitMatchesReference) {
  struct Row {
    Chain (*main)();
    Chain black;
    const char* why;
  } rows[] = {
      {[] { return Chain{4, 4, kCmyk, kCmyk, {{4, 4, f_invert4}}}; },
       {4, 4, kCmyk, kCmyk, {{4, 4, f_k_half}}},
       "CMYK to CMYK: pure K through the sub-transform"},
      {chain_rgb_to_cmyk, {3, 4, kRgb, kCmyk, {{3, 4, f_grey_to_k}}}, "RGB to CMYK: greys"},
      {[] { return Chain{1, 4, kGray, kCmyk, {{1, 4, f_gray_to_cmyk}}}; },
       {1, 4, kGray, kCmyk, {{1, 4, f_grey_to_k}}},
       "GRAY to CMYK: everything through the sub-transform"},
      {chain_cmyk_to_rgb, {4, 3, kCmyk, kRgb, {{4, 3, f_k_to_rgb}}}, "CMYK to RGB"},
      {[] { return Chain{3, 3, kRgb, kRgb, {{3, 3, f_invert3}}}; },
       {3, 3, kRgb, kRgb, {{3, 3, f_grey_to_rgb}}},
       "RGB to RGB"},
      {[] {
         // The main chain widens to six channels and narrows back before the CMYK stage, so the
         // split's buffers must hold the wider pixels.
         return Chain{3, 4, kRgb, kCmyk,
                          {{3, 6, f_rgb_to_6}, {6, 3, f_6_to_rgb}, {3, 4, f_rgb_to_cmyk}}};
       },
       {3, 4, kRgb, kCmyk, {{3, 4, f_grey_to_k}}},
       "main chain with a 6-channel middle stage: split buffers hold 20-byte pixels"},
      {chain_rgb_to_cmyk,
       {3, 4, kRgb, kCmyk, {{3, 6, f_rgb_to_6}, {6, 3, f_6_to_rgb}, {3, 4, f_grey_to_k}}},
       "sub-transform with a 6-channel middle stage"},
  };
  // Float operations are not in this list, unlike in ListsMatchReference.
  const uint32_t precisions[] = {0, ZYL_XFORM_HIGH_QUALITY, ZYL_XFORM_COMPOSE, ZYL_XFORM_DRAFT};
  unsigned seed = 77;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    for (uint32_t precision : precisions) {
      // Each row runs without and with ZYL_XFORM_BLACK_COLORS; without it the reference never
      // splits.
      for (uint32_t black_flag : {0u, unsigned(ZYL_XFORM_BLACK_COLORS)}) {
        SCOPED_TRACE("flags " + std::to_string(precision | black_flag));
        BuiltXform b;
        build(b, row.main(), precision | black_flag);
        add_black(b, row.black);
        // A cache is never used while a sub-transform could split.
        ASSERT_EQ(ZYL_EnableCache(context_, &b.xform, 3), zylOK);
        const bool wide = b.xform.maxChannels > 4 || b.black.maxChannels > 4;
        // The flag alone splits in non-legacy builds; legacy builds split only for a CMYK
        // destination, so the CMYK to RGB row splits only outside TW_LEGACY.
        const bool split = black_flag != 0 && (b.xform.dstSpace == kCmyk || !TW_LEGACY);
        for (size_t count : {size_t(1), size_t(1025), size_t(2500)}) {
          SCOPED_TRACE("count " + std::to_string(count));
          if (TW_LEGACY && b.xform.maxChannels > 4) {
            std::vector<zylColor16> c(count);
            EXPECT_EQ(ZYL_MatchColors(context_, &b.xform, c.data(), c.data(), uint32_t(count)),
                      zylErrNotImplemented);
            continue;
          }
          for (bool in_place : {false, true}) {
            expect_matches_reference<zylColor16>(b, count, in_place, split, seed++);
            if (HasFatalFailure()) return;
          }
          // With the split on, every gray colour goes through the sub-transform, so each count
          // recorded for the main chain must be 0.
          if (split && b.xform.srcSpace == kGray) {
            for (int c : b.counts) EXPECT_EQ(c, 0) << "gray leaves the main chain nothing";
          }
        }
        (void)wide;
        EXPECT_EQ(ZYL_DisableCache(context_, &b.xform), zylOK);
      }
    }
  }
}

// A gamut check writes one byte per colour: the reference's single output slot, shifted down 3
// bits at high quality and masked to 8 bits otherwise.
TEST_F(MatchColorsTest, GamutChecks) {
  const uint32_t precisions[] = {0, ZYL_XFORM_HIGH_QUALITY, ZYL_XFORM_COMPOSE};
  for (uint32_t flags : precisions) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    BuiltXform b;
    build(b, Chain{3, 1, kRgb, kGamut, {{3, 1, f_rgb_to_gamut}}}, flags, ZYL_XFORM_GAMUT_CHECK);
    // Only the exact ZYL_XFORM_HIGH_QUALITY flag selects the 11-bit scale; compact runs use the
    // 8-bit one.
    const bool hq = flags == ZYL_XFORM_HIGH_QUALITY;
    for (size_t count : {size_t(1), size_t(1025)}) {
      // The two record types get different seeds, so each list is checked against its own
      // expectations.
      auto src16 = make_colours<zylColor16>(count, 3, 5);
      auto srcEx = make_colours<zylExColor16>(count, 3, 6);
      // 0xEE fills the results first, so any byte the driver skips is unlikely to match the
      // expected value.
      std::vector<uint8_t> got16(count, 0xEE), gotEx(count, 0xEE);
      ASSERT_EQ(ZYL_CheckColors(context_, &b.xform, src16.data(), got16.data(), uint32_t(count)),
                zylOK);
      ASSERT_EQ(ZYL_CheckColorsExt(context_, &b.xform, srcEx.data(), gotEx.data(),
                                   uint32_t(count)),
                zylOK);
      for (size_t i = 0; i < count; ++i) {
        auto expect = [&](const uint16_t* ch) {
          std::vector<int> v = {record_to_slot(ch[0], hq), record_to_slot(ch[1], hq),
                                record_to_slot(ch[2], hq)};
          int s = reference_slots(b, v, false)[0];
          // For example, a high-quality slot of 2040 gives the byte 2040 >> 3 = 255.
          return uint8_t(hq ? s >> 3 : s & 0xFF);
        };
        ASSERT_EQ(got16[i], expect(src16[i].channel)) << i;
        ASSERT_EQ(gotEx[i], expect(srcEx[i].channel)) << i;
      }
    }
  }
}

#if !TW_LEGACY
TEST_F(MatchColorsTest, FloatRecords) {
  BuiltXform b;
  build(b, Chain{3, 3, kRgb, kRgb, {{3, 3, f_invert3}}}, 0);
  // The values include out-of-range 1.5 and -0.2, and 0.002 and 0.998 next to the rounding edges
  // at either end.
  const float values[] = {0.0f, 0.5f, 1.0f, 1.5f, -0.2f, 0.002f, 0.998f};
  std::vector<zylExColor16> src;
  for (float v : values) {
    zylExColor16 c{};
    c.floatValue[0] = v;
    c.floatValue[1] = 1.0f - v;
    c.floatValue[2] = v / 2;
    // Values 3 and 4 are set to 42 as markers; only the first three values take part in the
    // conversion.
    c.floatValue[3] = c.floatValue[4] = 42.0f;
    src.push_back(c);
  }
  // Expected float-to-byte step: NaN and negatives give 0, values above 1 give 255, everything
  // else rounds half up; 0.002 gives 0.51 + 0.5, so 1, and 0.998 gives 254.49 + 0.5, so 254.
  auto to8 = [](float x) {
    if (!(x >= 0)) return 0;
    if (x > 1) return 255;
    return int(double(x) * 255 + 0.5);
  };
  // Float in, float out.
  std::vector<zylExColor16> dst(src.size());
  // The destination is preset with 42 in values 3 and 4, so the check below can see that they were
  // left alone.
  for (auto& d : dst) d.floatValue[3] = d.floatValue[4] = 42.0f;
  ASSERT_EQ(ZYL_MatchExColors(context_, &b.xform, ZYL_COLOR_DATA_FLOAT, src.data(),
                              ZYL_COLOR_DATA_FLOAT, dst.data(), uint32_t(src.size())),
            zylOK);
  // Float in, 16-bit out.
  std::vector<zylExColor16> dst16(src.size());
  ASSERT_EQ(ZYL_MatchExColors(context_, &b.xform, ZYL_COLOR_DATA_FLOAT, src.data(),
                              ZYL_COLOR_DATA_16BIT, dst16.data(), uint32_t(src.size())),
            zylOK);
  for (size_t i = 0; i < src.size(); ++i) {
    for (int j = 0; j < 3; ++j) {
      // The inverting chain on bytes: 0.5 becomes to8 = 128, so s = 127, giving a float of 127/255
      // and a 16-bit value of 127 * 257 = 32639.
      const int s = 255 - to8(src[i].floatValue[j]);
      EXPECT_EQ(dst[i].floatValue[j], float(double(s) / 255)) << i << " " << j;
      EXPECT_EQ(dst16[i].channel[j], s * 257) << i << " " << j;
    }
    EXPECT_EQ(dst[i].floatValue[3], 42.0f) << "float output writes its three values only";
  }
  // A float side needs 1, 3 or 4 channels.
  BuiltXform two;
  // A source space with two channels: the float source side is refused, but the same transform
  // with 16-bit data on both sides converts.
  build(two, Chain{2, 3, cc("2CLR"), kRgb, {{3, 3, f_invert3}}}, 0);
  EXPECT_EQ(ZYL_MatchExColors(context_, &two.xform, ZYL_COLOR_DATA_FLOAT, src.data(),
                              ZYL_COLOR_DATA_16BIT, dst.data(), 1),
            zylErrNotImplemented);
  EXPECT_EQ(ZYL_MatchExColors(context_, &two.xform, ZYL_COLOR_DATA_16BIT, src.data(),
                              ZYL_COLOR_DATA_16BIT, dst.data(), 1),
            zylOK);
}

TEST_F(MatchColorsTest, ColorimetricToDevice) {
  // First operation on float XYZ (values 1..3 of four-float pixels, 0..1):
  // halves them. The rest run on 11-bit slots: invert.
  struct FloatHalf {
    // Replaces the first operation: it treats the work pixels as four floats each and halves
    // values 1 to 3, leaving value 0 as it is.
    static int apply(unsigned long*, uint16_t* pixels, void*, uint16_t count) {
      float* f = reinterpret_cast<float*>(pixels);
      for (int i = 0; i < count; ++i)
        for (int j = 1; j < 4; ++j) f[i * 4 + j] = f[i * 4 + j] / 2;
      return 0;
    }
  };
  BuiltXform b;
  build(b, Chain{3, 3, cc("XYZ "), kRgb, {{3, 3, f_identity3}, {3, 3, f_invert3}}},
        ZYL_XFORM_HIGH_QUALITY, ZYL_XFORM_COLORIMETRIC_TO_DEVICE);
  // Only apply[0] is replaced after build, so the second operation stays the stub invert working
  // on 11-bit slots.
  b.xform.apply[0] = FloatHalf::apply;
  const size_t count = 300;  // two chunks of 256 and 44
  std::vector<zylExColor16> colours(count);
  for (size_t i = 0; i < count; ++i) {
    // Channel 0 cycles through 0 to 100, while channels 1 and 2 stay at 50 and 100.
    colours[i].floatValue[0] = float(i % 101);
    colours[i].floatValue[1] = 50.0f;
    colours[i].floatValue[2] = 100.0f;
  }
  std::vector<zylExColor16> expected(count);
  for (size_t i = 0; i < count; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Input / 100 is halved, rounded to an 11-bit slot, inverted and widened to 16 bits; input
      // 100 gives 0.5, then s = 1024, inverted 1023, and (1023 << 5) | (1023 >> 6) = 32751.
      const float x = float(double(colours[i].floatValue[j]) / 100) / 2;
      int s = int(double(x) * 2047 + 0.5);
      s = 2047 - std::min(s, 2047);
      expected[i].channel[j] = uint16_t((s << 5) | (s >> 6));
    }
  }
  // The internal entry point takes the transform as a pointer to bytes.
  unsigned char* x = reinterpret_cast<unsigned char*>(&b.xform);
  // In place: source and destination are the same array.
  ASSERT_EQ(xformColorimetric2DeviceColors(words(), x, colours.data(), colours.data(), nullptr,
                                           count, 0, 1, 0),
            zylOK);
  for (size_t i = 0; i < count; ++i)
    for (int j = 0; j < 3; ++j) ASSERT_EQ(colours[i].channel[j], expected[i].channel[j]) << i;

  // Each row calls the internal entry point with one argument changed; the order shows that
  // context and transform are checked before a zero count, and a zero count before the pointers.
  struct Row {
    unsigned long* context;
    unsigned char* xform;
    zylExColor16* src;
    zylExColor16* dst;
    unsigned long count;
    int check;
    uint32_t kind;
    uint32_t flags;
    int result;
    const char* why;
  } rows[] = {
      {nullptr, x, colours.data(), colours.data(), 1, 0, 3, 0x10, zylErrNoContext, "context"},
      {words(), nullptr, colours.data(), colours.data(), 1, 0, 3, 0x10, zylErrNoXform, "xform"},
      {words(), x, nullptr, nullptr, 0, 0, 3, 0x10, zylOK, "count 0 before pointers"},
      {words(), x, nullptr, colours.data(), 1, 0, 3, 0x10, zylErrBadArgument, "source"},
      {words(), x, colours.data(), nullptr, 1, 0, 3, 0x10, zylErrBadArgument, "destination"},
      {words(), x, colours.data(), colours.data(), 1, 0, 0, 0x10, zylErrXformKind, "gamut kind"},
      {words(), x, colours.data(), colours.data(), 1, 0, 2, 0x10, zylErrXformKind, "kind 2"},
      {words(), x, colours.data(), colours.data(), 1, -1, 1, 0x10, zylErrXformKind, "check kind 1"},
      {words(), x, colours.data(), colours.data(), 1, 0, 3, 0x14, zylErrNotImplemented, "float"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // kind and flags are changed on the shared transform for each row, so both are restored after
    // the loop before the 16-bit drivers are tried.
    b.xform.kind = row.kind;
    b.xform.flags = row.flags;
    EXPECT_EQ(xformColorimetric2DeviceColors(row.context, row.xform, row.src, row.dst, nullptr,
                                             row.count, row.check, 1, 0),
              row.result);
  }
  b.xform.kind = ZYL_XFORM_COLORIMETRIC_TO_DEVICE;
  b.xform.flags = ZYL_XFORM_HIGH_QUALITY;
  // The 16-bit drivers refuse a colorimetric-to-device transform.
  std::vector<zylColor16> c16(4);
  EXPECT_EQ(ZYL_MatchColors(context_, &b.xform, c16.data(), c16.data(), 4), zylErrXformKind);
  EXPECT_EQ(ZYL_MatchColorsExt(context_, &b.xform, colours.data(), colours.data(), 4),
            zylErrXformKind);
  // Allocation failures: both buffers, nothing left behind.
  for (long n = 1; n <= 2; ++n) {
    // n = 1 and n = 2 make the first and the second allocation fail, and each must end the call
    // with zylErrNoMemory.
    fail_allocation_after(n);
    EXPECT_EQ(xformColorimetric2DeviceColors(words(), x, colours.data(), colours.data(), nullptr,
                                             10, 0, 1, 0),
              zylErrNoMemory);
  }
}
#endif

TEST_F(MatchColorsTest, ArgumentChecksInOrder) {
  BuiltXform match, check;
  build(match, chain_rgb_identity(), 0);
  build(check, Chain{3, 1, kRgb, kGamut, {{3, 1, f_rgb_to_gamut}}}, 0, ZYL_XFORM_GAMUT_CHECK);
  BuiltXform five;
  build(five, Chain{5, 3, cc("5CLR"), kRgb, {{5, 3, f_6_to_rgb}}}, 0);
  zylColor16 c[2] = {};
  zylExColor16 e[2] = {};
  uint8_t g[2] = {};
  zylXformOperType* m = &match.xform;
  zylXformOperType* k = &check.xform;
  zylContext* ctx = context_;
  struct Row {
    int result;
    int expected;
    const char* why;
  };
  // Each call runs while the vector is built and its result is stored next to the expected code;
  // the rows show that CheckColorsExt checks the context before the result and src pointers and
  // the transform last, unlike the other drivers, which check dst first.
  std::vector<Row> rows = {
      {ZYL_MatchColors(nullptr, nullptr, nullptr, nullptr, 1), zylErrBadArgument, "dst first"},
      {ZYL_MatchColors(nullptr, nullptr, nullptr, c, 1), zylErrNoContext, "then context"},
      {ZYL_MatchColors(ctx, nullptr, nullptr, c, 1), zylErrNoXform, "then xform"},
      {ZYL_MatchColors(ctx, m, nullptr, c, 1), zylErrBadArgument, "then src"},
      {ZYL_MatchColors(ctx, &five.xform, c, c, 1), zylErrNotImplemented, "5 input channels"},
      {ZYL_MatchColors(ctx, k, c, c, 1), zylErrXformKind, "matching a gamut check"},
      {ZYL_MatchColors(ctx, m, c, c, 0), zylOK, "empty list"},
      {ZYL_CheckColors(nullptr, nullptr, nullptr, nullptr, 1), zylErrBadArgument, "result first"},
      {ZYL_CheckColors(nullptr, nullptr, nullptr, g, 1), zylErrNoContext, "then context"},
      {ZYL_CheckColors(ctx, nullptr, nullptr, g, 1), zylErrNoXform, "then xform"},
      {ZYL_CheckColors(ctx, k, nullptr, g, 1), zylErrBadArgument, "then src"},
      {ZYL_CheckColors(ctx, m, c, g, 1), zylErrXformKind, "checking a matching transform"},
      {ZYL_MatchColorsExt(nullptr, nullptr, nullptr, nullptr, 1), zylErrBadArgument, "dst"},
      {ZYL_MatchColorsExt(nullptr, nullptr, nullptr, e, 1), zylErrNoContext, "context"},
      {ZYL_MatchColorsExt(ctx, nullptr, nullptr, e, 1), zylErrNoXform, "xform"},
      {ZYL_MatchColorsExt(ctx, m, nullptr, e, 1), zylErrBadArgument, "src"},
      {ZYL_MatchColorsExt(ctx, k, e, e, 0), zylOK, "empty record list returns at once"},
      {ZYL_CheckColorsExt(nullptr, nullptr, nullptr, nullptr, 1), zylErrNoContext, "context"},
      {ZYL_CheckColorsExt(ctx, nullptr, e, nullptr, 1), zylErrBadArgument, "null result"},
      {ZYL_CheckColorsExt(ctx, nullptr, nullptr, g, 1), zylErrBadArgument, "null src"},
      {ZYL_CheckColorsExt(ctx, nullptr, e, g, 1), zylErrNoXform, "then xform"},
#if !TW_LEGACY
      {ZYL_MatchExColors(nullptr, nullptr, 9, nullptr, 9, nullptr, 1), zylErrBadArgument, "dst"},
      {ZYL_MatchExColors(nullptr, nullptr, 9, nullptr, 9, e, 1), zylErrNoContext, "context"},
      {ZYL_MatchExColors(ctx, nullptr, 9, nullptr, 9, e, 1), zylErrNoXform, "xform"},
      {ZYL_MatchExColors(ctx, m, 9, nullptr, 9, e, 1), zylErrBadArgument, "src"},
      {ZYL_MatchExColors(ctx, m, 3, e, 2, e, 1), zylErrBadArgument, "srcType 3"},
      {ZYL_MatchExColors(ctx, m, 2, e, 0, e, 1), zylErrBadArgument, "dstType 0"},
      {ZYL_MatchExColors(ctx, k, 2, e, 2, e, 1), zylErrXformKind, "gamut check"},
      {ZYL_CheckExColors(nullptr, nullptr, 9, nullptr, nullptr, 1), zylErrBadArgument, "result"},
      {ZYL_CheckExColors(nullptr, nullptr, 9, nullptr, g, 1), zylErrNoContext, "context"},
      {ZYL_CheckExColors(ctx, nullptr, 9, nullptr, g, 1), zylErrNoXform, "xform"},
      {ZYL_CheckExColors(ctx, k, 9, nullptr, g, 1), zylErrBadArgument, "src"},
      {ZYL_CheckExColors(ctx, k, 9, e, g, 1), zylErrBadArgument, "srcType 9"},
      {ZYL_CheckExColors(ctx, m, 2, e, g, 1), zylErrXformKind, "matching transform"},
      {ZYL_CheckExColors(ctx, k, 2, e, g, 1), zylOK, "gamut check runs"},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(row.result, row.expected);
  }
  // None of the refused calls may leave an allocation live.
  EXPECT_EQ(counting_.live, base_live_);
  // The 4-channel driver refuses a float side, the record driver a 2-channel
  // float side.
  unsigned char* x = reinterpret_cast<unsigned char*>(m);
  EXPECT_EQ(MV(xformColors)(words(), x, c, c, nullptr, 1, 0, -1, 0), zylErrNotImplemented);
  EXPECT_EQ(MV(xformColors)(words(), x, c, c, nullptr, 1, 0, 0, -1), zylErrNotImplemented);
  // An operation slot without an apply function is refused, not called.
  match.xform.apply[0] = nullptr;
  EXPECT_EQ(ZYL_MatchColors(ctx, m, c, c, 1), zylErrNoXform);
}

// For each configuration the loop fails the first, second and later allocations until the driver
// stops returning zylErrNoMemory, and after each failure the live allocation count must be back at
// its value before the call; the loop stops at 20 tries, and the run that ends it must return
// zylOK.
TEST_F(MatchColorsTest, EveryAllocationFailureIsClean) {
  struct Row {
    uint32_t flags;
    bool black;
    bool cache;
    const char* why;
  } rows[] = {
      {0, false, false, "work buffer"},
      {ZYL_XFORM_FLOAT, false, false, "work and float buffers"},
      {0, false, true, "work, squeeze and cache flags"},
      {ZYL_XFORM_BLACK_COLORS, true, false, "work, normal, special and split flags"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    BuiltXform b;
    build(b, chain_rgb_to_cmyk(), row.flags);
    if (row.black) add_black(b, {3, 4, kRgb, kCmyk, {{3, 4, f_grey_to_k}}});
    if (row.cache) {
      ASSERT_EQ(ZYL_EnableCache(context_, &b.xform, 1), zylOK);
    }
    std::vector<zylColor16> colours(3000);
    int result = zylErrNoMemory;
    long n = 1;
    for (; result == zylErrNoMemory && n < 20; ++n) {
      // The snapshot is taken each time round, so a leak is blamed on the allocation number that
      // caused it.
      const long live = counting_.live;
      fail_allocation_after(n);
      result = ZYL_MatchColors(context_, &b.xform, colours.data(), colours.data(), 3000);
      EXPECT_EQ(counting_.live, live) << "allocation " << n;
    }
    // Clears the injected failure point, so the calls later in the test allocate normally.
    counting_.failAt = 0;
    EXPECT_EQ(result, zylOK);
    if (row.cache) {
      EXPECT_EQ(ZYL_DisableCache(context_, &b.xform), zylOK);
    }
  }
  // An empty list allocates nothing.
  BuiltXform b;
  build(b, chain_rgb_identity(), 0);
  const long attempts = counting_.attempts;
  zylColor16 c{};
  EXPECT_EQ(ZYL_MatchColors(context_, &b.xform, &c, &c, 0), zylOK);
  // A zero count with null pointers is still refused by the record driver, which checks dst first;
  // neither call may allocate.
  EXPECT_EQ(ZYL_MatchColorsExt(context_, &b.xform, nullptr, nullptr, 0), zylErrBadArgument);
  EXPECT_EQ(counting_.attempts, attempts);
}

// The context-free forms are checked only for refusing to run while no global context exists.
TEST_F(MatchColorsTest, GlobalForms) {
  BuiltXform b;
  build(b, chain_rgb_identity(), 0);
  zylColor16 c{};
  // Without ZYLInitialize the global context is null.
  EXPECT_EQ(ZYLMatchColors(&b.xform, &c, &c, 1), zylErrNoContext);
  EXPECT_EQ(ZYLEnableCache(&b.xform, 1), zylErrNoContext);
  EXPECT_EQ(ZYLDisableCache(&b.xform), zylErrNoContext);
}

}  // namespace
