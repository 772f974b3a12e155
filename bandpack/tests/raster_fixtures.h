// Printer-like rasters for the band codec's tests and benchmark, generated
// from a fixed seed so every run sees the same bytes.
#ifndef BANDPACK_TESTS_RASTER_FIXTURES_H
#define BANDPACK_TESTS_RASTER_FIXTURES_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bandpack.h"

namespace raster_fixtures {

struct Raster {
  std::string name;
  int line_bytes = 0;
  int lines = 0;
  std::vector<uint8_t> bytes;  // lines back to back
  const uint8_t *line(int k) const { return bytes.data() + size_t(k) * line_bytes; }
};

// splitmix64: small, fixed, good enough for test data.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return int(next() % uint64_t(n)); }

 private:
  uint64_t state_;
};

// A 1-bit raster (1 = ink, most significant bit = leftmost pixel) from a
// predicate on pixel coordinates.
template <class Ink>
Raster bilevel(std::string name, int width_px, int height, Ink ink) {
  Raster r;
  r.name = std::move(name);
  r.line_bytes = (width_px + 7) / 8;
  r.lines = height;
  r.bytes.assign(size_t(r.line_bytes) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width_px; ++x)
      if (ink(x, y)) r.bytes[size_t(y) * r.line_bytes + x / 8] |= uint8_t(0x80 >> (x % 8));
  return r;
}

// A smooth photo-like tone field in [0, 1]: gradients, a vignette and
// slow waves.
inline double photo_tone(int x, int y, int w, int h) {
  double u = double(x) / w, v = double(y) / h;
  double t = 0.45 + 0.25 * std::sin(6.0 * u + 2.0 * v) * std::cos(4.0 * v - u) + 0.2 * (u - 0.5) -
             0.3 * ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5));
  return t < 0 ? 0 : (t > 1 ? 1 : t);
}

// Text: a page of justified lines of glyphs from a 96-glyph bitmap font of
// strokes, with margins, paragraph breaks and a few rules.
inline Raster text_page(int width_px, int height, uint64_t seed = 1) {
  constexpr int kGlyphW = 14, kGlyphH = 22, kLeading = 34, kGlyphs = 96;
  Rng rng(seed);
  std::vector<std::vector<uint8_t>> font(kGlyphs, std::vector<uint8_t>(kGlyphW * kGlyphH, 0));
  for (auto &g : font) {
    int strokes = 2 + rng.below(3);
    for (int s = 0; s < strokes; ++s) {
      int x0 = 1 + rng.below(kGlyphW - 3), y0 = 3 + rng.below(kGlyphH - 8);
      int x1 = 1 + rng.below(kGlyphW - 3), y1 = 3 + rng.below(kGlyphH - 5);
      for (int i = 0; i <= 16; ++i) {
        int x = x0 + (x1 - x0) * i / 16, y = y0 + (y1 - y0) * i / 16;
        for (int dx = 0; dx < 2; ++dx)
          for (int dy = 0; dy < 2; ++dy) g[(y + dy) * kGlyphW + x + dx] = 1;
      }
    }
  }
  int margin = width_px / 12;
  int lines_of_text = (height - 2 * margin) / kLeading;
  std::vector<std::vector<int>> page(lines_of_text > 0 ? lines_of_text : 0);
  int cols = (width_px - 2 * margin) / kGlyphW;
  for (auto &row : page) {
    if (rng.below(9) == 0) continue;  // paragraph break
    int n = cols - (rng.below(4) == 0 ? rng.below(cols / 2 + 1) : 0);
    for (int c = 0; c < n; ++c) row.push_back(rng.below(6) == 0 ? -1 : rng.below(kGlyphs));
  }
  return bilevel("text_page", width_px, height, [&](int x, int y) {
    if (y < margin || x < margin || x >= width_px - margin) return false;
    int ly = (y - margin) / kLeading, gy = (y - margin) % kLeading;
    if (ly >= int(page.size())) return false;
    if (ly % 11 == 10) return gy == 4 || gy == 5;  // a rule under some lines
    if (gy >= kGlyphH) return false;
    int c = (x - margin) / kGlyphW;
    if (c >= int(page[ly].size()) || page[ly][c] < 0) return false;
    return font[page[ly][c]][gy * kGlyphW + (x - margin) % kGlyphW] != 0;
  });
}

// A photo through a 16x16 ordered (Bayer) dither.
inline Raster dither_photo(int width_px, int height) {
  int bayer[16][16];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      int v = 0;
      for (int bit = 0; bit < 4; ++bit) {
        int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
        v |= ((xb ^ yb) << (2 * (3 - bit) + 1)) | (yb << (2 * (3 - bit)));
      }
      bayer[y][x] = v;
    }
  return bilevel("dither_photo", width_px, height, [&](int x, int y) {
    return photo_tone(x, y, width_px, height) * 256.0 > bayer[y % 16][x % 16] + 0.5;
  });
}

