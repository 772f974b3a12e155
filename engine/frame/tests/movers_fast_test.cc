// The vector loops of the aligned and colour-record movers against plain
// per-value loops written here, over random data, every step the loops
// specialise plus odd ones, and counts around each vector width. Buffers end
// exactly at the last sample or slot a call may touch, so a vector step that
// reads or writes past the run is caught by the guard zones (and by
// AddressSanitizer where present); values the mover must leave alone are
// random too, so a blend that loses them shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/movers_aligned.h"
#include "frame/movers_color.h"
#include "frame/pixel_layout.h"
#include "movers_test_support.h"
#include "zyl_result.h"

namespace {

using tw::test::GuardedBuffer;

// Zero runs each mover with two empty buffers, and the other counts sit on and just past small
// powers of two, so a run can fill whole vector steps exactly, leave a remainder, or be shorter
// than one step.
const long kCounts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 16, 17, 31, 64, 67};

// Expected widening for the HQ out movers and for XYZ record output: the value is shifted left 5
// and its top bits are copied into the low 5. So 2047 gives 0xFFE0 | 0x1F = 65535, and 0 stays 0.
unsigned widen11(unsigned s) { return ((s << 5) | (s >> 6)) & 0xFFFF; }

// An integer aligned mover behind one call shape, with the conversion written
// out independently.
struct Aligned {
  const char* name;
  // True when the mover reads caller samples and writes run slots. This decides which of the two
  // buffers the reference loop changes.
  bool in;
  int sample_bytes;  // caller side
  int slot_bytes;    // 2 word, 1 compact
  // Slots per pixel in the run, 4 for the plain movers and 10 for the _ex ones. Successive pixels
  // lie this many slots apart.
  int slots;
  // Adapter built by the table macros; it also checks the mover's return value, so a nonzero
  // result shows up as a test failure.
  void (*call)(void* caller, void* slot, long count, long step);
  // Reference conversion of one source value into one destination value, applied by the plain loop
  // in the test.
  unsigned (*expected)(unsigned v);
};

// Builds an entry for a caller-to-run mover: the caller buffer is the const source and the slot
// pointer the destination. The capture-free lambdas convert to the struct's function pointers, and
// sizeof(Sample) and sizeof(Slot) become the element sizes the test indexes by.
#define TW_IN(fn, Sample, Slot, slots, expr)                                                  \
  Aligned {                                                                                   \
#fn, true, sizeof(Sample), sizeof(Slot), slots,                                           \
        [](void* c, void* s, long n, long st) {                                               \
          EXPECT_EQ(MV(fn)(static_cast<const Sample*>(c), static_cast<Slot*>(s), n, st), 0); \
        },                                                                                    \
        [](unsigned v) -> unsigned { return expr; }                                           \
  }
// Like TW_IN with the roles swapped: the run slots are the const source and the caller samples the
// destination, so the mover takes its arguments in the opposite order.
#define TW_OUT(fn, Sample, Slot, slots, expr)                                                 \
  Aligned {                                                                                   \
#fn, false, sizeof(Sample), sizeof(Slot), slots,                                          \
        [](void* c, void* s, long n, long st) {                                               \
          EXPECT_EQ(MV(fn)(static_cast<const Slot*>(s), static_cast<Sample*>(c), n, st), 0); \
        },                                                                                    \
        [](unsigned v) -> unsigned { return expr; }                                           \
  }

