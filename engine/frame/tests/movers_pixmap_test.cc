/*
 * Tests for the pixmap movers, which copy samples between caller pixel maps (zylPixmap or
 * zylExPixmap records) and runs of 4 or 10 slots per pixel, chunk by chunk, forward or in reverse,
 * over the whole map or a rectangular region. make_map builds the records, put and get read and
 * write one sample at a byte offset, sample_value supplies test data and round_trip_value predicts
 * what a sample becomes after going in and back out. The Movers table gives each in/out pair one
 * signature so that a single round-trip test can drive all three pairs. The other tests pin down
 * slot placement, chunk limits, refusals, region and reverse walks, the scale rules, and the match
 * between the four-channel whole-pixel path and the per-channel movers.
 */
#include "frame/movers_pixmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine_fixture.h"
#include "frame/movers_aligned.h"
#include "frame/pixel_layout.h"
#include "movers_test_support.h"
#include "zyl_result.h"

namespace {

using tw::test::GuardedBuffer;
namespace px = tw::px;

class PixmapMovers : public EngineTest {};

// A map of `channels` samples of `bits` in one buffer: interleaved (pixel p,
// channel j at (p * channels + j) * width) or planar (channel j's plane after
// channel j - 1's).
template <class Pixmap>
Pixmap make_map(uint8_t* base, int channels, int bits, uint32_t pixels, bool planar) {
  // Value-initialized, so useRegion, region and rowBytes stay zero and every map walks all pixels
  // unless a test sets a region.
  Pixmap map{};
  // Bytes per sample, rounded up: 8 bits give 1, 16 give 2, 32 give 4, and 12 would give 2.
  const int width = (bits + 7) / 8;
  map.version = 1;
  map.channelCount = uint16_t(channels);
  map.pixelCount = pixels;
  // The step from one pixel to the next within a channel: for example, 3 interleaved 16-bit
  // channels step 6 bytes, and any planar map steps one sample.
  map.bytesPerPixel = uint16_t(planar ? width : width * channels);
  for (int j = 0; j < channels; ++j) {
    // With 29 pixels of 16 bits, planar channel 2 starts at byte 116; interleaved, it starts at
    // byte 4.
    map.channelBase[j] = base + (planar ? size_t(j) * pixels * width : size_t(j) * width);
    map.bitsPerChannel[j] = uint16_t(bits);
  }
  return map;
}

// What one sample becomes after going in and out under moveFlags.
double round_trip_value(int bits, uint32_t flags, double v) {
  const bool composing = flags & px::kMoveComposing, hq = flags & px::kMoveHighPrecision;
  // 8-bit samples come back unchanged under every flag set.
  if (bits == 8) return v;
  if (bits == 16) {
    // Composing keeps the full word. High precision keeps the top 11 bits and widens them again.
    // Otherwise only the top byte survives, repeated: 0x1234 gives 0x12 * 257 = 0x1212.
    unsigned s = unsigned(v);
    if (composing) return s;
    if (hq) return px::widen_11_to_16(s >> 5);
    return (s >> 8) * 257;
  }
  // Float samples are recovered as the nearest of 256 steps. sample_value only produces k / 255,
  // so k comes back exactly.
  unsigned k = unsigned(v * 255.0 + 0.5);
  if (hq)
    return static_cast<float>(px::widen_11_to_16(px::widen_8_to_11(k)) / 65535.0);
  return v;
}

// One in/out mover pair with its run shape: slots per pixel, the most channels it accepts, and
// whether it takes a zylExPixmap (ex_record) or a zylPixmap.
struct Movers {
  const char* name;
  int slots;
  int most_channels;
  // Arguments in order: context, map, run, first pixel, reverse flag, pixels moved (out), chunk
  // size, flags.
  int (*in)(unsigned long*, const void*, uint16_t*, unsigned long, long, long*, long,
            unsigned long);
  // Arguments in order: context, run, map, pixels done (read and advanced), reverse flag, chunk
  // size, flags.
  int (*out)(unsigned long*, const uint16_t*, const void*, unsigned long*, long, long,
             unsigned long);
  bool ex_record;
};

// Wraps both movers in captureless lambdas that decay to the plain function pointers above,
// casting the map back to its record type. The out side always passes 0 as its last argument.
#define TW_PIXMAP_MOVERS(in_fn, out_fn, Pixmap, slots, most, ex)                                 \
  Movers {                                                                                       \
#in_fn, slots, most,                                                                           \
        [](unsigned long* c, const void* m, uint16_t* r, unsigned long s, long rev, long* moved,   \
           long chunk, unsigned long f) {                                                          \
          return MV(in_fn)(c, static_cast<const Pixmap*>(m), r, s, rev, moved, chunk, f);          \
        },                                                                                         \
        [](unsigned long* c, const uint16_t* r, const void* m, unsigned long* done, long rev,      \
           long chunk, unsigned long f) {                                                          \
          return MV(out_fn)(c, r, static_cast<const Pixmap*>(m), done, rev, chunk, f, 0);          \
        },                                                                                         \
        ex \
  }

// Three pairs: four slots over a zylPixmap, four slots over a zylExPixmap, and ten slots over a
// zylExPixmap.
const Movers kPixmapMovers[] = {
    TW_PIXMAP_MOVERS(cpbuffer2internal, cpinternal2buffer, zylPixmap, 4, 4, false),
    TW_PIXMAP_MOVERS(cpbuffer2internal_nor, cpinternal2buffer_nor, zylExPixmap, 4, 4, true),
    TW_PIXMAP_MOVERS(cpbuffer2internal_ex, cpinternal2buffer_ex, zylExPixmap, 10, 10, true),
};
#undef TW_PIXMAP_MOVERS

// Fills channel j of pixel p with a value on the sample's scale.
double sample_value(int bits, long p, int j) {
  // p = 3, j = 1 gives k = 70: 70 at 8 bits, 70 * 7919 & 0xFFFF = 30042 at 16 bits, and 70 /
  // 255.0f as a float.
  unsigned k = unsigned(p * 11 + j * 37);
  if (bits == 8) return k & 255;
  if (bits == 16) return (k * 7919u) & 0xFFFF;
  // Rounded to float so that the value stored by put and read back by get compares equal to this
  // double.
  return static_cast<float>((k & 255) / 255.0);
}
void put(const void* map_base, int bits, long offset, double v) {
  // memcpy is used for wider samples because interleaved and planar offsets need not be aligned
  // for uint16_t or float.
  uint8_t* p = static_cast<uint8_t*>(const_cast<void*>(map_base)) + offset;
  if (bits == 8)
    *p = uint8_t(v);
  else if (bits == 16) {
    uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
  } else {
    float f = float(v);
    std::memcpy(p, &f, 4);
  }
}
// Reads back with the same width put used; any depth other than 8 or 16 is taken as a float.
double get(const void* map_base, int bits, long offset) {
  const uint8_t* p = static_cast<const uint8_t*>(map_base) + offset;
  if (bits == 8) return *p;
  if (bits == 16) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
  }
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// 1 to 10 channels at 8 bits, 16 bits and float, interleaved and planar,
// into runs chunk by chunk and back into a second map: lossless where the
// scale allows, the leading slots of every pixel left alone, and no byte
// outside the maps or the run touched.
TEST_F(PixmapMovers, RoundTripsEveryDepthAndChannelCount) {
  // The raw 0x1 and 0x2 entries are compact requests with no other flags.
  const uint32_t flag_sets[] = {0, px::kMoveHighPrecision, 0x1, px::kMoveComposing,
                                0x2 | px::kMoveComposing,
                                0x2 | px::kMoveHighPrecision | px::kMoveComposing};
  // 29 pixels in chunks of 8 give calls of 8, 8, 8 and 5, so the short last chunk is covered.
  const uint32_t pixels = 29;
  const long chunk = 8;
  for (const Movers& m : kPixmapMovers) {
    for (int channels = 1; channels <= 10; ++channels) {
      for (int bits : {8, 16, 32}) {
        if (TW_LEGACY && bits == 32 && m.slots == 4) continue;  // no float maps in the legacy build
        for (bool planar : {false, true}) {
          for (uint32_t flags : flag_sets) {
            SCOPED_TRACE(testing::Message() << m.name << " channels " << channels << " bits "
                                            << bits << (planar ? " planar" : " interleaved")
                                            << " flags 0x" << std::hex << flags);
            // 1, 2 or 4 bytes per sample.
            const int width = bits / 8;
            GuardedBuffer src(size_t(pixels) * channels * width),
                dst(size_t(pixels) * channels * width);
            // Composing moves 16-bit samples into word slots whatever the
            // compact request says.
            const bool compact = (flags & px::kMoveCompactMask) &&
                                 !(flags & px::kMoveHighPrecision) &&
                                 !((flags & px::kMoveComposing) && bits == 16);
            // Compact runs hold one byte per slot, other runs a uint16_t word: 8 pixels of 10 word
            // slots take 160 bytes.
            GuardedBuffer run(size_t(chunk) * m.slots * (compact ? 1 : 2));
            // The ex records are always built and used to address samples for put and get, since
            // the four-slot records point into the same buffers.
            zylExPixmap s = make_map<zylExPixmap>(src.data(), channels, bits, pixels, planar);
            zylExPixmap d = make_map<zylExPixmap>(dst.data(), channels, bits, pixels, planar);
            zylPixmap s4{}, d4{};
            const void* src_map = &s;
            const void* dst_map = &d;
            // zylPixmap movers get zylPixmap records. Past four channels they get a record
            // carrying only the count and first depth, which must be refused before any channel is
            // read.
            if (!m.ex_record) {
              if (channels <= 4) {
                s4 = make_map<zylPixmap>(src.data(), channels, bits, pixels, planar);
                d4 = make_map<zylPixmap>(dst.data(), channels, bits, pixels, planar);
              } else {
                s4.channelCount = uint16_t(channels);  // a record that cannot hold them
                s4.bitsPerChannel[0] = uint16_t(bits);
              }
              src_map = &s4;
              dst_map = &d4;
            }
            for (uint32_t p = 0; p < pixels; ++p)
              for (int j = 0; j < channels; ++j)
                put(s.channelBase[j], bits, long(p) * s.bytesPerPixel, sample_value(bits, p, j));
            // -1 marks moved as unwritten, so a refusal can be seen to leave it alone.
            long moved = -1;
            // Too many channels for the mover is a map error, and moved stays untouched.
            if (channels > m.most_channels) {
              EXPECT_EQ(m.in(words(), src_map, run.as<uint16_t>(), 0, 0, &moved, chunk, flags),
                        zylErrPixmap);
              EXPECT_EQ(moved, -1);
              continue;
            }
            // The ten-slot pair refuses float samples.
            if (m.slots == 10 && bits == 32) {
              EXPECT_EQ(m.in(words(), src_map, run.as<uint16_t>(), 0, 0, &moved, chunk, flags),
                        zylErrUnsupported);
              continue;
            }
            // Channels fill the last slots of each pixel's group. One channel in four slots starts
            // at slot 3; six channels in ten slots start at slot 4. Every slot before that must
            // stay zero.
            const int first_slot = (m.slots == 10 && channels > 4 ? 10 : 4) - channels;
            unsigned long done = 0;
            for (unsigned long start = 0; start < pixels; start += chunk) {
              // Cleared each chunk, so the leading-slot check sees only what this call wrote.
              std::memset(run.data(), 0, run.size());
              ASSERT_EQ(m.in(words(), src_map, run.as<uint16_t>(), start, 0, &moved, chunk, flags),
                        zylOK);
              // The last chunk starts at 24 and moves 29 - 24 = 5 pixels.
              ASSERT_EQ(moved, std::min<long>(chunk, long(pixels - start)));
              for (long i = 0; i < moved; ++i)
                for (int slot = 0; slot < first_slot; ++slot)
                  ASSERT_EQ(compact ? run.data()[i * m.slots + slot]
                                    : run.as<uint16_t>()[i * m.slots + slot],
                            0);
              // out resumes at done, so done must advance by exactly the pixels just moved in.
              ASSERT_EQ(m.out(words(), run.as<uint16_t>(), dst_map, &done, 0, chunk, flags), zylOK);
              ASSERT_EQ(done, start + moved);
            }
            EXPECT_TRUE(src.guards_intact());
            EXPECT_TRUE(dst.guards_intact());
            EXPECT_TRUE(run.guards_intact());
            // Every sample must match the prediction for its depth and flags.
            for (uint32_t p = 0; p < pixels; ++p)
              for (int j = 0; j < channels; ++j) {
                const double want = round_trip_value(bits, flags, sample_value(bits, p, j));
                ASSERT_EQ(get(d.channelBase[j], bits, long(p) * d.bytesPerPixel), want)
                    << p << "/" << j;
              }
          }
        }
      }
    }
  }
}

TEST_F(PixmapMovers, SlotsOfOneAndSixChannels) {
  uint8_t gray[2] = {10, 20};
  zylExPixmap map = make_map<zylExPixmap>(gray, 1, 8, 2, false);
  uint16_t run[20] = {};
  long moved = 0;
  // One 8-bit channel in four slots lands in slot 3: pixel 0 in run[3] and pixel 1 in run[7].
  ASSERT_EQ(MV(cpbuffer2internal_nor)(words(), &map, run, 0, 0, &moved, 2, 0), zylOK);
  EXPECT_EQ(run[3], 10);
  EXPECT_EQ(run[7], 20);
  uint8_t six[12];
  for (int i = 0; i < 12; ++i) six[i] = uint8_t(i + 1);
  zylExPixmap wide = make_map<zylExPixmap>(six, 6, 8, 2, false);
  std::memset(run, 0, sizeof run);
  // Six channels in ten slots fill slots 4 to 9: pixel 0 in run[4..9] and pixel 1 in run[14..19].
  ASSERT_EQ(MV(cpbuffer2internal_ex)(words(), &wide, run, 0, 0, &moved, 2, 0), zylOK);
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(run[4 + j], j + 1);
    EXPECT_EQ(run[14 + j], j + 7);
  }
  // The sum of two unsigned slots is zero only when both are zero, so slots 0 to 3 of both pixels
  // stay clear.
  for (int s = 0; s < 4; ++s) EXPECT_EQ(run[s] + run[10 + s], 0);
}

