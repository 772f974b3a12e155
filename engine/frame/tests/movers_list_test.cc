/*
 * Checks the list movers that convert between a zylExPixmap and an array of zylExColor16 records,
 * one record per pixel. cpPixmap2Color16 takes a start index, a direction flag and a maximum, and
 * reports in count how many records it filled. cpColor162Pixmap writes records at a position it
 * advances by the number written. make_map lays pixels out interleaved, each channel at its own
 * byte offset inside the pixel. The tests cover byte scaling, chunking from either end, round
 * trips over channel counts and depths, regions, packed words, refusals that must leave every
 * output untouched, and allocation failure injected through the fixture.
 */
#include "frame/movers_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "movers_test_support.h"
#include "zyl_result.h"

namespace {

using tw::test::GuardedBuffer;

// Gives the tests the EngineTest fixture's words() context and fail_allocation_after.
class ListConversion : public EngineTest {};

// Interleaved map: channel j starts j * width bytes into the pixel and the stride is width *
// channels. For example, 3 channels of 16 bits give offsets 0, 2 and 4 and 6 bytes per pixel; bits
// 32 gives 4-byte float samples.
zylExPixmap make_map(uint8_t* base, int channels, int bits, uint32_t pixels) {
  zylExPixmap map{};
  const int width = bits / 8;
  map.version = 1;
  map.channelCount = uint16_t(channels);
  map.pixelCount = pixels;
  map.bytesPerPixel = uint16_t(width * channels);
  for (int j = 0; j < channels; ++j) {
    map.channelBase[j] = base + j * width;
    map.bitsPerChannel[j] = uint16_t(bits);
  }
  return map;
}

TEST_F(ListConversion, EightBitScales) {
  uint8_t pixels[2] = {255, 0x80};
  zylExPixmap map = make_map(pixels, 1, 8, 2);
  zylExColor16 colours[2] = {};
  long count = 0;
  // Reads from start 0 forwards with room for 8 records; count reports 2 because the map holds
  // only 2 pixels.
  ASSERT_EQ(MV(cpPixmap2Color16)(words(), &map, colours, 0, 0, &count, 8), zylOK);
  EXPECT_EQ(count, 2);
  // Bytes widen by 257: 255 becomes 65535 and 0x80 becomes 0x8080.
  EXPECT_EQ(colours[0].channel[0], 65535);
  EXPECT_EQ(colours[1].channel[0], 0x8080);
  colours[0].channel[0] = 0x1234;
  unsigned long position = 0;
  // Writes one record back at position 0. The 16-bit value keeps its high byte, so 0x1234 becomes
  // 0x12, and position advances by the one pixel written.
  ASSERT_EQ(MV(cpColor162Pixmap)(words(), colours, &map, &position, 0, 1), zylOK);
  EXPECT_EQ(position, 1u);
  EXPECT_EQ(pixels[0], 0x12);
}

// Chunks forwards and from the end of the map.
TEST_F(ListConversion, ChunksAndBackward) {
  // Each 16-bit pixel holds its own index, so a record's value names the pixel it came from.
  std::vector<uint16_t> pixels(1000);
  for (int i = 0; i < 1000; ++i) pixels[i] = uint16_t(i);
  zylExPixmap map = make_map(reinterpret_cast<uint8_t*>(pixels.data()), 1, 16, 1000);
  std::vector<zylExColor16> colours(256);
  long count = 0;
  // Forwards from 900 with room for 256, the call stops at the map's end: 1000 - 900 = 100
  // records.
  ASSERT_EQ(MV(cpPixmap2Color16)(words(), &map, colours.data(), 900, 0, &count, 256), zylOK);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(colours[0].channel[0], 900);
  // With the direction flag set, the start counts back from the end: 256 records cover pixels 1000
  // - 256 = 744 through 999.
  ASSERT_EQ(MV(cpPixmap2Color16)(words(), &map, colours.data(), 0, 1, &count, 256), zylOK);
  EXPECT_EQ(count, 256);
  EXPECT_EQ(colours[0].channel[0], 744);
  EXPECT_EQ(colours[255].channel[0], 999);
  // A start past the end moves nothing instead of wrapping around.
  for (unsigned long start : {1000ul, 1001ul, 0xFFFFFFF0ul}) {
    // These sentinels show that a start past the end writes no record and sets count to 0 instead
    // of leaving it alone.
    colours[0].channel[0] = 4242;
    count = -1;
    ASSERT_EQ(MV(cpPixmap2Color16)(words(), &map, colours.data(), start, 1, &count, 256), zylOK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(colours[0].channel[0], 4242);
    unsigned long position = start;
    ASSERT_EQ(MV(cpColor162Pixmap)(words(), colours.data(), &map, &position, 1, 256), zylOK);
    EXPECT_EQ(position, start);
  }
  // The last pixel still holds its own value after the write attempts past the end.
  EXPECT_EQ(pixels[999], 999);
}

// 1 to 10 channels at 8 and 16 bits, 1 to 5 float channels: pixels to
// records and back into a second map give the first map again.
TEST_F(ListConversion, RoundTrip) {
  // 23 pixels in chunks of 5 leaves a last chunk of 3, so the movers also get a count the chunk
  // size does not divide.
  const uint32_t pixels = 23;
  for (int bits : {8, 16, 32}) {
    // The legacy build skips float samples.
    if (TW_LEGACY && bits == 32) continue;
    // Float maps stop at 5 channels because six floats overflow a record, as Refusals shows.
    for (int channels = 1; channels <= (bits == 32 ? 5 : 10); ++channels) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << channels << " channels");
      const size_t bytes = size_t(pixels) * channels * bits / 8;
      GuardedBuffer src(bytes), dst(bytes), records(pixels * sizeof(zylExColor16));
      // Comparing bytes means the round trip must reproduce every bit of this pattern.
      for (size_t i = 0; i < bytes; ++i) src.data()[i] = uint8_t(i * 29 + 3);
      zylExPixmap s = make_map(src.data(), channels, bits, pixels),
                  d = make_map(dst.data(), channels, bits, pixels);
      // The write cursor persists across chunks, while the read side is driven by start.
      unsigned long position = 0;
      for (unsigned long start = 0; start < pixels; start += 5) {
        long count = 0;
        ASSERT_EQ(
            MV(cpPixmap2Color16)(words(), &s, records.as<zylExColor16>(), start, 0, &count, 5),
            zylOK);
        ASSERT_EQ(MV(cpColor162Pixmap)(words(), records.as<zylExColor16>(), &d, &position, 0, 5),
                  zylOK);
      }
      EXPECT_EQ(position, pixels);
      EXPECT_EQ(std::memcmp(src.data(), dst.data(), bytes), 0);
      EXPECT_TRUE(src.guards_intact());
      EXPECT_TRUE(dst.guards_intact());
      EXPECT_TRUE(records.guards_intact());
    }
  }
}