// Each row pairs a mover with its formula. For example, the 1-byte HQ in mover maps byte 255 to
// (255 << 3) | (255 >> 5) = 2047, and the HQ out mover maps slot 2047 back to (2047 >> 3) & 0xFF =
// 255.
const Aligned kAligned[] = {
    TW_IN(cp1Bbuf2internal, uint8_t, uint16_t, 4, v),
    TW_IN(cp1Bbuf2internalHQ, uint8_t, uint16_t, 4, (v << 3) | (v >> 5)),
    TW_IN(cp1Bbuf2internal2B, uint8_t, uint16_t, 4, v * 257),
    TW_IN(cpComp1Bbuf2internal, uint8_t, uint8_t, 4, v),
    TW_IN(cp1Bbuf2internal_ex, uint8_t, uint16_t, 10, v),
    TW_IN(cp2Bbuf2internal, uint16_t, uint16_t, 4, v >> 8),
    TW_IN(cp2Bbuf2internalHQ, uint16_t, uint16_t, 4, v >> 5),
    TW_IN(cpDirect2Bbuf2internal, uint16_t, uint16_t, 4, v),
    TW_IN(cp2Bbuf2internal2B, uint16_t, uint16_t, 4, v),
    TW_IN(cpComp2Bbuf2internal, uint16_t, uint8_t, 4, v >> 8),
    TW_IN(cp2Bbuf2internalHQ_ex, uint16_t, uint16_t, 10, v >> 5),
    TW_OUT(cp1Binternal2buf, uint8_t, uint16_t, 4, v & 0xFF),
    TW_OUT(cp1Binternal2bufHQ, uint8_t, uint16_t, 4, (v >> 3) & 0xFF),
    TW_OUT(cp1Binternal2buf2B, uint8_t, uint16_t, 4, v >> 8),
    TW_OUT(cpComp1Binternal2buf, uint8_t, uint8_t, 4, v),
    TW_OUT(cp1Binternal2buf_ex, uint8_t, uint16_t, 10, v & 0xFF),
    TW_OUT(cp2Binternal2buf, uint16_t, uint16_t, 4, (v * 257) & 0xFFFF),
    TW_OUT(cp2Binternal2bufHQ, uint16_t, uint16_t, 4, widen11(v)),
    TW_OUT(cpDirect2Binternal2buf, uint16_t, uint16_t, 4, v),
    TW_OUT(cp2Binternal2buf2B, uint16_t, uint16_t, 4, v),
    TW_OUT(cpComp2Binternal2buf, uint16_t, uint8_t, 4, v * 257),
    TW_OUT(cp2Binternal2bufHQ_ex, uint16_t, uint16_t, 10, widen11(v)),
};
#undef TW_IN
#undef TW_OUT

// Reads one 1- or 2-byte value in host byte order; memcpy avoids assuming the address is aligned
// for uint16_t.
unsigned get(const uint8_t* p, int bytes) {
  if (bytes == 1) return *p;
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}
// Writes v truncated to the element size, mirroring get.
void put(uint8_t* p, int bytes, unsigned v) {
  if (bytes == 1) {
    *p = uint8_t(v);
  } else {
    uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
  }
}

// Every slot of a pixel, every step the movers specialise (1, 3, 4) and two
// they do not, every count of kCounts.
TEST(FastMovers, AlignedMatchPlainLoop) {
  // A fixed seed makes a failing combination repeat on every run.
  std::mt19937 random(20261214);
  for (const Aligned& m : kAligned) {
    SCOPED_TRACE(m.name);
    // The step is the stride between caller samples, counted in samples.
    for (long step : {1L, 2L, 3L, 4L, 5L}) {
      for (int slot = 0; slot < m.slots; ++slot) {
        for (long count : kCounts) {
          SCOPED_TRACE("step " + std::to_string(step) + " slot " + std::to_string(slot) +
                       " count " + std::to_string(count));
          // The caller buffer ends at the last sample, the run at the slot
          // of the last pixel.
          const size_t caller_size = count ? size_t((count - 1) * step + 1) * m.sample_bytes : 0;
          // Example: count 3 at step 2 with 2-byte samples gives a caller buffer of ((3 - 1) * 2 +
          // 1) * 2 = 10 bytes. With 4 two-byte slots at slot 1, the run needs ((3 - 1) * 4 + 1 +
          // 1) * 2 = 20 bytes, ending right after the last slot the call may touch.
          const size_t run_size = count ? size_t((count - 1) * m.slots + slot + 1) * m.slot_bytes : 0;
          GuardedBuffer caller(caller_size), run(run_size);
          // Both buffers are random, so stepped-over samples and the other slots of each pixel
          // hold values a stray write would change.
          for (size_t i = 0; i < caller_size; ++i) caller.data()[i] = uint8_t(random());
          for (size_t i = 0; i < run_size; ++i) run.data()[i] = uint8_t(random());
          // The reference loop reads only these snapshots, so it still uses the original values
          // even if the mover writes into its source.
          std::vector<uint8_t> caller_before(caller.data(), caller.data() + caller_size);
          std::vector<uint8_t> run_before(run.data(), run.data() + run_size);
          // The run buffer starts at the pixel; the mover gets the slot.
          uint8_t* slot0 = run.data() + slot * m.slot_bytes;
          // The expected images start as full copies, so every byte the mover must leave alone,
          // including gaps between stepped samples and the pixel's other slots, is checked to be
          // unchanged.
          std::vector<uint8_t> caller_want = caller_before, run_want = run_before;
          for (long i = 0; i < count; ++i) {
            const size_t c = size_t(i * step) * m.sample_bytes;
            const size_t s = size_t(i * m.slots + slot) * m.slot_bytes;
            if (m.in)
              put(run_want.data() + s, m.slot_bytes, m.expected(get(&caller_before[c], m.sample_bytes)));
            else
              put(caller_want.data() + c, m.sample_bytes, m.expected(get(&run_before[s], m.slot_bytes)));
          }
          // With count 0 the run buffer is empty and slot0 would already point past its end, so
          // the base pointer is passed instead.
          m.call(caller.data(), count ? slot0 : run.data(), count, step);
          EXPECT_TRUE(caller.guards_intact());
          EXPECT_TRUE(run.guards_intact());
          EXPECT_EQ(std::vector<uint8_t>(caller.data(), caller.data() + caller_size), caller_want);
          EXPECT_EQ(std::vector<uint8_t>(run.data(), run.data() + run_size), run_want);
          // Stops at the first failing combination so one fault does not flood the log with
          // thousands of repeats.
          if (HasFailure()) return;
        }
      }
    }
  }
}

