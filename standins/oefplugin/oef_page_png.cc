// Reads the printer data the stand-in plug-in writes with OEF_STANDIN_VASP
// set, decodes every band with the band codec and checks each page's bands
// against its page record (printer_data.h). Prints the FNV-1a of each
// band's decoded lines (one per line, in order), then one line per page:
//   page <n> <line pixels>x<line count> format=<code> rotation=<mode>
// and writes each page as an 8-bit gray PNG: the first to <out.png>, page
// n after it to <out>-<n>.png.
//
// Usage: oef_page_png <printer data> <out.png>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "printer_data.h"

namespace {

uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  put32(png, uint32_t(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put32(png, crc32(body.data(), body.size()));
}

// A PNG whose image data is stored uncompressed (deflate "stored" blocks):
// a picture to look at, not a small file.
std::vector<uint8_t> gray_png(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
  std::vector<uint8_t> raw;
  raw.reserve(size_t(height) * (width + 1));
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), pixels.begin() + size_t(y) * width, pixels.begin() + size_t(y + 1) * width);
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  for (size_t at = 0; at < raw.size() || at == 0;) {
    const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
    if (last) break;
  }
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit gray
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return png;
}

// The PNG path of page n: the given path for the first, "-<n>" before the
// extension for the others.
std::string page_path(const std::string& first, size_t n) {
  if (n == 1) return first;
  const size_t dot = first.rfind('.');
  const size_t slash = first.rfind('/');
  const size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : first.size();
  return first.substr(0, cut) + "-" + std::to_string(n) + first.substr(cut);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <printer data> <out.png>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<standin::PrintedPage> pages;
  std::string error;
  if (!standin::read_printer_data(data, &pages, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (pages.empty()) {
    std::fprintf(stderr, "no pages\n");
    return 1;
  }
  for (size_t n = 1; n <= pages.size(); ++n) {
    const standin::PrintedPage& page = pages[n - 1];
    for (uint32_t h : page.band_hashes) std::printf("%08x\n", h);
    std::printf("page %zu %dx%d format=%d rotation=%d\n", n, page.line_pixels, page.line_count, page.format,
                page.rotation);
    std::vector<uint8_t> pixels(size_t(page.line_pixels) * size_t(page.line_count));
    for (int y = 0; y < page.line_count; ++y) {
      uint8_t* row = pixels.data() + size_t(y) * size_t(page.line_pixels);
      for (int x = 0; x < page.line_pixels; ++x) row[x] = page.gray(x, y);
    }
    const std::vector<uint8_t> png = gray_png(pixels, uint32_t(page.line_pixels), uint32_t(page.line_count));
    std::ofstream out(page_path(argv[2], n), std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    if (!out) return 1;
  }
  return 0;
}
