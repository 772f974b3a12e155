/*
 * Checks the packed-pixel movers for 5:5:5 and 5:6:5 in two bytes and 10:10:10 in four bytes
 * against formulas computed here. packed_map builds a single-base packed map of either pixmap
 * type. put_word and host_word write and read one pixel word: the legacy build stores 10:10:10
 * most significant byte first, other builds use host order. The tests run from single-pixel worked
 * examples, through per-value sweeps of the intermediate converters and chunked round trips across
 * three mover families, to refusals, allocation failure, regions spanning rows and 10:10:10 byte
 * order.
 */
#include "frame/movers_packed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "frame/movers_pixmap.h"
#include "frame/pixel_layout.h"
#include "movers_test_support.h"
#include "zyl_result.h"

namespace {

using tw::test::GuardedBuffer;

class PackedMovers : public EngineTest {};

enum Layout { k555, k565, k1010 };

// Only channels 0..2 are set, all from one base; the other fields are zeroed, so regions are off
// until a test sets useRegion.
template <class Pixmap>
Pixmap packed_map(void* base, Layout layout, uint32_t pixels) {
  Pixmap map{};
  map.version = 1;
  map.channelCount = 3;
  map.channelBase[0] = base;
  map.pixelCount = pixels;
  map.packed = 1;
  const uint16_t bits[3][3] = {{5, 5, 5}, {5, 6, 5}, {10, 10, 10}};
  for (int k = 0; k < 3; ++k) map.bitsPerChannel[k] = bits[layout][k];
  map.bytesPerPixel = layout == k1010 ? 4 : 2;
  return map;
}

uint32_t host_word(Layout layout, const uint8_t* p) {
  if (layout == k1010) {
    uint32_t w;
    std::memcpy(&w, p, 4);
#if TW_LEGACY
    // The legacy build replaces the host read with the 4 bytes assembled most significant first.
    w = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
#endif
    return w;
  }
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}
void put_word(Layout layout, uint8_t* p, uint32_t w) {
  if (layout == k1010) {
#if TW_LEGACY
    // Writes the word most significant byte first, matching host_word's legacy read.
    const uint8_t b[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
    std::memcpy(p, b, 4);
#else
    std::memcpy(p, &w, 4);
#endif
  } else {
    uint16_t h = uint16_t(w);
    std::memcpy(p, &h, 2);
  }
}

// One pixel in through the pixmap mover (which hands packed maps on).
std::vector<int> unpack_one(unsigned long* context, Layout layout, uint32_t word, uint32_t flags) {
  uint8_t pixel[4] = {};
  put_word(layout, pixel, word);
  zylPixmap map = packed_map<zylPixmap>(pixel, layout, 1);
  // The three fields come back from slots 1..3; slot 0 is not returned.
  uint16_t run[4] = {};
  long moved = 0;
  EXPECT_EQ(MV(cpbuffer2internal)(context, &map, run, 0, 0, &moved, 1, flags), zylOK);
  EXPECT_EQ(moved, 1);
  return {run[1], run[2], run[3]};
}
uint32_t pack_one(unsigned long* context, Layout layout, std::vector<int> slots, uint32_t flags) {
  uint8_t pixel[4] = {};
  zylPixmap map = packed_map<zylPixmap>(pixel, layout, 1);
  uint16_t run[4] = {0, uint16_t(slots[0]), uint16_t(slots[1]), uint16_t(slots[2])};
  unsigned long done = 0;
  EXPECT_EQ(MV(cpinternal2buffer)(context, run, &map, &done, 0, 1, flags, 0), zylOK);
  EXPECT_EQ(done, 1u);
  return host_word(layout, pixel);
}

TEST_F(PackedMovers, WorkedExamples) {
  using V = std::vector<int>;
  // 0xFFFE in 5:5:5 has all three fields at 31, which unpack to 255; 0x0001 has only the spare bit
  // set.
  EXPECT_EQ(unpack_one(words(), k555, 0xFFFE, 0), (V{255, 255, 255}));
  EXPECT_EQ(unpack_one(words(), k555, 0x0001, 0), (V{0, 0, 0}));
  EXPECT_EQ(pack_one(words(), k555, {255, 255, 255}, 0), 0xFFFEu);
  EXPECT_EQ(unpack_one(words(), k565, 0xF800, 0), (V{255, 0, 0}));
  // 0xFFFFFFFC has every 10-bit field at 1023, which unpacks to 255 at normal precision and to
  // 2047 with 0x10.
  EXPECT_EQ(unpack_one(words(), k1010, 0xFFFFFFFC, 0), (V{255, 255, 255}));
  EXPECT_EQ(unpack_one(words(), k1010, 0xFFFFFFFC, 0x10), (V{2047, 2047, 2047}));
  // Field 512 gives 512 * 255 / 1023 ≈ 127.6, so 128; with 0x10 it gives 512 * 2047 / 1023 ≈
  // 1024.5, so 1025.
  EXPECT_EQ(unpack_one(words(), k1010, 512u << 22, 0)[0], 128);
  EXPECT_EQ(unpack_one(words(), k1010, 512u << 22, 0x10)[0], 1025);
  // Without 0x10 or an XYZ source the high-precision mover keeps 8 bits
  // (the XYZ-destination case).
  EXPECT_EQ(unpack_one(words(), k1010, 512u << 22, 0x2000)[0], 128);
  // Packing 128 gives 128 * 31 / 255 ≈ 15.6, so 16, for five bits; 128 * 63 / 255 ≈ 31.6, so 32,
  // for six; and 128 * 1023 / 255 ≈ 513.5, so 514, for ten.
  EXPECT_EQ(pack_one(words(), k555, {128, 0, 0}, 0) >> 11, 16u);
  EXPECT_EQ((pack_one(words(), k565, {0, 128, 0}, 0) >> 5) & 63, 32u);
  EXPECT_EQ(pack_one(words(), k1010, {128, 0, 0}, 0) >> 22, 514u);
  // With 0x10, 1024 packs as 1024 * 1023 / 2047 ≈ 511.8, so 512, and 1024 * 31 / 2047 ≈ 15.5, so
  // 16.
  EXPECT_EQ(pack_one(words(), k1010, {1024, 0, 0}, 0x10) >> 22, 512u);
  EXPECT_EQ(pack_one(words(), k555, {1024, 0, 0}, 0x10) >> 11, 16u);
  // A compact run uses bytes 1..3.
  uint8_t pixel[2];
  put_word(k555, pixel, 0xFFFE);
  zylPixmap map = packed_map<zylPixmap>(pixel, k555, 1);
  uint8_t compact[4] = {};
  long moved = 0;
  // With flag 0x1 the run is read as bytes, so a uint8_t array is passed through the uint16_t
  // parameter.
  ASSERT_EQ(MV(cpbuffer2internal)(words(), &map, reinterpret_cast<uint16_t*>(compact), 0, 0, &moved,
                                  1, 0x1),
            zylOK);
  EXPECT_EQ(compact[0], 0);
  EXPECT_EQ(compact[1], 255);
  EXPECT_EQ(compact[3], 255);
}

// Every field value through the routines against the rounding formulas.
TEST_F(PackedMovers, ConversionTablesExhaustive) {
  // With a null base these maps serve only as layouts for the intermediate converters.
  zylPixmap m555 = packed_map<zylPixmap>(nullptr, k555, 0),
            m565 = packed_map<zylPixmap>(nullptr, k565, 0);
  // (2 * num + den) / (2 * den) is floor(num / den + 1/2). For example, 16 * 255 / 31 ≈ 131.6, and
  // (8160 + 31) / 62 = 132.
  auto round_div = [](unsigned num, unsigned den) { return (2 * num + den) / (2 * den); };
  // v reaches 63 for the 6-bit middle field; 5:5:5 uses only values below 32, and the outer 5:6:5
  // fields use v & 31.
  for (unsigned v = 0; v < 64; ++v) {
    uint8_t px[2];
    uint8_t out[3];
    if (v < 32) {
      // Same value in all three 5:5:5 fields, at bits 11, 6 and 1.
      put_word(k555, px, v << 11 | v << 6 | v << 1);
      ASSERT_EQ(MV(cp1BNotAlignBuffer2Intermediate1B)(&m555, px, out, 1), zylOK);
      for (int k = 0; k < 3; ++k) ASSERT_EQ(out[k], round_div(v * 255, 31)) << v;
    }
    put_word(k565, px, (v & 31) << 11 | v << 5 | (v & 31));
    // The _ex form refuses a null map on every pass.
    ASSERT_EQ(MV(cp1BNotAlignBuffer2Intermediate1B_ex)(static_cast<const zylExPixmap*>(nullptr), px,
                                                       out, 1),
              zylErrBadArgument);
    ASSERT_EQ(MV(cp1BNotAlignBuffer2Intermediate1B)(&m565, px, out, 1), zylOK);
    ASSERT_EQ(out[1], round_div(v * 255, 63)) << v;
    uint16_t wide[3];
    ASSERT_EQ(MV(cp1BNotAlignBuffer2Intermediate2B)(&m565, px, wide, 1), zylOK);
    // The 2-byte intermediate is the rounded byte times 257.
    ASSERT_EQ(wide[1], round_div(v * 255, 63) * 257) << v;
  }
  for (unsigned v = 0; v < 1024; ++v) {
    uint8_t px[4], out[3];
    put_word(k1010, px, v << 22 | v << 12 | v << 2);
    ASSERT_EQ(MV(cp2B10x10x10Buffer2Intermediate1B)(nullptr, px, out, 1), zylOK);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(out[k], round_div(v * 255, 1023)) << v;
    uint16_t wide[3];
    ASSERT_EQ(MV(cp2B10x10x10Buffer2Intermediate2B)(nullptr, px, wide, 1), zylOK);
    // 10 bits widen to 16 by shifting left 6 and copying the top 6 bits below, so 1023 becomes
    // 65472 | 63 = 65535; packing the result back returns v exactly.
    ASSERT_EQ(wide[0], (v << 6) | (v >> 4));
    ASSERT_EQ(MV(cp2BIntermediate2Buffer10x10x10)(nullptr, wide, px, 1), zylOK);
    ASSERT_EQ(host_word(k1010, px), v << 22 | v << 12 | v << 2);
  }
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t triple[3] = {uint8_t(b), uint8_t(b), uint8_t(b)};
    uint8_t px[4];
    ASSERT_EQ(MV(cp1BIntermediate2NotAlignedBuffer)(&m555, triple, px, 1), zylOK);
    // Expected 5- and 6-bit fields for byte b; for example, b = 128 gives 16 and 32.
    const unsigned five = round_div(b * 31, 255), six = round_div(b * 63, 255);
    ASSERT_EQ(host_word(k555, px), five << 11 | five << 6 | five << 1) << b;
    ASSERT_EQ(MV(cp1BIntermediate2NotAlignedBuffer_ex)(static_cast<const zylExPixmap*>(nullptr),
                                                       triple, px, 1),
              zylErrBadArgument);
    ASSERT_EQ(MV(cp1BIntermediate2NotAlignedBuffer)(&m565, triple, px, 1), zylOK);
    ASSERT_EQ(host_word(k565, px), five << 11 | six << 5 | five) << b;
    const uint16_t wide[3] = {uint16_t(b * 257), uint16_t(b * 257), uint16_t(b * 257)};
    // A 2-byte intermediate of b * 257 must pack to the same word as the byte b.
    ASSERT_EQ(MV(cp2BIntermediate2NotAlignedBuffer)(&m565, wide, px, 1), zylOK);
    ASSERT_EQ(host_word(k565, px), five << 11 | six << 5 | five) << b;
    ASSERT_EQ(MV(cp1BIntermediate2Buffer10x10x10)(nullptr, triple, px, 1), zylOK);
    const unsigned ten = round_div(b * 1023, 255);
    ASSERT_EQ(host_word(k1010, px), ten << 22 | ten << 12 | ten << 2) << b;
  }
  // The 16-bit routines tell the two layouts apart by the middle field.
  zylPixmap odd = m565;
  // A 7-bit middle field matches neither 16-bit layout.
  odd.bitsPerChannel[1] = 7;
  uint8_t px[2] = {1, 2}, out[3] = {9, 9, 9};
  EXPECT_EQ(MV(cp1BNotAlignBuffer2Intermediate1B)(&odd, px, out, 1), zylErrPixmap);
  EXPECT_EQ(MV(cp1BIntermediate2NotAlignedBuffer)(&odd, out, px, 1), zylErrPixmap);
  // The refused calls leave both buffers as they were.
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(px[0], 1);
}

// Every 8-bit triple value packs and unpacks back through each layout and
// mover family (four-slot, _nor, _ex slots 7..9), normal and high precision.
TEST_F(PackedMovers, RoundTripThroughRuns) {
  const uint32_t pixels = 300;
  for (Layout layout : {k555, k565, k1010}) {
    for (uint32_t flags : {0u, 0x1u, 0x10u}) {
      for (int family = 0; family < 3; ++family) {
        SCOPED_TRACE(testing::Message()
                     << "layout " << layout << " flags " << flags << " family " << family);
        const size_t bytes = size_t(pixels) * (layout == k1010 ? 4 : 2);
        GuardedBuffer src(bytes), dst(bytes);
        for (size_t i = 0; i < bytes; ++i) src.data()[i] = uint8_t(i * 131 + 7);
        if (layout != k1010)  // the spare bit of 5:5:5 reads as nothing and is written as 0
          for (size_t i = 0; i < bytes; i += 2)
            if (layout == k555) src.data()[i] &= 0xFE;
        // 10-bit fields keep their value through 8 bits only when they are
        // the image of a byte; at high precision every field survives.
        if (layout == k1010)
          for (size_t i = 0; i < bytes; i += 4) {
            // Without 0x10, each field is replaced by the 10-bit image of its low byte. For
            // example, low byte 200 gives 200 * 1023 / 255 + 0.5 ≈ 802.9, so 802, which converts
            // back to 200; flag 0x1 goes through bytes too.
            uint32_t w = host_word(k1010, src.data() + i), fields = 0;
            for (int k = 0; k < 3; ++k) {
              uint32_t v = (w >> (22 - 10 * k)) & 0x3FF;
              if (flags != 0x10) v = uint32_t((v & 255) * 1023.0 / 255.0 + 0.5);
              fields |= v << (22 - 10 * k);
            }
            put_word(k1010, src.data() + i, fields);
          }
        // _ex runs have 10 slots per pixel, the other two families 4.
        const int slots = family == 2 ? 10 : 4;
        // Sized exactly for one chunk of 64 pixels at 2 bytes per slot.
        GuardedBuffer run(size_t(64) * slots * 2);
        zylPixmap s4 = packed_map<zylPixmap>(src.data(), layout, pixels),
                  d4 = packed_map<zylPixmap>(dst.data(), layout, pixels);
        zylExPixmap s = packed_map<zylExPixmap>(src.data(), layout, pixels),
                    d = packed_map<zylExPixmap>(dst.data(), layout, pixels);
        unsigned long done = 0;
        // 300 pixels in chunks of 64 leaves 44 in the last chunk. done advances across chunks and
        // must reach 300.
        for (unsigned long start = 0; start < pixels; start += 64) {
          long moved = 0;
          int rc_in, rc_out;
          if (family == 0) {
            rc_in = MV(cpbuffer2internal)(words(), &s4, run.as<uint16_t>(), start, 0, &moved, 64,
                                          flags);
            rc_out =
                MV(cpinternal2buffer)(words(), run.as<uint16_t>(), &d4, &done, 0, 64, flags, 0);
          } else if (family == 1) {
            rc_in = MV(cpbuffer2internal_nor)(words(), &s, run.as<uint16_t>(), start, 0, &moved, 64,
                                              flags);
            rc_out =
                MV(cpinternal2buffer_nor)(words(), run.as<uint16_t>(), &d, &done, 0, 64, flags, 0);
          } else {
            rc_in = MV(cpbuffer2internal_ex)(words(), &s, run.as<uint16_t>(), start, 0, &moved, 64,
                                             flags);
            rc_out =
                MV(cpinternal2buffer_ex)(words(), run.as<uint16_t>(), &d, &done, 0, 64, flags, 0);
          }
          ASSERT_EQ(rc_in, zylOK);
          ASSERT_EQ(rc_out, zylOK);
        }
        EXPECT_EQ(done, pixels);
        EXPECT_EQ(std::memcmp(src.data(), dst.data(), bytes), 0);
        EXPECT_TRUE(src.guards_intact());
        EXPECT_TRUE(dst.guards_intact());
        EXPECT_TRUE(run.guards_intact());
      }
    }
  }
}

TEST_F(PackedMovers, Refusals) {
  uint8_t pixel[8] = {};
  struct Row {
    const char* why;
    void (*spoil)(zylPixmap& m);
    int want;
  } rows[] = {
      {"5:6:5 in four bytes",
       [](zylPixmap& m) {
         m.bitsPerChannel[1] = 6;
         m.bytesPerPixel = 4;
       },
       zylErrNotImplemented},
      {"four channels", [](zylPixmap& m) { m.channelCount = 4; }, zylErrNotImplemented},
      {"5:5:6", [](zylPixmap& m) { m.bitsPerChannel[2] = 6; }, zylErrNotImplemented},
      {"no pixel memory", [](zylPixmap& m) { m.channelBase[0] = nullptr; }, zylErrBadArgument},
      {"a region of width 0",
       [](zylPixmap& m) {
         m.useRegion = 1;
         m.region[2] = 1;
       },
       zylErrPixmap},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylPixmap map = packed_map<zylPixmap>(pixel, k555, 1);
    row.spoil(map);
    // run[1] = 1 is a sentinel that a refused in call must not overwrite.
    uint16_t run[4] = {1, 1, 1, 1};
    long moved = -1;
    unsigned long done = 0;
    EXPECT_EQ(MV(cpbuffer2internal)(words(), &map, run, 0, 0, &moved, 1, 0), row.want);
    // The high-precision not-aligned entry point must refuse the same maps under flag 0x10.
    EXPECT_EQ(MV(cpNotAlignedBuffer2internalHQ)(words(), &map, run, 0, 0, &moved, 1, 0x10),
              row.want);
    EXPECT_EQ(MV(cpinternal2buffer)(words(), run, &map, &done, 0, 1, 0, 0), row.want);
    EXPECT_EQ(moved, -1);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(run[1], 1);
  }
  zylPixmap plain = packed_map<zylPixmap>(pixel, k555, 1);
  // Once the map is no longer packed, the not-aligned mover cancels.
  plain.packed = 0;
  long moved = -1;
  uint16_t run[4];
  EXPECT_EQ(MV(cpNotAlignedBuffer2internal)(words(), &plain, run, 0, 0, &moved, 1, 0),
            zylErrCancelled);
  unsigned long done = 0;
  EXPECT_EQ(MV(cpInternal2notAlignedBufferHQ_ex)(
                words(), run, static_cast<const zylExPixmap*>(nullptr), &done, 0, 1, 0, 0),
            zylErrBadArgument);
  // The map is packed again, so the null context is the only fault left.
  plain.packed = 1;
  EXPECT_EQ(MV(cpNotAlignedBuffer2internal)(nullptr, &plain, run, 0, 0, &moved, 1, 0),
            zylErrNoContext);
}

// The intermediate comes from the context; a failed allocation moves nothing
// and leaks nothing (the fixture checks the balance).
TEST_F(PackedMovers, AllocationFailure) {
  uint8_t pixel[40] = {};
  for (uint32_t flags : {0u, 0x10u}) {
    zylExPixmap map = packed_map<zylExPixmap>(pixel, k1010, 10);
    uint16_t run[100] = {};
    long moved = -1;
    unsigned long done = 0;
    fail_allocation_after(1);
    EXPECT_EQ(MV(cpbuffer2internal_ex)(words(), &map, run, 0, 0, &moved, 10, flags),
              zylErrNoMemory);
    EXPECT_EQ(moved, -1);
    fail_allocation_after(1);
    EXPECT_EQ(MV(cpinternal2buffer_ex)(words(), run, &map, &done, 0, 10, flags, 0), zylErrNoMemory);
    EXPECT_EQ(done, 0u);
    // A retry with allocation working moves all 10 pixels, so the failed calls left nothing behind
    // that breaks the next call.
    ASSERT_EQ(MV(cpbuffer2internal_ex)(words(), &map, run, 0, 0, &moved, 10, flags), zylOK);
    EXPECT_EQ(moved, 10);
  }
}

// A chunk that starts mid-row and spans three rows reads and writes the same
// pixels in all three layouts.
TEST_F(PackedMovers, RegionSpanningThreeRows) {
  for (Layout layout : {k555, k565, k1010}) {
    SCOPED_TRACE(layout);
    const int bpp = layout == k1010 ? 4 : 2, row_bytes = 16 * bpp;
    GuardedBuffer frame(size_t(row_bytes) * 6), copy(size_t(row_bytes) * 6);
    // Pixel (r, c) holds r in channel 0 and c in channel 1, as field values.
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 16; ++c) {
        // Values r ≤ 5 and c ≤ 15 fit in 5 bits, so every layout holds them unchanged.
        uint32_t w = layout == k1010  ? uint32_t(r) << 22 | uint32_t(c) << 12
                     : layout == k555 ? uint32_t(r) << 11 | uint32_t(c) << 6
                                      : uint32_t(r) << 11 | uint32_t(c) << 5;
        put_word(layout, frame.data() + r * row_bytes + c * bpp, w);
      }
    // The 0xEE fill marks bytes that no write may reach.
    std::memset(copy.data(), 0xEE, copy.size());
    zylPixmap map = packed_map<zylPixmap>(frame.data(), layout, 40);
    map.useRegion = 1;
    map.rowBytes = row_bytes;
    map.region[0] = 1;  // rows 1..5, columns 3..12 (10 wide)
    map.region[1] = 3;
    map.region[2] = 6;
    map.region[3] = 13;
    uint16_t run[4 * 15];
    long moved = 0;
    // Region pixel 7 onward, 15 pixels at 10 per row: row 1 columns 10..12, row 2 columns 3..12,
    // row 3 columns 3..4. Flag 0x10 keeps the 10-bit fields intact.
    ASSERT_EQ(MV(cpbuffer2internal)(words(), &map, run, 7, 0, &moved, 15, 0x10), zylOK);
    ASSERT_EQ(moved, 15);
    map.channelBase[0] = copy.data();
    // done starts at 7, so the write lands on the same region pixels that were read.
    unsigned long done = 7;
    ASSERT_EQ(MV(cpinternal2buffer)(words(), run, &map, &done, 0, 15, 0x10, 0), zylOK);
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 16; ++c) {
        // p is the pixel's index within the region; a pixel is inside when it lies in the region
        // and p is between 7 and 21.
        const int p = (r - 1) * 10 + (c - 3);
        const bool inside = r >= 1 && c >= 3 && c < 13 && p >= 7 && p < 22;
        const uint8_t* got = copy.data() + r * row_bytes + c * bpp;
        if (inside)
          ASSERT_EQ(host_word(layout, got),
                    host_word(layout, frame.data() + r * row_bytes + c * bpp))
              << r << "," << c;
        else
          ASSERT_EQ(got[0], 0xEE) << r << "," << c;
      }
    EXPECT_TRUE(frame.guards_intact());
    EXPECT_TRUE(copy.guards_intact());
  }
}