TEST_F(PixmapMovers, ChunkLimits) {
  std::vector<uint8_t> pixels(1500, 7);
  zylPixmap map = make_map<zylPixmap>(pixels.data(), 1, 8, 1500, false);
  std::vector<uint16_t> run(4 * 1024, 0xBEEF);
  long moved = 0;
  // A chunk of 1024 starting at 1000 in a 1500-pixel map is cut to the 500 pixels left.
  ASSERT_EQ(MV(cpbuffer2internal)(words(), &map, run.data(), 1000, 0, &moved, 1024, 0), zylOK);
  EXPECT_EQ(moved, 500);
  EXPECT_EQ(run[4 * 499 + 3], 7);
  // Slot 3 of the 501st pixel keeps its fill, so nothing is written past the last pixel.
  EXPECT_EQ(run[4 * 500 + 3], 0xBEEF);
  unsigned long done = 1000;
  // done enters as 1000 and is advanced by the 500 pixels written.
  ASSERT_EQ(MV(cpinternal2buffer)(words(), run.data(), &map, &done, 0, 1024, 0, 0), zylOK);
  EXPECT_EQ(done, 1500u);
  // A start at or past the end moves nothing; before, the count wrapped
  // around and the movers walked far past the map.
  for (unsigned long start : {1500ul, 1501ul, 4000000000ul}) {
    SCOPED_TRACE(start);
    moved = -1;
    // Reverse is set here, so starts past the end are checked on that path as well.
    ASSERT_EQ(MV(cpbuffer2internal)(words(), &map, run.data(), start, 1, &moved, 1024, 0), zylOK);
    EXPECT_EQ(moved, 0);
    done = start;
    ASSERT_EQ(MV(cpinternal2buffer)(words(), run.data(), &map, &done, 1, 1024, 0, 0), zylOK);
    EXPECT_EQ(done, start);
  }
  moved = -1;
  // A negative chunk size moves nothing and is not an error.
  ASSERT_EQ(MV(cpbuffer2internal)(words(), &map, run.data(), 0, 0, &moved, -5, 0), zylOK);
  EXPECT_EQ(moved, 0);
}