// A region 10 pixels wide from column 8: the first row yields 2 pixels, the
// next rows start at the region's left column; byte, float and packed maps.
TEST_F(ListConversion, Region) {
  // kind 0 holds three bytes per pixel, kind 1 three floats, kind 2 one 5:5:5 word.
  for (int kind = 0; kind < 3; ++kind) {
    if (TW_LEGACY && kind == 1) continue;
    SCOPED_TRACE(kind);
    // Rows hold 20 pixels while the region uses 10 columns, so reading must step rows by rowBytes,
    // not by the region width.
    const int bpp = kind == 0 ? 3 : kind == 1 ? 12 : 2, row_bytes = 20 * bpp;
    GuardedBuffer frame(size_t(row_bytes) * 4);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 20; ++c) {
        uint8_t* p = frame.data() + r * row_bytes + c * bpp;
        if (kind == 0) {
          p[0] = uint8_t(r);
          p[1] = uint8_t(c);
          p[2] = 7;
        }
        if (kind == 1) {
          const float f[3] = {float(r), float(c), 0.5f};
          std::memcpy(p, f, 12);
        }
        if (kind == 2) {
          // The field at bit 11 holds r and the field at bit 6 holds c; the spare low bit stays 0.
          const uint16_t w = uint16_t(r << 11 | c << 6);
          std::memcpy(p, &w, 2);
        }
      }
    zylExPixmap map{};
    map.channelCount = 3;
    map.pixelCount = 30;
    map.bytesPerPixel = uint16_t(bpp);
    // Region rows 0..2 and columns 0..9 (bottom and right exclusive): 3 * 10 = 30, matching
    // pixelCount.
    map.useRegion = 1;
    map.rowBytes = row_bytes;
    map.region[0] = 0;
    map.region[1] = 0;
    map.region[2] = 3;
    map.region[3] = 10;
    const int bits = kind == 0 ? 8 : kind == 1 ? 32 : 5;
    for (int j = 0; j < 3; ++j) {
      // Packed maps share the pixel's base; otherwise channel j sits j * bpp / 3 bytes in, which
      // is 0, 1, 2 for bytes and 0, 4, 8 for floats.
      map.channelBase[j] = frame.data() + (kind == 2 ? 0 : j * bpp / 3);
      map.bitsPerChannel[j] = uint16_t(bits);
    }
    map.packed = kind == 2;
    zylExColor16 colours[12];
    long count = 0;
    // Region pixel 8 with room for 12 records: columns 8 and 9 of row 0, then all of row 1.
    ASSERT_EQ(MV(cpPixmap2Color16)(words(), &map, colours, 8, 0, &count, 12), zylOK);
    ASSERT_EQ(count, 12);
    auto row_col = [&](int i, int* r, int* c) {
      if (kind == 0) {
        *r = colours[i].channel[0] >> 8;
        *c = colours[i].channel[1] >> 8;
      }
      if (kind == 1) {
        *r = int(colours[i].floatValue[0]);
        *c = int(colours[i].floatValue[1]);
      }
      if (kind == 2) {  // 5-bit fields came through 8 bits: round back to 5
        *r = int((colours[i].channel[0] >> 8) * 31 + 127) / 255;
        *c = int((colours[i].channel[1] >> 8) * 31 + 127) / 255;
      }
    };
    for (int i = 0; i < 12; ++i) {
      int r, c;
      row_col(i, &r, &c);
      // Record i is region pixel 8 + i; for example, i = 2 is row 1, column 0.
      EXPECT_EQ(r, (8 + i) / 10) << i;
      EXPECT_EQ(c, (8 + i) % 10) << i;
    }
    if (kind == 1) {
      EXPECT_EQ(colours[0].floatValue[2], 0.5f);  // record bytes 8..11
    }
  }
}