// A photo through a clustered-dot screen rotated by 15 degrees, 8-pixel cells.
inline Raster rotated_screen(int width_px, int height) {
  const double kPi = 3.14159265358979323846;
  const double a = 15.0 * kPi / 180.0, c = std::cos(a), s = std::sin(a), period = 8.0;
  return bilevel("rotated_screen", width_px, height, [&](int x, int y) {
    double u = (x * c + y * s) * 2 * kPi / period, v = (-x * s + y * c) * 2 * kPi / period;
    double spot = 0.5 + 0.25 * (std::cos(u) + std::cos(v));  // 0..1, 1 at cell centres
    return spot > 1.0 - photo_tone(x, y, width_px, height);
  });
}

// A scanned photo printed on a bilevel device: the photo field as 8-bit
// samples with scanner noise (a sum of three uniform draws, -6..+6 levels),
// halftoned by the 15-degree clustered-dot screen of rotated_screen. The noise
// breaks up the screen's repetition, so runs are shorter and more bytes go
// through the cache and as literals than on a clean halftone.
inline Raster scanned_photo(int width_px, int height) {
  const double kPi = 3.14159265358979323846;
  const double a = 15.0 * kPi / 180.0, c = std::cos(a), s = std::sin(a), period = 8.0;
  Rng rng(11);
  return bilevel("scanned_photo", width_px, height, [&](int x, int y) {
    int noise = rng.below(5) + rng.below(5) + rng.below(5) - 6;
    int sample = int(photo_tone(x, y, width_px, height) * 255.0 + 0.5) + noise;
    sample = sample < 0 ? 0 : (sample > 255 ? 255 : sample);
    double u = (x * c + y * s) * 2 * kPi / period, v = (-x * s + y * c) * 2 * kPi / period;
    double spot = 0.5 + 0.25 * (std::cos(u) + std::cos(v));
    return spot > 1.0 - sample / 255.0;
  });
}

// 8-bit contone: the photo field with sensor-like noise of +-1 on a third of
// the pixels.
inline Raster contone(int width, int height) {
  Raster r;
  r.name = "contone";
  r.line_bytes = width;
  r.lines = height;
  r.bytes.resize(size_t(width) * height);
  Rng rng(7);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int v = int(photo_tone(x, y, width, height) * 255.0 + 0.5);
      int n = rng.below(6);
      v += n == 0 ? -1 : (n == 1 ? 1 : 0);
      r.bytes[size_t(y) * width + x] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  return r;
}

inline Raster solid(std::string name, int line_bytes, int lines, uint8_t value) {
  Raster r;
  r.name = std::move(name);
  r.line_bytes = line_bytes;
  r.lines = lines;
  r.bytes.assign(size_t(line_bytes) * lines, value);
  return r;
}

// Uniform noise: the worst case for every coder.
inline Raster noise(int line_bytes, int lines, uint64_t seed = 3) {
  Raster r;
  r.name = "noise";
  r.line_bytes = line_bytes;
  r.lines = lines;
  r.bytes.resize(size_t(line_bytes) * lines);
  Rng rng(seed);
  for (auto &b : r.bytes) b = uint8_t(rng.next());
  return r;
}

// The suite the round-trip tests run: every kind at a modest size, odd
// widths and one-line rasters included. `scale` 1 is a quarter of an A4 page
// at 300 dpi for the bilevel kinds.
inline std::vector<Raster> suite(int scale = 1) {
  std::vector<Raster> all;
  all.push_back(text_page(1240 * scale, 600 * scale));
  all.push_back(dither_photo(1240 * scale, 400 * scale));
  all.push_back(rotated_screen(1240 * scale, 400 * scale));
  all.push_back(contone(620 * scale, 200 * scale));
  all.push_back(solid("all_zero", 155 * scale, 300, 0x00));
  all.push_back(solid("all_ff", 155 * scale, 300, 0xFF));
  Raster odd = text_page(1001, 333, 5);  // 126 bytes a line, an odd count of lines
  odd.name = "text_odd_width";
  all.push_back(odd);
  Raster odd2 = dither_photo(8 * 37 + 3, 97);
  odd2.name = "dither_odd_width";
  all.push_back(odd2);
  Raster one = rotated_screen(1240, 1);
  one.name = "one_line";
  all.push_back(one);
  all.push_back(noise(333, 17));
  all.push_back(solid("one_byte_lines", 1, 50, 0x5A));
  return all;
}

// Reference layouts the round trips run with, each with its reason.
struct NamedRefs {
  const char *why;
  BandRefs refs;
};

inline std::vector<NamedRefs> refs_suite(int line_bytes) {
  uint16_t far = uint16_t(line_bytes > 8 ? line_bytes / 2 : 3);
  return {
      {"left 1, up 1: the plain layout", {1, 0, 1, 0, 0, 0, 0}},
      {"dither periods: left 2, up 16, far half a line", {1, 2, 1, 16, 0, 0, far}},
      {"screen angles: shifted vertical references", {1, 4, 1, 1, 1, -1, 8}},
      {"odd distances on every reference", {3, 7, 2, 5, -3, 4, 300}},
      {"vertical 0 in the same line (0 lines up, 5 left)", {2, 0, 0, 1, 5, 0, 1}},
      {"no usable reference: all cache and literals", {0, 0, 0, 0, 0, 0, 0}},
      {"a reference pointing forward is never used", {1, 0, 0, 2, -1, 0, 0}},
  };
}

}  // namespace raster_fixtures

#endif
