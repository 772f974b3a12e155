// Helpers shared by the band codec tests: readable bit strings, whole-page
// coding band by band with the per-call checks, and decoding.
#ifndef BANDPACK_TESTS_CODEC_HELPERS_H
#define BANDPACK_TESTS_CODEC_HELPERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bandpack.h"
#include "raster_fixtures.h"
#include "vasp_model.h"

namespace codec_test {

using raster_fixtures::Raster;

// "0010 10111110 | 0000000111" -> the band those bits make (completed with
// zero bits, padded with zero bytes to a multiple of 4), as a bit string.
inline std::string band_bits(const std::string &readable) {
  std::string s;
  for (char c : readable)
    if (c == '0' || c == '1') s.push_back(c);
  while (s.size() % 8) s.push_back('0');
  while (s.size() % 32) s.push_back('0');
  return s;
}

inline std::string bits_of(const std::vector<uint8_t> &bytes) {
  return vasp_model::bits_of(bytes.data(), bytes.size());
}

// A band built from readable bits, masked as stored.
inline std::vector<uint8_t> band_from(const std::string &readable) {
  std::string s;
  for (char c : readable)
    if (c == '0' || c == '1') s.push_back(c);
  return vasp_model::to_band(s);
}

enum class Coder { kComp, kEx, kEx2 };

struct Encoded {
  std::vector<uint8_t> stream;
  std::vector<size_t> band_end;  // stream offset after each band
  std::vector<int> lines_before;  // lines coded before each band, then the total
};

// One encoder call with a guard zone after dst_size bytes.
inline int encode_once(Coder coder, const uint8_t *src, int lb, int lines, int dst_size,
                       int *done, const BandRefs &refs, int min_run, int row_pad,
                       std::vector<uint8_t> &out) {
  constexpr int kGuard = 64;
  std::vector<uint8_t> dst(size_t(dst_size) + kGuard, 0xE7);
  int n = -1;
  switch (coder) {
    case Coder::kComp: n = lVaspComp(src, dst.data(), lb, lines, dst_size, 0, done, &refs); break;
    case Coder::kEx: n = lVaspCompEx(src, dst.data(), lb, lines, dst_size, 0, done, &refs, min_run, 0); break;
    case Coder::kEx2:
      n = lVaspCompEx2(src, dst.data(), lb, lines, dst_size, 0, done, &refs, min_run, row_pad);
      break;
  }
  for (int i = 0; i < kGuard; ++i)
    if (dst[size_t(dst_size) + i] != 0xE7) {
      ADD_FAILURE() << "encoder wrote " << i << " bytes past dstSize " << dst_size;
      break;
    }
  EXPECT_GE(n, 4);
  EXPECT_LE(n, dst_size);
  EXPECT_EQ(n % 4, 0);
  out.assign(dst.begin(), dst.begin() + (n > 0 ? n : 0));
  return n;
}

// Codes a whole raster band after band, at most band_lines lines a call and
// dst_size bytes of room; with row_pad > 0 the source is `padded` (stride
// lb + row_pad) and the coder must be kEx2. Checks that every call makes
// progress when its room holds one line.
inline Encoded encode_all(const Raster &r, const BandRefs &refs, int min_run, int dst_size,
                          int band_lines, Coder coder, int row_pad = 0,
                          const std::vector<uint8_t> *padded = nullptr) {
  Encoded e;
  const int stride = r.line_bytes + row_pad;
  const uint8_t *base = padded ? padded->data() : r.bytes.data();
  int line = 0;
  while (line < r.lines) {
    int want = std::min(band_lines, r.lines - line);
    int done = -1;
    std::vector<uint8_t> band;
    encode_once(coder, base + size_t(line) * stride, r.line_bytes, want, dst_size, &done, refs,
                min_run, row_pad, band);
    if (done < 1 || done > want) {
      ADD_FAILURE() << r.name << ": call at line " << line << " coded " << done << " of " << want
                    << " lines with " << dst_size << " bytes";
      break;
    }
    e.lines_before.push_back(line);
    e.stream.insert(e.stream.end(), band.begin(), band.end());
    e.band_end.push_back(e.stream.size());
    line += done;
  }
  e.lines_before.push_back(line);
  return e;
}

// Decodes `lines` lines from a stream into an exactly sized buffer.
struct Decoded {
  int result = 0;
  std::vector<uint8_t> lines;
  size_t consumed = 0;
  int left = 0;
};

inline Decoded decode(const std::vector<uint8_t> &stream, size_t len, int lb, int lines,
                      const BandRefs &refs) {
  Decoded d;
  d.lines.assign(size_t(lb) * lines, 0xCC);
  std::vector<uint8_t> in(stream.begin(), stream.begin() + len);  // exact size
  const uint8_t *src = in.data();
  d.left = int(len);
  d.result = lVaspDecode(&src, d.lines.data(), lb, lines, &d.left, 0, &refs);
  d.consumed = size_t(src - in.data());
  EXPECT_EQ(d.consumed + size_t(d.left), len) << "*src and *srcLen disagree";
  return d;
}

}  // namespace codec_test

#endif
