// Pixel-map drivers against a naive per-pixel reference, with transforms
// built by hand from stub kernels: sample widths, planar and interleaved
// maps, regions, packed pixels, overlapping maps, the in-place path, the
// cache and the black split; progress, cancellation, argument checks and
// allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "frame/match_pixmap.h"
#include "match_stubs.h"
#include "progress_reports.h"

namespace {

using namespace match_test;

// Checks the pixel-map drivers by building source and destination maps over memory the test owns
// in one of four layouts (interleaved, planar, a region inside padded rows, packed 5:5:5), filling
// sources with runs of random samples, and comparing every destination sample with reference_slots
// applied pixel by pixel. Map::at finds samples from the map description alone, read_slots and
// write_slots convert between samples and slots through Scale or the 5:5:5 tables, and
// expect_matches_reference writes the expected pixels into a copy of the destination with its own
// memory and then compares the two byte for byte. Further tests cover overlapping and in-place
// maps, the black split, gamut bitmaps, progress reports and cancelling, argument order and
// allocation failures.
enum class Shape { kInterleaved, kPlanar, kRegion, kPacked555 };

// One pixel map over memory the test owns. Samples are addressed through
// `at`, so the reference never depends on the driver's walk.
template <class Pixmap>
struct Map {
  // Holding the memory as uint32_t words keeps float and 16-bit samples on aligned addresses.
  std::vector<uint32_t> memory;  // 4-byte aligned
  Pixmap map{};
  Shape shape = Shape::kInterleaved;
  int width = 0;  // region width
  uint8_t* base() { return reinterpret_cast<uint8_t*>(memory.data()); }

  // Address of channel j of pixel p.
  uint8_t* at(uint32_t p, int j) {
    // Without a region, pixel p lies p * bytesPerPixel past its channel's base; with one, p is
    // split into a row and a column of the width-wide block starting at region[0], region[1], so
    // with width 37, p = 40 is row 3, column 8.
    uint8_t* c = static_cast<uint8_t*>(map.channelBase[j]);
    if (!map.useRegion) return c + size_t(p) * map.bytesPerPixel;
    const uint32_t row = map.region[0] + p / width;
    const uint32_t col = map.region[1] + p % width;
    return c + size_t(row) * map.rowBytes + size_t(col) * map.bytesPerPixel;
  }
};

// Fills in a version-1 description for pixels pixels of channels samples each, and allocates
// memory prefilled with 0xA5 bytes so untouched bytes keep a known pattern.
template <class Pixmap>
void make_map(Map<Pixmap>& m, Shape shape, int channels, int sample_bytes, uint32_t pixels) {
  m.shape = shape;
  Pixmap& map = m.map;
  map.version = 1;
  map.channelCount = uint16_t(channels);
  map.pixelCount = pixels;
  // 5 bits for packed pixels, 32 for 4-byte float samples, and 8 per byte otherwise.
  const int bits = shape == Shape::kPacked555 ? 5 : sample_bytes == 4 ? 32 : sample_bytes * 8;
  for (int j = 0; j < channels; ++j) map.bitsPerChannel[j] = uint16_t(bits);
  size_t bytes = 0;
  switch (shape) {
    case Shape::kInterleaved:
      // Interleaved pixels hold all their channels side by side.
      map.bytesPerPixel = uint16_t(channels * sample_bytes);
      bytes = size_t(pixels) * map.bytesPerPixel;
      break;
    case Shape::kPlanar:
      // Planar channels lie one plane after another, so one pixel step is a single sample.
      map.bytesPerPixel = uint16_t(sample_bytes);
      bytes = size_t(pixels) * sample_bytes * channels;
      break;
    case Shape::kRegion: {
      // A 37-pixel-wide region at column 5, row 2, in rows of 50 pixels
      // plus padding.
      m.width = 37;
      map.useRegion = 1;
      map.bytesPerPixel = uint16_t(channels * sample_bytes);
      // Rows are 50 pixels plus 6 bytes of padding; 37 pixels from column 5 end at column 42,
      // inside the row. For 1025 pixels, rows = 28, the region covers rows 2 to 30, and the memory
      // holds 30 rows.
      map.rowBytes = 50 * map.bytesPerPixel + 6;
      const uint32_t rows = (pixels + m.width - 1) / m.width;
      map.region[0] = 2;
      map.region[1] = 5;
      map.region[2] = int32_t(2 + rows);
      map.region[3] = 5 + m.width;
      bytes = size_t(rows + 2) * map.rowBytes;
      break;
    }
    case Shape::kPacked555:
      map.packed = 1;
      map.bytesPerPixel = 2;
      bytes = size_t(pixels) * 2;
      break;
  }
  // Rounds the bytes up to whole words and adds one more word, so 10 bytes get 3 + 1 words.
  m.memory.assign((bytes + 3) / 4 + 1, 0xA5A5A5A5u);
  for (int j = 0; j < channels; ++j) {
    size_t offset = 0;
    // Channel j starts j samples into the pixel for interleaved and region maps, j whole planes in
    // for planar maps, and at 0 for packed pixels, whose channels share one word.
    if (shape == Shape::kInterleaved || shape == Shape::kRegion) offset = size_t(j) * sample_bytes;
    if (shape == Shape::kPlanar) offset = size_t(j) * pixels * sample_bytes;
    if (shape == Shape::kPacked555) offset = 0;
    map.channelBase[j] = m.base() + offset;
  }
}

// Sample value <-> slot.
struct Scale {
  // Selects the 11-bit slot scale; when false, slots are 8-bit values.
  bool hq;
  int sample_bytes;
  int in(const uint8_t* p) const {
    switch (sample_bytes) {
      // At high quality a byte widens to 11 bits by shifting left 3 and repeating its top 3 bits,
      // so 255 gives 2040 | 7 = 2047.
      case 1: return hq ? (p[0] << 3) | (p[0] >> 5) : p[0];
      case 4: {
        float x;
        std::memcpy(&x, p, 4);
        // Floats are clamped and rounded to a byte as in the float-record test, then scaled as
        // 8-bit samples.
        int b = !(x >= 0) ? 0 : x > 1 ? 255 : int(double(x) * 255 + 0.5);
        return hq ? (b << 3) | (b >> 5) : b;
      }
      default: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        // 16-bit samples keep their top 11 bits at high quality and their top 8 otherwise, so
        // 0xFFFF gives 2047 or 255.
        return hq ? v >> 5 : v >> 8;
      }
    }
  }
  void out(int s, uint8_t* p) const {
    switch (sample_bytes) {
      // High quality drops the 3 low bits of the slot; otherwise the slot is the byte.
      case 1: p[0] = uint8_t(hq ? s >> 3 : s & 0xFF); break;
      case 4: {
        // A high-quality slot is widened to 16 bits before dividing by 65535; an 8-bit slot is
        // divided by 255.
        float x = hq ? float(double(uint16_t((s << 5) | (s >> 6))) / 65535) : float(double(s) / 255);
        std::memcpy(p, &x, 4);
        break;
      }
      default: {
        // s * 257 repeats the byte in both halves, so 255 gives 65535; 11-bit slots widen by (s <<
        // 5) | (s >> 6).
        uint16_t v = hq ? uint16_t((s << 5) | (s >> 6)) : uint16_t(s * 257);
        std::memcpy(p, &v, 2);
        break;
      }
    }
  }
};

