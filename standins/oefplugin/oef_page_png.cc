// Reads the printer data the stand-in plug-in writes with OEF_STANDIN_VASP
// set, decodes every band with the band codec, prints the FNV-1a of each
// band's decoded lines (one per line, in order) and writes the page as an
// 8-bit gray PNG.
//
// Usage: oef_page_png <printer data> <out.png>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bandpack.h"

namespace {

const BandRefs kVaspRefs = {1, 0, 1, 0, 0, 0, 0};

uint32_t fnv1a(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <printer data> <out.png>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> page;
  int width = 0;
  size_t at = 0;
  while (at < data.size()) {
    const size_t eol = std::string(data.begin() + at, data.end()).find('\n');
    if (eol == std::string::npos) break;
    const std::string line(data.begin() + at, data.begin() + at + eol);
    at += eol + 1;
    int lines, bpl;
    size_t bytes;
    if (std::sscanf(line.c_str(), "VASP %d %d %zu", &lines, &bpl, &bytes) != 3) continue;  // PAGE and other lines
    if (lines <= 0 || bpl <= 0 || bytes > data.size() - at || (width != 0 && bpl != width)) {
      std::fprintf(stderr, "malformed band header: %s\n", line.c_str());
      return 1;
    }
    width = bpl;
    std::vector<uint8_t> band(size_t(lines) * size_t(bpl));
    const uint8_t* src = data.data() + at;
    int left = int(bytes);
    if (lVaspDecode(&src, band.data(), bpl, lines, &left, 0, &kVaspRefs) != lines) {
      std::fprintf(stderr, "band does not decode\n");
      return 1;
    }
    at += bytes;
    std::printf("%08x\n", fnv1a(band.data(), band.size()));
    page.insert(page.end(), band.begin(), band.end());
  }
  if (width == 0) {
    std::fprintf(stderr, "no bands\n");
    return 1;
  }
  const std::vector<uint8_t> png = gray_png(page, uint32_t(width), uint32_t(page.size() / size_t(width)));
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  return out ? 0 : 1;
}