// Records the movers refuse, with nothing moved and moved/done untouched.
TEST_F(PixmapMovers, Refusals) {
  uint8_t bytes[64] = {};
  // spoil breaks one field of an otherwise valid map; want is the code both movers must return for
  // it.
  struct Row {
    const char* why;
    void (*spoil)(zylExPixmap& map);
    int slots;  // which mover: 4 (_nor) or 10 (_ex)
    int want;
  } rows[] = {
      {"bits 8, 8, 16", [](zylExPixmap& m) { m.bitsPerChannel[2] = 16; }, 4, zylErrUnsupported},
      {"bits 0 would divide the step by zero",
       [](zylExPixmap& m) {
         for (auto& b : m.bitsPerChannel) b = 0;
       },
       4, zylErrUnsupported},
      {"no channels", [](zylExPixmap& m) { m.channelCount = 0; }, 4, zylErrPixmap},
      {"five channels in a four-slot pixel", [](zylExPixmap& m) { m.channelCount = 5; }, 4,
       zylErrPixmap},
      {"eleven channels", [](zylExPixmap& m) { m.channelCount = 11; }, 10, zylErrPixmap},
      {"region of width 0",
       [](zylExPixmap& m) {
         m.useRegion = 1;
         m.region[0] = 0;
         m.region[2] = 4;
         m.region[1] = m.region[3] = 2;
       },
       4, zylErrPixmap},
      {"region of negative width",
       [](zylExPixmap& m) {
         m.useRegion = 1;
         m.region[2] = 4;
         m.region[1] = 3;
         m.region[3] = 1;
       },
       4, zylErrPixmap},
      {"region of height 0",
       [](zylExPixmap& m) {
         m.useRegion = 1;
         m.region[0] = m.region[2] = 1;
         m.region[3] = 4;
       },
       4, zylErrPixmap},
      {"region smaller than the pixel count",
       [](zylExPixmap& m) {
         m.useRegion = 1;
         m.region[2] = 1;
         m.region[3] = 3;
         m.rowBytes = 12;
       },
       4, zylErrPixmap},
      {"a channel without memory", [](zylExPixmap& m) { m.channelBase[2] = nullptr; }, 4,
       zylErrBadArgument},
      {"float samples in a ten-slot run",
       [](zylExPixmap& m) {
         m.channelCount = 5;
         for (auto& b : m.bitsPerChannel) b = 32;
         m.bytesPerPixel = 20;
       },
       10, zylErrUnsupported},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Three 8-bit interleaved channels of 4 pixels over zeroed bytes.
    zylExPixmap map = make_map<zylExPixmap>(bytes, 3, 8, 4, false);
    // Channels 3 to 9 get a depth and memory, so a row that only raises channelCount is refused
    // for the count alone.
    for (int j = 3; j < 10; ++j) map.bitsPerChannel[j] = 8, map.channelBase[j] = bytes;
    row.spoil(map);
    uint16_t run[40];
    // The 0x5A fill, moved = -1 and done = 2 act as sentinels: a refusal must change none of them,
    // nor the map's bytes.
    std::memset(run, 0x5A, sizeof run);
    long moved = -1;
    unsigned long done = 2;
    auto in = row.slots == 4 ? MV(cpbuffer2internal_nor) : MV(cpbuffer2internal_ex);
    auto out = row.slots == 4 ? MV(cpinternal2buffer_nor) : MV(cpinternal2buffer_ex);
    EXPECT_EQ(in(words(), &map, run, 0, 0, &moved, 4, 0), row.want);
    EXPECT_EQ(out(words(), run, &map, &done, 0, 4, 0, 0), row.want);
    EXPECT_EQ(moved, -1);
    EXPECT_EQ(done, 2u);
    for (uint8_t b : bytes) EXPECT_EQ(b, 0);
    for (uint16_t s : run) EXPECT_EQ(s, 0x5A5A);
  }
  zylPixmap four = make_map<zylPixmap>(bytes, 3, 8, 4, false);
  long moved = -1;
  uint16_t run[16];
  // A null context is refused with its own code.
  EXPECT_EQ(MV(cpbuffer2internal)(nullptr, &four, run, 0, 0, &moved, 4, 0), zylErrNoContext);
  four.channelCount = 5;  // more than its four channel pointers
  EXPECT_EQ(MV(cpbuffer2internal)(words(), &four, run, 0, 0, &moved, 4, 0), zylErrPixmap);
  EXPECT_EQ(moved, -1);
}