// 5:5:5 fields through the 8-bit conversion tables.
int field_to_byte(int f) { return (f * 255 * 2 + 31) / 62; }
// Rounded inverses of each other: field 31 gives (15810 + 31) / 62 = 255 and byte 255 gives (15810
// + 255) / 510 = 31; field 16 gives 132, which maps back to 16.
int byte_to_field(int b) { return (b * 31 * 2 + 255) / 510; }

// Each run copies the same ten random samples into 1 to 5 pixels, and one run in four is made
// special (first three channels zero for 4 channels, a grey for 3).
template <class Pixmap>
void fill_random(Map<Pixmap>& m, int sample_bytes, unsigned seed) {
  std::mt19937 rng(seed);
  const uint32_t n = m.map.pixelCount;
  uint32_t p = 0;
  while (p < n) {
    uint8_t sample[10][4];
    for (auto& s : sample) {
      uint32_t r = rng();
      std::memcpy(s, &r, 4);
      if (sample_bytes == 4) {
        // r % 1200 gives -100 to 1099 thousandths, so both clamping ends are exercised.
        float x = float(int(r % 1200) - 100) / 1000.0f;  // -0.1 .. 1.1
        std::memcpy(s, &x, 4);
      }
    }
    if (rng() % 4 == 0) {  // specials for the black split
      const int ch = m.map.channelCount;
      if (ch == 4)
        for (int j = 0; j < 3; ++j) std::memset(sample[j], 0, 4);
      if (ch == 3)
        for (int j = 1; j < 3; ++j) std::memcpy(sample[j], sample[0], 4);
    }
    const uint32_t run = 1 + rng() % 5;
    for (uint32_t k = 0; k < run && p < n; ++k, ++p) {
      if (m.shape == Shape::kPacked555) {
        // Packed pixels take their 16-bit word from the first two random bytes, low byte first.
        uint16_t v = uint16_t(sample[0][0] | (sample[0][1] << 8));
        std::memcpy(m.at(p, 0), &v, 2);
        continue;
      }
      for (int j = 0; j < m.map.channelCount; ++j)
        std::memcpy(m.at(p, j), sample[j], size_t(sample_bytes));
    }
  }
}

// Reads pixel p of a map as slot values.
template <class Pixmap>
std::vector<int> read_slots(Map<Pixmap>& m, uint32_t p, const Scale& scale) {
  // Packed words hold 5-bit fields at bits 11, 6 and 1; each field becomes a byte through
  // field_to_byte, and high quality widens it with * 257 >> 5, so 255 gives 2047.
  std::vector<int> v(m.map.channelCount);
  if (m.shape == Shape::kPacked555) {
    uint16_t w;
    std::memcpy(&w, m.at(p, 0), 2);
    const int f[3] = {(w >> 11) & 31, (w >> 6) & 31, (w >> 1) & 31};
    for (int j = 0; j < 3; ++j) {
      const int b = field_to_byte(f[j]);
      v[j] = scale.hq ? (b * 257) >> 5 : b;
    }
    return v;
  }
  for (int j = 0; j < m.map.channelCount; ++j) v[j] = scale.in(m.at(p, j));
  return v;
}