TEST_F(ListConversion, Refusals) {
  uint8_t bytes[64] = {};
  zylExColor16 colours[4] = {};
  struct Row {
    const char* why;
    void (*spoil)(zylExPixmap& m);
    int want;
  } rows[] = {
      {"bits 8, 8, 16", [](zylExPixmap& m) { m.bitsPerChannel[2] = 16; }, zylErrUnsupported},
      {"bits 0",
       [](zylExPixmap& m) {
         for (auto& b : m.bitsPerChannel) b = 0;
       },
       zylErrUnsupported},
      {"24-bit samples",
       [](zylExPixmap& m) {
         for (auto& b : m.bitsPerChannel) b = 24;
       },
       zylErrUnsupported},
      {"floats in six channels overflow a record",
       [](zylExPixmap& m) {
         m.channelCount = 6;
         for (auto& b : m.bitsPerChannel) b = 32;
       },
       zylErrUnsupported},
      {"a channel without memory", [](zylExPixmap& m) { m.channelBase[1] = nullptr; },
       zylErrBadArgument},
      {"eleven channels", [](zylExPixmap& m) { m.channelCount = 11; }, zylErrPixmap},
      {"region of height 0",
       [](zylExPixmap& m) {
         m.useRegion = 1;
         m.region[3] = 4;
       },
       zylErrPixmap},
      {"bad packed layout",
       [](zylExPixmap& m) {
         m.packed = 1;
         m.bytesPerPixel = 2;
       },
       zylErrNotImplemented},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylExPixmap map = make_map(bytes, 3, 8, 4);
    // Channels 3..9 also get bits and memory, so a spoil that raises channelCount fails only for
    // its own stated reason.
    for (int j = 3; j < 10; ++j) map.bitsPerChannel[j] = 8, map.channelBase[j] = bytes;
    row.spoil(map);
    long count = -1;
    unsigned long position = 1;
    // Both directions must return the same refusal and keep the sentinel count -1 and position 1,
    // showing a refused call writes nothing.
    EXPECT_EQ(MV(cpPixmap2Color16)(words(), &map, colours, 0, 0, &count, 4), row.want);
    EXPECT_EQ(MV(cpColor162Pixmap)(words(), colours, &map, &position, 0, 4), row.want);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(position, 1u);
  }
  zylExPixmap map = make_map(bytes, 3, 8, 4);
  long count = -1;
  unsigned long position = 0;
  EXPECT_EQ(MV(cpPixmap2Color16)(nullptr, &map, colours, 0, 0, &count, 4), zylErrNoContext);
  // With this unpacked map, both not-aligned entry points return zylErrCancelled.
  EXPECT_EQ(MV(cpNotAlignedPixmap2Color16)(words(), &map, colours, 0, 0, &count, 4),
            zylErrCancelled);
  EXPECT_EQ(MV(cpColor162NotAlignedPixmap)(words(), colours, &map, &position, 0, 4),
            zylErrCancelled);
}

