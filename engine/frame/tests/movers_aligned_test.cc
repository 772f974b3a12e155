/*
 * Tests the aligned pixel movers, which convert between a caller's sample buffer (8-bit, 16-bit or
 * float) and an internal run of pixels, each a group of 4 or 10 slots that are 16-bit words or
 * compact bytes. Every mover is wrapped in a Mover entry with one calling convention, caller
 * buffer first and slot address second, so each test can loop over the kMovers table or pick an
 * entry by name. run() lays values out with step 1 and reads back the converted side. The tests
 * cover the exact scale formulas over whole value ranges, float clamping and rounding, counts and
 * steps against guarded buffers, and the float work-buffer converters.
 */
#include "frame/movers_aligned.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "movers_test_support.h"

namespace {

using tw::test::GuardedBuffer;

// One aligned mover behind a uniform call: (caller buffer, slot address,
// count, step) for input movers, the same order for output movers.
enum class Dir { kIn, kOut };
// The table holds one entry per mover; sample_bytes and slot_bytes describe the layout, so the
// tests can compute offsets without knowing the mover.
struct Mover {
  const char* name;
  Dir dir;
  int sample_bytes;  // 1, 2 or 4 (float)
  int slot_bytes;    // 2 word, 1 compact
  int slots;         // 4 or 10
  // Input and output movers share this signature; the wrappers restore each mover's own argument
  // order and expect a return of 0.
  void (*call)(void* caller, void* slot, long count, long step);
};

// #fn gives the name used for lookup. The lambda captures nothing, so it converts to the plain
// function pointer in call.
#define TW_IN(fn, Sample, Slot, slots)                                                        \
  Mover {                                                                                     \
#fn, Dir::kIn, sizeof(Sample), sizeof(Slot), slots, [](void* c, void* s, long n, long st) { \
      EXPECT_EQ(MV(fn)(static_cast<const Sample*>(c), static_cast<Slot*>(s), n, st), 0);   \
    } \
  }
// Output movers take the slot run first and the caller buffer second, so the cast order is swapped
// relative to TW_IN.
#define TW_OUT(fn, Sample, Slot, slots)                                                        \
  Mover {                                                                                      \
#fn, Dir::kOut, sizeof(Sample), sizeof(Slot), slots, [](void* c, void* s, long n, long st) { \
      EXPECT_EQ(MV(fn)(static_cast<const Slot*>(s), static_cast<Sample*>(c), n, st), 0);   \
    } \
  }