// The inverse of read_slots: high-quality slots are widened to 16 bits and their top byte taken
// before the 5-bit field is formed.
template <class Pixmap>
void write_slots(Map<Pixmap>& m, uint32_t p, const std::vector<int>& v, const Scale& scale) {
  if (m.shape == Shape::kPacked555) {
    int f[3];
    for (int j = 0; j < 3; ++j) {
      const int b = scale.hq ? uint16_t((v[j] << 5) | (v[j] >> 6)) >> 8 : v[j];
      f[j] = byte_to_field(b);
    }
    const uint16_t w = uint16_t(f[0] << 11 | f[1] << 6 | f[2] << 1);
    std::memcpy(m.at(p, 0), &w, 2);
    return;
  }
  for (size_t j = 0; j < v.size(); ++j) scale.out(v[j], m.at(p, int(j)));
}


// Fixture with a helper that runs one driver over a pair of maps and compares every pixel with the
// reference.
class MatchPixmapTest : public EngineTest {
 protected:
  // Converts src into dst with the driver and compares every pixel of dst
  // with the reference computed from a copy of the source taken before.
  template <class Pixmap>
  void expect_matches_reference(BuiltXform& b, Map<Pixmap>& src, Map<Pixmap>& dst,
                                const Scale& in_scale, const Scale& out_scale, bool split) {
    const uint32_t n = src.map.pixelCount;
    std::vector<std::vector<int>> expected(n);
    for (uint32_t p = 0; p < n; ++p)
      expected[p] = reference_slots(b, read_slots(src, p, in_scale), split);
    Map<Pixmap> want = dst;  // same shape, own memory
    // Copying the Map copies the memory vector, but the channel pointers still aim at dst; rebase
    // moves them by the same offsets into the copy's memory.
    rebase(want, dst);
    for (uint32_t p = 0; p < n; ++p) write_slots(want, p, expected[p], out_scale);
    int result;
    if constexpr (std::is_same<Pixmap, zylPixmap>::value) {
      result = ZYL_MatchPixmap(context_, &b.xform, &src.map, &dst.map, nullptr, 0);
    } else {
      result = ZYL_MatchPixmapExt(context_, &b.xform, &src.map, &dst.map, nullptr, 0);
    }
    ASSERT_EQ(result, zylOK);
    const size_t sample = out_scale.sample_bytes;
    // Only the sample bytes at each pixel's address are compared, so padding and gaps between
    // region rows are not checked.
    for (uint32_t p = 0; p < n; ++p) {
      // Packed maps are compared as one 2-byte word per pixel at channel 0.
      const int channels = dst.shape == Shape::kPacked555 ? 1 : dst.map.channelCount;
      const size_t bytes = dst.shape == Shape::kPacked555 ? 2 : sample;
      for (int j = 0; j < channels; ++j)
        ASSERT_EQ(0, std::memcmp(dst.at(p, j), want.at(p, j), bytes))
            << "pixel " << p << " channel " << j;
    }
  }

  // Points a copied map at its own memory.
  template <class Pixmap>
  static void rebase(Map<Pixmap>& copy, Map<Pixmap>& original) {
    // Each base keeps its offset from the start of the original's memory, so planar and
    // interleaved layouts both carry over.
    for (int j = 0; j < original.map.channelCount; ++j) {
      const ptrdiff_t offset = static_cast<uint8_t*>(original.map.channelBase[j]) - original.base();
      copy.map.channelBase[j] = copy.base() + offset;
    }
  }
};

// A chain run over maps of one shape and sample width.
struct MapCase {
  Chain (*chain)();
  Shape shape;
  int sample_bytes;
  const char* why;
};