TEST_F(ListConversion, PackedPixels) {
  // Three 5:5:5 words: every field 31 with the spare bit clear, only the spare bit set, and only
  // the first field at 31.
  uint16_t pixels[3] = {0xFFFE, 0x0001, 0xF800};
  zylExPixmap map{};
  map.channelCount = 3;
  map.channelBase[0] = pixels;
  map.pixelCount = 3;
  map.bitsPerChannel[0] = map.bitsPerChannel[1] = map.bitsPerChannel[2] = 5;
  map.bytesPerPixel = 2;
  map.packed = 1;
  zylExColor16 colours[3] = {};
  long count = 0;
  ASSERT_EQ(MV(cpPixmap2Color16)(words(), &map, colours, 0, 0, &count, 3), zylOK);
  // Field value 31 widens to 65535, and the spare bit of 0x0001 adds nothing.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(colours[0].channel[k], 65535);
  EXPECT_EQ(colours[1].channel[0], 0);
  EXPECT_EQ(colours[2].channel[0], 65535);
  uint16_t back[3] = {};
  map.channelBase[0] = back;
  unsigned long position = 0;
  ASSERT_EQ(MV(cpColor162Pixmap)(words(), colours, &map, &position, 0, 3), zylOK);
  // Writing back leaves the spare bit clear, so 0x0001 returns as 0 while the other two words are
  // reproduced.
  EXPECT_EQ(back[0], 0xFFFE);
  EXPECT_EQ(back[1], 0);
  EXPECT_EQ(back[2], 0xF800);
  // The temporary buffer comes from the context: failing it moves nothing.
  for (int direction = 0; direction < 2; ++direction) {
    fail_allocation_after(1);
    count = -1;
    position = 0;
    EXPECT_EQ(direction == 0 ? MV(cpPixmap2Color16)(words(), &map, colours, 0, 0, &count, 3)
                             : MV(cpColor162Pixmap)(words(), colours, &map, &position, 0, 3),
              zylErrNoMemory);
    // count and position keep their sentinels, so the failed call reports no progress in either
    // direction.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(position, 0u);
  }
}

}  // namespace