// Four interleaved channels take a whole-pixel path; it must give what the
// four channel movers give, slot for slot and byte for byte, also for slot
// values beyond the scale (kept to their low byte or 16 bits as the channel
// movers keep them) and stretches of every length.
TEST_F(PixmapMovers, WholePixelPathMatchesChannelMovers) {
  // Each channel mover behind (caller sample address, slot address, count).
  using Call = void (*)(void* caller, void* slot, long count);
#define TW_CH_IN(fn, Sample, Slot)                                      \
  [](void* c, void* s, long n) {                                        \
    MV(fn)(static_cast<const Sample*>(c), static_cast<Slot*>(s), n, 4); \
  }
#define TW_CH_OUT(fn, Sample, Slot)                                     \
  [](void* c, void* s, long n) {                                        \
    MV(fn)(static_cast<const Slot*>(s), static_cast<Sample*>(c), n, 4); \
  }
  struct Row {
    const char* why;
    uint32_t flags;
    // Whether 8-bit and 16-bit samples land in byte slots for this flag set.
    bool compact8, compact16;
    Call in8, out8, in16, out16;
  } rows[] = {
      {"normal", 0, false, false, TW_CH_IN(cp1Bbuf2internal, uint8_t, uint16_t),
       TW_CH_OUT(cp1Binternal2buf, uint8_t, uint16_t),
       TW_CH_IN(cp2Bbuf2internal, uint16_t, uint16_t),
       TW_CH_OUT(cp2Binternal2buf, uint16_t, uint16_t)},
      {"high precision", 0x10, false, false, TW_CH_IN(cp1Bbuf2internalHQ, uint8_t, uint16_t),
       TW_CH_OUT(cp1Binternal2bufHQ, uint8_t, uint16_t),
       TW_CH_IN(cp2Bbuf2internalHQ, uint16_t, uint16_t),
       TW_CH_OUT(cp2Binternal2bufHQ, uint16_t, uint16_t)},
      {"composing", 0x4000, false, false, TW_CH_IN(cp1Bbuf2internal, uint8_t, uint16_t),
       TW_CH_OUT(cp1Binternal2buf, uint8_t, uint16_t),
       TW_CH_IN(cpDirect2Bbuf2internal, uint16_t, uint16_t),
       TW_CH_OUT(cpDirect2Binternal2buf, uint16_t, uint16_t)},
      {"compact", 0x1, true, true, TW_CH_IN(cpComp1Bbuf2internal, uint8_t, uint8_t),
       TW_CH_OUT(cpComp1Binternal2buf, uint8_t, uint8_t),
       TW_CH_IN(cpComp2Bbuf2internal, uint16_t, uint8_t),
       TW_CH_OUT(cpComp2Binternal2buf, uint16_t, uint8_t)},
      {"compact while composing", 0x2 | 0x4000, true, false,
       TW_CH_IN(cpComp1Bbuf2internal, uint8_t, uint8_t),
       TW_CH_OUT(cpComp1Binternal2buf, uint8_t, uint8_t),
       TW_CH_IN(cpDirect2Bbuf2internal, uint16_t, uint16_t),
       TW_CH_OUT(cpDirect2Binternal2buf, uint16_t, uint16_t)},
      // A high-precision or XYZ-side composition runs word kernels: 8-bit
      // samples go to word slots at the side's scale, never to compact bytes.
      {"compact while composing at high precision", 0x2 | 0x10 | 0x4000, false, false,
       TW_CH_IN(cp1Bbuf2internalHQ, uint8_t, uint16_t),
       TW_CH_OUT(cp1Binternal2bufHQ, uint8_t, uint16_t),
       TW_CH_IN(cpDirect2Bbuf2internal, uint16_t, uint16_t),
       TW_CH_OUT(cpDirect2Binternal2buf, uint16_t, uint16_t)},
      {"compact while composing, XYZ source", 0x2 | 0x1000 | 0x4000, false, false,
       TW_CH_IN(cp1Bbuf2internalHQ, uint8_t, uint16_t),
       TW_CH_OUT(cp1Binternal2buf, uint8_t, uint16_t),
       TW_CH_IN(cpDirect2Bbuf2internal, uint16_t, uint16_t),
       TW_CH_OUT(cpDirect2Binternal2buf, uint16_t, uint16_t)},
      {"compact while composing, XYZ destination", 0x2 | 0x2000 | 0x4000, false, false,
       TW_CH_IN(cp1Bbuf2internal, uint8_t, uint16_t),
       TW_CH_OUT(cp1Binternal2bufHQ, uint8_t, uint16_t),
       TW_CH_IN(cpDirect2Bbuf2internal, uint16_t, uint16_t),
       TW_CH_OUT(cpDirect2Binternal2buf, uint16_t, uint16_t)},
  };
#undef TW_CH_IN
#undef TW_CH_OUT
  for (const Row& row : rows) {
    for (int bits : {8, 16}) {
      for (uint32_t pixels : {1u, 7u, 9u, 37u}) {
        SCOPED_TRACE(testing::Message()
                     << row.why << ", " << bits << " bits, " << pixels << " pixels");
        const int width = bits / 8;
        const bool compact = bits == 8 ? row.compact8 : row.compact16;
        std::vector<uint8_t> src(pixels * 4 * width), got_map(src.size()), want_map(src.size());
        // Varied source bytes, so any misplaced byte or channel shows up in the comparison.
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 97 + 5);
        zylPixmap map = make_map<zylPixmap>(src.data(), 4, bits, pixels, false);
        // Both runs start with the same fill, so slots a path leaves unwritten must match too.
        std::vector<uint16_t> got(pixels * 4, 0x7777), want(pixels * 4, 0x7777);
        long moved = 0;
        ASSERT_EQ(
            MV(cpbuffer2internal)(words(), &map, got.data(), 0, 0, &moved, long(pixels), row.flags),
            zylOK);
        for (int j = 0; j < 4; ++j) {
          // In a compact run, slot j of pixel 0 is byte j; otherwise it is word j.
          void* slot = compact ? static_cast<void*>(reinterpret_cast<uint8_t*>(want.data()) + j)
                               : want.data() + j;
          (bits == 8 ? row.in8 : row.in16)(src.data() + j * width, slot, pixels);
        }
        EXPECT_EQ(got, want);
        // Out of a run of arbitrary words.
        for (size_t i = 0; i < got.size(); ++i) got[i] = want[i] = uint16_t(i * 40503u + 17);
        zylPixmap out = make_map<zylPixmap>(got_map.data(), 4, bits, pixels, false);
        unsigned long done = 0;
        ASSERT_EQ(
            MV(cpinternal2buffer)(words(), got.data(), &out, &done, 0, long(pixels), row.flags, 0),
            zylOK);
        for (int j = 0; j < 4; ++j) {
          void* slot = compact ? static_cast<void*>(reinterpret_cast<uint8_t*>(want.data()) + j)
                               : want.data() + j;
          (bits == 8 ? row.out8 : row.out16)(want_map.data() + j * width, slot, pixels);
        }
        EXPECT_EQ(got_map, want_map);
      }
    }
  }
}