// The zylColor16 record movers, whose record is the four-slot pixel lane for
// lane.
enum class Precision { kNormal, kHigh, kCompact, kFull16 };
// In and out movers for one precision of colour records; the last argument of each is the colour
// space code.
struct RecordMover {
  const char* name;
  Precision precision;
  int (*in)(const zylColor16*, void*, long, unsigned long);
  int (*out)(const void*, zylColor16*, long, unsigned long);
};

// The compact entry moves bytes into the run; the other three move 16-bit slots.
const RecordMover kRecordMovers[] = {
    {"normal", Precision::kNormal,
     [](const zylColor16* c, void* r, long n, unsigned long code) {
       return MV(cpColor2internal)(c, static_cast<uint16_t*>(r), n, code);
     },
     [](const void* r, zylColor16* c, long n, unsigned long code) {
       return MV(cpinternal2Color)(static_cast<const uint16_t*>(r), c, n, code);
     }},
    {"high precision", Precision::kHigh,
     [](const zylColor16* c, void* r, long n, unsigned long code) {
       return MV(cpColor2internalHQ)(c, static_cast<uint16_t*>(r), n, code);
     },
     [](const void* r, zylColor16* c, long n, unsigned long code) {
       return MV(cpinternal2ColorHQ)(static_cast<const uint16_t*>(r), c, n, code);
     }},
    {"compact", Precision::kCompact,
     [](const zylColor16* c, void* r, long n, unsigned long code) {
       return MV(cpCompColor2internal)(c, static_cast<uint8_t*>(r), n, code);
     },
     [](const void* r, zylColor16* c, long n, unsigned long code) {
       return MV(cpCompinternal2Color)(static_cast<const uint8_t*>(r), c, n, code);
     }},
    {"16-bit", Precision::kFull16,
     [](const zylColor16* c, void* r, long n, unsigned long code) {
       return MV(cpColor2internal2B)(c, static_cast<uint16_t*>(r), n, code);
     },
     [](const void* r, zylColor16* c, long n, unsigned long code) {
       return MV(cpinternal2Color2B)(static_cast<const uint16_t*>(r), c, n, code);
     }},
};

// Expected slot for one record channel v. Normal precision keeps the top byte (0xABCD >> 8 =
// 0xAB), except for XYZ, which like high precision keeps 11 bits (65535 >> 5 = 2047). The 16-bit
// mover passes v through.
unsigned record_in(Precision p, bool xyz, unsigned v) {
  switch (p) {
    case Precision::kNormal: return xyz ? v >> 5 : v >> 8;
    case Precision::kHigh: return v >> 5;
    case Precision::kCompact: return v >> 8;
    case Precision::kFull16: return v;
  }
  return 0;
}
// Expected record channel for one slot s. Bytes widen by 257 (0xAB * 257 = 0xABAB) and 11-bit
// slots through widen11. The compact product needs no mask because a byte times 257 fits in 16
// bits.
unsigned record_out(Precision p, bool xyz, unsigned s) {
  switch (p) {
    case Precision::kNormal: return xyz ? widen11(s) : (s * 257) & 0xFFFF;
    case Precision::kHigh: return widen11(s);
    case Precision::kCompact: return s * 257;
    case Precision::kFull16: return s;
  }
  return 0;
}