// Runs each layout with every precision and with cache modes 0, 1 and 3; float-sample rows exist
// only outside TW_LEGACY, and mode 3 sees only the counts from 1025 up.
TEST_F(MatchPixmapTest, PixmapsMatchReference) {
  const MapCase rows[] = {
      {chain_rgb_invert, Shape::kInterleaved, 1, "interleaved 8-bit"},
      {chain_rgb_to_cmyk, Shape::kPlanar, 2, "planar 16-bit, 3 to 4 channels"},
      {chain_cmyk_four_ops, Shape::kRegion, 1, "region, four operations"},
      {chain_rgb_via_six, Shape::kInterleaved, 2, "6-channel middle stage"},
      {chain_gray_invert, Shape::kRegion, 2, "one channel in a region"},
      {chain_rgb_invert, Shape::kPacked555, 1, "packed 5:5:5"},
#if !TW_LEGACY
      {chain_rgb_to_cmyk, Shape::kInterleaved, 4, "float samples"},
      {chain_rgb_invert, Shape::kRegion, 4, "float samples in a region"},
#endif
  };
  struct Precision {
    uint32_t flags;
    const char* why;
  } precisions[] = {{0, "normal"},
                    {ZYL_XFORM_HIGH_QUALITY, "high precision"},
                    {ZYL_XFORM_COMPOSE, "compact"},
                    {ZYL_XFORM_FLOAT, "float operations"}};
  unsigned seed = 11;
  for (const MapCase& row : rows) {
    SCOPED_TRACE(row.why);
    for (const Precision& pr : precisions) {
      SCOPED_TRACE(pr.why);
      for (uint32_t cache_mode : {0u, 1u, 3u}) {
        SCOPED_TRACE("cache " + std::to_string(cache_mode));
        BuiltXform b;
        build(b, row.chain(), pr.flags);
        if (cache_mode != 0) {
          ASSERT_EQ(ZYL_EnableCache(context_, &b.xform, cache_mode), zylOK);
        }
        // Only the exact ZYL_XFORM_HIGH_QUALITY flag picks the 11-bit scale; both sides use the
        // row's sample width.
        const bool hq = pr.flags == ZYL_XFORM_HIGH_QUALITY;
        const Scale in_scale{hq, row.sample_bytes};
        const Scale out_scale{hq, row.sample_bytes};
        for (uint32_t count : {1u, 1023u, 1024u, 1025u, 2500u}) {
          SCOPED_TRACE("count " + std::to_string(count));
          if (cache_mode == 3 && count < 1025) continue;
          Map<zylPixmap> src, dst;
          // New maps are built for every count, sized by the transform's input and output channel
          // counts and sharing one layout.
          make_map(src, row.shape, b.xform.inChannels, row.sample_bytes, count);
          make_map(dst, row.shape, b.xform.outChannels, row.sample_bytes, count);
          fill_random(src, row.sample_bytes, seed++);
          // Under TW_LEGACY a chain wider than four channels must be refused before any pixel is
          // compared.
          if (TW_LEGACY && b.xform.maxChannels > 4) {
            EXPECT_EQ(ZYL_MatchPixmap(context_, &b.xform, &src.map, &dst.map, nullptr, 0),
                      zylErrNotImplemented);
            continue;
          }
          expect_matches_reference(b, src, dst, in_scale, out_scale, false);
          if (HasFatalFailure()) return;
        }
        EXPECT_EQ(ZYL_DisableCache(context_, &b.xform), zylOK);
      }
    }
  }
}

// 10-slot pixel maps with cache modes 0 and 2; the counts are one pixel, either side of 408, and
// one past 1024.
TEST_F(MatchPixmapTest, ExPixmapsMatchReference) {
  const MapCase rows[] = {
      {chain_six_ten_ops, Shape::kPlanar, 2, "10-slot chain of ten operations, planar"},
      {chain_six_ten_ops, Shape::kRegion, 1, "10-slot pixels in a region"},
      {chain_rgb_to_six, Shape::kInterleaved, 1, "4-slot in, 10-slot out"},
      {chain_rgb_to_cmyk, Shape::kInterleaved, 2, "4-slot record movers"},
  };
  unsigned seed = 99;
  for (const MapCase& row : rows) {
    SCOPED_TRACE(row.why);
    for (uint32_t flags : {0u, unsigned(ZYL_XFORM_HIGH_QUALITY), unsigned(ZYL_XFORM_COMPOSE),
                           unsigned(ZYL_XFORM_FLOAT)}) {
      SCOPED_TRACE("flags " + std::to_string(flags));
      for (uint32_t cache_mode : {0u, 2u}) {
        BuiltXform b;
        build(b, row.chain(), flags);
        if (cache_mode != 0) {
          ASSERT_EQ(ZYL_EnableCache(context_, &b.xform, cache_mode), zylOK);
        }
        const Scale scale{flags == ZYL_XFORM_HIGH_QUALITY, row.sample_bytes};
        for (uint32_t count : {1u, 407u, 409u, 1025u}) {
          SCOPED_TRACE("count " + std::to_string(count));
          Map<zylExPixmap> src, dst;
          make_map(src, row.shape, b.xform.inChannels, row.sample_bytes, count);
          make_map(dst, row.shape, b.xform.outChannels, row.sample_bytes, count);
          fill_random(src, row.sample_bytes, seed++);
          expect_matches_reference(b, src, dst, scale, scale, false);
          if (HasFatalFailure()) return;
        }
        EXPECT_EQ(ZYL_DisableCache(context_, &b.xform), zylOK);
      }
    }
  }
}

TEST_F(MatchPixmapTest, OverlappingMapsWalkBackwards) {
  // A 4-byte destination laid over 3-byte source pixels in the same memory:
  // converting forwards would overwrite source pixels not yet read.
  for (uint32_t count : {1u, 1025u, 2500u}) {
    SCOPED_TRACE("count " + std::to_string(count));
    BuiltXform b;
    build(b, chain_rgb_to_cmyk(), 0);
    Map<zylPixmap> src, dst;
    // Source pixel p is at byte 3p and destination pixel p at byte 4p, so destination pixel 3
    // (bytes 12 to 15) covers source pixel 4 (bytes 12 to 14).
    make_map(dst, Shape::kInterleaved, 4, 1, count);
    make_map(src, Shape::kInterleaved, 3, 1, count);
    // The expectations come from src's own memory, before the source is copied into the
    // destination's memory.
    fill_random(src, 1, count);
    const Scale scale{false, 1};
    std::vector<std::vector<int>> expected(count);
    for (uint32_t p = 0; p < count; ++p) expected[p] = reference_slots(b, read_slots(src, p, scale), false);
    // The source moves into the destination's memory.
    std::memcpy(dst.base(), src.base(), size_t(count) * 3);
    // The source channels now start at bytes 0, 1 and 2 of the destination's memory, still with
    // 3-byte pixels.
    for (int j = 0; j < 3; ++j) src.map.channelBase[j] = dst.base() + j;
    ASSERT_EQ(ZYL_MatchPixmap(context_, &b.xform, &src.map, &dst.map, nullptr, 0), zylOK);
    for (uint32_t p = 0; p < count; ++p)
      for (int j = 0; j < 4; ++j) ASSERT_EQ(*dst.at(p, j), expected[p][j]) << p << " " << j;
  }
}