// A region 100 pixels wide at left 10, top 5; a chunk of 250 at start 80
// takes 20 pixels of row 5 from column 90, rows 6 and 7 whole and 30 pixels
// of row 8, in that order, for byte and float samples alike.
TEST_F(PixmapMovers, RegionWalk) {
  for (int bits : {8, 32}) {
    if (TW_LEGACY && bits == 32) continue;
    SCOPED_TRACE(bits);
    // Frame rows are 128 pixels of two channels: 256 bytes for byte samples and 1024 for floats.
    const int width = bits / 8, row_bytes = 128 * 2 * width;
    GuardedBuffer frame(size_t(row_bytes) * 10);
    // Channel 0 holds the row, channel 1 the column of every frame pixel.
    for (int r = 0; r < 10; ++r)
      for (int c = 0; c < 128; ++c) {
        // Float samples hold r / 255 and c / 255, which the normal scale brings back as r and c in
        // the slots.
        put(frame.data(), bits, r * row_bytes + c * 2 * width, bits == 8 ? r : r / 255.0f);
        put(frame.data(), bits, r * row_bytes + c * 2 * width + width, bits == 8 ? c : c / 255.0f);
      }
    // pixelCount 400 equals the region's 4 rows (5 to 8) of 100 columns (10 to 109).
    zylPixmap map = make_map<zylPixmap>(frame.data(), 2, bits, 400, false);
    map.useRegion = 1;
    map.rowBytes = row_bytes;
    map.region[0] = 5;
    map.region[1] = 10;
    map.region[2] = 9;
    map.region[3] = 110;
    std::vector<uint16_t> run(4 * 250);
    long moved = 0;
    ASSERT_EQ(MV(cpbuffer2internal)(words(), &map, run.data(), 80, 0, &moved, 250, 0), zylOK);
    ASSERT_EQ(moved, 250);
    for (long i = 0; i < 250; ++i) {
      const long p = 80 + i;
      // Two channels fill slots 2 and 3. Pixel 80 is at row 5, column 90; pixel 100 at row 6,
      // column 10; pixel 329 at row 8, column 39.
      ASSERT_EQ(run[4 * i + 2], 5 + p / 100) << i;
      ASSERT_EQ(run[4 * i + 3], 10 + p % 100) << i;
    }
    // And back: the same pixels of a cleared frame get written.
    GuardedBuffer copy(frame.size(), 0xEE);
    map.channelBase[0] = copy.data();
    map.channelBase[1] = copy.data() + width;
    unsigned long done = 80;
    ASSERT_EQ(MV(cpinternal2buffer)(words(), run.data(), &map, &done, 0, 250, 0, 0), zylOK);
    EXPECT_EQ(done, 330u);
    for (int r = 0; r < 10; ++r)
      for (int c = 0; c < 128; ++c) {
        // p is the pixel's position in the region walk; it is checked only for pixels inside the
        // region.
        const long p = (r - 5) * 100 + (c - 10);
        const bool inside = r >= 5 && c >= 10 && c < 110 && p >= 80 && p < 330;
        const long at = r * row_bytes + c * 2 * width;
        if (inside) {
          ASSERT_EQ(get(copy.data(), bits, at), get(frame.data(), bits, at));
        } else {
          for (int b = 0; b < 2 * width; ++b) ASSERT_EQ(copy.data()[at + b], 0xEE) << r << "," << c;
        }
      }
    EXPECT_TRUE(frame.guards_intact());
    EXPECT_TRUE(copy.guards_intact());
  }
}