// Entries with _ex use ten slots per pixel; the float movers have no ten-slot form.
const Mover kMovers[] = {
    TW_IN(cpDirect2Bbuf2internal, uint16_t, uint16_t, 4),
    TW_IN(cpDirect2Bbuf2internal_ex, uint16_t, uint16_t, 10),
    TW_IN(cp2Bbuf2internal, uint16_t, uint16_t, 4),
    TW_IN(cp2Bbuf2internal_ex, uint16_t, uint16_t, 10),
    TW_IN(cpComp2Bbuf2internal, uint16_t, uint8_t, 4),
    TW_IN(cpComp2Bbuf2internal_ex, uint16_t, uint8_t, 10),
    TW_IN(cp2Bbuf2internalHQ, uint16_t, uint16_t, 4),
    TW_IN(cp2Bbuf2internalHQ_ex, uint16_t, uint16_t, 10),
    TW_IN(cp1Bbuf2internal, uint8_t, uint16_t, 4),
    TW_IN(cp1Bbuf2internal_ex, uint8_t, uint16_t, 10),
    TW_IN(cpComp1Bbuf2internal, uint8_t, uint8_t, 4),
    TW_IN(cpComp1Bbuf2internal_ex, uint8_t, uint8_t, 10),
    TW_IN(cp1Bbuf2internalHQ, uint8_t, uint16_t, 4),
    TW_IN(cp1Bbuf2internalHQ_ex, uint8_t, uint16_t, 10),
    TW_IN(cp4Bbuf2internal, float, uint16_t, 4),
    TW_IN(cpComp4Bbuf2internal, float, uint8_t, 4),
    TW_IN(cp4Bbuf2internalHQ, float, uint16_t, 4),
    TW_OUT(cpDirect2Binternal2buf, uint16_t, uint16_t, 4),
    TW_OUT(cpDirect2Binternal2buf_ex, uint16_t, uint16_t, 10),
    TW_OUT(cp2Binternal2buf, uint16_t, uint16_t, 4),
    TW_OUT(cp2Binternal2buf_ex, uint16_t, uint16_t, 10),
    TW_OUT(cpComp2Binternal2buf, uint16_t, uint8_t, 4),
    TW_OUT(cpComp2Binternal2buf_ex, uint16_t, uint8_t, 10),
    TW_OUT(cp2Binternal2bufHQ, uint16_t, uint16_t, 4),
    TW_OUT(cp2Binternal2bufHQ_ex, uint16_t, uint16_t, 10),
    TW_OUT(cp1Binternal2buf, uint8_t, uint16_t, 4),
    TW_OUT(cp1Binternal2buf_ex, uint8_t, uint16_t, 10),
    TW_OUT(cpComp1Binternal2buf, uint8_t, uint8_t, 4),
    TW_OUT(cpComp1Binternal2buf_ex, uint8_t, uint8_t, 10),
    TW_OUT(cp1Binternal2bufHQ, uint8_t, uint16_t, 4),
    TW_OUT(cp1Binternal2bufHQ_ex, uint8_t, uint16_t, 10),
    TW_OUT(cp2Binternal2buf4B, float, uint16_t, 4),
    TW_OUT(cpComp2Binternal2buf4B, float, uint8_t, 4),
    TW_OUT(cp2Binternal2buf4BHQ, float, uint16_t, 4),
    TW_IN(cp2Bbuf2internal2B, uint16_t, uint16_t, 4),
    TW_IN(cp2Bbuf2internal2B_ex, uint16_t, uint16_t, 10),
    TW_IN(cp1Bbuf2internal2B, uint8_t, uint16_t, 4),
    TW_IN(cp1Bbuf2internal2B_ex, uint8_t, uint16_t, 10),
    TW_OUT(cp2Binternal2buf2B, uint16_t, uint16_t, 4),
    TW_OUT(cp2Binternal2buf2B_ex, uint16_t, uint16_t, 10),
    TW_OUT(cp1Binternal2buf2B, uint8_t, uint16_t, 4),
    TW_OUT(cp1Binternal2buf2B_ex, uint8_t, uint16_t, 10),
};
#undef TW_IN
#undef TW_OUT

const Mover& mover(const char* name) {
  for (const Mover& m : kMovers)
    if (std::strcmp(m.name, name) == 0) return m;
  // On a miss the lookup records a failure and returns the first entry, so the test goes on
  // without dereferencing nothing.
  ADD_FAILURE() << "no mover " << name;
  return kMovers[0];
}