// Source and destination share each 4-byte group; without a region the first stage must run on the
// caller's memory, and with a one-row region it must not.
TEST_F(MatchPixmapTest, InPlaceInterleavedPixels) {
  // RGB in bytes 1..3 and CMYK in bytes 0..3 of the same 4-byte groups.
  const uint32_t count = 2500;
  BuiltXform b;
  build(b, chain_rgb_to_cmyk(), ZYL_XFORM_COMPOSE);
  std::vector<uint32_t> memory(count);
  std::mt19937 rng(3);
  for (auto& w : memory) w = rng();
  uint8_t* bytes = reinterpret_cast<uint8_t*>(memory.data());
  std::vector<std::vector<int>> expected(count);
  for (uint32_t p = 0; p < count; ++p)
    expected[p] = reference_slots(b, {bytes[4 * p + 1], bytes[4 * p + 2], bytes[4 * p + 3]}, false);
  zylPixmap src{}, dst{};
  src.version = dst.version = 1;
  src.channelCount = 3;
  dst.channelCount = 4;
  src.pixelCount = dst.pixelCount = count;
  src.bytesPerPixel = dst.bytesPerPixel = 4;
  for (int j = 0; j < 4; ++j) {
    src.bitsPerChannel[j] = dst.bitsPerChannel[j] = 8;
    dst.channelBase[j] = bytes + j;
    if (j < 3) src.channelBase[j] = bytes + 1 + j;
  }
  for (bool region : {false, true}) {
    SCOPED_TRACE(region ? "region: through the work buffer" : "in place");
    std::vector<uint32_t> saved = memory;
    if (region) {
      src.useRegion = dst.useRegion = 1;
      // A single row of count pixels; region[0] and region[1] stay 0.
      src.rowBytes = dst.rowBytes = int32_t(count * 4);
      src.region[2] = dst.region[2] = 1;
      src.region[3] = dst.region[3] = int32_t(count);
    }
    ASSERT_EQ(ZYL_MatchPixmap(context_, &b.xform, &src, &dst, nullptr, 0), zylOK);
    const uint8_t* ran = static_cast<const uint8_t*>(b.stages[0].last_run);
    // last_run holds where the stage last worked, so an address inside the caller's bytes means
    // the driver converted in place.
    const bool ran_on_caller = ran >= bytes && ran < bytes + 4 * count;
    EXPECT_EQ(ran_on_caller, !region);
    for (uint32_t p = 0; p < count; ++p)
      for (int j = 0; j < 4; ++j) ASSERT_EQ(bytes[4 * p + j], expected[p][j]) << p << " " << j;
    // Restoring memory lets the region pass start from the same bytes, so the expectations still
    // hold.
    memory = saved;
  }
  // A chain whose middle stage is wider than the 4-byte group never runs on
  // the caller's memory.
  BuiltXform wide;
  // The 6-channel stage cannot fit in a 4-byte group; outside TW_LEGACY it must run elsewhere, and
  // legacy builds refuse the chain.
  build(wide, {3, 4, kRgb, kCmyk, {{3, 6, f_rgb_to_6}, {6, 3, f_6_to_rgb}, {3, 4, f_rgb_to_cmyk}}},
        ZYL_XFORM_COMPOSE);
  src.useRegion = dst.useRegion = 0;
  const int result = ZYL_MatchPixmap(context_, &wide.xform, &src, &dst, nullptr, 0);
  if (TW_LEGACY) {
    EXPECT_EQ(result, zylErrNotImplemented);
  } else {
    EXPECT_EQ(result, zylOK);
    const uint8_t* ran = static_cast<const uint8_t*>(wide.stages[1].last_run);
    EXPECT_FALSE(ran >= bytes && ran < bytes + 4 * count);
  }
}