// Reverse chunks of 4 over 10 pixels: 6..9, then 2..5, then 0..1, each in
// ascending order in the run and written back to where it came from.
TEST_F(PixmapMovers, ReverseWalk) {
  uint8_t src[10], dst[10] = {};
  for (int i = 0; i < 10; ++i) src[i] = uint8_t(i);
  zylPixmap in = make_map<zylPixmap>(src, 1, 8, 10, false);
  zylPixmap out = make_map<zylPixmap>(dst, 1, 8, 10, false);
  const int first[] = {6, 2, 0};
  unsigned long start = 0, done = 0;
  for (int k = 0; k < 3; ++k) {
    uint16_t run[16] = {};
    long moved = 0;
    // start counts pixels already moved; with reverse set, each chunk comes from the end of what
    // remains, as 6..9, then 2..5, then 0..1.
    ASSERT_EQ(MV(cpbuffer2internal)(words(), &in, run, start, 1, &moved, 4, 0), zylOK);
    // Within a chunk, the run still holds pixels in ascending order.
    for (long i = 0; i < moved; ++i) EXPECT_EQ(run[4 * i + 3], first[k] + i);
    start += moved;
    // done counts pixels written so far, so each chunk goes back to where it came from.
    ASSERT_EQ(MV(cpinternal2buffer)(words(), run, &out, &done, 1, 4, 0, 0), zylOK);
  }
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(std::memcmp(src, dst, 10), 0);
}