// 10:10:10 byte order: the bytes FF C0 00 00 are c0 = 1023 in the legacy
// build (most significant byte first), the host word 0x0000C0FF otherwise.
TEST_F(PackedMovers, TenBitByteOrder) {
  uint8_t bytes[4] = {0xFF, 0xC0, 0x00, 0x00};
  uint8_t out[3];
  ASSERT_EQ(MV(cp2B10x10x10Buffer2Intermediate1B)(nullptr, bytes, out, 1), zylOK);
#if TW_LEGACY
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(g5bitsLUT[1], 8);
  EXPECT_EQ(g6bitsLUT[1], 4);
  EXPECT_EQ(gRev5bitsLUT[255], 31);
  EXPECT_EQ(gRev6bitsLUT[4], 1);
#else
  const uint32_t w = 0x0000C0FF;
  // Applies the same 1023-to-255 rounding as above to the fields at bits 22, 12 and 2 of the host
  // word.
  auto to8 = [](uint32_t v) { return unsigned(v * 255.0 / 1023.0 + 0.5); };
  EXPECT_EQ(out[0], to8(w >> 22));
  EXPECT_EQ(out[1], to8((w >> 12) & 0x3FF));
  EXPECT_EQ(out[2], to8((w >> 2) & 0x3FF));
#endif
}

}  // namespace