// Only ZYL_XFORM_BLACK_PIXMAPS splits pixel maps, and under TW_LEGACY only for a CMYK destination;
// ZYL_XFORM_BLACK_COLORS alone leaves maps unsplit.
TEST_F(MatchPixmapTest, BlackSplitForPixmaps) {
  struct Row {
    Chain main;
    Chain black;
    const char* why;
  } rows[] = {
      {{4, 4, kCmyk, kCmyk, {{4, 4, f_invert4}}}, {4, 4, kCmyk, kCmyk, {{4, 4, f_k_half}}}, "CMYK"},
      {chain_rgb_to_cmyk(), {3, 4, kRgb, kCmyk, {{3, 4, f_grey_to_k}}}, "RGB"},
      {{1, 4, kGray, kCmyk, {{1, 4, f_gray_to_cmyk}}}, {1, 4, kGray, kCmyk, {{1, 4, f_grey_to_k}}},
       "GRAY"},
      {{3, 3, kRgb, kRgb, {{3, 3, f_invert3}}}, {3, 3, kRgb, kRgb, {{3, 3, f_grey_to_rgb}}},
       "RGB destination"},
  };
  unsigned seed = 5;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    for (uint32_t flags : {0u, unsigned(ZYL_XFORM_BLACK_COLORS), unsigned(ZYL_XFORM_BLACK_PIXMAPS),
                           unsigned(ZYL_XFORM_BLACK_PIXMAPS | ZYL_XFORM_DRAFT),
                           unsigned(ZYL_XFORM_BLACK_PIXMAPS | ZYL_XFORM_HIGH_QUALITY)}) {
      SCOPED_TRACE("flags " + std::to_string(flags));
      BuiltXform b;
      build(b, row.main, flags);
      add_black(b, row.black);
      const bool split = (flags & ZYL_XFORM_BLACK_PIXMAPS) != 0 &&
                         (b.xform.dstSpace == kCmyk || !TW_LEGACY);
      const Scale scale{(flags & ZYL_XFORM_HIGH_QUALITY) != 0, 1};
      for (uint32_t count : {3u, 2500u}) {
        Map<zylPixmap> src, dst;
        make_map(src, Shape::kInterleaved, b.xform.inChannels, 1, count);
        make_map(dst, Shape::kInterleaved, b.xform.outChannels, 1, count);
        fill_random(src, 1, seed++);
        expect_matches_reference(b, src, dst, scale, scale, split);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The result bitmap reuses a 1-channel 8-bit region map's memory and layout, so at() can read the
// byte for each pixel.
TEST_F(MatchPixmapTest, GamutCheckIntoBitmap) {
  BuiltXform b;
  build(b, {3, 1, kRgb, 0xFF000001u, {{3, 1, f_rgb_to_gamut}}}, 0, ZYL_XFORM_GAMUT_CHECK);
  const uint32_t count = 1500;
  Map<zylPixmap> src;
  make_map(src, Shape::kInterleaved, 3, 1, count);
  fill_random(src, 1, 8);
  Map<zylPixmap> result_map;
  make_map(result_map, Shape::kRegion, 1, 1, count);
  zylBitmap bitmap{};
  bitmap.base = result_map.base();
  bitmap.pixelCount = count;
  bitmap.useRegion = 1;
  bitmap.rowBytes = result_map.map.rowBytes;
  std::memcpy(bitmap.region, result_map.map.region, sizeof bitmap.region);
  ASSERT_EQ(ZYL_CheckPixmap(context_, &b.xform, &src.map, &bitmap, nullptr, 0), zylOK);
  const Scale scale{false, 1};
  // With normal precision the expected byte is the reference's output slot itself.
  for (uint32_t p = 0; p < count; ++p)
    ASSERT_EQ(*result_map.at(p, 0), reference_slots(b, read_slots(src, p, scale), false)[0]) << p;
  // The same through the ten-channel record.
  Map<zylExPixmap> ex;
  make_map(ex, Shape::kInterleaved, 3, 1, count);
  std::memcpy(ex.base(), src.base(), size_t(count) * 3);
  std::vector<uint8_t> bytes(count, 0xEE);
  zylBitmap flat{};
  flat.base = bytes.data();
  flat.pixelCount = count;
  // The 10-slot form, writing a flat bitmap from a copy of the same pixels, must give the same
  // bytes as the region bitmap.
  ASSERT_EQ(ZYL_CheckPixmapExt(context_, &b.xform, &ex.map, &flat, nullptr, 0), zylOK);
  for (uint32_t p = 0; p < count; ++p) ASSERT_EQ(bytes[p], *result_map.at(p, 0)) << p;
}

// Each row's pixel count sets the number of chunks (1024 pixels each, 256 with float operations)
// and the values expected at record_report; 524288 pixels are exactly 512 chunks and bring no
// report at all.
TEST_F(MatchPixmapTest, ProgressSchedules) {
  struct Row {
    uint32_t pixels;
    uint32_t flags;
    std::vector<long> reports;
    const char* why;
  } rows[] = {
      {524288, 0, {}, "512 chunks: no report at all, not even the final 0"},
      {525312, 0, {0, 0}, "513 chunks: one report of trunc(0.19), then 0"},
      {600000, 0, {12, 0}, "586 chunks: one report after chunk 513, then 0"},
      {2097152, 0, {75, 50, 25, 0}, "2048 chunks: step 25"},
      {300000, ZYL_XFORM_FLOAT, {56, 12, 0}, "float chunks of 256: step 43.69"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    BuiltXform b;
    build(b, chain_gray_invert(), row.flags);
    Map<zylPixmap> src;
    make_map(src, Shape::kInterleaved, 1, 1, row.pixels);
    Reports reports;
    // The source map doubles as the destination, and the callback data is the address of reports
    // passed as an unsigned long.
    ASSERT_EQ(ZYL_MatchPixmap(context_, &b.xform, &src.map, &src.map, record_report,
                              reinterpret_cast<unsigned long>(&reports)),
              zylOK);
    EXPECT_EQ(reports.seen, row.reports);
  }
}

// answer = 1 makes the callback ask to stop at its first report, and the driver still returns
// zylOK.
TEST_F(MatchPixmapTest, CallbackCancels) {
  const uint32_t pixels = 600000;
  BuiltXform b;
  build(b, chain_gray_invert(), 0);
  Map<zylPixmap> src, dst;
  make_map(src, Shape::kInterleaved, 1, 1, pixels);
  make_map(dst, Shape::kInterleaved, 1, 1, pixels);
  std::memset(src.base(), 10, pixels);
  std::memset(dst.base(), 0, pixels);
  Reports reports;
  reports.answer = 1;
  ASSERT_EQ(ZYL_MatchPixmap(context_, &b.xform, &src.map, &dst.map, record_report,
                            reinterpret_cast<unsigned long>(&reports)),
            zylOK);
  EXPECT_EQ(reports.seen, std::vector<long>{12}) << "no final report after a cancel";
  // 513 chunks were finished and written; the rest is untouched.
  const uint32_t done = 513 * 1024;
  // The inverting chain turns the source value 10 into 245; pixel done - 1 ends chunk 513 and
  // pixel done is the first one never written.
  EXPECT_EQ(*dst.at(done - 1, 0), 245);
  EXPECT_EQ(*dst.at(done, 0), 0);
  // The transform stays usable.
  reports.answer = 0;
  // A second run without a callback on the same transform must finish the whole map.
  ASSERT_EQ(ZYL_MatchPixmap(context_, &b.xform, &src.map, &dst.map, nullptr, 0), zylOK);
  EXPECT_EQ(*dst.at(pixels - 1, 0), 245);
}

// Each row changes one argument; the rows show that version is checked before kind, that a short
// destination gives zylErrPixmap while a short bitmap gives zylErrPixelCount, and that
// CheckPixmapExt checks the transform before the context.
TEST_F(MatchPixmapTest, ArgumentChecksInOrder) {
  BuiltXform match, check;
  build(match, chain_rgb_to_cmyk(), 0);
  build(check, {3, 1, kRgb, 0xFF000001u, {{3, 1, f_rgb_to_gamut}}}, 0, ZYL_XFORM_GAMUT_CHECK);
  BuiltXform to_device;
  build(to_device, chain_rgb_to_cmyk(), 0, ZYL_XFORM_COLORIMETRIC_TO_DEVICE);
  zylXformOperType* m = &match.xform;
  zylXformOperType* k = &check.xform;
  Map<zylPixmap> s, d, d3, d_short, s_v2, five;
  make_map(s, Shape::kInterleaved, 3, 1, 10);
  make_map(d, Shape::kInterleaved, 4, 1, 10);
  make_map(d3, Shape::kInterleaved, 3, 1, 10);
  make_map(d_short, Shape::kInterleaved, 4, 1, 9);
  make_map(s_v2, Shape::kInterleaved, 3, 1, 10);
  s_v2.map.version = 2;
  Map<zylExPixmap> xs, xd;
  make_map(xs, Shape::kInterleaved, 3, 1, 10);
  make_map(xd, Shape::kInterleaved, 4, 1, 10);
  std::vector<uint8_t> bytes(10);
  zylBitmap bm{};
  bm.base = bytes.data();
  bm.pixelCount = 10;
  zylBitmap bm_short = bm;
  bm_short.pixelCount = 9;
  zylContext* ctx = context_;
  // Every row must be refused before any allocation is attempted.
  const long attempts = counting_.attempts;
  struct Row {
    int result;
    int expected;
    const char* why;
  } rows[] = {
      {ZYL_MatchPixmap(nullptr, nullptr, nullptr, nullptr, nullptr, 0), zylErrBadArgument, "dst"},
      {ZYL_MatchPixmap(nullptr, nullptr, nullptr, &d.map, nullptr, 0), zylErrNoContext, "ctx"},
      {ZYL_MatchPixmap(ctx, nullptr, nullptr, &d.map, nullptr, 0), zylErrNoXform, "xform"},
      {ZYL_MatchPixmap(ctx, m, nullptr, &d.map, nullptr, 0), zylErrBadArgument, "src"},
      {ZYL_MatchPixmap(ctx, k, &s_v2.map, &d.map, nullptr, 0), zylErrPixmap, "version 2 first"},
      {ZYL_MatchPixmap(ctx, k, &s.map, &d.map, nullptr, 0), zylErrXformKind, "kind"},
      {ZYL_MatchPixmap(ctx, &to_device.xform, &s.map, &d.map, nullptr, 0), zylErrXformKind,
       "colorimetric-to-device transforms need float input"},
      {ZYL_MatchPixmap(ctx, m, &s.map, &d3.map, nullptr, 0), zylErrPixmap, "3-channel dst"},
      {ZYL_MatchPixmap(ctx, m, &s.map, &d_short.map, nullptr, 0), zylErrPixmap, "pixel counts"},
      {ZYL_MatchPixmapExt(nullptr, nullptr, nullptr, nullptr, nullptr, 0), zylErrBadArgument,
       "ext dst"},
      {ZYL_MatchPixmapExt(nullptr, nullptr, nullptr, &xd.map, nullptr, 0), zylErrNoContext,
       "ext ctx"},
      {ZYL_MatchPixmapExt(ctx, nullptr, nullptr, &xd.map, nullptr, 0), zylErrNoXform, "ext xform"},
      {ZYL_MatchPixmapExt(ctx, m, nullptr, &xd.map, nullptr, 0), zylErrBadArgument, "ext src"},
      {ZYL_CheckPixmap(nullptr, nullptr, nullptr, nullptr, nullptr, 0), zylErrBadArgument,
       "result"},
      {ZYL_CheckPixmap(nullptr, nullptr, nullptr, &bm, nullptr, 0), zylErrNoContext, "ctx"},
      {ZYL_CheckPixmap(ctx, nullptr, nullptr, &bm, nullptr, 0), zylErrNoXform, "xform"},
      {ZYL_CheckPixmap(ctx, k, nullptr, &bm, nullptr, 0), zylErrBadArgument, "src"},
      {ZYL_CheckPixmap(ctx, k, &s.map, &bm_short, nullptr, 0), zylErrPixelCount, "counts"},
      {ZYL_CheckPixmap(ctx, m, &s.map, &bm, nullptr, 0), zylErrXformKind, "matching xform"},
      {ZYL_CheckPixmapExt(nullptr, nullptr, nullptr, nullptr, nullptr, 0), zylErrNoXform,
       "xform first"},
      {ZYL_CheckPixmapExt(nullptr, k, nullptr, nullptr, nullptr, 0), zylErrNoContext, "ctx"},
      {ZYL_CheckPixmapExt(ctx, k, &xs.map, nullptr, nullptr, 0), zylErrBadArgument,
       "null result"},
      {ZYL_CheckPixmapExt(ctx, k, &xs.map, &bm_short, nullptr, 0), zylErrPixelCount, "counts"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(row.result, row.expected);
  }
  EXPECT_EQ(counting_.attempts, attempts) << "refused before allocating";
  // A zylPixmap cannot describe more than four channels.
  make_map(five, Shape::kInterleaved, 3, 1, 10);
  five.map.channelCount = 5;
  // inChannels is raised to 5 so the refusal comes from the map's channel count, then restored for
  // the calls that follow.
  match.xform.inChannels = 5;
  EXPECT_EQ(ZYL_MatchPixmap(ctx, m, &five.map, &d.map, nullptr, 0), zylErrPixmap);
  match.xform.inChannels = 3;
  // Channels of unequal sample size: the mover's result ends the call.
  s.map.bitsPerChannel[2] = 16;
  EXPECT_EQ(ZYL_MatchPixmap(ctx, m, &s.map, &d.map, nullptr, 0), zylErrUnsupported);
  // An empty map allocates nothing.
  Map<zylPixmap> e3, e4;
  make_map(e3, Shape::kInterleaved, 3, 1, 0);
  make_map(e4, Shape::kInterleaved, 4, 1, 0);
  // A zero pixel count must return zylOK without attempting any allocation.
  const long before = counting_.attempts;
  EXPECT_EQ(ZYL_MatchPixmap(ctx, m, &e3.map, &e4.map, nullptr, 0), zylOK);
  EXPECT_EQ(counting_.attempts, before);
  // Global forms use the global context, null here.
  EXPECT_EQ(ZYLMatchPixmap(m, &s.map, &d.map, nullptr, 0), zylErrNoContext);
  EXPECT_EQ(ZYLCheckPixmapExt(k, &xs.map, &bm, nullptr, 0), zylErrNoContext);
}

// Same scheme as for colour lists: fail each allocation in turn until the call succeeds, checking
// after every failure that the live count is unchanged; disabling the cache must succeed for every
// row, with or without a cache.
TEST_F(MatchPixmapTest, EveryAllocationFailureIsClean) {
  struct Row {
    Chain main;
    uint32_t flags;
    bool black;
    bool cache;
    Shape shape;
    const char* why;
  } rows[] = {
      {chain_rgb_to_cmyk(), 0, false, false, Shape::kInterleaved, "work buffer"},
      {chain_rgb_to_cmyk(), ZYL_XFORM_FLOAT, false, false, Shape::kInterleaved, "float buffer"},
      {chain_rgb_to_cmyk(), 0, false, true, Shape::kInterleaved, "cache buffers"},
      {chain_rgb_to_cmyk(), ZYL_XFORM_BLACK_PIXMAPS, true, false, Shape::kInterleaved,
       "split buffers"},
      {chain_rgb_invert(), 0, false, false, Shape::kPacked555, "packed intermediate"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    BuiltXform b;
    build(b, row.main, row.flags);
    if (row.black) add_black(b, {3, 4, kRgb, kCmyk, {{3, 4, f_grey_to_k}}});
    if (row.cache) {
      ASSERT_EQ(ZYL_EnableCache(context_, &b.xform, 1), zylOK);
    }
    Map<zylPixmap> src, dst;
    make_map(src, row.shape, b.xform.inChannels, 1, 3000);
    make_map(dst, row.shape, b.xform.outChannels, 1, 3000);
    int result = zylErrNoMemory;
    for (long n = 1; result == zylErrNoMemory && n < 20; ++n) {
      const long live = counting_.live;
      fail_allocation_after(n);
      result = ZYL_MatchPixmap(context_, &b.xform, &src.map, &dst.map, nullptr, 0);
      EXPECT_EQ(counting_.live, live) << "allocation " << n;
    }
    counting_.failAt = 0;
    EXPECT_EQ(result, zylOK);
    EXPECT_EQ(ZYL_DisableCache(context_, &b.xform), zylOK);
  }
}

}  // namespace
