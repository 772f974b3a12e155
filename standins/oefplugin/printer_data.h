// Reads back the printer data the stand-in output plug-in writes in its
// VASP mode: each raster band a "VASP <lines> <line bytes> <stream bytes>"
// line and its band stream, each page closed by its
// "PAGE <n> <line pixels>x<line count> format=<code> rotation=<mode> bands=<b>"
// line. The bands of a page are decoded and checked against the page
// record: as many lines as the page counts, each as long as the page's
// format needs for its line pixels. A page that passes can be read pixel by
// pixel, so a test judges the geometry and the content the server sent.
//
// Header-only: the page decoder tool and the tests share it.
#ifndef STANDINS_OEFPLUGIN_PRINTER_DATA_H
#define STANDINS_OEFPLUGIN_PRINTER_DATA_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bandpack.h"
#include "raster_layout.h"

namespace standin {

// The reference layout the plug-in codes its bands with.
constexpr BandRefs kPrinterDataRefs = {1, 0, 1, 0, 0, 0, 0};

// Bytes of one plane of a line of line_pixels, rounded up to 4.
inline int64_t plane_bytes(int32_t format, int64_t line_pixels) {
  return (line_pixels * pixel_layout(format).bits + 31) / 32 * 4;
}

inline uint32_t fnv1a(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

struct PrintedPage {
  int32_t line_pixels = 0, line_count = 0, format = 0, rotation = 0;
  int64_t line_bytes = 0;
  std::vector<uint8_t> lines;  // decoded, one line after another
  std::vector<uint32_t> band_hashes;

  // The level of plane p at pixel x of line y: the value of a plane of a
  // packed format, or component p (R, G, B) of the 24-bit format.
  unsigned level(int x, int y, int p) const {
    const PixelLayout l = pixel_layout(format);
    const uint8_t* line = lines.data() + size_t(y) * size_t(line_bytes);
    if (l.bits == 24) return line[3 * size_t(x) + size_t(p)];
    const uint8_t* plane = line + size_t(p) * size_t(plane_bytes(format, line_pixels));
    const size_t bit = size_t(x) * size_t(l.bits);
    return unsigned(plane[bit / 8] >> (8 - l.bits - int(bit % 8))) & ((1u << l.bits) - 1);
  }

  // The pixel as 8-bit gray, 255 white: the gray and RGB formats as they
  // are, the ink formats as the paper left uncovered.
  uint8_t gray(int x, int y) const {
    const PixelLayout l = pixel_layout(format);
    const unsigned top = l.bits >= 8 ? 255 : (1u << l.bits) - 1;
    switch (format & 0x7f) {
      case 2: return uint8_t((level(x, y, 0) * 30 + level(x, y, 1) * 59 + level(x, y, 2) * 11) / 100);
      case 3:
      case 4:
      case 5: {
        const unsigned colour = (level(x, y, 0) + level(x, y, 1) + level(x, y, 2)) * 255 / (3 * top);
        const unsigned ink = level(x, y, 3) * 255 / top + colour;
        return uint8_t(255 - (ink > 255 ? 255 : ink));
      }
      case 6:
      case 7:
      case 8: return uint8_t(255 - level(x, y, 0) * 255 / top);
      default: return uint8_t(level(x, y, 0));
    }
  }
};

namespace printer_data_detail {

// The next text line from at; false at the end of the data.
inline bool next_line(const std::vector<uint8_t>& data, size_t* at, std::string* line) {
  size_t end = *at;
  while (end < data.size() && data[end] != '\n') ++end;
  if (end >= data.size()) return false;
  line->assign(data.begin() + std::ptrdiff_t(*at), data.begin() + std::ptrdiff_t(end));
  *at = end + 1;
  return true;
}

inline bool fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

// A page record's geometry against its bands.
inline bool check_page(const PrintedPage& p, int page_number, std::string* error) {
  const std::string page = "page " + std::to_string(page_number) + ": ";
  if (p.line_pixels <= 0 || p.line_count <= 0) return fail(error, page + "no geometry");
  const int64_t want_bytes = pixel_layout(p.format).planes * plane_bytes(p.format, p.line_pixels);
  if (p.line_bytes != 0 && p.line_bytes != want_bytes) {
    return fail(error, page + "lines of " + std::to_string(p.line_bytes) + " bytes, the format needs " +
                           std::to_string(want_bytes) + " for " + std::to_string(p.line_pixels) + " pixels");
  }
  const int64_t got_lines = p.line_bytes == 0 ? 0 : int64_t(p.lines.size()) / p.line_bytes;
  if (got_lines != p.line_count) {
    return fail(error, page + std::to_string(got_lines) + " lines of bands, the page has " +
                           std::to_string(p.line_count));
  }
  return true;
}

}  // namespace printer_data_detail

// Decodes every page of the printer data into pages; false with the reason
// in error when a band is malformed or does not decode, or a page's bands
// do not match its record. Bands after the last page record are an error.
inline bool read_printer_data(const std::vector<uint8_t>& data, std::vector<PrintedPage>* pages,
                              std::string* error) {
  using namespace printer_data_detail;
  constexpr int64_t kMaxLineBytes = 1 << 24, kMaxLines = 1 << 20;
  pages->clear();
  PrintedPage current;
  size_t at = 0;
  std::string line;
  while (next_line(data, &at, &line)) {
    long long lines = 0, line_bytes = 0;
    unsigned long long bytes = 0;
    int number = 0, pixels = 0, count = 0, format = 0, rotation = 0, bands = 0;
    if (std::sscanf(line.c_str(), "VASP %lld %lld %llu", &lines, &line_bytes, &bytes) == 3) {
      if (lines <= 0 || lines > kMaxLines || line_bytes <= 0 || line_bytes > kMaxLineBytes ||
          bytes > data.size() - at || bytes > uint64_t(INT32_MAX)) {
        return fail(error, "malformed band header: " + line);
      }
      if (current.line_bytes != 0 && current.line_bytes != line_bytes) {
        return fail(error, "bands of different line bytes in one page: " + line);
      }
      current.line_bytes = line_bytes;
      std::vector<uint8_t> band(size_t(lines) * size_t(line_bytes));
      const uint8_t* src = data.data() + at;
      int left = int(bytes);
      if (lVaspDecode(&src, band.data(), int(line_bytes), int(lines), &left, 0, &kPrinterDataRefs) != lines) {
        return fail(error, "band does not decode: " + line);
      }
      at += size_t(bytes);
      current.band_hashes.push_back(fnv1a(band.data(), band.size()));
      current.lines.insert(current.lines.end(), band.begin(), band.end());
    } else if (std::sscanf(line.c_str(), "PAGE %d %dx%d format=%d rotation=%d bands=%d", &number, &pixels, &count,
                           &format, &rotation, &bands) == 6) {
      current.line_pixels = pixels;
      current.line_count = count;
      current.format = format;
      current.rotation = rotation;
      if (!check_page(current, int(pages->size()) + 1, error)) return false;
      pages->push_back(std::move(current));
      current = PrintedPage{};
    }
  }
  if (!current.band_hashes.empty()) return fail(error, "bands after the last page");
  return true;
}

}  // namespace standin

#endif
