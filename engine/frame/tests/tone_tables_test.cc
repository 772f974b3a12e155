// Inversion, resampling and identity test of one-dimensional tone tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "engine_fixture.h"
#include "frame/tone_tables.h"

namespace {

// TerPolateTable reads samples as 8-bit only when the format equals kMft1 and as 16-bit otherwise;
// isLinear answers 0 for any format but kMft1. kMft2 is the value used here for the 16-bit cases.
constexpr uint32_t kMft1 = 0x6D667431;
constexpr uint32_t kMft2 = 0x6D667432;

class InversionTest : public EngineTest {};

// Builds 256 8-bit entries holding the identity 0..255, or its mirror 255..0 when decreasing is
// set.
std::vector<uint8_t> ramp8(bool decreasing) {
  std::vector<uint8_t> t(256);
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(decreasing ? 255 - i : i);
  return t;
}

TEST_F(InversionTest, WorkedExamples8Bit) {
  struct Row {
    const char* why;
    std::vector<uint8_t> source;
    uint16_t out_bits;
    int (*expect)(int k);
  };
  auto starts_55 = ramp8(false);
  for (int i = 0; i < 256; ++i) starts_55[i] = static_cast<uint8_t>(55 + i * 200 / 255);
  auto ends_200 = ramp8(false);
  for (int i = 0; i < 256; ++i) ends_200[i] = static_cast<uint8_t>(i * 200 / 255);
  // Each expect gives the wanted output for code k, or -1 where the row makes no claim. For 4
  // bits, 256 entries are 8 index bits, so index r is rounded down by 4 bits as (r + 8) >> 4 and
  // capped at 15. starts_55 leaves codes 0..55 below its first entry. ends_200 leaves the 55 codes
  // above 200 beyond its last entry.
  const Row rows[] = {
      {"identity inverts to identity", ramp8(false), 8, [](int k) { return k; }},
      {"decreasing inverts to decreasing", ramp8(true), 8, [](int k) { return 255 - k; }},
      {"identity to 4 bits", ramp8(false), 4,
       [](int k) { return std::min((k + 8) >> 4, 15); }},
      {"decreasing to 4 bits", ramp8(true), 4,
       [](int k) { return 15 - std::min((k + 8) >> 4, 15); }},
      {"curve starting at 55 fills 0..55 with 0", starts_55, 8,
       [](int k) { return k <= 55 ? 0 : -1; }},
      {"curve ending at 200 fills 200..255 with 255", ends_200, 8,
       [](int k) { return k >= 200 ? 255 : -1; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<uint8_t> out(256, 0xAA);
    ASSERT_EQ(MV(GammaInvert)(words(), row.source.data(), out.data(), 256, 1, row.out_bits), zylOK);
    for (int k = 0; k < 256; ++k) {
      int want = row.expect(k);
      if (want >= 0) {
        EXPECT_EQ(out[k], want) << "code " << k;
      }
    }
    // Monotonicity is only checked for increasing sources; the decreasing rows rely on their exact
    // expectations.
    for (int k = 1; k < 256; ++k) {
      if (row.source.front() < row.source.back()) {
        EXPECT_GE(out[k], out[k - 1]);
      }
    }
  }
}

TEST_F(InversionTest, FlatStartIsLeftToTheSearch) {
  // Three equal leading entries (at least 256 / 100): code 0 is searched
  // and lands on the end of the flat run, not on index 0.
  std::vector<uint8_t> t = ramp8(false);
  // With t[0..2] all 0, the end run of first value 0 is empty, and the run of 3 is not under 256 /
  // 100 = 2. So code 0 is searched: segments 0-1 and 1-2 have no rise, and segment 2-3 (0 to 3)
  // places it at index 2.
  t[1] = t[2] = 0;
  std::vector<uint8_t> out(256);
  ASSERT_EQ(MV(GammaInvert)(words(), t.data(), out.data(), 256, 1, 8), zylOK);
  EXPECT_EQ(out[0], 2);
  // A run of one is under 2, so out[0] is written as 0 directly.
  t = ramp8(false);  // a single zero: entry 0 is filled
  ASSERT_EQ(MV(GammaInvert)(words(), t.data(), out.data(), 256, 1, 8), zylOK);
  EXPECT_EQ(out[0], 0);
}

// Index k of a 2^L table stands for code k widened once by shifting (and
// output index r for r so widened); other lengths spread evenly.
struct Coding {
  // n entries, l index bits of n, o output bits; sample codes are always 16 bits, matching the
  // 16-bit curves of the brute-force test.
  uint32_t n, l, o;
  bool pow2;
  Coding(uint32_t entries, uint32_t out_bits) : n(entries), l(0), o(out_bits) {
    while ((n >> l) > 1) ++l;
    pow2 = (n & (n - 1)) == 0;
  }
  // A 256-entry table gives k << 8 | k; a 4096-entry one gives k << 4 | k >> 8. A 300-entry one
  // rounds k * 65535 / 299, so k = 1 gives 219.
  uint32_t code(uint32_t k) const {
    if (!pow2) return static_cast<uint32_t>((uint64_t(k) * 65535 * 2 + (n - 1)) / (2 * (n - 1)));
    int d = 16 - l;
    return (k << d) | (int(l) - d >= 0 ? k >> (l - d) : 0);
  }
  // Output bits at least l widen the index once, as code() does: 1024 entries at 16 bits map r = 1
  // to 1 << 6 | 1 >> 4 = 64. Fewer output bits than l round the index down and cap it.
  uint32_t out(uint32_t r) const {
    uint32_t max_out = (1u << o) - 1;
    if (!pow2) return static_cast<uint32_t>((uint64_t(r) * max_out * 2 + (n - 1)) / (2 * (n - 1)));
    if (o >= l) return (r << (o - l)) | (2 * int(l) - int(o) >= 0 ? r >> (2 * l - o) : 0);
    return std::min((r + (1u << (l - o - 1))) >> (l - o), max_out);
  }
};

// The output of the source index nearest to the code of k.
uint32_t brute_inverse(const std::vector<uint16_t>& s, const Coding& c, uint32_t k, bool decreasing) {
  // Scans every entry for the value nearest the code; the strict comparison keeps the first index
  // on ties. A decreasing curve counts the index from the end and takes its output from max_out.
  const uint32_t x = c.code(k);
  size_t best = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if (std::llabs(int64_t(s[i]) - x) < std::llabs(int64_t(s[best]) - x)) best = i;
  const uint32_t max_out = (1u << c.o) - 1;
  return decreasing ? max_out - c.out(uint32_t(s.size() - 1 - best)) : c.out(uint32_t(best));
}

TEST_F(InversionTest, AgreesWithBruteForceInverse) {
  // A fixed seed keeps the curves, and so any failing case, the same on every run.
  std::mt19937 rng(7);
  // Powers of two use bit replication and the other sizes use even spreading. 2 and 3 entries are
  // the short tables where the two end runs can meet.
  const uint32_t sizes[] = {2, 3, 5, 16, 17, 100, 255, 256, 300, 1000, 1024, 2048, 3000, 4095, 4096};
  for (uint32_t n : sizes) {
    for (bool decreasing : {false, true}) {
      SCOPED_TRACE(::testing::Message() << n << " entries" << (decreasing ? " decreasing" : ""));
      // A strictly monotone 16-bit curve with uneven steps and ends away
      // from the code range's ends.
      std::vector<uint16_t> s(n);
      std::vector<double> steps(n);
      double total = 0;
      // Each raw step is 1 to 5, so the rises between entries are uneven after scaling.
      for (auto& v : steps) total += (v = 1.0 + rng() % 5);
      double at = 0, lo = 3000, span = 56000;
      for (uint32_t i = 0; i < n; ++i) {
        // Entries run from 3000 to below 59000, so the codes below the first entry and above the
        // last fall in end runs.
        s[i] = static_cast<uint16_t>(lo + span * at / total + i * 0.0);
        at += steps[i];
      }
      // Truncation to 16 bits can make neighbours equal; bumping such an entry by one keeps the
      // curve strictly monotone.
      for (uint32_t i = 1; i < n; ++i)
        if (s[i] <= s[i - 1]) s[i] = s[i - 1] + 1;
      if (decreasing) std::reverse(s.begin(), s.end());
      for (uint16_t out_bits : {16, 12}) {
        const uint32_t max_out = (1u << out_bits) - 1;
        std::vector<uint16_t> out(n);
        ASSERT_EQ(MV(GammaInvert)(words(), s.data(), out.data(), n, 2, out_bits), zylOK);
        const Coding coding(n, out_bits);
        // One index step of the output, and the full range at the end.
        int step = 1;
        // step is the largest gap between neighbouring output codes, allowing one index of
        // disagreement. The search and the brute force need not break a tie between neighbours the
        // same way. With 3 entries at 16 bits the outputs are 0, 32768 and 65535, so step is
        // 32768.
        for (uint32_t r = 0; r + 1 < n; ++r) step = std::max<int>(step, coding.out(r + 1) - coding.out(r));
        for (uint32_t k = 0; k < n; ++k) {
          const uint32_t want = brute_inverse(s, coding, k, decreasing);
          // End runs store 0 and maxOut themselves rather than the widened
          // end index, which for very short tables differ by more than a step.
          if (out[k] != 0 && out[k] != max_out) {
            ASSERT_LE(std::abs(int(out[k]) - int(want)), step) << "k " << k;
          }
          ASSERT_LE(out[k], max_out);
          if (k > 0) {
            if (decreasing) {
              ASSERT_LE(out[k], out[k - 1]) << "k " << k;
            } else {
              ASSERT_GE(out[k], out[k - 1]) << "k " << k;
            }
          }
        }
        EXPECT_EQ(out.front(), decreasing ? max_out : 0u);
        EXPECT_EQ(out.back(), decreasing ? 0u : max_out);
      }
    }
  }
}

TEST_F(InversionTest, RampOfThreeHundredEntriesInvertsToItself) {
  std::vector<uint16_t> s(300), out(300);
  // Each entry is the rounded i * 65535 / 299, exactly what a 300-entry table's index i stands
  // for. So code k finds s[k] with zero distance, and its 16-bit output rounds to the same value.
  for (int i = 0; i < 300; ++i) s[i] = static_cast<uint16_t>((i * 65535 * 2 + 299) / 598);
  ASSERT_EQ(MV(GammaInvert)(words(), s.data(), out.data(), 300, 2, 16), zylOK);
  EXPECT_EQ(out, s);
}

TEST_F(InversionTest, InPlaceAndFloatCurves) {
  // Source and destination may be one buffer because the inverse is built in a separate work
  // buffer and copied out at the end.
  std::vector<uint8_t> t = ramp8(true);
  ASSERT_EQ(MV(GammaInvert)(words(), t.data(), t.data(), 256, 1, 8), zylOK);
  EXPECT_EQ(t, ramp8(true));
#if !TW_LEGACY
  // With 4-byte entries the result has 101 floats for codes 0 to 100. Code 35 is 15 from both 20
  // and 50, while 36 is 16 from 20 and 14 from 50. Codes below 20 give 0 and codes above 80 give
  // 255.
  const float curve[3] = {20.0f, 50.0f, 80.0f};
  std::vector<float> out(101, -1.0f);
  ASSERT_EQ(MV(GammaInvert)(words(), curve, out.data(), 3, 4, 8), zylOK);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[19], 0.0f);
  EXPECT_EQ(out[20], 0.0f);
  EXPECT_EQ(out[35], 0.0f);   // tie keeps the lower index
  EXPECT_EQ(out[36], 1.0f);
  EXPECT_EQ(out[66], 2.0f);
  EXPECT_EQ(out[80], 2.0f);
  EXPECT_EQ(out[81], 255.0f);
  EXPECT_EQ(out[100], 255.0f);
#endif
}

TEST_F(InversionTest, Failures) {
  std::vector<uint8_t> t = ramp8(false), out(256, 0xAA);
  // A null context is checked before the arguments; fewer than 2 entries is refused.
  EXPECT_EQ(MV(GammaInvert)(nullptr, t.data(), out.data(), 256, 1, 8), zylErrNoContext);
  EXPECT_EQ(MV(GammaInvert)(words(), t.data(), out.data(), 1, 1, 8), zylErrBadArgument);
  fail_allocation_after(1);
  // On this failure and on the refused size 3 below, out keeps its 0xAA fill, since results are
  // copied out only after a successful inversion.
  EXPECT_EQ(MV(GammaInvert)(words(), t.data(), out.data(), 256, 1, 8), zylErrNoMemory);
  EXPECT_EQ(out, std::vector<uint8_t>(256, 0xAA));
#if !TW_LEGACY
  EXPECT_EQ(MV(GammaInvert)(words(), t.data(), out.data(), 64, 3, 8), zylErrCancelled);
  EXPECT_EQ(out, std::vector<uint8_t>(256, 0xAA));
#else
  // The legacy build reads every entry size but 1 as 16-bit samples.
  std::vector<uint16_t> s16(64), o16(64);
  for (int i = 0; i < 64; ++i) s16[i] = static_cast<uint16_t>(i * 1040);
  EXPECT_EQ(MV(GammaInvert)(words(), s16.data(), o16.data(), 64, 3, 16), zylOK);
#endif
}

TEST(TerPolateTable, WorkedExamples) {
  std::vector<uint8_t> id8(256);
  for (int i = 0; i < 256; ++i) id8[i] = static_cast<uint8_t>(i);
  std::vector<uint16_t> out16(256);
  // Equal length with a = 8 - 12 = -4 converts each value as x << 4 | x >> 4, so 255 gives 4095.
  ASSERT_EQ(MV(TerPolateTable)(id8.data(), 256, kMft1, out16.data(), {8, 12, 2}), zylOK);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out16[i], (i << 4) | (i >> 4)) << i;

  const uint8_t two[2] = {10, 200};
  std::vector<uint8_t> out8(16);
  // Equal bits step the first segment by (200 - 10 + 1) / 15: entry 1 is 22.73 truncated to 22,
  // and entry 15 reaches 10 + 191 = 201.
  ASSERT_EQ(MV(TerPolateTable)(two, 2, kMft1, out8.data(), {4, 8, 1}), zylOK);
  for (int j = 0; j < 16; ++j) EXPECT_EQ(out8[j], int(10 + j * (191.0f / 15.0f))) << j;
  EXPECT_EQ(out8[1], 22);
  EXPECT_EQ(out8[2], 35);
  EXPECT_EQ(out8[15], 201);
  std::vector<uint16_t> out12(16);
  // At 12 bits each value is v * 16 + v / 16 with step 190 / 16 = 11.875: entry 0 is 160.6 and
  // entry 15 is 188.125 * 16 + 11.76 = 3021.76, truncated.
  ASSERT_EQ(MV(TerPolateTable)(two, 2, kMft1, out12.data(), {4, 12, 2}), zylOK);
  EXPECT_EQ(out12[0], 160);
  EXPECT_EQ(out12[1], 351);
  EXPECT_EQ(out12[15], 3021);

  // The 16-entry result only has to succeed; the 256-entry one must be the identity. Entry 255
  // samples index 4095, holding 65520 or 65535, which shifts right by 8 to 255.
  for (int rounded = 0; rounded < 2; ++rounded) {
    SCOPED_TRACE(rounded ? "rounded ramp" : "i x 16 ramp");
    std::vector<uint16_t> ramp(4096);
    for (int i = 0; i < 4096; ++i)
      ramp[i] = static_cast<uint16_t>(rounded ? (i * 65535 * 2 + 4095) / 8190 : i * 16);
    ASSERT_EQ(MV(TerPolateTable)(ramp.data(), 4096, kMft2, out8.data(), {4, 8, 1}), zylOK);
    std::vector<uint8_t> down(256);
    ASSERT_EQ(MV(TerPolateTable)(ramp.data(), 4096, kMft2, down.data(), {8, 8, 1}), zylOK);
    EXPECT_EQ(down, id8);
  }
}

TEST(TerPolateTable, IdentityRampCopyAndConstant) {
  std::vector<uint16_t> out(1024);
  // No source entries ask for an identity ramp: 10 index bits widen once to 16, so 1 gives 64 and
  // 1023 gives 65472 | 63 = 65535.
  ASSERT_EQ(MV(TerPolateTable)(nullptr, 0, kMft2, out.data(), {10, 16, 2}), zylOK);
  EXPECT_EQ(out[1], (1 << 6) | (1 >> 4));
  EXPECT_EQ(out[1023], 65535);
  std::vector<uint8_t> small(256);
  // Fewer value bits than index bits shift the index right: 8 to 4 bits drops 4.
  ASSERT_EQ(MV(TerPolateTable)(nullptr, 0, kMft1, small.data(), {8, 4, 1}), zylOK);
  EXPECT_EQ(small[15], 0);  // 15 >> 4
  EXPECT_EQ(small[255], 15);

  std::vector<uint16_t> src(16), copy(16);
  for (int i = 0; i < 16; ++i) src[i] = static_cast<uint16_t>(i * 4369);
  // Equal length, bits and 2-byte entries take the straight copy. 15 * 4369 = 65535, which the
  // 8-bit call below shifts right by 8 to 255.
  ASSERT_EQ(MV(TerPolateTable)(src.data(), 16, kMft2, copy.data(), {4, 16, 2}), zylOK);
  EXPECT_EQ(copy, src);
  ASSERT_EQ(MV(TerPolateTable)(src.data(), 16, kMft2, small.data(), {4, 8, 1}), zylOK);
  EXPECT_EQ(small[15], 255);

  // One sample is a constant curve, not an unwritten table.
  const uint16_t one = 0x8000;
  std::vector<uint8_t> flat(8, 0xAA);
  // 0x8000 shifted right by 8 gives 0x80 in each of the 2^3 entries.
  ASSERT_EQ(MV(TerPolateTable)(&one, 1, kMft2, flat.data(), {3, 8, 1}), zylOK);
  EXPECT_EQ(flat, std::vector<uint8_t>(8, 0x80));

  // Refused: 17 index bits, 0 value bits and an entry size of 3.
  EXPECT_EQ(MV(TerPolateTable)(src.data(), 16, kMft2, copy.data(), {17, 16, 2}), zylErrBadArgument);
  EXPECT_EQ(MV(TerPolateTable)(src.data(), 16, kMft2, copy.data(), {4, 0, 2}), zylErrBadArgument);
  EXPECT_EQ(MV(TerPolateTable)(src.data(), 16, kMft2, copy.data(), {4, 8, 3}), zylErrBadArgument);
}

TEST(IsLinear, SampledIdentity) {
  std::vector<uint8_t> t(3 * 256);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) t[c * 256 + i] = static_cast<uint8_t>(i);
  // isLinear answers -1 for identity tables and 0 otherwise.
  EXPECT_EQ(MV(isLinear)(t.data(), 256, kMft1, 3), -1);
  EXPECT_EQ(MV(isLinear)(t.data(), 256, kMft2, 3), 0);
  // With 256 entries it checks entry 0 and every 16th from 15 (15, 31 ... 255). Entry 14 is not
  // checked, so the table still reads as linear, while entry 15 is.
  t[256 + 14] = 99;
  EXPECT_EQ(MV(isLinear)(t.data(), 256, kMft1, 3), -1);
  t[256 + 15] = 99;
  EXPECT_EQ(MV(isLinear)(t.data(), 256, kMft1, 3), 0);
  // With 4 entries the step is 4 / 16 = 0, so only entry 0 is checked.
  const uint8_t tiny[4] = {0, 9, 9, 9};
  EXPECT_EQ(MV(isLinear)(tiny, 4, kMft1, 1), -1);
}

}  // namespace