// Runs a mover over `values` (caller samples for input movers, slot values
// for output movers; floats given as their values) with step 1 and returns
// what lands on the other side as numbers.
std::vector<double> run(const Mover& m, const std::vector<double>& values) {
  const long n = static_cast<long>(values.size());
  // The 8 spare bytes on each buffer cover the last slot offset; slots holds n whole pixels plus
  // that slack.
  std::vector<uint8_t> caller(size_t(n) * m.sample_bytes + 8);
  std::vector<uint8_t> slots(size_t(n) * m.slots * m.slot_bytes + 8);
  // Conversions use one slot of each pixel, the last one. For a four-word mover slot0 is at byte 6
  // and pixel 1's slot at byte 14.
  uint8_t* slot0 = slots.data() + (m.slots - 1) * m.slot_bytes;  // the last slot
  // Non-float values are narrowed by static_cast, so callers must pass values that fit the sample
  // or slot width.
  auto put = [](uint8_t* p, int bytes, bool is_float, double v) {
    if (is_float) {
      float f = static_cast<float>(v);
      std::memcpy(p, &f, 4);
    } else if (bytes == 2) {
      uint16_t w = static_cast<uint16_t>(v);
      std::memcpy(p, &w, 2);
    } else
      *p = static_cast<uint8_t>(v);
  };
  auto get = [](const uint8_t* p, int bytes, bool is_float) -> double {
    if (is_float) {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    if (bytes == 2) {
      uint16_t w;
      std::memcpy(&w, p, 2);
      return w;
    }
    return *p;
  };
  // Only 4-byte samples are floats; slots are always integers.
  const bool float_samples = m.sample_bytes == 4;
  for (long i = 0; i < n; ++i) {
    if (m.dir == Dir::kIn)
      put(caller.data() + i * m.sample_bytes, m.sample_bytes, float_samples, values[i]);
    else
      put(slot0 + i * m.slots * m.slot_bytes, m.slot_bytes, false, values[i]);
  }
  // Step 1 packs the caller samples back to back.
  m.call(caller.data(), slot0, n, 1);
  std::vector<double> out(n);
  for (long i = 0; i < n; ++i)
    out[i] = m.dir == Dir::kIn
                 ? get(slot0 + i * m.slots * m.slot_bytes, m.slot_bytes, false)
                 : get(caller.data() + i * m.sample_bytes, m.sample_bytes, float_samples);
  return out;
}

// Returns 0 .. count-1, the whole domain of an n-bit value when count is 2^n.
std::vector<double> range(int count) {
  std::vector<double> v(count);
  for (int i = 0; i < count; ++i) v[i] = i;
  return v;
}

// Every 8-bit and 11-bit value, and every 16-bit value, through each scale
// conversion, against the formulas written out independently.
TEST(AlignedMovers, ScaleConversionsExhaustive) {
  struct Row {
    const char* mover;
    int domain;  // values 0 .. domain - 1
    double (*expected)(unsigned v);
  } rows[] = {
      {"cp1Bbuf2internal", 256, [](unsigned v) { return double(v); }},
      {"cpComp1Bbuf2internal", 256, [](unsigned v) { return double(v); }},
      {"cp1Bbuf2internalHQ", 256, [](unsigned v) { return double((v << 3) | (v >> 5)); }},
      {"cp1Bbuf2internal2B", 256, [](unsigned v) { return double(v * 257); }},
      {"cp2Bbuf2internal", 65536, [](unsigned v) { return double(v / 256); }},
      {"cpComp2Bbuf2internal", 65536, [](unsigned v) { return double(v / 256); }},
      {"cp2Bbuf2internalHQ", 65536, [](unsigned v) { return double(v / 32); }},
      {"cpDirect2Bbuf2internal", 65536, [](unsigned v) { return double(v); }},
      {"cp2Bbuf2internal2B", 65536, [](unsigned v) { return double(v); }},
      {"cp1Binternal2buf", 256, [](unsigned s) { return double(s); }},
      {"cpComp1Binternal2buf", 256, [](unsigned s) { return double(s); }},
      {"cp1Binternal2bufHQ", 2048, [](unsigned s) { return double(s / 8); }},
      {"cp2Binternal2buf", 256, [](unsigned s) { return double(s * 257); }},
      {"cpComp2Binternal2buf", 256, [](unsigned s) { return double(s * 257); }},
      {"cp2Binternal2bufHQ", 2048,
       [](unsigned s) { return double(((s << 5) | (s >> 6)) & 0xFFFF); }},
      {"cp1Binternal2buf2B", 65536, [](unsigned s) { return double(s >> 8); }},
      {"cp2Binternal2buf2B", 65536, [](unsigned s) { return double(s); }},
      {"cpDirect2Binternal2buf", 65536, [](unsigned s) { return double(s); }},
      {"cp2Binternal2buf4B", 256, [](unsigned s) { return double(static_cast<float>(s / 255.0)); }},
      {"cpComp2Binternal2buf4B", 256,
       [](unsigned s) { return double(static_cast<float>(s / 255.0)); }},
      {"cp2Binternal2buf4BHQ", 2048,
       [](unsigned s) { return double(static_cast<float>(((s << 5) | (s >> 6)) / 65535.0)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mover);
    // Each formula is checked on the four-slot mover and, where the table has one, the ten-slot
    // _ex variant.
    for (const char* suffix : {"", "_ex"}) {
      std::string name = std::string(row.mover) + suffix;
      bool exists = false;
      for (const Mover& m : kMovers) exists = exists || name == m.name;
      if (!exists) continue;
      SCOPED_TRACE(name);
      std::vector<double> got = run(mover(name.c_str()), range(row.domain));
      int mismatches = 0;
      // Reporting stops after five mismatches per mover so a wrong formula does not flood the log.
      for (int v = 0; v < row.domain && mismatches < 5; ++v)
        if (got[v] != row.expected(v)) {
          ++mismatches;
          ADD_FAILURE() << "value " << v << ": got " << got[v] << ", want " << row.expected(v);
        }
    }
  }
  // The worked examples.
  EXPECT_EQ(run(mover("cp1Bbuf2internalHQ"), {128, 255}), (std::vector<double>{1028, 2047}));
  EXPECT_EQ(run(mover("cp2Binternal2bufHQ"), {1028, 1024, 2047}),
            (std::vector<double>{32912, 32784, 65535}));
  // 0x80FF is 33023; the normal path keeps 33023 / 256 = 128, and the high-precision path keeps
  // 33023 / 32 = 1031.
  EXPECT_EQ(run(mover("cp2Bbuf2internal"), {0x80FF}), (std::vector<double>{128}));
  EXPECT_EQ(run(mover("cp2Bbuf2internalHQ"), {0x80FF}), (std::vector<double>{1031}));
  EXPECT_EQ(run(mover("cp1Bbuf2internal2B_ex"), {255}), (std::vector<double>{65535}));
  EXPECT_EQ(run(mover("cp1Binternal2buf2B_ex"), {65535}), (std::vector<double>{255}));
}

// Floats clamp to 0..1 before they are scaled, and NaN counts as 0, so the
// conversion to an integer is defined for anything a caller passes.
TEST(AlignedMovers, FloatInputClampsAndRounds) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The float values are scaled by 255 and rounded to nearest: 0.998 gives 254.49 and so 254,
  // 0.002 gives 0.51 and so 1, and 0.5 gives 127.5 and so 128. NaN, -inf and negative values give
  // 0; inf, 1e30 and values just above 1 give 255.
  const std::vector<double> in = {1.0, 0.998, 0.002, 1.0000001, -0.1, 0.5, nan, inf, -inf, 1e30};
  EXPECT_EQ(run(mover("cp4Bbuf2internal"), in),
            (std::vector<double>{255, 254, 1, 255, 0, 128, 0, 255, 0, 255}));
  EXPECT_EQ(run(mover("cpComp4Bbuf2internal"), in),
            (std::vector<double>{255, 254, 1, 255, 0, 128, 0, 255, 0, 255}));
  // High precision keeps the 8-bit resolution of the float: 254 widened.
  EXPECT_EQ(run(mover("cp4Bbuf2internalHQ"), in),
            (std::vector<double>{2047, 2039, 8, 2047, 0, 1028, 0, 2047, 0, 2047}));
  // Every float that is k / 255 comes back from the normal slot unchanged.
  std::vector<double> unit(256);
  // Values are stored as the float nearest k / 255, the same rounding the output mover produces,
  // so an exact comparison is valid.
  for (int k = 0; k < 256; ++k) unit[k] = static_cast<float>(k / 255.0);
  EXPECT_EQ(run(mover("cp2Binternal2buf4B"), run(mover("cp4Bbuf2internal"), unit)), unit);
}

// Every mover, every count around the unrolled width, steps 1 and 3: each
// pixel converts like a lone pixel, the slots around the moved one keep their
// bytes, and nothing outside either buffer is touched.
TEST(AlignedMovers, CountsStepsAndBounds) {
  // Count 0 must touch nothing; 1023 to 1025 cover long runs and their remainders.
  const long counts[] = {0, 1, 3, 4, 5, 7, 8, 9, 16, 17, 1023, 1024, 1025};
  for (const Mover& m : kMovers) {
    SCOPED_TRACE(m.name);
    for (long step : {1L, 3L}) {
      for (long n : counts) {
        SCOPED_TRACE(testing::Message() << "count " << n << " step " << step);
        // A stepped run covers (n-1) × step + 1 samples; for n = 4, step 3 and 16-bit samples that
        // is 10 samples, 20 bytes.
        const size_t caller_bytes = n == 0 ? 0 : size_t((n - 1) * step + 1) * m.sample_bytes;
        const size_t pixel_bytes = size_t(m.slots) * m.slot_bytes;
        // The run starts at the slot address and ends right after the last
        // pixel's slot, so the buffer has no slack on either side.
        const size_t run_bytes = n == 0 ? 0 : size_t(n - 1) * pixel_bytes + m.slot_bytes;
        // The test relies on guards_intact to show whether a mover wrote before or after its
        // buffer.
        GuardedBuffer caller(caller_bytes), run(run_bytes);
        // Deterministic content on both sides; floats span and exceed 0..1.
        for (size_t i = 0; i < caller_bytes; ++i) caller.data()[i] = uint8_t(i * 37 + 11);
        if (m.sample_bytes == 4)
          for (size_t i = 0; i < caller_bytes / 4; ++i) {
            // (i % 23 - 3) / 16 ranges from -3/16 to 19/16, so clamping at both ends is exercised.
            float f = static_cast<float>(int(i % 23) - 3) / 16.0f;
            std::memcpy(caller.data() + 4 * i, &f, 4);
          }
        // Masking each byte to 0..7 keeps every 16-bit slot at most 0x0707, inside the 11-bit
        // range.
        for (size_t i = 0; i < run_bytes; ++i) run.data()[i] = uint8_t(i * 13 + 5) & 0x07;
        std::vector<uint8_t> caller_before(caller.data(), caller.data() + caller_bytes);
        std::vector<uint8_t> run_before(run.data(), run.data() + run_bytes);
        m.call(caller.data(), run.data(), n, step);
        EXPECT_TRUE(caller.guards_intact());
        EXPECT_TRUE(run.guards_intact());
        // Each pixel against a lone conversion of the same sample and slot.
        bool all_same = true;
        for (long k = 0; k < n && all_same; ++k) {
          // Pixel k's moved slot begins its pixel in the run because the run starts at the slot
          // address.
          const size_t at_sample = size_t(k * step) * m.sample_bytes, at_slot = k * pixel_bytes;
          uint8_t lone_sample[4], lone_slot[2];
          std::memcpy(lone_sample, caller_before.data() + at_sample, m.sample_bytes);
          std::memcpy(lone_slot, run_before.data() + at_slot, m.slot_bytes);
          // The lone call works on copies of the original bytes, so it sees the same input as the
          // full call did.
          m.call(lone_sample, lone_slot, 1, 1);
          all_same = m.dir == Dir::kIn
                         ? std::memcmp(lone_slot, run.data() + at_slot, m.slot_bytes) == 0
                         : std::memcmp(lone_sample, caller.data() + at_sample, m.sample_bytes) == 0;
        }
        EXPECT_TRUE(all_same);
        // Nothing but the moved samples or slots changed.
        bool others_kept = true;
        if (m.dir == Dir::kIn) {
          for (size_t i = 0; i < run_bytes; ++i)
            if ((i % pixel_bytes) >= size_t(m.slot_bytes))
              others_kept = others_kept && run.data()[i] == run_before[i];
          others_kept =
              others_kept && std::equal(caller_before.begin(), caller_before.end(), caller.data());
        } else {
          // With step 1 the pitch equals the sample size, so no gap bytes exist to check.
          const size_t sample_pitch = size_t(step) * m.sample_bytes;
          for (size_t i = 0; i < caller_bytes; ++i)
            if ((i % sample_pitch) >= size_t(m.sample_bytes))
              others_kept = others_kept && caller.data()[i] == caller_before[i];
          others_kept = others_kept && std::equal(run_before.begin(), run_before.end(), run.data());
        }
        EXPECT_TRUE(others_kept);
      }
    }
  }
}

TEST(AlignedMovers, FloatWorkBuffers) {
  const uint16_t slots[10] = {0, 1, 255, 2047, 65535, 7, 8, 9, 10, 11};
  float floats[10];
  // Count 1 with the _ex form converts one pixel of ten slots; the values keep their magnitude,
  // 65535 included.
  MV(cpinternal2floatbuffer_ex)(slots, floats, 1);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(floats[k], float(slots[k]));
  const float back_in[8] = {
      2046.6f, 2046.4f, -5.0f,   70000.0f, std::numeric_limits<float>::quiet_NaN(),
      0.5f,    0.49f,   65534.6f};
  uint16_t back[8];
  // Count 2 of four-slot pixels converts 8 floats. They round to nearest (2046.6 gives 2047, 0.49
  // gives 0, 0.5 gives 1), clamp to 0..65535, and NaN gives 0.
  MV(cpfloat2internalbuffer)(back_in, back, 2);
  const uint16_t want[8] = {2047, 2046, 0, 65535, 0, 1, 0, 65535};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(back[k], want[k]) << k;
  float four[8];
  MV(cpinternal2floatbuffer)(want, four, 2);
  EXPECT_EQ(four[0], 2047.0f);
  uint16_t ten[20];
  float ten_in[20];
  for (int k = 0; k < 20; ++k) ten_in[k] = k + 0.5f;
  MV(cpfloat2internalbuffer_ex)(ten_in, ten, 2);
  // Count 2 of ten-slot pixels converts 20 floats; each k + 0.5 rounds up to k + 1.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(ten[k], k + 1);
}

}  // namespace