// The scale of each side by moveFlags.
TEST_F(PixmapMovers, ScaleRules) {
  uint8_t v[1] = {128};
  zylPixmap map = make_map<zylPixmap>(v, 1, 8, 1, false);
  struct Row {
    const char* why;
    uint32_t flags;
    int in_slot;        // what 128 becomes
    bool in_compact;    // lands in a compact byte
    uint16_t out_slot;  // slot value written back out as ...
    int out_value;      // ... this byte
  } rows[] = {
      {"normal", 0, 128, false, 200, 200},
      {"high precision", 0x10, 1028, false, 1600, 200},
      {"XYZ source: input on 11 bits, output normal", 0x1000, 1028, false, 200, 200},
      {"XYZ destination: input normal, output on 11 bits", 0x2000, 128, false, 1600, 200},
      {"compact request", 0x1, 128, true, 200, 200},
      {"compact request with an XYZ destination stays in words", 0x1 | 0x2000, 128, false, 1600,
       200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    uint16_t run[4] = {};
    long moved = 0;
    ASSERT_EQ(MV(cpbuffer2internal)(words(), &map, run, 0, 0, &moved, 1, row.flags), zylOK);
    // A compact run of one pixel keeps slot 3 in byte 3.
    if (row.in_compact)
      EXPECT_EQ(reinterpret_cast<uint8_t*>(run)[3], row.in_slot);
    else
      EXPECT_EQ(run[3], row.in_slot);
    uint8_t byte[1] = {0};
    zylPixmap out = make_map<zylPixmap>(byte, 1, 8, 1, false);
    // The out side is fed a chosen slot value rather than the in result, so each side's scale is
    // checked on its own.
    uint16_t back[4] = {0, 0, 0, row.out_slot};
    // For compact rows, the out mover reads slot 3 from byte 3.
    if (row.in_compact) reinterpret_cast<uint8_t*>(back)[3] = uint8_t(row.out_slot);
    unsigned long done = 0;
    ASSERT_EQ(MV(cpinternal2buffer)(words(), back, &out, &done, 0, 1, row.flags, 0), zylOK);
    EXPECT_EQ(byte[0], row.out_value);
  }
}

}  // namespace