TEST(FastMovers, ColourRecordsMatchPlainLoop) {
  // channels is how many record channels are moved, and xyz selects the 11-bit path at normal
  // precision. clears_channel3 marks spaces whose out mover writes 0 into record channel 3.
  struct Code {
    const char* code;
    int channels;
    bool xyz;
    bool clears_channel3;
  } codes[] = {
      {"CMYK", 4, false, false}, {"4CLR", 4, false, false}, {"GRAY", 1, false, false},
      {"RGB ", 3, false, true},  {"Lab ", 3, false, true},  {"XYZ ", 3, true, false},
  };
  std::mt19937 random(7);
  for (const RecordMover& m : kRecordMovers) {
    SCOPED_TRACE(m.name);
    // Compact runs use 1-byte slots, the others 2-byte slots.
    const int slot_bytes = m.precision == Precision::kCompact ? 1 : 2;
    for (const Code& code : codes) {
      SCOPED_TRACE(code.code);
      // The four characters are packed into the code with the first character in the highest byte.
      const unsigned long space = (unsigned long)(uint8_t(code.code[0])) << 24 |
                                  uint8_t(code.code[1]) << 16 | uint8_t(code.code[2]) << 8 |
                                  uint8_t(code.code[3]);
      // Channels fill the last slots of the four-slot pixel: gray goes to slot 3, three-channel
      // spaces to slots 1..3. Slots before first keep their random values.
      const int first = 4 - code.channels;
      for (long count : kCounts) {
        SCOPED_TRACE(count);
        const size_t run_size = size_t(count) * 4 * slot_bytes;
        const size_t record_size = size_t(count) * sizeof(zylColor16);
        GuardedBuffer run(run_size), records(record_size);
        for (size_t i = 0; i < run_size; ++i) run.data()[i] = uint8_t(random());
        for (size_t i = 0; i < record_size; ++i) records.data()[i] = uint8_t(random());
        std::vector<uint8_t> run_before(run.data(), run.data() + run_size);
        std::vector<uint8_t> records_before(records.data(), records.data() + record_size);

        // Records into the run.
        std::vector<uint8_t> run_want = run_before;
        for (long i = 0; i < count; ++i)
          for (int c = 0; c < code.channels; ++c) {
            // Record i's channel c is the 2 bytes at i * 8 + c * 2, each record being four 2-byte
            // channels.
            unsigned v = get(&records_before[i * 8 + c * 2], 2);
            put(&run_want[size_t(i * 4 + first + c) * slot_bytes], slot_bytes,
                record_in(m.precision, code.xyz, v));
          }
        EXPECT_EQ(m.in(records.as<zylColor16>(), run.data(), count, space), zylOK);
        EXPECT_EQ(std::vector<uint8_t>(run.data(), run.data() + run_size), run_want);

        // And a run of random slots back into the records.
        for (size_t i = 0; i < run_size; ++i) run.data()[i] = run_before[i];
        // The baseline is records_before, so the in call must not have changed the records.
        std::vector<uint8_t> records_want = records_before;
        for (long i = 0; i < count; ++i) {
          for (int c = 0; c < code.channels; ++c) {
            unsigned s = get(&run_before[size_t(i * 4 + first + c) * slot_bytes], slot_bytes);
            put(&records_want[i * 8 + c * 2], 2, record_out(m.precision, code.xyz, s));
          }
          // For RGB and Lab the out mover also zeroes channel 3; gray leaves channels 1..3 as they
          // were and XYZ leaves channel 3.
          if (code.clears_channel3) put(&records_want[i * 8 + 6], 2, 0);
        }
        EXPECT_EQ(m.out(run.data(), records.as<zylColor16>(), count, space), zylOK);
        EXPECT_EQ(std::vector<uint8_t>(records.data(), records.data() + record_size),
                  records_want);
        // The guards are checked once, after both directions, so an overrun in either shows here.
        EXPECT_TRUE(run.guards_intact());
        EXPECT_TRUE(records.guards_intact());
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
